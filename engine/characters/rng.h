// The small random source of behaviours, the cat and talking heads: one 32-bit state stepped
// by xorshift (13, 17, 5), so every screen draws the same numbers from the same seed.
#pragma once

#include "engine/core/fixed.h"

namespace vk {

struct Rng {
  u32 state = 1;  // never 0 in use: xorshift keeps 0 at 0

  // One step; the new state is the result.
  u32 step() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }
  // The top twelve bits of a step, 0..4095.
  Num draw() { return static_cast<Num>(step() >> 20); }
  // Two draws as a triangular offset from -amount up to just under +amount.
  Num spread(Num amount) {
    const i64 a = draw(), b = draw();
    return low32(((a + b - 4096) * amount) >> 12);
  }
  // A seed for one entity on one tick, never 0.
  static u32 seedOf(u32 id, u32 tick) {
    const u32 v = (id * 0x9e3779b1u) ^ ((id << 6) + (id >> 2) + tick + 0x7f4a7c15u);
    if (v == 0) return 0x9e3779b9u;
    u32 x = v ^ (v >> 15);
    x *= 0x2c1b3c6du;
    return x ^ (x >> 12);
  }
};

}  // namespace vk
