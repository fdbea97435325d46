// What the ground and ray queries of a scene ask of `build` entities: their toy blocks.
#pragma once

#include "engine/core/fixed.h"

namespace vk {

struct Entity;
struct Space;

namespace parts {

// Ground provider, with the contract of `vk::Space::groundAt`'s providers.
void builtGround(const Space& scene, const Entity& e, Vec3 p, Num top, Num clearance, Num& height,
                 bool* blocked, Vec3* normal);
// True when a live block lies strictly nearer than best, which is lowered; block gets its
// index.
bool builtRay(const Space& scene, const Entity& e, Vec3 from, Vec3 direction, Num& best,
              int& block);
// Change stamp of a build's blocks, for the walk grid; 0 when not a build.
u32 builtStamp(const Entity& e);

}  // namespace parts
}  // namespace vk
