// The rigid world and its bodies: the block in the arena, the body and joint tables, what a
// definition becomes (sizes, masses, flags, rotations, springs), reading, freeing and
// pushing bodies.
#include "engine/physics/rigid_world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "engine/core/space.h"
#include "tests/support/scenes.h"
#include "tests/support/units.h"
#include "tools/writers/props_writer.h"

namespace vk::rigid {
namespace {

using writers::num;

// A scene with one owner entity, and bodies of plain definitions.
struct WorldScene : ::testing::Test {
  // Every body here belongs to the single entity owner. box() leaves the shape at the definition's
  // default and sets only size, position and fixed.
  fixtures::Scene scene;
  u32 owner = writers::id("owner");

  void SetUp() override { ASSERT_TRUE(scene.load({{"owner", "group"}})); }
  World& world() { return *scene.space->rigid; }
  Body& body(int i) { return world().bodies[i]; }
  int box(Vec3 size, Vec3 at = {}, u8 fixed = 0) {
    BodyDef def;
    def.size = size;
    def.position = at;
    def.fixed = fixed;
    return add(*scene.space, owner, 0, def);
  }
};

// Radians in Num from degrees.
Num radians(double degrees) {
  // Goes through double and then num, so results carry num's rounding.
  return num(degrees * 3.14159265358979 / 180);
}

TEST_F(WorldScene, a_full_table_refuses_the_257th_body_and_reuses_a_freed_slot) {
  // The slots fill in order from 0. The next add returns -1 and counts one overflow rather than
  // replacing a body.
  for (int i = 0; i < kMaxBodies; ++i) ASSERT_EQ(box({kM, kM, kM}), i);
  EXPECT_EQ(box({kM, kM, kM}), -1);
  EXPECT_EQ(world().overflows, 1);
  remove(*scene.space, 17);
  // The one freed slot, 17, is the slot the next add takes.
  EXPECT_EQ(box({kM, kM, kM}), 17);
  // Freeing the top slots lowers the high-water mark.
  remove(*scene.space, 255);
  remove(*scene.space, 254);
  // bodyCount is one past the highest slot in use, not the number of live bodies. With 17 refilled
  // and 254 and 255 freed, it is 254.
  EXPECT_EQ(world().bodyCount, 254);
}

TEST_F(WorldScene, sizes_become_half_sizes_within_their_bounds) {
  const int tiny = box({0, 0, 0});
  const int huge = box({40 * kM, 40 * kM, -40 * kM});
  // A size of 0 is raised to the smallest half size, 1638 internal units.
  EXPECT_EQ(body(tiny).half[0], 1638);
  EXPECT_EQ(body(tiny).half[2], 1638);
  // 40 m is held at a half size of 524288. The negative z size gives the same half, so its sign is
  // dropped.
  EXPECT_EQ(body(huge).half[1], 524288);
  EXPECT_EQ(body(huge).half[2], 524288);

  BodyDef capsule;
  capsule.shape = kCapsule;
  capsule.size = {num(0.4), num(0.3), 0};
  const int c = add(*scene.space, owner, 0, capsule);
  // For a capsule, x is the diameter and y the full height. At 0.3 m tall against 0.4 m across,
  // the straight part is 0 and the reach is just the radius.
  EXPECT_EQ(body(c).half[1], 0);
  EXPECT_EQ(body(c).reach, body(c).inner);
  EXPECT_EQ(body(c).inner, toWorld(num(0.4)) >> 1);
  capsule.size = {num(0.4), num(2), 0};
  const int tall = add(*scene.space, owner, 0, capsule);
  // At 2 m tall, the straight half is half the height less the radius, and the reach is the whole
  // half height.
  EXPECT_EQ(body(tall).half[1], (toWorld(num(2)) >> 1) - (toWorld(num(0.4)) >> 1));
  EXPECT_EQ(body(tall).reach, toWorld(num(2)) >> 1);
}

TEST_F(WorldScene, masses_come_from_density_or_mass_within_their_bounds) {
  BodyDef def;
  def.size = {kM, kM, kM};
  def.density = 0;
  // Density 0 does not mean infinite mass. It is raised to the same floor as 0.005, so both read
  // the same invMass below.
  const int none = add(*scene.space, owner, 0, def);
  def.density = num(0.005);  // also below 0.01
  const int low = add(*scene.space, owner, 0, def);
  def.density = kM;
  const int one = add(*scene.space, owner, 0, def);
  def.mass = 100 * kM;
  const int heavy = add(*scene.space, owner, 0, def);
  // A cube metre of density 0.01: 655 << 4 in the 2^20 scale.
  EXPECT_EQ(body(none).invMass, static_cast<i32>((u64{1} << 32) / (655 << 4)));
  EXPECT_EQ(body(low).invMass, body(none).invMass);
  // invMass is in 1/4096 units, so mass 1 gives 4096. A set mass wins over density, and 100 is cut
  // to 16, giving 4096 / 16 = 256.
  EXPECT_EQ(body(one).invMass, 4096);   // mass 1
  EXPECT_EQ(body(heavy).invMass, 256);  // held at 16
  // A unit cube of mass 1: (1 + 1) / 12 about each axis.
  EXPECT_NEAR(body(one).invInertia[0], 6.0 * 4096, 8);
}

TEST_F(WorldScene, fixed_bodies_are_awake_and_immovable) {
  BodyDef def;
  def.size = {kM, kM, kM};
  // Both definitions set asleep and a velocity, so the fixed body shows that fixed overrides both.
  def.asleep = 1;
  def.velocity = {kM, 0, 0};
  const int sleeper = add(*scene.space, owner, 0, def);
  def.fixed = 1;
  const int fixed = add(*scene.space, owner, 0, def);
  BodyNow now_;
  ASSERT_TRUE(now(*scene.space, sleeper, now_));
  EXPECT_EQ(now_.asleep, 1);
  ASSERT_TRUE(now(*scene.space, fixed, now_));
  EXPECT_EQ(now_.asleep, 0);
  EXPECT_EQ(now_.velocity, Vec3{});
  EXPECT_EQ(body(fixed).invMass, 0);
  EXPECT_EQ(body(fixed).invInertiaWorld.m[0], 0);

  // A push neither moves nor wakes a fixed body.
  body(fixed).flags &= static_cast<u8>(~kAwake);
  const Vec3 at{kM, 0, 0};
  // The awake flag was cleared by hand first, so the check below shows that push leaves it clear.
  push(*scene.space, fixed, {kM, kM, 0}, &at);
  EXPECT_EQ(body(fixed).vel, (V{0, 0, 0}));
  EXPECT_EQ(body(fixed).flags & kAwake, 0);
}

TEST_F(WorldScene, a_push_at_the_centre_only_changes_the_velocity) {
  const int b = box({kM, kM, kM}, {0, 2 * kM, 0});
  body(b).flags &= static_cast<u8>(~kAwake);
  // A sleeping body with a nonzero still timer, to show that push both wakes it and restarts the
  // timer.
  body(b).still = 500;
  const Vec3 centre{0, 2 * kM, 0};
  push(*scene.space, b, {kM, 0, 0}, &centre);
  // An impulse of kM on mass 1 gives kM * 16, because velocity is stored at sixteen times engine
  // scale.
  EXPECT_EQ(body(b).vel, (V{kM * 16, 0, 0}));
  EXPECT_EQ(body(b).spin, (V{0, 0, 0}));
  EXPECT_TRUE(moving(body(b)));
  EXPECT_EQ(body(b).still, 0);
  // Pushed along x above its centre, it turns about -z.
  const Vec3 above{0, 2 * kM + kM / 2, 0};
  // r × F with r = (0, h, 0) and F = (f, 0, 0) is (0, 0, -h f), so the spin on z is negative and
  // the spin on x stays 0.
  push(*scene.space, b, {kM, 0, 0}, &above);
  EXPECT_LT(body(b).spin.z, 0);
  EXPECT_EQ(body(b).spin.x, 0);
}

TEST_F(WorldScene, rotations_are_made_unit_or_the_identity) {
  BodyDef def;
  def.size = {kM, kM, kM};
  def.rotation = {0, 0, 0, 0};
  // An all-zero rotation becomes the identity, where w = 65536 is the unit in Q.
  EXPECT_EQ(body(add(*scene.space, owner, 0, def)).rot, (Q{0, 0, 0, 65536}));
  def.rotation = {0, 0, 0, 1};  // too short to turn
  EXPECT_EQ(body(add(*scene.space, owner, 0, def)).rot, (Q{0, 0, 0, 65536}));
  def.rotation = {0, 3 * kM, 0, 3 * kM};
  const Q q = body(add(*scene.space, owner, 0, def)).rot;
  // (0, 3, 0, 3) normalised is (0, 1/√2, 0, 1/√2), and 65536 / √2 ≈ 46341.
  EXPECT_NEAR(q.y, 46341, 2);
  EXPECT_NEAR(q.w, 46341, 2);
}

TEST_F(WorldScene, turns_of_matrices_take_every_branch) {
  struct Case {
    const char* name;
    Quat turn;
  };
  const Num h = 2896;  // half a turn's sine and cosine at 45 degrees
  // The three half turns have w = 0, so each matrix has a trace of -1. The last case has a
  // negative w, so the input lies in the other hemisphere.
  const std::vector<Case> cases = {
      {"identity", {0, 0, 0, kM}},     {"a quarter about y", {0, h, 0, h}},
      {"half about x", {kM, 0, 0, 0}}, {"half about y", {0, kM, 0, 0}},
      {"half about z", {0, 0, kM, 0}}, {"a quarter about x and more", {h, 0, 0, -h}},
  };
  for (const Case& c : cases) {
    const Quat q = turnOfMatrix(compose(c.turn, {}));
    // q and -q are the same turn, so the result's sign is flipped to agree with the input's before
    // the components are compared.
    const int sign =
        (q.x * c.turn.x + q.y * c.turn.y + q.z * c.turn.z + q.w * c.turn.w) < 0 ? -1 : 1;
    EXPECT_NEAR(q.x, sign * c.turn.x, 8) << c.name;
    EXPECT_NEAR(q.y, sign * c.turn.y, 8) << c.name;
    EXPECT_NEAR(q.z, sign * c.turn.z, 8) << c.name;
    EXPECT_NEAR(q.w, sign * c.turn.w, 8) << c.name;
  }
}

TEST_F(WorldScene, joins_refuse_bad_bodies_and_take_their_limits_and_axis) {
  const int a = box({kM, kM, kM});
  const int b = box({kM, kM, kM}, {2 * kM, 0, 0});
  Joint hinge;
  hinge.type = kHinge;
  hinge.limited = 1;
  hinge.lower = radians(30);
  hinge.upper = radians(10);
  // Each of these refusals leaves jointCount at 0: a body joined to itself, slot 7 which was never
  // filled, -1 as the first body, and a joint of type 0.
  EXPECT_FALSE(join(*scene.space, a, a, hinge, owner)) << "to itself";
  EXPECT_FALSE(join(*scene.space, a, 7, hinge, owner)) << "to a free slot";
  EXPECT_FALSE(join(*scene.space, -1, b, hinge, owner)) << "from no body";
  Joint none = hinge;
  none.type = 0;
  EXPECT_FALSE(join(*scene.space, a, b, none, owner)) << "type 0";
  EXPECT_EQ(world().jointCount, 0);

  // a is put to sleep before the join, to show that joining wakes it.
  body(a).flags &= static_cast<u8>(~kAwake);
  ASSERT_TRUE(join(*scene.space, a, b, hinge, owner));
  const J& j = world().joints[0];
  EXPECT_EQ(world().jointCount, 1);
  // With no axis given, the hinge axis is y, at 65536 per unit.
  EXPECT_EQ(j.axisA, (V{0, 65536, 0}));
  EXPECT_EQ(j.lower, -toWorld(radians(10)));
  EXPECT_EQ(j.upper, j.lower);
  EXPECT_EQ(j.b, 1);
  // The anchor as b sees it: a's centre, 2 m along b's -x.
  EXPECT_EQ(j.anchorB, (V{-2 * kM * 16, 0, 0}));
  EXPECT_TRUE(moving(body(a))) << "joining wakes a";

  Joint toWorld_ = hinge;
  toWorld_.axis = {0, 0, 3 * kM};
  // Passing -1 as the second body joins to kGround. The anchor is then kept as a world point
  // rather than in a body's frame.
  ASSERT_TRUE(join(*scene.space, b, -1, toWorld_, owner));
  EXPECT_EQ(world().joints[1].b, kGround);
  EXPECT_EQ(world().joints[1].axisA, (V{0, 0, 65535})) << "divided by its length, truncated";
  EXPECT_EQ(world().joints[1].anchorB, body(b).pos) << "the anchor's world point";
}

TEST_F(WorldScene, a_spring_gets_the_soft_rates_of_its_frequency_and_damping) {
  const int a = box({kM, kM, kM});
  Joint spring;
  spring.type = kHinge;
  spring.spring = 30 * kM;
  spring.damping = 10 * kM;
  ASSERT_TRUE(join(*scene.space, a, -1, spring, owner));
  // The exact values at 30 Hz and damping 10 are 9.0686, 0.94228 and 0.05772.
  const J& j = world().joints[0];
  // The rates are in units of 1/65536: 9.0686 × 65536 ≈ 594323, 0.94228 × 65536 ≈ 61753 and
  // 0.05772 × 65536 ≈ 3783.
  EXPECT_NEAR(j.biasRate, 594323, 600);
  EXPECT_NEAR(j.massScale, 61753, 60);
  EXPECT_NEAR(j.impulseScale, 3783, 10);
  spring.spring = 0;
  ASSERT_TRUE(join(*scene.space, a, -1, spring, owner));
  EXPECT_EQ(world().joints[1].biasRate, 0) << "rigid without a spring";
}

TEST_F(WorldScene, freed_bodies_read_false_and_their_owners_joints_go) {
  const int a = box({kM, kM, kM});
  const int b = box({kM, kM, kM}, {2 * kM, 0, 0});
  Joint fixed;
  fixed.type = kJointFixed;
  // Owner 99 names no entity in the scene, yet join takes it as the joints' owner.
  ASSERT_TRUE(join(*scene.space, a, b, fixed, 99));
  ASSERT_TRUE(join(*scene.space, a, -1, fixed, 99));
  remove(*scene.space, b);
  BodyNow out;
  EXPECT_FALSE(now(*scene.space, b, out));
  // Freeing b clears the a–b joint to type 0 and leaves a's joint to the ground.
  EXPECT_EQ(world().joints[0].type, 0) << "a joint of a freed body goes";
  EXPECT_EQ(counts(*scene.space).joints, 1);
  // Owner 99 has no bodies, yet its joints go.
  removeAll(*scene.space, 99);
  EXPECT_EQ(counts(*scene.space).joints, 0);
  EXPECT_EQ(counts(*scene.space).bodies, 1);
  // Removing the last owner frees every body and drops bodyCount to 0.
  removeAll(*scene.space, owner);
  EXPECT_EQ(world().bodyCount, 0);
}

TEST_F(WorldScene, bodies_are_read_placed_and_set_in_engine_numbers) {
  const int a = box({kM, kM, kM}, {kM, 2 * kM, 3 * kM});
  const int b = box({kM, kM, kM}, {-kM, 0, 0}, 1);
  setVelocity(*scene.space, a, {kM, 0, -kM}, {0, kM / 2, 0});
  // setVelocity on the fixed body b is ignored, while place still moves it.
  setVelocity(*scene.space, b, {kM, 0, 0}, {});
  place(*scene.space, b, {5 * kM, 0, 0}, {0, 0, 0, kM});
  std::vector<BodyNow> out(1);
  // bodiesOf returns the owner's whole count, 2, even though out has room for only one. The first
  // entry is a.
  EXPECT_EQ(bodiesOf(*scene.space, owner, out.data(), 1), 2);
  EXPECT_EQ(out[0].position, (Vec3{kM, 2 * kM, 3 * kM}));
  EXPECT_EQ(out[0].velocity, (Vec3{kM, 0, -kM}));
  EXPECT_EQ(out[0].spin, (Vec3{0, kM / 2, 0}));
  BodyNow fixedNow;
  ASSERT_TRUE(now(*scene.space, b, fixedNow));
  EXPECT_EQ(fixedNow.velocity, Vec3{}) << "a fixed body takes no velocity";
  EXPECT_EQ(fixedNow.position, (Vec3{5 * kM, 0, 0})) << "but is placed";
  const Counts c = counts(*scene.space);
  EXPECT_EQ(c.bodies, 2);
  // Only a counts as moving; the fixed body does not.
  EXPECT_EQ(c.moving, 1);
  EXPECT_EQ(jointValue(*scene.space, owner), 0);
  // At the bound, a position leaves whole rather than wrapping.
  body(a).pos.x = 0x7fffffff;
  ASSERT_TRUE(now(*scene.space, a, fixedNow));
  // 134217728 is 2^31 / 16, one past 0x7fffffff / 16, so the read does not wrap to a negative.
  EXPECT_EQ(fixedNow.position.x, 134217728);
}

TEST(RigidArena, an_arena_too_small_makes_no_world_and_counts_the_request) {
  fixtures::Scene scene;
  ASSERT_TRUE(scene.load({{"owner", "group"}}));
  // 4096 bytes are fewer than sizeof(World), so the first add cannot make the world.
  std::vector<u8> room(4096);
  Arena small(room.data(), room.size());
  scene.space->arena = &small;
  BodyDef def;
  def.size = {kM, kM, kM};
  EXPECT_EQ(add(*scene.space, 1, 0, def), -1);
  EXPECT_EQ(small.shortfalls, 1u);
  // The shortfall records the full size that was asked for, not the difference.
  EXPECT_EQ(small.bytesShort, sizeof(World));
  EXPECT_EQ(scene.space->rigid, nullptr);
  scene.space->arena = nullptr;
  // With no arena at all, add fails as well, and no body is counted.
  EXPECT_EQ(add(*scene.space, 1, 0, def), -1);
  EXPECT_EQ(counts(*scene.space).bodies, 0);
}

}  // namespace
}  // namespace vk::rigid
