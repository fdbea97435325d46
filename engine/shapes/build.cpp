// Toy blocks are not solid until the build kind is built: their ground leaves the answer as
// it was and their rays miss.
#include "engine/shapes/build.h"

namespace vk::parts {

void builtGround(const Space&, const Entity&, Vec3, Num, Num, Num&, bool*, Vec3*) {}

bool builtRay(const Space&, const Entity&, Vec3, Vec3, Num&, int&) {
  return false;
}

u32 builtStamp(const Entity&) {
  return 0;
}

}  // namespace vk::parts
