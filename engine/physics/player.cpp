// Stepping the played thing and drawing its marks: nothing is played until the presets are
// built.
#include "engine/physics/player.h"

namespace vk::player {

void step(Space&, u16) {}

void draw(Space&, Frame&, Arena&) {}

}  // namespace vk::player
