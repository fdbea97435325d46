// The "drive" kind: one property of another entity set every tick from the world (the
// clock, the light, the moon, a flicker, a wave, the sky, an expression or another drive),
// through a curve onto a range. What fires, clocks and windows need, as data.
#include <algorithm>
#include <cstddef>
#include <string_view>

#include "engine/characters/numbers.h"
#include "engine/characters/reactive.h"
#include "engine/characters/rng.h"
#include "engine/core/hash.h"
#include "engine/core/space.h"
#include "engine/look/sky.h"

namespace vk::schema {

constexpr char kDriveHelp[] =
    "One property of another entity, following the world: the time, the light, the warmth, the "
    "moon, a flicker, a wave, the sky's colours, or another drive, through a curve onto a "
    "range, every tick. What fires, clocks and windows need, as data. Draws nothing.";

// Each row: name, type, fixed count, group size, choices, default, help.
constexpr PropRow kDrive[kDriveRows] = {
    {"of", kTypeEntity, 0, 0, "", "",
     "The entity whose property it sets. Without it, it only works its result out, for other "
     "drives to follow."},
    {"prop", kTypeChoice, 0, 0, "", "", "Which property it sets (numbers only)."},
    {"from", kTypeChoice, 0, 0,
     "minute|hour|daylight|warmth|moon|unease|flicker|wave|seconds|sky|horizon|value|expr", "value",
     "Where its number comes from: the minute or hour of the scene's moment, its daylight or "
     "warmth (0 to 1), the moon's fullness, the scene's unease, a smoothed random flicker, a "
     "wave, seconds since the scene began (wrapping every hour), the sky's top or bottom colour "
     "(written as it is), value, or expr."},
    {"expr", kTypeText, 0, 0, "", "",
     "The expression, for from expr (at most 240 characters): names of things' properties, "
     "time and clock."},
    {"follow", kTypeEntity, 0, 0, "drive", "",
     "Another drive whose result is its number, instead of from."},
    {"map", kTypeNumbers, 0, 2, "", "",
     "A curve [[in, out], ...]: straight between points, held beyond its ends."},
    {"low", kTypeNumbers, 0, 0, "", "[0]",
     "What it writes when the curve gives 0 (one number or several, up to 16)."},
    {"high", kTypeNumbers, 0, 0, "", "[1]", "What it writes when the curve gives 1."},
    {"times", kTypeEntity, 0, 0, "drive", "", "Another drive whose result multiplies it."},
    {"ease", kTypeNumber, 0, 0, "", "0.2",
     "A flicker's step toward a new random number each tick, 0 to 1."},
    {"every", kTypeNumber, 0, 0, "", "4", "A wave's period, seconds."},
    {"value", kTypeNumber, 0, 0, "", "0", "Its number for from value."},
    {"hold", kTypeNumber, 0, 0, "", "", "The curve's answer, held whatever the input says."},
};

}  // namespace vk::schema

