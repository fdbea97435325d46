// The chat line and the menu band as the suite shows, hides and fits them.
#include <gtest/gtest.h>

#include "engine/core/hash.h"
#include "engine/suite/suite.h"
#include "tests/engine/suite/suite_fixture.h"

namespace {

using fixtures::Screen;
using vk::fnv1a;
using vk::Suite;

// Gives -1 both when the suite has no chat field and when the field has no "active" number, so a
// closed field (0) can be told apart from a missing one.
vk::Num activeOf(Suite& s) {
  const vk::Entity* field = s.chatField();
  return field != nullptr ? field->props.num(fnv1a("active"), -1) : -1;
}

TEST(Overlays, shows_the_chat_only_when_loaded) {
  Screen screen;
  // The test expects a chat asset of this size to be left unloaded, so asking to show the chat
  // below must leave it hidden and fieldless.
  screen.assets.chatSize = 65536;
  ASSERT_TRUE(screen.start());
  screen.suite->chat(true);
  EXPECT_EQ(screen.suite->chatBox.shown, 0);
  EXPECT_EQ(screen.suite->chatField(), nullptr);
}

TEST(Overlays, opens_and_closes_the_chat_field) {
  Screen screen;
  ASSERT_TRUE(screen.start());
  Suite& s = *screen.suite;
  s.chat(true);
  EXPECT_EQ(s.chatBox.shown, 1);
  // An open field reads 4096 here; after closing it reads 0, not -1, so the field outlives the
  // close.
  EXPECT_EQ(activeOf(s), 4096);
  s.chatBox.aside = 1;
  s.chatBox.slide = 24;
  // Showing it again keeps its slide; closing clears it.
  s.chat(true);
  EXPECT_EQ(s.chatBox.slide, 24);
  s.chat(false);
  EXPECT_EQ(s.chatBox.shown, 0);
  EXPECT_EQ(s.chatBox.slide, 0);
  EXPECT_EQ(s.chatBox.aside, 0);
  EXPECT_EQ(activeOf(s), 0);
}

TEST(Overlays, tells_a_remote_screen_how_to_talk) {
  Screen screen;
  screen.assets.remote = 1;
  ASSERT_TRUE(screen.start());
  const vk::Entity* hint = Screen::find(screen.suite->chatScene, "hint");
  ASSERT_NE(hint, nullptr);
  EXPECT_STREQ(hint->props.text(fnv1a("text")), "Select to talk \xc2\xb7 Menu to close");
}

TEST(Overlays, pulls_the_menu_camera_back_for_a_narrow_band) {
  struct Case {
    vk::i32 aspect;
    vk::Num z;
  };
  // The narrower band (aspect 1000 against 7282) expects the eye farther back (z 46583 against
  // 12288).
  const Case cases[] = {{7282, 12288}, {1000, 46583}};
  Screen screen;
  ASSERT_TRUE(screen.start());
  Suite& s = *screen.suite;
  // One screen serves both cases, so menuFit must work from the current aspect alone and not from
  // the previous fit.
  for (const Case& c : cases) {
    s.aspect = c.aspect;
    s.menuFit();
    const vk::Entity* camera = Screen::find(s.menuScene, "camera");
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->props.vec3(fnv1a("eye"), {}).z, c.z) << c.aspect;
    EXPECT_EQ(s.menuScene.aspect, vk::divNum(c.aspect, s.menuHeight())) << c.aspect;
  }
}

TEST(Overlays, hides_the_menu_and_stops_its_timers) {
  Screen screen;
  ASSERT_TRUE(screen.start());
  Suite& s = *screen.suite;
  s.menu(true);
  // Timers and gathered bits are set by hand so that hiding has something to clear.
  s.menuBand.confirmTimer = 100;
  s.menuBand.gathered = 0x10;
  EXPECT_TRUE(s.menuWanted());
  s.menu(false);
  EXPECT_EQ(s.menuBand.shown, 0);
  EXPECT_EQ(s.menuBand.hideTimer, 0);
  EXPECT_EQ(s.menuBand.confirmTimer, 0);
  EXPECT_EQ(s.menuBand.gathered, 0);
  EXPECT_FALSE(s.menuWanted());
}

}  // namespace
