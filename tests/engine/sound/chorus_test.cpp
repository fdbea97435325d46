// The chorus effect: off at quality 0, its swaying delay, the mix of the two.
#include <gtest/gtest.h>

#include "tests/support/plugin_harness.h"

namespace vk::sound {
namespace {

using testing::setParam;

TEST(Chorus, quality_zero_leaves_the_buffers_untouched) {
  for (bool fromContext : {true, false}) {
    auto chorus = testing::make<Effect>(kChorusInfo, 44100, fromContext ? 0 : 2);
    if (!fromContext) chorus->quality(0);
    testing::Stereo s = testing::noise(3000);
    const testing::Stereo in = s;
    testing::process(*chorus, s);
    EXPECT_EQ(s.left, in.left);
    EXPECT_EQ(s.right, in.right);
    chorus->quality(1);
    testing::process(*chorus, s);
    EXPECT_NE(s.left, in.left) << "back on above quality 0";
  }
}

TEST(Chorus, an_impulse_returns_after_its_middle_delay_swayed_by_its_depth) {
  // With no depth the copy comes back the middle delay later (one less, since the line is
  // read after the write), at the mix beside a dry part of 1 - mix / 2.
  auto chorus = testing::make<Effect>(kChorusInfo, 44100);
  setParam(*chorus, kChorusInfo, "depth", {0});
  setParam(*chorus, kChorusInfo, "delay", {10});
  setParam(*chorus, kChorusInfo, "mix", {0.5f});
  const testing::Stereo out = testing::impulseResponse(*chorus, 1000);
  EXPECT_FLOAT_EQ(out.left[0], 0.75f);
  EXPECT_EQ(testing::firstAbove(out.left, 1e-3f, 1), 440);
  EXPECT_NEAR(out.left[440], 0.5f, 1e-3f);

  // With depth the two sides sway a quarter cycle apart, so they differ.
  auto swaying = testing::make<Effect>(kChorusInfo, 44100);
  setParam(*swaying, kChorusInfo, "rate", {5});
  testing::Stereo s = testing::noise(22050);
  s.right = s.left;
  testing::process(*swaying, s);
  EXPECT_NE(s.left, s.right);
}

}  // namespace
}  // namespace vk::sound
