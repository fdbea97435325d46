// Taps on pages, pictured pages and the menu band, fingers holding on-screen sticks and pad
// buttons (the finger pad a tick), raw fingers for the gestures, and the scenes that take them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/hash.h"
#include "engine/core/pick.h"
#include "engine/core/surfaces.h"
#include "engine/suite/suite.h"
#include "tests/engine/suite/suite_fixture.h"
#include "tests/support/scenes.h"

namespace zoket::fingers_tests {
namespace {

using fixtures::Bytes;
using vk::fnv1a;
using writers::id;
using writers::names;
using writers::nums;
using writers::operator+;

// The pages layer as a test plays it: every page asked is noted, and the answer is given back
// (none when empty; "fill" writes the whole buffer with no terminating zero).
struct PageAsk {
  vk::u32 page;
  vk::Num u, v;
};
std::vector<PageAsk> asked;
std::string answer;

bool answerPages(void*, vk::u32 page, vk::Num u, vk::Num v, char* text, int capacity) {
  asked.push_back({page, u, v});
  if (answer.empty()) return false;
  if (answer == "fill") {
    std::memset(text, 'x', static_cast<std::size_t>(capacity));
  } else {
    std::snprintf(text, static_cast<std::size_t>(capacity), "%s", answer.c_str());
  }
  return true;
}

// Sets the press hook for a test's lifetime.
struct PagesAnswer {
  explicit PagesAnswer(std::string words) {
    asked.clear();
    answer = std::move(words);
    vk::pagePresses.press = answerPages;
  }
  ~PagesAnswer() { vk::pagePresses = {}; }
};

// The suite showing a sent scene of these rows after an "eye" that notes the pad it gets.
struct Showing : fixtures::Screen {
  fixtures::Kinds kinds;
  vk::Pad seen;
  vk::Touch touched;
  explicit Showing(std::vector<writers::EntityRow> rows) {
    EXPECT_TRUE(start());
    rows.insert(rows.begin(), {"eye", "fixture"});
    EXPECT_EQ(receive(writers::writeScene(rows, fnv1a("sent"))).result, 0);
    kinds.onStep = [this](vk::Space& s, vk::Entity&) {
      seen = s.pad;
      touched = s.touch;
    };
  }
  vk::Space& scene() { return suite->openScene; }
  const vk::Entity& entity(const char* name) { return *scene().find(id(name)); }
  std::vector<vk::Num> values(const char* name, const char* key) {
    std::vector<vk::Num> out;
    const vk::Entity& e = entity(name);
    for (int i = 0; i < e.props.count(fnv1a(key)); ++i) out.push_back(e.props.at(fnv1a(key), i, 0));
    return out;
  }
};

Bytes graphic(std::initializer_list<vk::Num> area) {
  return names("page", {"doc"}) + nums("area", area);
}

TEST(Taps, press_the_last_graphic_page_under_the_point) {
  PagesAnswer pages("go");
  Showing screen({{"early", "graphic", {}, graphic({-4096, -4096, 4096, 4096})},
                  {"late", "graphic", {}, graphic({-4096, -4096, 4096, 4096})},
                  {"empty", "graphic", {}, graphic({100, -4096, 100, 4096})}});
  EXPECT_TRUE(screen.suite->tap(1024, 0, 7282));
  ASSERT_EQ(asked.size(), 1u);  // the empty area asked nothing; the late page answered
  const vk::Space& s = screen.scene();
  EXPECT_EQ(asked[0].page, vk::parts::pageId(id("late"), s.sceneId, fnv1a("doc")));
  EXPECT_EQ(asked[0].u, 2560);
  EXPECT_EQ(asked[0].v, 2048);
  EXPECT_STREQ(screen.entity("late").props.text(fnv1a("pressed")), "go");
  EXPECT_EQ(screen.entity("early").props.text(fnv1a("pressed")), nullptr);
  EXPECT_EQ(s.pressed.entity, id("late"));
  vk::PressMessage press;
  ASSERT_TRUE(screen.suite->takePress(press));
  EXPECT_EQ(std::string(press.magic, 4), "VKE1");
  EXPECT_EQ(press.entity, id("late"));
  EXPECT_EQ(press.action, 0x4220774bu);
  EXPECT_EQ(press.tile, 0u);
  EXPECT_EQ(press.count, 0u);
  EXPECT_FALSE(screen.suite->takePress(press));
}

TEST(Taps, page_areas_map_the_point_and_refuse_what_lies_outside) {
  struct Case {
    const char* name;
    std::initializer_list<vk::Num> area;
    vk::Num x, y;
    bool asks;
    vk::Num u, v;
  };
  const Case cases[] = {
      {"the top left corner", {-2048, -1024, 2048, 1024}, -2048, 1024, true, 0, 0},
      {"the bottom right corner", {-2048, -1024, 2048, 1024}, 2048, -1024, true, 4096, 4096},
      {"just outside", {-2048, -1024, 2048, 1024}, 2049, 0, false, 0, 0},
      {"x0 at x1 takes nothing", {0, -4096, 0, 4096}, 0, 0, false, 0, 0},
      {"y0 above y1 takes nothing", {-4096, 100, 4096, -100}, 0, 0, false, 0, 0},
      {"clamped to the picture", {-9000, -9000, 9000, 9000}, 0, 0, true, 2048, 2048},
  };
  for (const Case& c : cases) {
    PagesAnswer pages("");
    Showing screen({{"page", "graphic", {}, graphic(c.area)}});
    EXPECT_FALSE(screen.suite->tap(c.x, c.y, 7282)) << c.name;  // the page pressed nothing
    ASSERT_EQ(asked.size(), c.asks ? 1u : 0u) << c.name;
    if (!c.asks) continue;
    EXPECT_EQ(asked[0].u, c.u) << c.name;
    EXPECT_EQ(asked[0].v, c.v) << c.name;
  }
}

TEST(Taps, pressed_words_are_cut_at_the_buffer_and_hashed_as_kept) {
  PagesAnswer pages("fill");
  Showing screen({{"page", "graphic", {}, graphic({-4096, -4096, 4096, 4096})}});
  EXPECT_TRUE(screen.suite->tap(0, 0, 7282));
  const std::string kept(63, 'x');
  EXPECT_EQ(screen.entity("page").props.text(fnv1a("pressed")), kept);
  vk::PressMessage press;
  ASSERT_TRUE(screen.suite->takePress(press));
  EXPECT_EQ(press.action, fnv1a(kept));
}

TEST(Taps, pages_wait_for_the_hook_and_only_sent_scenes_take_taps) {
  Showing screen({{"page", "graphic", {}, graphic({-4096, -4096, 4096, 4096})}});
  EXPECT_FALSE(screen.suite->tap(0, 0, 7282));  // no hook: no page is pressed
  PagesAnswer pages("go");
  screen.suite->watching = 1;
  EXPECT_FALSE(screen.suite->tap(0, 0, 7282));
  screen.suite->watching = 0;
  screen.suite->jump(vk::Suite::kNight);
  screen.step(40);
  ASSERT_EQ(screen.suite->sent, 0);
  EXPECT_FALSE(screen.suite->tap(0, 0, 7282));
  EXPECT_TRUE(asked.empty());
}

TEST(Taps, a_pictured_page_is_pressed_where_the_pick_meets_it) {
  PagesAnswer pages("look");
  Showing screen(
      {{"camera", "camera", {}, nums("eye", {0, 0, 5 * vk::kOne}) + nums("target", {0, 0, 0})},
       // A shader gives the image its extent for the pick; the page shows over it.
       {"screen",
        "image",
        {},
        names("page", {"doc"}) + names("shader", {"glow"}) +
            nums("size", {2 * vk::kOne, vk::kOne})}});
  screen.step();  // the camera sets the eye
  EXPECT_TRUE(screen.suite->tap(0, 0, 7282));
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].page, vk::parts::pageId(id("screen"), screen.scene().sceneId, fnv1a("doc")));
  EXPECT_NEAR(asked[0].u, 2048, 8);
  EXPECT_NEAR(asked[0].v, 2048, 8);
  EXPECT_STREQ(screen.entity("screen").props.text(fnv1a("pressed")), "look");

