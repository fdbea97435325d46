// What the scene asks of its rigid bodies: whether the body of an entity lies along a ray.
#pragma once

#include "engine/core/fixed.h"

namespace vk {

struct Space;

namespace rigid {

// True when the body of the entity with that id lies along the line nearer than best,
// which is then lowered; false without a rigid-body world or a body.
bool ray(const Space& scene, u32 id, Vec3 from, Vec3 direction, Num& best);

}  // namespace rigid
}  // namespace vk
