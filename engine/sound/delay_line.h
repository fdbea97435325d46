// A delay line of the effects: the last n values written, read by how many writes ago.
// Its memory is allocated by the effect's factory on the main thread and never resized.
#pragma once

#include <algorithm>
#include <vector>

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
  int head = 0;  // where the next value goes

  void make(int length) {
    data.assign(static_cast<std::size_t>(length < 4 ? 4 : length), 0.0f);
    head = 0;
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
  void clear() { std::fill(data.begin(), data.end(), 0.0f); }
};

}  // namespace vk::sound::dsp
