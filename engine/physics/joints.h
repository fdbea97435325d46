// The joints of a scene, advanced once a tick after the tweens (at most 256 a tick), and the
// angle functions that cameras, placement, vehicles and drawings share.
#pragma once

#include "engine/core/fixed.h"

namespace vk {

struct Entity;
struct Model;
struct Pose;
struct Props;
struct Space;

namespace joints {

void step(Space& scene);

// Whether a live "bone" entity hangs below the entity `id`: joints then drive its model's bones.
bool rigged(const Space& scene, u32 id);
// Applies the entity's bone entities to its model's pose; nothing moves until joints are built.
void pose(Space& scene, const Entity& e, const Model& model, Pose& pose);

// A joint as an entity's properties describe it.
struct Def {
  u8 type = 0;   // 1 fixed, 2 hinge, 3 slider, 4 ball, 5 wheel
  u8 motor = 0;  // 0 none, 1 speed, 2 angle
  Vec3 axis = {0, kOne, 0};
  Vec3 across = {kOne, 0, 0};
  u8 limited = 0;
  Num lo = 0;  // degrees; a slider's metres
  Num hi = 0;  // never below lo
  Num goal[2] = {};
  Num strength = 0;  // each of these four never negative
  Num motorSpeed = 0;
  Num spring = 0;
  Num damping = 0;
};

// Where a joint is and how fast it moves: degrees or metres, and units a second. Only a ball
// uses the second of each.
struct State {
  Num at[2] = {};
  Num speed[2] = {};
};

// Reads the entity's joint; false when it has none or names an unknown kind of joint.
bool read(const Props& props, Def& def);

// Moves the joint on by dt seconds: motor, spring, damping, then limits.
void advance(const Def& def, State& state, Num dt);

// The turn and shift, in the joint's own frame, of a joint standing at `at` (two values).
void offset(const Def& def, const Num* at, Quat& turn, Vec3& shift);

// The angle of the vector whose sine part is a and cosine part is b (from +b toward +a), in
// degrees, -180 to 180; 0 when both are 0. Integer only, the same on every screen.
Num atan2Degrees(Num a, Num b);

// The signed angle in degrees about the unit `axis` that turns `from` onto `to`, both seen
// square to the axis; 0 when either lies (nearly) along it.
Num angleAbout(Vec3 axis, Vec3 from, Vec3 to);

// The turn by `degrees` about the unit `axis`.
Quat about(Vec3 axis, Num degrees);

// The turn and offset of an entity's own joint, about its pivot; false, leaving both, when
// it has none that moves.
bool placement(const Entity& e, Quat& turn, Vec3& offset);

}  // namespace joints
}  // namespace vk
