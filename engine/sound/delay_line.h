// A delay line of the effects: the last n values written, read by how many writes ago.
// Its memory is allocated by the effect's factory on the main thread and never resized.
//
// A line keeps how many of its newest values are silence (+0), so an effect fed silence can
// tell that everything it would read is silence too, and move on without working each sample
// out.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/sound/silence.h"

namespace vk::sound::dsp {

// A float as an int within lo..hi, NaN giving lo: every conversion of a computed length,
// delay or position to an index goes through it, so none is undefined whatever the float.
inline int clampToInt(float v, int lo, int hi) {
  if (!(v > static_cast<float>(lo))) return lo;
  if (v >= static_cast<float>(hi)) return hi;
  return static_cast<int>(v);
}

struct DelayLine {
  std::vector<float> data;
  int head = 0;   // where the next value goes
  int zeros = 0;  // how many of the newest values are +0, at most the length

  void make(int length) {
    data.assign(static_cast<std::size_t>(length < 4 ? 4 : length), 0.0f);
    head = 0;
    zeros = this->length();
  }
  int length() const { return static_cast<int>(data.size()); }

  // The value written `d` writes ago, `d` kept within 1 and length - 1: read before a write,
  // 1 is the previous value; read after it, the value just written.
  float at(int d) const {
    const int n = length();
    d = d < 1 ? 1 : d > n - 1 ? n - 1 : d;
    const int i = head - d;
    return data[static_cast<std::size_t>(i < 0 ? i + n : i)];
  }

  void write(float value) {
    data[static_cast<std::size_t>(head)] = value;
    if (++head == length()) head = 0;
  }

  // Empties the line; the write position stays.
  void clear() {
    std::fill(data.begin(), data.end(), 0.0f);
    zeros = length();
  }

  // True when reading up to `d` writes ago (before the next write) gives +0.
  bool silentTo(int d) const { return zeros >= d; }

  // Brings `zeros` up to date after `writes` calls of `write`: the newest values since are
  // looked at until one is not +0. Every run of writes an effect makes goes through here.
  void wrote(int writes) {
    const int n = length();
    if (writes > n) writes = n;
    int run = 0;
    for (int i = head; run < writes; ++run) {
      i = i == 0 ? n - 1 : i - 1;
      if (!positiveZero(data[static_cast<std::size_t>(i)])) break;
    }
    zeros = run < writes ? run : std::min(zeros + writes, n);
  }

  // As `count` writes of +0; a line that holds only +0 just moves its write position.
  void writeSilence(int count) {
    const int n = length();
    if (zeros >= n) {
      head = static_cast<int>((static_cast<std::int64_t>(head) + count) % n);
      return;
    }
    for (int i = 0; i < count; ++i) write(0.0f);
    zeros = std::min(zeros + count, n);
  }
};

}  // namespace vk::sound::dsp
