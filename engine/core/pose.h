// Poses of a bound model, computed every frame and never stored: a `Pose` holds one
// model-space matrix per bone for skinning; a `LocalPose` holds each bone's rotation and
// translation relative to its parent, the form animations are sampled, blended and layered
// in. Meshes, characters, the cat and cut-outs call these.
#pragma once

#include "engine/core/fixed.h"
#include "engine/core/model.h"

namespace vk {

struct Pose {
  Mat34 bones[kMaxBones];  // bone i relative to the model's origin; entries past count unset
  u16 count = 0;
};

struct LocalPose {
  Quat rotations[kMaxBones];
  Vec3 translations[kMaxBones];
};

// All expect a bound model. An animation index outside the model's animations (-1 from
// `Model::findAnim` in particular) means none: the rest pose, or nothing for `holdLocal`.
void restPose(const Model& model, Pose& pose);
// Between `frame` and the next, `fraction` (0..4096) of the way; every animation loops.
void animate(const Model& model, int anim, int frame, Num fraction, Pose& pose);
// At `time` counted in 1/rate seconds (scene ticks at rate 60).
void animateAt(const Model& model, int anim, u32 time, u32 rate, Pose& pose);
void restLocal(const Model& model, LocalPose& local);
void sampleLocal(const Model& model, int anim, int frame, Num fraction, LocalPose& local);
// Blends `from` into the first `count` bones of `into` by `weight` (4096 takes `from`).
void blendLocal(LocalPose& into, const LocalPose& from, Num weight, int count);
// Pulls toward the animation's first frame, by `weight`, only the bones that frame moves
// away from rest: a one-frame pose overrides what it really poses.
void holdLocal(const Model& model, int anim, Num weight, LocalPose& local);
void toModel(const Model& model, const LocalPose& local, Pose& pose);

}  // namespace vk
