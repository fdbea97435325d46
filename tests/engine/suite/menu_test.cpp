// The menu band: opening and hiding with the pad, its timers, who is signed in, its notes,
// the items' commands, pointer moves and the band's own units.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/core/arena.h"
#include "engine/core/frame.h"
#include "engine/core/hash.h"
#include "engine/suite/suite.h"
#include "tests/engine/suite/suite_fixture.h"
#include "tests/support/scenes.h"

namespace zoket::menu_tests {

using fixtures::Screen;
using vk::fnv1a;
using vk::Suite;

// Pad button bits. kB matches the 0x0020 press that ends watching in the suite tests.
constexpr vk::u16 kB = 0x0020;
constexpr vk::u16 kStart = 0x0400;
constexpr vk::u16 kA = 0x0010;

struct Menu : Screen {
  Menu() { EXPECT_TRUE(start()); }
  // text() gives "" when either the entity or its text is missing. hidden() gives -1 when the
  // entity is missing, and otherwise the "hidden" number with a default of 0.
  std::string text(const char* entity) {
    const vk::Entity* e = find(suite->menuScene, entity);
    const char* t = e != nullptr ? e->props.text(fnv1a("text")) : nullptr;
    return t != nullptr ? t : "";
  }
  vk::Num hidden(const char* entity) {
    const vk::Entity* e = find(suite->menuScene, entity);
    return e != nullptr ? e->props.num(fnv1a("hidden"), 0) : -1;
  }
  // Drains the suite's command queue.
  std::vector<vk::Command> commands() {
    std::vector<vk::Command> out;
    vk::Command c;
    while (suite->command(c)) out.push_back(c);
    return out;
  }
  // A press of these buttons, then a tick without them.
  void press(vk::u16 buttons) {
    // Releasing the buttons on the next tick makes each press() a fresh press.
    step(1, buttons);
    step(1, 0);
  }
};

// At the suite's own place (leaves() is true), both Start and B open the band. Once it is open, A
// does not close it, while B and Start do.
TEST(Menu, start_and_b_open_it_at_the_top_and_it_takes_every_button) {
  Menu m;
  ASSERT_EQ(m.suite->menuBand.loaded, 1);
  m.step(200);  // the opening settles on the wall's place
  EXPECT_TRUE(m.suite->leaves());
  m.press(kStart);
  EXPECT_EQ(m.suite->menuBand.shown, 1);
  m.press(kA);  // taken by the menu
  EXPECT_EQ(m.suite->menuBand.shown, 1);
  m.press(kB);
  EXPECT_EQ(m.suite->menuBand.shown, 0);
  m.press(kB);  // at the top B opens it too
  EXPECT_EQ(m.suite->menuBand.shown, 1);
  m.press(kStart);
  EXPECT_EQ(m.suite->menuBand.shown, 0);
}

// In a sent scene menuKeys(kB) returns false, so B is left to go back and the band stays shut.
// Start is still taken and opens the band.
TEST(Menu, b_in_a_sent_scene_goes_back_instead) {
  Menu m;
  ASSERT_EQ(m.receive(writers::writeScene({{"thing", "group"}}, fnv1a("sent"))).result, 0);
  m.step(200);
  EXPECT_FALSE(m.suite->leaves());
  EXPECT_FALSE(m.suite->menuKeys(kB));
  EXPECT_EQ(m.suite->menuBand.shown, 0);
  EXPECT_TRUE(m.suite->menuKeys(kStart));
  EXPECT_EQ(m.suite->menuBand.shown, 1);
}

// The note reads "hello" for 359 ticks and turns into a single space on tick 360. The band itself
// hides on tick 1200 after opening.
TEST(Menu, hides_itself_when_idle_and_clears_its_note) {
  Menu m;
  m.suite->menu(true);
  m.suite->menuNote("hello");
  EXPECT_EQ(m.text("note"), "hello");
  m.step(359);
  EXPECT_EQ(m.text("note"), "hello");
  m.step(1);
  EXPECT_EQ(m.text("note"), " ");
  m.step(1200 - 360 - 1);
  EXPECT_EQ(m.suite->menuBand.shown, 1);
  m.step(1);
  EXPECT_EQ(m.suite->menuBand.shown, 0);
}

// With the chat shown, Start does not open the band. The pointer also leaves the band's hide timer
// alone.
TEST(Menu, with_the_chat_shown_takes_nothing) {
  Menu m;
  m.suite->chat(true);
  m.step(200);
  m.press(kStart);
  EXPECT_EQ(m.suite->menuBand.shown, 0);
  EXPECT_EQ(m.suite->chatBox.shown, 1);
  m.suite->menuBand.hideTimer = 0;
  m.suite->pointer(0, -4000, 7282);
  EXPECT_EQ(m.suite->menuBand.hideTimer, 0);
}

// When signed in, the first press of the account button only arms a confirmation and queues
// nothing. A second press queues command kind 8, value 5, and resets the label.
TEST(Menu, the_account_button_signs_in_and_out) {
  Menu m;
  m.suite->menuSignedIn("Den");
  EXPECT_EQ(m.text("account-label"), "Den");
  EXPECT_EQ(m.hidden("next"), 0);
  m.suite->menuDo(fnv1a("menu-account"));
  EXPECT_EQ(m.text("account-label"), "Sign Out");
  EXPECT_EQ(m.text("note"), "Signed in as Den \xc2\xb7 again to sign out");
  EXPECT_TRUE(m.commands().empty());
  m.suite->menuDo(fnv1a("menu-account"));
  const auto c = m.commands();
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0].kind, 8);
  EXPECT_EQ(c[0].value, 5);
  EXPECT_EQ(m.text("account-label"), "Den");

  // The confirmation runs out after 360 ticks.
  m.suite->menuDo(fnv1a("menu-account"));
  // 360 ticks let the armed confirmation run out.
  m.step(360);
  EXPECT_EQ(m.text("account-label"), "Den");
  m.suite->menuDo(fnv1a("menu-account"));
  // Pressing any other item while the confirmation is armed disarms it.
  m.suite->menuDo(fnv1a("menu-next"));  // another item stops it
  EXPECT_EQ(m.text("account-label"), "Den");
  m.commands();

  // When signed out, the previous, next and home buttons are hidden (4096). A single account press
  // queues kind 8, value 4 at once.
  m.suite->menuSignedIn("");
  EXPECT_EQ(m.text("account-label"), "Sign In");
  for (const char* b : {"previous", "next", "home"}) EXPECT_EQ(m.hidden(b), 4096) << b;
  m.suite->menuDo(fnv1a("menu-account"));
  const auto in = m.commands();
  ASSERT_EQ(in.size(), 1u);
  EXPECT_EQ(in[0].kind, 8);
  EXPECT_EQ(in[0].value, 4);
}

