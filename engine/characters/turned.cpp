// A vector turned by a quaternion, as walkers and vehicles turn their own axes into the world.
#include "engine/characters/walk.h"

namespace vk {

Vec3 turned(Quat q, Vec3 v) {
  const Quat conjugate = {wrapNeg(q.x), wrapNeg(q.y), wrapNeg(q.z), q.w};
  const Quat r = q * Quat{v.x, v.y, v.z, 0} * conjugate;
  return {r.x, r.y, r.z};
}

}  // namespace vk
