// Vehicles: which entities are vehicles, the parts found under them, the tuning read with a
// default per type and kept within bounds, and the view a vehicle gives the camera.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/hash.h"
#include "engine/core/space.h"
#include "engine/physics/drive.h"
#include "tests/support/scenes.h"
#include "tools/writers/props_writer.h"

namespace vk::drive_parts_tests {
namespace {

using namespace literals;
using drive::Tuning;
using writers::Bytes;
using writers::names;
using writers::num;
using writers::nums;
using writers::operator+;

// Tests how the drive code recognises vehicles and roles, gathers the parts under a vehicle, reads
// its tuning with per-type defaults and bounds, and builds the camera view. The fixture holds one
// scene; each test loads all its rows first with `load`, which fails the test if the scene rejects
// them, and then queries the drive functions on entities looked up by name. `partsOf` turns the
// slot indices returned by `driveParts` back into names with their numeric roles, so expected
// lists read like "front:1". Num values are fixed-point with 4096 to the unit, as the tuning cases
// pair 24576 with 6 and 819 with 0.2.
struct Vehicles : ::testing::Test {
  fixtures::Scene scene{1 << 21};

  void load(const std::vector<writers::EntityRow>& rows) { ASSERT_TRUE(scene.load(rows)); }
  Entity& named(const std::string& name) { return *scene.find(name); }
  // The names of a vehicle's parts with their roles, in listing order.
  std::vector<std::string> partsOf(const std::string& vehicle,
                                   const std::vector<std::string>& known) {
    // Sized to `kMaxParts` so the list is never cut short by this buffer before the code's own
    // limit.
    drive::Part parts[drive::kMaxParts];
    const int n = drive::driveParts(*scene.space, named(vehicle), parts, drive::kMaxParts);
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) {
      // Each part carries a slot index into the space, not a name, so the entity is matched by
      // address against the names the test passes in; parts whose names are not in `known` are
      // dropped, and the expected list covers only those names.
      const Entity& e = scene.space->slots[parts[i].index];
      for (const std::string& k : known) {
        if (scene.find(k) == &e) out.push_back(k + ":" + std::to_string(parts[i].role));
      }
    }
    return out;
  }
};

TEST_F(Vehicles, TuningKeepsSaidValuesWithinBoundsAndDefaultsPerType) {
  struct Case {
    const char* name;
    const char* drive;
    Bytes props;
    // A pointer to a Tuning member lets one loop check a different field per case.
    Num Tuning::*field;
    Num expected;
  };
  // Expected values are in units of 1/4096: 286720 is 70 × 4096, 16384 is 4, 8192 is 2, and 3277
  // is about 0.8.
  const Case cases[] = {
      {"mass 0 reads 1 kg", "wheels", nums("mass", {0}), &Tuning::mass, kOne},
      {"steering 100 reads 70", "wheels", nums("steering", {num(100)}), &Tuning::steering, 286720},
      {"spring rate above 6", "wheels", nums("suspension", {num(10), num(5), num(9)}),
       &Tuning::springRate, 24576},
      {"spring damping above 2", "wheels", nums("suspension", {num(10), num(5), num(9)}),
       &Tuning::springDamping, 8192},
      {"travel above 4", "wheels", nums("suspension", {num(10), num(5), num(9)}), &Tuning::travel,
       16384},
      {"footprint width below 0.2", "wheels", nums("footprint", {0, 0}), &Tuning::footprintWidth,
       819},
      {"footprint length below 0.2", "wheels", nums("footprint", {0, 0}), &Tuning::footprintLength,
       819},
      {"a hover's travel is twice its height, kept within 4", "hover",
       nums("hoverHeight", {num(3)}), &Tuning::travel, 16384},
      {"a hover's default travel", "hover", {}, &Tuning::travel, 6554},
      {"a hover's height is kept before its travel", "hover", nums("hoverHeight", {num(0.01)}),
       &Tuning::travel, 820},
      {"forward along +x heads 90 degrees", "wheels", nums("forward", {kOne, 0, 0}),
       &Tuning::forwardYaw, 368641},
      {"forward straight up has no heading", "wheels", nums("forward", {0, kOne, 0}),
       &Tuning::forwardYaw, 0},
      {"forward nearly straight up has no heading", "wheels", nums("forward", {2, kOne, 2}),
       &Tuning::forwardYaw, 0},
      {"a walker's top speed", "walker", {}, &Tuning::topSpeed, 10240},
      {"tracks grip harder", "tracks", {}, &Tuning::gripAcross, 5734},
      {"a plane grips less across", "flight", {}, &Tuning::gripAcross, 3277},
      {"thrust does not fall", "thrust", {}, &Tuning::falls, 0},
      {"wheels fall at 9.8", "wheels", {}, &Tuning::falls, 40141},
      {"a tank's mass", "tracks", {}, &Tuning::mass, 6000 * kOne},
      {"a car's spring rate", "wheels", {}, &Tuning::springRate, 6554},
      {"takeoff speed below 3", "flight", nums("takeoffSpeed", {num(1)}), &Tuning::takeoffSpeed,
       3 * kOne},
      {"rates are not clamped", "flight", nums("rates", {num(-5), num(900), num(1)}),
       &Tuning::pitchRate, num(900)},
      {"the second grip value reads across", "wheels", nums("grip", {num(2), num(0.5)}),
       &Tuning::gripAcross, 2048},
      {"a spring frequency of 0 reads 0.3", "wheels", nums("suspension", {0}), &Tuning::springRate,
       1229},
      {"a step time below 0.15", "walker", nums("stepTime", {0}), &Tuning::stepTime, 614},
  };
  // The rows only view their names.
  std::vector<std::string> keep;
  // All names are made before any row is built, because the rows refer to these strings and a
  // later `push_back` could move them.
  for (size_t i = 0; i < std::size(cases); ++i) keep.push_back("v" + std::to_string(i));
  std::vector<writers::EntityRow> rows;
  for (size_t i = 0; i < std::size(cases); ++i) {
    rows.push_back({keep[i], "group", {}, names("drive", {cases[i].drive}) + cases[i].props});
  }
  load(rows);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Entity& e = named(keep[i]);
    // The type is read first because `tuningOf` takes it to choose the defaults.
    const Tuning t = drive::tuningOf(e.props, drive::typeOf(e.props));
    EXPECT_EQ(t.*cases[i].field, cases[i].expected) << cases[i].name;
  }
}

