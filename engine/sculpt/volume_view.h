// What a sculpt hands the renderer so that it may ray-march the volume instead of drawing its
// meshes: a copy of the grid's header with the bricks changed since the renderer last looked,
// and, per chunk, that chunk's box. This renderer draws the meshes and does not read them.
#pragma once

#include "engine/core/fixed.h"

namespace vk {

struct VolumeView {
  const u32* map = nullptr;
  const u8* store = nullptr;
  i32 bricksX = 0, bricksY = 0, bricksZ = 0;
  Num cellSize = 0;
  Num originX = 0, originY = 0, originZ = 0;
  u8 colour[3] = {0, 0, 0};
  u32 openStamp = 0;
  u32 counterNow = 0;
  u32 counterBefore = 0;
  i32 dirtyMin[3] = {0, 0, 0};
  i32 dirtyMax[3] = {-1, -1, -1};
};

// One chunk's record, in the volume's own space.
struct VolumePart {
  const VolumeView* view = nullptr;
  Num min[3] = {0, 0, 0};
  Num max[3] = {0, 0, 0};
};
static_assert(sizeof(VolumePart) == 32);

}  // namespace vk
