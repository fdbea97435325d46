// What scripts ask of game pieces: hurting or healing a thing's health, and whether a thing
// holds a key.
#pragma once

#include "engine/core/fixed.h"

namespace vk {
struct Space;
struct Entity;
}  // namespace vk

namespace vk::parts {

// Hurts the thing's health piece by amount (negative heals); true when it took effect.
bool hurt(Space& scene, u32 id, Num amount, u32 by);
// Stores a world point as where the thing comes back to when it dies. Health pieces do not
// keep one yet, so nothing is stored.
void checkpoint(Space& scene, u32 id, Vec3 point);
// Whether the thing's keys hold the named key.
bool hasKey(const Space& scene, u32 id, const char* name, int length);
// Lets zones move a walker after its own vertical step (climbing, swimming, being pushed).
// No zone sets those yet, so nothing changes.
void carry(Space& scene, Entity& walker, Num yBefore, Vec3& position, bool& grounded,
           Num& riseSpeed, Num ground, Num stepReach);

}  // namespace vk::parts
