// Made places as scripts read them. No kind keeps its made parts or found rooms yet, so
// every entity has made none and none is a layout.
#include "engine/world/levels.h"

namespace vk {

int generatedCount(const Space&, u32) {
  return 0;
}

bool generatedPart(const Space&, u32, int, Vec3&, Vec3&, int&) {
  return false;
}

int levelRooms(const Space&, u32) {
  return -1;
}

bool levelRoom(const Space&, u32, i32, LevelRoom&) {
  return false;
}

}  // namespace vk
