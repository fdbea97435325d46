// The animation machine: keyframed animations of part values with timed events ("animations")
// and a layered state machine that chooses what plays ("machine"), read into one fixed record
// with no pointers inside. A host kind (a drawing, a cut-out) describes its parts through a
// table of callbacks, `Target`; every reference in the record is an index into its own arrays.
#pragma once

#include "engine/core/fixed.h"
#include "engine/script/expr.h"

namespace vk::anim {

constexpr int kMaxAnimations = 32;
constexpr int kMaxTracks = 192;
constexpr int kMaxKeys = 1536;
constexpr int kMaxBeziers = 96;
constexpr int kMaxEvents = 64;
constexpr int kMaxPartValues = 128;
constexpr int kMaxValues = 24;
constexpr int kMaxExpressions = 8;
constexpr int kMaxLayers = 6;
constexpr int kMaxStates = 64;
constexpr int kMaxBlendEntries = 64;
constexpr int kMaxTransitions = 128;
constexpr int kMaxConditions = 192;
constexpr int kMaxListeners = 32;
constexpr int kMaxNameChars = 1024;
constexpr int kMaxWords = 192;           // words of one line, less one
constexpr int kMaxExpressionText = 240;  // characters after a value's "="
constexpr int kMaxNameKept = 40;         // characters of a layer or state name kept for "states"

constexpr Num kShortest = 205;         // 0.05 s
constexpr Num kLongest = 3600 * kOne;  // an hour
constexpr Num kTimeSlack = 4;          // key and event times may pass the length by this much
constexpr u8 kExit = 254;              // a layer's state index once it has exited
constexpr u8 kNoState = 255;           // no previous state; no direct animation
constexpr u8 kNoExpression = 255;
constexpr i16 kFromAny = -1;
constexpr i16 kFromEntry = -2;

enum Mode : u8 { kLoop = 0, kOnce = 1, kPingpong = 2 };
enum Curve : u8 {
  kLinear = 0,
  kHold = 1,
  kIn = 2,
  kOut = 3,
  kInOut = 4,
  kAnticipate = 5,
  kOvershoot = 6,
  kSpring = 7,
  kBezier = 8,
};
enum ValueKind : u8 { kNumber = 0, kFlag = 1, kTrigger = 2 };
enum StateType : u8 { kNothing = 0, kPlays = 1, kBlends = 2 };
enum Test : u8 {
  kNotZero = 0,
  kZero = 1,
  kLess = 2,
  kLessOrEqual = 3,
  kGreater = 4,
  kGreaterOrEqual = 5,
  kEqual = 6,
  kNotEqual = 7,
};
enum PointerEvent : u8 { kPress = 0, kDown = 1, kUp = 2, kOver = 3, kLeave = 4 };
enum Action : u8 { kSetOne = 0, kSetNumber = 1, kToggle = 2 };

struct Animation {
  u32 name;
  i32 length;  // seconds
  u8 mode;
  u16 firstTrack, trackCount;
  u16 firstEvent, eventCount;
};

struct Track {
  i16 partValue;
  i16 firstKey;
  i16 keyCount;
};

struct Key {
  i32 time;   // seconds from the animation's start
  i32 value;  // a number, or a name's hash for a named part value
  u8 curve;
  u8 bezier;  // for a bezier curve
};

struct Bezier {
  i32 x1, y1, x2, y2;
};

struct Event {
  i32 time;
  i32 volume;
  u32 name;
  u8 sound;  // 1 a sound, 0 a cue
};

struct PartValue {
  i16 part;
  u8 named;
  u32 partName;
  u32 valueName;
};

struct Value {
  u32 name;
  u8 kind;
  u8 expression;
  i32 start;
  i32 now;
};

struct Layer {
  u32 name;
  u8 additive;
  u16 firstState, stateCount;
  u16 firstTransition, transitionCount;
  u16 nameOffset;
  u8 nameLength;
};

struct State {
  u32 name;
  u8 type;
  u8 animation;
  u8 blendValue;
  i32 speed;
  u16 firstEntry, entryCount;
  u16 nameOffset;
  u8 nameLength;
};

struct BlendEntry {
  u32 animation;
  i32 at;
};

struct Transition {
  i16 from;
  u8 to;
  i16 firstCondition, conditionCount;
  i32 after;  // share of the from state's length; -1 none
  u16 blendTicks;
};

struct Condition {
  u8 value;
  u8 test;
  i32 number;
};

struct Listener {
  u8 event;
  u8 value;
  u8 action;
  i16 part;  // -1 the whole entity
  i32 number;
};

// Where one layer is. Positions count lengths of the state in 32 fraction bits.
struct LayerNow {
  u8 current;
  u8 previous;
  u64 position;
  u64 previousPosition;
  u32 ticks;  // since the last change of state
  u16 crossfadeTicks;
  i32 blend;
  i32 previousBlend;
};

struct Snapshot {
  LayerNow layers[kMaxLayers];
  u64 directPosition;
  u8 direct;
};

struct Machine {
  Animation animations[kMaxAnimations];
  Track tracks[kMaxTracks];
  Key keys[kMaxKeys];
  Bezier beziers[kMaxBeziers];
  Event events[kMaxEvents];
  PartValue partValues[kMaxPartValues];
  Value values[kMaxValues];
  expr::Program expressions[kMaxExpressions];
  Layer layers[kMaxLayers];
  State states[kMaxStates];
  BlendEntry entries[kMaxBlendEntries];
  Transition transitions[kMaxTransitions];
  Condition conditions[kMaxConditions];
  Listener listeners[kMaxListeners];
  char names[kMaxNameChars];

