// A plan of noise for the pictures that show a scene surviving a neighbour's broken plan:
// 2 KB of random bytes from a fixed seed, none of them zero.
#pragma once

#include <cstdint>
#include <string>

namespace zoket::testing {

inline std::string noiseText(std::uint32_t seed) {
  std::string plan(2048, 'x');
  std::uint32_t r = seed;
  for (char& c : plan) {
    r ^= r << 13;
    r ^= r >> 17;
    r ^= r << 5;
    c = static_cast<char>(1 + r % 255);
  }
  return plan;
}

}  // namespace zoket::testing
