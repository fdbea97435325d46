// Splat texels and the back-to-front counting sort the renderer draws splat sets by.
#include "engine/look/splats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace vk {
namespace {

TEST(SplatMaths, exponential_and_root_follow_the_library_closely) {
  for (float x : {-20.0f, -4.6f, -1.0f, 0.0f, 0.5f, 3.0f, 30.0f}) {
    // The ratio to std::exp stays within 2e-6 from -20 to 30.
    EXPECT_NEAR(splat::expf(x) / std::exp(x), 1.0f, 2e-6f) << x;
  }
  // A large input gives a value above 1e38 instead of wrapping or failing.
  EXPECT_GT(splat::expf(1000.0f), 1e38f);
  for (float x : {1e-6f, 0.25f, 2.0f, 1e6f}) EXPECT_NEAR(splat::sqrtf(x) / std::sqrt(x), 1, 1e-6f);
  // Negative and NaN inputs give 0 rather than NaN.
  EXPECT_EQ(splat::sqrtf(-1.0f), 0.0f);
  EXPECT_EQ(splat::sqrtf(NAN), 0.0f);
}

TEST(SplatTexels, pack_centre_colour_and_covariance) {
  struct Case {
    const char* name;
    u8 rotation[4];
    float covariance[6];  // xx, xy, xz, yy, yz, zz
  };
  // Scales 1, 2, 3; a quarter turn about z swaps the x and y variances.
  const Case kCases[] = {
      {"no turn", {255, 128, 128, 128}, {1, 0, 0, 4, 0, 9}},
      {"zero quaternion", {128, 128, 128, 128}, {1, 0, 0, 4, 0, 9}},
      {"quarter turn about z", {219, 128, 128, 219}, {4, 0, 0, 1, 0, 9}},
  };
  for (const Case& c : kCases) {
    Splat s{.x = 1, .y = 2, .z = 3, .scale = {1, 2, 3}, .rgba = {255, 0, 51, 102}};
    std::copy_n(c.rotation, 4, s.rotation);
    float out[16];
    splat::texels(s, out);
    // The texels hold the centre, then alpha 102/255 = 0.4, then red, green and blue as 255/255, 0
    // and 51/255.
    const float head[8] = {1, 2, 3, 0.4f, 1, 0, 0.2f, 0};
    for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(out[i], head[i]) << c.name << " " << i;
    // With no turn the covariance diagonal is the squared scales: 1, 4, 9.
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(out[8 + i], c.covariance[i], 2e-3f) << c.name << i;
    EXPECT_EQ(out[14], 0);
    EXPECT_EQ(out[15], 0);
  }
}

TEST(SplatSort, orders_those_in_front_farthest_first_with_ties_in_index_order) {
  // Depth is -(z): the row is the view's z of the axes and origin.
  const float row[4] = {0, 0, 1, 0};
  struct Case {
    const char* name;
    std::vector<float> z;
    std::vector<u32> order;
  };
  const Case kCases[] = {
      {"far to near", {-2, -8, -5, -8}, {1, 3, 2, 0}},
      {"behind near left out", {-3, 0.5f, -0.05f, -6}, {3, 0}},
      {"all equal", {-4, -4, -4}, {0, 1, 2}},
      {"none in front", {1, 0}, {}},
      {"depths not finite left out", {-2, -INFINITY, -8, NAN, INFINITY, -5}, {2, 5, 0}},
  };
  // One counter buffer, kSortBuckets long, is reused across every case.
  std::vector<u32> counters(splat::kSortBuckets);
  for (const Case& c : kCases) {
    std::vector<Splat> splats(c.z.size());
    for (std::size_t i = 0; i < splats.size(); ++i) splats[i].z = c.z[i];
    // Filled with 99 so that any entry sort fails to write shows up.
    std::vector<u32> order(splats.size(), 99);
    std::vector<u16> keys(splats.size());
    const u32 front = splat::sort(splats.data(), static_cast<u32>(splats.size()), row, 0.1f,
                                  order.data(), keys.data(), counters.data());
    ASSERT_EQ(front, c.order.size()) << c.name;
    for (u32 i = 0; i < front; ++i) EXPECT_EQ(order[i], c.order[i]) << c.name << " " << i;
  }
  Splat one;
  u32 order = 0;
  u16 key = 0;
  // A null row or a count of 0 sorts nothing.
  EXPECT_EQ(splat::sort(&one, 1, nullptr, 0.1f, &order, &key, counters.data()), 0u);
  EXPECT_EQ(splat::sort(&one, 0, row, 0.1f, &order, &key, counters.data()), 0u);
}

}  // namespace
}  // namespace vk
