// The zone kind: who counts as inside, arrivals with their cue, sound and send, `once`, win
// and checkpoint zones, hurting on a timer, climbing and swimming marks, and pushing things
// and characters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/hash.h"
#include "engine/core/schema.h"
#include "engine/games/cues.h"
#include "engine/games/doors.h"
#include "engine/games/keys.h"
#include "engine/games/pieces.h"
#include "tests/engine/games/piece_scene.h"
#include "tools/writers/character_models.h"
#include "tools/writers/model_writer.h"
#include "tools/writers/props_writer.h"

namespace vk::zone_tests {
namespace {

using namespace literals;
using writers::Bytes;
using writers::names;
using writers::num;
using writers::nums;
using writers::operator+;

// Reads the zone's own state block; the entity must be a zone, since the cast of its state pointer
// is not checked.
const ZoneState& stateOf(const Entity& e) {
  return *static_cast<const ZoneState*>(e.state);
}

// The player "you" at a point, then any more entities, then a zone "z" at the origin: the
// zone steps last, seeing what the others did in the same tick.
struct Zone : piece_scene::PieceScene {
  // Builds the rows in order: the player first with `yours` appended to its at record, then
  // `more`, then the zone. youKind lets a test make the player a character. A failed ASSERT_TRUE
  // here ends only this helper, not the calling test.
  void load(Bytes zone, Vec3 you = {}, Bytes yours = {}, std::vector<writers::EntityRow> more = {},
            std::string_view youKind = "group") {
    std::vector<writers::EntityRow> rows = {
        {"you", youKind, {}, nums("at", {you.x, you.y, you.z}) + yours},
    };
    rows.insert(rows.end(), more.begin(), more.end());
    rows.push_back({"z", "zone", {}, std::move(zone)});
    ASSERT_TRUE(scene.load(rows));
  }
  // True when the cue is among this tick's raised cues, found by scanning the first raisedCount
  // entries.
  bool raised(u32 cue) const {
    for (int i = 0; i < scene.space->raisedCount; ++i) {
      if (scene.space->raised[i] == cue) return true;
    }
    return false;
  }
};

// The default box, as these cases pin it, reaches 1 m to either side and back, and vertically from
// 205 units (0.05 m) under the zone's floor to 205 units under 2.5 m; one unit past any of these
// limits is outside.
TEST_F(Zone, who_counts_as_inside) {
  struct Case {
    const char* name;
    Vec3 at;
    Bytes zone;
    bool inside;
  };
  // Size {1, 1, 4} gives half extents of 0.5 m across and 2 m deep, so a point 1.5 m along x is
  // out until a quarter turn lays the 2 m depth along x. A by list that omits the player leaves it
  // uncounted.
  const Case cases[] = {
      {"the middle of its floor", {}, {}, true},
      {"at the side, 1 m out", {num(1), 0, 0}, {}, true},
      {"just past the side", {num(1) + 1, 0, 0}, {}, false},
      {"at the back, 1 m out", {0, 0, num(-1)}, {}, true},
      {"just past the back", {0, 0, num(-1) - 1}, {}, false},
      {"0.05 m under the floor", {0, -205, 0}, {}, true},
      {"just under that", {0, -206, 0}, {}, false},
      {"0.05 m under the top", {0, num(2.5) - 205, 0}, {}, true},
      {"just over that", {0, num(2.5) - 204, 0}, {}, false},
      {"inside a larger size", {num(3), num(5), 0}, nums("size", {num(8), num(6), num(1)}), true},
      {"a turned zone turns its box",
       {num(1.5), 0, 0},
       nums("size", {num(1), num(1), num(4)}),
       false},
      {"turned a quarter",
       {num(1.5), 0, 0},
       nums("size", {num(1), num(1), num(4)}) + nums("turn", {num(90)}),
       true},
      {"a zone for someone else", {}, names("by", {"stranger"}), false},
  };
  for (const Case& c : cases) {
    fresh();
    load(c.zone, c.at);
    scene.step();
    // inside counts occupants at kOne each. entered is read with a fallback of 0 because it is not
    // written until a first arrival; the next test reads it as -1 without that fallback.
    EXPECT_EQ(number("z", "inside"_h), c.inside ? kOne : 0) << c.name;
    EXPECT_EQ(number("z", "entered"_h, 0), c.inside ? kOne : 0) << c.name;
  }
}

TEST_F(Zone, an_arrival_is_counted_with_its_cue_sound_and_send) {
  // Starts 5 m out, past the default 1 m half width, so the first step counts nobody and leaves
  // entered unwritten.
  load(names("sound", {"chime"}) + names("send", {"arrived"}), {num(5), 0, 0});
  sound("chime", 700);
  scene.step();
  EXPECT_EQ(number("z", "inside"_h), 0);
  EXPECT_EQ(number("z", "entered"_h), -1);

  move("you", {});
  scene.step();
  // One arrival sets inside and entered to kOne, names the arriver in who, raises the zone's enter
  // cue as the tick's only cue, and fills the outgoing send with the zone, the send's action and a
  // count of 0.
  const u32 zone = writers::id("z");
  EXPECT_EQ(number("z", "inside"_h), kOne);
  EXPECT_EQ(number("z", "entered"_h), kOne);
  EXPECT_EQ(get("z").props.name("who"_h, 0), writers::id("you"));
  EXPECT_TRUE(raised(parts::enterCue(zone)));
  EXPECT_EQ(scene.space->cueCount, 1);
  EXPECT_EQ(scene.space->outgoing.entity, zone);
  EXPECT_EQ(scene.space->outgoing.action, "arrived"_h);
  EXPECT_EQ(scene.space->outgoing.count, 0u);

  // Staying is not arriving.
  scene.step();
  // Cues and the outgoing send last one tick: with the player still inside, the next step raises
  // none and the send's action is 0 again.
  EXPECT_FALSE(raised(parts::enterCue(zone)));
  EXPECT_EQ(scene.space->cueCount, 0);
  EXPECT_EQ(scene.space->outgoing.action, 0u);
  EXPECT_EQ(number("z", "entered"_h), kOne);

  // Leaving and coming back is.
  move("you", {num(5), 0, 0});
  scene.step();
  EXPECT_EQ(number("z", "inside"_h), 0);
  move("you", {});
  scene.step();
  // Arrivals accumulate across visits, reaching 2 * kOne after the second entry.
  EXPECT_EQ(number("z", "entered"_h), 2 * kOne);
  EXPECT_TRUE(raised(parts::enterCue(zone)));
}

// once still tracks occupancy, so inside is kOne again after the return, but the second entry adds
// no count, cue or send.
TEST_F(Zone, once_counts_only_the_first_arrival) {
  load(nums("once", {kOne}) + names("send", {"arrived"}));
  scene.step();
  EXPECT_TRUE(raised(parts::enterCue(writers::id("z"))));
  move("you", {num(5), 0, 0});
  scene.step();
  move("you", {});
  scene.step();
  EXPECT_EQ(number("z", "inside"_h), kOne);
  EXPECT_EQ(number("z", "entered"_h), kOne);
  EXPECT_FALSE(raised(parts::enterCue(writers::id("z"))));
  EXPECT_EQ(scene.space->outgoing.action, 0u);
}

TEST_F(Zone, a_ninth_taker_is_not_counted) {
  std::vector<writers::EntityRow> more;
  static const char* const kNames[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i"};
  for (const char* n : kNames) more.push_back({n, "group", {}, nums("at", {0, 0, 0})});
  // Nine named takers start inside together, but the zone holds at most eight. who ends on h, the
  // eighth in row order, and the player, absent from the by list, is never counted.
  load(names("by", {"a", "b", "c", "d", "e", "f", "g", "h", "i"}), {}, {}, more);
  scene.step();
  EXPECT_EQ(number("z", "inside"_h), 8 * kOne);
  EXPECT_EQ(number("z", "entered"_h), 8 * kOne);
  EXPECT_EQ(get("z").props.name("who"_h, 0), writers::id("h"));
  // One of the eight leaves: the ninth comes in.
  move("c", {num(9), 0, 0});
  scene.step();
  EXPECT_EQ(number("z", "inside"_h), 8 * kOne);
  EXPECT_EQ(get("z").props.name("who"_h, 0), writers::id("i"));
  // The state's raw arrival count is a plain integer, 9 once the ninth taker gets in, unlike the
  // kOne-scaled properties.
  EXPECT_EQ(stateOf(get("z")).entered, 9u);
}

TEST_F(Zone, a_win_zone_is_won_once_and_sends_win) {
  // won is set on the first arrival only. A later arrival still counts in entered, but the zone
  // does not send again.
  load(names("does", {"win"}));
  scene.step();
  EXPECT_EQ(number("z", "won"_h), kOne);
  EXPECT_EQ(scene.space->outgoing.action, "win"_h);
  move("you", {num(5), 0, 0});
  scene.step();
  move("you", {});
  scene.step();
  EXPECT_EQ(number("z", "entered"_h), 2 * kOne);
  EXPECT_EQ(scene.space->outgoing.action, 0u) << "won already: no send of its own";
}

TEST_F(Zone, a_checkpoint_zone_moves_the_home_of_whoever_reaches_it) {
  // The health piece is a child of the player, with no grace, death by respawn and no respawn
  // delay. Its home starts where the player was loaded and moves to the checkpoint, where the zone
  // and the player both stand, once the zone records reached.
  load(names("does", {"checkpoint"}) + nums("at", {num(10), num(1), 0}), {num(-20), 0, 0}, {},
       {{"life", "health", "you",
         nums("grace", {0}) + names("dies", {"respawn"}) + nums("respawnAfter", {0})}});
  scene.step();
  EXPECT_EQ(parts::healthState(get("life")).home, (Vec3{num(-20), 0, 0}));
  EXPECT_EQ(number("z", "reached"_h), -1);
  move("you", {num(10), num(1), 0});
  scene.step();
  EXPECT_EQ(number("z", "reached"_h), kOne);
  EXPECT_EQ(parts::healthState(get("life")).home, (Vec3{num(10), num(1), 0}));

  // Dying elsewhere brings it back there.
  move("you", {num(30), 0, 0});
  scene.step();
  // 1000 kOne of damage outweighs the health, so the piece dies. Three steps cover the death and
  // the zero-delay respawn before the player's position is checked.
  ASSERT_TRUE(parts::hurt(*scene.space, writers::id("you"), 1000 * kOne, 0));
  steps(3);
  EXPECT_EQ(get("you").props.vec3("at"_h, {}), (Vec3{num(10), num(1), 0}));
}

TEST_F(Zone, a_hurt_zone_hurts_at_once_then_every_so_often) {
  load(names("does", {"hurt"}) + nums("damage", {num(5)}) + nums("every", {num(0.25)}), {}, {},
       {{"life", "health", "you", nums("grace", {0})}});
  std::vector<Num> amounts;
  // Records health after each of 32 steps, or -1 if the property is absent. Hits land on steps 0,
  // 15 and 30, so 100 drops to 95, 90 and 85.
  for (int t = 0; t < 32; ++t) {
    scene.step();
    amounts.push_back(number("you", "health"_h, -1));
  }
  // At once, then every 15 ticks (0.25 s).
  EXPECT_EQ(amounts[0], num(95));
  EXPECT_EQ(amounts[14], num(95));
  EXPECT_EQ(amounts[15], num(90));
  EXPECT_EQ(amounts[29], num(90));
  EXPECT_EQ(amounts[30], num(85));
  EXPECT_EQ(amounts[31], num(85));
  EXPECT_EQ(number("life", "hits"_h), 3 * kOne);

  // Leaving and coming back hurts at once.
  move("you", {num(5), 0, 0});
  scene.step();
  move("you", {});
  scene.step();
  // The return hits on arrival, only two steps after the last hit, instead of waiting out the 15
  // ticks.
  EXPECT_EQ(number("life", "hits"_h), 4 * kOne);

  // A piece that names its hurters is not hurt by the zone.
  fresh();
  // hurtBy names only lava, so this zone does no damage even over a second of steps.
  load(names("does", {"hurt"}), {}, {},
       {{"life", "health", "you", nums("grace", {0}) + names("hurtBy", {"lava"})}});
  steps(60);
  EXPECT_EQ(number("life", "hits"_h, 0), 0);
}

TEST_F(Zone, climbing_and_swimming_are_marked_while_inside) {
  for (const char* does : {"climb", "swim"}) {
    const u32 key = std::string_view(does) == "climb" ? "climbing"_h : "swimming"_h;
    fresh();
    load(names("does", {does}), {});
    scene.step();
    EXPECT_EQ(number("you", key), kOne) << does;
    // Something else clearing it while inside is set again.
    const Num zero[1] = {0};
    // Clearing the mark by hand shows that the zone rewrites it on every occupied step, not only
    // on arrival.
    ASSERT_TRUE(scene.space->set(writers::id("you"), key, zero, 1));
    scene.step();
    EXPECT_EQ(number("you", key), kOne) << does;
    move("you", {num(5), 0, 0});
    scene.step();
    // Leaving writes the mark back to 0 instead of leaving it set.
    EXPECT_EQ(number("you", key), 0) << does;
  }
}

TEST_F(Zone, a_thing_in_a_push_zone_slides) {
  // The 40 m box keeps the player inside for all three steps, so each tick moves it by the full
  // amount, for example 3 * 4096 * 68 / 4096 = 204 along x. A group is moved directly and never
  // gets a pushed property.
  load(names("does", {"push"}) + nums("push", {num(3), num(1), num(-2)}) +
           nums("size", {num(40), num(40), num(40)}),
       {});
  steps(3);
  // floor(push * 68 / 4096) a tick: 204, 68 and -136.
  EXPECT_EQ(get("you").props.vec3("at"_h, {}), (Vec3{3 * 204, 3 * 68, 3 * -136}));
  EXPECT_EQ(get("you").props.find("pushed"_h), nullptr);
}

TEST_F(Zone, a_character_is_pushed_until_it_leaves) {
  const Bytes model = writers::writeModel(writers::crewSpec());
  // The model bytes go into the pool under the hash of "model", the name that the character's
  // model property gives.
  ASSERT_TRUE(scene.pool.put(fnv1a("model"), model.data(), model.size()));
  // Controlled, so that it walks (standing still) and the walk carries it.
  // Its floor stands 0.5 m down: the walker's origin sits a little under the ground.
  load(names("does", {"push"}) + nums("push", {num(2), 0, 0}) + nums("at", {0, num(-0.5), 0}), {},
       names("model", {"model"}) + nums("control", {kOne}), {}, "character");
  scene.step();
  scene.step();
  // After two steps the character carries the zone's push as its pushed property, instead of being
  // moved directly like the group in the previous test.
  EXPECT_EQ(get("you").props.vec3("pushed"_h, {}), (Vec3{num(2), 0, 0}));
  // The walker carries it out of the 2 m box along x: 1 m at 136 units a tick.
  int ticks = 0;
  while (number("z", "inside"_h) != 0 && ticks < 100) {
    scene.step();
    ++ticks;
  }
  EXPECT_LT(ticks, 100);
  EXPECT_GT(get("you").props.vec3("at"_h, {}).x, num(1));
  // The -1 fallback shows that pushed is still present after leaving, reset to zero rather than
  // removed.
  EXPECT_EQ(get("you").props.vec3("pushed"_h, {-1, -1, -1}), (Vec3{0, 0, 0}));
}

}  // namespace
}  // namespace vk::zone_tests

namespace vk::zone_tests {
namespace {

// Every property read while the trace is installed, with the kind it was read for.
std::vector<std::pair<u32, u32>> traced;

// Appends each traced read to traced. Each test clears the log before installing the hook and
// unsets the hook after its steps, so no later reads are logged.
void remember(u32 kind, u32 key) {
  traced.emplace_back(kind, key);
}

TEST_F(Zone, reads_of_others_properties_are_not_the_zones_or_the_doors) {
  // The player holds the red key and the zone marks climbing, so the door and the zone each read a
  // property of the player. Those reads must not be logged under the door or zone kind, though the
  // door's key and the zone's does are. The door still unlocks and climbing is still set.
  load(names("does", {"climb"}), {}, writers::texts("keys", {"red"}),
       {{"d", "door", {}, writers::text("key", "red")}});
  traced.clear();
  propTrace.hook = remember;
  scene.step();
  propTrace.hook = nullptr;
  bool doorRead = false, zoneRead = false;
  for (const auto& [kind, key] : traced) {
    EXPECT_FALSE(kind == "door"_h && key == "keys"_h) << "the taker's keys";
    EXPECT_FALSE(kind == "zone"_h && key == "climbing"_h) << "the occupant's climbing";
    doorRead = doorRead || (kind == "door"_h && key == "key"_h);
    zoneRead = zoneRead || (kind == "zone"_h && key == "does"_h);
  }
  EXPECT_TRUE(doorRead);
  EXPECT_TRUE(zoneRead);
  EXPECT_EQ(get("d").props.num("unlocked"_h, 0), kOne);
  EXPECT_EQ(number("you", "climbing"_h), kOne);
}

TEST_F(Zone, every_property_the_pieces_read_has_a_schema_row) {
  // Forty steps with a hurt zone, two doors and a spawner log the property reads. Each read under
  // door, zone or spawner must match a row of that kind or of the common rows. More than 30 such
  // reads show the trace really ran.
  load(names("does", {"hurt"}), {}, writers::texts("keys", {"red"}),
       {{"d", "door", {}, writers::text("key", "red") + names("move", {"swing"})},
        {"e", "door", {}, names("switch", {"z"}) + names("sound", {"creak"})},
        {"s",
         "spawner",
         {},
         names("copies", {"d"}) + nums("near", {num(9)}) + nums("points", {0, 0, 0}) +
             nums("total", {num(5)})}});
  traced.clear();
  propTrace.hook = remember;
  steps(40);
  propTrace.hook = nullptr;
  int commonCount = 0;
  const schema::PropRow* common = schema::common(commonCount);
  int seen = 0;
  for (const char* kind : {"door", "zone", "spawner"}) {
    const schema::KindRow* row = schema::find(kind);
    ASSERT_NE(row, nullptr) << kind;
    ASSERT_GT(row->count, 0) << kind;
    for (const auto& [k, key] : traced) {
      if (k != fnv1a(kind)) continue;
      ++seen;
      bool known = false;
      for (int i = 0; i < row->count; ++i) known |= fnv1a(row->rows[i].name) == key;
      for (int i = 0; i < commonCount; ++i) known |= fnv1a(common[i].name) == key;
      EXPECT_TRUE(known) << kind << " reads a property without a row: " << key;
    }
  }
  EXPECT_GT(seen, 30);
  EXPECT_TRUE(schema::names("door"_h, "move"_h));
  EXPECT_TRUE(schema::names("zone"_h, "does"_h));
  EXPECT_TRUE(schema::names("spawner"_h, "sound"_h));
  EXPECT_FALSE(schema::names("door"_h, "seconds"_h));
}

}  // namespace
}  // namespace vk::zone_tests
