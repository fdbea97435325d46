// The snes effect: its echo delay in 16 ms steps, its bits, its one-sample lag at 32 kHz,
// the Gaussian read-back and its filter choices read round.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/plugin_harness.h"

namespace vk::sound {
namespace {

using testing::setParam;

// At 32 kHz one frame is one step of the console; "flat" feeds the echo back unfiltered.
std::unique_ptr<Effect> plainSnes(float delay, float rate = 32000) {
  auto snes = testing::make<Effect>(kSnesInfo, rate);
  setParam(*snes, kSnesInfo, "delay", {delay});
  setParam(*snes, kSnesInfo, "fir", {1});
  setParam(*snes, kSnesInfo, "feedback", {0});
  setParam(*snes, kSnesInfo, "gaussian", {0});
  setParam(*snes, kSnesInfo, "echo", {0.5f});
  return snes;
}

TEST(Snes, the_echo_follows_its_input_by_the_delay_in_16_ms_steps) {
  struct Case {
    float delay;
    int samples;
  };
  const Case cases[] = {{0, 1}, {0.5f, 1}, {1, 512}, {5, 2560}, {15, 7680}};
  for (const Case& c : cases) {
    auto snes = plainSnes(c.delay);
    const testing::Stereo out = testing::impulseResponse(*snes, 8000);
    // The dry impulse comes out one step late; the echo the delay after it.
    EXPECT_FLOAT_EQ(out.left[0], 0);
    EXPECT_FLOAT_EQ(out.left[1], 1);
    const int echo = testing::firstAbove(out.left, 1e-6f, 2);
    EXPECT_EQ(echo, 1 + c.samples) << "delay " << c.delay;
    EXPECT_NEAR(out.left[echo], 0.5f, 1e-4f) << "delay " << c.delay;
  }
}

TEST(Snes, feedback_repeats_the_echo_through_its_filter) {
  auto snes = plainSnes(1);
  setParam(*snes, kSnesInfo, "feedback", {0.5f});
  setParam(*snes, kSnesInfo, "dry", {0});
  const testing::Stereo out = testing::impulseResponse(*snes, 2000);
  EXPECT_NEAR(out.left[1 + 512], 0.5f, 1e-4f);
  EXPECT_NEAR(out.left[1 + 1024], 0.25f, 1e-4f);
  EXPECT_NEAR(out.left[1 + 1536], 0.125f, 1e-4f);

  // A negative choice counts from the end: -1 is "bright", -3 "lowpass".
  struct Case {
    float given, same;
  };
  const Case cases[] = {{-1, 2}, {-3, 0}, {4, 1}};
  for (const Case& c : cases) {
    auto a = plainSnes(1);
    auto b = plainSnes(1);
    setParam(*a, kSnesInfo, "fir", {c.given});
    setParam(*b, kSnesInfo, "fir", {c.same});
    setParam(*a, kSnesInfo, "feedback", {0.7f});
    setParam(*b, kSnesInfo, "feedback", {0.7f});
    EXPECT_EQ(testing::impulseResponse(*a, 3000).left, testing::impulseResponse(*b, 3000).left)
        << "fir " << c.given;
  }
}

TEST(Snes, keeps_its_bits_even_at_16) {
  struct Case {
    float bits;
    float units;
  };
  const Case cases[] = {{16, 32768}, {15, 16384}, {8, 128}, {6, 32}};
  for (const Case& c : cases) {
    auto snes = plainSnes(0);
    setParam(*snes, kSnesInfo, "bits", {c.bits});
    setParam(*snes, kSnesInfo, "echo", {0});
    testing::Stereo s = testing::noise(2000);
    const testing::Stereo in = s;
    testing::process(*snes, s);
    for (int i = 1; i < 2000; ++i) {
      const float scaled = s.left[i] * c.units;
      ASSERT_EQ(scaled, std::round(scaled)) << c.bits << " bits, frame " << i;
      ASSERT_NEAR(s.left[i], in.left[i - 1], 0.5f / c.units + 1e-7f) << c.bits << " bits";
    }
  }
}

TEST(Snes, gaussian_reading_passes_a_steady_level_and_softens_a_step) {
  auto soft = testing::make<Effect>(kSnesInfo, 44100);
  setParam(*soft, kSnesInfo, "echo", {0});
  testing::Stereo s(4000);
  for (int i = 0; i < 4000; ++i) s.left[i] = s.right[i] = i < 2000 ? 0.0f : 0.5f;
  testing::process(*soft, s);
  EXPECT_NEAR(s.left[1999], 0, 1e-6f);
  EXPECT_NEAR(s.left[3999], 0.5f, 1e-4f);
  // The step spreads over a few frames instead of jumping at once.
  int between = 0;
  for (int i = 2000; i < 2010; ++i) between += s.left[i] > 0.01f && s.left[i] < 0.49f;
  EXPECT_GE(between, 2);
}

}  // namespace
}  // namespace vk::sound
