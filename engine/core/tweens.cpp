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

Num Space::Tween::progress(u32 now) const {
  const u32 elapsed = now - start;
  const Num p = elapsed < ticks ? static_cast<Num>((elapsed << 12) / ticks) : kOne;
  return eased(p, ease);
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
    const Num q = t.progress(tick);
    struct {
      Prop head;
      Num values[4];
    } r = {{t.key, t.count, kPropNumbers, 0}, {}};
    for (int k = 0; k < t.count && k < 4; ++k) {
      if (done) {
        r.values[k] = t.to[k];
        continue;
      }
      Num delta = wrapSub(t.to[k], t.from[k]);
      if (t.key == "turn"_h) delta = shortWay(delta);
      r.values[k] = wrapAdd(t.from[k], mulNum(delta, q));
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
