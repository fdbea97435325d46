// The lofi effect: the held rate, the bits, the speaker's low-pass and the mix.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/plugin_harness.h"

namespace vk::sound {
namespace {

using testing::setParam;

std::unique_ptr<Effect> lofi(float bits, float rate, float tone = 20000) {
  auto l = testing::make<Effect>(kLofiInfo, 44100);
  setParam(*l, kLofiInfo, "bits", {bits});
  setParam(*l, kLofiInfo, "rate", {rate});
  setParam(*l, kLofiInfo, "tone", {tone});
  return l;
}

TEST(Lofi, at_the_output_rate_it_holds_every_sample) {
  // A rate above the output's cannot hold more often than every sample either: the two
  // must agree over a long run, with no sample skipped by rounding.
  auto atRate = lofi(16, 44100);
  auto above = lofi(16, 48000);
  testing::Stereo a = testing::noise(44100), b = testing::noise(44100);
  testing::process(*atRate, a);
  testing::process(*above, b);
  EXPECT_EQ(a.left, b.left);

  // Only the bits and the low-pass act: the first output is the filter's first step
  // toward the input reduced to 16 bits.
  auto fresh = lofi(16, 44100);
  testing::Stereo one(1);
  one.left[0] = 0.3f;
  testing::process(*fresh, one);
  const float c = 1 - std::exp(-6.28318530717959f * 20000 / 44100);
  EXPECT_NEAR(one.left[0], std::round(0.3f * 32768) / 32768 * c, 1e-6f);
}

TEST(Lofi, a_lower_rate_holds_each_value_for_its_share_of_samples) {
  // At a quarter of the output rate with no low-pass to speak of, the wet signal moves
  // only every fourth sample.
  auto quarter = lofi(16, 11025);
  testing::Stereo s = testing::noise(4000);
  testing::process(*quarter, s);
  int moved = 0;
  for (int i = 1; i < 4000; ++i) moved += std::fabs(s.left[i] - s.left[i - 1]) > 0.05f;
  auto every = lofi(16, 44100);
  testing::Stereo t = testing::noise(4000);
  testing::process(*every, t);
  int movedEvery = 0;
  for (int i = 1; i < 4000; ++i) movedEvery += std::fabs(t.left[i] - t.left[i - 1]) > 0.05f;
  EXPECT_GT(movedEvery, moved * 3);
}

TEST(Lofi, few_bits_leave_few_levels_and_mix_zero_leaves_the_input) {
  auto crushed = lofi(2, 44100, 20000);
  testing::Stereo steady(2000);
  for (int i = 0; i < 2000; ++i) steady.left[i] = steady.right[i] = 0.3f;
  testing::process(*crushed, steady);
  EXPECT_NEAR(steady.left[1999], 0.5f, 1e-4f);  // 0.3 at 2 bits is 0.5

  auto dry = lofi(2, 2000);
  setParam(*dry, kLofiInfo, "mix", {0});
  setParam(*dry, kLofiInfo, "noise", {1});
  testing::Stereo s = testing::noise(1000);
  const testing::Stereo in = s;
  testing::process(*dry, s);
  EXPECT_EQ(s.left, in.left);
}

}  // namespace
}  // namespace vk::sound
