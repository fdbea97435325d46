// No hard-surface shape is made until the kind is built, so none names an asset, stands as
// ground or stops a ray.
#include "engine/shapes/hull.h"

namespace vk::parts {

bool hullNames(const Entity&, u32) {
  return false;
}

void hullGround(const Space&, const Entity&, Vec3, Num, Num, Num&, bool*, Vec3*) {}

bool hullRay(const Space&, const Entity&, Vec3, Vec3, Num&) {
  return false;
}

u32 hullStamp(const Entity&) {
  return 0;
}

bool hullReach(const Space&, const Entity&, Vec3&, Vec3&) {
  return false;
}

}  // namespace vk::parts