namespace vk {

using namespace literals;

// Expressions read a drive's result through the head of its state.
static_assert(offsetof(DriveState, flicker) == 0);
static_assert(offsetof(DriveState, result) == 4);

namespace {

__extension__ typedef __int128 i128;

// The most numbers one drive writes.
constexpr int kMostOutputs = 16;
// A tenth of a minute of ticks over an hour: "seconds" wraps every hour.
constexpr u32 kHourTicks = 216000;
constexpr Num kEase = 819;  // 0.2

// The result of a live drive, or `otherwise`.
Num resultOf(const Space& space, u32 id, Num otherwise) {
  const Entity* d = space.find(id);
  if (d == nullptr || d->kind != "drive"_h || d->state == nullptr) return otherwise;
  return static_cast<const DriveState*>(d->state)->result;
}

// The curve through "map"'s pairs: straight between them, held beyond its ends.
Num curve(const Props& props, Num v) {
  const int pairs = props.count("map"_h) / 2;
  if (pairs < 1) return v;
  i64 in0 = props.at("map"_h, 0, 0), out0 = props.at("map"_h, 1, 0);
  if (v <= in0) return static_cast<Num>(out0);
  for (int i = 1; i < pairs; ++i) {
    const i64 in1 = props.at("map"_h, 2 * i, 0), out1 = props.at("map"_h, 2 * i + 1, 0);
    if (in1 >= v) {
      if (in1 - in0 <= 0) return static_cast<Num>(out1);
      // The product can pass 64 bits when both spans pass 32.
      const i64 part = static_cast<i64>((static_cast<i128>(v - in0) * (out1 - out0)) >> 12);
      return low32(out0 + divWide(part, in1 - in0));
    }
    in0 = in1;
    out0 = out1;
  }
  return static_cast<Num>(out0);
}

Num fromSource(Space& space, Entity& e, DriveState& state) {
  const Props& props = e.props;
  const Moment& m = space.moment;
  switch (props.name("from"_h, "value"_h)) {
    case "minute"_h:
      return m.minute * kOne + (m.second * kOne) / 60;
    case "hour"_h:
      return m.hour * kOne + (m.minute * kOne) / 60;
    case "daylight"_h:
      return m.daylight;
    case "warmth"_h:
      return m.summer;
    case "moon"_h:
      return (kOne - sin(m.moonPhase + 16384)) >> 1;
    case "unease"_h:
      return space.unease;
    case "flicker"_h: {
      Rng rng{e.seed};
      const i64 r = rng.step() >> 20;
      e.seed = rng.state;
      const i64 ease = clamp64(props.num("ease"_h, kEase), 0, kOne);
      state.flicker = static_cast<i32>(state.flicker + (((r - state.flicker) * ease) >> 12));
      return state.flicker;
    }
    case "wave"_h: {
      const i64 period =
          std::max<i64>(1, (static_cast<i64>(props.num("every"_h, 4 * kOne)) * 60) >> 12);
      const u32 at = e.id + space.tick;
      const Angle a = static_cast<Angle>((static_cast<i64>(at % period) * 65536) / period);
      return (kOne - sin(a + 16384)) >> 1;
    }
    case "seconds"_h:
      return static_cast<Num>((static_cast<i64>(space.tick % kHourTicks) * kOne) / 60);
    case "expr"_h: {
      const char* text = props.text("expr"_h);
      const u32 hash = textHash(text);
      if (hash != state.exprHash) {
        state.exprHash = hash;
        // A text that does not compile leaves an empty program, which runs to 0.
        expr::compile(text != nullptr ? text : "", state.program, nullptr);
      }
      const parts::ReadContext context{&space, &e, false};
      const expr::World world = exprWorld(space, context);
      return expr::run(state.program, world);
    }
    default:
      return props.num("value"_h, 0);
  }
}

}  // namespace

expr::World exprWorld(const Space& space, const parts::ReadContext& context) {
  const Moment& m = space.moment;
  expr::World world;
  world.seconds = parts::secondsIn(space);
  world.clock = (m.hour * 3600 + m.minute * 60 + m.second) * kOne + (m.millisecond * kOne) / 1000;
  world.reader = parts::exprRead;
  world.context = &context;
  return world;
}

void driveMake(Space& space, Entity& e) {
  auto* state = static_cast<DriveState*>(e.state);
  *state = DriveState();
  Rng rng{e.seed};
  e.seed = rng.step();
  state->flicker = static_cast<i32>(e.seed >> 20);
  driveStep(space, e, 0);
}

void driveStep(Space& space, Entity& e, u16) {
  auto* state = static_cast<DriveState*>(e.state);
  if (state == nullptr) return;
  const Props& props = e.props;
  struct {
    Prop head;
    Num values[kMostOutputs];
  } record = {};
  int k = 0;
  const bool follows = props.find("follow"_h) != nullptr;
  const u32 from = props.name("from"_h, "value"_h);
  if (!follows && (from == "sky"_h || from == "horizon"_h)) {
    // The colour as it is: no curve, range or "times".
    u8 top[3] = {}, bottom[3] = {};
    skyColours(space.moment, top, bottom);
    const u8* colour = from == "sky"_h ? top : bottom;
    for (k = 0; k < 3; ++k) record.values[k] = colour[k] * kOne;
  } else {
    Num t = 0;
    if (props.find("hold"_h) != nullptr) {
      t = props.num("hold"_h, 0);
    } else {
      const Num v =
          follows ? resultOf(space, props.name("follow"_h, 0), 0) : fromSource(space, e, *state);
      t = curve(props, v);
    }
    const int lows = props.count("low"_h), highs = props.count("high"_h);
    k = static_cast<int>(clamp64(lows > highs ? lows : highs, 1, kMostOutputs));
    const i64 f =
        props.find("times"_h) != nullptr ? resultOf(space, props.name("times"_h, 0), kOne) : kOne;
    for (int i = 0; i < k; ++i) {
      const i64 lo = props.at("low"_h, i < lows ? i : lows - 1, 0);
      const i64 hi = props.at("high"_h, i < highs ? i : highs - 1, kOne);
      const i128 at = lo + ((static_cast<i128>(hi - lo) * t) >> 12);
      record.values[i] = low32(static_cast<i64>((at * f) >> 12));
    }
  }
  state->result = record.values[0];

  Entity* target = space.find(props.name("of"_h, 0));
  const u32 prop = props.name("prop"_h, 0);
  if (target == nullptr || prop == 0) return;
  record.head = {prop, static_cast<u8>(k), kPropNumbers, 0};
  // A full buffer keeps the old value; the next tick tries again.
  const TraceKind trace(target->kind);
  target->props.set(record.head);
}

}  // namespace vk
