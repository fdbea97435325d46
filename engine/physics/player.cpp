// Stepping the played thing: nothing is played until the presets are built.
#include "engine/physics/player.h"

namespace vk::player {

void step(Space&, u16) {}

}  // namespace vk::player
