// Silence as the plugins tell it: +0 in every value, what the engine's cleared buffers hold
// while nothing sounds. A plugin fed silence whose state holds nothing but silence may move
// on without working each frame out, where every value it would have given is +0 too.
#pragma once

#include <bit>
#include <cstdint>
#include <limits>

namespace vk::sound::dsp {

// +0 exactly, not -0 nor a denormal.
inline bool positiveZero(float v) {
  return std::bit_cast<std::uint32_t>(v) == 0;
}

// Every value of both sides +0. Sound seldom starts a block with two zeros, so most
// sounding blocks are told by their first frame.
inline bool silentBlock(const float* left, const float* right, int frames) {
  if (frames < 1) return true;
  if (!positiveZero(left[0]) || !positiveZero(right[0])) return false;
  std::uint32_t any = 0;
  for (int i = 0; i < frames; ++i) {
    any |= std::bit_cast<std::uint32_t>(left[i]) | std::bit_cast<std::uint32_t>(right[i]);
  }
  return any == 0;
}

// A number (not NaN) of 0 or more, and finite.
inline bool finiteNonNegative(float v) {
  return v >= 0 && v <= std::numeric_limits<float>::max();
}

}  // namespace vk::sound::dsp