TEST(Menu, items_queue_their_commands) {
  struct Case {
    const char* action;
    vk::u8 kind;
    vk::i32 value;
    bool hides;
  };
  // Each item queues exactly one command. When hides is true, the band closes and its timer drops
  // to 0. Otherwise the band stays shown and the timer restarts at kHideTicks.
  const Case cases[] = {
      {"menu-next", 8, 1, false}, {"menu-previous", 8, 2, false}, {"menu-home", 8, 3, true},
      {"menu-demos", 8, 6, true}, {"menu-web", 8, 7, false},      {"menu-fullscreen", 6, 0, false},
      {"menu-look", 2, 0, false},
  };
  for (const Case& c : cases) {
    Menu m;
    m.suite->menu(true);
    m.suite->menuDo(fnv1a(c.action));
    const auto got = m.commands();
    ASSERT_EQ(got.size(), 1u) << c.action;
    EXPECT_EQ(got[0].kind, c.kind) << c.action;
    EXPECT_EQ(got[0].value, c.value) << c.action;
    EXPECT_EQ(m.suite->menuBand.shown, c.hides ? 0 : 1) << c.action;
    EXPECT_EQ(m.suite->menuBand.hideTimer, c.hides ? 0 : Suite::kHideTicks) << c.action;
  }
  Menu talk;
  talk.suite->menu(true);
  // Talk queues nothing: it swaps the band for the chat box.
  talk.suite->menuDo(fnv1a("menu-talk"));
  EXPECT_EQ(talk.suite->menuBand.shown, 0);
  EXPECT_EQ(talk.suite->chatBox.shown, 1);
  EXPECT_TRUE(talk.commands().empty());
}

