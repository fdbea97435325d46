// Stepping vehicles: nothing is simulated yet, so every vehicle stays as its scene left it.
#include "engine/physics/drive.h"

namespace vk::drive {

void step(Space&, u16) {}

}  // namespace vk::drive
