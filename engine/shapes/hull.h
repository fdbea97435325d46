// What the scene asks of hard-surface shapes: whether one names a baked model asset, and
// the ground and rays of its solid boxes.
#pragma once

#include "engine/core/fixed.h"

namespace vk {

struct Entity;
struct Space;

namespace parts {

bool hullNames(const Entity& e, u32 name);

// Ground provider, with the contract of `vk::Space::groundAt`'s providers; the normal is
// straight up.
void hullGround(const Space& scene, const Entity& e, Vec3 p, Num top, Num clearance, Num& height,
                bool* blocked, Vec3* normal);
// True when a solid box lies strictly nearer than best, which is lowered.
bool hullRay(const Space& scene, const Entity& e, Vec3 from, Vec3 direction, Num& best);

// Change stamp of a made shape, never 0 once made; 0 when not made.
u32 hullStamp(const Entity& e);
// The world box its solid boxes reach; false when not made or not placeable.
bool hullReach(const Space& scene, const Entity& e, Vec3& low, Vec3& high);

}  // namespace parts
}  // namespace vk
