// Clay is not solid until its kind is built: its ground leaves the answer as it was and its
// rays miss. Sculpted volumes answer in sculpt.cpp.
#include "engine/sculpt/solid.h"

namespace vk::parts {

void clayGround(const Space&, const Entity&, Vec3, Num, Num, Num&, bool*, Vec3*) {}

bool clayRay(const Space&, const Entity&, Vec3, Vec3, Num&) {
  return false;
}

u32 clayStamp(const Entity&) {
  return 0;
}

bool clayBox(const Space&, const Entity&, Vec3&, Vec3&) {
  return false;
}

}  // namespace vk::parts
