// The three queries on a sequence's data and the stable event sort that both readers'
// events go through before the sequence plays them.
#include "engine/sound/seq_data.h"

namespace vk::sound {

SeqTempo SeqData::tempoAt(u32 time) const {
  if (tempoCount == 0 || tempos == nullptr) return SeqTempo{};
  u32 i = 0;
  while (i + 1 < tempoCount && tempos[i + 1].time <= time) ++i;
  return tempos[i];
}

u32 SeqData::beatAt(u32 time) const {
  const SeqTempo t = tempoAt(time);
  if (time < t.time) return 0;
  // A zero tempo is never stored; one written by hand counts as the shortest.
  const u64 per = u64{t.usPerQuarter != 0 ? t.usPerQuarter : 1u} * kSubTicksPerSecond;
  const u64 beat = t.beat + u64{time - t.time} * 960000000u / per;
  return beat > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<u32>(beat);
}

SeqMeter SeqData::meterAt(u32 beat) const {
  if (meterCount == 0 || meters == nullptr) return SeqMeter{};
  u32 i = 0;
  while (i + 1 < meterCount && meters[i + 1].beat <= beat) ++i;
  return meters[i];
}

namespace detail {

namespace {

bool isNoteOn(const SeqEvent& e) {
  return (e.status & 0xF0) == 0x90;
}

// Whether `b` must go before `a`, which stands earlier in the input.
bool before(const SeqEvent& b, const SeqEvent& a) {
  if (b.time != a.time) return b.time < a.time;
  return !isNoteOn(b) && isNoteOn(a);
}

}  // namespace

void sortEvents(SeqEvent* events, u32 count, SeqEvent* scratch) {
  if (count < 2 || events == nullptr) return;
  u32 i = 1;
  while (i < count && !before(events[i], events[i - 1])) ++i;
  if (i == count || scratch == nullptr) return;

  // Bottom-up merge sort with runs of 1, 2, 4, ..., alternating between the two buffers.
  SeqEvent* from = events;
  SeqEvent* to = scratch;
  for (u64 run = 1; run < count; run *= 2) {
    for (u64 left = 0; left < count; left += 2 * run) {
      const u64 middle = left + run < count ? left + run : count;
      const u64 right = left + 2 * run < count ? left + 2 * run : count;
      u64 a = left, b = middle, out = left;
      while (a < middle && b < right) to[out++] = before(from[b], from[a]) ? from[b++] : from[a++];
      while (a < middle) to[out++] = from[a++];
      while (b < right) to[out++] = from[b++];
    }
    SeqEvent* swap = from;
    from = to;
    to = swap;
  }
  if (from != events) {
    for (u32 k = 0; k < count; ++k) events[k] = from[k];
  }
}

}  // namespace detail

}  // namespace vk::sound
