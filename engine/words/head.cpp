// The "head" kind: its schema rows, its plan kept in step with its text, the face values it
// composes each tick (expressions, mouth, look, jaw, named values, blinks, smoothing), its
// levels, its flat-shaded drawing and the queries other kinds make of a live head.
#include "engine/words/head.h"

#include <cstring>
#include <new>

#include "engine/characters/figure.h"
#include "engine/characters/rng.h"
#include "engine/core/frame.h"
#include "engine/core/hash.h"
#include "engine/core/mesh_builder.h"
#include "engine/core/space.h"
#include "engine/core/stats.h"

namespace vk::schema {

constexpr char kHeadHelp[] =
    "A face that performs: it makes expressions, looks, blinks and sways by itself, and says "
    "lines with its mouth, by letters, in time with a voice or with word times. Its own "
    "low-poly plan draws on every screen; a character child can play it instead.";

// Said of every face value row.
constexpr char kValueHelp[] =
    "A face value, 0 to 1: set above 0 it is this value outright, over what expressions and "
    "speech make.";

// Each row: name, type, fixed count, group size, choices, default, help.
constexpr PropRow kHead[kHeadRows] = {
    {"plan", kTypeText, 0, 0, "", "",
     "Its own mesh as lines of text: unit, colours (c and g), mirror, vertices (v), facets (f), "
     "targets (t and s) and their moves (d and e). None: it plays only its levels."},
    {"levels", kTypeNames, 0, 0, "", "[self]",
     "What can play it, plainest first: self (its plan) or a character child's id; 8 at most."},
    {"level", kTypeSize, 0, 0, "", "0",
     "Which level shows: its index in levels, or its name; the next ready one shows when it "
     "isn't ready."},
    {"fitHeight", kTypeNumber, 0, 0, "", "the plan's height",
     "How tall a character level's bust is made, in metres."},
    {"expression", kTypeChoice, 0, 0, "neutral|happy|sad|angry|surprised|thinking|sleepy",
     "neutral", "The face's expression."},
    {"expressionBlend", kTypeNumber, 0, 0, "", "0.3",
     "Seconds a change of expression weight takes."},
    {"happy", kTypeNumber, 0, 0, "", "", "How happy, 0 to 1, over expression."},
    {"sad", kTypeNumber, 0, 0, "", "", "How sad, 0 to 1, over expression."},
    {"angry", kTypeNumber, 0, 0, "", "", "How angry, 0 to 1, over expression."},
    {"surprised", kTypeNumber, 0, 0, "", "", "How surprised, 0 to 1, over expression."},
    {"thinking", kTypeNumber, 0, 0, "", "", "How thoughtful, 0 to 1, over expression."},
    {"sleepy", kTypeNumber, 0, 0, "", "", "How sleepy, 0 to 1, over expression."},
    {"blink", kTypeNumber, 0, 0, "", "0", "Eyes shut this far, 0 to 1, besides its own blinks."},
    {"blinks", kTypeFlag, 0, 0, "", "1", "Off (0): no blinks of its own."},
    {"lookX", kTypeNumber, 0, 0, "", "0",
     "Eyes across, -1 to 1 (1: to the viewer's right as it faces the viewer)."},
    {"lookY", kTypeNumber, 0, 0, "", "0", "Eyes up, -1 to 1."},
    {"jaw", kTypeNumber, 0, 0, "", "0", "jawOpen outright, 0 to 1."},
    {"mouth", kTypeChoice, 0, 0, "rest|aa|ee|oh|oo|mm|ff|ss|ll|th", "rest",
     "The mouth shape held while not speaking."},
    {"line", kTypeText, 0, 0, "", "",
     "What it says (960 letters at most): a change says it, in silence at speechRate letters "
     "a second or in time with say."},
    {"lineCount", kTypeWhole, 0, 0, "", "0", "Raise it to say the same line again."},
    {"speechRate", kTypeNumber, 0, 0, "", "14",
     "Letters a second when the line is said without a voice."},
    {"wordTimes", kTypeText, 0, 0, "", "",
     "Seconds at which each word of the line begins, and perhaps the line's end: 0 0.31 0.62 "
     "1.4."},
    {"say", kTypeChoice, 0, 0, "", "", "A spoken-line asset to say the line with."},
    {"sayAt", kTypeText, 0, 0, "", "",
     "When to say it, in unix seconds with an optional fraction, so every screen says it at "
     "once; past moments start part way through."},
    {"dim", kTypeNumber, 0, 0, "", "0", "How far it is dimmed, 0 to 1 (1 shows it at 30%)."},
    {"sway", kTypeNumber, 0, 0, "", "1",
     "How much it drifts, nods and turns with its look; 0: still."},
    {"talking", kTypeNumber, 0, 0, "", "",
     "How open its mouth is while speaking (written by the screen)."},
    {"problem", kTypeText, 0, 0, "", "",
     "What's wrong with its plan, if anything (written by the screen: a line and why)."},
    {"bias", kTypeWhole, 0, 0, "", "0",
     "Drawing order nudge for screens without a depth buffer: higher draws later."},
    {"browDownLeft", kTypeNumber, 0, 0, "", "0", kValueHelp},
    {"browDownRight", kTypeNumber, 0, 0, "", "0", kValueHelp},
    {"browInnerUp", kTypeNumber, 0, 0, "", "0", kValueHelp},
    {"browOuterUpLeft", kTypeNumber, 0, 0, "", "0", kValueHelp},
    {"browOuterUpRight", kTypeNumber, 0, 0, "", "0", kValueHelp},
    {"cheekPuff", kTypeNumber, 0, 0, "", "0", kValueHelp},
    {"cheekSquintLeft", kTypeNumber, 0, 0, "", "0", kValueHelp},
    {"cheekSquintRight", kTypeNumber, 0, 0, "", "0", kValueHelp},
    {"eyeBlinkLeft", kTypeNumber, 0, 0, "", "0", kValueHelp},
    {"eyeBlinkRight", kTypeNumber, 0, 0, "", "0", kValueHelp},
    {"eyeLookDownLeft", kTypeNumber, 0, 0, "", "0", kValueHelp},
    {"eyeLookDownRight", kTypeNumber, 0, 0, "", "0", kValueHelp},
    {"eyeLookInLeft", kTypeNumber, 0, 0, "", "0", kValueHelp},
    {"eyeLookInRight", kTypeNumber, 0, 0, "", "0", kValueHelp},
    {"eyeLookOutLeft", kTypeNumber, 0, 0, "", "0", kValueHelp},
    {"eyeLookOutRight", kTypeNumber, 0, 0, "", "0", kValueHelp},
    {"eyeLookUpLeft", kTypeNumber, 0, 0, "", "0", kValueHelp},
    {"eyeLookUpRight", kTypeNumber, 0, 0, "", "0", kValueHelp},
    {"eyeSquintLeft", kTypeNumber, 0, 0, "", "0", kValueHelp},
    {"eyeSquintRight", kTypeNumber, 0, 0, "", "0", kValueHelp},
    {"eyeWideLeft", kTypeNumber, 0, 0, "", "0", kValueHelp},
    {"eyeWideRight", kTypeNumber, 0, 0, "", "0", kValueHelp},
    {"jawForward", kTypeNumber, 0, 0, "", "0", kValueHelp},
    {"jawLeft", kTypeNumber, 0, 0, "", "0", kValueHelp},
    {"jawOpen", kTypeNumber, 0, 0, "", "0", kValueHelp},
    {"jawRight", kTypeNumber, 0, 0, "", "0", kValueHelp},
    {"mouthClose", kTypeNumber, 0, 0, "", "0", kValueHelp},
    {"mouthDimpleLeft", kTypeNumber, 0, 0, "", "0", kValueHelp},
    {"mouthDimpleRight", kTypeNumber, 0, 0, "", "0", kValueHelp},
    {"mouthFrownLeft", kTypeNumber, 0, 0, "", "0", kValueHelp},
    {"mouthFrownRight", kTypeNumber, 0, 0, "", "0", kValueHelp},
    {"mouthFunnel", kTypeNumber, 0, 0, "", "0", kValueHelp},
    {"mouthLeft", kTypeNumber, 0, 0, "", "0", kValueHelp},
    {"mouthLowerDownLeft", kTypeNumber, 0, 0, "", "0", kValueHelp},
    {"mouthLowerDownRight", kTypeNumber, 0, 0, "", "0", kValueHelp},
    {"mouthPressLeft", kTypeNumber, 0, 0, "", "0", kValueHelp},
    {"mouthPressRight", kTypeNumber, 0, 0, "", "0", kValueHelp},
    {"mouthPucker", kTypeNumber, 0, 0, "", "0", kValueHelp},
    {"mouthRight", kTypeNumber, 0, 0, "", "0", kValueHelp},
    {"mouthRollLower", kTypeNumber, 0, 0, "", "0", kValueHelp},
    {"mouthRollUpper", kTypeNumber, 0, 0, "", "0", kValueHelp},
    {"mouthShrugLower", kTypeNumber, 0, 0, "", "0", kValueHelp},
    {"mouthShrugUpper", kTypeNumber, 0, 0, "", "0", kValueHelp},
    {"mouthSmileLeft", kTypeNumber, 0, 0, "", "0", kValueHelp},
    {"mouthSmileRight", kTypeNumber, 0, 0, "", "0", kValueHelp},
    {"mouthStretchLeft", kTypeNumber, 0, 0, "", "0", kValueHelp},
    {"mouthStretchRight", kTypeNumber, 0, 0, "", "0", kValueHelp},
    {"mouthUpperUpLeft", kTypeNumber, 0, 0, "", "0", kValueHelp},
    {"mouthUpperUpRight", kTypeNumber, 0, 0, "", "0", kValueHelp},
    {"noseSneerLeft", kTypeNumber, 0, 0, "", "0", kValueHelp},
    {"noseSneerRight", kTypeNumber, 0, 0, "", "0", kValueHelp},
    {"tongueOut", kTypeNumber, 0, 0, "", "0", kValueHelp},
};

}  // namespace vk::schema

