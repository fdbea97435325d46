// Bones and posing: a "bone" entity inside an entity that shows a rigged model turns or slides
// one bone of that model through its joint, bends a limb so that its end reaches a point, or
// turns a bone (with the bones above it) toward a point; where the bone ends up is written
// back on the bone entity, so that what it holds rides on the bone. The reach and aim work on
// any pose, in the model's own terms, for callers that own their poses.
#pragma once

#include "engine/core/fixed.h"
#include "engine/core/schema.h"
#include "engine/physics/joints.h"

namespace vk::schema {
// The bone kind's help text and its own property rows.
constexpr int kBoneRows = 9;
extern const char kBoneHelp[];
extern const PropRow kBone[kBoneRows];
}  // namespace vk::schema

namespace vk::joints {

// Bone entities one model takes in one call; later ones, in the order found, are ignored.
constexpr int kMaxBoneEntities = 32;
// Bones that share one aim at the most.
constexpr int kMaxAimChain = 8;

// Bends the two bones above `bone` so that it reaches `target`, the middle bending toward
// `pole`; `amount` (0..4096) blends the goal from where the end is now; `keep` leaves the
// end's model-space rotation as it was. False, changing nothing, when the bone lacks a parent
// or grandparent, a bone is shorter than 4 units or the goal lies within 3 of the root.
bool reach(const Model& model, Pose& pose, int bone, Vec3 target, Vec3 pole, Num amount, bool keep);

// Turns `forward` (in the bone's own terms) toward `target`, shared over `chain` bones (this
// one and those above it, at most 8), at most `cone` degrees from where the pose points it
// (0: any), then turns out the roll so that `up` stays as near the model's up as it can;
// `amount` (0..4096) says how much. False when the bone is out of range or the target lies
// within 4 units of it (turns made by then stay).
bool aim(const Model& model, Pose& pose, int bone, Vec3 target, Vec3 forward, Vec3 up, int chain,
         Num cone, Num amount);

// Turns the bone and every bone below it about a model-space point.
void turnBone(const Model& model, Pose& pose, int bone, Quat turn, Vec3 pivot);
// Moves the bone and every bone below it by an offset.
void moveBone(const Model& model, Pose& pose, int bone, Vec3 by);

}  // namespace vk::joints
