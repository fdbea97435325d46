// The integer arctangent in degrees, to the unit of the last place other screens give.
#include <gtest/gtest.h>

#include "engine/physics/joints.h"

namespace vk {
namespace {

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
  for (const Case& c : cases) {
    EXPECT_EQ(joints::atan2Degrees(c.a, c.b), c.degrees) << c.what;
  }

  // Monotonic through the first octant: no step of the polynomial goes backwards.
  Num last = -1;
  for (Num a = 0; a <= 4096; a += 16) {
    const Num d = joints::atan2Degrees(a, 4096);
    EXPECT_GE(d, last) << a;
    last = d;
  }
}

}  // namespace
}  // namespace vk
