// What the acting's steps share within one call of its frame: the settings read once, the
// placement and scale of the entity being drawn, the ticks advanced, and the small turns and
// vector helpers every step uses.
#pragma once

#include "engine/characters/craft_drawn.h"
#include "engine/core/fixed.h"
#include "engine/core/pose.h"

namespace vk {
struct Props;
}

namespace vk::craft {

// One call of the frame.
struct Call {
  Call(Space& space, const Entity& entity, const Model& model, State& state, Pose& out)
      : space(space), entity(entity), model(model), state(state), out(out) {}

  Space& space;
  const Entity& entity;
  const Model& model;
  State& state;
  Pose& out;
  Mat34 placement;     // the entity being drawn, as the scene's draw placed it
  Num scale = kOne;    // the length of the placement's first column
  i32 advanced = 0;    // ticks the motion memory moves on in this call
  bool fresh = false;  // the memory started again in this call
  Num acting = 0;      // 0..1
  Num springs = 0;     // 0..1
};

// A bone found, within the pose, whose matrix is not hidden (an all-zero diagonal).
bool present(const Pose& pose, int bone);

// The turn of `degrees` (a Num) about the model's x, y or z axis.
Quat aboutX(Num degrees);
Quat aboutY(Num degrees);
Quat aboutZ(Num degrees);

// v made unit length, or `otherwise` when it is shorter than 3.
Vec3 unitOr(Vec3 v, Vec3 otherwise);

// The rotation of the matrix, transposed, applied to v: a world direction in the entity's terms
// (times its scale).
Vec3 backTurned(const Mat34& m, Vec3 v);

// A count of ticks moved on by `by`, held well short of wrapping.
i32 older(i32 ticks, i32 by);

// A loose part's coefficients from the entity's settings, else its sort's.
struct SpringTuning {
  Num pull = 0;     // toward the rest direction, a tick
  Num keep = 0;     // of the last tick's motion
  Num gravity = 0;  // the Earth's share, before the part's length divides it
};
SpringTuning springTuning(const Props& props, u8 sort);

// The loose parts (frame step 9).
void swing(Call& call);

// Speaking and listening: the memory advanced per tick, the look and the movements (frame
// step 6).
void act(Call& call, const Speech& speech, const Vec3* otherHead);

// Standing idle: the idle level eased toward `idle`, then breath and weight shift (frame
// step 7).
void stand(Call& call, bool idle);

// The ticks one breath of the entity takes: 230 to 279, by its id.
i32 breathTicks(u32 id);

// What the walk's looks tell the later steps.
struct Stride {
  bool footDown = false;  // a leg in the air at the last call is down now
  Num ratio = 0;          // the walker's level speed over its walking speed, while moving
};

// The walk's stepping legs and, in the cartoon look, its bob, sway, arm swing and squash kick
// (frame step 8).
Stride walkLooks(Call& call, const Doing& doing, bool cartoon, Num walkByLook, Num squash,
                 Num hipHeight);

// Squash and stretch from the placement's motion, kept in volume (frame step 11).
void squashAndStretch(Call& call, Num squash, Num hipHeight);

// Fast limbs smeared along their motion, then a hit hold: the held pose while one runs, else
// none (frame step 12).
const Pose* smearAndHold(Call& call, Num smear, i32 hitHold, Num hipHeight);

// The paper look's walk on twos: the pose held from one foot down to the next, popping up for
// a few ticks after each (frame step 13).
void paperWalk(Call& call, const Doing& doing, Stride stride, bool paper, Num walkByLook,
               Num hipHeight);

}  // namespace vk::craft
