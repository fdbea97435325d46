// The "rigid" kind: an entity that is a body of the scene's physics world. Its properties
// describe the body; the kind makes and remakes it, takes teleports and velocity sets that
// others write, joins bodies, and writes the body's pose, speed, sleep, impact and joint
// angle back every tick. The world's step runs the kind's passes at both of its ends.
#pragma once

#include <array>
#include "engine/core/fixed.h"
#include "engine/core/schema.h"

namespace vk {

struct Space;
struct Entity;
struct Frame;
struct Arena;

namespace rigid {

struct State {
  i32 body;       // the body's index in the world; -1 for none
  u32 propsHash;  // of the body's properties when it was made; never 0
  u8 joined;      // 1 once the joint pass has handled the joint properties
  Vec3 lastAt;
  Quat lastRotation;
  Vec3 lastVelocity;
  Vec3 lastSpin;  // degrees a second
  u8 synced;      // 1 once the write-back has written and recorded the four above
};

// Degrees to radians and back at the kind's edge, in Num; and degrees straight into the
// world's 16.16 radians.
Num radiansOf(Num degrees);
Num degreesOf(Num radians);
i32 worldRadiansOf(Num degrees);

// The FNV-1a of the properties whose change remakes the body; never 0.
u32 propsHash(const Entity& e);
// (Re)builds the entity's body from its properties; the body may stay -1.
void makeBody(Space& space, Entity& e, State& state);

// The passes the world's step runs: entities and joints before the world moves, the
// write-back after.
void entityPass(Space& space);
void jointPass(Space& space);
void writeBack(Space& space);

void rigidMake(Space& space, Entity& e);
void rigidStep(Space& space, Entity& e, u16 pressed);
void rigidDraw(Space& space, Entity& e, Frame& frame, Arena& arena, int detail);
bool rigidBounds(const Space& space, const Entity& e, Vec3& low, Vec3& high);

}  // namespace rigid

namespace schema {
constexpr int kRigidRows = 42;
extern const char kRigidHelp[];
extern const std::array<PropRow, kRigidRows> kRigid;
}  // namespace schema

}  // namespace vk
