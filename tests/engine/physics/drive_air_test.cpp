// Planes: a plane rolls forward on its wheels with the lever up and feels no air below 1 m/s,
// its wings carry its weight at the takeoff speed and 5 degrees, the lift falls away past
// the stall, a full pull commands the stall angle and 3 degrees, it weathervanes into the
// airflow, its roll is dead on the ground, and the air brake adds drag.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/characters/walk.h"
#include "engine/physics/drive.h"
#include "engine/physics/drive_private.h"
#include "tests/engine/physics/play_fixture.h"

namespace vk::drive_air_tests {
namespace {

using namespace literals;
using play_fixture::box;
using play_fixture::names;
using play_fixture::num;
using play_fixture::nums;
using play_fixture::Played;
using play_fixture::operator+;

// A plane high in the air (nothing under it to touch) moving at v, its nose pitched up by
// `noseUp` degrees and yawed by `yawBy`, with more properties.
struct Aloft {
  Played p;
  drive::Waters none;
  Aloft(Vec3 v, double noseUp, double yawBy, writers::Bytes more)
      : p({{"plane", "group", {}, placed(v, noseUp, yawBy) + more}}) {}

  static writers::Bytes placed(Vec3 v, double noseUp, double yawBy) {
    const Quat q = yaw(toAngle(num(yawBy))) * pitch(toAngle(num(-noseUp)));
    return names("drive", {"flight"}) + nums("at", {0, num(500), 0}) +
           nums("motion", {v.x, v.y, v.z}) + nums("rotation", {q.x, q.y, q.z, q.w});
  }

