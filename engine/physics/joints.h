// The joints of a scene, advanced once a tick after the tweens (at most 256 a tick), and the
// angle functions that cameras, placement, vehicles and drawings share.
#pragma once

#include "engine/core/fixed.h"

namespace vk {

struct Entity;
struct Space;

namespace joints {

void step(Space& scene);

// The angle of the vector whose sine part is a and cosine part is b (from +b toward +a), in
// degrees, -180 to 180; 0 when both are 0. Integer only, the same on every screen.
Num atan2Degrees(Num a, Num b);

// The turn and offset of an entity's own joint, about its pivot; false, leaving both, when
// it has none that moves.
bool placement(const Entity& e, Quat& turn, Vec3& offset);

}  // namespace joints
}  // namespace vk
