// Reading joints from properties: their kinds, axes, limits put in order, motors and the
// defaults that depend on the kind.
#include <gtest/gtest.h>

#include "engine/core/hash.h"
#include "engine/physics/joints.h"
#include "tests/support/scenes.h"
#include "tools/writers/props_writer.h"

namespace vk::joints {
namespace {

using writers::num;

// Each case writes the same motor, goal, axis and limits and changes only the joint word, so any
// difference in the read Def comes from that kind's defaults and rules.
TEST(JointRead, reads_kinds_limits_motors_and_defaults) {
  struct Case {
    const char* what;
    const char* joint;
    bool limits;
    bool read;
    Def expected;
  };
  // The limits are written as 30 then -30, but read must store them in order, with lo -30 and hi
  // 30; the motor word "angle" reads as 2.
  Def hinge;
  hinge.type = 2;
  hinge.limited = 1;
  hinge.lo = num(-30);
  hinge.hi = num(30);
  hinge.motor = 2;
  hinge.goal[0] = num(10);
  hinge.strength = 720 * kOne;
  hinge.motorSpeed = 180 * kOne;
  // A slider keeps the hinge's limits and motor but defaults to strength 8 and top speed 1 (in
  // kOne units).
  Def slider = hinge;
  slider.type = 3;
  slider.strength = 8 * kOne;
  slider.motorSpeed = kOne;
  // A wheel ends up with no limits, even though the props give them.
  Def wheel = hinge;
  wheel.type = 5;
  wheel.limited = 0;
  wheel.lo = wheel.hi = 0;
  const Case cases[] = {
      {"a hinge with limits the wrong way round", "hinge", true, true, hinge},
      {"a slider's own defaults", "slider", true, true, slider},
      {"a wheel has no limits", "wheel", true, true, wheel},
      {"an unknown word", "spring", true, false, {}},
  };
  fixtures::Kinds kinds;
  for (const Case& c : cases) {
    fixtures::Scene scene;
    writers::Bytes props;
    writers::putNames(props, "joint", {c.joint});
    writers::putNames(props, "motor", {"angle"});
    writers::putNums(props, "goal", {num(10)});
    // The axis is written 2 m long along y and must read back as the unit vector {0, kOne, 0},
    // with across coming out as +x.
    writers::putNums(props, "axis", {0, num(2), 0});
    if (c.limits) writers::putNums(props, "limits", {num(30), num(-30)});
    ASSERT_TRUE(scene.load({{"j", "fixture", {}, props}})) << c.what;
    Def d;
    EXPECT_EQ(read(scene.find("j")->props, d), c.read) << c.what;
    // An unknown joint word makes read return false, so no field is checked.
    if (!c.read) continue;
    EXPECT_EQ(d.type, c.expected.type) << c.what;
    EXPECT_EQ(d.limited, c.expected.limited) << c.what;
    EXPECT_EQ(d.lo, c.expected.lo) << c.what;
    EXPECT_EQ(d.hi, c.expected.hi) << c.what;
    EXPECT_EQ(d.motor, 2) << c.what;
    EXPECT_EQ(d.goal[0], num(10)) << c.what;
    EXPECT_EQ(d.strength, c.expected.strength) << c.what;
    EXPECT_EQ(d.motorSpeed, c.expected.motorSpeed) << c.what;
    EXPECT_EQ(d.axis, (Vec3{0, kOne, 0})) << c.what;
    EXPECT_EQ(d.across, (Vec3{kOne, 0, 0})) << c.what;
  }
  // Props with no bytes at all also read as false.
  Props none;
  Def d;
  EXPECT_FALSE(read(none, d));
}

}  // namespace
}  // namespace vk::joints
