// Stepping joints: nothing moves until the joints are built.
#include "engine/physics/joints.h"

namespace vk::joints {

void step(Space&) {}

}  // namespace vk::joints
