// A terrain's water as floating things read it: the still level, the wind and the surface
// at a point. Placement floats afloat entities on it while a scene draws; the terrain will
// fill it from its water properties and add the waves.
#pragma once

#include "engine/core/fixed.h"

namespace vk {

struct Space;

struct Sea {
  Num level = 0;  // world y of the still surface
  Num windX = 0;  // unit direction the wind blows toward; zero in a calm
  Num windZ = 0;
  Num windSpeed = 0;  // metres a second, at most 40
};

namespace sea {

// The surface over (x, z): point.y is its height above the sea's level, normal its unit
// normal.
struct Surface {
  Vec3 point;
  Vec3 normal;
};

// A sea without waves is still: height 0 and straight up everywhere.
Surface at(const Sea& sea, Num x, Num z, Num depth);

}  // namespace sea

namespace parts {

// The water under p, of the first terrain with water whose ground covers it: the sea, p in
// the terrain's terms and the depth there. False while no terrain has water.
bool seaUnder(const Space& scene, Vec3 p, Sea& sea, Vec3& local, Num& depth);

}  // namespace parts
}  // namespace vk
