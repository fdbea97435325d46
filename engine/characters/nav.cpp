// Ways across the scene. A scene without a walk grid has nothing to walk round, so every
// way is the straight one, measured across the ground (heights left out).
#include "engine/characters/nav.h"

namespace vk::nav {

bool search(Space&, Vec3 from, Vec3 to, Num, Num& length) {
  length = vk::length(Vec3{wrapSub(to.x, from.x), 0, wrapSub(to.z, from.z)});
  return true;
}

}  // namespace vk::nav
