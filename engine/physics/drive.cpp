// Stepping vehicles: nothing drives until the vehicles are built.
#include "engine/physics/drive.h"

namespace vk::drive {

void step(Space&, u16) {}

}  // namespace vk::drive
