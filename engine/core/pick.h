// What a pick reports: the entity under a screen point and its ancestors, nearest first, so
// that the suite can find the entity or group that answers a tap. `vk::Space::pick` fills it.
#pragma once

#include "engine/core/fixed.h"

namespace vk {

struct Pick {
  static constexpr int kMaxAncestors = 8;
  u32 id = 0;  // 0 when nothing
  u32 kind = 0;
  Vec3 at;  // eye + direction * distance
  Num distance = 0;
  u32 ancestors[kMaxAncestors] = {};
  i32 count = 0;
  i32 part = -1;  // the generated part hit, -1 otherwise
  u16 slot = 0;   // the wall tile; the suite sets it
};

}  // namespace vk
