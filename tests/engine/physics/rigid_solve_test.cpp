// The contact solver on hand-made manifolds between real bodies: how deep overlaps are pushed
// out, how a gap may close, what the relax pass does, how friction and rolling are bounded,
// which soft parameters a pair gets, and that an immovable partner is left alone.
#include <gtest/gtest.h>

#include "engine/physics/rigid_world.h"
#include "tests/support/scenes.h"

namespace vk::rigid_solve_tests {
namespace {

using namespace vk::rigid;

// A world of bodies made by `add` in a scene of its own, with no gravity.
struct Bodies {
  fixtures::Scene scene;
  World* world = nullptr;

  Bodies() { EXPECT_TRUE(scene.load({{"owner", "group"}})); }

  int ball(Num diameter, Vec3 at, bool fixed = false) {
    return body(kBall, {diameter, diameter, diameter}, at, fixed);
  }
  int box(Vec3 size, Vec3 at, bool fixed = false) { return body(kBox, size, at, fixed); }
  int body(u8 shape, Vec3 size, Vec3 at, bool fixed) {
    BodyDef def;
    def.shape = shape;
    def.size = size;
    def.position = at;
    def.density = 4096;
    def.fixed = fixed ? 1 : 0;
    const int index = add(*scene.space, writers::id("owner"), 0, def);
    world = scene.space->rigid;
    return index;
  }
  Body& operator[](int i) { return world->bodies[i]; }

