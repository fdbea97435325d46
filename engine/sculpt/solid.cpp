// Clay and sculpted volumes are not solid until their kinds are built: their ground leaves
// the answer as it was and their rays miss.
#include "engine/sculpt/solid.h"

namespace vk::parts {

void clayGround(const Space&, const Entity&, Vec3, Num, Num, Num&, bool*, Vec3*) {}

void sculptGround(const Space&, const Entity&, Vec3, Num, Num, Num&, bool*, Vec3*) {}

bool clayRay(const Space&, const Entity&, Vec3, Vec3, Num&) {
  return false;
}

bool sculptRay(const Space&, const Entity&, Vec3, Vec3, Num&) {
  return false;
}

u32 clayStamp(const Entity&) {
  return 0;
}

u32 sculptStamp(const Entity&) {
  return 0;
}

bool clayBox(const Space&, const Entity&, Vec3&, Vec3&) {
  return false;
}

bool sculptBox(const Space&, const Entity&, Vec3&, Vec3&) {
  return false;
}

}  // namespace vk::parts
