// Real pages in the real program: a graphic over the whole picture showing a page of three
// cards (a bound score, a gradient and a button), read back from screenshots in each look.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/shells/desktop/asset_folder.h"
#include "tests/shells/desktop/pages/font_files.h"
#include "tests/support/program_run.h"
#include "tools/writers/bundle_writer.h"
#include "tools/writers/scene_writer.h"

namespace zoket::pages_shots {
namespace {

namespace fs = std::filesystem;
using writers::names;
using writers::num;
using writers::nums;
using writers::operator+;

// 640 x 480 CSS pixels on a 640 x 480 picture: cards at x 20, 226 and 432, y 140, 186 x 200.
const char* const kCards =
    "<rml><head><style>"
    "body { background-color: #202020; }"
    ".row { position: absolute; left: 20px; top: 140px; display: flex; flex-direction: row; }"
    ".card { width: 186px; height: 200px; margin-right: 20px; }"
    "#red { background-color: #c03020; color: #fff; font-size: 32px; }"
    "#grad { background-image: linear-gradient(to right, #000, #fff); }"
    "#blue { background-color: #2040c0; position: relative; }"
    "#go { position: absolute; left: 43px; top: 80px; width: 100px; height: 40px;"
    " background-color: #f0c000; }"
    "#go:active { background-color: #00c060; }"
    "</style></head><body><div class=\"row\">"
    "<div class=\"card\" id=\"red\">{{ score }}</div><div class=\"card\" id=\"grad\"></div>"
    "<div class=\"card\" id=\"blue\"><div id=\"go\" press=\"go\"></div></div>"
    "</div></body></rml>";

// A sample point and the RGB it should show.
struct Place {
  int x, y;
  int colour[3];
};
// The points follow kCards. First the red card's middle, then the blue card below its button. Next
// the button's centre: 432 + 43 gives x 475 to 575, and 140 + 80 gives y 220 to 260. Then the dark
// background, at the corner and in the gap between red (ending at 206) and the gradient (starting
// at 226). Last the gradient's middle, x 319 of 226 to 412, about half way from black to white.
const Place kPlaces[] = {{113, 300, {0xc0, 0x30, 0x20}}, {525, 300, {0x20, 0x40, 0xc0}},
                         {525, 240, {0xf0, 0xc0, 0x00}}, {10, 10, {0x20, 0x20, 0x20}},
                         {216, 240, {0x20, 0x20, 0x20}}, {319, 300, {128, 128, 128}}};

class PagesShots : public fixtures::ProgramShots {
 protected:
  // Stops when the base fixture skipped the test, so no folder or pack is made. Otherwise it
  // writes the font into the asset folder and bundles kCards as the page named "cards".
  void SetUp() override {
    ProgramShots::SetUp();
    if (IsSkipped()) return;
    dir = fs::path(::testing::TempDir()) / ("pages_shots-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    assets = testing::assetFolder("pages_shots_assets");
    ASSERT_TRUE(
        testing::writeFile(assets + "/ClearSans-Regular.ttf", pages::font_files::clearSans(false)));
    pack = (dir / "cards.vkl").string();
    const std::string text = kCards;
    ASSERT_TRUE(testing::writeFile(
        pack, writers::writeBundle({{"cards", writers::Bytes(text.begin(), text.end())}})));
  }
  // The error_code form keeps a failed removal from throwing.
  void TearDown() override {
    std::error_code e;
    fs::remove_all(dir, e);
  }

  // The scene holds a steady camera and one graphic showing page "cards", with "score" among its
  // props so the page's binding reads it. The program runs 30 frames at 640 x 480 in the given
  // mode and returns the screenshot.
  fixtures::Screenshot shoot(const std::string& name, const std::string& mode, int score) {
    const std::vector<writers::EntityRow> rows = {
        {"camera", "camera", {}, nums("at", {0, 0, num(2)}) + nums("sway", {0})},
        {"cards",
         "graphic",
         {},
         names("page", {"cards"}) + nums("pixels", {num(640)}) + nums("across", {num(640)}) +
             nums("score", {num(score)})}};
    return fixtures::sceneShot(rows,
                               {"--assets", assets, "--asset-pack", pack, "--mode", mode, "--size",
                                "640x480", "--frames", "30"},
                               "pages_shot_" + name);
  }

  fs::path dir;
  std::string assets, pack;
};

TEST_F(PagesShots, the_page_shows_in_dc_and_modern_and_not_in_ps1) {
  const fixtures::Screenshot dc = shoot("dc", "dc", 3);
  ASSERT_EQ(dc.width, 640);
  ASSERT_EQ(dc.height, 480);
  for (const Place& p : kPlaces) {
    // The gradient sample is allowed four levels of difference, the flat colours three.
    const int within = p.x == 319 ? 4 : 3;
    EXPECT_TRUE(dc.near(p.x, p.y, p.colour, within))
        << p.x << ", " << p.y << " is " << int{dc.at(p.x, p.y)[0]} << " " << int{dc.at(p.x, p.y)[1]}
        << " " << int{dc.at(p.x, p.y)[2]} << " in " << dc.path;
  }
  // The digit: white over the red card's top left.
  const int red[3] = {0xc0, 0x30, 0x20};
  // Counts pixels in the red card's top-left 60 x 40 that differ from its red by over 100 in some
  // channel. White differs by 207 in green, so a white digit's pixels count.
  int digit = 0;
  for (int y = 140; y < 180; ++y) {
    for (int x = 20; x < 80; ++x) {
      const std::uint8_t* c = dc.at(x, y);
      bool far = false;
      for (int k = 0; k < 3; ++k) far = far || std::abs(c[k] - red[k]) > 100;
      digit += far ? 1 : 0;
    }
  }
  EXPECT_GE(digit, 30) << dc.path;

  // Another score changes that box and nothing else.
  const fixtures::Screenshot four = shoot("dc_four", "dc", 4);
  ASSERT_EQ(four.width, 640);
  // Every pixel that changed between scores 3 and 4 is counted, either inside the digit's box or
  // outside it; only the box may change.
  int inside = 0, outside = 0;
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) {
      bool differs = false;
      for (int k = 0; k < 3; ++k) differs = differs || dc.at(x, y)[k] != four.at(x, y)[k];
      if (!differs) continue;
      (x >= 20 && x < 80 && y >= 140 && y < 180 ? inside : outside) += 1;
    }
  }
  EXPECT_GT(inside, 0) << four.path;
  EXPECT_EQ(outside, 0) << four.path;

