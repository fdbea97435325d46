// The "tempo" kind: where the shared clock is in the beat and the bar, worked out afresh
// every tick so that every screen, and one that joins late, is on the same beat.
#include "engine/characters/reactive.h"
#include "engine/core/calendar.h"
#include "engine/core/hash.h"
#include "engine/core/space.h"

namespace vk::schema {

constexpr char kTempoHelp[] =
    "A beat by the clock, the same on every screen: where it is in the beat and the bar, "
    "written every tick for expressions and drives to follow. Draws nothing.";

// Each row: name, type, fixed count, group size, choices, default, help.
constexpr PropRow kTempo[kTempoRows] = {
    {"bpm", kTypeNumber, 0, 0, "", "120", "Beats a minute, 1 to 600."},
    {"beats", kTypeWhole, 0, 0, "", "4", "Beats to a bar, 1 to 64."},
    {"startedAt", kTypeText, 0, 0, "", "",
     "When the first beat was, seconds since 1970 as words (\"1760500000.5\"). Without it, the "
     "scene's start."},
    {"follow", kTypeChoice, 0, 0, "none|midi|link", "none",
     "Other music gear whose tempo it takes: the screen sets its bpm and offset."},
    {"offset", kTypeNumber, 0, 0, "", "",
     "Where its bars fall on the shared clock, seconds: a bar starts when seconds since 1970 "
     "less this is a whole number of bars."},
    {"phase", kTypeNumber, 0, 0, "", "", "0 to 1 through the beat (written by the screen)."},
    {"count", kTypeNumber, 0, 0, "", "", "Beats since it started (written by the screen)."},
    {"bar", kTypeNumber, 0, 0, "", "", "Bars since it started (written by the screen)."},
    {"barPhase", kTypeNumber, 0, 0, "", "", "0 to 1 through the bar (written by the screen)."},
};

}  // namespace vk::schema

namespace vk {

using namespace literals;

namespace {

// A day of the scene: the count since its start is held there.
constexpr u32 kTempoHeldTick = 5184000;
// 60000 ms a minute, in Num: the beat's length is this over the beats a minute.
constexpr i64 kMinuteNum = 245760000;
constexpr i64 kMostBeats = 100000000;
constexpr i64 kWrapCount = 100000;

}  // namespace

void tempoStep(Space& space, Entity& e, u16) {
  const i64 bpm = clamp64(e.props.num("bpm"_h, 120 * kOne), kOne, 600 * kOne);
  const i64 beatMs = kMinuteNum / bpm;
  i64 n = 0;
  i64 r = 0;
  Num offset = 0;
  u32 seconds = 0;
  u32 millis = 0;
  if (e.props.number("offset"_h, offset)) {
    const i64 t = static_cast<i64>(unixSeconds(space.moment)) * 1000 + space.moment.millisecond -
                  ((static_cast<i64>(offset) * 1000) >> 12);
    n = t / beatMs % kMostBeats;
    r = t % beatMs;
  } else {
    i64 t = 0;
    const char* startedAt = e.props.text("startedAt"_h);
    if (startedAt != nullptr && unixMoment(startedAt, seconds, millis)) {
      const i64 since = millisSince(space.moment, seconds, millis);
      t = since > 0 ? since : 0;
    } else {
      // Formed in 64 bits: a day of ticks times 1000 passes 2^32 after about 19.9 hours.
      const i64 tick = space.tick < kTempoHeldTick ? space.tick : kTempoHeldTick;
      t = tick * 1000 / 60;
    }
    n = t / beatMs;
    r = t % beatMs;
  }
  const i64 b = clamp64(e.props.integer("beats"_h, 4), 1, 64);
  const i64 phase = r * 4096 / beatMs;
  const Num out[4] = {
      static_cast<Num>(phase),
      static_cast<Num>(n % kWrapCount * 4096),
      static_cast<Num>(n / b % kWrapCount * 4096),
      static_cast<Num>((n % b * 4096 + phase) / b),
  };
  const u32 keys[4] = {"phase"_h, "count"_h, "bar"_h, "barPhase"_h};
  for (int i = 0; i < 4; ++i) space.set(e.id, keys[i], &out[i], 1);
}

}  // namespace vk
