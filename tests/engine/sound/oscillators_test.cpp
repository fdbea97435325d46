// The voices' waves: their levels, the band-limited jumps, the noise loops and the
// wavetable's fallback to a sine.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "engine/sound/voice.h"
#include "tests/support/units.h"

namespace vk::sound::voice {
namespace {

// `n` samples of one wave at `hz`, its phase advanced as the pool advances it.
std::vector<float> wave(Wave w, const Patch& p, float hz, int n) {
  Voice v;
  std::vector<float> out(n);
  float t = 0;
  for (int i = 0; i < n; ++i) {
    out[i] = osc(v, w, t, hz / kRate, p, hz, kRate);
    t += hz / kRate;
    if (t >= 1) t -= 1;
  }
  return out;
}

double mean(const std::vector<float>& v) {
  double sum = 0;
  for (float x : v) sum += x;
  return sum / static_cast<double>(v.size());
}

TEST(Oscillators, wavetable_with_no_points_plays_a_sine) {
  Patch p;
  Voice v;
  for (int i = 0; i < 64; ++i) {
    const float t = static_cast<float>(i) / 64;
    EXPECT_FLOAT_EQ(osc(v, Wave::wavetable, t, 0.01f, p, 441, kRate),
                    osc(v, Wave::sine, t, 0.01f, p, 441, kRate))
        << "phase " << t;
  }

  // With points, each covers an equal part of the cycle, 7.5 being the middle.
  p.tableLength = 4;
  const float points[] = {15, 7.5f, 0, 7.5f};
  for (int i = 0; i < 4; ++i) p.table[i] = points[i];
  const float expected[] = {1, 0, -1, 0};
  for (int i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(osc(v, Wave::wavetable, i * 0.25f + 0.1f, 0.01f, p, 441, kRate), expected[i]);
  }
}

TEST(Oscillators, pulse_and_saw_have_no_offset_and_stay_near_full_scale) {
  struct Case {
    const char* what;
    Wave w;
    float duty;
  };
  const Case cases[] = {{"square", Wave::pulse, 0.5f},
                        {"narrow pulse", Wave::pulse, 0.125f},
                        {"wide pulse", Wave::pulse, 0.75f},
                        {"saw", Wave::saw, 0.5f}};
  for (const Case& c : cases) {
    Patch p;
    p.duty = c.duty;
    // 441 Hz: exactly 100 samples a cycle, so whole cycles average out.
    const std::vector<float> out = wave(c.w, p, 441, 44100);
    EXPECT_NEAR(mean(out), 0, 0.01) << c.what;
    float top = 0;
    for (float x : out) top = std::fmax(top, std::fabs(x));
    EXPECT_LT(top, 2.01f) << c.what;
    EXPECT_GT(top, 0.9f) << c.what;
  }
}

TEST(Oscillators, band_limited_jumps_spread_over_two_samples) {
  // A naive saw jumps by 2 in one sample; the corrected one splits the jump.
  Patch p;
  const std::vector<float> saw = wave(Wave::saw, p, 441, 400);
  float largest = 0;
  for (int i = 1; i < 400; ++i) largest = std::fmax(largest, std::fabs(saw[i] - saw[i - 1]));
  EXPECT_LT(largest, 1.5f);
  EXPECT_GT(largest, 0.5f);
}

TEST(Oscillators, triangle_steps_in_sevenths_and_a_half_only_when_asked) {
  // The stepped triangle rounds to multiples of 1 / 7.5: -7 to 7 of them over a cycle (8
  // only on its very peak).
  Patch p;
  p.steppedTriangle = 1;
  std::set<float> levels;
  for (float x : wave(Wave::triangle, p, 441, 441)) {
    EXPECT_FLOAT_EQ(x * 7.5f, std::round(x * 7.5f)) << x;
    levels.insert(x);
  }
  EXPECT_GE(levels.size(), 15u);
  EXPECT_LE(levels.size(), 16u);
  p.steppedTriangle = 0;
  levels.clear();
  for (float x : wave(Wave::triangle, p, 441, 441)) levels.insert(x);
  EXPECT_GT(levels.size(), 40u);
}

TEST(Oscillators, short_noise_loops_every_93_clocks_and_long_noise_does_not) {
  Patch p;
  p.noiseRate = 0;  // a fixed 12 kHz clock: one clock a sample at 12 kHz
  auto clocks = [&](u8 shortNoise, int n) {
    p.shortNoise = shortNoise;
    Voice v;
    std::vector<float> out(n);
    for (int i = 0; i < n; ++i) out[i] = osc(v, Wave::noise, 0, 0.01f, p, 100, 12000);
    return out;
  };
  const std::vector<float> metallic = clocks(1, 93 * 4);
  for (int i = 93; i < 93 * 4; ++i) ASSERT_EQ(metallic[i], metallic[i - 93]) << "clock " << i;
  bool shorterLoop = false;
  for (int period = 1; period < 93; ++period) {
    bool same = true;
    for (int i = period; i < 93 * 4 && same; ++i) same = metallic[i] == metallic[i - period];
    shorterLoop = shorterLoop || same;
  }
  EXPECT_FALSE(shorterLoop);

  const std::vector<float> hiss = clocks(0, 4000);
  int differences = 0;
  for (int i = 93; i < 4000; ++i) differences += hiss[i] != hiss[i - 93];
  EXPECT_GT(differences, 1000);
  EXPECT_NEAR(mean(hiss), 0, 0.1);
}

TEST(Oscillators, noise_follows_the_pitch_unless_its_clock_is_fixed) {
  // At noiseRate 1 the register clocks 8 times a cycle of the note: at 441 Hz, 3,528 times
  // a second, so the output holds for about 12.5 samples on average between clocks.
  Patch p;
  auto changes = [&](float hz) {
    const std::vector<float> out = wave(Wave::noise, p, hz, 44100);
    int n = 0;
    for (int i = 1; i < 44100; ++i) n += out[i] != out[i - 1];
    return n;
  };
  const int low = changes(441);
  const int high = changes(1764);
  EXPECT_GT(high, low * 3);
  p.noiseRate = 0;
  EXPECT_EQ(changes(441), changes(1764));
}

}  // namespace
}  // namespace vk::sound::voice
