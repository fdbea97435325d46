// The integer arctangent in degrees, to the unit of the last place other screens give.
#include <gtest/gtest.h>

#include "engine/physics/joints.h"

namespace vk {
namespace {

// atan2Degrees(a, b) works in units of 1/4096 degree. a is the side that gives +90 and b the side
// that gives 0, and 0, 0 gives 0. The answers are not mirrored: +90 comes out 1 unit over, while
// -90 comes out 2 units over in size.
TEST(JointAngles, atan2_degrees_matches_the_integer_polynomial) {
  constexpr Num kDeg = 4096;
  struct Case {
    const char* what;
    Num a, b;
    Num degrees;
  };
  const Case cases[] = {
      {"both 0", 0, 0, 0},
      {"along +b", 0, 4096, 0},
      {"exactly 45 degrees", 4096, 4096, 45 * kDeg},
      {"a half turn is 3 units past 180", 0, -4096, 180 * kDeg + 3},
      {"a quarter turn is 1 unit past 90", 4096, 0, 90 * kDeg + 1},
      {"minus a quarter turn", -4096, 0, -90 * kDeg - 2},
      {"minus 135 degrees", -4096, -4096, -(135 * kDeg + 3)},
      {"long vectors drop fraction bits alike", 0x40000000, 0x40000000, 45 * kDeg},
      {"the most negative sine", -2147483647 - 1, 0, -90 * kDeg - 2},
  };
  // The last two cases check that long inputs give the same answers as 4096-long ones, including
  // the most negative 32-bit value, whose negation does not fit in 32 bits.
  for (const Case& c : cases) {
    EXPECT_EQ(joints::atan2Degrees(c.a, c.b), c.degrees) << c.what;
  }

  // Monotonic through the first octant: no step of the polynomial goes backwards.
  Num last = -1;
  // Steps of 16 from 0 to 4096, against b at 4096, sweep from 0 to 45 degrees.
  for (Num a = 0; a <= 4096; a += 16) {
    const Num d = joints::atan2Degrees(a, 4096);
    EXPECT_GE(d, last) << a;
    last = d;
  }
}

// angleAbout measures the turn from one vector to the other about the axis, counting only their
// parts across the axis. When either vector lies along the axis, or as near it as {1, 4096, 0},
// the answer is 0.
TEST(JointAngles, angle_about_an_axis_and_turns_from_degrees) {
  constexpr Num kDeg = 4096;
  const Vec3 up{0, 4096, 0};
  struct Angled {
    const char* what;
    Vec3 axis, from, to;
    Num degrees;
  };
  const Angled angled[] = {
      {"+z onto +x about y is a quarter turn", up, {0, 0, 4096}, {4096, 0, 0}, 90 * kDeg + 1},
      {"and back is minus a quarter turn", up, {4096, 0, 0}, {0, 0, 4096}, -90 * kDeg - 2},
      {"the parts along the axis do not count",
       up,
       {0, 4096, 4096},
       {4096, -8192, 0},
       90 * kDeg + 1},
      {"from along the axis", up, {0, 4096, 0}, {4096, 0, 0}, 0},
      {"to along the axis", up, {4096, 0, 0}, {0, -4096, 0}, 0},
      {"nearly along the axis", up, {1, 4096, 0}, {4096, 0, 0}, 0},
  };
  for (const Angled& c : angled) {
    EXPECT_EQ(joints::angleAbout(c.axis, c.from, c.to), c.degrees) << c.what;
  }

  struct Turned {
    const char* what;
    Vec3 axis;
    Num degrees;
    Quat turn;
  };
  // Quats are x, y, z, w. In the sine table a quarter turn is 0x4000, so the w of a quarter turn
  // is sin(0x2000 + 0x4000), the cosine of its half-angle.
  const Turned turned[] = {
      {"a quarter turn has the half-angle 0x2000", up, 90 * kDeg, {0, sin(0x2000), 0, sin(0x6000)}},
      {"no turn", up, 0, {0, 0, 0, 4096}},
      {"a half turn needs the 64-bit product", up, 180 * kDeg, {0, 4096, 0, 0}},
      {"about x", {4096, 0, 0}, 180 * kDeg, {4096, 0, 0, 0}},
  };
  for (const Turned& c : turned) {
    EXPECT_EQ(joints::about(c.axis, c.degrees), c.turn) << c.what;
  }
  // The turn is the one angleAbout measures: +z goes to +x about y.
  const Vec3 z = rotate(compose(joints::about(up, 90 * kDeg), {}), {0, 0, 4096});
  EXPECT_NEAR(z.x, 4096, 2);
  EXPECT_NEAR(z.z, 0, 2);
}

}  // namespace
}  // namespace vk
