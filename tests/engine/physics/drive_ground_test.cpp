// Vehicles on the ground: a car settles on its four sprung wheels and steers with the front
// pair, levels at its top speed, a footprint rests on its corners, a wheel takes its mount
// from where it stands, and a tank turns in place.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/physics/drive.h"
#include "tests/engine/physics/play_fixture.h"

namespace vk::drive_ground_tests {
namespace {

using namespace literals;
using play_fixture::box;
using play_fixture::names;
using play_fixture::num;
using play_fixture::nums;
using play_fixture::Played;
using play_fixture::operator+;

writers::EntityRow wheel(std::string_view name, std::string_view car, double x, double z) {
  return {name, "group", car, names("role", {"wheel"}) + nums("at", {num(x), 0, num(z)})};
}

// A car on a wide floor, its four wheels at z +-1.3.
std::vector<writers::EntityRow> car(writers::Bytes more, const char* drive = "wheels") {
  return {box("floor", 0, -0.5, 0, 2000, 1, 2000),
          {"car", "group", {}, names("drive", {drive}) + nums("at", {0, num(0.6), 0}) + more},
          wheel("fl", "car", 0.8, 1.3),
          wheel("fr", "car", -0.8, 1.3),
          wheel("bl", "car", 0.8, -1.3),
          wheel("br", "car", -0.8, -1.3)};
}

Num prop(const Played& p, const char* entity, const char* key, int i = 0) {
  return p.scene.find(entity)->props.at(fnv1a(key), i, -99);
}

TEST(DriveGround, ACarSettlesOnItsWheelsAndSteersWithTheFrontPair) {
  Played p(car(nums("steer", {kOne})));
  ASSERT_TRUE(p.ok);
  p.tick();
  // Each wheel took its mount from where it stood.
  EXPECT_EQ(prop(p, "fl", "mount", 2), num(1.3));
  p.ticks(300);
  EXPECT_EQ(prop(p, "car", "touching"), 4 * kOne);
  const Num height = prop(p, "car", "at", 1);
  EXPECT_GT(height, 0);
  EXPECT_LT(height, num(1));
  // Front wheels turn by the steering; the back wheels keep their "turn" unwritten.
  EXPECT_EQ(prop(p, "fl", "turn"), -32 * kOne);
  EXPECT_EQ(prop(p, "fr", "turn"), -32 * kOne);
  EXPECT_EQ(prop(p, "bl", "turn"), -99);
  // A wheel rides on its spring: only its height moved.
  EXPECT_EQ(prop(p, "bl", "at", 0), num(0.8));
  EXPECT_EQ(prop(p, "bl", "at", 2), num(-1.3));
}

TEST(DriveGround, FullThrottleLevelsAtTopSpeed) {
  struct Case {
    const char* name;
    Num throttle;
    writers::Bytes more;
    Num speed;
  };
  const Case cases[] = {
      {"plain", kOne, {}, 10 * kOne},
      {"boosted", kOne, nums("boost", {kOne}), 15 * kOne},
      {"reversing dies out at 0.3 of top speed", -kOne, {}, -3 * kOne},
  };
  for (const Case& c : cases) {
    Played p(car(nums("throttle", {c.throttle}) + nums("topSpeed", {num(10)}) + c.more));
    ASSERT_TRUE(p.ok) << c.name;
    p.ticks(900);
    const Num going = std::abs(prop(p, "car", "going"));
    EXPECT_GT(going, std::abs(c.speed) - num(0.6)) << c.name;
    EXPECT_LE(going, std::abs(c.speed) + num(0.05)) << c.name;
    EXPECT_EQ(prop(p, "car", "going") < 0, c.speed < 0) << c.name;
  }
}

TEST(DriveGround, WithoutWheelsAVehicleRestsOnItsCorners) {
  Played p({box("floor", 0, -0.5, 0, 40, 1, 40),
            {"sled", "group", {}, names("drive", {"tracks"}) + nums("at", {0, num(0.5), 0})}});
  ASSERT_TRUE(p.ok);
  p.ticks(240);
  EXPECT_EQ(prop(p, "sled", "touching"), 4 * kOne);
  EXPECT_EQ(p.scene.find("sled")->props.count("compression"_h), 4);
  EXPECT_GT(prop(p, "sled", "at", 1), num(-0.3));
  EXPECT_LT(prop(p, "sled", "at", 1), num(0.3));
}

TEST(DriveGround, ATankTurnsInPlaceAtItsTurnRate) {
  Played p(car(nums("steer", {kOne}) + nums("turnRate", {num(40)}), "tracks"));
  ASSERT_TRUE(p.ok);
  p.ticks(120);
  EXPECT_NEAR(prop(p, "car", "angular", 1), num(-40), num(1));
  const Num x = prop(p, "car", "at", 0), z = prop(p, "car", "at", 2);
  EXPECT_LT(std::abs(x) + std::abs(z), num(0.5));
}

TEST(DriveGround, WheelsOnAxlesAreMountedWhereTheAxlesHoldThem) {
  Played p({box("floor", 0, -0.5, 0, 40, 1, 40),
            {"car",
             "group",
             {},
             names("drive", {"wheels"}) + nums("at", {0, num(0.6), 0}) + nums("steer", {kOne})},
            {"front", "group", "car", nums("at", {0, 0, num(1.3)})},
            {"back", "group", "car", nums("at", {0, 0, num(-1.3)})},
            wheel("fl", "front", 0.8, 0),
            wheel("fr", "front", -0.8, 0),
            wheel("bl", "back", 0.8, 0),
            wheel("br", "back", -0.8, 0)});
  ASSERT_TRUE(p.ok);
  p.ticks(120);
  EXPECT_EQ(prop(p, "fl", "turn"), -32 * kOne);
  EXPECT_EQ(prop(p, "br", "turn"), -99);
  EXPECT_EQ(prop(p, "car", "touching"), 4 * kOne);
}

TEST(DriveGround, TheThirtyThirdWheelIsIgnored) {
  std::vector<std::string> ids(33);
  std::vector<writers::EntityRow> rows = {
      {"bus", "group", {}, names("drive", {"wheels"}) + nums("at", {0, num(3), 0})}};
  for (int i = 0; i < 33; ++i) ids[i] = "w" + std::to_string(i);
  for (int i = 0; i < 33; ++i) rows.push_back(wheel(ids[i], "bus", i % 2 ? 1 : -1, i * 0.3));
  Played p(rows);
  ASSERT_TRUE(p.ok);
  p.tick();
  EXPECT_EQ(p.scene.find("w31")->props.count("mount"_h), 3);
  EXPECT_EQ(p.scene.find("w32")->props.count("mount"_h), 0);
}

TEST(DriveGround, ACoastingCarSlowsByRollingResistance) {
  Played p(car({}));
  ASSERT_TRUE(p.ok);
  p.ticks(180);
  const Num fast[3] = {0, 0, 10 * kOne};
  p.s.set(p.scene.find("car")->id, "motion"_h, fast, 3);
  p.ticks(60);
  // 0.4 m/s a second and 0.04 more per m/s: about 0.8 m/s lost in the second.
  EXPECT_NEAR(prop(p, "car", "going"), num(9.2), num(0.1));
}

TEST(DriveGround, BrakesStopACarWithoutReversingIt) {
  Played p(car(nums("brake", {kOne})));
  ASSERT_TRUE(p.ok);
  p.ticks(180);
  const Num slow[3] = {0, 0, num(0.5)};
  p.s.set(p.scene.find("car")->id, "motion"_h, slow, 3);
  // The body pitches on its springs as it stops and rocks back a few centimetres a second;
  // a brake that pushed past standstill would throw it back 0.2 m/s in a tick.
  for (int i = 0; i < 60; ++i) {
    p.tick();
    ASSERT_GE(prop(p, "car", "going"), -num(0.05)) << "tick " << i;
  }
  EXPECT_LT(prop(p, "car", "going"), num(0.05));
}

TEST(DriveGround, AHoverDriftsToAStopFasterSideways) {
  struct Case {
    const char* name;
    writers::Bytes more;
    Num ratio;  // of the sideways slowing to the forward one
  };
  const Case cases[] = {{"free", {}, num(2.5)}, {"braking", nums("brake", {kOne}), num(0.625)}};
  for (const Case& c : cases) {
    // A hover turned so its forward is world +x, drifting both ways at once.
    Played p({box("floor", 0, -0.5, 0, 40, 1, 40),
              {"pad",
               "group",
               {},
               names("drive", {"hover"}) + nums("at", {0, num(0.8), 0}) +
                   nums("forward", {kOne, 0, 0}) + nums("motion", {kOne, 0, kOne}) + c.more}});
    ASSERT_TRUE(p.ok) << c.name;
    p.tick();
    const Num forwardLoss = kOne - prop(p, "pad", "motion", 0);
    const Num sideLoss = kOne - prop(p, "pad", "motion", 2);
    ASSERT_GT(forwardLoss, 0) << c.name;
    EXPECT_NEAR(divNum(sideLoss, forwardLoss), c.ratio, num(0.1)) << c.name;
  }
}

}  // namespace
}  // namespace vk::drive_ground_tests
