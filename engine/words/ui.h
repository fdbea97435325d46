// On-screen navigation among a scene's panels, last in every tick, and the panel a pick
// meets after every other candidate.
#pragma once

#include "engine/core/fixed.h"

namespace vk {

struct Space;

namespace ui {

void navigate(Space& scene, u16 pressed);

// The panel whose laid-out box the line meets nearer than best, which is then lowered; 0
// for none.
u32 pick(const Space& scene, Vec3 from, Vec3 direction, Num& best);

}  // namespace ui
}  // namespace vk
