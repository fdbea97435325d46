// The water under a point, as floating things read it: the terrain with water there fills
// the sea (engine/look/sea.h) from its wind, waves and swell. Placement floats afloat
// entities on it while a scene draws.
#pragma once

#include "engine/core/fixed.h"
#include "engine/look/sea.h"

namespace vk {

struct Space;

namespace parts {

// The water under p, of the first terrain with water whose ground covers it: the sea, p in
// the terrain's terms and the depth there. False while no terrain has water.
bool seaUnder(const Space& scene, Vec3 p, Sea& sea, Vec3& local, Num& depth);

}  // namespace parts
}  // namespace vk