  // Off the picture nothing is asked.
  asked.clear();
  EXPECT_FALSE(screen.suite->tap(4000, 4000, 7282));
  EXPECT_TRUE(asked.empty());
}

TEST(Taps, the_menu_band_takes_its_taps_and_an_open_menu_closes_above_it) {
  Showing screen({});
  vk::Suite& suite = *screen.suite;
  ASSERT_EQ(suite.menuBand.loaded, 1);
  suite.menu(true);
  suite.menuBand.hideTimer = 20;
  const vk::Num band = suite.menuHeight();  // 910 at 16:9
  EXPECT_TRUE(suite.tap(0, 2 * band - 4096, 7282));
  EXPECT_EQ(suite.menuBand.shown, 1);
  EXPECT_EQ(suite.menuBand.hideTimer, 180);
  EXPECT_TRUE(suite.tap(0, 2 * band - 4095, 7282));
  EXPECT_EQ(suite.menuBand.shown, 0);

  // A band only showing its timer lets the tap go on, here to nothing.
  suite.menuBand.hideTimer = 100;
  EXPECT_FALSE(suite.tap(0, 0, 7282));
  EXPECT_EQ(suite.menuBand.hideTimer, 100);
  EXPECT_TRUE(suite.tap(0, -4096, 7282));
  EXPECT_EQ(suite.menuBand.hideTimer, 180);
}