TEST_F(Vehicles, OnlyTheSixDriveWordsMakeAVehicle) {
  load({{"car", "group", {}, names("drive", {"wheels"})},
        {"plane", "group", {}, names("drive", {"flight"})},
        {"cart", "group", {}, names("drive", {"skateboard"})},
        {"rock", "group", {}, {}}});
  // The car and plane rows show two of the six words; "skateboard" is not one of them, and neither
  // is having no drive word.
  EXPECT_EQ(drive::typeOf(named("car").props), drive::kWheels);
  // The layout name depends on the type: wheels give a single stick, flight gives twin sticks.
  EXPECT_STREQ(drive::layout(named("car")), "stick");
  EXPECT_STREQ(drive::layout(named("plane")), "twin-stick");
  for (const char* name : {"cart", "rock"}) {
    EXPECT_EQ(drive::typeOf(named(name).props), drive::kNotVehicle) << name;
    EXPECT_FALSE(drive::drives(named(name))) << name;
    EXPECT_EQ(drive::layout(named(name)), nullptr) << name;
  }
  EXPECT_TRUE(drive::drives(named("car")));
}

TEST_F(Vehicles, RoleWordsIncludingThrust) {
  load({{"a", "group", {}, names("role", {"thrust"})},
        {"b", "group", {}, names("role", {"thruster"})},
        {"c", "group", {}, names("role", {"seat"})},
        {"d", "group", {}, names("role", {"wing"})}});
  // "thrust" and "thruster" both map to the thruster role, while "wing" gives no role.
  EXPECT_EQ(drive::roleOf(named("a").props), drive::kThruster);
  EXPECT_EQ(drive::roleOf(named("b").props), drive::kThruster);
  EXPECT_EQ(drive::roleOf(named("c").props), drive::kSeat);
  EXPECT_EQ(drive::roleOf(named("d").props), drive::kNotPart);
  // A socket's "for" word reads the same way.
  EXPECT_EQ(drive::roleOfWord(fnv1a("thrust")), drive::kThruster);
  // `roleOfWord` takes the hash of the word, so it matches a socket's "for" word the same way a
  // role prop is matched.
  EXPECT_EQ(drive::roleOfWord(fnv1a("wheel")), drive::kWheel);
  EXPECT_EQ(drive::roleOfWord(fnv1a("wing")), drive::kNotPart);
}

