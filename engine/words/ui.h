// On-screen navigation among a scene's panels, last in every tick.
#pragma once

#include "engine/core/fixed.h"

namespace vk {

struct Space;

namespace ui {

void navigate(Space& scene, u16 pressed);

}  // namespace ui
}  // namespace vk
