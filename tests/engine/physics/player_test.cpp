// The rules movers and scripts' moves share: the steepest walkable slope and degrees as
// angles.
#include "engine/physics/player.h"

#include <gtest/gtest.h>

#include <vector>

#include "tools/writers/props_writer.h"

namespace vk::player {
namespace {

using writers::num;

TEST(Player, turn_the_steepest_slope_into_its_cosine) {
  struct Case {
    double steepest;  // degrees; below 0: absent
    Num cosine;
  };
  const Case cases[] = {
      {-1, cos(degrees(num(50)))},
      {0, cos(degrees(kOne))},
      {1, cos(degrees(kOne))},
      {60, 2048},
      {88.99, cos(degrees(num(88.99)))},
      {89, 0},
      {120, 0},
  };
  for (const Case& c : cases) {
    writers::Bytes b;
    if (c.steepest >= 0) writers::putNums(b, "steepest", {num(c.steepest)});
    Props props;
    props.bytes = b.data();
    props.used = props.capacity = static_cast<u16>(b.size());
    EXPECT_NEAR(steepestUp(props), c.cosine, c.steepest == 60 ? 2 : 0) << c.steepest;
  }
  EXPECT_GT(cos(degrees(num(50))), 2600);
  EXPECT_LT(cos(degrees(num(50))), 2660);
}

TEST(Player, turn_degrees_into_angles_rounded_down) {
  struct Case {
    Num degrees;
    Angle angle;
  };
  const Case cases[] = {
      // 745654 / 2^24 is a hair under 65536 / 360, so whole quarter turns fall one short.
      {0, 0},
      {num(90), 16383},
      {num(180), 32767},
      {num(360), 65535},
      {num(-90), 49152},
      {num(1), 182},
      {num(0.7), 127},
      {num(3600), 65535},
      {2147483647, static_cast<Angle>(((i64{2147483647} * 745654) >> 24) & 0xFFFF)},
  };
  for (const Case& c : cases) EXPECT_EQ(degrees(c.degrees), c.angle) << c.degrees;
}

}  // namespace
}  // namespace vk::player
