// The "cat" kind: a rigged cat that lives by the scene's clock. It is at home or away by the
// hour and its place, settles into a loaf, sits or flops, sleeps on ordinary nights, breathes,
// blinks, twitches its ears, sways its tail, purrs when content and turns toward whatever
// unsettles the scene. `Cat` poses the model each tick from three still poses.
#pragma once

#include "engine/characters/rng.h"
#include "engine/core/model.h"
#include "engine/core/pose.h"
#include "engine/core/schema.h"

namespace vk {

struct Space;
struct Entity;
struct Frame;
struct Arena;
struct Moment;

enum CatStance : u8 { kLoaf = 0, kSit = 1, kFlop = 2 };

// The bones the cat moves, in the order `Cat::bones` keeps them.
enum CatBone : u8 { kHead, kChest, kEyeL, kEyeR, kEarL, kEarR, kTail1, kTail2, kTail3, kTail4 };
constexpr int kCatBones = 10;

// The cat's state block. The model points into the library's bytes; `generation` is the
// pool's at binding, so that a pool changed since is noticed and the model found again.
struct Cat {
  Model model;
  Pose pose;  // model space, as drawn
  LocalPose loaf, sit, flop;
  LocalPose work;  // this tick's blend
  i32 bones[kCatBones];
  Num sitWeight, flopWeight;
  i32 yaw, pitch;  // the head's turn, Angle units
  i32 yawTarget, pitchTarget;
  u32 ticks;
  i32 blink;      // ticks left
  i32 nextBlink;  // ticks until the next
  i32 slowBlink;  // ticks left
  i32 earTwitch[2];
  Num eyeClosure;  // 0 open .. 4096 shut
  i32 moodTimer;
  u32 generation;
  u8 stance;
  u8 alert;  // unsettled until calmed
  u8 asleep;
  u8 here;
  u8 opened;

  // Binds the model, finds the bones and samples the stances; false, with the model
  // unbound, when it lacks `head`, `chest` or the "sit" and "flop" clips.
  bool init(const void* bytes, u64 length);
  void update(Rng& rng);
  void snap(u8 stance);

  // init's binding, bones and stances, without the first update.
  bool bind(const void* bytes, u64 length);
};
static_assert(sizeof(Cat) == 7800);

// 0 by the hearth, 1 neither, 2 on the fence.
int whereIsTheCat(const Moment& moment);
bool catAsleep(const Moment& moment);

void catMake(Space& space, Entity& entity);
void catStep(Space& space, Entity& entity, u16 pressed);
void catDraw(Space& space, Entity& entity, Frame& frame, Arena& arena, int mode);
void catCalm(Space& space, Entity& entity);
bool catBounds(const Space& space, const Entity& entity, Vec3& low, Vec3& high);

namespace schema {
constexpr int kCatRows = 6;
extern const char kCatHelp[];
extern const PropRow kCat[kCatRows];
}  // namespace schema

}  // namespace vk
