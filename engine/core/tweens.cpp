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
  int turning = 0;
  for (int i = 0; i < tweenCount;) {
    Tween& t = tweens[i];
    // Only one live entity has an id, so a live slot holding it is the one `find` gives.
    Entity* e = t.slot >= 0 && t.slot < count && slots[t.slot].id == t.id && slots[t.slot].live != 0
                    ? &slots[t.slot]
                    : find(t.id);
    if (e == nullptr) {
      // The last takes its place and is looked at next.
      t = tweens[--tweenCount];
      continue;
    }
    const bool done = tick - t.start >= t.ticks;
    const int n = t.count < 4 ? t.count : 4;
    struct {
      Prop head;
      Num values[4];
    } r = {{t.key, t.count, kPropNumbers, 0}, {}};
    if (done) {
      for (int k = 0; k < n; ++k) r.values[k] = t.to[k];
    } else {
      const Num q = t.progress(tick);
      const bool turn = t.key == "turn"_h;
      for (int k = 0; k < n; ++k) {
        Num delta = wrapSub(t.to[k], t.from[k]);
        if (turn) delta = shortWay(delta);
        r.values[k] = wrapAdd(t.from[k], mulNum(delta, q));
      }
    }
    t.slot = static_cast<i32>(e - slots);
    e->props.set(r.head, t.hint);
    if (done) {
      t = tweens[--tweenCount];
      continue;
    }
    if (t.key == "rotation"_h || t.key == "turn"_h) ++turning;
    ++i;
  }
  turnTweens = turning;
}

}  // namespace vk
