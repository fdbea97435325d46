// The voices' waves: band-limited pulse and saw (a two-sample polynomial step at each jump),
// the plain and the 16-level triangle, the shift-register noise, the 32-point wavetable and
// the sine. The pool calls `osc` for each oscillator of each sample.
#include <cmath>

#include "engine/sound/voice.h"

namespace vk::sound::voice {
namespace {

constexpr float kTwoPi = 6.28318530717959f;
constexpr float kFixedNoiseClock = 12000;

// The correction that takes the alias out of a jump of 2 at phase 0.
float blep(float t, float dt) {
  if (t < dt) {
    const float x = t / dt;
    return 2 * x - x * x - 1;
  }
  if (t > 1 - dt) {
    const float x = (t - 1) / dt;
    return x * x + 2 * x + 1;
  }
  return 0;
}

// Long noise taps bit 1, short noise bit 6: the short loop repeats every 93 clocks.
float noise(Voice& v, const Patch& p, float frequency, float rate) {
  v.noisePhase += (p.noiseRate > 0 ? frequency * 8 * p.noiseRate : kFixedNoiseClock) / rate;
  if (v.noisePhase >= 1) {
    const int tap = p.shortNoise ? 6 : 1;
    while (v.noisePhase >= 1) {
      v.noisePhase -= 1;
      const unsigned feedback = (v.lfsr ^ (v.lfsr >> tap)) & 1u;
      v.lfsr = static_cast<u16>((feedback << 14) | (v.lfsr >> 1));
    }
    v.noiseValue = (v.lfsr & 1) ? 1.0f : -1.0f;
  }
  return v.noiseValue;
}

}  // namespace

float osc(Voice& v, Wave w, float t, float dt, const Patch& p, float frequency, float rate) {
  switch (w) {
    case Wave::pulse: {
      const float naive = t < p.duty ? 1.0f : -1.0f;
      float fall = t - p.duty;
      if (fall < 0) fall += 1;
      return naive + blep(t, dt) - blep(fall, dt) - (2 * p.duty - 1);
    }
    case Wave::triangle: {
      const float out = t < 0.5f ? 4 * t - 1 : 3 - 4 * t;
      return p.steppedTriangle ? std::floor(out * 7.5f + 0.5f) / 7.5f : out;
    }
    case Wave::saw:
      return 2 * t - 1 - blep(t, dt);
    case Wave::noise:
      return noise(v, p, frequency, rate);
    case Wave::wavetable:
      if (p.tableLength > 0) {
        const int n = p.tableLength;
        return p.table[static_cast<int>(t * n) % n] / 7.5f - 1;
      }
      return std::sin(kTwoPi * t);
    case Wave::sine:
      return std::sin(kTwoPi * t);
    case Wave::pluck:
    case Wave::none:
      return 0;
  }
  return 0;
}

}  // namespace vk::sound::voice
