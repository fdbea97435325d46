// The vehicle step in a real scene tick: at most 16 vehicles a tick, stages falling once let
// go, the played character getting into the nearest free seat and out beside the vehicle,
// the controls taken from the pad, the attitude's bounds, a vehicle inside a group, the
// waters hovers see, and property writes that leave unchanged values alone.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/physics/drive.h"
#include "engine/physics/drive_private.h"
#include "tests/engine/physics/play_fixture.h"

namespace vk::drive_step_tests {
namespace {

using namespace literals;
using play_fixture::box;
using play_fixture::names;
using play_fixture::num;
using play_fixture::nums;
using play_fixture::Played;
using play_fixture::operator+;

// The pad button mask passed to tick: the first press seats the played character, a second press
// gets it out.
constexpr u16 kTriangle = 0x80;

// Builds a top-level group row with a "drive" name and an "at" position in metres. num turns
// metres into the 4096-per-unit numbers, and extra property bytes go after these two.
writers::EntityRow vehicle(std::string_view name, double x, double y, double z,
                           writers::Bytes more = {}, std::string_view drive = "wheels") {
  return {name, "group", {}, names("drive", {drive}) + nums("at", {num(x), num(y), num(z)}) + more};
}

// A seat is a child group of its vehicle with role "seat", and its "at" is relative to that
// vehicle.
writers::EntityRow seat(std::string_view name, std::string_view parent, double x, double y,
                        double z) {
  return {name, "group", parent, names("role", {"seat"}) + nums("at", {num(x), num(y), num(z)})};
}

// The character stands at height 0, which is the top of the floor box that several tests use.
writers::EntityRow hero(double x, double z) {
  return {
      "hero", "character", {}, names("player", {"third-person"}) + nums("at", {num(x), 0, num(z)})};
}

// A missing property reads as {-1,-1,-1}, so a failed expectation shows the property was absent
// rather than zero.
Vec3 vec(const Entity& e, const char* key) {
  return e.props.vec3(fnv1a(key), {-1, -1, -1});
}

// Seventeen cars start 10 m up and 3 m apart; the cap falls on the last in scene order, "v16".
TEST(DriveStep, OnlySixteenVehiclesAreSteppedATick) {
  std::vector<std::string> names_(17);
  std::vector<writers::EntityRow> rows;
  for (int i = 0; i < 17; ++i) names_[i] = "v" + std::to_string(i);
  for (int i = 0; i < 17; ++i) rows.push_back(vehicle(names_[i], 3 * i, 10, 0));
  Played p(rows);
  ASSERT_TRUE(p.ok);
  const Props& last = p.scene.find("v16")->props;
  // The raw property bytes are copied before the tick, so any write to v16 is caught, not only a
  // change of "at".
  const std::vector<u8> before(last.bytes, last.bytes + last.used);
  p.tick();
  for (int i = 0; i < 16; ++i) {
    EXPECT_LT(vec(*p.scene.find(names_[i]), "at").y, num(10)) << names_[i];
  }
  EXPECT_EQ(std::vector<u8>(last.bytes, last.bytes + last.used), before);
}

// "still" has an all-zero "dropped", "two" has only two numbers and "stage" has three with 1 m/s
// sideways; only the full three-number, non-zero "stage" falls.
TEST(DriveStep, LetGoStagesFallToTheGroundAndStop) {
  Played p({box("floor", 0, -0.5, 0, 40, 1, 40),
            {"still", "group", {}, nums("at", {0, num(3), 0}) + nums("dropped", {0, 0, 0})},
            {"two", "group", {}, nums("at", {0, num(3), 0}) + nums("dropped", {num(1), 0})},
            {"stage", "group", {}, nums("at", {0, num(3), 0}) + nums("dropped", {num(1), 0, 0})},
            vehicle("car", 20, 0, 20)});
  ASSERT_TRUE(p.ok);
  p.tick();
  Entity& stage = *p.scene.find("stage");
  // x moved 68, one tick at 1 m/s (4096 x 68 / 4096).
  EXPECT_EQ(vec(stage, "at"), (Vec3{68, num(3) - 12, 0}));  // -666 x 68 / 4096, floored
  EXPECT_EQ(vec(stage, "dropped"), (Vec3{num(1), -666, 0}));
  p.ticks(120);
  // After landing, "dropped" is cleared to zeros, and y settles on the floor's top at 0.
  EXPECT_EQ(vec(stage, "dropped"), (Vec3{}));
  const Vec3 landed = vec(stage, "at");
  EXPECT_EQ(landed.y, 0);
  p.ticks(5);
  EXPECT_EQ(vec(stage, "at"), landed);
  for (const char* name : {"still", "two"}) {
    EXPECT_EQ(vec(*p.scene.find(name), "at"), (Vec3{0, num(3), 0})) << name;
  }
  // The two-number "dropped" keeps its count, so it is neither rewritten nor padded to three.
  EXPECT_EQ(p.scene.find("two")->props.count("dropped"_h), 2);
}

TEST(DriveStep, TheCharacterTakesTheNearestFreeSeatByLevelDistance) {
  struct Case {
    const char* name;
    std::vector<writers::EntityRow> rows;
    const char* taken;  // null when none
  };
  // Seat distance is the vehicle's place plus the seat's offset from the character at the origin.
  // 3 m fails while 2.9 m passes, so the limit lies between them. With a equal to b, row order
  // decides.
  const Case cases[] = {
      {"a seat 3 m away is too far",
       {hero(0, 0), vehicle("a", 3, 0, 0), seat("sa", "a", 0, 0, 0)},
       nullptr},
      {"a seat high above counts by its level distance",
       {hero(0, 0), vehicle("a", 2.9, 0, 0), seat("sa", "a", 0, 5, 0)},
       "a"},
      {"the nearer of two seats",
       {hero(0, 0), vehicle("a", 2, 0, 0), seat("sa", "a", 0, 0, 0), vehicle("b", 0, 0, 1),
        seat("sb", "b", 0, 0, 0)},
       "b"},
      {"of two equal seats the first found",
       {hero(0, 0), vehicle("a", 0, 0, -1), seat("sa", "a", 0, 0, 0), vehicle("b", 0, 0, 1),
        seat("sb", "b", 0, 0, 0)},
       "a"},
      {"a vehicle without a seat", {hero(0, 0), vehicle("a", 0.5, 0, 0)}, nullptr},
      {"a seat already taken",
       {hero(0, 0), vehicle("a", 1, 0, 0, names("driver", {"someone"})), seat("sa", "a", 0, 0, 0)},
       nullptr},
  };
  for (const Case& c : cases) {
    Played p(c.rows);
    ASSERT_TRUE(p.ok) << c.name;
    // The first tick without buttons makes the hero the played thing; its id is read before
    // getting in moves played to the vehicle.
    p.tick();
    const u32 hero = p.hero().id;
    p.tick(kTriangle);
    const Entity* taken = c.taken != nullptr ? p.scene.find(c.taken) : nullptr;
    EXPECT_EQ(p.hero().props.name("seated"_h, 0), taken != nullptr ? taken->id : 0) << c.name;
    // Seated, the played id switches to the vehicle; with no seat taken it stays on the hero.
    EXPECT_EQ(p.s.played, taken != nullptr ? taken->id : hero) << c.name;
    if (taken == nullptr) continue;
    EXPECT_EQ(taken->props.name("driver"_h, 0), hero) << c.name;
    EXPECT_EQ(taken->props.name("player"_h, 0), "driving"_h) << c.name;
    // Getting in releases the brake to 0.
    EXPECT_EQ(taken->props.num("brake"_h, -1), 0) << c.name;
  }
}

TEST(DriveStep, TheDriverGetsOutOnTheRightSide) {
  struct Case {
    const char* name;
    writers::Bytes turn;
    Vec3 side;  // the way out, unit
    const char* drive;
  };
  // A ground vehicle rolls at most 70 degrees; a plane rolls onto its side.
  const Case cases[] = {
      {"level, facing +z", {}, {-kOne, 0, 0}, "wheels"},
      {"turned to face +x", nums("turn", {num(90)}), {0, 0, kOne}, "wheels"},
      {"rolled onto its side", nums("turn", {0, 0, num(90)}), {kOne, 0, 0}, "flight"},
  };
  for (const Case& c : cases) {
    // The car starts 2 m up, so the exit is checked after it has settled onto the floor; its
    // footprint of 3 sets the exit distance.
    Played p({box("floor", 0, -0.5, 0, 40, 1, 40), hero(0, 0),
              vehicle("car", 1, 2, 0, c.turn + nums("footprint", {num(3)}), c.drive),
              seat("seat", "car", 0, 0, 0)});
    ASSERT_TRUE(p.ok) << c.name;
    p.tick();
    p.tick(kTriangle);
    Entity& car = *p.scene.find("car");
    ASSERT_EQ(p.s.played, car.id) << c.name;
    // The seat's placement is read after these ticks, just before getting out, because the exit is
    // measured from where the seat is at that moment.
    p.ticks(3);
    EXPECT_EQ(p.hero().props.num("hidden"_h, 0), kOne) << c.name;
    Mat34 seatNow;
    ASSERT_TRUE(p.s.placed(*p.scene.find("seat"), seatNow));
    p.tick(kTriangle);
    EXPECT_EQ(p.s.played, p.hero().id) << c.name;
    EXPECT_EQ(p.hero().props.num("hidden"_h, -1), 0) << c.name;
    EXPECT_EQ(p.hero().props.name("seated"_h, 1), 0u) << c.name;
    EXPECT_EQ(car.props.name("driver"_h, 1), 0u) << c.name;
    EXPECT_EQ(car.props.name("player"_h, 0), "none"_h) << c.name;
    // A car left without a driver is parked: full brake and no throttle.
    EXPECT_EQ(car.props.num("brake"_h, 0), kOne) << c.name;
    EXPECT_EQ(car.props.num("throttle"_h, -1), 0) << c.name;
    // Half the footprint and 0.8 m beyond, from the seat, standing on the floor.
    const Vec3 at = vec(p.hero(), "at");
    // 3277 is 0.8 m in units of 4096 (3276.8 rounded).
    const Num out = num(1.5) + 3277;
    EXPECT_NEAR(at.x, seatNow.t.x + mulNum(c.side.x, out), 16) << c.name;
    EXPECT_NEAR(at.z, seatNow.t.z + mulNum(c.side.z, out), 16) << c.name;
    // The hero is set down at the floor's height, not at the seat's height.
    EXPECT_EQ(at.y, 0) << c.name;
  }
}

// A played car's controls after one tick with the pad as given.
struct Driven {
  Played p;
  // The car starts 5 m up and is already marked "driving"; `more` adds the starting motion.
  explicit Driven(writers::Bytes more)
      : p({vehicle("car", 0, 5, 0, names("player", {"driving"}) + more)}) {}
  // The first tick makes it the played thing; the second takes the pad.
  Num after(Pad pad, const char* key) {
    p.tick();
    p.pad = pad;
    p.tick();
    // A default of -99 tells a missing throttle apart from a written 0.
    return p.scene.find("car")->props.num(fnv1a(key), -99);
  }
};

TEST(DriveFrame, PadControlsOfAPlayedCar) {
  struct Case {
    const char* name;
    Vec3 motion;
    Pad pad;
    Num throttle;
    Num brake;
  };
  Pad stick24, stick25, back, backHalf;
  stick24.leftY = 24;
  stick25.leftY = 25;
  // The cases treat button bit 0x2 as a full pull back, the same as a stick at -127.
  back.buttons = 0x2;
  backHalf.leftY = -64;
  // Stick values below 25 are dropped, and the rest scale by 127. Pulling back brakes at 1 m/s
  // forward but reverses at 0.5 m/s, so the switch lies between those speeds.
  const Case cases[] = {
      {"a stick at 24 is ignored", {}, stick24, 0, 0},
      {"a stick at 25 counts", {}, stick25, 25 * kOne / 127, 0},
      {"pulled back moving forward brakes", {0, 0, kOne}, back, 0, kOne},
      {"half pulled back moving forward brakes half", {0, 0, kOne}, backHalf, 0, 64 * kOne / 127},
      {"pulled back slowly reverses", {0, 0, kOne / 2}, back, -kOne, 0},
  };
  for (const Case& c : cases) {
    Driven d(nums("motion", {c.motion.x, c.motion.y, c.motion.z}));
    ASSERT_TRUE(d.p.ok) << c.name;
    EXPECT_EQ(d.after(c.pad, "throttle"), c.throttle) << c.name;
    EXPECT_EQ(d.p.scene.find("car")->props.num("brake"_h, -99), c.brake) << c.name;
    EXPECT_EQ(d.p.s.padMoved, d.p.scene.find("car")->id) << c.name;
  }
}

TEST(DriveFrame, AttitudeKeepsPitchWithinSeventyAndWrapsYaw) {
  // 493448 degrees a second is 2 degrees a tick; a walker's turning is its own, so nothing
  // else changes it here.
  const writers::Bytes a =
      nums("attitude", {num(179), num(69), 0}) + nums("angular", {493448, 493448, 0});
  const writers::Bytes b =
      nums("attitude", {num(-179), 0, num(-69)}) + nums("angular", {0, -493448, -493448});
  Played p({vehicle("a", 0, 20, 0, a, "walker"), vehicle("b", 9, 20, 0, b, "walker")});
  ASSERT_TRUE(p.ok);
  p.tick();
  // Yaw 179 + 2 = 181 wraps to -179, while pitch 69 + 2 = 71 is held at 70.
  EXPECT_EQ(vec(*p.scene.find("a"), "attitude"), (Vec3{num(-179), num(70), 0}));
  // Turning the other way floors each tick's turn one step further.
  const Vec3 back = vec(*p.scene.find("b"), "attitude");
  EXPECT_NEAR(back.x, num(179), 1);
  // Roll -69 - 2 = -71 is held at -70.
  EXPECT_EQ(back.z, num(-70));
}

TEST(DriveFrame, AVehicleInAGroupWritesItsPlaceRelativeToTheGroup) {
  Played p(
      {{"group", "group", {}, nums("at", {num(10), 0, 0})},
       {"car", "group", "group",
        names("drive", {"wheels"}) + nums("at", {0, num(20), 0}) + nums("motion", {kOne, 0, 0})}});
  ASSERT_TRUE(p.ok);
  p.tick();
  const Vec3 at = vec(*p.scene.find("car"), "at");
  // 68 is one tick at 1 m/s, written relative to the group; the world placement adds the group's
  // 10 m.
  EXPECT_EQ(at.x, 68);
  EXPECT_LT(at.y, num(20));
  Mat34 placed;
  ASSERT_TRUE(p.s.placed(*p.scene.find("car"), placed));
  EXPECT_EQ(placed.t.x, num(10) + 68);
}

TEST(DriveFrame, TheBodyNeverSinksMoreThanAMetreUnderTheGround) {
  // A walker's legs are its own, so only its speed moves it here; the scene's floor is at 0.
  struct Case {
    const char* name;
    double y;
    Num atAfter;
    Num speedAfter;
  };
  const Num fall = -2 * kOne;
  // At -0.5 m the speed is kept and one tick's fall of -2 x 68 / 4096 m is added. At -3 m the body
  // is lifted to -1 m and its vertical speed is zeroed.
  const Case cases[] = {
      {"less than a metre under keeps falling", -0.5, num(-0.5) + mulNum(fall, 68), fall},
      {"further under stops a metre under", -3, -kOne, 0},
  };
  for (const Case& c : cases) {
    Played p({vehicle("w", 0, c.y, 0, nums("motion", {0, fall, 0}), "walker")});
    ASSERT_TRUE(p.ok) << c.name;
    p.tick();
    const Entity& w = *p.scene.find("w");
    EXPECT_EQ(vec(w, "at").y, c.atAfter) << c.name;
    EXPECT_EQ(vec(w, "motion").y, c.speedAfter) << c.name;
  }
}

TEST(DriveStep, HoversSeeTheWaterOfTheFirstFourTerrains) {
  // "dry" has no "water" property, so it is skipped, and "t0" becomes the first water.
  std::vector<writers::EntityRow> rows = {{"dry", "terrain", {}, nums("at", {0, num(7), 0})}};
  const char* names_[] = {"t0", "t1", "t2", "t3", "t4"};
  for (int i = 0; i < 5; ++i) {
    rows.push_back({names_[i], "terrain", {}, nums("at", {0, num(i), 0}) + nums("water", {kOne})});
  }
  Played p(rows);
  ASSERT_TRUE(p.ok);
  const drive::Waters w = drive::watersOf(p.s);
  // Five terrains have water, but only the first four in scene order are kept.
  ASSERT_EQ(w.count, 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(w.terrain[i], static_cast<i32>(p.scene.find(names_[i])->id)) << names_[i];
    // The level is the terrain's height plus its "water" depth: t2 sits at 2 m with 1 m of water,
    // giving 3 m.
    EXPECT_EQ(w.level[i], num(i) + kOne) << names_[i];
  }
}

TEST(DriveStep, AWriteOfTheValuesAlreadyThereLeavesThePropertyAlone) {
  // The floor shapes the ground, so any write to its properties sends the ground grid to be
  // built again: what a parked vehicle must not do tick after tick.
  struct Case {
    const char* name;
    const char* key;
    std::vector<Num> values;
    bool written;
  };
  const Case cases[] = {
      {"the same numbers", "at", {0, -kOne / 2, 0}, false},
      {"one number differs", "at", {0, -kOne / 2, 1}, true},
      {"fewer of the same numbers", "at", {0, -kOne / 2}, true},
      {"the same bits as names", "tag", {static_cast<Num>(fnv1a("x"))}, true},
  };
  for (const Case& c : cases) {
    Played p({box("floor", 0, -0.5, 0, 40, 1, 40, names("tag", {"x"}))});
    ASSERT_TRUE(p.ok) << c.name;
    // Stepping mode is switched on around the ground query and the write, and switched off at the
    // end of each case.
    p.s.steppingForTests(true);
    // Querying the ground builds the ground grid, so groundValid reads 1 before the write; a real
    // change to the floor clears it to 0.
    p.s.groundAt({0, kOne, 0}, kOne, nullptr, kOne, nullptr, nullptr, 0);
    ASSERT_EQ(p.s.groundValid, 1) << c.name;
    Entity& floor = *p.scene.find("floor");
    drive::write(p.s, floor, fnv1a(c.key), c.values.data(), static_cast<int>(c.values.size()));
    EXPECT_EQ(p.s.groundValid == 0, c.written) << c.name;
    const Prop* now = floor.props.find(fnv1a(c.key));
    ASSERT_NE(now, nullptr) << c.name;
    EXPECT_EQ(now->type, kPropNumbers) << c.name;
    // Whether or not anything was written, the property ends up holding exactly the numbers given,
    // stored as numbers.
    EXPECT_EQ(std::vector<Num>(now->nums(), now->nums() + now->count), c.values) << c.name;
    p.s.steppingForTests(false);
  }
}

}  // namespace
}  // namespace vk::drive_step_tests
