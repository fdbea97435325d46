// The tempo map's insert, finish and the two conversions of a tick. Long or malformed files
// reach microsecond sums whose product with 15360 passes 64 bits, so the time of a tick is
// formed from the quotient and remainder of the sum instead of the plain product.
#include "engine/sound/tempo_map.h"

#include "engine/sound/seq_data.h"

namespace vk::sound::detail {

namespace {

constexpr u64 kU32Max = 0xFFFFFFFFu;
constexpr u64 kI64Max = 0x7FFFFFFFFFFFFFFFu;

u64 addSaturated(u64 a, u64 b) {
  return a > kI64Max - b ? kI64Max : a + b;
}
u64 mulSaturated(u64 a, u64 b) {
  return b != 0 && a > kI64Max / b ? kI64Max : a * b;
}
u32 toU32Saturated(u64 v) {
  return v > kU32Max ? 0xFFFFFFFFu : static_cast<u32>(v);
}

// (r * m + d / 2) / d for r < d, exact for any d: the product is built bit by bit as a
// quotient and a remainder below d, so nothing passes 64 bits.
u64 mulDivNearest(u64 r, u32 m, u64 d) {
  if (d <= (u64{1} << 48) && m <= (1u << 14)) return (r * m + d / 2) / d;
  u64 quotient = 0, rest = 0;
  for (int bit = 31; bit >= 0; --bit) {
    quotient <<= 1;
    if (rest >= d - rest) {
      rest -= d - rest;
      quotient += 1;
    } else {
      rest += rest;
    }
    if ((m >> bit) & 1u) {
      if (rest >= d - r) {
        rest -= d - r;
        quotient += 1;
      } else {
        rest += r;
      }
    }
  }
  if (rest >= d - d / 2) quotient += 1;
  return quotient;
}

}  // namespace

bool TempoMap::insert(u32 tick, u32 usPerQuarter) {
  if (count >= kMaxEntries) return false;
  int at = count;
  while (at > 0 && entries[at - 1].tick >= tick) --at;
  if (at < count && entries[at].tick == tick) {
    entries[at].usPerQuarter = usPerQuarter;
    return true;
  }
  for (int i = count; i > at; --i) entries[i] = entries[i - 1];
  entries[at] = {tick, usPerQuarter, 0};
  count += 1;
  return true;
}

void TempoMap::finish() {
  if (count == 0 || entries[0].tick != 0) {
    const int moved = count < kMaxEntries ? count : kMaxEntries - 1;
    for (int i = moved; i > 0; --i) entries[i] = entries[i - 1];
    entries[0] = {0, kDefaultUsPerQuarter, 0};
    if (count < kMaxEntries) count += 1;
  }
  entries[0].sum = 0;
  for (int i = 1; i < count; ++i) {
    const TempoEntry& before = entries[i - 1];
    const u64 span = mulSaturated(entries[i].tick - before.tick, before.usPerQuarter);
    entries[i].sum = static_cast<i64>(addSaturated(static_cast<u64>(before.sum), span));
  }
}

u32 TempoMap::timeOf(u32 tick) const {
  u64 sum = 0;
  if (timecode != 0) {
    sum = mulSaturated(tick, usPerFrame);
  } else if (count <= 0) {
    sum = u64{tick} * kDefaultUsPerQuarter;
  } else {
    // The last entry at or before the tick (the first when none is).
    int low = 0, high = count - 1;
    while (low < high) {
      const int middle = (low + high + 1) / 2;
      if (entries[middle].tick <= tick) {
        low = middle;
      } else {
        high = middle - 1;
      }
    }
    const TempoEntry& e = entries[low];
    const u64 ticks = tick > e.tick ? tick - e.tick : 0;
    sum = addSaturated(static_cast<u64>(e.sum), mulSaturated(ticks, e.usPerQuarter));
  }
  // (sum * 15360 + division * 500000) / (division * 1000000), the nearest sub-tick.
  const u64 whole = u64{division != 0 ? division : 1u} * 1000000u;
  const u64 quotient = sum / whole;
  if (quotient > kU32Max / kSubTicksPerSecond) return 0xFFFFFFFFu;
  const u64 time =
      quotient * kSubTicksPerSecond + mulDivNearest(sum % whole, kSubTicksPerSecond, whole);
  return toU32Saturated(time);
}

u32 TempoMap::beatOf(u32 tick) const {
  return toU32Saturated(u64{tick} * kBeat / (division != 0 ? division : 1u));
}

}  // namespace vk::sound::detail
