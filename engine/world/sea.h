// The water under a point, as floating things read it: the terrain with water there fills
// the sea (engine/look/sea.h) from its wind, waves and swell. Placement floats afloat
// entities on it while a scene draws.
#pragma once

#include "engine/core/fixed.h"
#include "engine/look/sea.h"

namespace vk {

struct Space;
struct Props;

namespace parts {

// The water under p, of the first terrain with water and a height grid whose grid covers it:
// the sea, p in the terrain's terms and the depth there (negative where the ground stands
// above the water). False when no such terrain covers p.
bool seaUnder(const Space& scene, Vec3 p, Sea& sea, Vec3& local, Num& depth);

// The wave, clarity, foam and colour fields of a sea from a terrain's properties.
void seaOf(const Props& props, Sea& sea);

}  // namespace parts
}  // namespace vk