TEST(Taps, pick_starts_from_no_part) {
  Showing screen({});
  vk::Pick p;
  p.part = 5;
  p.id = 9;
  EXPECT_FALSE(screen.suite->pick(0, 0, 7282, p));
  EXPECT_EQ(p.part, -1);
  EXPECT_EQ(p.id, 0u);
}

// A stick or pad panel with its base and thumb.
Bytes stickPanel(const char* stick, const char* base, const char* thumb, Bytes more = {}) {
  return names("stick", {stick}) + names("base", {base}) + names("thumb", {thumb}) + more;
}

TEST(Fingers, held_sticks_and_buttons_make_the_finger_pad) {
  Showing screen(
      {{"lstick", "panel", {}, stickPanel("left", "lbase", "lthumb", nums("rest", {100, 200}))},
       {"lbase", "fixture-bare"},
       {"lthumb", "fixture-bare"},
       {"rstick", "panel", {}, stickPanel("right", "rbase", "rthumb")},
       {"rbase", "fixture-bare"},
       {"rthumb", "fixture-bare"},
       {"trigger", "panel", {}, names("pad", {"l2"}) + nums("touched", {2})}});
  vk::Suite& suite = *screen.suite;
  ASSERT_EQ(suite.touchAspect, 7282);
  // Twice the default reach to the right; half of it up; the trigger held.
  suite.fingers[0] = {
      .id = 1, .held = id("lstick"), .startX = 10, .startY = 20, .x = 1300, .y = 20, .down = 1};
  suite.fingers[3] = {
      .id = 4, .held = id("rstick"), .startX = 0, .startY = 0, .x = 0, .y = 573, .down = 1};
  suite.fingers[5] = {.id = 6, .held = id("trigger"), .down = 1};
  screen.step();
  EXPECT_EQ(screen.seen.leftX, 127);
  EXPECT_EQ(screen.seen.leftY, 0);
  EXPECT_EQ(screen.seen.rightX, 0);
  EXPECT_EQ(screen.seen.rightY, 63);
  EXPECT_EQ(screen.seen.buttons, 0x1000);
  EXPECT_EQ(screen.seen.leftTrigger, 255);
  EXPECT_EQ(screen.values("lstick", "push"), (std::vector<vk::Num>{4096, 0}));
  EXPECT_EQ(screen.values("rstick", "push"), (std::vector<vk::Num>{0, 2044}));
  EXPECT_EQ(screen.values("lstick", "touched"), (std::vector<vk::Num>{4096}));
  EXPECT_EQ(screen.values("trigger", "touched"), (std::vector<vk::Num>{2}));  // only on change
  // The base under the finger's start, the thumb under the push, both shown.
  EXPECT_EQ(screen.values("lbase", "pin"), (std::vector<vk::Num>{10, 20}));
  EXPECT_EQ(screen.values("lthumb", "pin"), (std::vector<vk::Num>{10 + 644, 20}));
  EXPECT_EQ(screen.values("rthumb", "pin"), (std::vector<vk::Num>{0, 570}));
  EXPECT_EQ(screen.values("lbase", "hidden"), (std::vector<vk::Num>{0}));
  EXPECT_EQ(screen.values("rthumb", "hidden"), (std::vector<vk::Num>{0}));

  // Let go: the stick with a rest point goes back to it and stays shown; the other hides.
  for (vk::Suite::Finger& f : suite.fingers) f.down = 0;
  screen.step();
  EXPECT_EQ(screen.seen.leftX, 0);
  EXPECT_EQ(screen.seen.buttons, 0);
  EXPECT_EQ(screen.seen.leftTrigger, 0);
  EXPECT_EQ(screen.values("lstick", "push"), (std::vector<vk::Num>{0, 0}));
  EXPECT_EQ(screen.values("lstick", "touched"), (std::vector<vk::Num>{0}));
  EXPECT_EQ(screen.values("lbase", "pin"), (std::vector<vk::Num>{100, 200}));
  EXPECT_EQ(screen.values("lthumb", "pin"), (std::vector<vk::Num>{100, 200}));
  EXPECT_EQ(screen.values("lthumb", "hidden"), (std::vector<vk::Num>{0}));
  EXPECT_EQ(screen.values("rbase", "hidden"), (std::vector<vk::Num>{4096}));
  EXPECT_EQ(screen.values("rthumb", "hidden"), (std::vector<vk::Num>{4096}));
  EXPECT_EQ(screen.values("rthumb", "pin"), (std::vector<vk::Num>{0, 570}));
  EXPECT_EQ(screen.values("trigger", "touched"), (std::vector<vk::Num>{0}));

  // Untouched since, nothing is written again.
  screen.scene().set(id("rbase"), fnv1a("hidden"), std::vector<vk::Num>{7}.data(), 1);
  screen.step();
  EXPECT_EQ(screen.values("rbase", "hidden"), (std::vector<vk::Num>{7}));
}