TEST(Menu, next_template_cycles_through_all_twelve) {
  Menu m;
  // Each press shows the next template as a sent scene, named templateName(i). The thirteenth
  // press shows "holodeck" again.
  for (int i = 0; i < 12; ++i) {
    m.suite->menuDo(fnv1a("menu-template"));
    EXPECT_EQ(m.text("now"), Suite::templateName(i)) << i;
    EXPECT_EQ(m.suite->sent, 1) << i;  // shown as a sent scene
  }
  EXPECT_EQ(m.text("detail"), "a starter template");
  m.suite->menuDo(fnv1a("menu-template"));
  EXPECT_EQ(m.text("now"), "holodeck");
  // menuNow with no name and an empty detail restores "Zoket" and a blank detail.
  m.suite->menuNow(nullptr, "");
  EXPECT_EQ(m.text("now"), "Zoket");
  EXPECT_EQ(m.text("detail"), " ");
}

TEST(Menu, maps_points_into_the_band) {
  Menu m;
  m.suite->aspect = 7282;
  const vk::Num e = m.suite->menuHeight();  // 910
  vk::Num mx = 0, my = 0;
  // Inside the band, menuAt keeps x and y unchanged. The band runs from -4096 to 2e - 4096, and
  // one unit above that is outside.
  ASSERT_TRUE(m.suite->menuAt(100, -4096, mx, my));
  EXPECT_EQ(mx, 100);
  EXPECT_EQ(my, -4096);
  ASSERT_TRUE(m.suite->menuAt(0, 2 * e - 4096, mx, my));
  EXPECT_EQ(my, 4096);
  EXPECT_FALSE(m.suite->menuAt(0, 2 * e - 4095, mx, my));
  m.suite->menuBand.hideTimer = 0;
  // A pointer above the band still restarts the hide timer.
  m.suite->pointer(0, 4000, 7282);  // above the band: it shows, focuses nothing
  EXPECT_EQ(m.suite->menuBand.hideTimer, Suite::kHideTicks);
}

TEST(Menu, a_pointer_over_the_band_focuses_the_button_under_it) {
  Menu m;
  m.suite->menu(true);
  m.step(2);
  // Panels keep the boxes they were drawn in, so the suite draws as the shell does each frame.
  auto frame = std::make_unique<vk::Frame>();
  std::vector<vk::u8> memory(4 << 20);
  vk::Arena arena{memory.data(), memory.size()};
  // Drawing gives the panels their boxes. Without this, the pointer would find nothing under it.
  m.suite->draw(*frame, arena, 2);
  const vk::Num top = 2 * m.suite->menuHeight() - 4096;
  std::set<vk::u32> focused;
  // Sweeping the whole band in steps of 64 collects every panel the pointer can focus.
  for (vk::Num y = -4096; y <= top; y += 64) {
    for (vk::Num x = -4096; x <= 4096; x += 64) {
      m.suite->pointer(x, y, 7282);
      focused.insert(m.suite->menuScene.focusedPanel);
    }
  }
  // Signed out and without the developer row: the four buttons shown, nothing hidden.
  const std::set<vk::u32> shown = {fnv1a("talk"), fnv1a("account"), fnv1a("fullscreen"),
                                   fnv1a("look")};
  EXPECT_EQ(focused, shown);

  // Above the band the focus stays where it was.
  const vk::u32 before = m.suite->menuScene.focusedPanel;
  m.suite->pointer(0, top + 64, 7282);
  EXPECT_EQ(m.suite->menuScene.focusedPanel, before);
}

}  // namespace zoket::menu_tests
