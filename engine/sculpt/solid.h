// What the ground and ray queries of a scene ask of the sculpted kinds: the distance field of
// a `clay` entity and the volume grid of a `sculpt` entity.
#pragma once

#include "engine/core/fixed.h"

namespace vk {

struct Entity;
struct Space;

namespace parts {

// Ground providers, with the contract of `vk::Space::groundAt`'s providers.
void clayGround(const Space& scene, const Entity& e, Vec3 p, Num top, Num clearance, Num& height,
                bool* blocked, Vec3* normal);
void sculptGround(const Space& scene, const Entity& e, Vec3 p, Num top, Num clearance, Num& height,
                  bool* blocked, Vec3* normal);

// Ray providers: true when the surface lies strictly nearer than best, which is lowered.
bool clayRay(const Space& scene, const Entity& e, Vec3 from, Vec3 direction, Num& best);
bool sculptRay(const Space& scene, const Entity& e, Vec3 from, Vec3 direction, Num& best);

// Change stamps for the walk grid: 0 when not a live clay, or holding no volume (sculpt).
u32 clayStamp(const Entity& e);
u32 sculptStamp(const Entity& e);
// The world box that a clay entity's shapes fill, or a sculpt's non-empty bricks; false for
// none.
bool clayBox(const Space& scene, const Entity& e, Vec3& low, Vec3& high);
bool sculptBox(const Space& scene, const Entity& e, Vec3& low, Vec3& high);

}  // namespace parts
}  // namespace vk