namespace vk {

using namespace literals;
using namespace face;

namespace face {
int forcedLevel = -1;
}

namespace {

constexpr u32 kPlan = "plan"_h;
constexpr u32 kProblem = "problem"_h;
constexpr u32 kLevels = "levels"_h;
constexpr u32 kLevel = "level"_h;
constexpr u32 kSelf = "self"_h;
constexpr u32 kFitHeight = "fitHeight"_h;
constexpr u32 kExpression = "expression"_h;
constexpr u32 kExpressionBlend = "expressionBlend"_h;
constexpr u32 kBlink = "blink"_h;
constexpr u32 kBlinks = "blinks"_h;
constexpr u32 kLookX = "lookX"_h;
constexpr u32 kLookY = "lookY"_h;
constexpr u32 kJaw = "jaw"_h;
constexpr u32 kMouth = "mouth"_h;
constexpr u32 kDim = "dim"_h;
constexpr u32 kSway = "sway"_h;
constexpr u32 kTalking = "talking"_h;
constexpr u32 kHeadBias = "bias"_h;
constexpr u32 kScale = "scale"_h;
constexpr u32 kAt = "at"_h;

constexpr char kHeadNoRoom[] = "no room for its plan";
// 1229 is 0.3 s in 4096ths, rounded from 1228.8; blendExpressions turns it into 18 ticks.
constexpr Num kDefaultBlend = 1229;  // 0.3 s
// A blink shuts the eyes over this many ticks.
constexpr int kBlinkTicks = 10;
// Busts shorter than this (in metres, 4096ths) are not fitted.
constexpr Num kLeastBust = 41;
// The most a normal's components may be before its length is taken in 32 bits.
constexpr i64 kNormalReach = 16000;

// Casts without checking the kind. This is null only when the entity was given no state, which
// headMake and headStep both allow for.
HeadState* stateOf(Entity& e) {
  return static_cast<HeadState*>(e.state);
}

// Gives null for a missing, dead or non-head entity, or one without state. This is how the face
// queries below answer 0 or false for anything that is not a live head.
const HeadState* headOf(const Space& space, u32 id) {
  const Entity* e = space.find(id);
  if (e == nullptr || e->live == 0 || e->kind != kHeadKind || e->state == nullptr) return nullptr;
  return static_cast<const HeadState*>(e->state);
}

// The first number of a numbers property, or null when it has none.
const Num* numberOf(const Props& props, u32 key) {
  const Prop* p = props.find(key);
  return p != nullptr && p->type == kPropNumbers && p->count >= 1 ? p->nums() : nullptr;
}

// Takes a 64-bit value so that sums and products worked out wide are bounded before they narrow to
// Num.
Num clamp(i64 v, Num lo, Num hi) {
  return static_cast<Num>(v < lo ? lo : v > hi ? hi : v);
}

// Takes a bigger block for one of the mesh's arrays when its room is below the count; a block
// that does not fit leaves no room (the arena counts it).
template <typename T>
bool grow(Space& space, T*& array, u16& room, int count, int bytes) {
  // Room only ever grows. A count that fits keeps the present block untouched. On failure the
  // array becomes null and its room 0, so a later call asks the arena again rather than reusing
  // the old block.
  if (room >= count) return true;
  void* block =
      space.arena != nullptr ? space.arena->take(static_cast<u64>(count) * bytes, 2) : nullptr;
  array = static_cast<T*>(block);
  room = block != nullptr ? static_cast<u16>(count) : 0;
  return block != nullptr;
}

// The next blink's countdown from the entity's seed, stepped and kept.
i32 nextDraw(Entity& e, u32 spread, u32 least) {
  // The state is rebuilt from the seed, and the new seed is stored back, so each draw differs. The
  // result lies in [least, least + spread), e.g. spread 300 and least 150 give 150 to 449 ticks.
  Rng rng{e.seed};
  const u32 r = rng.step();
  e.seed = r;
  return static_cast<i32>((r >> 8) % spread + least);
}

// 3. Expressions blend toward their targets, then add into the values.
void blendExpressions(const Entity& e, HeadState& st, i16 values[kValueCount]) {
  const int chosen = expressionNamed(e.props.name(kExpression, 0));
  // 64 bits: the blend is any number.
  i64 ticks = static_cast<i64>(e.props.num(kExpressionBlend, kDefaultBlend)) * 60 / 4096;
  if (ticks < 1) ticks = 1;
  // The +1 makes sure a full swing is reached within the ticks. 4096 / 18 = 227, plus 1 gives 228,
  // and 18 steps pass 4096, where the clamp below stops.
  const i64 step = 4096 / ticks + 1;
  // Weights are indexed from happy at 0. Neutral has no weight of its own, so choosing it blends
  // every other weight toward 0.
  for (int k = expression::happy; k <= expression::sleepy; ++k) {
    Num target = k == chosen ? kOne : 0;
    // A number row named after the expression replaces the target outright. Even a row set to 0
    // holds that expression at 0 whatever "expression" chooses.
    if (const Num* own = numberOf(e.props, fnv1a(expressionName(k)))) target = clamp(*own, 0, kOne);
    i16& w = st.weights[k - 1];
    if (w < target) w = static_cast<i16>(w + step < target ? w + step : target);
    if (w > target) w = static_cast<i16>(w - step > target ? w - step : target);
  }
  // Weights are added only after all of them have stepped, and a weight at 0 adds nothing.
  for (int k = expression::happy; k <= expression::sleepy; ++k) {
    if (st.weights[k - 1] > 0) addExpression(k, st.weights[k - 1], values);
  }
}

// 4. The mouth shape of speech, or the held shape, over the expression's mouth.
void shapeMouth(const Entity& e, const Mouth& mouth, i16 values[kValueCount]) {
  i16 shape[kValueCount] = {};
  bool added = false;
  if (mouth.speaking) {
    addShape(mouth.shape, mouth.weight, shape);
  } else {
    const int held = shapeNamed(e.props.name(kMouth, 0));
    if (held > shape::rest) {
      addShape(held, kOne, shape);
      added = true;
    }
  }
  // With neither speech nor a held shape, the mouth values from the expressions stay as they are.
  if (!mouth.speaking && !added) return;
  auto over = [&](int i, bool pressed) {
    // Each mouth value becomes the larger of three quarters of the expression's value and the
    // shape's value. Example: smile 2000 and shape 1000 give 1500. The close and press values drop
    // the expression's part and take the shape alone.
    const int part = pressed ? 0 : 3 * values[i] / 4;
    values[i] = static_cast<i16>(part > shape[i] ? part : shape[i]);
  };
  // This relies on the value order keeping every mouth value from jawForward to mouthUpperUpRight
  // together. Reordering the values changes what this loop touches.
  for (int i = kJawForward; i <= kMouthUpperUpRight; ++i) {
    over(i, i == kMouthClose || i == kMouthPressLeft || i == kMouthPressRight);
  }
  over(kTongueOut, false);
}

// Raises a value and never lowers it, so several sources take the largest rather than a sum.
// Negative inputs do nothing.
void atLeast(i16& value, Num v) {
  if (v > value) value = static_cast<i16>(v);
}

// 5 to 7. Look, jaw and the values named outright.
void lookJawAndNamed(const Entity& e, i16 values[kValueCount]) {
  if (const Num* x = numberOf(e.props, kLookX)) {
    const Num v = clamp(*x, -kOne, kOne);
    // Only the pair on the side of the sign is raised, because atLeast ignores negatives. Example:
    // lookX -2048 raises eyeLookInLeft and eyeLookOutRight to 2048 and leaves the other two alone.
    atLeast(values[kEyeLookInLeft], -v);
    atLeast(values[kEyeLookOutRight], -v);
    atLeast(values[kEyeLookInRight], v);
    atLeast(values[kEyeLookOutLeft], v);
  }
  if (const Num* y = numberOf(e.props, kLookY)) {
    const Num v = clamp(*y, -kOne, kOne);
    atLeast(values[kEyeLookUpLeft], v);
    atLeast(values[kEyeLookUpRight], v);
    atLeast(values[kEyeLookDownLeft], -v);
    atLeast(values[kEyeLookDownRight], -v);
  }
  // Unlike the look, the jaw is set outright, so a present "jaw" row overrides the jawOpen that
  // speech gave. This holds even for a row of 0.
  if (const Num* jaw = numberOf(e.props, kJaw))
    values[kJawOpen] = static_cast<i16>(clamp(*jaw, 0, kOne));
  // Every number property named as a face value, walked as the store lays its records.
  const Props& props = e.props;
  u32 off = 0;
  // The 8-byte check keeps the record header inside the used bytes before its size is read. A size
  // reaching past the used bytes ends the walk.
  while (off + 8u <= props.used) {
    const auto* record = reinterpret_cast<const Prop*>(props.bytes + off);
    const u32 size = record->size();
    if (size > props.used - off) break;
    off += size;
    if (record->key == 0 || record->type != kPropNumbers || record->count < 1) continue;
    const int index = valueNamed(record->key);
    // Only values above 0 count, capped at 1. They replace what expressions, mouth, look and jaw
    // gave, while blinks below can still raise the eye values.
    if (index >= 0 && record->nums()[0] > 0) {
      values[index] = static_cast<i16>(record->nums()[0] < kOne ? record->nums()[0] : kOne);
    }
  }
}

// 8. Its own blinks, and "blink" besides.
void blink(Entity& e, HeadState& st, i16 values[kValueCount]) {
  bool started = false;
  bool shutting = false;
  if (st.blinkPhase == 0) {
    --st.blinkCountdown;
    started = st.blinkCountdown <= 0;
  } else {
    // A new blink can start inside a blink, since the countdown keeps running while the phase
    // does.
    shutting = st.blinkPhase > 1;
    --st.blinkPhase;
    started = st.blinkCountdown < 2;
    --st.blinkCountdown;
  }
  if (started) {
    st.blinkPhase = kBlinkTicks;
    st.blinkCountdown = nextDraw(e, 300, 150);
  }
  Num amount = 0;
  // "blinks" set to 0 stops its own blinks from showing, but the countdown and phase still run.
  if ((started || shutting) && e.props.num(kBlinks, kOne) != 0) {
    const int p = st.blinkPhase;
    // The amount rises and falls with the phase. Traced per tick from the start, phase 10 to 1
    // gives 0, 1365, 2730, 4096 (held over the middle ticks), then 2730, 1365, and 0 once the
    // phase reaches 0.
    const int shut = (p < kBlinkTicks - p ? p : kBlinkTicks - p) * kOne / 3;
    amount = shut < kOne ? shut : kOne;
  }
  if (const Num* b = numberOf(e.props, kBlink)) {
    const Num held = clamp(*b, 0, kOne);
    if (held > amount) amount = held;
  }
  if (amount > 0) {
    atLeast(values[kEyeBlinkLeft], amount);
    atLeast(values[kEyeBlinkRight], amount);
  }
}

// 12. The levels, and which one shows.
void chooseLevel(Space& space, const Entity& e, HeadState& st) {
  const Prop* levels = e.props.find(kLevels);
  const int listed = levels != nullptr && levels->type == kPropNames
                         ? (levels->count < kMaxHeadLevels ? levels->count : kMaxHeadLevels)
                         : 0;
  // Without a "levels" names row there is one level, the plan itself.
  const int count = listed > 0 ? listed : 1;
  auto entry = [&](int i) { return listed == 0 ? kSelf : levels->names()[i]; };
  auto ready = [&](int i) {
    if (entry(i) == kSelf) return st.made != 0;
    const Entity* c = space.find(entry(i));
    return c != nullptr && c->live != 0 && parts::characterReady(*c);
  };
  int chosen = 0;
  if (forcedLevel >= 0) {
    // forcedLevel is clamped to the last level and overrides the "level" row.
    chosen = forcedLevel < count - 1 ? forcedLevel : count - 1;
  } else if (const Prop* level = e.props.find(kLevel); level != nullptr && level->count >= 1) {
    if (level->type == kPropNumbers) {
      // A number level is in 4096ths, and >>12 takes its whole part: 8192 is level 2. Out-of-range
      // values are clamped, so a negative one gives 0.
      chosen = clamp(level->nums()[0] >> 12, 0, count - 1);
    } else if (level->type == kPropNames) {
      // The last entry matching the name wins. No match leaves level 0.
      for (int i = 0; i < count; ++i) {
        if (entry(i) == level->names()[0]) chosen = i;
      }
    }
  }
  int shown = chosen;
  // Searches forward from the chosen level, wrapping round, for the first ready one. Example:
  // three levels, chosen 2, only 0 ready: 2 is tried, then 0 shows. With none ready the chosen
  // level stays, and headDraw then finds an unmade plan or a non-self level and draws nothing.
  for (int k = 0; k < count; ++k) {
    const int i = (chosen + k) % count;
    if (ready(i)) {
      shown = i;
      break;
    }
  }
  st.levelCount = static_cast<u8>(count);
  st.level = static_cast<u8>(shown);
  // headDraw reads this flag: the plan draws only when the shown level is "self".
  st.self = entry(shown) == kSelf ? 1 : 0;
}

// 13. Every ready character level takes the face; its bust is fitted to the plan once.
void driveCharacters(Space& space, const Entity& e, HeadState& st) {
  const Prop* levels = e.props.find(kLevels);
  if (levels == nullptr || levels->type != kPropNames) return;
  const int listed = levels->count < kMaxHeadLevels ? levels->count : kMaxHeadLevels;
  for (int i = 0; i < listed; ++i) {
    const u32 id = levels->names()[i];
    if (id == kSelf) continue;
    Entity* c = space.find(id);
    if (c == nullptr || c->live == 0 || !parts::characterReady(*c)) continue;
    // Every ready character takes the shown values each tick. Only the one at the shown level is
    // told it is the one showing; this runs after chooseLevel so st.level is this tick's.
    parts::characterFace(*c, st.shown, i == st.level);
    Vec3 least, greatest;
    // A level's fitted bit is set once and never cleared here. A bust of 41 or less (about a
    // centimetre) is passed over, not marked, and tried again next tick.
    if ((st.fitted & (1u << i)) != 0 || !parts::characterBust(*c, least, greatest)) continue;
    const Num bust = greatest.y - least.y;
    if (bust <= kLeastBust) continue;
    st.fitted = static_cast<u16>(st.fitted | (1u << i));
    // Mesh bounds are scaled by 4 into Num units, as in headBounds. Without a made plan the height
    // is taken as 1229, that is 0.3 m.
    const Num planHeight = st.made ? (st.mesh.greatest[1] - st.mesh.least[1]) * 4 : 1229;
    // Example: a plan 1229 tall and a bust 2458 tall give a scale of 2048, one half.
    const Num scale = divNum(e.props.num(kFitHeight, planHeight), bust);
    const Num planMiddle = st.made ? (st.mesh.least[1] + st.mesh.greatest[1]) * 2 : 0;
    const Vec3 middle = {(least.x + greatest.x) / 2, (least.y + greatest.y) / 2,
                         (least.z + greatest.z) / 2};
    // Moves the scaled bust's middle to 0 across and in depth, and up to the plan's middle height.
    // planMiddle is the average of the plan bounds times 4.
    const Num at[3] = {wrapNeg(mulNum(middle.x, scale)),
                       wrapSub(planMiddle, mulNum(middle.y, scale)),
                       wrapNeg(mulNum(middle.z, scale))};
    writeNumbers(space, *c, kScale, &scale, 1);
    writeNumbers(space, *c, kAt, at, 3);
  }
}

// The head's turn: a slow drift and nod, turned with its look and nodded with its jaw.
Mat34 sway(const Space& space, const Entity& e, const HeadState& st) {
  // The sway factor is in 4096ths and multiplies every part below, so 8192 doubles the turn.
  const i64 s = e.props.num(kSway, kOne);
  if (s == 0) return Mat34();
  // The id offset puts heads out of step with each other. The drift repeats every 480 ticks and
  // the nod every 730, over a full turn of 65536.
  const u32 t = e.id % 1024 + space.tick;
  const Angle drift = static_cast<Angle>((t % 480) * 65536 / 480);
  const Angle nod = static_cast<Angle>((t % 730) * 65536 / 730);
  const i16* v = st.shown;
  // 64 bits: sway is any number.
  const i64 yawBy = (((static_cast<i64>(sin(drift)) * 170) >> 12) +
                     static_cast<i64>(v[kEyeLookOutLeft] - v[kEyeLookInLeft]) * 131072 / 368640) *
                        s >>
                    12;
  // A fully open jaw pitches by 400. A full look up or down gives 4096 * 65536 / 245760 = 1092,
  // and the nod adds up to ±120.
  const i64 pitchBy = (((static_cast<i64>(v[kJawOpen]) * 400) >> 12) -
                       static_cast<i64>(v[kEyeLookUpLeft] - v[kEyeLookDownLeft]) * 65536 / 245760 +
                       ((static_cast<i64>(sin(nod)) * 120) >> 12)) *
                          s >>
                      12;
  // Only the low 16 bits are kept, so large sways wrap round the turn rather than overflow.
  return compose(yaw(low32(yawBy) & 0xFFFF) * pitch(low32(pitchBy) & 0xFFFF), Vec3());
}

}  // namespace

void checkPlan(Space& space, Entity& e, HeadState& st, bool force) {
  const char* text = e.props.text(kPlan);
  // Between 32-tick checks only the text's address is compared. A text edited in place at the same
  // address is noticed at the next multiple of 32, or when forced.
  if (!force && text == st.planText && space.tick % 32 != 0) return;
  const u32 hash = text != nullptr ? fnv1a(text, std::strlen(text)) : 0;
  if (text == st.planText && hash == st.planHash) return;
  st.planText = text;
  st.planHash = hash;
  // The plan counts as unmade from here on until a fill pass ends without error. Address and hash
  // are kept even on failure, so a bad plan is not read again until its text changes.
  st.made = 0;
  // With no plan text, nothing is read and no problem is written; any earlier "problem" stays.
  if (text == nullptr) return;

  HeadFacts facts;
  // The first pass, with no mesh, only counts and checks. The counts size the arrays, and its
  // error goes to "problem" with its line.
  readPlanInto(text, nullptr, facts);
  if (facts.message != nullptr) {
    writeLineProblem(space, e, facts.line, facts.message, kMaxHeadProblem);
    return;
  }
  PlanMesh& mesh = st.mesh;
  // Each array grows whether or not another fell short.
  const bool vertices = grow(space, mesh.vertices, st.vertexRoom, facts.vertices, 6);
  const bool facets = grow(space, mesh.facets, st.facetRoom, facts.facets, 8);
  const bool moves = grow(space, mesh.moves, st.moveRoom, facts.moves, 10);
  if (!vertices || !facets || !moves) {
    writeLineProblem(space, e, -1, kHeadNoRoom, kMaxHeadProblem);
    return;
  }
  HeadFacts filled;
  // The second pass fills the arrays grown from the first pass's counts.
  readPlanInto(text, &mesh, filled);
  st.made = filled.message == nullptr ? 1 : 0;
}

void aimFace(Entity& e, HeadState& st, const Mouth& mouth, i16 values[kValueCount]) {
  // The order decides what wins. The mouth rescales the expression mouth, look, jaw and named
  // values then override it, and blinks only raise last.
  blendExpressions(e, st, values);
  shapeMouth(e, mouth, values);
  lookJawAndNamed(e, values);
  blink(e, st, values);
}

void headMake(Space& space, Entity& e) {
  if (e.state == nullptr) return;
  // The state block belongs to the entity and is built in place. An entity with no block gets
  // nothing.
  HeadState& st = *::new (e.state) HeadState();
  st.levelCount = 1;
  st.self = 1;
  // -1 matches no talking value, so the first step always writes "talking".
  st.talking = -1;
  checkPlan(space, e, st, true);
  // The first blink comes sooner than later ones: 60 to 299 ticks against 150 to 449.
  st.blinkCountdown = nextDraw(e, 240, 60);
}

void headStep(Space& space, Entity& e, u16) {
  HeadState* state = stateOf(e);
  if (state == nullptr) return;
  HeadState& st = *state;

  // 1. The plan.
  checkPlan(space, e, st, false);
  // 2. Speech.
  const Mouth mouth = headSpeak(space, e, st.speech);
  // 3 to 8. The values this tick aims at.
  i16 values[kValueCount] = {};
  aimFace(e, st, mouth, values);

  // 9. Smoothing: the mouth follows in thirds, blinks in halves, the rest in sixths.
  for (int i = 0; i < kValueCount; ++i) {
    const int d = isMouth(i) ? 3 : i == kEyeBlinkLeft || i == kEyeBlinkRight ? 2 : 6;
    // Integer division truncates toward 0. When a step comes to 0 the value snaps to its target.
    // Example: a mouth value at 0 aiming at 4096 goes 1365, then 2275, and so on, until it is less
    // than 3 away and lands.
    const int step = (values[i] - st.shown[i]) / d;
    st.shown[i] = step == 0 ? values[i] : static_cast<i16>(st.shown[i] + step);
  }

  // 10. Dim.
  const Num dim = clamp(e.props.num(kDim, 0), 0, kOne);
  // Dim closes an eighth of the gap per tick and snaps once within 7.
  st.dim += (dim - st.dim) / 8;
  if (st.dim - dim <= 7 && dim - st.dim <= 7) st.dim = dim;

  // 11. Talking.
  const i32 talking = mouth.speaking ? st.shown[kJawOpen] : 0;
  // "talking" is written only when it changes, so a steady value costs no write.
  if (talking != st.talking) {
    st.talking = talking;
    const Num value = talking;
    writeNumbers(space, e, kTalking, &value, 1);
  }

  // 12 and 13. Levels and the characters that play them.
  chooseLevel(space, e, st);
  driveCharacters(space, e, st);
}

void headDraw(Space& space, Entity& e, Frame& frame, Arena& arena, int) {
  const HeadState* state = stateOf(e);
  if (state == nullptr || state->self == 0 || state->made == 0) return;
  const HeadState& st = *state;
  const PlanMesh& mesh = st.mesh;

  // The vertices, moved by the targets at the shown values.
  auto* at = static_cast<i16*>(arena.take(6u * mesh.vertexCount, 2));
  if (at == nullptr) {
    ++stats.meshRoomShort;
    return;
  }
  std::memcpy(at, mesh.vertices, 6u * mesh.vertexCount);
  i32 weights[kMaxPlanTargets] = {};
  for (int t = 0; t < mesh.targetCount; ++t) {
    const PlanTarget& target = mesh.targets[t];
    if (target.first < 0) continue;
    // A target without a second value follows its first. One with a second follows the average of
    // the two.
    weights[t] = target.second < 0 ? st.shown[target.first]
                                   : (st.shown[target.first] + st.shown[target.second]) / 2;
  }
  for (int m = 0; m < mesh.moveCount; ++m) {
    const PlanMove& move = mesh.moves[m];
    const i64 w = weights[move.target];
    i16* v = at + 3 * move.vertex;
    const i16 d[3] = {move.dx, move.dy, move.dz};
    for (int k = 0; k < 3; ++k) {
      // Moves saturate rather than wrap, as mesh coordinates clamp.
      const i64 moved = v[k] + ((d[k] * w) >> 12);
      v[k] = static_cast<i16>(moved < -32767 ? -32767 : moved > 32767 ? 32767 : moved);
    }
  }

  // Lit facets in one mesh and unlit ones in another.
  const int unlitFacets = mesh.facetCount - mesh.litFacets;
  Dyn lit, unlit;
  // If either mesh cannot begin, nothing of the head is drawn.
  if (mesh.litFacets > 0 && !lit.begin(arena, 3 * mesh.litFacets, mesh.litFacets)) return;
  if (unlitFacets > 0 && !unlit.begin(arena, 3 * unlitFacets, unlitFacets)) return;
  // Full dim gives 4096 - 2867 = 1229, the 30% the help promises.
  const i32 shade = kOne - 7 * st.dim / 10;
  for (int f = 0; f < mesh.facetCount; ++f) {
    const PlanFacet& facet = mesh.facets[f];
    const PlanColour& colour = mesh.colours[facet.colour];
    Dyn& dyn = colour.unlit != 0 ? unlit : lit;
    const i16* corner[3] = {at + 3 * facet.a, at + 3 * facet.b, at + 3 * facet.c};
    // 64 bits: moves carry corners to +-32767, so the cross product passes 32 bits.
    const i64 u[3] = {corner[1][0] - corner[0][0], corner[1][1] - corner[0][1],
                      corner[1][2] - corner[0][2]};
    const i64 w[3] = {corner[2][0] - corner[0][0], corner[2][1] - corner[0][1],
                      corner[2][2] - corner[0][2]};
    i64 n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
    auto largest = [&] {
      i64 m = 0;
      for (const i64 c : n) m = c < 0 ? (-c > m ? -c : m) : (c > m ? c : m);
      return m;
    };
    // Halving keeps every component at 16000 or less, so the sum of three squares stays under
    // 768,000,000 and fits 32 bits.
    while (largest() > kNormalReach) {
      for (i64& c : n) c >>= 1;
    }
    const u32 length = isqrt(static_cast<u32>(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]));
    // A facet with no area points straight up.
    i8 normal[3] = {0, 127, 0};
    if (length != 0) {
      for (int k = 0; k < 3; ++k) normal[k] = static_cast<i8>(n[k] * 127 / length);
    }
    const u8 rgb[3] = {static_cast<u8>((colour.r * shade) >> 12),
                       static_cast<u8>((colour.g * shade) >> 12),
                       static_cast<u8>((colour.b * shade) >> 12)};
    // Each facet takes three vertices of its own carrying its normal, so shading is flat.
    const u16 first = dyn.vertexCount;
    for (const i16* c : corner) {
      Vertex& v = dyn.vertices[dyn.vertexCount++];
      v = Vertex();
      v.x = c[0], v.y = c[1], v.z = c[2];
      v.nx = normal[0], v.ny = normal[1], v.nz = normal[2];
      v.r = rgb[0], v.g = rgb[1], v.b = rgb[2], v.a = 255;
    }
    dyn.faces[dyn.faceCount++] = {first, static_cast<u16>(first + 1), static_cast<u16>(first + 2),
                                  static_cast<u16>(facet.layer << 8)};
  }

