// The shape tests: candidate points of balls, boxes and capsules with their normals, points
// and depths, the fallbacks for coincident centres and parallel axes, and the choice between
// face and edge contacts of two boxes. Numbers are 16.16 world numbers throughout.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/physics/rigid_world.h"

namespace vk::rigid {
namespace {

constexpr i32 kW = 65536;  // one metre in the world

Body shaped(u8 shape, V half, i32 inner, Quat turn = {0, 0, 0, kOne}) {
  Body b{};
  b.shape = shape;
  b.flags = kUsed | kAwake;
  b.half[0] = half.x;
  b.half[1] = half.y;
  b.half[2] = half.z;
  b.inner = inner;
  b.rot = fromQuat(turn);
  orient(b);
  return b;
}

Body cube(V half, Quat turn = {0, 0, 0, kOne}) {
  const i32 least = half.x < half.y ? half.x : half.y;
  return shaped(kBox, half, least < half.z ? least : half.z, turn);
}

std::string show(V v) {
  return "(" + std::to_string(v.x) + ", " + std::to_string(v.y) + ", " + std::to_string(v.z) + ")";
}

TEST(RigidSpheres, balls_touch_within_the_margin_midway_in_the_gap) {
  struct Case {
    const char* name;
    i32 apart;  // along x
    int found;
    i32 depth;
  };
  // 1.01 m and 1.03 m as a scene gives them, radius 0.5, margin 0.02 m.
  const Case cases[] = {{"1.01 m apart", 4137 * 16, 1, 655},
                        {"1.03 m apart", 4219 * 16, 0, 0},
                        {"overlapping", kW / 2, 1, -kW / 2 - 1}};
  for (const Case& c : cases) {
    Hits hits;
    spheres({0, 0, 0}, kW / 2, {c.apart, 0, 0}, kW / 2, 1311, hits);
    ASSERT_EQ(hits.count, c.found) << c.name;
    if (c.found == 0) continue;
    EXPECT_NEAR(hits.hit[0].depth, c.depth, 1) << c.name;
    EXPECT_EQ(hits.hit[0].normal, (V{kW, 0, 0})) << c.name;
    // Midway between the two surfaces.
    EXPECT_EQ(hits.hit[0].point, (V{kW / 2 + (hits.hit[0].depth >> 1), 0, 0})) << c.name;
  }
  Hits same;
  spheres({kW, kW, kW}, kW / 2, {kW, kW, kW}, kW / 4, 0, same);
  ASSERT_EQ(same.count, 1);
  EXPECT_EQ(same.hit[0].normal, (V{0, kW, 0})) << "coincident centres push B up";
  EXPECT_EQ(same.hit[0].depth, -(kW / 2 + kW / 4));
}

TEST(RigidBoxBall, a_ball_takes_the_nearest_face_or_the_nearest_point) {
  struct Case {
    const char* name;
    V centre;
    V normal;
    i32 depth;
  };
  const i32 r = kW / 4;
  const Case cases[] = {
      {"inside, nearest +x", {45875, 13107, 0}, {kW, 0, 0}, -(r + kW - 45875)},
      {"inside, nearest -z", {0, 0, -60000}, {0, 0, -kW}, -(r + kW - 60000)},
      {"inside, x and y alike: x", {kW / 2, kW / 2, 0}, {kW, 0, 0}, -(r + kW / 2)},
      {"inside, y and z alike: y", {0, -kW / 2, kW / 2}, {0, -kW, 0}, -(r + kW / 2)},
      {"at the centre: +x", {0, 0, 0}, {kW, 0, 0}, -(r + kW)},
      {"on the +x face counts as inside", {kW, 0, 0}, {kW, 0, 0}, -r},
  };
  const Body box = cube({kW, kW, kW});
  for (const Case& c : cases) {
    Hits hits;
    boxBall(box, c.centre, r, 1311, hits);
    ASSERT_EQ(hits.count, 1) << c.name;
    EXPECT_EQ(hits.hit[0].normal, c.normal) << c.name << " " << show(hits.hit[0].normal);
    EXPECT_EQ(hits.hit[0].depth, c.depth) << c.name;
  }
  // Outside, the normal and depth come through a root: near, not exact.
  Hits over;
  boxBall(box, {kW / 2, kW + r + 100, 0}, r, 1311, over);
  ASSERT_EQ(over.count, 1);
  EXPECT_NEAR(over.hit[0].normal.y, kW, 4);
  EXPECT_NEAR(over.hit[0].depth, 100, 2);
  EXPECT_NEAR(over.hit[0].point.y, kW + 50, 2);
  Hits far;
  boxBall(box, {0, kW + r + 1312, 0}, r, 1311, far);
  EXPECT_EQ(far.count, 0) << "beyond the margin";

  // A box turned a quarter about z has its +x face looking up.
  const Body turned = cube({kW, kW / 2, kW}, {0, 0, 2896, 2896});
  Hits up;
  boxBall(turned, {0, kW + r, 0}, r, 1311, up);
  ASSERT_EQ(up.count, 1);
  EXPECT_NEAR(up.hit[0].normal.y, kW, 4);
  EXPECT_NEAR(up.hit[0].point.y, kW, 8);
  EXPECT_NEAR(up.hit[0].depth, 0, 8);
}

TEST(RigidNearest, closest_points_of_segments_with_the_parallel_fallback) {
  R s = 1, t = 1;
  // Crossing: x through the origin, z through (0, 1, 0.5).
  nearest({0, 0, 0}, {kW, 0, 0}, kW, {0, kW, kW / 2}, {0, 0, kW}, kW, s, t);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(t, -kW / 2);
  // Parallel: s falls back to 0, t is then A's point projected.
  nearest({0, 0, 0}, {kW, 0, 0}, kW, {kW / 4, kW, 0}, {kW, 0, 0}, kW, s, t);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(t, -kW / 4);
  // Clamped ends: t beyond B's half length pulls s back.
  nearest({0, 0, 0}, {kW, 0, 0}, kW, {3 * kW, kW, 0}, {0, kW, 0}, kW / 2, s, t);
  EXPECT_EQ(s, kW);
  EXPECT_EQ(t, -kW / 2);
}

TEST(RigidCapsules, parallel_capsules_side_by_side_give_three_points) {
  const i32 r = kW / 4;
  const Body a = shaped(kCapsule, {r, kW / 2, r}, r);
  Hits hits;
  capsuleCapsule(a, a, {2 * r, 0, 0}, 1311, hits);
  ASSERT_EQ(hits.count, 3);
  const i32 ys[3] = {0, -kW / 2, kW / 2};  // middle, then each end
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(hits.hit[i].point, (V{r, ys[i], 0})) << i;
    EXPECT_EQ(hits.hit[i].normal, (V{kW, 0, 0})) << i;
  }
  // A ball against a capsule meets the nearest point of its segment.
  const Body ball = shaped(kBall, {r, r, r}, r);
  Hits one;
  capsuleBall(a, ball, {0, kW / 2 + 2 * r, 0}, 1311, one);
  ASSERT_EQ(one.count, 1);
  EXPECT_EQ(one.hit[0].point, (V{0, kW / 2 + r, 0}));
  EXPECT_EQ(one.hit[0].normal, (V{0, kW, 0}));
}

TEST(RigidCapsules, a_capsule_on_a_box_gets_a_middle_point_short_of_its_ends) {
  const i32 r = kW / 4;
  const Body box = cube({kW / 2, 2 * kW, 2 * kW});
  const Body capsule = shaped(kCapsule, {r, kW, r}, r);  // along y, half length 1 m
  struct Case {
    const char* name;
    i32 up;  // the capsule's centre above the box's top edge
    int found;
  };
  // Up by u, the middle point's parameter is -u: 0.85 of the half length is 55706.
  const Case cases[] = {{"across the middle", -2 * kW, 3},
                        {"just short of 0.85", 55705, 2},
                        {"at 0.85: the ends only", 55706, 1}};
  for (const Case& c : cases) {
    Hits hits;
    boxCapsule(box, capsule, {kW / 2 + r, 2 * kW + c.up, 0}, 1311, hits);
    if (c.up < 0) {
      // Lying on the +x face across its middle: both ends and the middle.
      hits.count = 0;
      boxCapsule(box, capsule, {kW / 2 + r, 0, 0}, 1311, hits);
    }
    EXPECT_EQ(hits.count, c.found) << c.name;
    for (int i = 0; i < hits.count; ++i) EXPECT_EQ(hits.hit[i].normal, (V{kW, 0, 0})) << c.name;
  }
}

TEST(RigidBoxes, a_box_on_a_wider_box_touches_at_its_four_corners_on_the_face_of_a) {
  const Body wide = cube({2 * kW, kW / 2, 2 * kW});
  const Body small = cube({kW / 2, kW / 2, kW / 2});
  const V on{kW * 3 / 10, kW, -kW / 5};
  struct Case {
    const char* name;
    const Body* a;
    const Body* b;
    V d;
    V normal;
  };
  const Case cases[] = {{"the wide box as A", &wide, &small, on, {0, kW, 0}},
                        {"the small box as A", &small, &wide, neg(on), {0, -kW, 0}}};
  for (const Case& c : cases) {
    Hits hits;
    boxBox(*c.a, *c.b, c.d, 1311, hits);
    ASSERT_EQ(hits.count, 4) << c.name;
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(hits.hit[i].normal, c.normal) << c.name;
      EXPECT_NEAR(hits.hit[i].depth, 0, 2) << c.name;
      // Each at a corner of the small box's bottom face, as A sees it.
      const V corner = c.a == &wide ? sub(hits.hit[i].point, on) : hits.hit[i].point;
      EXPECT_NEAR(std::abs(corner.x), kW / 2, 2) << c.name << " " << show(corner);
      EXPECT_NEAR(std::abs(corner.z), kW / 2, 2) << c.name << " " << show(corner);
    }
  }
  // Sunk deep, parallel faces still give a face contact: the parallel edge axes are never
  // taken for a separating direction.
  Hits sunk;
  boxBox(wide, small, {0, kW * 9 / 10, 0}, 1311, sunk);
  ASSERT_EQ(sunk.count, 4);
  EXPECT_EQ(sunk.hit[0].normal, (V{0, kW, 0}));
  EXPECT_NEAR(sunk.hit[0].depth, -kW / 10, 2);
  // Turned 5 degrees about y, the edge axis along y separates a unit or two better than the
  // faces, well short of 0.01 m: still a face contact.
  const Body turned = cube({kW / 2, kW / 2, kW / 2}, {0, 179, 0, 4092});
  Hits nearlyParallel;
  boxBox(wide, turned, {0, kW, 0}, 1311, nearlyParallel);
  ASSERT_EQ(nearlyParallel.count, 4);
  EXPECT_EQ(nearlyParallel.hit[0].normal, (V{0, kW, 0}));
  Hits apart;
  boxBox(wide, small, {0, kW + 1312, 0}, 1311, apart);
  EXPECT_EQ(apart.count, 0);
}