TEST_F(Vehicles, APartBelongsToItsNearestVehicle) {
  load({{"truck", "group", {}, names("drive", {"wheels"})},
        {"front", "group", "truck", names("role", {"wheel"})},
        {"trailer", "group", "truck", names("drive", {"tracks"})},
        {"back", "group", "trailer", names("role", {"wheel"})},
        {"cab", "group", "truck", {}},
        {"seat", "group", "cab", names("role", {"seat"})},
        {"crate", "group", "truck", names("role", {"cargo"})}});
  const std::vector<std::string> known = {"front", "back", "seat", "crate", "trailer"};
  // The seat is reached through cab, which has no role and so is passed through. "back" belongs to
  // trailer because trailer is itself a vehicle and stops the search. trailer and crate do not
  // appear. The numbers are the roles: 1 for a wheel and 5 for a seat.
  EXPECT_EQ(partsOf("truck", known), (std::vector<std::string>{"front:1", "seat:5"}));
  EXPECT_EQ(partsOf("trailer", known), (std::vector<std::string>{"back:1"}));
}

TEST_F(Vehicles, APartIsFoundEightLevelsDownButNotNine) {
  std::vector<writers::EntityRow> rows = {{"car", "group", {}, names("drive", {"wheels"})}};
  const char* const levels[] = {"car", "l1", "l2", "l3", "l4", "l5", "l6", "l7", "l8"};
  // Builds a chain where each level is the child of the one before: l1 under car, up to l8 under
  // l7.
  for (int i = 1; i < 9; ++i) rows.push_back({levels[i], "group", levels[i - 1], {}});
  // A wheel under l7 has eight ancestors up to the car; one under l8 has nine.
  rows.push_back({"near", "group", "l7", names("role", {"wheel"})});
  rows.push_back({"far", "group", "l8", names("role", {"wheel"})});
  load(rows);
  EXPECT_EQ(partsOf("car", {"near", "far"}), (std::vector<std::string>{"near:1"}));
}

TEST_F(Vehicles, ThePartListStopsAtItsRoom) {
  load({{"car", "group", {}, names("drive", {"wheels"})},
        {"w1", "group", "car", names("role", {"wheel"})},
        {"w2", "group", "car", names("role", {"wheel"})},
        {"w3", "group", "car", names("role", {"wheel"})}});
  // Three wheels but room for two: the count returned is the number written, not the number found.
  drive::Part parts[2];
  EXPECT_EQ(drive::driveParts(*scene.space, named("car"), parts, 2), 2);
}

TEST_F(Vehicles, ChaseCameraPerType) {
  struct Case {
    const char* drive;
    Num distance;
    Num height;
    u8 flies;
  };
  // Distances and heights are in 1/4096 m. Tracks sit back 9 m (36864), wheels and hover 7 m, and
  // flight and thrust 14 m at a height of 2.5 m. Only the flying types set `flies`.
  const Case cases[] = {{"tracks", 36864, 5734, 0},  {"wheels", 28672, 5734, 0},
                        {"hover", 28672, 5734, 0},   {"flight", 57344, 10240, 1},
                        {"thrust", 57344, 10240, 1}, {"walker", 36864, 12288, 0}};
  std::vector<writers::EntityRow> rows;
  // Each entity is named after its drive word, so the case's word also finds it.
  for (const Case& c : cases) rows.push_back({c.drive, "group", {}, names("drive", {c.drive})});
  load(rows);
  for (const Case& c : cases) {
    drive::View v;
    ASSERT_TRUE(drive::view(*scene.space, named(c.drive), v)) << c.drive;
    EXPECT_EQ(v.distance, c.distance) << c.drive;
    EXPECT_EQ(v.height, c.height) << c.drive;
    EXPECT_EQ(v.flies, c.flies) << c.drive;
    EXPECT_EQ(v.cockpit, 0) << c.drive;
  }
}

