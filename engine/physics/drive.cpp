// Stepping vehicles: nothing drives until the vehicles are built, so no entity is one, none
// has a view and none names a layout.
#include "engine/physics/drive.h"

namespace vk::drive {

void step(Space&, u16) {}

bool drives(const Entity&) {
  return false;
}

bool view(const Space&, const Entity&, View&) {
  return false;
}

const char* layout(const Entity&) {
  return nullptr;
}

}  // namespace vk::drive