TEST(RigidBoxes, crossed_edges_meet_at_one_point_between_them) {
  // A turned 45 degrees about z has an edge along z on top; B turned 45 degrees about x has
  // one along x beneath. Their edges cross 0.002 m apart.
  const Quat aboutZ{0, 0, 1567, 3784}, aboutX{1567, 0, 0, 3784};
  const Body a = cube({kW / 2, kW / 2, kW / 2}, aboutZ);
  const Body b = cube({kW / 2, kW / 2, kW / 2}, aboutX);
  const i32 corner = 46341;  // half the diagonal
  Hits hits;
  boxBox(a, b, {0, 2 * corner + 131, 0}, 1311, hits);
  ASSERT_EQ(hits.count, 1);
  EXPECT_NEAR(hits.hit[0].normal.y, kW, 4);
  EXPECT_NEAR(hits.hit[0].depth, 131, 24);
  EXPECT_NEAR(hits.hit[0].point.y, corner + 65, 24);
  EXPECT_NEAR(hits.hit[0].point.x, 0, 24);
  EXPECT_NEAR(hits.hit[0].point.z, 0, 24);
}

TEST(RigidBoxes, a_saturated_axis_wraps_its_cover_and_reads_far_apart) {
  // A body whose rotation blew up has axes of saturated length: a_0 . b_0 is 0x7fffffff, and
  // |c| + 1 wraps, as every sum does, to the most negative number. B's half size times it
  // takes 2^30 from the first face axis's reach, which then separates by far more than the
  // margin: no candidates.
  const Body a = cube({kW / 2, kW / 2, kW / 2});
  Body b = cube({kW / 2, kW / 2, kW / 2});
  b.basis.m[0] = kSatMax;
  Hits hits;
  boxBox(a, b, {0, kW, 0}, 1311, hits);
  EXPECT_EQ(hits.count, 0);
  // The same box with its axes whole rests on A at its four corners.
  Hits resting;
  boxBox(a, cube({kW / 2, kW / 2, kW / 2}), {0, kW, 0}, 1311, resting);
  EXPECT_EQ(resting.count, 4);
}

TEST(RigidClip, a_square_cut_by_a_plane_keeps_its_inside_and_the_crossings) {
  V square[8] = {{kW, kW, 0}, {-kW, kW, 0}, {-kW, -kW, 0}, {kW, -kW, 0}};
  int count = 4;
  clip(square, count, {kW, 0, 0}, kW / 2);  // keep x <= 0.5
  ASSERT_EQ(count, 4);
  const std::vector<V> expected = {{kW / 2, kW, 0}, {-kW, kW, 0}, {-kW, -kW, 0}, {kW / 2, -kW, 0}};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(square[i], expected[i]) << i << show(square[i]);
  clip(square, count, {-kW, 0, 0}, -2 * kW);  // keep x >= 2: nothing
  EXPECT_EQ(count, 0);
}

}  // namespace
}  // namespace vk::rigid
