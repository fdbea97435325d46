// The limiter: its ceiling on the first sample, its release and its reset.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/sound/plugin.h"

namespace vk::sound {
namespace {

TEST(Limiter, holds_a_full_scale_step_at_its_ceiling_and_recovers_at_its_release) {
  Context context;
  context.rate = 44100;
  std::unique_ptr<Effect> limiter(static_cast<Effect*>(kLimiterInfo.create(context)));
  const float ceiling = std::pow(10.0f, -1.0f / 20);

  std::vector<float> left(4410, 1.0f), right(4410, -1.0f);
  limiter->process(left.data(), right.data(), 4410);
  EXPECT_NEAR(left[0], 0.891f, 0.0005f);
  EXPECT_FLOAT_EQ(left[0], ceiling);
  EXPECT_FLOAT_EQ(right[0], -ceiling);
  for (float v : left) ASSERT_LE(v, ceiling * 1.0001f);

  // Once the input falls below the ceiling the gain closes its gap to 1 by e^-1 every
  // 80 ms (3528 frames).
  std::vector<float> quiet(3528 * 2, 0.5f), other(3528 * 2, 0.5f);
  limiter->process(quiet.data(), other.data(), static_cast<int>(quiet.size()));
  const float gapStart = 1 - quiet[0] / 0.5f;
  const float gapLater = 1 - quiet[3528] / 0.5f;
  EXPECT_NEAR(gapLater / gapStart, std::exp(-1.0f), 0.01f);

  // Its reset puts the gain back at 1 at once.
  limiter->process(left.data(), right.data(), 16);
  limiter->reset();
  float a = 0.5f, b = 0.5f;
  limiter->process(&a, &b, 1);
  EXPECT_FLOAT_EQ(a, 0.5f);
}

}  // namespace
}  // namespace vk::sound
