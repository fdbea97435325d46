// No scene has a rigid-body world until the physics is built, so no body stops a ray and
// none can be pushed.
#include "engine/physics/rigid.h"

namespace vk::rigid {

bool ray(const Space&, u32, Vec3, Vec3, Num&) {
  return false;
}

bool pushThing(Space&, u32, Vec3, const Vec3*) {
  return false;
}

}  // namespace vk::rigid