  // One manifold of one point between a and b (kGround for the ground), its arms from the
  // bodies' centres, its masses filled as the step fills them.
  Manifold& contact(int a, int b, V normal, V rA, i32 separation, i32 friction = 0,
                    i32 rolling = 0) {
    Manifold& m = world->manifolds[world->manifoldCount++];
    m = {};
    m.a = static_cast<u16>(a);
    m.b = static_cast<u16>(b);
    m.count = 1;
    m.friction = friction;
    m.rolling = rolling;
    Contact& c = m.points[0];
    Body& ba = world->bodies[a];
    Body* bb = b == kGround ? nullptr : &world->bodies[b];
    c.normal = normal;
    basis(normal, c.tangent1, c.tangent2);
    c.rA = rA;
    c.rB = bb != nullptr ? sub(add(rA, ba.pos), bb->pos) : V{0, 0, 0};
    c.localA = tmul(ba.basis, c.rA);
    c.localB = bb != nullptr ? tmul(bb->basis, c.rB) : V{0, 0, 0};
    // As contact finding makes it: the depth measured at the tick's start.
    c.separation0 = wrapSub(separation, dot(normal, sub(c.rB, c.rA)));
    const Pair pair{&ba, bb, moving(ba), bb != nullptr && moving(*bb)};
    c.normalMass = massAlong(pair, c.rA, c.rB, c.normal);
    c.tangentMass1 = massAlong(pair, c.rA, c.rB, c.tangent1);
    c.tangentMass2 = massAlong(pair, c.rA, c.rB, c.tangent2);
    return m;
  }
  // Speed of b's point less a's along the normal; negative while closing.
  i32 closing(const Manifold& m) {
    const Contact& c = m.points[0];
    const Body& a = world->bodies[m.a];
    V rel = neg(add(a.vel, cross(a.spin, c.rA)));
    if (m.b != kGround) {
      const Body& b = world->bodies[m.b];
      rel = add(rel, add(b.vel, cross(b.spin, c.rB)));
    }
    return dot(c.normal, rel);
  }
};

constexpr V kDown{0, -kUnit, 0};
constexpr V kUp{0, kUnit, 0};

TEST(ContactSolver, a_deep_overlap_between_moving_bodies_is_pushed_out_at_3_metres_a_second) {
  Bodies w;
  const int a = w.ball(4096, {0, 0, 0}), b = w.ball(4096, {0, 2048, 0});
  Manifold& m = w.contact(a, b, kUp, {0, 32768, 0}, -32768);
  const i32 mass = m.points[0].normalMass;
  solveContacts(*w.world, true);
  // 594323 * s >> 16 would ask for 4.53 m/s; the bias is held at -196608.
  EXPECT_EQ(m.points[0].normalImpulse, wrapNeg(wmul(wmul(61753, mass), -196608)));
  EXPECT_EQ(m.points[0].maxNormalImpulse, m.points[0].normalImpulse);
  EXPECT_GT(w.closing(m), 0);
}

TEST(ContactSolver, a_gap_may_close_within_one_substep_and_no_further) {
  struct Case {
    const char* name;
    i32 speed;
    i32 after;  // closing speed left
    bool pushed;
  };
  for (const Case& c :
       {Case{"3 m/s", 196608, 157200, true}, Case{"2 m/s", 131072, 131072, false}}) {
    Bodies w;
    const int ball = w.ball(4096, {0, 8192, 0});
    w[ball].vel = {0, -c.speed, 0};
    Manifold& m = w.contact(ball, kGround, kDown, {0, -32768, 0}, 655);
    solveContacts(*w.world, true);
    EXPECT_NEAR(-w.closing(m), c.after, 2) << c.name;
    EXPECT_EQ(m.points[0].normalImpulse > 0, c.pushed) << c.name;
  }
}

TEST(ContactSolver, the_relax_pass_removes_closing_speed_and_pushes_nothing_out) {
  Bodies w;
  const int ball = w.ball(4096, {0, 8192, 0});
  Manifold& m = w.contact(ball, kGround, kDown, {0, -32768, 0}, -16384);
  solveContacts(*w.world, false);
  EXPECT_EQ(m.points[0].normalImpulse, 0) << "overlapping at rest";
  w[ball].vel = {0, -65536, 0};
  solveContacts(*w.world, false);
  EXPECT_NEAR(w.closing(m), 0, 2);
  EXPECT_LE(w[ball].vel.y, 2);
}

TEST(ContactSolver, soft_parameters_follow_whether_both_sides_move) {
  // Overlapping at rest by 1 cm: the solve pass asks for s * rate of speed, softened.
  struct Case {
    const char* name;
    bool onGround;
    i32 rate, massScale;
  };
  for (const Case& c : {Case{"ball on the ground", true, 1145368, 63657},
                        Case{"ball on a ball", false, 594323, 61753}}) {
    Bodies w;
    const int a = w.ball(4096, {0, 8192, 0});
    const int b = c.onGround ? int{kGround} : w.ball(4096, {0, 16384, 0});
    Manifold& m =
        w.contact(a, b, c.onGround ? kDown : kUp, {0, c.onGround ? -32768 : 32768, 0}, -655);
    const i32 mass = m.points[0].normalMass;
    solveContacts(*w.world, true);
    EXPECT_EQ(m.points[0].normalImpulse, wrapNeg(wmul(wmul(c.massScale, mass), wmul(-655, c.rate))))
        << c.name;
  }
}

TEST(ContactSolver, friction_holds_each_tangent_within_its_share_of_the_push) {
  Bodies w;
  const int ball = w.ball(4096, {0, 8192, 0});
  w[ball].vel = {400000, -131072, 300000};  // sliding fast on a diagonal, pressing down
  Manifold& m = w.contact(ball, kGround, kDown, {0, -32768, 0}, 0, 32768);
  for (int pass = 0; pass < 3; ++pass) {
    solveContacts(*w.world, true);
    const Contact& c = m.points[0];
    const i32 bound = wmul(32768, c.normalImpulse);
    ASSERT_GT(c.normalImpulse, 0);
    EXPECT_LE(std::abs(c.tangentImpulse1), bound) << "pass " << pass;
    EXPECT_LE(std::abs(c.tangentImpulse2), bound) << "pass " << pass;
    EXPECT_TRUE(std::abs(c.tangentImpulse1) == bound || std::abs(c.tangentImpulse2) == bound)
        << "a fast slide is resisted at the bound, pass " << pass;
  }
}

TEST(ContactSolver, rolling_is_bounded_by_the_rolling_body_radius) {
  // A ball of 0.2 m radius spinning on a fixed 2 m box: the box is a, the ball b.
  struct Case {
    const char* name;
    i32 rolling;
  };
  for (const Case& c : {Case{"rolling", 6554}, Case{"none", 0}}) {
    Bodies w;
    const int box = w.box({8192, 8192, 8192}, {0, 0, 0}, true);
    const int ball = w.ball(1638, {0, 4915, 0});
    w[ball].spin = {0, 0, 3000000};
    w[ball].vel = {0, -65536, 0};
    Manifold& m = w.contact(box, ball, kUp, {0, 65536, 0}, 0, 0, c.rolling);
    const V boxSpin = w[box].spin;
    solveContacts(*w.world, true);
    const i32 total = m.points[0].normalImpulse;
    ASSERT_GT(total, 0) << c.name;
    const i32 bound = wmul(wmul(c.rolling, w[ball].inner), total);
    EXPECT_EQ(std::abs(m.rollImpulse.z), bound) << c.name;
    EXPECT_EQ(m.rollImpulse.x, 0) << c.name;
    EXPECT_EQ(w[box].spin, boxSpin) << c.name;
  }
}

TEST(ContactSolver, a_sleeping_partner_is_not_moved) {
  Bodies w;
  const int sleeper = w.box({8192, 8192, 8192}, {0, 0, 0});
  const int ball = w.ball(4096, {0, 12288, 0});
  w[sleeper].flags &= static_cast<u8>(~kAwake);
  w[ball].vel = {65536, -196608, 0};
  Manifold& m = w.contact(sleeper, ball, kUp, {0, 65536, 0}, -1000, 39321, 3277);
  solveContacts(*w.world, true);
  solveContacts(*w.world, false);
  EXPECT_GT(m.points[0].normalImpulse, 0);
  EXPECT_EQ(w[sleeper].vel, (V{0, 0, 0}));
  EXPECT_EQ(w[sleeper].spin, (V{0, 0, 0}));
  EXPECT_GE(w.closing(m), 0);
}

TEST(ContactSolver, manifolds_of_two_bodies_that_do_not_move_are_skipped) {
  Bodies w;
  const int a = w.box({8192, 8192, 8192}, {0, 0, 0}, true);
  const int b = w.box({4096, 4096, 4096}, {0, 12288, 0});
  w[b].flags &= static_cast<u8>(~kAwake);
  Manifold& m = w.contact(a, b, kUp, {0, 32768, 0}, -6554);
  solveContacts(*w.world, true);
  EXPECT_EQ(m.points[0].normalImpulse, 0);
}

}  // namespace
}  // namespace vk::rigid_solve_tests
