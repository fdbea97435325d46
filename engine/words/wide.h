// Fixed-point arithmetic in 64 bits for the screen kinds whose products and quotients can
// pass 32 bits on values a scene may hold: each is formed wide and held to the Num range
// only when it is stored.
#pragma once

#include "engine/core/fixed.h"

namespace vk::wide {

// The Num product of two wide values: shifted right 12 with sign, as `mulNum` does.
constexpr i64 mul(i64 a, i64 b) {
  return (a * b) >> 12;
}

// A wide value held to the Num range.
constexpr Num held(i64 v) {
  return static_cast<Num>(clamp64(v, -kNumMax, kNumMax));
}

}  // namespace vk::wide
