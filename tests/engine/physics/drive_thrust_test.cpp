// Ships and rockets: a damped ship let go drags three times as hard, a ship in space keeps
// the climb a pulse gave it, a rocket that drops a stage is lighter and pushed harder, stages
// go by the b button or their number, a stage let go at rest still falls, and every
// vehicle's thrusters show how hard they fire.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/physics/drive.h"
#include "engine/physics/drive_private.h"
#include "tests/engine/physics/play_fixture.h"

namespace vk::drive_thrust_tests {
namespace {

using namespace literals;
using play_fixture::box;
using play_fixture::names;
using play_fixture::num;
using play_fixture::nums;
using play_fixture::Played;
using play_fixture::operator+;

constexpr u16 kCircle = 0x20;

writers::EntityRow ship(writers::Bytes more, std::string_view drive = "thrust") {
  return {"ship", "group", {}, names("drive", {drive}) + nums("at", {0, num(500), 0}) + more};
}

writers::EntityRow stage(std::string_view name, writers::Bytes more) {
  return {name, "group", "ship", names("role", {"stage"}) + nums("at", {0, num(-2), 0}) + more};
}

drive::Frame forcesOf(Played& p) {
  drive::Frame f;
  const drive::Waters none;
  Entity& e = *p.scene.find("ship");
  drive::begin(p.s, e, drive::typeOf(e.props), none, f);
  drive::forces(p.s, f);
  return f;
}

Num prop(const Played& p, const char* entity, const char* key, int i = 0) {
  return p.scene.find(entity)->props.at(fnv1a(key), i, -99);
}

TEST(DriveThrust, LetGoADampedShipDragsThreeTimesAsHard) {
  // Moving sideways at 4 m/s; the smallest push ahead counts as pushing.
  struct Case {
    const char* name;
    Num throttle;
  };
  const Case cases[] = {{"let go", 0}, {"pushing", 1}};
  Num drag[2] = {};
  for (int i = 0; i < 2; ++i) {
    Played p({ship(nums("motion", {4 * kOne, 0, 0}) + nums("throttle", {cases[i].throttle}))});
    ASSERT_TRUE(p.ok) << cases[i].name;
    drag[i] = forcesOf(p).a.x;
    EXPECT_LT(drag[i], 0) << cases[i].name;
  }
  EXPECT_NEAR(drag[0], 3 * drag[1], 2);
  // cd = power / topSpeed = 0.25 while pushing.
  EXPECT_EQ(drag[1], -kOne);
}

TEST(DriveThrust, InSpaceAShortPulseLeavesAConstantClimb) {
  Played p({ship(nums("newtonian", {kOne}) + nums("ascend", {kOne}))});
  ASSERT_TRUE(p.ok);
  p.ticks(10);
  const Num zero = 0;
  p.s.set(p.scene.find("ship")->id, "ascend"_h, &zero, 1);
  p.tick();
  const Num climb = prop(p, "ship", "motion", 1);
  EXPECT_GT(climb, num(1));
  p.ticks(60);
  EXPECT_EQ(prop(p, "ship", "motion", 1), climb);
}

TEST(DriveThrust, DroppingAStageLightensTheRocket) {
  struct Case {
    const char* name;
    double stageMass;
    Num weighs;
    Num harder;  // times the push before
  };
  const Case cases[] = {
      {"a 3000 kg stage of a 4000 kg rocket", 3000, 1000 * kOne, 4},
      {"a stage heavier than what is left", 5000, kOne, 8},
  };
  for (const Case& c : cases) {
    Played p({ship(nums("ascend", {kOne}) + nums("newtonian", {kOne})),
              stage("booster", nums("stage", {num(1)}) + nums("mass", {num(c.stageMass)}))});
    ASSERT_TRUE(p.ok) << c.name;
    const Num before = forcesOf(p).a.y;
    EXPECT_EQ(before, 10 * kOne) << c.name;
    const Num one = kOne;
    p.s.set(p.scene.find("ship")->id, "stage"_h, &one, 1);
    p.tick();
    EXPECT_EQ(prop(p, "ship", "weighs"), c.weighs) << c.name;
    // Eight times at most: lightness is kept within 1..8.
    EXPECT_EQ(forcesOf(p).a.y, c.harder * before) << c.name;
  }
}

TEST(DriveThrust, EachPressOfBDropsTheNextStage) {
  Played p({ship(names("player", {"driving"})), stage("one", nums("stage", {num(1)})),
            stage("two", nums("stage", {num(2)})), stage("three", nums("stage", {num(3)}))});
  ASSERT_TRUE(p.ok);
  p.tick();  // made the played thing
  const char* stages[] = {"one", "two", "three"};
  for (int press = 0; press < 3; ++press) {
    p.tick(kCircle);
    EXPECT_EQ(prop(p, "ship", "stage"), (press + 1) * kOne) << press;
    for (int k = 0; k < 3; ++k) {
      const bool gone = k <= press;
      EXPECT_EQ(p.scene.find(stages[k])->parent == 0, gone) << "press " << press << ", " << k;
    }
    p.tick();
  }
}

TEST(DriveThrust, AStageNumberedZeroGoesAtOnceAndFallsFromRest) {
  Played p({box("floor", 0, -0.5, 0, 40, 1, 40), ship({}), stage("now", nums("stage", {0})),
            stage("later", {})});
  ASSERT_TRUE(p.ok);
  p.tick();
  const Entity& now = *p.scene.find("now");
  EXPECT_EQ(now.parent, 0u);
  EXPECT_NE(p.scene.find("later")->parent, 0u);
  // Where it hung, as the ship stood when the tick began.
  EXPECT_EQ(prop(p, "now", "at", 0), 0);
  EXPECT_EQ(prop(p, "now", "at", 1), num(498));
  EXPECT_EQ(prop(p, "now", "dropped", 0), 0);
  EXPECT_EQ(prop(p, "now", "dropped", 1), -41);
  EXPECT_EQ(prop(p, "now", "dropped", 2), 0);
  EXPECT_EQ(prop(p, "ship", "weighs"), 4000 * kOne);
  p.tick();
  EXPECT_LT(prop(p, "now", "at", 1), num(498));
}

TEST(DriveThrust, ThrustersShowHowHardTheyFire) {
  struct Case {
    const char* name;
    const char* drive;
    Num throttle, ascend, boost;
    Num firing;
  };
  const Case cases[] = {
      {"a car at half throttle", "wheels", 2048, 0, 0, mulNum(2048, 2867)},
      {"a car boosting", "wheels", 2048, 0, kOne, 2048},
      {"a car reversing", "wheels", -kOne, 0, kOne, 0},
      {"a ship pushing and rising", "thrust", 2048, -kOne, 0, 4096},
      {"a ship rising", "thrust", 0, 2048, 0, 1024},
      {"a ship boosting", "thrust", -1024, 0, kOne, 3072},
      {"a ship boosting hard", "thrust", kOne, 0, kOne, kOne},
  };
  for (const Case& c : cases) {
    Played p({ship(nums("throttle", {c.throttle}) + nums("ascend", {c.ascend}) +
                       nums("boost", {c.boost}),
                   c.drive),
              {"jet", "group", "ship", names("role", {"thruster"})},
              {"jet2", "group", "ship", names("role", {"thrust"})}});
    ASSERT_TRUE(p.ok) << c.name;
    p.tick();
    EXPECT_EQ(prop(p, "jet", "firing"), c.firing) << c.name;
    EXPECT_EQ(prop(p, "jet2", "firing"), c.firing) << c.name;
  }
}

}  // namespace
}  // namespace vk::drive_thrust_tests
