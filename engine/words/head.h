// The "head" kind: a face that performs. Its 52 face values are set by name, by expression and
// by the lines it says; it blinks, looks and sways by itself, and is played by one of its
// levels: its own low-poly plan or a character child. Conversations, bodies and cut-outs read
// it through the queries below.
#pragma once

#include "engine/core/hash.h"
#include "engine/core/line.h"
#include "engine/core/schema.h"
#include "engine/words/face.h"
#include "engine/words/head_plan.h"
#include "engine/words/lines.h"

namespace vk::schema {
// The head kind's help text and its own property rows: 29 of its own, then the 52 face
// values in their order.
constexpr int kHeadRows = 81;
extern const char kHeadHelp[];
extern const PropRow kHead[kHeadRows];
}  // namespace vk::schema

namespace vk {

struct Space;
struct Prop;
struct Entity;
struct Frame;
struct Arena;

// The kind's id: its name hashed.
constexpr u32 kHeadKind = fnv1a("head");

constexpr int kMaxHeadLevels = 8;
// The longest "problem" a head writes.
constexpr int kMaxHeadProblem = 118;

// What a head is saying. A line starts when its key (the line, the voice, the moment and the
// count) changes and its moment has come.
struct HeadSpeech {
  // The line key.
  u32 lineHash = 0;
  u32 say = 0;
  u32 atSeconds = 0;
  u32 atMillis = 0;
  u32 lineCount = 0;

  Line voice;  // bound with `bind`, kept with `keep` each tick
  u8 pending = 0;
  u8 voiced = 0;
  u8 speaking = 0;
  u8 hasEnvelope = 0;
  i32 startTick = 0;   // the tick it began, earlier when it began in the past
  i32 length = 0;      // bytes said, at most 960
  i32 letter = 0;      // the letter reached
  i32 letterTime = 0;  // left of the current letter, 1/256 tick
  i32 unitTime = 0;    // per letter unit, 1/256 tick
  u8 shape = 0;
  i32 position = 0;  // reached in the line; -1 before the first timed word

  u8 timed = 0;
  u16 timedCount = 0;
  i32 endTime = -1;        // ticks, -1 none
  i32 rateLetterTime = 0;  // 1/256 tick a letter at the speech rate
  u16 times[face::kMaxWordTimes] = {};
};

struct HeadState {
  face::PlanMesh mesh;
  u8 made = 0;  // after a filling pass without an error

  const char* planText = nullptr;  // when last read
  u32 planHash = 0;
  u16 vertexRoom = 0;  // of the mesh's arrays in the scene's arena
  u16 facetRoom = 0;
  u16 moveRoom = 0;

  i16 shown[face::kValueCount] = {};  // after smoothing
  i16 weights[6] = {};                // happy..sleepy as they blend
  i32 dim = 0;                        // 0..4096 as it blends

  HeadSpeech speech;

  i32 blinkCountdown = 0;  // ticks to the next blink
  i32 blinkPhase = 0;      // ticks left in a blink

  u8 level = 0;       // shown
  u8 levelCount = 1;  // 1..8
  u8 self = 1;        // the shown level is the plan
  u16 fitted = 0;     // a bit per level whose character's bust is fitted
  i32 talking = -1;   // the last "talking" written
};

void headMake(Space& space, Entity& entity);
void headStep(Space& space, Entity& entity, u16 pressed);
void headDraw(Space& space, Entity& entity, Frame& frame, Arena& arena, int detail);
bool headBounds(const Space& space, const Entity& entity, Vec3& least, Vec3& greatest);
// Keeps the mesh in step with the "plan" text: by address every tick, by content every 32.
void checkPlan(Space& space, Entity& entity, HeadState& state, bool force);

// One tick of speech: whether it speaks, and the mouth shape with its weight (0..4096).
struct Mouth {
  bool speaking = false;
  int shape = face::shape::rest;
  int weight = 0;
};
Mouth headSpeak(Space& space, Entity& entity, HeadSpeech& speech);
// The values a head aims at this tick, from zeros: expressions as they blend, the mouth, the
// look, the jaw, values named outright and blinks. The step smooths the shown values toward
// them.
void aimFace(Entity& entity, HeadState& state, const Mouth& mouth, i16 values[face::kValueCount]);

namespace face {

// The longest "problem" the words kinds write.
constexpr int kMostProblem = 198;
// Writes a record, giving the entity more of the arena once when it does not fit.
bool writeProp(Space& space, Entity& e, const Prop& record);
// Writes one to three numbers the same way.
void writeNumbers(Space& space, Entity& e, u32 key, const Num* values, int count);
// Writes "problem": "line N: message" (the message alone for a line below 0), cut at `most`
// bytes.
void writeLineProblem(Space& space, Entity& e, int line, const char* message, int most);

// A level every head shows when 0 or more; nothing sets it, it offers a level to tools.
extern int forcedLevel;

// True and the shown values when `id` is a live head.
bool valuesOf(const Space& space, u32 id, i16 out[kValueCount]);
// The shown level and the level count of a live head; 0 for anything else.
int levelOf(const Space& space, u32 id);
int levelCount(const Space& space, u32 id);

}  // namespace face
}  // namespace vk
