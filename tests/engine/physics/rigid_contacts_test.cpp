// Contact finding: which pairs the sweep and its filters let through, the order of a pair,
// the ground probes and their bounds, the cut to four points, the full manifold table and
// the warm start from last tick's cache.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/space.h"
#include "engine/physics/rigid_world.h"
#include "tests/support/scenes.h"
#include "tests/support/units.h"
#include "tools/writers/props_writer.h"

namespace vk::rigid {
namespace {

using writers::names;
using writers::num;
using writers::nums;
using writers::operator+;

// Each test gets a fresh scene holding only the "owner" group; every body added through put is
// added under that group's id, so removeAll on the owner clears them together.
struct Contacts : ::testing::Test {
  fixtures::Scene scene;
  u32 owner = writers::id("owner");

  void SetUp() override { ASSERT_TRUE(scene.load({{"owner", "group"}})); }
  World& world() { return *scene.space->rigid; }
  Body& body(int i) { return world().bodies[i]; }
  // Builds a BodyDef and returns what add gives back, which the tests use as the body's index into
  // world().bodies; by default the body is neither fixed nor asleep.
  int put(u8 shape, Vec3 size, Vec3 at, u8 fixed = 0, u8 asleep = 0) {
    BodyDef def;
    def.shape = shape;
    def.size = size;
    def.position = at;
    def.fixed = fixed;
    def.asleep = asleep;
    return add(*scene.space, owner, 0, def);
  }
  // Contact finding is rerun over the whole world after each change a test makes.
  void find() { findContacts(*scene.space, world()); }
  // The manifolds between bodies, leaving out the ground's.
  int pairs() {
    // Ground contacts are stored with kGround as their b, so counting the others gives only
    // body-to-body manifolds.
    int n = 0;
    for (int i = 0; i < world().manifoldCount; ++i) n += world().manifolds[i].b != kGround;
    return n;
  }
};

TEST_F(Contacts, only_pairs_with_a_moving_body_that_are_not_joined_are_tested) {
  const Vec3 size{kM, kM, kM};
  // Both boxes sit 5 m up and overlap by half a metre, so the ground adds nothing and only the
  // sleep rule decides.
  const int a = put(kBox, size, {0, 5 * kM, 0}, 0, 1);
  const int b = put(kBox, size, {kM / 2, 5 * kM, 0}, 0, 1);
  find();
  EXPECT_EQ(world().manifoldCount, 0) << "two sleepers";
  // Waking just one of the two is enough for the pair to be tested.
  body(b).flags |= kAwake;
  find();
  ASSERT_EQ(pairs(), 1) << "a moving body on a sleeping one";
  Joint hinge;
  hinge.type = kHinge;
  ASSERT_TRUE(join(*scene.space, a, b, hinge, owner));
  find();
  EXPECT_EQ(pairs(), 0) << "joined bodies never collide";
  // Out of play is out of the sweep.
  removeAll(*scene.space, owner);
  put(kBox, size, {0, 5 * kM, 0});
  const int hidden = put(kBox, size, {kM / 2, 5 * kM, 0});
  // Both boxes are awake and overlapping, so the out-of-play flag alone is what keeps the pair
  // out.
  body(hidden).flags |= kOutOfPlay;
  find();
  EXPECT_EQ(pairs(), 0);
}

TEST_F(Contacts, boxes_whose_boxes_share_one_x_plane_are_tested) {
  const Vec3 size{kM, kM, kM};
  const int a = put(kBox, size, {0, 5 * kM, 0});
  // The real boxes overlap by 16 units; rewriting b's boxMin then leaves the sweep alone to
  // decide. At 0 apart the bounds share one x plane and the pair is kept, while at 1 apart it is
  // dropped.
  const int b = put(kBox, size, {kM - 16, 5 * kM, 0});
  for (int apart : {0, 1}) {
    body(b).boxMin.x = body(a).boxMax.x + apart;
    find();
    EXPECT_EQ(pairs(), 1 - apart) << "apart by " << apart;
  }
}

TEST_F(Contacts, a_pair_is_ordered_by_shape_rank_then_index) {
  // The ball is added first and so has the lower index, yet the box comes out as a: shape rank
  // outranks index.
  const int ball = put(kBall, {kM, 0, 0}, {0, kM + kM / 2, 0});
  const int box = put(kBox, {2 * kM, 2 * kM, 2 * kM}, {0, 0, 0}, 1);
  find();
  ASSERT_EQ(pairs(), 1);
  const Manifold& m = world().manifolds[0];
  EXPECT_EQ(m.a, box);
  EXPECT_EQ(m.b, ball);
  ASSERT_EQ(m.count, 1);
  EXPECT_EQ(m.points[0].normal, (V{0, 65536, 0}));
  // Both offsets name the same world point: box position plus rA equals ball position plus rB.
  EXPECT_EQ(m.points[0].rB, sub(add(m.points[0].rA, body(box).pos), body(ball).pos));
}

TEST_F(Contacts, a_moving_ball_on_the_base_ground_gets_one_contact_pointing_down) {
  // The fixed ball also rests on the ground, yet it gets no ground manifold; only the moving one
  // does.
  const int moving_ = put(kBall, {kM, 0, 0}, {0, kM / 2, 0});
  const int fixed = put(kBall, {kM, 0, 0}, {5 * kM, kM / 2, 0}, 1);
  find();
  ASSERT_EQ(world().manifoldCount, 1);
  const Manifold& m = world().manifolds[0];
  EXPECT_EQ(m.a, moving_);
  EXPECT_EQ(m.b, kGround);
  ASSERT_EQ(m.count, 1);
  EXPECT_EQ(m.points[0].normal, (V{0, -65536, 0}));
  EXPECT_EQ(m.points[0].rA, (V{0, -32768, 0}));
  EXPECT_EQ(m.points[0].rB, (V{0, 0, 0}));
  (void)fixed;
}

TEST_F(Contacts, a_level_box_on_level_ground_keeps_the_centre_and_three_corners) {
  const int b = put(kBox, {kM, kM, kM}, {0, kM / 2, 0});
  find();
  ASSERT_EQ(world().manifoldCount, 1);
  const Manifold& m = world().manifolds[0];
  EXPECT_EQ(m.a, b);
  ASSERT_EQ(m.count, 4);
  // In body units 65536 is the box's full size, so 32768 is half of it, and 0.96 × 32768 =
  // 31457.28 rounds down to 31457.
  const i32 h = 32768, in = 31457;  // half size, and drawn in to 0.96
  EXPECT_EQ(m.points[0].rA, (V{0, -h, 0})) << "the centre";
  EXPECT_EQ(m.points[1].rA, (V{-in, -h, -in})) << "the first corner probed";
  // The two beside it, in either order; the diagonal one is dropped.
  const V third = m.points[2].rA, fourth = m.points[3].rA;
  const bool besides = (third == V{in, -h, -in} && fourth == V{-in, -h, in}) ||
                       (third == V{-in, -h, in} && fourth == V{in, -h, -in});
  EXPECT_TRUE(besides);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(m.points[i].normal, (V{0, -65536, 0}));
}

TEST(RigidKeepFour, the_farthest_is_searched_over_every_candidate_the_deepest_too) {
  // Five candidates, told apart by their depths. The second kept is the farthest from the
  // deepest, searched from -1.0 over all five: the deepest's own distance of 0 counts, so it
  // is kept twice when nothing lies farther or comes before it at 0.
  const V far{10000000, 10000000, 0};  // its squared distance wraps below -1.0
  struct Case {
    const char* name;
    i32 depths[5];
    V elsewhere;  // where every candidate but the deepest lies
    std::vector<i32> kept;
  };
  const Case cases[] = {
      {"at one point, the deepest first", {-10, -5, -4, -3, -2}, {0, 0, 0}, {-10, -10, -5}},
      {"at one point, the deepest third", {-5, -4, -10, -3, -2}, {0, 0, 0}, {-10, -5, -4}},
      {"the others' distances wrapped", {-10, -5, -4, -3, -2}, far, {-10, -10, -5}},
      {"one other point apart", {-10, -5, -4, -3, -2}, {65536, 0, 0}, {-10, -5, -4}},
  };
  for (const Case& c : cases) {
    Hits hits;
    for (const i32 depth : c.depths) {
      const bool deepest = depth == -10;
      // Only the depth -10 candidate sits at the origin; the other four all share c.elsewhere.
      hits.put({{0, -65536, 0}, deepest ? V{0, 0, 0} : c.elsewhere, depth});
    }
    keepFour(hits);
    std::vector<i32> kept;
    for (int i = 0; i < hits.count; ++i) kept.push_back(hits.hit[i].depth);
    EXPECT_EQ(kept, c.kept) << c.name;
  }
}

TEST_F(Contacts, a_ground_probe_takes_gaps_within_its_bounds_and_no_walls) {
  const int b = put(kBall, {kM, 0, 0}, {0, 0, 0});
  // The cases show a gap is taken from -(margin + 3277) up to margin - 1, and it is kept as the
  // hit's depth.
  const R margin = 1311;
  struct Case {
    const char* name;
    i32 gap;
    int found;
  };
  const Case cases[] = {{"deep: -(margin + 3277)", -(margin + 3277), 1},
                        {"one deeper", -(margin + 3278), 0},
                        {"at the margin", margin, 0},
                        {"just inside it", margin - 1, 1}};
  for (const Case& c : cases) {
    Hits hits;
    groundUnder(*scene.space, body(b), {0, c.gap, 0}, 16384, margin, hits);
    ASSERT_EQ(hits.count, c.found) << c.name;
    if (c.found != 0) {
      EXPECT_EQ(hits.hit[0].depth, c.gap) << c.name;
    }
  }
  // An upright plane that is ground answers with a level normal: a wall.
  fixtures::Scene walled;
  ASSERT_TRUE(walled.load({{"owner", "group"},
                           {"wall",
                            "shape",
                            {},
                            names("shape", {"plane"}) + nums("ground", {kM}) +
                                nums("size", {4 * kM, 4 * kM}) + nums("at", {0, kM, 0})}}));
  BodyDef def;
  def.shape = kBall;
  def.size = {kM, 0, 0};
  def.position = {0, kM, 0};
  const int near = add(*walled.space, owner, 0, def);
  Vec3 normal;
  walled.space->groundAt({0, kM, 0}, kM, nullptr, 0, &normal, nullptr, 0);
  // This first confirms that the scene reports a near-level normal here, so that the empty result
  // below comes from the wall rule and not from missing ground.
  ASSERT_LT(normal.y, 205) << "the scene gives a wall here";
  Hits none;
  groundUnder(*walled.space, walled.space->rigid->bodies[near], {0, kM * 16, 0}, 16384, margin,
              none);
  EXPECT_EQ(none.count, 0);
}

TEST_F(Contacts, the_513th_manifold_is_refused_and_counted) {
  // 33 balls in one place: 528 pairs, high above the ground.
  for (int i = 0; i < 33; ++i) put(kBall, {kM, 0, 0}, {0, 10 * kM, 0});
  find();
  EXPECT_EQ(world().manifoldCount, kMaxManifolds);
  EXPECT_EQ(world().overflows, 528 - kMaxManifolds);
  EXPECT_EQ(world().manifolds[kMaxManifolds - 1].count, 1) << "those made stay";
}

TEST_F(Contacts, a_cached_point_within_tolerance_resumes_its_impulses) {
  const int a = put(kBox, {2 * kM, kM, 2 * kM}, {0, 5 * kM, 0}, 1);
  const int b = put(kBall, {kM, 0, 0}, {0, 5 * kM + kM, 0});
  // One step stores the ball-on-box contact; its key packs a's index into the high 16 bits and b's
  // into the low 16 bits. The impulses are then overwritten with values the tests can recognise.
  step(*scene.space);  // writes the cache
  ASSERT_EQ(world().cacheCount, 1);
  CacheEntry& e = world().cache[0];
  ASSERT_EQ(e.key, static_cast<u32>(a) << 16 | static_cast<u32>(b));
  e.normalImpulse[0] = 1234;
  e.tangentImpulse1[0] = 56;
  e.tangentImpulse2[0] = -78;
  // The tolerance is 0.15 of a's reach, held to 0.08 m: 5243.
  struct Case {
    const char* name;
    i32 along;
    i32 impulse;
  };
  // The ball returns to its cached height and is shifted sideways. A shift of 5242 resumes all
  // three impulses, while a shift of 5243, equal to the tolerance, starts them from zero.
  const Case cases[] = {{"moved within", 5242, 1234}, {"moved as far", 5243, 0}};
  for (const Case& c : cases) {
    // The height 6 * kM * 16 is the ball's starting height in body units. Velocity is zeroed so
    // that only the placement differs between the two cases.
    body(b).pos = {c.along, 6 * kM * 16, 0};
    body(b).vel = {0, 0, 0};
    find();
    ASSERT_EQ(pairs(), 1) << c.name;
    const Contact& p = world().manifolds[0].points[0];
    EXPECT_EQ(p.normalImpulse, c.impulse) << c.name;
    EXPECT_EQ(p.tangentImpulse1, c.impulse == 0 ? 0 : 56) << c.name;
    EXPECT_EQ(p.tangentImpulse2, c.impulse == 0 ? 0 : -78) << c.name;
  }
}

TEST(RigidBasis, tangents_complete_the_normal_with_their_fallbacks) {
  // The normals are straight up, along x, along -z, and an equal diagonal (37837 × √3 ≈ 65536, so
  // it is unit length). The tolerances allow for fixed-point rounding.
  const V normals[] = {{0, 65536, 0}, {65536, 0, 0}, {0, 0, -65536}, {37837, 37837, 37837}};
  for (const V& n : normals) {
    V t1, t2;
    basis(n, t1, t2);
    EXPECT_NEAR(dot(n, t1), 0, 4);
    EXPECT_NEAR(dot(n, t2), 0, 4);
    EXPECT_NEAR(dot(t1, t2), 0, 4);
    EXPECT_NEAR(len(t1), 65536, 8);
    EXPECT_NEAR(len(t2), 65536, 8);
  }
  V t1, t2;
  // With a zero normal there is nothing to be perpendicular to, and t1 falls back to the x axis.
  basis({0, 0, 0}, t1, t2);
  EXPECT_EQ(t1, (V{65536, 0, 0})) << "no normal: the x axis";
}

}  // namespace
}  // namespace vk::rigid