  // The frame after the plane's forces of one tick.
  drive::Frame forces() {
    drive::Frame f;
    drive::begin(p.s, *p.scene.find("plane"), drive::kFlight, none, f);
    drive::forces(p.s, f);
    return f;
  }
};

TEST(DriveAir, BelowAMetreASecondTheAirDoesNothing) {
  // No gravity: what is left is the thrust along the nose.
  Aloft a({0, 0, num(0.9)}, 10, 0, nums("throttle", {kOne}) + nums("falls", {0}));
  ASSERT_TRUE(a.p.ok);
  const drive::Frame f = a.forces();
  EXPECT_EQ(f.touching, 0);
  EXPECT_EQ(f.aoa, 0);
  EXPECT_EQ(f.liftFactor, 0);
  EXPECT_FALSE(f.stalled);
  const Vec3 nose = turned(f.q, {0, 0, kOne});
  const Num power = f.tuning.power;
  EXPECT_EQ(f.a, (Vec3{mulNum(nose.x, power), mulNum(nose.y, power), mulNum(nose.z, power)}));
}

TEST(DriveAir, StandingStillWithTheLeverUpItRollsForwardOnItsWheels) {
  const auto wheel = [](std::string_view name, double x, double z) {
    return writers::EntityRow{name, "group", "plane",
                              names("role", {"wheel"}) + nums("at", {num(x), 0, num(z)})};
  };
  Played p({box("floor", 0, -0.5, 0, 400, 1, 400),
            {"plane", "group", {}, names("drive", {"flight"}) + nums("at", {0, num(0.6), 0})},
            wheel("nose", 0, 2),
            wheel("left", 1.5, -0.5),
            wheel("right", -1.5, -0.5)});
  ASSERT_TRUE(p.ok);
  p.ticks(120);  // settled on its springs
  const Entity& plane = *p.scene.find("plane");
  EXPECT_EQ(plane.props.num("touching"_h, 0), 3 * kOne);
  EXPECT_NEAR(plane.props.num("going"_h, -1), 0, num(0.02));
  const Num rest = plane.props.at("at"_h, 2, 0);
  p.s.set(plane.id, "throttle"_h, &kOne, 1);
  p.ticks(60);
  EXPECT_GT(plane.props.num("going"_h, 0), num(1));
  EXPECT_GT(plane.props.at("at"_h, 2, 0), rest + num(1));
  EXPECT_EQ(plane.props.num("touching"_h, 0), 3 * kOne);
  EXPECT_EQ(plane.props.num("stalled"_h, -1), 0);
}

TEST(DriveAir, AtTakeoffSpeedAndFiveDegreesTheWingsCarryItsWeight) {
  // No power: no thrust and no drag, so the lift is all of the acceleration.
  Aloft a({0, 0, 28 * kOne}, 5, 0, nums("power", {0}) + nums("falls", {0}));
  ASSERT_TRUE(a.p.ok);
  const drive::Frame f = a.forces();
  EXPECT_NEAR(f.aoa, 5 * kOne, num(0.05));
  EXPECT_NEAR(f.a.y, num(9.8), num(0.05));
  EXPECT_NEAR(f.a.z, 0, 2);
}

TEST(DriveAir, TheLiftFactorRisesToTheStallThenFallsToAFifth) {
  struct Case {
    double aoa;
    Num factor;
    bool stalled;
  };
  // The default stall angle is 15; past it the lift falls over 12 degrees.
  const Case cases[] = {
      {0, 0, false},   {7.5, 2048, false}, {15, kOne, false},   {21, 2048, true},
      {27, 819, true}, {40, 819, true},    {-7.5, 2048, false}, {-21, 2048, true},
  };
  for (const Case& c : cases) {
    Aloft a({0, 0, 10 * kOne}, c.aoa, 0, {});
    ASSERT_TRUE(a.p.ok);
    const drive::Frame f = a.forces();
    EXPECT_NEAR(f.aoa, num(c.aoa), num(0.05)) << c.aoa;
    EXPECT_NEAR(f.liftFactor, c.factor, 24) << c.aoa;
    EXPECT_EQ(f.stalled, c.stalled) << c.aoa;
  }
}

TEST(DriveAir, AStallCountsOnlyAboveTwoMetresASecondAndIsWritten) {
  struct Case {
    double speed;
    Num stalled;
  };
  const Case cases[] = {{1.5, 0}, {2.5, kOne}};
  for (const Case& c : cases) {
    Aloft a({0, 0, num(c.speed)}, 25, 0, {});
    ASSERT_TRUE(a.p.ok);
    a.p.tick();
    EXPECT_EQ(a.p.scene.find("plane")->props.num("stalled"_h, -1), c.stalled) << c.speed;
  }
}

TEST(DriveAir, AFullPullAtLowSpeedCommandsTheStallAngleAndThree) {
  // At 10 m/s the authority is whole; the pitch rate heads for 0 at 18 degrees of attack,
  // nose up below it and nose down above it.
  struct Case {
    double aoa;
    int sign;
  };
  const Case cases[] = {{16, -1}, {18, 0}, {20, 1}};
  for (const Case& c : cases) {
    Aloft a({0, 0, 10 * kOne}, c.aoa, 0, nums("climb", {kOne}));
    ASSERT_TRUE(a.p.ok);
    const drive::Frame f = a.forces();
    if (c.sign == 0) {
      EXPECT_NEAR(f.w.x, 0, 16) << c.aoa;
    } else {
      EXPECT_GT(f.w.x * c.sign, 150) << c.aoa;
    }
  }
}

TEST(DriveAir, ItWeathervanesIntoTheAirflowMoreStronglyInTheAir) {
  // Flying toward its left (+x) at 10 degrees of sideslip, the nose turns toward +x.
  Aloft a({0, 0, 20 * kOne}, 0, -10, {});
  ASSERT_TRUE(a.p.ok);
  drive::Frame start;
  drive::begin(a.p.s, *a.p.scene.find("plane"), drive::kFlight, a.none, start);
  drive::Frame air = start, ground = start;
  ground.touching = 1;
  drive::flightForces(air);
  drive::flightForces(ground);
  EXPECT_NEAR(air.beta, 10 * kOne, num(0.05));
  EXPECT_GT(ground.w.y, 0);
  // beta x 2 x sr in the air, beta x 0.6 x sr on the ground.
  EXPECT_NEAR(static_cast<double>(air.w.y) / ground.w.y, 2 / 0.6, 0.02);
}

TEST(DriveAir, OnTheGroundRollInputDoesNotRoll) {
  Aloft a({0, 0, 30 * kOne}, 0, 0, nums("steer", {kOne}));
  ASSERT_TRUE(a.p.ok);
  drive::Frame start;
  drive::begin(a.p.s, *a.p.scene.find("plane"), drive::kFlight, a.none, start);
  drive::Frame air = start, ground = start;
  ground.touching = 2;
  drive::flightForces(air);
  drive::flightForces(ground);
  EXPECT_GT(air.w.z, num(1));
  EXPECT_EQ(ground.w.z, 0);
}

TEST(DriveAir, TheAirBrakeTriplesTheParasiticDrag) {
  // At top speed the parasitic drag equals the full power, so the brake's two more parts
  // slow the plane by twice the power.
  Aloft a({0, 0, 70 * kOne}, 0, 0, {});
  ASSERT_TRUE(a.p.ok);
  drive::Frame start;
  drive::begin(a.p.s, *a.p.scene.find("plane"), drive::kFlight, a.none, start);
  drive::Frame open = start, shut = start;
  open.c.brake = kOne;
  drive::flightForces(open);
  drive::flightForces(shut);
  // Within 1%: the airflow's direction is v x (1 / speed), a few bits short at 70 m/s.
  EXPECT_NEAR(shut.a.z - open.a.z, 2 * start.tuning.power, num(0.2));
}

}  // namespace
}  // namespace vk::drive_air_tests
