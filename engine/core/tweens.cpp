// Running tweens: each tick, first in the tick, every running tween writes its property's
// eased value, and ends with its goal values exactly.
#include "engine/core/hash.h"
#include "engine/core/space.h"
#include "engine/look/eased.h"

namespace vk {

using namespace literals;

namespace {

// A half turn and a whole turn of degrees as Nums.
constexpr i32 kHalfTurn = 737280;
constexpr i32 kWholeTurn = 1474560;

// Turns go the short way round: the delta lies within -180..180 degrees.
Num shortWay(Num delta) {
  const i32 t = wrapAdd(delta, kHalfTurn) % kWholeTurn;
  return t >= 0 ? t - kHalfTurn : t + kHalfTurn;
}

}  // namespace

// The reciprocal's shift. For elapsed < ticks <= 65535, the dividend n = elapsed * 4096 is
// below ticks * 4096, and with m * ticks = 2^44 + e (0 <= e < ticks), n * m / 2^44 =
// n / ticks + n * e / (ticks * 2^44) where n * e < 2^44: the extra is below 1 / ticks, too
// little to reach the next whole quotient. n * m stays below 2^57.
constexpr int kReciprocalShift = 44;

void Space::Tween::time(u16 given) {
  ticks = given == 0 ? 1 : given;
  reciprocal = ((u64{1} << kReciprocalShift) + ticks - 1) / ticks;
}

Num Space::Tween::progress(u32 now) const {
  const u32 elapsed = now - start;
  if (elapsed >= ticks) return eased(kOne, ease);
  const u64 scaled = u64{elapsed} << 12;
  const u64 p = reciprocal != 0 ? (scaled * reciprocal) >> kReciprocalShift : scaled / ticks;
  return eased(static_cast<Num>(p), ease);
}

void Space::stepTweens() {
  // What the walk reads of the scene, read once: no tween's write reaches it, but a write of
  // property bytes may be taken to reach anything.
  const u32 now = tick;
  Entity* const first = slots;
  const i32 made = count;
  int turning = 0;
  // Tweens started by one operation or script share their start, length and curve, and so
  // their eased progress: the progress of the last timing met is kept for the next tween.
  // (The reciprocal's quotient is the division's, so a tween without one shares it too.)
  bool known = false;
  u64 keptTiming = 0;
  Num kept = 0;
  Tween* t = tweens;
  Tween* end = tweens + tweenCount;
  while (t < end) {
    // Only one live entity has an id, so a live slot holding it is the one `find` gives.
    const i32 slot = t->slot;
    Entity* e = slot >= 0 && slot < made && first[slot].id == t->id && first[slot].live != 0
                    ? &first[slot]
                    : nullptr;
    if (e == nullptr) {
      e = find(t->id);
      if (e == nullptr) {
        // The last takes its place and is looked at next.
        *t = *--end;
        continue;
      }
      t->slot = static_cast<i32>(e - first);
    }
    const u32 key = t->key;
    const bool done = now - t->start >= t->ticks;
    // A tween holds 1 to 4 values.
    const u8 n = t->count < 4 ? t->count : 4;
    Num values[4];
    if (done) {
      for (int k = 0; k < n; ++k) values[k] = t->to[k];
    } else {
      const u64 timing = u64{t->start} | u64{t->ticks} << 32 | u64{t->ease} << 48;
      if (!known || timing != keptTiming) {
        known = true;
        keptTiming = timing;
        kept = t->progress(now);
      }
      const bool turn = key == "turn"_h;
      for (int k = 0; k < n; ++k) {
        Num delta = wrapSub(t->to[k], t->from[k]);
        if (turn) delta = shortWay(delta);
        values[k] = wrapAdd(t->from[k], mulNum(delta, kept));
      }
    }
    e->props.setNumbers(key, values, n, t->hint);
    if (done) {
      *t = *--end;
      continue;
    }
    if (key == "rotation"_h || key == "turn"_h) ++turning;
    ++t;
  }
  tweenCount = static_cast<int>(end - tweens);
  turnTweens = turning;
}

}  // namespace vk
