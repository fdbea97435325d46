// The delay effect: repeats at its time with its feedback, duller each time, and ping-pong.
#include <gtest/gtest.h>

#include "tests/support/plugin_harness.h"
#include "tests/support/units.h"

namespace vk::sound {
namespace {

using testing::setParam;

std::unique_ptr<Effect> delay(float time, float feedback, float pingpong) {
  auto d = testing::make<Effect>(kDelayInfo, kRate);
  setParam(*d, kDelayInfo, "time", {time});
  setParam(*d, kDelayInfo, "feedback", {feedback});
  setParam(*d, kDelayInfo, "pingpong", {pingpong});
  setParam(*d, kDelayInfo, "mix", {1});
  setParam(*d, kDelayInfo, "tone", {20000});
  return d;
}

// The level of `v` within 200 frames either side of `near`.
float energyIn(const std::vector<float>& v, int near) {
  return testing::rms(v, near - 200, near + 200);
}

TEST(Delay, repeats_every_time_with_its_feedback) {
  auto d = delay(0.1f, 0.5f, 0);
  const testing::Stereo out = testing::impulseResponse(*d, 20000);
  EXPECT_EQ(testing::firstAbove(out.left, 0.01f, 1), 4410);
  const float first = energyIn(out.left, 4410);
  const float second = energyIn(out.left, 8820);
  const float third = energyIn(out.left, 13230);
  // Each pass also goes through the low-pass once more, which takes a little off.
  EXPECT_NEAR(second / first, 0.5f, 0.06f);
  EXPECT_NEAR(third / second, 0.5f, 0.06f);
  EXPECT_EQ(out.left, out.right);
}

TEST(Delay, each_repeat_is_duller_than_the_one_before) {
  auto d = delay(0.05f, 0.9f, 0);
  setParam(*d, kDelayInfo, "tone", {1000});
  const testing::Stereo out = testing::impulseResponse(*d, 10000);
  // A low-passed impulse spreads: its peak falls faster than its energy.
  const float peak1 = testing::peak(out.left, 2000, 2400);
  const float peak3 = testing::peak(out.left, 6500, 7000);
  EXPECT_LT(peak3, peak1 * 0.8f);
  EXPECT_GT(testing::firstAbove(out.left, 1e-4f, 1), 2204);
}

TEST(Delay, pingpong_answers_a_left_sound_from_the_right_then_the_left) {
  auto d = delay(0.1f, 0.5f, 1);
  testing::Stereo s(20000);
  s.left[0] = 1;  // the left side only
  testing::process(*d, s);
  EXPECT_FLOAT_EQ(s.left[0], 1);
  EXPECT_GT(energyIn(s.right, 4410), 0.01f);
  EXPECT_LT(energyIn(s.left, 4410), 1e-6f);
  EXPECT_GT(energyIn(s.left, 8820), 0.005f);
  EXPECT_LT(energyIn(s.right, 8820), 1e-6f);
  EXPECT_GT(energyIn(s.right, 13230), 0.001f);
  EXPECT_LT(energyIn(s.left, 13230), 1e-6f);
}

TEST(Delay, fractional_times_land_between_samples) {
  // 441.5 samples: the impulse is shared between the 441st and 442nd frames.
  auto d = delay(441.5f / kRate, 0, 0);
  const testing::Stereo out = testing::impulseResponse(*d, 600);
  EXPECT_EQ(testing::firstAbove(out.left, 1e-4f, 1), 441);
  EXPECT_NEAR(out.left[441], 0.5f * 0.942f, 0.01f);
  EXPECT_GT(out.left[442], 0.45f);
  EXPECT_LT(out.left[444], 0.01f);
}

}  // namespace
}  // namespace vk::sound
