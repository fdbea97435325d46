// What the joints share with the bone posing: the point an "aim"-like property names, and
// the bone cache that the joint step fills once a tick.
#pragma once

#include "engine/core/fixed.h"

namespace vk {

struct Props;
struct Space;

namespace joints {

// Resolves a point-or-thing property: "camera" (the scene's eye), a live placed entity's id,
// or three numbers. False when it names nothing that can be found.
bool targetOf(const Space& space, const Props& props, u32 key, Vec3& out);

// The bone entities of the scene that last ran the joint step, at that tick. One record for
// the process: scenes step one after another, so every reader checks `current` first.
struct Rig {
  static constexpr int kMaxBones = 256;
  struct Bone {
    u32 parent = 0;  // the model entity's id
    i32 index = 0;   // the bone entity's slot
  };
  const Space* space = nullptr;
  u32 tick = 0;
  i32 count = 0;
  Bone bones[kMaxBones];
  // Slots walked by the step: entities made later in the same tick lie beyond.
  i32 walked = 0;

  bool current(const Space& scene) const;
};

extern Rig gRig;

}  // namespace joints
}  // namespace vk
