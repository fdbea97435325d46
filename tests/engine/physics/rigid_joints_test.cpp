// The joint solver between real bodies: what a hinge and a slider measure, what the locking
// rows hold, and how motors, springs and limits act along the free axis.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/physics/rigid_world.h"
#include "tests/support/scenes.h"

namespace vk::rigid_joints_tests {
namespace {

using namespace vk::rigid;

// Each test gets a scene with one group entity, "owner", whose id owns the bodies added straight
// into the rigid world. Bodies are addressed by the index that add returns, and join takes the
// same indices.
struct Joined {
  fixtures::Scene scene;
  Space& space() { return *scene.space; }
  World& world() { return *scene.space->rigid; }
  Body& body(int i) { return world().bodies[i]; }

  Joined() { EXPECT_TRUE(scene.load({{"owner", "group"}})); }

  // Every box has the same size and density. Gravity is set per box and is zero unless passed, so
  // most tests see only the joint's own forces.
  int box(Vec3 at, bool fixed = false, Vec3 gravity = {}) {
    BodyDef def;
    def.size = {2048, 2048, 2048};
    def.position = at;
    def.density = 4096;
    def.fixed = fixed ? 1 : 0;
    def.gravity = gravity;
    return add(space(), writers::id("owner"), 0, def);
  }
  // Each test makes a single joint, so the first slot of the world's joints is the one join made.
  J& joint() { return world().joints[0]; }
  // The space's tick is advanced before each step, one scene tick at a time.
  void ticks(int n) {
    for (int i = 0; i < n; ++i) {
      ++space().tick;
      step(space());
    }
  }
  // The joint's measured coordinate from its current frame. For a hinge it is the turn in radians
  // times 65536, as the first test checks, and for a slider it is the travel.
  R value() { return valueOf(frameOf(world(), joint()), joint()); }
};

// Builds a quaternion at 65536 per unit for a turn of the given degrees about the unit axis (x, y,
// z), using the half angle h = degrees·π/360. For example, 90 about y gives y = w = round(sin
// 45°·65536) = 46341.
Q turn(double degrees, double x, double y, double z) {
  const double h = degrees * M_PI / 360.0;
  const double s = std::sin(h) * 65536.0;
  return {static_cast<i32>(std::lround(x * s)), static_cast<i32>(std::lround(y * s)),
          static_cast<i32>(std::lround(z * s)),
          static_cast<i32>(std::lround(std::cos(h) * 65536.0))};
}

TEST(JointSolver, a_hinge_measures_its_turn_about_the_axis_within_pi) {
  Joined j;
  const int a = j.box({0, 0, 0}, true), b = j.box({4096, 0, 0});
  Joint def;
  def.type = kHinge;
  def.axis = {0, 4096, 0};
  ASSERT_TRUE(join(j.space(), a, b, def, 1));
  // orient follows every write of rot before the joint is measured.
  j.body(b).rot = turn(90, 0, 1, 0);
  orient(j.body(b));
  // The solver's sign is the other way round from the property's.
  EXPECT_NEAR(std::abs(j.value()), 102943, 16);
  // This loop sweeps past ±180 degrees. The value must stay within π·65536 = 205887 and match the
  // angle wrapped into ±180. For example, d = 300 wraps to -60 degrees, so |v| ≈ 68629. Only
  // magnitudes are compared because of the sign difference.
  for (int d = -350; d <= 350; d += 25) {
    j.body(b).rot = turn(d, 0, 1, 0);
    orient(j.body(b));
    const R v = j.value();
    EXPECT_LE(std::abs(v), 205887 + 16) << d << " degrees";
    const double wrapped = std::remainder(static_cast<double>(d), 360.0) * M_PI / 180.0 * 65536.0;
    EXPECT_NEAR(std::abs(v), std::abs(wrapped), 400) << d << " degrees";
  }
}

TEST(JointSolver, a_hinge_leaves_its_axis_free_and_resists_other_turns) {
  Joined j;
  const int a = j.box({0, 0, 0}, true), b = j.box({4096, 0, 0});
  Joint def;
  def.type = kHinge;
  def.axis = {0, 4096, 0};
  def.anchor = {4096, 0, 0};  // b's centre: b turns about its own axis
  ASSERT_TRUE(join(j.space(), a, b, def, 1));
  // Spin about the hinge axis must come through one solve nearly whole, with no angular impulse
  // stored. Spin about x must fall below a tenth of its start, 13107, within four solves.
  j.body(b).spin = {0, 131072, 0};
  solveJoint(j.world(), j.joint(), true);
  EXPECT_NEAR(j.body(b).spin.y, 131072, 2000) << "about the axis";
  EXPECT_EQ(j.joint().angularImpulse, (V{0, 0, 0}));
  j.body(b).spin = {131072, 0, 0};
  for (int i = 0; i < 4; ++i) solveJoint(j.world(), j.joint(), true);
  EXPECT_LT(std::abs(j.body(b).spin.x), 13107) << "about a perpendicular axis";
}

TEST(JointSolver, a_slider_measures_travel_and_holds_the_rest) {
  Joined j;
  const int a = j.box({0, 0, 0}, true), b = j.box({4096, 0, 0});
  Joint def;
  def.type = kSlider;
  def.axis = {4096, 0, 0};
  ASSERT_TRUE(join(j.space(), a, b, def, 1));
  j.body(b).pos.x += 19661;  // 0.3 m along
  EXPECT_NEAR(j.value(), 19661, 4);
  // The body is thrown along the axis, across it and spinning. After 30 ticks the axial speed
  // stays above 60000 of its 65536. The sideways offset must stay under 1311, as in the ball
  // test's 2 cm, and the y turn under 655.
  j.body(b).vel = {65536, 65536, 0};
  j.body(b).spin = {0, 65536, 0};
  j.ticks(30);
  const Frame3 f = frameOf(j.world(), j.joint());
  EXPECT_GT(j.body(b).vel.x, 60000) << "travel stays free";
  EXPECT_GT(f.d.x, 19661 + 30000) << "and it travelled";
  EXPECT_LT(std::abs(f.d.y), 1311) << "sideways is resisted";
  EXPECT_LT(std::abs(j.body(b).rot.y), 655) << "turning is resisted";
}

TEST(JointSolver, ball_joints_and_joints_to_the_world_hold_their_anchors) {
  const Vec3 g{0, -40141, 0};
  struct Case {
    const char* name;
    bool toWorld;
  };
  for (const Case& c : {Case{"ball between two bodies", false}, Case{"ball to the world", true}}) {
    Joined j;
    const int a = j.box({0, 4096, 0}, false, g);
    // Passing -1 as the second body joins a to the world rather than to a second box.
    const int b = c.toWorld ? -1 : j.box({4096, 4096, 0}, false, g);
    // Only the two-body case gets a start along z, so that pair swings out of the plane through
    // the anchor.
    if (!c.toWorld) j.body(a).vel = {0, 0, 196608};
    Joint def;
    def.type = kBallJoint;
    def.anchor = {2048, 2048, 0};
    ASSERT_TRUE(join(j.space(), a, b, def, 1));
    for (int t = 0; t < 120; ++t) {
      j.ticks(1);
      const Frame3 f = frameOf(j.world(), j.joint());
      ASSERT_LT(len(f.d), 1311) << c.name << ", tick " << t;  // within 2 cm
    }
    // 4096 * 16 is the start height at the body's scale, sixteen times the def's. The body must
    // end more than 3000 below it.
    EXPECT_LT(j.body(a).pos.y, 4096 * 16 - 3000) << c.name << ": it swings";
  }
}

TEST(JointSolver, a_motor_is_held_to_its_most_force_over_a_substep) {
  Joined j;
  const int a = j.box({0, 0, 0}, true), b = j.box({4096, 0, 0});
  Joint def;
  def.type = kHinge;
  def.axis = {0, 4096, 0};
  def.motor = 1;
  def.motorSpeed = 4096 * 50;
  def.maxForce = 4096 * 2;
  ASSERT_TRUE(join(j.space(), a, b, def, 1));
  // This is the cap on the motor row's impulse per solve: maxForce through wmul with 273. The
  // target speed 4096 * 50 stays far out of reach, so by the end the impulse must sit exactly at
  // the cap.
  const i32 most = wmul(j.joint().maxForce, 273);
  for (int t = 0; t < 30; ++t) {
    j.ticks(1);
    EXPECT_LE(std::abs(j.joint().axialImpulse[1]), most) << "tick " << t;
  }
  EXPECT_EQ(std::abs(j.joint().axialImpulse[1]), most) << "lagging far behind, it pushes its most";
  EXPECT_GT(std::abs(j.body(b).spin.y), 0);
}

TEST(JointSolver, a_spring_pulls_back_toward_where_the_joint_was_made) {
  Joined j;
  const int a = j.box({0, 0, 0}, true), b = j.box({4096, 0, 0});
  Joint def;
  def.type = kSlider;
  def.axis = {4096, 0, 0};
  def.spring = 4096 * 4;
  def.damping = 4096;
  ASSERT_TRUE(join(j.space(), a, b, def, 1));
  // b is displaced 16384 along the slider's axis from where the joint was made. One tick must turn
  // its velocity back, and 120 more must bring the value within 655.
  j.body(b).pos.x += 16384;
  j.ticks(1);
  EXPECT_LT(j.body(b).vel.x, 0) << "pulled back";
  j.ticks(120);
  EXPECT_LT(std::abs(j.value()), 655);
}

TEST(JointSolver, a_limited_hinge_at_its_upper_limit_pushes_only_back) {
  Joined j;
  const int a = j.box({0, 0, 0}, true), b = j.box({4096, 0, 0});
  Joint def;
  def.type = kHinge;
  def.axis = {0, 4096, 0};
  def.anchor = {4096, 0, 0};
  def.limited = 1;
  def.lower = -1024;
  def.upper = 1024;
  ASSERT_TRUE(join(j.space(), a, b, def, 1));
  J& joint = j.joint();
  // At the solver's upper bound, turning further out and then back in.
  j.body(b).rot = turn(14.3239, 0, 1, 0);  // 0.25 rad
  orient(j.body(b));
  const R at = j.value();
  // join keeps the limit at a larger scale than the def. Here upper 1024 stands against a measured
  // 0.25 rad, which is 0.25·65536 = 16384.
  ASSERT_NEAR(at, joint.upper, 400);
  // Because the solver's sign may oppose the property's, "outward" is taken from the side the
  // value lies on.
  const i32 outward = at > 0 ? 131072 : -131072;
  j.body(b).spin = {0, outward, 0};
  solveJoint(j.world(), joint, true);
  EXPECT_GE(joint.axialImpulse[3], 0);
  EXPECT_LT(std::abs(j.body(b).spin.y), 65536) << "held back at the limit";
  // The stored impulses of rows 2 and 3 are cleared, so the inward solve starts from nothing the
  // outward one left.
  joint.axialImpulse[2] = joint.axialImpulse[3] = 0;
  // Turned inward, the spin must come through unchanged and row 3 must store nothing, because the
  // limit pushes only away from itself.
  j.body(b).spin = {0, wrapNeg(outward), 0};
  solveJoint(j.world(), joint, true);
  EXPECT_EQ(joint.axialImpulse[3], 0) << "nothing pulls it toward the limit";
  EXPECT_EQ(j.body(b).spin.y, wrapNeg(outward));
}

}  // namespace
}  // namespace vk::rigid_joints_tests
