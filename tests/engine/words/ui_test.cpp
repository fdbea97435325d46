// The panel queries on loaded scenes seen through the outside view: moving the focus with the
// arrows and pressing, hitting buttons under a screen point, picking elements along a ray and
// reading recorded boxes.
#include "engine/words/ui.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/core/pick.h"
#include "tests/engine/words/panel_scene.h"

namespace vk {
namespace ui_tests {

using namespace literals;
using panel_scene::PanelScene;
using panel_scene::size;
using panel_scene::units;
using writers::EntityRow;
using writers::names;
using writers::nums;
using writers::operator+;

// Each key is its own bit, so keys can be combined with `|`, as in `kRightKey | kSelectKey` for a
// move and a press in one step.
constexpr u16 kUpKey = 1, kLeftKey = 4, kRightKey = 8, kSelectKey = 16;

// Writes an "at" property from three metre values, each converted by `writers::num`; the tests use
// it to place top-level panels away from the origin.
writers::Bytes at(double x, double y, double z) {
  return nums("at", {writers::num(x), writers::num(y), writers::num(z)});
}

// A unit of 0.01 m, shown from the start.
writers::Bytes top() {
  return nums("unit", {41}) + nums("appear", {-10 * kOne});
}

// Looks from (0, 0, 2) toward the origin, and steps once so that the panels know their buttons.
void lookAndStep(PanelScene& s, u16 keys = 0) {
  s.space().outside.on = 1;
  s.space().outside.view = lookAt({0, 0, 2 * kOne}, {0, 0, 0});
  // Any keys given here are read in the same step that first finds the buttons, which lets a test
  // press keys before a focus exists.
  s.scene.step(keys);
  s.draw();
}

// The focus starts on the panel marked with focus 1. Moving right reaches "right". A second right
// finds nothing further that way, and up finds nothing above the row, so in both cases the focus
// stays. Left goes back to "left".
TEST(PanelNavigation, moves_the_focus_along_the_arrows) {
  PanelScene s(
      {{"row", "panel", "", top() + names("direction", {"row"}) + nums("gap", {units(50)})},
       {"left", "panel", "row", names("action", {"one"}) + size(20, 20) + nums("focus", {1})},
       {"right", "panel", "row", names("action", {"two"}) + size(20, 20)}});
  ASSERT_TRUE(s.loaded);
  lookAndStep(s);
  EXPECT_EQ(s.space().hasButtons, 1);
  EXPECT_EQ(s.space().focusedPanel, writers::id("left"));
  // Each pair is the key stepped and the panel expected to hold the focus afterwards; the repeated
  // and upward moves check that a move with no target keeps the focus.
  const std::pair<u16, const char*> moves[] = {
      {kRightKey, "right"}, {kRightKey, "right"}, {kUpKey, "right"}, {kLeftKey, "left"}};
  for (const auto& [key, name] : moves) {
    s.scene.step(key);
    EXPECT_EQ(s.space().focusedPanel, writers::id(name)) << "after keys " << key;
  }
  // No select key has been pressed yet, so nothing has been sent out.
  EXPECT_EQ(s.space().outgoing.entity, 0u);

  // Right and select together press the button moved to.
  s.space().tick += 1;
  s.scene.step(kRightKey | kSelectKey);
  EXPECT_EQ(s.space().focusedPanel, writers::id("right"));
  // The last move left the focus on "left", so this single step both moves the focus to "right"
  // and presses it; pressed and outgoing both name "right" and its action.
  EXPECT_EQ(s.space().pressed.entity, writers::id("right"));
  EXPECT_EQ(s.space().pressed.action, "two"_h);
  EXPECT_EQ(s.space().pressed.tick, s.space().tick);
  EXPECT_EQ(s.space().outgoing.entity, writers::id("right"));
  EXPECT_EQ(s.space().outgoing.action, "two"_h);
  EXPECT_EQ(s.space().outgoing.count, 0u);
}

TEST(PanelNavigation, prefers_the_straighter_way_and_the_marked_first_focus) {
  // Three top panels that are buttons themselves: 1 m right and 0.1 m up scores 1.2, 0.5 m
  // right and 0.5 m up 1.5.
  PanelScene s(
      {{"here", "panel", "", top() + names("action", {"a"}) + size(10, 10)},
       {"near", "panel", "", top() + names("action", {"b"}) + size(10, 10) + at(0.5, 0.5, 0)},
       {"far", "panel", "", top() + names("action", {"c"}) + size(10, 10) + at(1, 0.1, 0)},
       {"marked", "panel", "", top() + names("link", {"d"}) + nums("focus", {1}) + at(-1, 0, 0)}});
  ASSERT_TRUE(s.loaded);
  lookAndStep(s);
  // "marked" is a link panel, not an action panel, and lies to the left, yet it is chosen because
  // focus 1 wins the first focus.
  EXPECT_EQ(s.space().focusedPanel, writers::id("marked")) << "the first focus is the one marked";
  // The focus is set by hand so that the next move is measured from "here" at the origin. From
  // there "far" (score 1.2) beats "near" (score 1.5), so the lower score wins.
  s.space().focusedPanel = writers::id("here");
  s.scene.step(kRightKey);
  EXPECT_EQ(s.space().focusedPanel, writers::id("far"));
}

TEST(PanelNavigation, a_scene_without_buttons_has_no_focus) {
  PanelScene s({{"top", "panel", "", top()}, {"plain", "panel", "top", size(10, 10)}});
  ASSERT_TRUE(s.loaded);
  // Stale values are planted first; a step over a scene whose panels have no action or link must
  // clear both of them, even with right and select held.
  s.space().focusedPanel = 77;
  s.space().hasButtons = 1;
  lookAndStep(s, kRightKey | kSelectKey);
  EXPECT_EQ(s.space().hasButtons, 0);
  EXPECT_EQ(s.space().focusedPanel, 0u);
  EXPECT_EQ(s.space().outgoing.entity, 0u);
}

TEST(PanelHit, finds_the_smallest_button_under_the_point) {
  PanelScene s(
      {{"big", "panel", "",
        top() + names("action", {"big"}) + size(100, 100) + names("align", {"centre"}) +
            names("justify", {"centre"})},
       {"small", "panel", "big", names("action", {"small"}) + size(20, 20)},
       {"twin", "panel", "", top() + names("action", {"twin"}) + size(100, 100) + at(2, 0, 0)},
       {"twin2", "panel", "", top() + names("action", {"twin2"}) + size(100, 100) + at(2, 0, 0)},
       {"pad", "panel", "", top() + names("pad", {"a"}) + size(50, 50) + at(-1, 0, 0)},
       {"behind", "panel", "",
        top() + names("action", {"behind"}) + size(100, 100) + at(0, 5, 3)}});
  ASSERT_TRUE(s.loaded);
  lookAndStep(s);
  u32 id = 1, action = 1;
  // `id` and `action` start at 1 so that the test can see them written. The screen centre falls on
  // "small", which is centred inside "big"; of the buttons under a point, the smaller one wins.
  // The final `false` admits only panels with an action.
  EXPECT_TRUE(ui::hit(s.space(), 0, 0, 7282, id, action, false));
  EXPECT_EQ(id, writers::id("small"));
  EXPECT_EQ(action, "small"_h);
  // This point is still on "big" but off the 20-unit "small" in its middle, so the larger button
  // is found.
  EXPECT_TRUE(ui::hit(s.space(), 0, 500, 7282, id, action, false));
  EXPECT_EQ(id, writers::id("big"));

  // The twins, 2 m to the right at 2 m away, are the same size on the screen.
  bool twinHit = false;
  // The sweep moves right in steps of 32 until it hits something other than the centre pair.
  // "twin" and "twin2" share the same place and size, so the earlier one must be reported.
  for (Num x = 0; x <= 4096 && !twinHit; x += 32) {
    if (ui::hit(s.space(), x, 0, 7282, id, action, false) && id != writers::id("big") &&
        id != writers::id("small")) {
      twinHit = true;
      EXPECT_EQ(id, writers::id("twin")) << "of two equal areas the first wins";
    }
  }
  EXPECT_TRUE(twinHit);

  // The pad-only panel counts only as a control, with no action.
  bool padHit = false;
  // The sweep moves left with `true` set, so pad-only controls count. "pad" comes back with action
  // 0. Asking again at the same point with `false` fails and resets `id` to 0, which shows that a
  // miss clears the id.
  for (Num x = 0; x >= -4096 && !padHit; x -= 32) {
    if (ui::hit(s.space(), x, 0, 7282, id, action, true) && id == writers::id("pad")) {
      padHit = true;
      EXPECT_EQ(action, 0u);
      EXPECT_FALSE(ui::hit(s.space(), x, 0, 7282, id, action, false));
      EXPECT_EQ(id, 0u);
    }
  }
  EXPECT_TRUE(padHit);

  // Behind the eye: never hit, wherever the point.
  for (Num y = -4096; y <= 4096; y += 256) {
    for (Num x = -4096; x <= 4096; x += 256) {
      ui::hit(s.space(), x, y, 7282, id, action, false);
      EXPECT_NE(id, writers::id("behind"));
    }
  }
}

// At every x, an aspect of 204 gives the same result as 7282, while 205 must differ somewhere. So
// values up to 204 fall back to the wide aspect, and 205 is used as given.
TEST(PanelHit, a_vanishing_aspect_counts_as_wide) {
  PanelScene s({{"b", "panel", "", top() + names("action", {"b"}) + size(100, 100)}});
  ASSERT_TRUE(s.loaded);
  lookAndStep(s);
  bool differs = false;
  for (Num x = 0; x <= 4096; x += 16) {
    // The outputs are reset for each x so that one point's result cannot carry over into the next
    // comparison.
    u32 wide = 0, small = 0, least = 0, action = 0;
    ui::hit(s.space(), x, 0, 7282, wide, action, false);
    ui::hit(s.space(), x, 0, 204, small, action, false);
    ui::hit(s.space(), x, 0, 205, least, action, false);
    EXPECT_EQ(small, wide) << x;
    differs = differs || least != wide;
  }
  EXPECT_TRUE(differs) << "205 is taken as it is";
}

// The panel is 100 units (1 m) square at z 0, with the 20-unit "inner" centred in it. A ray at x
// 0.25 m misses inner, whose half-width is 0.1 m, but hits top, whose half-width is 0.5 m. A ray
// lying in the panel's plane never crosses it, and a ray pointing +z moves away from it.
TEST(PanelPick, meets_elements_along_a_ray_only_when_nearest) {
  PanelScene s(
      {{"top", "panel", "",
        top() + size(100, 100) + names("align", {"centre"}) + names("justify", {"centre"})},
       {"inner", "panel", "top", size(20, 20)}});
  ASSERT_TRUE(s.loaded);
  lookAndStep(s);
  struct Ray {
    const char* name;
    Vec3 origin, direction;
    Num distance;
    u32 expected;
  };
  const Ray rays[] = {
      {"straight at the middle", {0, 0, 2 * kOne}, {0, 0, -kOne}, 100 * kOne, writers::id("inner")},
      {"beside the inner panel",
       {kOne / 4, 0, 2 * kOne},
       {0, 0, -kOne},
       100 * kOne,
       writers::id("top")},
      {"along the panel", {-4 * kOne, 0, 0}, {kOne, 0, 0}, 100 * kOne, 0},
      {"away from the panel", {0, 0, 2 * kOne}, {0, 0, kOne}, 100 * kOne, 0},
      {"not nearer than what was found", {0, 0, 2 * kOne}, {0, 0, -kOne}, 2 * kOne, 0},
  };
  // `distance` is a fresh copy for each ray: it is the farthest hit allowed going in, and it is
  // shortened to the hit distance coming out. With a limit of exactly 2 m, a panel 2 m away is not
  // nearer, so nothing is picked.
  for (const Ray& r : rays) {
    Num distance = r.distance;
    EXPECT_EQ(ui::pick(s.space(), r.origin, r.direction, distance), r.expected) << r.name;
    if (r.expected != 0) {
      EXPECT_EQ(distance, 2 * kOne) << r.name;
    }
  }

  ui::Box box;
  // The box recorded for inner is 20 units inside 100, so it is offset by (100 − 20) / 2 = 40 on
  // both axes. An id that was never placed returns false.
  ASSERT_TRUE(ui::placed(s.space(), writers::id("inner"), box));
  EXPECT_EQ(box.x, units(40));
  EXPECT_EQ(box.y, units(40));
  EXPECT_EQ(box.width, units(20));
  EXPECT_EQ(box.height, units(20));
  EXPECT_FALSE(ui::placed(s.space(), 12345, box));
}

// The eye is at z 2 and the panel at z 0. A box at z 1 stands between them and must be picked; a
// box at z −1 is hidden by the panel, so the panel wins. The scene's pick therefore compares panel
// hits with shape hits by distance.
TEST(PanelPick, the_scene_picks_a_panel_only_when_it_is_nearer) {
  // A metre box before the panel, then behind it.
  for (const double boxZ : {1.0, -1.0}) {
    PanelScene s(
        {{"top", "panel", "", top() + size(100, 100)}, {"box", "shape", "", at(0, 0, boxZ)}});
    ASSERT_TRUE(s.loaded);
    lookAndStep(s);
    Pick p;
    ASSERT_TRUE(s.space().pick(0, 0, 7282, p));
    EXPECT_EQ(p.id, writers::id(boxZ > 0 ? "box" : "top")) << "a box at z " << boxZ;
  }
}

}  // namespace ui_tests
}  // namespace vk
