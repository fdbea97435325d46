// The "ride" kind: something that goes along a route by itself, round and round, as a pure
// function of the scene's tick, and draws a foam wake behind it on the water when afloat.
#pragma once

#include "engine/core/fixed.h"
#include "engine/core/schema.h"

namespace vk {

struct Space;
struct Entity;
struct Frame;
struct Arena;

// The most route points a ride goes along; values past them are not read.
constexpr int kRidePoints = 64;

// What a ride measured of its route: the legs are measured again when the route changes.
struct RideState {
  u32 routeHash = 0;  // the route's values folded, h = h x 31 + v
  i32 values = -1;    // values in `route` then; -1 until the first step measures
  i32 points = 0;     // min(values / 3, 64)
  i32 legs = 0;
  Num total = 0;
  Num leg[kRidePoints] = {};
};
static_assert(sizeof(RideState) == 276);

void rideMake(Space& space, Entity& e);
// Measures the route when it changed, then writes `at` and `turn`.
void rideStep(Space& space, Entity& e, u16 pressed);
// The position on the route and the way it is going, ticksBack ticks before the scene's tick,
// both in the parent's terms. Both are zero when the route no longer holds the measured points.
void rideWhere(const Space& space, const Entity& e, const RideState& s, int ticksBack,
               Vec3& position, Vec3& heading);
// The foam wake of an afloat ride over water, in world terms.
void rideDraw(Space& space, Entity& e, Frame& frame, Arena& arena, int mode);

}  // namespace vk

namespace vk::schema {
constexpr int kRideRows = 6;
extern const char kRideHelp[];
extern const PropRow kRide[kRideRows];
}  // namespace vk::schema
