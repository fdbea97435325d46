// What the joints share with the bone posing: the point an "aim"-like property names, the
// bone cache that the joint step fills once a tick, the write of numbers that changed, and
// the vector products both turn with.
#pragma once

#include "engine/core/fixed.h"

namespace vk {

struct Props;
struct Space;

namespace joints {

// A joint's "type", as its choice number.
enum : u8 { kFixed = 1, kHinge = 2, kSlider = 3, kBall = 4, kWheel = 5 };

inline Num dot(Vec3 a, Vec3 b) {
  return wrapAdd(wrapAdd(mulNum(a.x, b.x), mulNum(a.y, b.y)), mulNum(a.z, b.z));
}

inline Vec3 cross(Vec3 a, Vec3 b) {
  return {wrapSub(mulNum(a.y, b.z), mulNum(a.z, b.y)), wrapSub(mulNum(a.z, b.x), mulNum(a.x, b.z)),
          wrapSub(mulNum(a.x, b.y), mulNum(a.y, b.x))};
}

inline Vec3 scaled(Vec3 v, Num k) {
  return {mulNum(v.x, k), mulNum(v.y, k), mulNum(v.z, k)};
}

// Writes one to four numbers when they differ from what is stored (missing, not numbers, of
// another count or another value); a write without room is dropped.
void store(Props& props, u32 key, const Num* values, int count);
// Writes one to four numbers whatever is stored; a write without room is dropped.
void write(Props& props, u32 key, const Num* values, int count);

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
