// A camera's film: its "shot" children, taken in entity order from the camera's `begin`, each
// for its seconds. Every tick the planner works out from the scene's tick alone which shot is
// on, writes that shot's values into the camera's own properties (cut, eased or glided through
// a run of shots), keeps the camera's own values aside to put back, and works out the picture's
// change between shots (dips, flashes, dissolves, wipes and an iris).
#pragma once

#include "engine/core/fixed.h"
#include "engine/core/props.h"

namespace vk {

struct Space;
struct Entity;

// A property's value as the planner moves it: up to four values of one type.
struct ShotValue {
  Num values[4] = {};
  u8 count = 1;  // 1..4
  u8 type = kPropNumbers;
};

// The kind's value of an overridable property with that many values (0 counts as 1): all
// slots alike, but three for `eye`, `target` and `streakColour`.
ShotValue cameraDefault(u32 name, int count);

// The camera's shots this tick and the reads that walk back over them.
struct Shots {
  static constexpr int kMaxShots = 64;

  const Space* scene = nullptr;
  const Entity* camera = nullptr;
  Mat34 placement;  // the camera's, when placed
  bool placed = false;
  const Entity* shot[kMaxShots] = {};
  i32 ticks[kMaxShots] = {};
  i32 move[kMaxShots] = {};
  i32 start[kMaxShots] = {};
  u32 by[kMaxShots] = {};
  int count = 0;
  i64 total = 0;  // ticks of all shots

  // The live shots whose parent is the camera, in entity order; further than 64 are ignored.
  void gather(const Space& space, const Entity& camera);
  // The property's value at shot i: the nearest shot at or before it that says it, else the
  // camera's own (i < 0 asks for the camera's own alone).
  ShotValue resolved(int i, u32 name) const;
  // `eye` or `target` at shot i, in the camera's own space.
  Vec3 vec(int i, u32 name) const;
  // The depth of an entity in front of an eye looking at a target (both in the camera's own
  // space); without the entity the eye-to-target distance.
  Num depthOf(u32 id, Vec3 eye, Vec3 target) const;
};

// The planner, run by the camera's make and step hooks before its framing.
void cameraShots(Space& space, Entity& camera);

namespace parts {

// The change into a shot ("iris", "slide", "dip", "whip", "tear" or "dissolve") and its
// length in ticks, or 0 with ticks 0 for none.
u32 shotChange(const Space& space, const Entity& camera, const Entity& shot, int& ticks);

}  // namespace parts

// Seconds (a Num) to ticks at 60 a second, rounded, never below 0.
i32 secondsToTicks(Num seconds);

}  // namespace vk
