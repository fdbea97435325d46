// The acting's frame: what a character's draw hands it and the pose it gives back, and the
// turns it lays on a pose. It changes only what is drawn; nothing a tick reads depends on it.
#pragma once

#include "engine/characters/craft.h"
#include "engine/core/fixed.h"
#include "engine/core/pose.h"
#include "engine/words/speech.h"

namespace vk {
struct Space;
struct Entity;
struct Model;
struct Walk;
}  // namespace vk

namespace vk::craft {

// What the character is doing in the frame being drawn.
struct Doing {
  const Walk* walk = nullptr;  // its walker while it is steered this tick, else none
  u8 moving = 0;               // any motion state but standing
  u8 playing = 0;              // its clip exists and, played once, has not ended
  u8 seated = 0;               // its clip is its "sit" clip, standing or playing once
};

// The pose to draw for this frame: `pose` itself when nothing acts, else the state's out pose.
// Valid until the next call with the same state. Time is the scene's ticks: a second call in
// the same tick repeats the pose. `otherHead` is the other speaker's head in world terms, or
// null; `hipHeight` is 0 without legs.
const Pose& drawn(Space& space, const Entity& entity, const Model& model, const Pose& pose,
                  const Pose& rest, State& state, const Speech& speech, const Vec3* otherHead,
                  Num hipHeight, const Doing& doing);

// The shortest turn taking unit `a` onto unit `b`; none for nearly opposite directions.
Quat arc(Vec3 a, Vec3 b);

// Turns the bone and every bone below it by the model-space turn `q`, about the bone.
void turnAbout(const Model& model, Pose& pose, int bone, Quat q);

// Turns the bone (and what hangs from it) `amount` of the way from where it points, toward
// `child`, to the model-space `direction`; amounts outside 0..1 turn away or past.
void turnToward(const Model& model, Pose& pose, int bone, int child, Vec3 direction, Num amount);

// Puts one hand's palm on the same side's thigh; `lift` is measured once from the thigh's
// vertices while it is below 0.
void restHand(const Model& model, Pose& pose, bool left, Num& lift);

}  // namespace vk::craft
