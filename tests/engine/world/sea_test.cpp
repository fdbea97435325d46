// The sea as floating things read it before terrains carry waves: still and level.
#include "engine/world/sea.h"

#include <gtest/gtest.h>

namespace vk {
namespace {

TEST(Sea, a_sea_without_waves_is_flat_and_faces_up_everywhere) {
  Sea sea;
  sea.level = 8192;
  sea.windX = kOne;
  sea.windSpeed = 7 * kOne;
  struct Case {
    Num x, z, depth;
  };
  const Case cases[] = {{0, 0, 0}, {-40960, 123456, kOne}, {kNumMax, -kNumMax, 400 * kOne}};
  for (const Case& c : cases) {
    const sea::Surface s = sea::at(sea, c.x, c.z, c.depth);
    EXPECT_EQ(s.point, (Vec3{c.x, 0, c.z})) << c.x << ", " << c.z;
    EXPECT_EQ(s.normal, (Vec3{0, kOne, 0})) << c.x << ", " << c.z;
  }
}

}  // namespace
}  // namespace vk
