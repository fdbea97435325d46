// Num arithmetic held in 64 bits for framing and cover shots, whose differences of world
// coordinates and their products can pass 32 bits on scenes a screen accepts. Stored results
// are narrowed back to 32 bits; quotients follow `divNum`'s rule.
#pragma once

#include "engine/core/fixed.h"

namespace vk::wide {

constexpr i64 clamp(i64 v, i64 lo, i64 hi) {
  return v < lo ? lo : v > hi ? hi : v;
}

// The value clamped into a Num.
constexpr Num narrow(i64 v) {
  return static_cast<Num>(clamp(v, -kNumMax, kNumMax));
}

// The product of two Nums, shifted as `mulNum`, kept whole.
constexpr i64 mul(i64 a, i64 b) {
  return (a * b) >> 12;
}

// The quotient of two Nums by `divNum`'s rule, each first narrowed.
constexpr i64 quot(i64 a, i64 b) {
  return divNum64(narrow(a), narrow(b));
}

constexpr i64 dot(Vec3 a, Vec3 b) {
  return (i64{a.x} * b.x + i64{a.y} * b.y + i64{a.z} * b.z) >> 12;
}

}  // namespace vk::wide
