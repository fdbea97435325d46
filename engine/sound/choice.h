// Reading a choice parameter's value as a position. Choice values are not clamped, and a
// scene may give any number, negative ones included: the position is the non-negative
// remainder, so -1 is the last choice. The chip, reverb and snes read their choices so.
#pragma once

#include <cmath>

namespace vk::sound::dsp {

inline int choiceOf(float value, int count) {
  if (!(std::fabs(value) < 1e9f)) return 0;  // NaN and values no int holds
  const int n = static_cast<int>(value) % count;
  return n < 0 ? n + count : n;
}

// The value truncated to an int, for values a parameter's range does not bound.
inline int truncated(float value) {
  if (!(std::fabs(value) < 1e9f)) return 0;
  return static_cast<int>(value);
}

}  // namespace vk::sound::dsp
