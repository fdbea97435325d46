// The played thing, moved from the pad once a tick after every entity has stepped.
#pragma once

#include "engine/core/fixed.h"

namespace vk {

struct Space;

namespace player {

void step(Space& scene, u16 pressed);

}  // namespace player
}  // namespace vk
