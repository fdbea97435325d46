// The services the game pieces share: hurts and heals with their grace and `hurtBy`, deaths by
// each way, checkpoints, a script's hurt through the scene, and zones carrying walkers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/hash.h"
#include "engine/core/space.h"
#include "engine/games/keys.h"
#include "engine/games/pieces.h"
#include "tests/engine/games/piece_scene.h"
#include "tools/writers/props_writer.h"

namespace vk::pieces_tests {
namespace {

using namespace literals;
using writers::Bytes;
using writers::names;
using writers::num;
using writers::nums;
using writers::operator+;

// A full health piece: pieces made without "most" are full at 100 here, as the cases show.
constexpr Num kHundred = 100 * kOne;

// Fixture that adds direct access to a health piece's run-time state: its grace, home and death.
struct Pieces : piece_scene::PieceScene {
  parts::HealthState& state(std::string_view name) { return parts::healthState(get(name)); }
};

// A hurt or heal at a scene tick, with the answer it should give.
struct Call {
  // Set as the scene's tick just before the call, so grace is measured against these values.
  u32 tick;
  // Positive values hurt and negative ones heal, as the heal cases show.
  Num amount;
  std::string_view by;  // the hurter's name, empty for a script
  bool expected;
};

struct HurtCase {
  const char* name;
  Bytes piece;
  Num amountBefore;  // written on the piece after its first step; -1 leaves it
  // Made in order, each expected to return its own answer.
  std::vector<Call> calls;
  // Checked on both the piece's "amount" and its thing's "health", which must match.
  Num amount;
  // -1 when no hit was ever written.
  Num hits;
  // healthState(life).dead after all calls: 1 dead, 0 alive.
  int dead;
};

TEST_F(Pieces, hurts_and_heals_keep_grace_hurt_by_and_most) {
  // A hurt at tick 100 makes later hurts refuse through tick 135; they are taken again from 136.
  const Num grace = 36;  // 0.6 s
  // 0x80000001 lies over half the u32 range past tick 0, so a signed tick difference from 0 would
  // put it before 0; the never-hurt case still expects the hurt taken. A most of half a unit is
  // raised to kOne, so the piece starts full at 4096 and half is left. Heals add no hits, and a
  // heal that would pass most stops at most.
  const HurtCase cases[] = {
      {"a hurt within the grace refuses and leaves hits",
       {},
       -1,
       {{100, 10 * kOne, "", true}, {100 + grace - 1, 10 * kOne, "", false}},
       90 * kOne,
       kOne,
       0},
      {"a hurt once the grace is over",
       {},
       -1,
       {{100, 10 * kOne, "", true}, {100 + grace, 10 * kOne, "", true}},
       80 * kOne,
       2 * kOne,
       0},
      {"a piece never hurt is hurt past half the ticks",
       {},
       -1,
       {{0x80000001u, 10 * kOne, "", true}},
       90 * kOne,
       kOne,
       0},
      {"a hurt of 0 counts a hit and restarts the grace",
       {},
       -1,
       {{100, 0, "", true}, {101, kOne, "", false}},
       kHundred,
       kOne,
       0},
      {"a hurt of 0 kills a piece already at 0", {}, 0, {{100, 0, "", true}}, 0, kOne, 1},
      {"a zone not named in hurtBy is refused",
       names("hurtBy", {"lava"}),
       -1,
       {{100, kOne, "spikes", false}, {100, kOne, "lava", true}},
       99 * kOne,
       kOne,
       0},
      {"a script's hurt ignores hurtBy",
       names("hurtBy", {"lava"}),
       -1,
       {{100, kOne, "", true}},
       99 * kOne,
       kOne,
       0},
      {"a heal at most refuses", {}, -1, {{100, -kOne, "", false}}, kHundred, -1, 0},
      {"a heal never passes most",
       {},
       -1,
       {{100, 5 * kOne, "", true}, {100, -10 * kOne, "", true}, {100, -kOne, "", false}},
       kHundred,
       kOne,
       0},
      {"a heal ignores the grace and hurtBy",
       names("hurtBy", {"lava"}),
       -1,
       {{100, 5 * kOne, "", true}, {101, -2 * kOne, "spikes", true}},
       97 * kOne,
       kOne,
       0},
      {"most below 1 is taken as 1",
       nums("most", {kOne / 2}),
       -1,
       {{100, kOne / 2, "", true}},
       kOne / 2,
       kOne,
       0},
      {"a hurt past the amount leaves 0 and kills",
       {},
       -1,
       {{100, kNumMax, "", true}, {200, kOne, "", false}},
       0,
       kOne,
       1},
  };
  for (const HurtCase& c : cases) {
    SCOPED_TRACE(c.name);
    fixtures::Scene fresh;
    ASSERT_TRUE(fresh.load({{"hero", "group"},
                            {"life", "health", "hero", c.piece},
                            {"lava", "group"},
                            {"spikes", "group"}}));
    // Stepped once first, because a health piece refuses hurts before its first step.
    fresh.step();
    Space& s = *fresh.space;
    Entity& life = *fresh.find("life");
    if (c.amountBefore >= 0) parts::putNumber(s, life, "amount"_h, c.amountBefore);
    for (const Call& call : c.calls) {
      // Calls may move the tick back or forward; only the value set here counts.
      s.tick = call.tick;
      EXPECT_EQ(parts::hurt(s, writers::id("hero"), call.amount, writers::id(call.by)),
                call.expected)
          << "at tick " << call.tick;
    }
    EXPECT_EQ(life.props.num("amount"_h, -1), c.amount);
    EXPECT_EQ(fresh.find("hero")->props.num("health"_h, -1), c.amount);
    EXPECT_EQ(life.props.num("hits"_h, -1), c.hits);
    EXPECT_EQ(parts::healthState(life).dead, c.dead);
  }
}

TEST_F(Pieces, refuses_without_a_ready_living_piece) {
  load({{"hero", "group"}, {"life", "health", "hero"}, {"bare", "group"}});
  EXPECT_FALSE(parts::hurt(space(), writers::id("hero"), kOne, 0)) << "before its first step";
  scene.step();
  // Id 0 names no thing and is refused.
  EXPECT_FALSE(parts::hurt(space(), 0, kOne, 0));
  EXPECT_FALSE(parts::hurt(space(), writers::id("bare"), kOne, 0));
  // A thing without a health piece counts as full, though it cannot be hurt.
  EXPECT_TRUE(parts::healthFull(space(), writers::id("bare")));
  EXPECT_TRUE(parts::healthFull(space(), writers::id("hero")));
  // kHundred takes the whole default amount, so this call kills.
  ASSERT_TRUE(parts::hurt(space(), writers::id("hero"), kHundred, 0));
  EXPECT_FALSE(parts::healthFull(space(), writers::id("hero")));
  // Far past any grace, so the refusals below come from the death alone.
  space().tick += 1000;
  EXPECT_FALSE(parts::hurt(space(), writers::id("hero"), kOne, 0)) << "dead";
  // Heals are refused too once dead.
  EXPECT_FALSE(parts::hurt(space(), writers::id("hero"), -kOne, 0)) << "dead";
}

// What a death does to the piece and its thing, by the way it dies.
TEST_F(Pieces, dies_by_its_way) {
  struct Case {
    const char* name;
    const char* thingKind;
    Bytes piece;
    bool played;  // the thing is the player ("you")
    // -1 when the value was never written.
    Num hidden, out;
    u32 once;  // the character's clip, 0 for none
  };
  // Only "you" respawns by default; anything else is hidden and marked out. "respawn" with lives 0
  // is out but not hidden, and with a life left neither is written. A clip plays whatever way the
  // piece dies.
  const Case cases[] = {
      {"the player respawns by default", "group", {}, true, -1, -1, 0},
      {"anything else is removed and out", "group", {}, false, kOne, kOne, 0},
      {"respawn without lives is out at once", "group",
       names("dies", {"respawn"}) + nums("lives", {0}), false, -1, kOne, 0},
      {"respawn with a life left is not out", "group",
       names("dies", {"respawn"}) + nums("lives", {kOne}), false, -1, -1, 0},
      {"nothing only marks it out", "group", names("dies", {"nothing"}), false, -1, kOne, 0},
      {"a character dying once plays death-01", "character", names("dies", {"once"}), false, -1,
       kOne, "death-01"_h},
      {"a clip is played under any way", "character", names("clip", {"fall-02"}), false, kOne, kOne,
       "fall-02"_h},
      {"a character removed without a clip plays none", "character", {}, false, kOne, kOne, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fixtures::Scene fresh;
    const char* thing = c.played ? "you" : "hero";
    ASSERT_TRUE(fresh.load({{thing, c.thingKind, {}, nums("at", {kOne, 0, 2 * kOne})},
                            {"life", "health", thing, c.piece}},
                           256));
    fresh.step();
    Space& s = *fresh.space;
    // kHundred takes the full default amount, so this single call kills.
    ASSERT_TRUE(parts::hurt(s, writers::id(thing), kHundred, 0));
    const Entity& life = *fresh.find("life");
    const Entity& t = *fresh.find(thing);
    EXPECT_EQ(life.props.num("dead"_h, -1), kOne);
    // The death is stamped with the tick of the hurt, not a later step.
    EXPECT_EQ(parts::healthState(*fresh.find("life")).diedAt, s.tick);
    EXPECT_EQ(t.props.num("hidden"_h, -1), c.hidden);
    EXPECT_EQ(life.props.num("out"_h, -1), c.out);
    EXPECT_EQ(t.props.name("once"_h, 0), c.once);
    // A played clip also sets onces and onceHold to one kOne; without a clip both stay unwritten.
    EXPECT_EQ(t.props.num("onces"_h, -1), c.once != 0 ? kOne : -1);
    EXPECT_EQ(t.props.num("onceHold"_h, -1), c.once != 0 ? kOne : -1);
  }
}

TEST_F(Pieces, counts_a_characters_deaths_in_onces) {
  // Starts at 3 so each death can be seen to add one rather than set a value.
  load({{"hero", "character", {}, nums("onces", {3 * kOne})},
        {"life", "health", "hero", names("dies", {"once"}) + nums("respawnAfter", {0})}});
  scene.step();
  for (int death = 1; death <= 2; ++death) {
    ASSERT_TRUE(parts::hurt(space(), writers::id("hero"), kHundred, 0)) << death;
    EXPECT_EQ(number("hero", "onces"_h), (3 + death) * kOne);
    // Revived by hand: "once" never comes back by itself.
    parts::putNumber(space(), get("life"), "dead"_h, 0);
    // The amount goes back above 0 as well, so the piece is alive for the next hurt.
    parts::putNumber(space(), get("life"), "amount"_h, kOne);
    scene.step();
    // Moves past the grace of the last hurt, so the next one is not refused.
    space().tick += 100;
  }
}

TEST_F(Pieces, checkpoints_are_kept_in_the_parents_terms) {
  load({{"room", "group", {}, nums("at", {10 * kOne, 0, 0})},
        {"hero", "group", "room", nums("at", {kOne, 0, 0})},
        {"life", "health", "hero", nums("respawnAfter", {0})},
        {"bare", "group"},
        {"you", "group"}});
  scene.step();
  // Home starts as the thing's place in its parent's terms, (1, 0, 0), not its world place (11, 0,
  // 0).
  EXPECT_EQ(state("life").home, (Vec3{kOne, 0, 0}));
  parts::checkpoint(space(), writers::id("hero"), {12 * kOne, kOne, 3 * kOne});
  // The world point (12, 1, 3) less the room's (10, 0, 0) gives (2, 1, 3).
  EXPECT_EQ(state("life").home, (Vec3{2 * kOne, kOne, 3 * kOne}));
  // Nothing is stored for a thing without a piece, or for no thing.
  parts::checkpoint(space(), writers::id("bare"), {5 * kOne, 0, 0});
  parts::checkpoint(space(), 0, {5 * kOne, 0, 0});
  EXPECT_EQ(state("life").home, (Vec3{2 * kOne, kOne, 3 * kOne}));
}

TEST_F(Pieces, the_player_comes_back_home_whole_with_twice_the_grace) {
  load({{"you", "group", {}, nums("at", {kOne, 0, 0})},
        {"life", "health", "you", nums("respawnAfter", {kOne}) + nums("lives", {kOne})}});
  scene.step();
  // Home moves to x = 5, away from x = 7 where the thing dies.
  parts::checkpoint(space(), writers::id("you"), {5 * kOne, 0, 0});
  parts::putVec3(space(), get("you"), "at"_h, {7 * kOne, 0, 0});
  ASSERT_TRUE(parts::hurt(space(), writers::id("you"), kHundred, 0));
  const u32 died = space().tick;
  // A life is left, so the piece is not out.
  EXPECT_EQ(number("life", "out"_h), -1);
  // Still dead through the 59th tick after the death.
  while (space().tick < died + 59) {
    scene.step();
    ASSERT_EQ(state("life").dead, 1) << "tick " << space().tick;
  }
  // The 60th tick brings it back, so respawnAfter of kOne is 60 ticks.
  scene.step();
  EXPECT_EQ(state("life").dead, 0);
  EXPECT_EQ(get("you").props.vec3("at"_h, {}), (Vec3{5 * kOne, 0, 0}));
  EXPECT_EQ(number("you", "health"_h), kHundred);
  EXPECT_EQ(number("life", "dead"_h), 0);
  // The one life is used up by coming back.
  EXPECT_EQ(number("life", "lives"_h), 0);
  // 72 ticks is twice the 36-tick grace used elsewhere.
  EXPECT_EQ(state("life").graceUntil, space().tick + 72) << "1.2 s";
  // Its last life: the next death is for good.
  space().tick += 100;
  // Past the 72-tick grace, so this hurt kills.
  ASSERT_TRUE(parts::hurt(space(), writers::id("you"), kHundred, 0));
  EXPECT_EQ(number("life", "out"_h), kOne);
  // With no lives left, 200 steps bring no respawn.
  for (int i = 0; i < 200; ++i) scene.step();
  EXPECT_EQ(state("life").dead, 1);
}

// Reads of the health piece are traced as the health kind's, never as the calling script's, and
// the caller's kind comes back afterwards.
TEST_F(Pieces, traces_its_reads_as_the_health_kinds) {
  load({{"hero", "character"}, {"life", "health", "hero", names("dies", {"once"})}});
  scene.step();
  // Static so the hook lambda can reach it without capturing anything.
  static std::vector<std::pair<u32, u32>> reads;
  reads.clear();
  propTrace.hook = [](u32 kind, u32 key) { reads.emplace_back(kind, key); };
  {
    // TraceKind marks reads as the script's kind for this block. The check inside shows hurt puts
    // that kind back when it returns.
    const TraceKind script("script"_h);
    EXPECT_TRUE(parts::hurt(space(), writers::id("hero"), 200 * kOne, 0));
    EXPECT_EQ(propTrace.kind, "script"_h);
  }
  // Unhooked before the checks, so the test's own reads are not collected.
  propTrace.hook = nullptr;
  ASSERT_FALSE(reads.empty());
  bool readMost = false;
  for (const auto& [kind, key] : reads) {
    // Placing the thing reads its own properties as its own kind's.
    EXPECT_TRUE(kind == "health"_h || kind == "character"_h) << std::hex << key;
    // At least one read must be the health piece's "most", made under the health kind.
    readMost = readMost || (kind == "health"_h && key == "most"_h);
  }
  EXPECT_TRUE(readMost);
  EXPECT_EQ(number("hero", "onces"_h), kOne) << "the character was read and written";
}

TEST_F(Pieces, a_scripts_hurt_lowers_health_through_the_scene) {
  Bytes code;
  // The script counts ticks: on the third it hurts hero by 10, on the fourth it heals 4.
  writers::putTexts(code, "code",
                    {"let n = 0\non tick { n += 1\nif (n == 3) { hurt(hero, 10) }\n"
                     "if (n == 4) { heal(hero, 4) } }"});
  load({{"hero", "group"}, {"life", "health", "hero"}, {"s", "script", {}, code}});
  for (int i = 0; i < 3; ++i) scene.step();
  // 100 − 10 = 90, on both the thing and its piece.
  EXPECT_EQ(number("hero", "health"_h), 90 * kOne);
  EXPECT_EQ(number("life", "amount"_h), 90 * kOne);
  scene.step();
  // The heal comes one tick after the hurt and is not held back by the grace.
  EXPECT_EQ(number("hero", "health"_h), 94 * kOne);
}

// The walker's zone effects, as the walk calls them.
TEST_F(Pieces, carries_climbers_swimmers_and_the_pushed) {
  struct Case {
    const char* name;
    Bytes walker;
    u16 buttons;
    i8 stickY;
    Num rise;  // the walker's vertical speed before
    Vec3 expected;
    // The vertical speed after the call.
    Num riseAfter;
    bool onGround;
  };
  // Every case starts 10 m up.
  const Num y = 10 * kOne;
  // Button 0x1 climbs up, 0x2 climbs down and 0x10 swims up. 68 / 4096 is one tick at 60 a second,
  // so a push of −2 m/s moves z by −8192 × 68 >> 12 = −136. A swimmer's rise closes 492/4096 of
  // its gap to 5734, from 1000 to 1568, then moves y by 1568 × 68 / 4096 = 26. A push with y sets
  // rise and leaves the ground, without moving the walker in this call.
  const Case cases[] = {
      {"a stick of 24 does not climb", nums("climbing", {kOne}), 0, 24, 500, {0, y, 0}, 0, true},
      {"a full stick climbs 1.6 m/s",
       nums("climbing", {kOne}),
       0,
       127,
       0,
       {0, y + 108, 0},
       0,
       true},
      {"a stick of 25 climbs", nums("climbing", {kOne}), 0, 25, 0, {0, y + 21, 0}, 0, true},
      {"down climbs down", nums("climbing", {kOne}), 0x2, 0, 0, {0, y - 109, 0}, 0, true},
      {"up and down cancel", nums("climbing", {kOne}), 0x3, 0, 0, {0, y, 0}, 0, true},
      {"a swimmer holding a rises",
       nums("swimming", {kOne}),
       0x10,
       0,
       1000,
       {0, y + (1000 + 568) * 68 / 4096, 0},
       1000 + (5734 - 1000) * 492 / 4096,
       false},
      // ⌊−2458 × 492 / 4096⌋ = −296, and ⌊−296 × 68 / 4096⌋ = −5: both floors, not truncations.
      {"a swimmer sinks", nums("swimming", {kOne}), 0, 0, 0, {0, y - 5, 0}, -296, false},
      {"a push moves along the level",
       nums("pushed", {0, 0, -2 * kOne}),
       0,
       0,
       0,
       {0, y, (-2 * kOne * 68) >> 12},
       0,
       true},
      {"a push up is a jump pad",
       nums("pushed", {0, 5 * kOne, 0}),
       0,
       0,
       kOne,
       {0, y, 0},
       5 * kOne,
       false},
      {"a walker no zone touches stays", nums("climbing", {0}), 0x1, 127, 7, {0, y, 0}, 7, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fixtures::Scene fresh;
    ASSERT_TRUE(fresh.load({{"hero", "group", {}, c.walker}}));
    Space& s = *fresh.space;
    // The pad is only read for the steered walker, so hero is steered here.
    s.steered = writers::id("hero");
    s.pad.buttons = c.buttons;
    s.pad.leftY = c.stickY;
    Vec3 position{0, y, 0};
    bool onGround = true;
    Num rise = c.rise;
    // position, onGround and rise are updated in place.
    parts::carry(s, *fresh.find("hero"), y, position, onGround, rise, 0, kOne / 2);
    EXPECT_EQ(position, c.expected);
    EXPECT_EQ(rise, c.riseAfter);
    EXPECT_EQ(onGround, c.onGround);
  }
}

TEST_F(Pieces, carries_only_the_steered_by_the_pad_and_never_through_walls_or_floors) {
  load({{"hero", "group", {}, nums("climbing", {kOne}) + nums("pushed", {64 * kOne, 0, 0})},
        {"wall",
         "shape",
         {},
         nums("ground", {kOne}) + nums("size", {kOne, 4 * kOne, 4 * kOne}) +
             nums("at", {kOne, 2 * kOne, 0})}});
  // Up is held, but hero is not steered yet.
  space().pad.buttons = 0x1;
  Vec3 position{0, kOne, 0};
  bool onGround = false;
  Num rise = 0;
  // Not steered: the pad does nothing, and the wall from half a metre on stops a push of 1.06 m.
  parts::carry(space(), get("hero"), kOne, position, onGround, rise, 0, kOne / 2);
  // Neither the pad's climb nor the push moves it.
  EXPECT_EQ(position, (Vec3{0, kOne, 0}));
  // Steered, climbing down, held at the ground under it.
  space().steered = writers::id("hero");
  space().pad.buttons = 0x2;
  // 50 units up, with 50 also passed as the height; a climb down of 109 would end below the floor.
  position = {0, 50, 0};
  parts::carry(space(), get("hero"), 50, position, onGround, rise, 0, kOne / 2);
  // Held at y = 0 rather than −59, and x stays 0 because the wall still blocks the push.
  EXPECT_EQ(position, (Vec3{0, 0, 0}));
}

}  // namespace
}  // namespace vk::pieces_tests
