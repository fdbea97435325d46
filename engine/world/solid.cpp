// Generated parts and terrains are not solid until their kinds are built: their ground
// leaves the answer as it was and their rays miss.
#include "engine/world/solid.h"

namespace vk::parts {

void generatedGround(const Space&, const Entity&, Vec3, Num, Num, Num&, bool*, Vec3*) {}

void terrainGround(const Space&, const Entity&, Vec3, Num, Num, Num&, bool*, Vec3*) {}

bool terrainClearance(const Space&, const Entity&, Vec3, Num&) {
  return false;
}

bool generatedRay(const Space&, const Entity&, Vec3, Vec3, Num&, int&) {
  return false;
}

bool terrainRay(const Space&, const Entity&, Vec3, Vec3, Num&) {
  return false;
}

u32 generatedStamp(const Entity&) {
  return 0;
}

u32 terrainKey(const Space&, u32) {
  return 0;
}

}  // namespace vk::parts
