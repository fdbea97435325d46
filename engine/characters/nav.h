// Ways across the scene for walkers: whether one of a given climb gets from one point to
// another, and how far it walks. Scripts' pathTo and reachable ask it.
#pragma once

#include "engine/core/fixed.h"

namespace vk {
struct Space;
}

namespace vk::nav {

// True when a walker gets from `from` to `to`, with the length of its way in `length`.
bool search(Space& scene, Vec3 from, Vec3 to, Num climb, Num& length);

}  // namespace vk::nav
