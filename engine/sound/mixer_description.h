// The mixer of a scene's music as one setup record for the sound engine: a group for every
// sequence and every score with an instrument, the strips in the order the sequence layout
// numbers them, the buses and every effect, with a serial that changes only with the mixer.
// The suite asks for it on behalf of the desktop synth.
#pragma once

#include "engine/core/fixed.h"
#include "engine/sound/setup.h"

namespace vk {

struct Space;
struct Entity;

namespace music {

// The words of the setup's pool that parameters may take.
struct Pool {
  u32* words = nullptr;
  u16* used = nullptr;
};

// Fills the setup from the scene; gives the serial it stored.
u32 describe(const Space& space, sound::Setup& setup);
// The scene's mixer serial, never 0.
u32 setupSerial(const Space& space);
// The effect children of one owner into `out` (room for four); gives their count.
int effects(const Space& space, u32 owner, sound::EffectSetup* out, Pool pool);
// The parameters of one strip or effect entity (at most 24); gives their count.
int params(const Entity& entity, sound::ParamValue* values, Pool pool, bool instrument);

}  // namespace music
}  // namespace vk
