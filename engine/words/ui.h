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

// The panel item under a screen point (-4096..4096, y up) as the scene's camera shows the
// laid-out panels: its entity and its "action" (else "link") hash. Items without an action
// count only when `holds` is set and they are a "pad" or "stick". False, both 0, for none.
bool hit(const Space& scene, Num x, Num y, Num aspect, u32& entity, u32& action, bool holds);

}  // namespace ui
}  // namespace vk