TEST_F(Vehicles, ViewFacesTheForwardAxisAndPutsTheEyeAboveTheSeat) {
  load({{"car",
         "group",
         {},
         names("drive", {"wheels"}) + nums("forward", {kOne, 0, 0}) +
             nums("at", {num(3), num(1), num(-2)}) + nums("turn", {num(90)}) +
             names("driveView", {"cockpit"})},
        {"cart", "group", {}, names("drive", {"hover"}) + nums("at", {num(5), 0, num(5)})},
        {"seat", "group", "cart", names("role", {"seat"}) + nums("at", {num(1), num(0.5), 0})},
        {"rock", "group", {}, {}}});
  drive::View v;
  ASSERT_TRUE(drive::view(*scene.space, named("car"), v));
  Mat34 placed;
  ASSERT_TRUE(scene.space->placed(named("car"), placed));
  // The car's forward prop is +x, so the view's forward must match +x carried through the car's
  // placement, including its 90-degree turn, within 8 units.
  const Vec3 x = rotate(placed, {kOne, 0, 0});
  EXPECT_NEAR(v.forward.x, x.x, 8);
  EXPECT_NEAR(v.forward.y, x.y, 8);
  EXPECT_NEAR(v.forward.z, x.z, 8);
  EXPECT_NEAR(v.up.y, kOne, 8);
  EXPECT_EQ(v.position, placed.t);
  // cockpit is 1 only because this car's `driveView` is "cockpit"; the chase-camera test shows 0
  // without it.
  EXPECT_EQ(v.cockpit, 1);
  // No seat: 1.2 m above the origin along up.
  EXPECT_NEAR(v.eye.x, placed.t.x, 8);
  // 4915 is about 1.2 × 4096, added along up; up is close to world y here.
  EXPECT_NEAR(v.eye.y, placed.t.y + 4915, 8);
  EXPECT_NEAR(v.eye.z, placed.t.z, 8);

  ASSERT_TRUE(drive::view(*scene.space, named("cart"), v));
  // The cart at (5, 0, 5) with its seat at (1, 0.5, 0) puts the seat at (6, 0.5, 5). The eye sits
  // 2867, about 0.7 m, above the seat.
  EXPECT_NEAR(v.eye.x, num(6), 8);
  EXPECT_NEAR(v.eye.y, num(0.5) + 2867, 8);
  EXPECT_NEAR(v.eye.z, num(5), 8);

  drive::View untouched;
  // A marker value shows that a false return writes nothing into the View.
  untouched.distance = 77;
  EXPECT_FALSE(drive::view(*scene.space, named("rock"), untouched));
  EXPECT_EQ(untouched.distance, 77);
}

TEST(Unit, ScalesToUnitLength) {
  // Scaling (0, 0, 0, -0.5) gives (0, 0, 0, -kOne), so the match for w = 2 shows that Quat{} holds
  // w = kOne. A zero quaternion falls back to that same value.
  EXPECT_EQ(drive::unit({0, 0, 0, 0}), Quat{});
  EXPECT_EQ(drive::unit({0, 0, 0, 2 * kOne}), Quat{});
  EXPECT_EQ(drive::unit({0, 0, 0, -kOne / 2}), (Quat{0, 0, 0, -kOne}));
  const Quat q = drive::unit({3 * kOne, 0, 4 * kOne, 0});
  // (3, 0, 4) has length 5, so x is 0.6 × 4096 ≈ 2458 and z is 0.8 × 4096 ≈ 3277.
  EXPECT_NEAR(q.x, 2458, 2);
  EXPECT_NEAR(q.z, 3277, 2);
  // A long quaternion divides without overflowing its scaled remainder.
  const Quat big = drive::unit({0, 300 * kOne, 0, 400 * kOne});
  // (0, 300, 0, 400) has length 500 and scales to the same 0.6 and 0.8, with a looser tolerance of
  // 8 units.
  EXPECT_NEAR(big.y, 2458, 8);
  EXPECT_NEAR(big.w, 3277, 8);
}

}  // namespace
}  // namespace vk::drive_parts_tests
