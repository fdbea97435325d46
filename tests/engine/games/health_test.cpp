// The health kind's own step: amounts brought within bounds, outside changes believed, deaths
// by other means than a hurt, a scene that begins dead, and revival by hand.
#include <gtest/gtest.h>

#include <vector>

#include "engine/core/hash.h"
#include "engine/core/space.h"
#include "engine/games/keys.h"
#include "engine/games/pieces.h"
#include "tests/engine/games/piece_scene.h"
#include "tools/writers/props_writer.h"

namespace vk::health_tests {
namespace {

using namespace literals;
using writers::Bytes;
using writers::names;
using writers::nums;
using writers::operator+;

// state() reads the "life" entity's health state, so it is only valid after a load that makes
// "life".
struct Health : piece_scene::PieceScene {
  parts::HealthState& state() { return parts::healthState(get("life")); }
};

// Each case checks the amount after one step. The amount is copied onto the thing named by `of`
// rather than onto the parent, and home is taken from that thing's at.
TEST_F(Health, begins_within_its_most_on_its_thing_or_its_of) {
  struct Case {
    const char* name;
    Bytes piece;
    Num amount;
  };
  const Case cases[] = {
      {"most by default", {}, 100 * kOne},
      {"an amount above most is cut to it",
       nums("amount", {500 * kOne}) + nums("most", {20 * kOne}), 20 * kOne},
      {"a most below 1 is 1", nums("most", {-5 * kOne}), kOne},
      {"a given amount", nums("amount", {30 * kOne}), 30 * kOne},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A separate scene per case so no state carries from one case to the next.
    fixtures::Scene fresh;
    // The piece's `of` names another thing than its parent.
    ASSERT_TRUE(fresh.load({{"hero", "group", {}, nums("at", {kOne, 2 * kOne, 3 * kOne})},
                            {"holder", "group"},
                            {"life", "health", "holder", names("of", {"hero"}) + c.piece}}));
    fresh.step();
    EXPECT_EQ(fresh.find("life")->props.num("amount"_h, -1), c.amount);
    EXPECT_EQ(fresh.find("hero")->props.num("health"_h, -1), c.amount);
    // The default of -1 shows the parent was given no health at all.
    EXPECT_EQ(fresh.find("holder")->props.num("health"_h, -1), -1);
    EXPECT_EQ(parts::healthState(*fresh.find("life")).home, (Vec3{kOne, 2 * kOne, 3 * kOne}));
  }
}

TEST_F(Health, believes_outside_changes_and_dies_when_they_empty_it) {
  load({{"hero", "group"}, {"life", "health", "hero"}});
  scene.step();
  // 250 is above the default most of 100, so the amount believed from outside is cut to 100.
  const Num set[1] = {250 * kOne};
  ASSERT_TRUE(space().set(writers::id("hero"), "health"_h, set, 1));
  scene.step();
  EXPECT_EQ(number("life", "amount"_h), 100 * kOne) << "cut to its most";
  // Setting health to zero from outside kills it as a hurt would: the thing is hidden and the
  // piece is marked out.
  const Num none[1] = {0};
  ASSERT_TRUE(space().set(writers::id("hero"), "health"_h, none, 1));
  scene.step();
  EXPECT_EQ(state().dead, 1);
  EXPECT_EQ(number("hero", "hidden"_h), kOne);
  EXPECT_EQ(number("life", "out"_h), kOne);
}

TEST_F(Health, may_begin_dead_and_be_revived_where_its_thing_stands) {
  // With dies set to "nothing" the piece never revives on its own, which the 200 steps below
  // check.
  load({{"hero", "group", {}, nums("at", {kOne, 0, 0})},
        {"life", "health", "hero", nums("dead", {kOne}) + names("dies", {"nothing"})}});
  scene.step();
  EXPECT_EQ(state().dead, 1);
  // A hurt to a dead thing is refused and returns false.
  EXPECT_FALSE(parts::hurt(space(), writers::id("hero"), kOne, 0));
  for (int i = 0; i < 200; ++i) scene.step();
  EXPECT_EQ(state().dead, 1) << "nothing never comes back by itself";
  // Revived by hand, somewhere else.
  parts::putVec3(space(), get("hero"), "at"_h, {4 * kOne, 0, 0});
  parts::putNumber(space(), get("life"), "dead"_h, 0);
  parts::putNumber(space(), get("life"), "amount"_h, 10 * kOne);
  scene.step();
  EXPECT_EQ(state().dead, 0);
  EXPECT_EQ(state().home, (Vec3{4 * kOne, 0, 0}));
  EXPECT_EQ(number("hero", "health"_h), 10 * kOne);
  EXPECT_TRUE(parts::hurt(space(), writers::id("hero"), kOne, 0));
}

TEST_F(Health, a_respawned_character_stops_its_death_clip) {
  // With respawnAfter 0 the character revives on the step right after its death.
  load({{"you", "character"},
        {"life", "health", "you", nums("respawnAfter", {0}) + names("clip", {"death-02"})}});
  scene.step();
  ASSERT_TRUE(parts::hurt(space(), writers::id("you"), 100 * kOne, 0));
  EXPECT_EQ(get("you").props.name("once"_h, 0), "death-02"_h);
  scene.step();
  EXPECT_EQ(state().dead, 0);
  // Passing 1 as the default makes a zero result mean the clip was cleared, not that the property
  // was missing.
  EXPECT_EQ(get("you").props.name("once"_h, 1), 0u);
  EXPECT_EQ(number("you", "onceHold"_h), 0);
  EXPECT_EQ(number("you", "hidden"_h), 0);
}

}  // namespace
}  // namespace vk::health_tests
