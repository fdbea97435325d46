// What others ask of game pieces: scripts hurt and heal things and ask whether a thing holds a
// key, the layout and checkpoint zones store where a thing comes back, and walking characters
// let zones carry them.
#pragma once

#include "engine/core/fixed.h"

namespace vk {
struct Space;
struct Entity;
}  // namespace vk

namespace vk::parts {

// Hurts the thing's health piece by amount, or heals it when amount is negative; true when it
// took effect. A hurter of 0 (a script) is never turned away by the piece's `hurtBy`.
bool hurt(Space& scene, u32 id, Num amount, u32 by);
// True when the thing's health piece holds its most, or the thing has none (or id 0).
bool healthFull(Space& scene, u32 id);
// Stores a world point as where the thing's health piece brings it back.
void checkpoint(Space& scene, u32 thing, Vec3 point);
// Whether the thing's keys hold the named key.
bool hasKey(const Space& scene, u32 id, const char* name, int length);
// Lets zones move a walker after its own vertical step: climbing, swimming and being pushed.
// y is the height the walk reached before these; the rest are the walker's, changed in place.
void carry(Space& scene, Entity& walker, Num y, Vec3& position, bool& onGround, Num& riseSpeed,
           Num ground, Num stepReach);

}  // namespace vk::parts
