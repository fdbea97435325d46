/*
 * Tests vk::cull with fixed-point numbers where 4096 is one. It checks the bounding sphere of a
 * placed or skinned instance, and the frustum planes taken from a 4x4 matrix, which are widened by
 * 2 % and can reject spheres below a threshold. It also checks how Batches::done turns pending
 * pairs into grouped index ranges, and the stable far-to-near sort of furthestFirst.
 */
#include <gtest/gtest.h>

#include <vector>

#include "shells/desktop/cpu/cull.h"

namespace vk::cull {
namespace {

// Sets the three diagonal entries of the 3x3 part to s and the translation to t; scaled(4096) is
// the identity.
Mat34 scaled(Num s, Vec3 t = {}) {
  Mat34 m;
  m.m[0] = m.m[4] = m.m[8] = s;
  m.t = t;
  return m;
}

TEST(Cull, sphere_of_an_unscaled_and_a_scaled_instance) {
  struct Case {
    const char* name;
    Num scale;
    Vec3 at;
    float radius;
    float x;
  };
  // The local sphere's centre 0.5 moves to 0.5 * scale + t, so scale 2 with t = 1 gives 2. The
  // radius is scaled, multiplied by 1.02 and given 0.02 more: 2 * 1.02 + 0.02 = 2.06.
  const Case kCases[] = {
      {"unscaled", 4096, {}, 1 * 1.02f + 0.02f, 0.5f},
      {"scale 2", 8192, {4096, 0, 0}, 2.06f, 2.0f},
      {"zero scale", 0, {}, 0.02f, 0.0f},
  };
  for (const Case& c : kCases) {
    Instance in;
    in.placement = scaled(c.scale, c.at);
    const Sphere s = sphereOf(in, {0.5f, 0, 0, 1, 0});
    EXPECT_FLOAT_EQ(s.radius, c.radius) << c.name;
    EXPECT_FLOAT_EQ(s.x, c.x) << c.name;
  }
}

TEST(Cull, skinned_sphere_spans_the_bone_origins_and_their_reach) {
  Mat34 bones[2] = {scaled(4096, {-4096, 0, 0}), scaled(4096, {4096, 0, 0})};
  Instance in;
  in.bones = bones;
  in.boneCount = 2;
  // The bones sit at x = -1 and x = 1, so the centre is 0 and the radius works out to 1.55 * 1.02
  // + 0.02 = 1.601.
  const Sphere s = sphereOf(in, {0, 0, 0, 5, 0.5f});
  EXPECT_FLOAT_EQ(s.x, 0);
  // G = s = 1, K = 0.5: 0.55 + half extent 1.
  EXPECT_FLOAT_EQ(s.radius, (0.5f * 1.1f + 1.0f) * 1.02f + 0.02f);
}

TEST(Cull, planes_are_two_percent_wider_than_the_frustum) {
  const float n = 1, f = 100;
  // A column-major projection with near 1 and far 100; the 1s on the diagonal make the right edge
  // at z = -10 lie at x = 10.
  const float m[16] = {
      1, 0, 0, 0, 0, 1, 0, 0, 0, 0, (n + f) / (n - f), -1, 0, 0, 2 * f * n / (n - f), 0};
  const Planes planes(m, false);
  struct Case {
    const char* name;
    Sphere s;
    bool rejected;
  };
  // With 2 % widening the right edge at z = -10 moves to 10.2: 10.1 is kept, 10.5 is rejected, and
  // radius 0.5 reaches back past 10.2.
  const Case kCases[] = {
      {"centre", {0, 0, -10, 0}, false},
      {"just outside the exact right edge", {10.1f, 0, -10, 0}, false},
      {"outside the widened right edge", {10.5f, 0, -10, 0}, true},
      {"outside by less than its radius", {10.5f, 0, -10, 0.5f}, false},
      {"behind the camera", {0, 0, 5, 1}, true},
      {"far past the widened far plane", {0, 0, -20000, 1}, true},
      {"above the top", {0, 11, -10, 0}, true},
  };
  for (const Case& c : kCases) EXPECT_EQ(planes.rejects(c.s), c.rejected) << c.name;

  // With threshold 0.01 the same 0.1 m sphere is rejected at 50 m and kept at 5 m.
  Planes small(m, false);
  small.threshold = 0.01f;
  EXPECT_TRUE(small.rejects({0, 0, -50, 0.1f}));
  EXPECT_FALSE(small.rejects({0, 0, -5, 0.1f}));
}

TEST(Cull, a_degenerate_matrix_never_rejects) {
  // An all-zero matrix gives planes that reject nothing, even a sphere a million units away.
  const float zero[16] = {};
  const Planes planes(zero, true);
  EXPECT_FALSE(planes.rejects({1e6f, -1e6f, 3, 0}));
}

TEST(Cull, done_groups_indices_by_batch_in_append_order) {
  Batches b;
  b.opened = 2;
  // Pairs are (index, batch): batch 0 holds 4 then 1, and batch 1 holds 2, giving offsets 0, 2, 3;
  // done then clears opened, byKey and pending.
  b.pending = {{4, 0}, {2, 1}, {1, 0}};
  b.byKey[{}] = 0;
  b.done();
  EXPECT_EQ(b.count, 2);
  EXPECT_EQ(b.offsets, (std::vector<u32>{0, 2, 3}));
  EXPECT_EQ(b.indices, (std::vector<u32>{4, 1, 2}));
  EXPECT_EQ(b.opened, 0);
  EXPECT_TRUE(b.byKey.empty());
  EXPECT_TRUE(b.pending.empty());
}

TEST(Cull, furthest_first_keeps_ties_in_order) {
  // Sorts by the first field, largest first, and keeps the order of equal values: both 100s (1, 3)
  // come before both 25s (0, 2).
  std::vector<Seen> seen = {{25, 0}, {100, 1}, {25, 2}, {100, 3}};
  furthestFirst(seen);
  const int order[] = {1, 3, 0, 2};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(seen[i].index, order[i]) << i;
}

}  // namespace
}  // namespace vk::cull