TEST(Fingers, a_pads_own_stick_wins_over_an_idle_finger_and_yields_to_a_held_one) {
  Showing screen({{"stick", "panel", {}, names("stick", {"left"}) + nums("reach", {10})}});
  vk::Suite& suite = *screen.suite;
  vk::Pad pad;
  pad.leftX = -50;
  pad.leftTrigger = 90;
  suite.step(pad, screen.moment);
  EXPECT_EQ(screen.seen.leftX, -50);
  // A reach below 82 counts as 82: a drag of 41 screen heights is half a push.
  suite.fingers[0] = {
      .id = 1, .held = id("stick"), .startX = 0, .startY = 0, .x = 0, .y = 82, .down = 1};
  suite.step(pad, screen.moment);
  EXPECT_EQ(screen.seen.leftX, 0);
  EXPECT_EQ(screen.seen.leftY, 63);
  EXPECT_EQ(screen.seen.leftTrigger, 90);
}

TEST(Fingers, touch_takes_slots_and_a_finger_holding_nothing_taps) {
  PagesAnswer pages("go");
  Showing screen({{"page", "graphic", {}, graphic({-4096, -4096, 4096, 4096})}});
  vk::Suite& suite = *screen.suite;
  suite.touch(3, 100, 200, vk::kFingerDown, 8192);
  EXPECT_EQ(suite.touchAspect, 8192);
  EXPECT_EQ(asked.size(), 1u);  // it tapped
  EXPECT_EQ(suite.fingers[0].id, 3u);
  EXPECT_EQ(suite.fingers[0].held, 0u);
  suite.touch(3, 300, 400, 1, 100);  // a small aspect keeps the last
  EXPECT_EQ(suite.touchAspect, 8192);
  EXPECT_EQ(suite.fingers[0].x, 300);
  EXPECT_EQ(suite.fingers[0].startX, 100);
  suite.touch(9, 0, 0, 1, 8192);  // moves of an unknown finger are ignored
  for (vk::u32 f = 10; f < 20; ++f) suite.touch(f, 0, 0, vk::kFingerDown, 8192);
  EXPECT_EQ(suite.fingers[9].id, 18u);  // the eleventh finger found no slot
  suite.touch(3, 0, 0, vk::kFingerLeaves, 8192);
  EXPECT_EQ(suite.fingers[0].down, 0);
  suite.touch(19, 0, 0, vk::kFingerDown, 8192);
  EXPECT_EQ(suite.fingers[0].id, 19u);
  EXPECT_FALSE(suite.holdsAt(0, 0, 7282));  // nothing laid out to hold
}

TEST(Fingers, gestures_reach_a_sent_scene_with_the_chat_closed) {
  Showing screen({{"code", "script", {}, writers::texts("code", {"on tap { }"})}});
  vk::Suite& suite = *screen.suite;
  EXPECT_TRUE(suite.takesFingers());
  suite.gesture(1, 500, 600, vk::kFingerDown, 7282);
  suite.gesture(1, 500, 600, vk::kFingerLeaves, 7282);
  screen.step();
  EXPECT_EQ(screen.touched.gestures, vk::kTapped);
  EXPECT_EQ(screen.touched.x, 500);
  EXPECT_EQ(screen.touched.pinch, vk::kOne);

  // With the chat open fingers are ignored and the scene gets a neutral record.
  suite.chat(true);
  suite.gesture(1, 0, 0, vk::kFingerDown, 7282);
  suite.gesture(1, 0, 0, vk::kFingerLeaves, 7282);
  screen.step();
  EXPECT_EQ(screen.touched.gestures, 0);
  EXPECT_EQ(screen.touched.x, 0);
  suite.chat(false);
  screen.step();
  EXPECT_EQ(screen.touched.gestures, 0);

  // Watching, no scene takes fingers.
  suite.watching = 1;
  EXPECT_FALSE(suite.takesFingers());
  suite.watching = 0;
}

}  // namespace
}  // namespace zoket::fingers_tests
