// A tap on a page through the shell, as a window's click reaches it: the shell's event finds the
// graphic's page, the pages press the button under it, the suite sends the press and keeps the
// words, and the page shows the button held until 0.15 s of its time have passed.
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/hash.h"
#include "engine/suite/suite.h"
#include "shells/desktop/shell.h"
#include "tests/shells/desktop/asset_folder.h"
#include "tests/shells/desktop/pages/layer/layer_fixture.h"
#include "tools/writers/bundle_writer.h"
#include "tools/writers/scene_writer.h"

namespace zoket::pages_shell_tests {
namespace {

namespace fs = std::filesystem;
using writers::names;
using writers::num;
using writers::nums;
using writers::operator+;

// A 640 x 480 page: a yellow button, green while held, centred at (525, 240).
const char* const kButton =
    "<rml><head><style>"
    "body { background-color: #202020; }"
    "#go { position: absolute; left: 475px; top: 220px; width: 100px; height: 40px;"
    " background-color: #f0c000; }"
    "#go:active { background-color: #00c060; }"
    "</style></head><body><div id=\"go\" press=\"go\"></div></body></rml>";

// The renderer's part without a window: every page the frame asks for painted, as it paints
// them; the picture of the graphic's page, or null.
const pages::Painted* paintPages(Shell& shell) {
  shell.draw();
  const pages::Painted* shown = nullptr;
  const World& world = *shell.world;
  for (int v = 0; v < world.viewCount; ++v) {
    const vk::Frame* frame = world.views[v].frame;
    for (int i = 0; frame != nullptr && i < frame->pageCount; ++i) {
      if (const pages::Painted* p = pages::paint(frame->pages[i])) shown = p;
    }
  }
  pages::sweep();
  return shown;
}

SDL_Event click(int x, int y) {
  SDL_Event e{};
  e.type = SDL_MOUSEBUTTONUP;
  e.button.x = x;
  e.button.y = y;
  e.button.button = SDL_BUTTON_LEFT;
  return e;
}

TEST(PagesShell, a_click_on_a_page_button_presses_it_upstream_and_on_the_page) {
  pages::layer_fixture::giveFonts();
  pages::reset();
  const fs::path dir =
      fs::path(::testing::TempDir()) / ("pages_shell-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  ::setenv("APPDATA", (dir / "data").c_str(), 1);
  const std::string pack = (dir / "button.vkl").string();
  const std::string text = kButton;
  ASSERT_TRUE(testing::writeFile(
      pack, writers::writeBundle({{"button", writers::Bytes(text.begin(), text.end())}})));
  const std::string scene = (dir / "button.vks").string();
  ASSERT_TRUE(testing::writeFile(
      scene, writers::writeScene({{"camera", "camera", {}, nums("at", {0, 0, num(2)})},
                                  {"card",
                                   "graphic",
                                   {},
                                   names("page", {"button"}) + nums("pixels", {num(640)}) +
                                       nums("across", {num(640)})}})));

  Shell shell;
  ASSERT_EQ(shell.start(
                {"--assets", testing::assetFolder("pages_shell_assets"), "--no-listen", "--no-pair",
                 "--mode", "dc", "--size", "640x480", "--asset-pack", pack, "--space", scene},
                ""),
            -1);
  shell.width = 640;
  shell.height = 480;
  vk::Suite& suite = *shell.world->suite;
  shell.runSteps(1);
  const pages::Painted* before = paintPages(shell);
  ASSERT_NE(before, nullptr);
  ASSERT_EQ(before->width, 640);
  ASSERT_EQ(before->height, 480);
  EXPECT_EQ(pages::layer_fixture::pixel(*before, 525, 240),
            (std::vector<int>{0xf0, 0xc0, 0x00, 255}));

  vk::PressMessage drained;
  while (suite.takePress(drained)) {
  }
  shell.event(click(525, 240));
  vk::PressMessage press;
  ASSERT_TRUE(suite.takePress(press));
  EXPECT_EQ(std::string(press.magic, 4), "VKE1");
  EXPECT_EQ(press.entity, writers::id("card"));
  EXPECT_EQ(press.action, 0x4220774bu);
  EXPECT_EQ(press.action, vk::fnv1a("go"));
  const vk::Entity* card = suite.openScene.find(writers::id("card"));
  ASSERT_NE(card, nullptr);
  ASSERT_NE(card->props.text(vk::fnv1a("pressed")), nullptr);
  EXPECT_EQ(std::string(card->props.text(vk::fnv1a("pressed"))), "go");

  shell.runSteps(1);
  const pages::Painted* held = paintPages(shell);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(pages::layer_fixture::pixel(*held, 525, 240),
            (std::vector<int>{0x00, 0xc0, 0x60, 255}));
  shell.runSteps(10);
  const pages::Painted* after = paintPages(shell);
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(pages::layer_fixture::pixel(*after, 525, 240),
            (std::vector<int>{0xf0, 0xc0, 0x00, 255}));

  shell.stop();
  pages::reset();
  ::unsetenv("APPDATA");
  std::error_code e;
  fs::remove_all(dir, e);
}

}  // namespace
}  // namespace zoket::pages_shell_tests
