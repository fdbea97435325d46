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

// The Num quotient of wide values by the rule of `divNum64`: the whole quotient in 4096ths
// plus the remainder's fraction, kept whole for divisors below 128.
constexpr i64 quotient(i64 a, i64 b) {
  if (b == 0) return a < 0 ? -kNumMax : kNumMax;
  const i64 q = a / b, r = a % b;
  const i64 mag = b < 0 ? -b : b;
  if (mag <= 0x7ffff) return q * 4096 + (r * 4096) / b;
  return q * 4096 + r / (b / 4096);
}

// A wide value held to the Num range.
constexpr Num held(i64 v) {
  return static_cast<Num>(clamp64(v, -kNumMax, kNumMax));
}

}  // namespace vk::wide
