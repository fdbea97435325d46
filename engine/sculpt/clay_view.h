// The clay shapes a clay hangs on its draw instance so that the renderer can ray-march them
// instead of drawing the mesh. The clay kind fills them; only the renderer reads them.
#pragma once

#include "engine/core/fixed.h"

namespace vk {

// One shape of a clay, in the clay's own space; numbers are Num (4096 = 1 m).
struct ClayOp {
  i32 x = 0, y = 0, z = 0;  // centre; a capsule's first end; a cone's base centre
  i32 a = 0, b = 0, c = 0;  // box half sizes, or a capsule's second end
  i32 r = 0;                // radius; a torus's ring radius; a box's rounding
  i32 h = 0;                // cylinder and cone height; torus tube radius
  i32 blend = 0;            // how far its join or cut spreads
  i32 min[3] = {};          // the shape's own box
  i32 max[3] = {};
  u8 type = 0;  // 0 ball, 1 box, 2 capsule, 3 cylinder, 4 cone, 5 torus
  u8 axis = 1;  // 0 x, 1 y, 2 z
  u8 colour = 0;
  u8 cut = 0;  // not 0: the shape is taken away
};
static_assert(sizeof(ClayOp) == 64);

constexpr int kClayColours = 32;

// A clay's shapes as the renderer sees them.
struct ClayView {
  const ClayOp* shapes = nullptr;
  const u8 (*colours)[3] = nullptr;  // kClayColours red, green, blue triples
  u16 count = 0;
  Vec3 min;  // the box of every shape
  Vec3 max;
};

}  // namespace vk
