// The filter effect: its cutoff following a jump in steps, its four types and its mix.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/plugin_harness.h"
#include "tests/support/units.h"

namespace vk::sound {
namespace {

using testing::setParam;

constexpr double kPi = 3.14159265358979;

// With its state at rest, the low-pass answers an impulse first with a3 = g^2 / (1 + g(g +
// k)); from that, g and so the cutoff it was tuned to.
double cutoffFromFirstAnswer(float a3, double k) {
  const double a = 1 - a3, b = -a3 * k, c = -static_cast<double>(a3);
  const double g = (-b + std::sqrt(b * b - 4 * a * c)) / (2 * a);
  return std::atan(g) * kRate / kPi;
}

TEST(Filter, a_cutoff_jump_is_followed_a_quarter_of_the_rest_every_32_samples) {
  struct Case {
    int silent;   // samples before the impulse
    int updates;  // coefficient updates by then, the one on the impulse's sample included
  };
  const Case cases[] = {{0, 1}, {31, 1}, {32, 2}, {100, 4}, {255, 8}, {256, 9}, {1000, 32}};
  for (const Case& c : cases) {
    auto filter = testing::make<Effect>(kFilterInfo, kRate);
    setParam(*filter, kFilterInfo, "cutoff", {10000});
    setParam(*filter, kFilterInfo, "resonance", {1});
    testing::Stereo s(c.silent + 1);
    s.left[c.silent] = 1;
    testing::process(*filter, s);
    const double expected = 10000 - 8000 * std::pow(0.75, c.updates);
    EXPECT_NEAR(cutoffFromFirstAnswer(s.left[c.silent], 1.0), expected, expected * 0.002)
        << "after " << c.silent << " samples";
  }
  // After 256 samples about 90% of the way: 1 - 0.75^8.
  EXPECT_NEAR(1 - std::pow(0.75, 8), 0.9, 0.001);
}

TEST(Filter, types_pass_and_stop_what_they_should) {
  struct Case {
    const char* what;
    float type;
    float lowGain, highGain;  // at 100 Hz and 18 kHz, cutoff 2 kHz
  };
  const Case cases[] = {
      {"lowpass", 0, 1, 0}, {"highpass", 1, 0, 1},           {"bandpass", 2, 0, 0},
      {"notch", 3, 1, 1},   {"-1 reads as notch", -1, 1, 1}, {"4 reads as lowpass", 4, 1, 0}};
  auto gainAt = [](float type, float hz) {
    auto filter = testing::make<Effect>(kFilterInfo, kRate);
    setParam(*filter, kFilterInfo, "type", {type});
    testing::Stereo s(8820);
    for (int i = 0; i < 8820; ++i) s.left[i] = s.right[i] = std::sin(2 * kPi * hz * i / kRate);
    testing::process(*filter, s);
    return testing::rms(s.left, 4410, 8820) / 0.70710678f;
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(gainAt(c.type, 100), c.lowGain, 0.1f) << c.what;
    EXPECT_NEAR(gainAt(c.type, 18000), c.highGain, 0.1f) << c.what;
  }
  // The bandpass passes its cutoff.
  EXPECT_GT(gainAt(2, 2000), 0.5f);
}

TEST(Filter, mix_zero_passes_the_input_unchanged) {
  auto filter = testing::make<Effect>(kFilterInfo, kRate);
  setParam(*filter, kFilterInfo, "mix", {0});
  testing::Stereo s = testing::noise(2000);
  const testing::Stereo in = s;
  testing::process(*filter, s);
  EXPECT_EQ(s.left, in.left);
  EXPECT_EQ(s.right, in.right);
}

}  // namespace
}  // namespace vk::sound
