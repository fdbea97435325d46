// Charts, ribbons and the mark drawn by the real program: scene texts compiled in code, shown
// offscreen without a camera (the view looks down -z from the origin) and written as
// screenshots.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/words/mark_art.h"
#include "tests/shells/desktop/asset_folder.h"
#include "tests/support/program_run.h"
#include "tools/makers/scene_text.h"

namespace zoket::screenshots {
namespace {

namespace fs = std::filesystem;

// Each shot gets its own folder under the test's temp directory, cleared first so nothing from an
// earlier run is read. The scene text is compiled into `screen.vks` there. The program then runs
// for 60 frames at 320x240 over the shared asset folder, with any `more` arguments placed after
// those defaults.
fixtures::Screenshot shoot(const std::string& name, const std::string& text,
                           std::vector<std::string> more = {}) {
  const fs::path dir = fs::path(::testing::TempDir()) / ("screen_shot_" + name);
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string scene = (dir / "screen.vks").string();
  const makers::CompiledScene compiled = makers::compileScene(name + ".scene", text);
  EXPECT_TRUE(testing::writeFile(scene, compiled.bytes));
  const std::string assets = testing::assetFolder("screen_shot_assets");
  // The program's own font is copied into the shared asset folder, replacing any earlier copy, so
  // text is drawn with the font shipped beside the program.
  fs::copy_file(fs::path(fixtures::programPath()).parent_path() / "assets" / "font.vkf",
                fs::path(assets) / "font.vkf", fs::copy_options::overwrite_existing);
  std::vector<std::string> args = {"--assets", assets, "--space", scene,
                                   "--frames", "60",   "--size",  "320x240"};
  args.insert(args.end(), more.begin(), more.end());
  return fixtures::screenshot(args, "screen_shot_" + name);
}

// A channel differs from the top-left corner's by more than `by`.
bool covered(const fixtures::Screenshot& shot, int x, int y, int by = 48) {
  // The top-left pixel stands for the background, and only the first three channels are compared.
  // Example: a corner of (10,10,20) and a pixel of (70,10,20) differ by 60 in red; that is more
  // than 48, so the pixel counts as covered.
  const std::uint8_t* p = shot.at(x, y);
  const std::uint8_t* b = shot.at(0, 0);
  for (int k = 0; k < 3; ++k)
    if (std::abs(p[k] - b[k]) > by) return true;
  return false;
}

// Left, top, right and bottom of the covered pixels, and their count.
struct Cover {
  // Left and top start above any shot's size, and right and bottom start at -1. An empty cover
  // therefore has right below left and a count of 0.
  int left = 100000, top = 100000, right = -1, bottom = -1, count = 0;
};

// Every pixel is scanned row by row, and the bounds and count grow with each covered pixel. The
// `by` threshold is passed through to `covered`.
Cover coverOf(const fixtures::Screenshot& shot, int by = 48) {
  Cover c;
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      if (!covered(shot, x, y, by)) continue;
      c.left = std::min(c.left, x), c.right = std::max(c.right, x);
      c.top = std::min(c.top, y), c.bottom = std::max(c.bottom, y);
      c.count += 1;
    }
  }
  return c;
}

class ScreenShot : public fixtures::ProgramShots {};

TEST_F(ScreenShot, a_pie_shares_its_disc_among_the_palette) {
  const fixtures::Screenshot shot = shoot("pie",
                                          "scene pie\n"
                                          "entity top panel\n"
                                          "  num at 0 0 -2\n"
                                          "  num unit 0.005\n"
                                          "entity chart chart in top\n"
                                          "  name type pie\n"
                                          "  num values 1 1 1 1\n"
                                          "  num width 200\n"
                                          "  num height 200\n");
  ASSERT_FALSE(shot.rgb.empty());
  // One colour per slice, in slice order. A pixel counts for a slice when `near` finds it within
  // 12 of that colour.
  const int palette[4][3] = {{90, 170, 255}, {255, 170, 80}, {120, 210, 140}, {240, 110, 120}};
  std::array<int, 4> counts = {};
  int upperRight = 0, upperRightBlue = 0;
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      for (int k = 0; k < 4; ++k) {
        if (!shot.near(x, y, palette[k], 12)) continue;
        counts[k] += 1;
        // In a 320x240 shot the centre is (160,120), so x > 165 and y < 115 is the upper-right
        // quarter, kept a few pixels off both axes. Every palette pixel there must be colour 0.
        if (x > 165 && y < 115) upperRight += 1, upperRightBlue += k == 0 ? 1 : 0;
      }
    }
  }
  const int total = counts[0] + counts[1] + counts[2] + counts[3];
  ASSERT_GT(total, 2000) << "a disc of about 140 pixels across";
  for (int k = 0; k < 4; ++k) {
    // The four values are equal, so each slice should take a quarter of the disc: 25% give or take
    // 3.
    EXPECT_NEAR(100.0 * counts[k] / total, 25.0, 3.0) << "palette colour " << k;
  }
  EXPECT_EQ(upperRight, upperRightBlue) << "the first slice runs from twelve to three";
  // The upper-right quarter holds about a quarter of the disc, less the strips cut off near the
  // axes, so an eighth of the total is asked for.
  EXPECT_GT(upperRightBlue, total / 8);
}

