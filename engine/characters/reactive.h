// The small reactive kinds of the characters' kind table: drives, whens, tempos, bodies and
// hearings. They let a scene follow the clock, react to presses and conditions, keep a beat,
// move things in a plane and follow a sound without a script, and draw nothing.
#pragma once

#include <string_view>

#include "engine/core/fixed.h"
#include "engine/core/hash.h"
#include "engine/core/schema.h"
#include "engine/script/expr.h"

namespace vk {

struct Space;
struct Entity;

namespace parts {
struct ReadContext;
}

// The FNV-1a of a text the kinds keep a compiled form of; the basis when missing or empty.
inline u32 textHash(const char* text) {
  return text == nullptr || text[0] == 0 ? kFnv32Basis : fnv1a(std::string_view(text));
}

// What the one-line expressions of drives and whens see: the scene's seconds, the clock of
// its day, and every name read through `parts::exprRead` with the context, which must outlive
// the world.
expr::World exprWorld(const Space& space, const parts::ReadContext& context);

// A drive's state. It begins with the flicker and the result, which expressions naming the
// drive bare read where they find them.
struct DriveState {
  i32 flicker = 0;   // 0..4095
  Num result = 0;    // the first number it wrote
  u32 exprHash = 0;  // of the "expr" text last compiled; 0 before the first
  expr::Program program;
};

// Clears the state, seeds the flicker and steps once, so the target is set on the tick the
// drive is made.
void driveMake(Space& space, Entity& e);
// Sets one property of another entity from its source, curve and range.
void driveStep(Space& space, Entity& e, u16 pressed);

// The most assignments and "with" expressions one when keeps.
constexpr int kMostRules = 6;
constexpr int kMostWiths = 2;

// One assignment TARGET.PROP.COMPONENT = EXPR of a when.
struct WhenRule {
  u32 target = 0;  // the target name's hash; 0 for self
  u32 prop = 0;
  u8 component = 0;  // 0..15
  expr::Program program;
};

// A when's state: its compiled forms, each kept by the hash of the texts it came from.
struct WhenState {
  u32 ifHash = 0;
  u32 thenHash = 0;
  u32 withHash = 0;
  u32 nextTick = 0;  // when "every" next fires; 0 before it is first set
  u8 lastIf = 0;
  u8 ruleCount = 0;
  u8 withCount = 0;
  expr::Program ifProgram;
  WhenRule rules[kMostRules];
  expr::Program withPrograms[kMostWiths];
};

// Clears the state, so that everything compiles on the first step.
void whenMake(Space& space, Entity& e);
// Reacts on a press, a cue, a rising "if" or a period: assigns its rules together and can
// tell the server an action.
void whenStep(Space& space, Entity& e, u16 pressed);

// A beat by the shared clock: writes "phase", "count", "bar" and "barPhase" every tick.
void tempoStep(Space& space, Entity& e, u16 pressed);
// Moves its "of" entity in fixed point, bounces inside "bounds" and notices "hits".
void bodyStep(Space& space, Entity& e, u16 pressed);

// A hearing's memory of a live source; its track needs none.
struct HearingState {
  u32 levelPeak = 0;  // running peaks of the four live values
  u32 bassPeak = 0;
  u32 midPeak = 0;
  u32 treblePeak = 0;
  Num bassAverage = 0;  // a slow average of the normalised bass
  u32 beatTick = 0;     // the tick of the last beat heard
  u32 beatCount = 0;    // beats heard so far
};

// Clears the state.
void hearingMake(Space& space, Entity& e);
// Writes "level", "bass", "mid", "treble", "beat" and "beats" from its track at the moment,
// or from the live source it asks for.
void hearingStep(Space& space, Entity& e, u16 pressed);
// Milliseconds the entity's sound has been going: since its "startedAt", negative while that
// is ahead, or since the scene began, held after a day of ticks.
i64 sinceStarted(const Space& space, const Entity& e);

}  // namespace vk

namespace vk::schema {
constexpr int kWhenRows = 7;
extern const char kWhenHelp[];
extern const PropRow kWhen[kWhenRows];
constexpr int kDriveRows = 13;
extern const char kDriveHelp[];
extern const PropRow kDrive[kDriveRows];
constexpr int kTempoRows = 9;
extern const char kTempoHelp[];
extern const PropRow kTempo[kTempoRows];
constexpr int kBodyRows = 9;
extern const char kBodyHelp[];
extern const PropRow kBody[kBodyRows];
constexpr int kHearingRows = 10;
extern const char kHearingHelp[];
extern const PropRow kHearing[kHearingRows];
}  // namespace vk::schema