  const Mat34 turn = sway(space, e, st);
  const i16 bias = static_cast<i16>(e.props.integer(kHeadBias, 0));
  // Both meshes share the sway and the bias. The unlit one is flagged 1.
  for (Dyn* dyn : {&lit, &unlit}) {
    if (dyn->faceCount == 0) continue;
    Instance* instance = addInstance(frame);
    if (instance == nullptr) continue;
    instance->vertices = dyn->vertices;
    instance->triangles = dyn->faces;
    instance->vertexCount = dyn->vertexCount;
    instance->triangleCount = dyn->faceCount;
    instance->placement = turn;
    instance->flags = dyn == &unlit ? 1 : 0;
    instance->bias = bias;
    instance->roughness = 140;
  }
}

bool headBounds(const Space&, const Entity& e, Vec3& least, Vec3& greatest) {
  const auto* st = static_cast<const HeadState*>(e.state);
  // Bounds come only from a made plan that is the shown level, scaled by 4 into Num units.
  if (st == nullptr || st->made == 0 || st->self == 0) return false;
  least = {st->mesh.least[0] * 4, st->mesh.least[1] * 4, st->mesh.least[2] * 4};
  greatest = {st->mesh.greatest[0] * 4, st->mesh.greatest[1] * 4, st->mesh.greatest[2] * 4};
  return true;
}

