// The small reactive kinds of the characters' kind table: drives, whens, tempos and bodies.
// They let a scene follow the clock, react to presses and conditions, keep a beat and move
// things in a plane without a script, and draw nothing.
#pragma once

#include "engine/core/fixed.h"
#include "engine/core/schema.h"

namespace vk {

struct Space;
struct Entity;

// A beat by the shared clock: writes "phase", "count", "bar" and "barPhase" every tick.
void tempoStep(Space& space, Entity& e, u16 pressed);
// Moves its "of" entity in fixed point, bounces inside "bounds" and notices "hits".
void bodyStep(Space& space, Entity& e, u16 pressed);

}  // namespace vk

namespace vk::schema {
constexpr int kTempoRows = 9;
extern const char kTempoHelp[];
extern const PropRow kTempo[kTempoRows];
constexpr int kBodyRows = 9;
extern const char kBodyHelp[];
extern const PropRow kBody[kBodyRows];
}  // namespace vk::schema
