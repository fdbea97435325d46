// The "emitter" kind: small glowing particles sent up from a box (sparks, flames, dust,
// fireflies), or with "fixed" lights scattered once that never move. Every random number comes
// from the entity's own seed, so every screen shows the same particles.
#pragma once

#include "engine/core/fixed.h"
#include "engine/core/schema.h"

namespace vk {

struct Space;
struct Entity;
struct Frame;
struct Arena;
struct Props;

// Slots an emitter keeps, whatever its "most" asks.
constexpr int kMostParticles = 2000;
// The longest a particle lives, and the life every fixed light is given, in ticks.
constexpr i16 kLongestLife = 32000;

struct Particle {
  Vec3 at;        // in the emitter's own space, metres
  Vec3 velocity;  // metres a second
  i16 age = 0;    // ticks since it started
  i16 life = 0;   // ticks it lives; 0 marks a free slot
  u8 twinklePhase = 0;
  u8 palettePick = 0;
  u8 sizePick = 0;  // where between the two sizes a fixed light is
};

struct EmitterState {
  Particle particles[kMostParticles];
  i32 most = 0;   // slots in use, 1..2000
  Num carry = 0;  // the share of a particle owed to the next tick, 4096 a particle
};

// Clears the state and takes "most"; then pre-runs the particles for their longest life, or
// scatters the fixed lights.
void emitterMake(Space& space, Entity& e);
// One `emitterTick`.
void emitterStep(Space& space, Entity& e, u16 pressed);
// Every live particle drawn (every second slot in the PS1 look) as one mesh of glows facing
// the eye, dimmed by daylight and season as the entity asks.
void emitterDraw(Space& space, Entity& e, Frame& frame, Arena& arena, int viewMode);

// One tick of the particles: those owed by the rate and a burst start, the rest age, drift
// and move. Fixed lights are left alone.
void emitterTick(Space& space, Entity& e, u16 pressed);
// Starts one particle in the lowest free slot below `most`; false, with the seed untouched,
// when every slot is busy.
bool emit(Entity& e, EmitterState& state, const Props& props);

}  // namespace vk

namespace vk::schema {
constexpr int kEmitterRows = 23;
extern const char kEmitterHelp[];
extern const PropRow kEmitter[kEmitterRows];
}  // namespace vk::schema