TEST_F(ScreenShot, a_ribbon_glows_across_the_middle_alike_on_every_run) {
  const std::string scene =
      "scene ribbon\n"
      "entity ribbon ribbon\n"
      "  num at 0 0 -3\n"
      "  num width 5\n";
  // Both runs are given the same date and time, so anything drawn from the clock matches between
  // them.
  const std::vector<std::string> when = {"--date", "2026-06-15", "--time", "12:00"};
  const fixtures::Screenshot first = shoot("ribbon", scene, when);
  ASSERT_FALSE(first.rgb.empty());
  const Cover c = coverOf(first);
  EXPECT_GE(c.count, 100);
  // Rows 60 to 180 are the middle half of the 240-row picture.
  EXPECT_GE(c.top, 60);
  EXPECT_LE(c.bottom, 180);
  // A second name gives the second run its own folder and file, so the first file is still there
  // to compare against.
  const fixtures::Screenshot second = shoot("ribbon_again", scene, when);
  // The written files are compared byte for byte, not the decoded pixels.
  std::ifstream a(first.path, std::ios::binary), b(second.path, std::ios::binary);
  const std::string x((std::istreambuf_iterator<char>(a)), {});
  const std::string y((std::istreambuf_iterator<char>(b)), {});
  EXPECT_FALSE(x.empty());
  EXPECT_TRUE(x == y) << "two runs write the same picture";
}

TEST_F(ScreenShot, the_wordmark_and_the_symbol_take_their_size) {
  const fixtures::Screenshot word = shoot("wordmark",
                                          "scene wordmark\n"
                                          "entity mark mark\n"
                                          "  num size 0.3\n"
                                          "  name align centre\n"
                                          "  num at 0 -0.1 -2\n");
  ASSERT_FALSE(word.rgb.empty());
  const Cover w = coverOf(word);
  // At size 0.3 and 2 m away, the wordmark is about 146 pixels wide and 31 tall.
  EXPECT_NEAR(w.right - w.left + 1, 146, 6);
  EXPECT_NEAR(w.bottom - w.top + 1, 31, 4);

  const fixtures::Screenshot symbol = shoot("symbol",
                                            "scene symbol\n"
                                            "entity mark mark\n"
                                            "  num symbol 1\n"
                                            "  num size 0.5\n"
                                            "  num at -0.25 -0.25 -2\n");
  ASSERT_FALSE(symbol.rgb.empty());
  // The outermost ring is a deep purple: a smaller difference finds its edge.
  const Cover s = coverOf(symbol, 24);
  EXPECT_NEAR(s.right - s.left + 1, 69, 4);
  EXPECT_NEAR(s.bottom - s.top + 1, 69, 4);
  // The core's centre, where the symbol's table puts it, across and up from the corner.
  const double across = vk::kMarkSymbol[5][0] / 1000.0, up = vk::kMarkSymbol[5][1] / 1000.0;
  const int x = s.left + static_cast<int>(across * (s.right - s.left + 1));
  // The row is counted up from the bottom because screen rows grow downward. Example: with a top
  // of 100, a bottom of 168 and up = 0.5, y = 168 - 34 = 134.
  const int y = s.bottom - static_cast<int>(up * (s.bottom - s.top + 1));
  const int white[3] = {255, 255, 255};
  EXPECT_TRUE(symbol.near(x, y, white, 8)) << x << ", " << y;
}

}  // namespace
}  // namespace zoket::screenshots
