// Vehicles on the ground: a car settles on its four sprung wheels and steers with the front
// pair while the back pair drives, levels at its top speed, a footprint rests on its
// corners, a wheel takes its mount from where it stands, a sunk wheel climbs out a little a
// tick, the handbrake locks the back wheels, a tank turns in place, tracks and hovers turn at
// any turn rate, and a grip however small holds the tyre.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/physics/drive.h"
#include "engine/physics/drive_private.h"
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

writers::EntityRow wheel(std::string_view name, std::string_view car, double x, double z,
                         writers::Bytes more = {}) {
  return {name, "group", car, names("role", {"wheel"}) + nums("at", {num(x), 0, num(z)}) + more};
}

// A car on a wide floor, its four wheels at z +-1.3.
std::vector<writers::EntityRow> car(writers::Bytes more, const char* drive = "wheels",
                                    writers::Bytes wheels = {}) {
  return {box("floor", 0, -0.5, 0, 2000, 1, 2000),
          {"car", "group", {}, names("drive", {drive}) + nums("at", {0, num(0.6), 0}) + more},
          wheel("fl", "car", 0.8, 1.3, wheels),
          wheel("fr", "car", -0.8, 1.3, wheels),
          wheel("bl", "car", 0.8, -1.3, wheels),
          wheel("br", "car", -0.8, -1.3, wheels)};
}

// The contact points the vehicle would have this tick.
std::vector<drive::Contact> contactsOf(Played& p, const char* name) {
  Entity& e = *p.scene.find(name);
  drive::Frame f;
  f.vehicle = &e;
  f.type = drive::typeOf(e.props);
  f.tuning = drive::tuningOf(e.props, f.type);
  f.partCount = drive::driveParts(p.s, e, f.parts, drive::kMaxParts);
  drive::buildContacts(p.s, f);
  return {f.contacts, f.contacts + f.contactCount};
}

