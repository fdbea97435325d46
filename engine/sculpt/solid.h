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

}  // namespace parts
}  // namespace vk