  // The modern look: the same, darkened by its vignette towards the corners.
  const fixtures::Screenshot modern = shoot("modern", "modern", 3);
  ASSERT_EQ(modern.width, 640);
  for (const Place& p : kPlaces) {
    // u and v are the pixel centre's offset from the middle, each in -0.5 to 0.5, and k = 1 - 0.3
    // (u² + v²). At (10, 10), u ≈ -0.484 and v ≈ -0.478, so k ≈ 0.861 and the dark 32 becomes 28.
    const double u = (p.x + 0.5) / 640 - 0.5, v = (p.y + 0.5) / 480 - 0.5;
    const double k = 1 - 0.3 * (u * u + v * v);
    int expected[3];
    for (int c = 0; c < 3; ++c) expected[c] = static_cast<int>(std::lround(p.colour[c] * k));
    // Four levels of room here, eight at the gradient's middle.
    EXPECT_TRUE(modern.near(p.x, p.y, expected, 4 + 4 * (p.x == 319)))
        << p.x << ", " << p.y << " is " << int{modern.at(p.x, p.y)[0]} << " "
        << int{modern.at(p.x, p.y)[1]} << " " << int{modern.at(p.x, p.y)[2]} << " in "
        << modern.path;
  }

  // The PS1 look draws no pages: nothing near the red card's colour.
  const fixtures::Screenshot ps1 = shoot("ps1", "ps1", 3);
  // Counts pixels within 40 of the red card's colour over the whole shot.
  int reds = 0;
  for (int y = 0; y < ps1.height; ++y) {
    for (int x = 0; x < ps1.width; ++x) reds += ps1.near(x, y, red, 40) ? 1 : 0;
  }
  EXPECT_EQ(reds, 0) << ps1.path;
}

}  // namespace
}  // namespace zoket::pages_shots
