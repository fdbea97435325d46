// Panels as the suite meets them: the chat and menu overlays keep their panel state from the
// start, and the pad's focus and press reach a sent scene's buttons, its links and its presses.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/arena.h"
#include "engine/core/frame.h"
#include "engine/core/hash.h"
#include "engine/suite/suite.h"
#include "engine/words/ui_panel.h"
#include "tests/engine/suite/suite_fixture.h"
#include "tests/support/scenes.h"
#include "tools/writers/operations_writer.h"

namespace panels_tests {

using fixtures::Bytes;
using fixtures::Screen;
using vk::fnv1a;
using vk::Suite;
using writers::names;
using writers::nums;
using writers::operator+;

constexpr vk::u16 kRightKey = 0x0008;
constexpr vk::u16 kSelectKey = 0x0010;

const vk::PanelState* stateOf(const vk::Entity& e) {
  return e.state != nullptr ? *static_cast<vk::PanelState* const*>(e.state) : nullptr;
}

TEST(SuitePanels, every_overlay_top_panel_keeps_its_state) {
  Screen screen;
  ASSERT_TRUE(screen.start());
  Suite& s = *screen.suite;
  ASSERT_EQ(s.chatBox.loaded, 1);
  ASSERT_EQ(s.menuBand.loaded, 1);
  for (vk::Space* scene : {&s.chatScene, &s.menuScene}) {
    int tops = 0;
    for (int i = 0; i < scene->count; ++i) {
      const vk::Entity& e = scene->slots[i];
      if (e.live == 0 || e.kind != fnv1a("panel") || vk::nestedPanel(*scene, e)) continue;
      EXPECT_NE(stateOf(e), nullptr) << "panel " << e.id;
      tops += 1;
    }
    EXPECT_GT(tops, 0);
  }

  // The menu's buttons that show are recorded once it steps, the account button among them.
  s.menuScene.step(vk::Pad(), 0, screen.moment);
  const vk::PanelState* band = stateOf(*Screen::find(s.menuScene, "band"));
  ASSERT_NE(band, nullptr);
  std::vector<vk::u32> recorded(band->buttonIds, band->buttonIds + band->buttons);
  auto has = [&](const char* name) {
    return std::find(recorded.begin(), recorded.end(), fnv1a(name)) != recorded.end();
  };
  EXPECT_TRUE(has("account"));
  EXPECT_TRUE(has("talk"));
  EXPECT_FALSE(has("home")) << "a hidden button is not recorded";
}

// The suite started and showing a sent scene of these rows.
struct Showing : Screen {
  explicit Showing(const std::vector<writers::EntityRow>& rows) {
    EXPECT_TRUE(start());
    EXPECT_EQ(receive(writers::writeScene(rows, fnv1a("sent"))).result, 0);
    step(2);
  }
  // Holds the buttons for a tick, then lets them go.
  void press(vk::u16 keys) {
    step(1, keys);
    step(1);
  }
};

TEST(SuitePanels, select_presses_the_focused_button_of_a_sent_scene) {
  Showing screen({{"knock", "panel", {}, names("action", {"knock"})}});
  screen.press(kSelectKey);
  vk::PressMessage press;
  ASSERT_TRUE(screen.suite->takePress(press));
  EXPECT_EQ(std::string(press.magic, 4), "VKE1");
  EXPECT_EQ(press.entity, fnv1a("knock"));
  EXPECT_EQ(press.action, fnv1a("knock"));
  EXPECT_EQ(press.count, 0u);
  EXPECT_FALSE(screen.suite->takePress(press)) << "one press for one select";
}

TEST(SuitePanels, a_link_button_goes_and_buttons_keep_the_arrows_from_the_links) {
  Showing link({{"door", "panel", {}, names("link", {"night"})}});
  link.press(kSelectKey);
  EXPECT_EQ(link.suite->nextPlace, Suite::kNight);
  vk::PressMessage press;
  EXPECT_FALSE(link.suite->takePress(press)) << "a link is followed, not sent";

  // A built-in place follows its links; made buttons keep the arrows for themselves.
  for (const bool button : {true, false}) {
    Screen screen;
    ASSERT_TRUE(screen.start());
    Suite& s = *screen.suite;
    s.jump(0);
    std::vector<writers::OpRow> ops = {{.op = writers::kMake,
                                        .entity = "links",
                                        .props = names("right", {"night"}),
                                        .kind = "links"}};
    if (button) {
      ops.push_back(
          {.op = writers::kMake, .entity = "b", .props = names("action", {"x"}), .kind = "panel"});
    }
    ASSERT_EQ(screen.receive(writers::writeOperations(ops)).result, 0);
    screen.step(2);
    const int before = s.nextPlace;
    screen.step(1, kRightKey);
    screen.step(1);
    EXPECT_EQ(s.openScene.hasButtons, button ? 1 : 0);
    EXPECT_EQ(s.nextPlace, button ? before : static_cast<int>(Suite::kNight))
        << (button ? "right moves among the buttons instead"
                   : "without buttons right follows the links");
  }
}

// Taps and fingers find the sent scene's panels where the camera shows them: a button 1 m
// square, 2 m in front of the eye, fills the middle of the screen; a stick beside it is held,
// not pressed.
TEST(SuitePanels, a_tap_presses_the_button_under_it_and_a_finger_holds_a_stick) {
  const writers::Bytes shown = nums("unit", {41}) + nums("appear", {-10 * 4096});
  const auto square = [](vk::Num x) {
    return nums("width", {100 * 4096}) + nums("height", {100 * 4096}) + nums("at", {x, 0, 0});
  };
  Showing screen({{"knock", "panel", {}, shown + names("action", {"knock"}) + square(0)},
                  {"stick", "panel", {}, shown + names("stick", {"left"}) + square(2 * 4096)}});
  Suite& s = *screen.suite;
  s.openScene.outside.on = 1;
  s.openScene.outside.view = vk::lookAt({0, 0, 2 * 4096}, {0, 0, 0});
  screen.step(1);
  // Panels keep the boxes they were drawn in, so the suite draws as the shell does each frame.
  auto frame = std::make_unique<vk::Frame>();
  std::vector<vk::u8> memory(4 << 20);
  vk::Arena arena{memory.data(), memory.size()};
  s.draw(*frame, arena, 2);

  EXPECT_TRUE(s.tap(0, 0, 7282));
  vk::PressMessage press;
  ASSERT_TRUE(s.takePress(press));
  EXPECT_EQ(press.entity, fnv1a("knock"));
  EXPECT_EQ(press.action, fnv1a("knock"));
  EXPECT_FALSE(s.holdsAt(0, 0, 7282)) << "a button is pressed, not held";

  // The stick, 2 m to the right of the button, seen about half a screen's width off middle.
  int held = 0;
  for (vk::Num x = 0; x <= 4096; x += 256) held += s.holdsAt(x, 0, 7282) ? 1 : 0;
  EXPECT_GT(held, 0);
  EXPECT_FALSE(s.tap(-4000, 4000, 7282)) << "nothing under the corner";
  EXPECT_FALSE(s.takePress(press));
}

}  // namespace panels_tests
