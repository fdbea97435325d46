// The "cutout" kind: paper puppets of picture cards on a rig of parts. Its state holds the
// tables its "rig" and "poses" texts read into, what it plays (the pose it is in and the one it
// blends from, the clip and when it was set), its animation machine, and the face it shows.
#pragma once

#include "engine/art/anim.h"
#include "engine/art/cutout.h"
#include "engine/core/schema.h"

namespace vk {
struct Space;
struct Entity;
struct Posed;
}  // namespace vk

namespace vk::schema {
constexpr int kCutoutRows = 25;
extern const PropRow kCutoutProps[kCutoutRows];
extern const char kCutoutHelp[];
}  // namespace vk::schema

namespace vk {

struct CutoutState {
  // What the texts were last read from: the rig's and poses' addresses, all four hashes.
  const char* rigText;
  const char* posesText;
  u32 rigHash, posesHash;
  u8 read;
  u8 rigReady;
  CutoutRig rig;
  // The pose it is in and the one it blends from, the clip it plays from, scene ticks.
  u32 pose, previousPose, poseTick;
  u32 clip, clipTick;
  u8 tracking;
  anim::Machine* machine;  // from the scene's arena, kept for the entity's life
  u32 animationsHash, machineHash;
  u8 machineReady;
  // The face worked out at the held tick `faceTick` (-1 none yet).
  i32 faceTick;
  u8 mouth;       // vk::face::shape
  u8 expression;  // 0 neutral .. 6 sleepy
  u8 eyesShut;
};

// The machine's view of a cut-out's parts. With a `Posed` the machine's values are read from
// and written into it; without one (while the machine steps) they are neither.
struct CutoutDriven {
  Space* space;
  Entity* entity;
  CutoutState* state;
  Posed* posed;
};
anim::Target drivenTarget(CutoutDriven& driven);

void cutoutMake(Space& space, Entity& e);
void cutoutStep(Space& space, Entity& e, u16 pressed);
bool cutoutBounds(const Space& space, const Entity& e, Vec3& low, Vec3& high);

}  // namespace vk