void setNums(Played& p, const char* entity, const char* key, std::vector<Num> values) {
  p.s.set(p.scene.find(entity)->id, fnv1a(key), values.data(), static_cast<int>(values.size()));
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

TEST(DriveGround, WhichPointsSteerAndWhichAreDriven) {
  struct Point {
    Num steers;
    int driven;
    int skid;
  };
  struct Case {
    const char* name;
    std::vector<writers::EntityRow> rows;
    std::vector<Point> points;  // in part order
  };
  const std::vector<writers::EntityRow> floor = {box("floor", 0, -0.5, 0, 40, 1, 40)};
  auto with = [&floor](std::vector<writers::EntityRow> more) {
    more.insert(more.begin(), floor.begin(), floor.end());
    return more;
  };
  const writers::EntityRow trailer = {
      "car", "group", {}, names("drive", {"wheels"}) + nums("at", {0, num(0.6), 0})};
  const Case cases[] = {
      {"a car steers with the front pair and drives with the back pair",
       car({}),
       {{kOne, 0, 0}, {kOne, 0, 0}, {0, 1, 0}, {0, 1, 0}}},
      {"a single axle drives both its wheels",
       with({trailer, wheel("l", "car", 0.8, 0), wheel("r", "car", -0.8, 0)}),
       {{0, 1, 0}, {0, 1, 0}}},
      {"axles under 0.1 m apart are one",
       with({trailer, wheel("l", "car", 0.8, 0.09), wheel("r", "car", -0.8, 0)}),
       {{0, 1, 0}, {0, 1, 0}}},
      {"tracks drive every wheel and steer none",
       car({}, "tracks"),
       {{0, 1, 0}, {0, 1, 0}, {0, 1, 0}, {0, 1, 0}}},
      {"a hover neither steers nor drives",
       car({}, "hover"),
       {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
      {"a wheel's own say holds over the defaults",
       with({trailer, wheel("f", "car", 0, 1.3, nums("driven", {kOne})),
             wheel("b", "car", 0, -1.3, nums("steers", {-kOne}) + nums("driven", {0}))}),
       {{kOne, 1, 0}, {-kOne, 0, 0}}},
      {"a skid never steers nor drives",
       with({trailer,
             {"s", "group", "car",
              names("role", {"skid"}) + nums("at", {0, 0, num(1.3)}) + nums("steers", {kOne}) +
                  nums("driven", {kOne})},
             wheel("b", "car", 0, -1.3)}),
       {{0, 0, 1}, {0, 1, 0}}},
  };
  for (const Case& c : cases) {
    Played p(c.rows);
    ASSERT_TRUE(p.ok) << c.name;
    const std::vector<drive::Contact> points = contactsOf(p, "car");
    ASSERT_EQ(points.size(), c.points.size()) << c.name;
    for (size_t i = 0; i < points.size(); ++i) {
      EXPECT_EQ(points[i].steers, c.points[i].steers) << c.name << ", point " << i;
      EXPECT_EQ(points[i].driven, c.points[i].driven) << c.name << ", point " << i;
      EXPECT_EQ(points[i].skid, c.points[i].skid) << c.name << ", point " << i;
    }
  }
}

TEST(DriveGround, WithoutWheelsTheFootprintsCornersAreTheContacts) {
  struct Case {
    const char* drive;
    Num up;  // the corners' height over the origin
    int skid;
    int driven;
  };
  const Case cases[] = {{"wheels", 410, 1, 0},
                        {"flight", 410, 1, 0},
                        {"thrust", 410, 1, 0},
                        {"tracks", 410, 0, 1},
                        {"hover", 0, 0, 0}};
  for (const Case& c : cases) {
    Played p(
        {box("floor", 0, -0.5, 0, 40, 1, 40),
         {"car", "group", {}, names("drive", {c.drive}) + nums("footprint", {num(3), num(5)})}});
    ASSERT_TRUE(p.ok) << c.drive;
    const std::vector<drive::Contact> points = contactsOf(p, "car");
    ASSERT_EQ(points.size(), 4u) << c.drive;
    const Vec3 corners[4] = {{num(1.5), c.up, num(2.5)},
                             {-num(1.5), c.up, num(2.5)},
                             {num(1.5), c.up, -num(2.5)},
                             {-num(1.5), c.up, -num(2.5)}};
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(points[i].part, -1) << c.drive << ", corner " << i;
      EXPECT_EQ(points[i].mount, corners[i]) << c.drive << ", corner " << i;
      EXPECT_EQ(points[i].radius, 410) << c.drive << ", corner " << i;
      EXPECT_EQ(points[i].skid, c.skid) << c.drive << ", corner " << i;
      EXPECT_EQ(points[i].driven, c.driven) << c.drive << ", corner " << i;
      EXPECT_EQ(points[i].steers, 0) << c.drive << ", corner " << i;
    }
  }
}

TEST(DriveGround, ASunkWheelIsPushedOutByHalfItsDepthAndAtMostPointTwoMetres) {
  // One wheel under the middle of a unicycle, sunk dist below its travel: the body is pushed
  // up by half of that, at most 0.2 m, besides what its new speed carries it; and its speed
  // into the ground is gone.
  struct Case {
    double y;     // the body's height over the floor's top
    double push;  // m
  };
  const Case cases[] = {{0, 0.1}, {-0.2, 0.2}, {-0.6, 0.2}};
  for (const Case& c : cases) {
    Played p({box("floor", 0, -0.5, 0, 40, 1, 40),
              {"uni",
               "group",
               {},
               names("drive", {"wheels"}) + nums("at", {0, num(c.y), 0}) +
                   nums("motion", {0, -3 * kOne, 0})},
              wheel("w", "uni", 0, 0)});
    ASSERT_TRUE(p.ok) << c.y;
    p.tick();
    const Num vy = prop(p, "uni", "motion", 1);
    EXPECT_GE(vy, 0) << c.y;
    const Num pushed = prop(p, "uni", "at", 1) - num(c.y) - mulNum(vy, 68);
    EXPECT_NEAR(pushed, num(c.push), 2) << c.y;
  }
}

TEST(DriveGround, TheEnginesPushInOneTick) {
  // Power 2 and top speed 10 keep every push within the tyres' grip. Reverse gives at most
  // 0.6 of the power and dies out at 0.3 of the top speed; boost doubles the push and lifts
  // the top speed by half.
  struct Case {
    const char* name;
    Num throttle;
    Num boost;
    double going;  // m/s at the start of the tick
    double push;   // m/s a second
  };
  const Case cases[] = {
      {"ahead from rest", kOne, 0, 0, 2},
      {"ahead half way to top speed", kOne, 0, 5, 1},
      {"ahead at top speed", kOne, 0, 10, 0},
      {"boosted from rest", kOne, kOne, 0, 4},
      {"boosted at top speed", kOne, kOne, 10, 4.0 / 3},
      {"reversing from rest", -kOne, 0, 0, -1.2},
      {"reversing half way to its limit", -kOne, 0, -1.5, -0.6},
      {"reversing at 0.3 of top speed", -kOne, 0, -3, 0},
      {"half throttle in reverse", -kOne / 2, 0, 0, -1},
  };
  for (const Case& c : cases) {
    Played p(car(nums("power", {num(2)}) + nums("topSpeed", {num(10)})));
    ASSERT_TRUE(p.ok) << c.name;
    p.ticks(240);
    setNums(p, "car", "throttle", {c.throttle});
    setNums(p, "car", "boost", {c.boost});
    setNums(p, "car", "motion", {0, 0, num(c.going)});
    p.tick();
    const Num gained = prop(p, "car", "motion", 2) - num(c.going);
    EXPECT_NEAR(gained, mulNum(num(c.push), 68), 3) << c.name;
  }
}

TEST(DriveGround, TheHandbrakeLocksTheBackWheelsOnly) {
  struct Case {
    const char* name;
    Num handbrake;
  };
  // 5 m/s on wheels of 0.35 m is 818 degrees a second.
  const Num rolling = num(5.0 / 0.35 * 57.2958);
  for (const Case& c : {Case{"free", 0}, Case{"handbrake", kOne}}) {
    Played p(car(nums("handbrake", {c.handbrake}), "wheels", names("joint", {"hinge"})));
    ASSERT_TRUE(p.ok) << c.name;
    p.ticks(240);
    setNums(p, "car", "motion", {0, 0, 5 * kOne});
    p.tick();
    for (const char* front : {"fl", "fr"}) {
      EXPECT_NEAR(prop(p, front, "jointSpeed"), rolling, num(10)) << c.name << " " << front;
    }
    for (const char* back : {"bl", "br"}) {
      if (c.handbrake != 0) {
        EXPECT_EQ(prop(p, back, "jointSpeed"), 0) << c.name << " " << back;
      } else {
        EXPECT_NEAR(prop(p, back, "jointSpeed"), rolling, num(10)) << c.name << " " << back;
      }
    }
    // Locked, the back wheels drag on the ground: far more than rolling resistance.
    const Num lost = 5 * kOne - prop(p, "car", "motion", 2);
    if (c.handbrake != 0) {
      EXPECT_GT(lost, mulNum(num(4), 68)) << c.name;
    } else {
      EXPECT_LT(lost, mulNum(num(1), 68)) << c.name;
    }
  }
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

TEST(DriveGround, TracksAndHoversTurnAtAnyTurnRateByFourTimesItASecond) {
  // 200000 degrees a second: four times it passes 32 bits, so the tick's step is formed in
  // 64 bits (4 x 819200000 x 68 >> 12).
  const Num rate = num(200000);
  const Num step = 54400000;
  struct Case {
    const char* name;
    std::vector<writers::EntityRow> rows;
    const char* vehicle;
  };
  const Case cases[] = {
      {"tracks", car(nums("turnRate", {rate}), "tracks"), "car"},
      {"hover",
       {box("floor", 0, -0.5, 0, 40, 1, 40),
        {"pad",
         "group",
         {},
         names("drive", {"hover"}) + nums("at", {0, num(0.8), 0}) + nums("turnRate", {rate})}},
       "pad"},
  };
  for (const Case& c : cases) {
    Played p(c.rows);
    ASSERT_TRUE(p.ok) << c.name;
    p.ticks(240);  // the tracks settle on the ground
    ASSERT_GT(prop(p, c.vehicle, "touching"), 0) << c.name;
    const Num before = prop(p, c.vehicle, "angular", 1);
    setNums(p, c.vehicle, "steer", {kOne});
    p.tick();
    EXPECT_EQ(prop(p, c.vehicle, "angular", 1), before - step) << c.name;
  }
}

TEST(DriveGround, AGripTooSmallToSquareInSixtyFourBitsHoldsTheTyreLikeASmallOne) {
  // With a push of 100000 m/s a second, along / maxAlong passes 2^22 on a grip of 0.07 and
  // 2^40 on one of 1/4096: either way the friction ellipse's e is held at the largest Num,
  // so the tyres push alike.
  Num pushed[2] = {0, 0};
  const Num grips[2] = {300, 1};
  for (int i = 0; i < 2; ++i) {
    Played p(car({}));
    ASSERT_TRUE(p.ok);
    p.ticks(240);
    setNums(p, "car", "grip", {grips[i], grips[i]});
    setNums(p, "car", "power", {num(100000)});
    setNums(p, "car", "throttle", {kOne});
    p.tick();
    pushed[i] = prop(p, "car", "motion", 2);
  }
  EXPECT_GT(pushed[0], 0);
  EXPECT_EQ(pushed[1], pushed[0]);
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

TEST(DriveGround, ASpringOfNoFrequencySagsDeepButStaysFinite) {
  // Read as 0.3 bounces a second, its sag is over 2.7 m: the wheels sit on the bottom of their
  // travel, pushed back out as they sink.
  Played p(car(nums("suspension", {0})));
  ASSERT_TRUE(p.ok);
  p.ticks(300);
  EXPECT_EQ(prop(p, "car", "touching"), 4 * kOne);
  const Num height = prop(p, "car", "at", 1);
  EXPECT_GT(height, -num(1));
  EXPECT_LT(height, num(1));
  EXPECT_LT(std::abs(prop(p, "car", "motion", 1)), num(0.5));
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
