// The door kind: near doors sliding and swinging, eased, their speed and its limits, keys
// and the locked sound, switch doors, doors that stay, and a door moved while half open.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/hash.h"
#include "engine/games/doors.h"
#include "tests/engine/games/piece_scene.h"
#include "tools/writers/operations_writer.h"
#include "tools/writers/props_writer.h"

namespace vk::door_tests {
namespace {

using namespace literals;
using writers::Bytes;
using writers::names;
using writers::num;
using writers::nums;
using writers::operator+;

const DoorState& stateOf(const Entity& e) {
  return *static_cast<const DoorState*>(e.state);
}

// A door "d" at the origin and the player "you" standing `away` metres along x from it.
struct Door : piece_scene::PieceScene {
  void load(Bytes door, double away = 1, Bytes you = {},
            std::vector<writers::EntityRow> more = {}) {
    std::vector<writers::EntityRow> rows = {
        {"you", "group", {}, nums("at", {num(away), 0, 0}) + you},
        {"d", "door", {}, std::move(door)},
    };
    rows.insert(rows.end(), more.begin(), more.end());
    ASSERT_TRUE(scene.load(rows));
  }
  Num linear() const { return stateOf(get("d")).amount; }
  Vec3 at(std::string_view name) const { return get(name).props.vec3("at"_h, {-1, -1, -1}); }
  void moveYou(double x, double y = 0) { move("you", {num(x), num(y), 0}); }
};

TEST_F(Door, a_near_door_slides_open_eased_and_shuts_when_left) {
  load({});
  scene.step();
  // 0.6 s: 278528 / 2458 = 113 a tick, eased 3a^2 - 2a^3.
  EXPECT_EQ(linear(), 113);
  EXPECT_EQ(get("d").props.num("amount"_h, -1), doors::smooth(113));
  EXPECT_EQ(get("d").props.num("opened"_h, -1), kOne);
  EXPECT_EQ(at("d"), (Vec3{0, static_cast<Num>((9011 * i64{doors::smooth(113)}) >> 12), 0}));
  steps(36);
  EXPECT_EQ(linear(), kOne);
  EXPECT_EQ(get("d").props.num("amount"_h, -1), kOne);
  EXPECT_EQ(at("d"), (Vec3{0, 9011, 0}));

  // Walking 3 m off (past its 2 m) shuts it again over the same time.
  moveYou(3);
  scene.step();
  EXPECT_EQ(linear(), kOne - 113);
  EXPECT_EQ(get("d").props.num("opened"_h, -1), kOne);
  steps(36);
  EXPECT_EQ(linear(), 0);
  EXPECT_EQ(get("d").props.num("opened"_h, -1), 0);
  EXPECT_EQ(at("d"), (Vec3{0, 0, 0}));
}

TEST_F(Door, who_counts_as_near) {
  struct Case {
    const char* name;
    double x, y;  // where the player stands
    Bytes door;
    bool opens;
  };
  const Case cases[] = {
      {"2 m off, level", 2, 0, {}, true},
      {"just past 2 m", 2.001, 0, {}, false},
      {"2 m above the door", 0, 2, {}, true},
      {"just above that", 0, 2.001, {}, false},
      {"4 m below the door", 0, -4, {}, true},
      {"just below that", 0, -4.001, {}, false},
      {"a wider near", 3.5, 0, nums("near", {num(4)}), true},
      {"acting on someone else", 1, 0, names("by", {"stranger"}), false},
      {"a script door", 1, 0, names("opens", {"script"}), false},
      {"a script door told to open", 9, 0, names("opens", {"script"}) + nums("open", {kOne}), true},
  };
  for (const Case& c : cases) {
    fresh();
    load(c.door, 0);
    moveYou(c.x, c.y);
    scene.step();
    EXPECT_EQ(linear() > 0, c.opens) << c.name;
  }
}

TEST_F(Door, its_speed_is_held_between_005_and_12799_seconds) {
  struct Case {
    double seconds;
    Num firstStep;
    int ticksToOpen;  // 0: never
  };
  const Case cases[] = {
      {0.01, 1358, 4},                                              // taken as 0.05 s: 278528 / 205
      {0.05, 1358, 4}, {-3, 1358, 4}, {1, 68, 61}, {127.99, 0, 0},  // the step rounds to nothing
      {128, 0, 0},                                                  // past 0x7ffff: none
  };
  for (const Case& c : cases) {
    fresh();
    load(nums("seconds", {num(c.seconds)}));
    scene.step();
    EXPECT_EQ(linear(), c.firstStep) << c.seconds;
    int ticks = 1;
    while (linear() < kOne && ticks < 200) {
      scene.step();
      ++ticks;
    }
    EXPECT_EQ(c.ticksToOpen == 0 ? linear() : ticks, c.ticksToOpen == 0 ? 0 : c.ticksToOpen)
        << c.seconds;
  }
}

TEST_F(Door, a_swinging_door_turns_from_its_heading) {
  load(names("move", {"swing"}) + nums("turn", {num(30)}) + nums("angle", {num(-120)}) +
       nums("seconds", {num(0.05)}));
  scene.step();
  const Num e = doors::smooth(1358);
  EXPECT_EQ(get("d").props.at("turn"_h, 0, 0), num(30) + ((i64{num(-120)} * e) >> 12));
  steps(3);
  EXPECT_EQ(get("d").props.at("turn"_h, 0, 0), num(-90));
  EXPECT_EQ(at("d"), (Vec3{-1, -1, -1})) << "a swinging door keeps its at";
}

TEST_F(Door, a_key_door_stays_locked_until_someone_near_holds_the_key) {
  load(writers::text("key", "red") + names("lockedSound", {"clunk"}) + names("sound", {"creak"}));
  sound("clunk", 11);
  sound("creak", 22);
  scene.step();
  EXPECT_EQ(linear(), 0);
  EXPECT_EQ(get("d").props.num("locked"_h, -1), kOne);
  EXPECT_EQ(played(), (std::vector<int>{11}));
  steps(5);
  EXPECT_EQ(played(), (std::vector<int>{})) << "the locked sound plays once";
  EXPECT_EQ(get("d").props.num("locked"_h, -1), kOne);

  // Stepping away clears locked; coming back plays the sound again.
  moveYou(5);
  scene.step();
  EXPECT_EQ(get("d").props.num("locked"_h, -1), 0);
  moveYou(1);
  scene.step();
  EXPECT_EQ(played(), (std::vector<int>{11}));

  // Holding the key unlocks it for good, and it opens with its sound.
  ASSERT_TRUE(scene.apply(writers::writeOperations(
      {{.entity = "you", .props = writers::texts("keys", {"blue", "red"})}})));
  scene.step();
  EXPECT_EQ(get("d").props.num("unlocked"_h, -1), kOne);
  EXPECT_EQ(get("d").props.num("locked"_h, -1), 0);
  EXPECT_EQ(played(), (std::vector<int>{22}));
  EXPECT_GT(linear(), 0);

  // Without the key and away, then back: it opens, unlocked for good.
  ASSERT_TRUE(scene.apply(
      writers::writeOperations({{.entity = "you", .props = writers::texts("keys", {"blue"})}})));
  moveYou(5);
  steps(80);
  EXPECT_EQ(linear(), 0);
  moveYou(1);
  scene.step();
  EXPECT_GT(linear(), 0);
  EXPECT_EQ(get("d").props.num("locked"_h, -1), 0);
}

TEST_F(Door, a_door_that_begins_unlocked_needs_no_key) {
  load(writers::text("key", "red") + nums("unlocked", {kOne}));
  scene.step();
  EXPECT_GT(linear(), 0);
  EXPECT_EQ(get("d").props.num("locked"_h, -1), -1);
}

TEST_F(Door, a_switch_door_stays_open_once_its_zone_is_left_unless_told_not_to) {
  struct Case {
    const char* name;
    Bytes door;
    bool staysOpen;
  };
  const Case cases[] = {
      {"stays by default", {}, true},
      {"stays 0", nums("stays", {0}), false},
  };
  for (const Case& c : cases) {
    fresh();
    // The zone stands 10 m off, well away from the door's own near.
    load(names("switch", {"z"}) + nums("seconds", {num(0.05)}) + c.door, 10, {},
         {{"z", "zone", {}, nums("at", {num(10), 0, 0})}});
    // The zone steps after the door, which sees its inside a tick later.
    steps(5);
    EXPECT_EQ(linear(), kOne) << c.name;
    moveYou(20);
    steps(6);
    EXPECT_EQ(linear(), c.staysOpen ? kOne : 0) << c.name;
    EXPECT_EQ(stateOf(get("d")).switchSeen, 1) << c.name;
  }

  // A missing switch leaves it to open.
  fresh();
  load(names("switch", {"nothing"}), 0);
  scene.step();
  EXPECT_EQ(linear(), 0);
}

TEST_F(Door, a_switch_is_on_by_its_inside_on_opened_or_won) {
  for (const char* key : {"inside", "on", "opened", "won"}) {
    fresh();
    load(names("switch", {"s"}), 10, {}, {{"s", "group", {}, nums(key, {1})}});
    scene.step();
    EXPECT_GT(linear(), 0) << key;
  }
  fresh();
  load(names("switch", {"s"}), 10, {}, {{"s", "group", {}, nums("on", {0}) + nums("won", {-5})}});
  scene.step();
  EXPECT_EQ(linear(), 0);
}

TEST_F(Door, a_near_door_that_stays_keeps_opening_once_started) {
  load(nums("stays", {kOne}));
  scene.step();
  moveYou(10);
  steps(36);
  EXPECT_EQ(linear(), kOne);
  steps(100);
  EXPECT_EQ(linear(), kOne);
}

TEST_F(Door, a_door_moved_while_half_open_keeps_its_new_spot) {
  load({});
  steps(10);
  const Num e = doors::smooth(1130);
  ASSERT_EQ(linear(), 1130);
  ASSERT_EQ(at("d"), (Vec3{0, static_cast<Num>((9011 * i64{e}) >> 12), 0}));
  const Num to[3] = {num(1), (9011 * e) >> 12, num(-1)};
  ASSERT_TRUE(scene.space->set(writers::id("d"), "at"_h, to, 3));
  steps(30);
  EXPECT_EQ(at("d"), (Vec3{num(1), 9011, num(-1)}));
  moveYou(10);
  steps(40);
  EXPECT_EQ(at("d"), (Vec3{num(1), 0, num(-1)}));

  // A move of under 5 units is its own rounding, not someone else's: the door keeps its spot.
  const Num nudge[3] = {num(1) + 4, 0, num(-1)};
  ASSERT_TRUE(scene.space->set(writers::id("d"), "at"_h, nudge, 3));
  moveYou(1);
  steps(40);
  EXPECT_EQ(at("d"), (Vec3{num(1), 9011, num(-1)}));
}

TEST_F(Door, a_swinging_door_turned_while_half_open_keeps_its_new_heading) {
  load(names("move", {"swing"}));
  steps(10);
  const Num e = doors::smooth(1130);
  const Num half = (i64{num(90)} * e) >> 12;
  ASSERT_EQ(get("d").props.at("turn"_h, 0, 0), half);
  const Num to[1] = {half + num(45)};
  ASSERT_TRUE(scene.space->set(writers::id("d"), "turn"_h, to, 1));
  steps(30);
  EXPECT_EQ(get("d").props.at("turn"_h, 0, 0), num(135));
}

}  // namespace
}  // namespace vk::door_tests
