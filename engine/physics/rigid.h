// What the scene and scripts ask of its rigid bodies: whether the body of an entity lies
// along a ray, and pushing one.
#pragma once

#include "engine/core/fixed.h"

namespace vk {

struct Space;

namespace rigid {

// True when the body of the entity with that id lies along the line nearer than best,
// which is then lowered; false without a rigid-body world or a body.
bool ray(const Space& scene, u32 id, Vec3 from, Vec3 direction, Num& best);

// Pushes the entity's rigid body by a change of velocity, with spin when pushed at a point;
// false when it has no rigid body to push.
bool pushThing(Space& scene, u32 id, Vec3 push, const Vec3* at);

}  // namespace rigid
}  // namespace vk
