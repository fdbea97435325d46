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
};

}  // namespace vk