namespace face {

bool writeProp(Space& space, Entity& e, const Prop& record) {
  // Gives the entity more room at most once. The result is false when the record still does not
  // fit.
  return e.props.set(record) || (space.moreRoom(e, record) && e.props.set(record));
}

void writeNumbers(Space& space, Entity& e, u32 key, const Num* values, int count) {
  // The numbers sit right after the header, so the record handed on as a Prop carries them.
  struct {
    Prop head;
    Num values[3];
  } r = {};
  // The count is held between 0 and 3, the room the record has.
  if (count < 0) count = 0;
  if (count > 3) count = 3;
  r.head = {key, static_cast<u8>(count), kPropNumbers, 0};
  for (int i = 0; i < count; ++i) r.values[i] = values[i];
  writeProp(space, e, r.head);
}

void writeLineProblem(Space& space, Entity& e, int line, const char* message, int most) {
  struct {
    Prop head;
    char text[kMostProblem + 4];
  } r = {};
  if (most > kMostProblem) most = kMostProblem;
  int n = 0;
  // Every byte goes through here, so the text never passes `most`, itself held to kMostProblem.
  auto put = [&](char c) {
    if (n < most) r.text[n++] = c;
  };
  if (line >= 0) {
    for (const char* p = "line "; *p != 0; ++p) put(*p);
    char digits[12];
    int k = 0;
    u32 v = static_cast<u32>(line);
    do {
      digits[k++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0);
    while (k > 0) put(digits[--k]);
    put(':');
    put(' ');
  }
  for (int i = 0; message[i] != 0; ++i) put(message[i]);
  // Counts 4-byte units with room for a zero byte: 7 letters give 2 units, 8 give 3. The zeroed
  // buffer supplies the terminator.
  r.head = {kProblem, static_cast<u8>((n + 4) / 4), kPropText, 0};
  writeProp(space, e, r.head);
}

bool valuesOf(const Space& space, u32 id, i16 out[kValueCount]) {
  const HeadState* st = headOf(space, id);
  if (st == nullptr) return false;
  for (int i = 0; i < kValueCount; ++i) out[i] = st->shown[i];
  return true;
}

int levelOf(const Space& space, u32 id) {
  const HeadState* st = headOf(space, id);
  // 0 stands both for level 0 and for not a head; levelCount tells them apart, since a live head
  // has at least 1.
  return st != nullptr ? st->level : 0;
}

int levelCount(const Space& space, u32 id) {
  const HeadState* st = headOf(space, id);
  return st != nullptr ? st->levelCount : 0;
}

}  // namespace face
}  // namespace vk
