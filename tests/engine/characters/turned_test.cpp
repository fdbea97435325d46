// A vector turned by a quaternion agrees with the same turn as a rotation matrix, and the
// identity leaves it exactly as it was.
#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>

#include "engine/characters/walk.h"

namespace vk::turned_tests {
namespace {

TEST(Turned, AgreesWithTheRotationMatrix) {
  struct Case {
    const char* name;
    Quat q;
    Vec3 v;
    Vec3 expected;
  };
  const Case cases[] = {
      {"identity", {}, {123, -4567, 8901}, {123, -4567, 8901}},
      {"yaw a quarter turn takes +z to +x", yaw(0x4000), {0, 0, kOne}, {kOne, 0, 0}},
      {"yaw a quarter turn takes +x to -z", yaw(0x4000), {kOne, 0, 0}, {0, 0, -kOne}},
      {"pitch a quarter turn takes +y to +z", pitch(0x4000), {0, kOne, 0}, {0, 0, kOne}},
      {"roll a half turn takes +x to -x", roll(0x8000), {kOne, 0, 0}, {-kOne, 0, 0}},
      {"a long vector", yaw(0x4000), {0, 0, 400 * kOne}, {400 * kOne, 0, 0}},
  };
  for (const Case& c : cases) {
    const Vec3 got = turned(c.q, c.v);
    const Vec3 matrix = rotate(compose(c.q, {}), c.v);
    // Both round every product; a long vector carries the quaternion's own rounding.
    const int slack = 4 + (std::abs(c.v.x) + std::abs(c.v.y) + std::abs(c.v.z)) / 2048;
    for (const auto& [a, b] : {std::pair{got.x, c.expected.x}, std::pair{got.y, c.expected.y},
                               std::pair{got.z, c.expected.z}, std::pair{got.x, matrix.x},
                               std::pair{got.y, matrix.y}, std::pair{got.z, matrix.z}}) {
      EXPECT_NEAR(a, b, slack) << c.name;
    }
  }
  EXPECT_EQ(turned({}, {123, -4567, 8901}), (Vec3{123, -4567, 8901}));
}

}  // namespace
}  // namespace vk::turned_tests