  u16 animationCount, trackCount, keyCount, bezierCount, eventCount, partValueCount;
  u16 valueCount, expressionCount, layerCount, stateCount, entryCount, transitionCount;
  u16 conditionCount, listenerCount, nameCount;

  // What the step keeps; a read starts it over, all but the pointer's held flag and motion.
  u8 started;
  LayerNow now[kMaxLayers];
  u64 directPosition;
  u64 directFired;  // where the direct animation's next window of events starts
  u8 direct;
  Snapshot snapshot;
  u32 stamp;
  u8 posed;
  u8 held;
  i16 pressed;
  i16 hovered;
  Vec3 lastPlace;
  i32 groundSpeed;
  i32 rise;
  u8 placeKnown;
  u32 statesHash;
};

// What a host tells the machine of its parts. Any callback may be null.
struct Target {
  void* context = nullptr;
  int (*parts)(void* context) = nullptr;
  u32 (*partName)(void* context, int i) = nullptr;
  int (*part)(void* context, u32 partName) = nullptr;   // -1 none
  u8 (*value)(void* context, u32 valueName) = nullptr;  // 0 none, 1 a number, 2 a name
  bool (*own)(void* context, u32 name) = nullptr;       // one of the entity's own properties
  bool (*get)(void* context, int part, u32 partName, u32 valueName, Num& value,
              u32& name) = nullptr;
  void (*set)(void* context, int part, u32 partName, u32 valueName, Num value, u32 name) = nullptr;
  int (*under)(void* context, Num x, Num y) = nullptr;  // the part under a screen point
};

// Reads both texts (null reads as empty): null when they read, else the first problem's
// message, with `which` 0 for the animations text and 1 for the machine text and `line` from
// 1 (0 for a problem found after the last line). A failed read leaves nothing to use.
const char* read(Machine& m, const char* animations, const char* machine, const Target& target,
                 int& which, int& line);

// The index of the animation of that name; -1 when none.
int animationNamed(const Machine& m, u32 name);
// True when one of the machine's sound events plays a sound of that name.
bool names(const Machine& m, u32 name);

// A word of an optional sign and digits with at most one point, at least one digit, as a
// number: the fraction to the nearest 1/4096 from its first five digits, the value formed in 64
// bits and refused beyond the largest Num, as is a whole part passing 100000 before its next
// digit. The texts of the cut-outs read their numbers the same way.
bool wordNumber(const char* at, int length, Num& out);

constexpr int kEveryKindCount = 112;
// The property names every kind has, which no machine value may take.
extern const char* const kEveryKindNames[kEveryKindCount];
bool everyKind(u32 name);

}  // namespace vk::anim

namespace vk::anim {

// Writes the animated part values of the last snapshot through the target: nothing before the
// first snapshot, without part values, or without the target's `get` and `set`. Part values
// that no layer (nor the direct animation) touches are not written.
void pose(const Machine& m, Target& target);

}  // namespace vk::anim

namespace vk {
struct Space;
struct Entity;
}  // namespace vk

namespace vk::anim {

// One tick of the machine: values from the entity's properties and expressions, the pointer
// through the listeners, every layer through its first transition that holds, the events of
// what plays, values and state names back into properties, and the pose snapshot when `stamp`
// moved on. `animation` (-1 none) plays directly besides the layers from `start` (a tick) at
// `speed` (0..16).
void step(Machine& m, Space& space, Entity& e, Target& target, int animation, u32 start, Num speed,
          u32 stamp);

}  // namespace vk::anim
