// The scene's quiet background sound, with no sequence of its own: "score" sounds tape loops
// of different lengths and a chord, tied to the time of day and the day's seed, in the
// screen's own timbres or on an instrument of the sound module; "air" raises the scene's wind,
// fire and cricket levels. Both are step hooks only.
#pragma once

#include "engine/core/fixed.h"
#include "engine/core/schema.h"

namespace vk {

struct Space;
struct Entity;

void scoreStep(Space& space, Entity& entity, u16 pressed);
void airStep(Space& space, Entity& entity, u16 pressed);

namespace schema {
constexpr int kScoreRows = 12;
extern const char kScoreHelp[];
extern const PropRow kScore[kScoreRows];
constexpr int kAirRows = 3;
extern const char kAirHelp[];
extern const PropRow kAir[kAirRows];
}  // namespace schema

}  // namespace vk
