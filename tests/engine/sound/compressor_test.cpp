// The compressor effect: where a steady level settles, makeup, and the quiet left alone.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/plugin_harness.h"

namespace vk::sound {
namespace {

using testing::setParam;

TEST(Compressor, a_steady_level_settles_by_its_ratio_above_the_threshold) {
  struct Case {
    const char* what;
    float input, threshold, ratio, makeup;
    float settles;
  };
  const Case cases[] = {
      // 0.5 is 12 dB over -18: 9 dB of it taken off.
      {"defaults", 0.5f, -18, 4, 0, 0.5f * std::pow(10.0f, -0.45f)},
      {"ratio 1 changes nothing", 0.5f, -18, 1, 0, 0.5f},
      {"below the threshold", 0.05f, -18, 4, 0, 0.05f},
      {"makeup turns it up", 0.05f, -18, 4, 6, 0.05f * std::pow(10.0f, 0.3f)},
  };
  for (const Case& c : cases) {
    auto comp = testing::make<Effect>(kCompressorInfo, 44100);
    setParam(*comp, kCompressorInfo, "threshold", {c.threshold});
    setParam(*comp, kCompressorInfo, "ratio", {c.ratio});
    setParam(*comp, kCompressorInfo, "makeup", {c.makeup});
    testing::Stereo s(44100);
    for (int i = 0; i < 44100; ++i) s.left[i] = s.right[i] = c.input;
    testing::process(*comp, s);
    // After one second of steady input the last sample must be within 1% of the settled level.
    EXPECT_NEAR(s.left[44099], c.settles, c.settles * 0.01f) << c.what;
    EXPECT_FLOAT_EQ(s.left[44099], s.right[44099]) << c.what;
  }
  // Confirms the settled level for the defaults works out to about 0.177.
  EXPECT_NEAR(0.5f * std::pow(10.0f, -0.45f), 0.177f, 0.001f);
}

TEST(Compressor, turns_down_within_its_attack_and_back_up_within_its_release) {
  auto comp = testing::make<Effect>(kCompressorInfo, 44100);
  testing::Stereo s(44100);
  for (int i = 0; i < 22050; ++i) s.left[i] = s.right[i] = 0.5f;
  for (int i = 22050; i < 44100; ++i) s.left[i] = s.right[i] = 0.01f;
  testing::process(*comp, s);
  EXPECT_GT(s.left[0], 0.45f) << "not yet turned down";
  // Sample 2205 is 50 ms in at 44100.
  EXPECT_LT(s.left[2205], 0.2f) << "turned down after 50 ms (attack 10 ms)";
  // Just after the input falls the gain is still down, so even 0.01 comes out lower.
  EXPECT_LT(s.left[22051], 0.01f) << "still down just after the fall";
  EXPECT_NEAR(s.left[44099], 0.01f, 0.0005f) << "back up after 500 ms (release 150 ms)";
}

}  // namespace
}  // namespace vk::sound
