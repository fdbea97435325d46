// The suite's set-up from the shell's assets, its places and the moves between them.
#include "engine/suite/suite.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "engine/core/hash.h"
#include "engine/core/stats.h"
#include "tests/engine/suite/suite_fixture.h"

namespace {

using fixtures::Screen;
using vk::fnv1a;
using vk::Suite;

// Gives -1 both when the entity is missing and when it has no hidden property.
vk::Num hiddenOf(const vk::Space& scene, const char* name) {
  const vk::Entity* e = Screen::find(scene, name);
  return e != nullptr ? e->props.num(fnv1a("hidden"), -1) : -1;
}

TEST(Suite, starts_from_the_built_in_assets) {
  Screen screen;
  ASSERT_TRUE(screen.start());
  const Suite& s = *screen.suite;
  // The order is the four models, then font and light, then each texture of the bundle in turn.
  const char* expected[] = {"cat",   "hearth",    "nook",      "field",    "font",
                            "light", "texture-0", "texture-1", "texture-2"};
  ASSERT_EQ(s.library.builtinCount, std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(s.library.builtins[i].name, fnv1a(expected[i])) << expected[i];
  }
  EXPECT_EQ(s.place, Suite::kElsewhere);
  EXPECT_EQ(s.openName, fnv1a("opening"));
  EXPECT_EQ(s.homeScene, fnv1a("opening"));
  EXPECT_EQ(s.openScene.sceneId, fnv1a("opening"));
  EXPECT_EQ(s.sent, 1);
  EXPECT_EQ(s.chatBox.loaded, 1);
  EXPECT_EQ(s.menuBand.loaded, 1);
  // Talk shows because the chat memory was large enough to load.
  EXPECT_EQ(hiddenOf(s.menuScene, "talk"), 0);
  EXPECT_EQ(screen.pool.keepContext, &s);
  EXPECT_TRUE(s.openingPlays());
  EXPECT_TRUE(s.atTop());
}

TEST(Suite, takes_at_most_64_built_in_assets) {
  // Six fixed assets plus 70 textures exceed 64, so only textures 0 to 57 are taken and the last
  // slot holds texture-57.
  Screen screen(70);
  ASSERT_TRUE(screen.start());
  EXPECT_EQ(screen.suite->library.builtinCount, 64u);
  EXPECT_EQ(screen.suite->library.builtins[63].name, fnv1a("texture-57"));
}

TEST(Suite, leaves_out_a_chat_without_room_and_hides_talk) {
  Screen screen;
  // A 64 KiB chat is refused, and the menu then hides talk with 4096.
  screen.assets.chatSize = 65536;
  ASSERT_TRUE(screen.start());
  EXPECT_EQ(screen.suite->chatBox.loaded, 0);
  EXPECT_EQ(hiddenOf(screen.suite->menuScene, "talk"), 4096);

  Screen small;
  // One byte short of 64 KiB leaves the menu unloaded, yet the start still succeeds.
  small.assets.menuSize = 65535;
  ASSERT_TRUE(small.start());
  EXPECT_EQ(small.suite->menuBand.loaded, 0);
}

TEST(Suite, refuses_to_start_when_a_built_in_model_does_not_open) {
  struct Case {
    const char* name;
    // A pointer to a member lets one loop break each model in turn.
    const void* vk::Assets::*data;
  };
  const Case cases[] = {{"cat", &vk::Assets::cat},
                        {"hearth", &vk::Assets::hearth},
                        {"nook", &vk::Assets::nook},
                        {"field", &vk::Assets::field}};
  for (const Case& c : cases) {
    Screen screen;
    fixtures::Bytes broken = screen.model;
    // Changing the magic makes the copy fail to open, and the failure of any one model fails the
    // start.
    std::memcpy(broken.data(), "VKX1", 4);
    screen.assets.*c.data = broken.data();
    EXPECT_FALSE(screen.start()) << c.name;
  }
}

TEST(Suite, chooses_its_home_scene_by_brand_and_opening_flag) {
  struct Case {
    const char* brand;
    vk::u8 opening;
    const char* home;  // null for none
    int place;
  };
  const Case cases[] = {
      {nullptr, 1, "opening", Suite::kElsewhere}, {"", 1, "opening", Suite::kElsewhere},
      {"zoket", 0, "empty", Suite::kElsewhere},   {nullptr, 0, "empty", Suite::kElsewhere},
      {"acme", 1, nullptr, Suite::kHome},
  };
  for (const Case& c : cases) {
    Screen screen;
    screen.assets.brand = c.brand;
    screen.assets.opening = c.opening;
    // A wall block is supplied in each case, yet the suite keeps no wall.
    std::vector<vk::u8> wall(1 << 20);
    screen.assets.wall = wall.data();
    screen.assets.wallSize = wall.size();
    const std::string name = c.brand != nullptr ? c.brand : "(none)";
    ASSERT_TRUE(screen.start()) << name;
    EXPECT_EQ(screen.suite->wall, nullptr) << name;
    // A brand with opening 1 leaves no home scene and starts at the Home place; otherwise opening
    // 1 picks "opening" and 0 picks "empty".
    EXPECT_EQ(screen.suite->homeScene, c.home != nullptr ? fnv1a(c.home) : 0u) << name;
    EXPECT_EQ(screen.suite->place, c.place) << name;
  }
}

TEST(Suite, derives_scene_seeds_from_the_clock) {
  Screen a, b;
  // The second screen's clock runs one second later, so the two seeds differ.
  b.moment.second = 1;
  vk::resolve(b.moment);
  ASSERT_TRUE(a.start());
  ASSERT_TRUE(b.start());
  const vk::Moment& m = a.moment;
  // The seed is the second of the day plus one, XORed with the day's seed.
  EXPECT_EQ(a.suite->seed, static_cast<vk::u32>(m.minuteOfDay * 60 + m.second + 1) ^ m.dailySeed);
  EXPECT_NE(a.suite->seed, b.suite->seed);
  // Each open-scene load takes the next seed of the counter.
  const vk::u32 counter = a.suite->seedCounter;
  // Any jump loads an open scene, which takes a seed and advances the counter by one.
  a.suite->jump(0);
  EXPECT_EQ(a.suite->seedCounter, counter + 1);
  EXPECT_NE(a.suite->sceneSeed(0x7f4a7c16u), a.suite->sceneSeed(0x7f4a7c17u));
}

TEST(Suite, unease_rises_holds_and_falls) {
  struct Case {
    int ticks;
    vk::Num unease;
  };
  // The cases fit a rise of 4096*t/360, truncated, over 360 ticks, a hold to tick 1020, then a
  // fall of 4096*(1320-t)/300; tick 1 gives 11, tick 1021 gives 4082. Nothing clamps past 1320, so
  // 1400 gives 4096*(-80)/300 = -1092; ticks at or below zero give 0.
  const Case cases[] = {{-5, 0},      {0, 0},       {1, 11},    {359, 4084}, {360, 4096},
                        {1020, 4096}, {1021, 4082}, {1319, 13}, {1320, 0},   {1400, -1092}};
  for (const Case& c : cases) EXPECT_EQ(vk::uneaseLevel(c.ticks), c.unease) << c.ticks;
}

TEST(Suite, names_places_and_templates) {
  struct Case {
    const char* word;
    int place;
  };
  // "studio" and "opening" both map to place 6, and names match case by case.
  const Case cases[] = {{"hearth", 0},   {"tuxedo", 1},    {"night", 2},  {"home", 3},
                        {"pair", 4},     {"wall", 5},      {"studio", 6}, {"opening", 6},
                        {"nowhere", -1}, {"Elsewhere", -1}};
  Screen screen;
  ASSERT_TRUE(screen.start());
  for (const Case& c : cases) EXPECT_EQ(screen.suite->placeOf(fnv1a(c.word)), c.place) << c.word;
  EXPECT_EQ(screen.suite->placeOf(0), -1);
  // This hash also names place 6.
  EXPECT_EQ(screen.suite->placeOf(0xbf5fcd03u), 6);

  EXPECT_STREQ(Suite::name(2), "Night sky");
  EXPECT_STREQ(Suite::name(6), "Elsewhere");
  // Numbers outside 0 to 6 have the empty name.
  EXPECT_STREQ(Suite::name(7), "");
  EXPECT_STREQ(Suite::name(-1), "");
  EXPECT_EQ(Suite::templates(), 12);
  EXPECT_STREQ(Suite::templateName(0), "holodeck");
  EXPECT_STREQ(Suite::templateName(11), "first-person");
  EXPECT_EQ(Suite::templateName(12), nullptr);
  vk::u64 size = 99;
  // An unknown name returns null and leaves the size untouched.
  EXPECT_EQ(Suite::builtIn(fnv1a("nothing"), size), nullptr);
  EXPECT_EQ(size, 99u);
  EXPECT_NE(Suite::scene(4, size), nullptr);
  // Places 5 and 6 have no fixed scene.
  EXPECT_EQ(Suite::scene(5, size), nullptr);
  EXPECT_EQ(Suite::scene(6, size), nullptr);
}

TEST(Suite, jumps_within_the_fixed_places) {
  Screen screen;
  ASSERT_TRUE(screen.start());
  Suite& s = *screen.suite;
  // -3 lands on the hearth, which opens the "empty" scene under the hearth's name, clears sent and
  // starts a full fade.
  s.jump(-3);
  EXPECT_EQ(s.place, Suite::kHearth);
  EXPECT_EQ(s.nextPlace, Suite::kHearth);
  EXPECT_EQ(s.openName, fnv1a("hearth"));
  EXPECT_EQ(s.sent, 0);
  EXPECT_EQ(s.fade, 255);
  EXPECT_EQ(s.openScene.sceneId, fnv1a("empty"));
  // Without a wall the wall's place shows the home scene.
  s.jump(9);
  EXPECT_EQ(s.place, Suite::kElsewhere);
  EXPECT_EQ(s.openName, fnv1a("opening"));
  EXPECT_EQ(s.sent, 1);
}

TEST(Suite, keeps_the_last_eight_places_it_left) {
  Screen screen;
  ASSERT_TRUE(screen.start());
  Suite& s = *screen.suite;
  std::vector<vk::u32> left;
  // Nine moves push nine names, one more than the history holds.
  for (int i = 0; i < 9; ++i) {
    left.push_back(s.openName);
    ASSERT_TRUE(s.go(fnv1a(Suite::templateName(i))));
    s.enter(s.nextPlace, screen.moment);
    ASSERT_EQ(s.openName, fnv1a(Suite::templateName(i)));
  }
  ASSERT_EQ(s.historyCount, 8);
  // The first name left has dropped, so the history holds left[1] to left[8].
  for (int i = 0; i < 8; ++i) EXPECT_EQ(s.history[i], left[i + 1]) << i;

  // Going to the scene already open pushes nothing.
  ASSERT_TRUE(s.go(s.openName));
  EXPECT_EQ(s.historyCount, 8);
  // Back through the history.
  ASSERT_TRUE(s.go(fnv1a("previous")));
  // "previous" names the most recent name left and pops it.
  EXPECT_EQ(s.namedScene, left[8]);
  EXPECT_EQ(s.historyCount, 7);
  // A name that is nothing is refused and changes nothing.
  EXPECT_FALSE(s.go(fnv1a("nowhere")));
  EXPECT_EQ(s.historyCount, 7);
  // Home empties the history.
  ASSERT_TRUE(s.go(fnv1a("home")));
  EXPECT_EQ(s.historyCount, 0);
  EXPECT_EQ(s.nextPlace, Suite::kHome);
}

TEST(Suite, goes_previous_to_home_without_history_wall_or_home_scene) {
  Screen screen;
  // With a brand there is no home scene, and the fixture gives no wall.
  screen.assets.brand = "acme";
  ASSERT_TRUE(screen.start());
  Suite& s = *screen.suite;
  s.jump(0);
  ASSERT_TRUE(s.go(fnv1a("previous")));
  EXPECT_EQ(s.nextPlace, Suite::kHome);
  EXPECT_EQ(s.historyCount, 0);
}

TEST(Suite, goes_at_once_when_a_sent_scene_covers_the_place) {
  Screen screen;
  ASSERT_TRUE(screen.start());
  Suite& s = *screen.suite;
  const fixtures::Bytes studio = fixtures::builtInScene("studio");
  // show puts a sent scene over the Home place.
  ASSERT_TRUE(s.show(studio.data(), studio.size()));
  ASSERT_EQ(s.place, Suite::kHome);
  // Since the sent scene already covers Home, going home opens it at once with no fade and clears
  // sent.
  ASSERT_TRUE(s.go(fnv1a("home")));
  EXPECT_EQ(s.sent, 0);
  EXPECT_EQ(s.openName, fnv1a("home"));
  EXPECT_EQ(s.fade, 0);
}

TEST(Suite, home_and_back_to_name_the_home_target) {
  Screen screen;
  ASSERT_TRUE(screen.start());
  Suite& s = *screen.suite;
  // After jumping to the hearth, backTo names the opening scene and answers the Elsewhere place
  // without moving.
  s.jump(0);
  EXPECT_EQ(s.backTo(), Suite::kElsewhere);
  EXPECT_EQ(s.namedScene, fnv1a("opening"));
  EXPECT_EQ(s.place, Suite::kHearth);
  // home sets only the next place; the current place changes when it is entered.
  s.home();
  EXPECT_EQ(s.nextPlace, Suite::kElsewhere);
  EXPECT_EQ(s.place, Suite::kHearth);
}

TEST(Suite, disturbs_only_when_calm) {
  Screen screen;
  ASSERT_TRUE(screen.start());
  Suite& s = *screen.suite;
  // Only a calm suite, with disturbance 0, is set to 1320, the tick at which unease falls back to
  // 0.
  s.disturb();
  EXPECT_EQ(s.disturbance, 1320);
  s.disturbance = 5;
  s.disturb();
  EXPECT_EQ(s.disturbance, 5);
}

TEST(Suite, counts_the_open_arena_shortfalls_once) {
  Screen screen;
  ASSERT_TRUE(screen.start());
  Suite& s = *screen.suite;
  // countShort adds only the growth since the last count; kilobytes round up, so 1025 bytes count
  // as 2.
  const vk::Stats before = vk::stats;
  s.openArena->shortfalls += 2;
  s.openArena->bytesShort += 1025;
  s.countShort();
  // The second call sees no growth and adds nothing.
  s.countShort();
  EXPECT_EQ(vk::stats.arenaShortfalls, before.arenaShortfalls + 2);
  EXPECT_EQ(vk::stats.kilobytesShort, before.kilobytesShort + 2);
  // A reset arena starts the counting again.
  s.openArena->shortfalls = 1;
  s.openArena->bytesShort = 10;
  s.countShort();
  EXPECT_EQ(vk::stats.arenaShortfalls, before.arenaShortfalls + 3);
  EXPECT_EQ(vk::stats.kilobytesShort, before.kilobytesShort + 3);
}

TEST(Suite, hands_out_commands_oldest_first_and_drops_past_sixteen) {
  auto s = std::make_unique<Suite>();
  // Seventeen commands are queued; the queue holds 16, so the last is dropped and the 17th read
  // finds none.
  for (int i = 0; i < 17; ++i) s->queue({8, i});
  vk::Command c;
  for (int i = 0; i < 16; ++i) {
    ASSERT_TRUE(s->command(c));
    EXPECT_EQ(c.value, i);
  }
  EXPECT_FALSE(s->command(c));
}

}  // namespace
