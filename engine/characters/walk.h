// A walker: a character moving over the scene's ground on its own legs. It lives inside the
// character kind's per-entity state and is a plain value with no pointers, so the kind can
// copy it whole. Each tick a controller fills an `Intent` (from the pad, "goTo", behaviours
// or other players) and the walker takes it from there.
#pragma once

#include "engine/core/fixed.h"

namespace vk {

struct Model;
struct LocalPose;
struct Pose;
struct Space;
struct Entity;

// The head room a walker asks of every ground it stands or steps on.
constexpr Num kWalkClearance = 8192;  // 2 m

struct Walk {
  static constexpr int kMaxLegs = 8;

  // One leg: its three bones, its rest measures and where its foot is and goes.
  struct Leg {
    u8 thighBone = 0;  // model bone index of the hip joint
    u8 shinBone = 0;   // of the knee; its parent is the thigh
    u8 footBone = 0;   // its parent is the shin
    u8 group = 0;      // step group 0 or 1: the legs of one group lift together
    Vec3 restFoot;     // model-space foot position in the rest pose
    Vec3 kneeDir;      // unit model-space direction the knee bends toward
    Quat restFootTurn;
    Num thighLength = 0;
    Num shinLength = 0;
    Vec3 footAt;                     // world point where the foot is now
    Vec3 liftAt;                     // where the present swing began
    Vec3 landAt;                     // where it will end
    Vec3 landNormal = {0, kOne, 0};  // the ground's under landAt, smoothed
    i32 swingTick = 0;
    i32 swingTicks = 1;
    u8 swinging = 0;  // the foot is in the air
  };

  // What a controller asks of the walker this tick.
  struct Intent {
    Vec3 move;       // wanted level direction and amount; longer than 1 counts as 1
    u8 running = 0;  // 0 walk, 1 run
    u8 jumpPressed = 0;
    Num wantSpeed = 0;  // m/s; above 0 it replaces the walking and running speeds
    Vec3 faceDir;       // the level direction to turn to when not moving
    u8 jumpHeld = 0;    // controllers without a button fill 1
  };

  Leg legs[kMaxLegs];
  i32 legCount = 0;
  Num hipHeight = 0;   // the highest thigh joint in the rest pose, at least 0.05 m
  Num reachAhead = 0;  // the furthest any bone reaches forward in the rest pose
  Num halfWidth = 0;   // and sideways
  Num walkSpeed = 0;   // m/s
  Num runSpeed = 0;
  u8 placed = 0;  // the walker has taken its position from the entity
  u8 grounded = 0;
  u8 legsClip = 0;  // the clips move the legs; no hip drop
  Vec3 position;    // the body at foot level, world
  Vec3 lastAt;      // the "at" it last wrote
  Vec3 facing;      // unit, level
  Vec3 velocity;    // level, m/s
  Num riseSpeed = 0;
  Num hipDrop = 0;  // how far "at" sits below position so the farthest foot stays in reach
  u8 lastGroup = 0;
  i8 detourSide = 0;  // +1, -1, or 0 for none chosen
  u8 clearTicks = 0;
  u8 detourTries = 0;
  Num jumpHeight = 0;   // m; 0 is half the hip height
  Num airControl = 0;   // share of the velocity change applied a tick in the air
  Num steepestCos = 0;  // of the steepest slope it may stand on; 0 any
  u8 jumping = 0;
  u8 airTicks = 0;
  u8 jumpBuffer = 0;

  // Finds the legs by their bone names and measures the body in the rest pose; true when a
  // leg was found. The model is read for this call only.
  bool find(const Model& model, const LocalPose& rest, const Pose& restModel);
  // One tick: places, rides, steers, moves, falls, plants the feet and writes "at" and
  // "rotation".
  void step(Space& space, Entity& entity, const Intent& intent);
  // The flight time left while in the air (0 on the ground), for fitting a jump clip.
  Num airTime() const;

  // The ground a step up may still reach from the body's level.
  Num stepReach() const;

  // Bends the legs of a posed model so each foot goes to its `footAt`, turned to the ground
  // under it; `placement` takes the model into the world.
  void reach(const Model& model, LocalPose& local, Pose& pose, const Mat34& placement) const;
  // Keeps the clip's feet but sets them on the ground under them, lowering the body for the
  // lowest and turning the feet to the slope.
  void meet(const Space& space, const Model& model, LocalPose& local, Pose& pose,
            const Mat34& placement) const;

 private:
  bool clearAhead(Space& space, u32 id, Vec3 u) const;
  void feet(Space& space, const Entity& entity, const Intent& intent);
};

// v rotated by q: q v q*, every product shifted by 12.
Vec3 turned(Quat q, Vec3 v);

// The turn about the vertical that takes +z onto d's level direction; none for a vertical d.
Quat facingAlong(Vec3 d);

// The model-space turn of every bone, parents before children; unused entries stay identity.
void modelTurns(const Model& model, const LocalPose& local, Quat out[48]);

// The shortest turn taking unit a onto unit b; a half turn about a perpendicular axis when
// they are opposite.
Quat onto(Vec3 a, Vec3 b);

// The knee of a two-bone leg of lengths l1 (hip to knee) and l2 reaching from the hip along
// unit u toward a point `distance` away, bent toward `bendToward`. `reach` gets the distance
// it reaches: kept just short of straight and of folded flat.
Vec3 kneeOf(Vec3 hip, Vec3 u, Num distance, Num l1, Num l2, Vec3 bendToward, Num& reach);

// Turns a leg's thigh and shin so its foot reaches the model-space target as near as the leg
// allows, the knee bending toward its `kneeDir`. Updates their local rotations and model turns
// and gives the shin's new model turn; false, with nothing changed, for a target at the hip.
bool bendLeg(const Walk::Leg& leg, const Model& model, const Pose& pose, Vec3 target,
             Quat turns[48], LocalPose& local, Quat& shinTurn);

}  // namespace vk
