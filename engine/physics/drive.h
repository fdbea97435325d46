// The vehicles of a scene, advanced once a tick after the joints (at most 16).
#pragma once

#include "engine/core/fixed.h"

namespace vk {

struct Space;

namespace drive {

void step(Space& scene, u16 pressed);

}  // namespace drive
}  // namespace vk
