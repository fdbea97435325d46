// Words, QR codes and menus drawn by the real program: scenes written in code, shown
// offscreen without a camera (the view looks down -z from the origin) and written as
// screenshots; the QR code is read back with zbarimg.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/shells/desktop/asset_folder.h"
#include "tests/support/program_run.h"
#include "tools/writers/scene_writer.h"

namespace zoket::wordshot {
namespace {

namespace fs = std::filesystem;
using writers::names;
using writers::num;
using writers::nums;
using writers::operator+;

// A channel differs from the corner's by more than 48.
bool covered(const fixtures::Screenshot& shot, int x, int y) {
  // The top-left pixel is taken as the background colour; a pixel is covered if any channel
  // differs from it by more than 48.
  const std::uint8_t* p = shot.at(x, y);
  const std::uint8_t* b = shot.at(0, 0);
  for (int k = 0; k < 3; ++k)
    if (std::abs(p[k] - b[k]) > 48) return true;
  return false;
}

// The picture of a scene of these rows after `frames` frames, with more arguments.
fixtures::Screenshot shoot(const std::string& name, const std::vector<writers::EntityRow>& rows,
                           std::vector<std::string> more = {}, const std::string& size = "320x240",
                           const std::string& frames = "60") {
  // Each shot gets its own folder, cleared first, so a scene from an earlier run is never reused.
  const fs::path dir = fs::path(::testing::TempDir()) / ("word_shot_" + name);
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string scene = (dir / "words.vks").string();
  // A helper that returns a value cannot ASSERT, so a failed write is reported and the shot is
  // still taken.
  EXPECT_TRUE(testing::writeFile(scene, writers::writeScene(rows)));
  const std::string assets = testing::assetFolder("word_shot_assets");
  // Both fonts are copied from the assets folder beside the built program and overwrite any older
  // copies.
  for (const char* font : {"font.vkf", "light.vkf"}) {
    fs::copy_file(fs::path(fixtures::programPath()).parent_path() / "assets" / font,
                  fs::path(assets) / font, fs::copy_options::overwrite_existing);
  }
  // The extra arguments are appended last, so options such as a mode or a press join the defaults.
  std::vector<std::string> args = {"--assets", assets, "--space", scene,
                                   "--frames", frames, "--size",  size};
  args.insert(args.end(), more.begin(), more.end());
  return fixtures::screenshot(args, "word_shot_" + name);
}

// What zbarimg reads in the picture, without its line end.
std::string decoded(const fs::path& png) {
  // The path is wrapped in single quotes for the shell. --raw and -q leave only the decoded data,
  // and stderr is discarded.
  const std::string command = "zbarimg --raw -q '" + png.string() + "' 2>/dev/null";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  // A failed popen returns a marker string that matches no expected text, so the check fails
  // instead of crashing.
  if (pipe == nullptr) return "(no zbarimg)";
  std::string out;
  char buffer[512];
  // Reads in 512-byte pieces until fread returns 0 at end of output.
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  ::pclose(pipe);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// Every test is skipped when the program binary is not built.
class WordShot : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(fixtures::programPath()))
      GTEST_SKIP() << "the program is not built in this tree";
  }
};

// Covered columns' first and last, and the count of covered pixels, inside a box.
struct Cover {
  // `left` starts high and `right` at -1, so the first covered pixel sets both; when nothing is
  // covered, `right` stays below `left`.
  int count = 0, outside = 0, left = 100000, right = -1;
};

// Bounds are inclusive. `count` covers the inner box only, `outside` counts covered pixels beyond
// the outer box, and `left`/`right` span the whole picture.
Cover coverOf(const fixtures::Screenshot& s, int top, int bottom, int x0, int x1, int outTop,
              int outBottom, int outLeft, int outRight) {
  Cover c;
  for (int y = 0; y < s.height; ++y) {
    for (int x = 0; x < s.width; ++x) {
      if (!covered(s, x, y)) continue;
      if (y >= top && y <= bottom && x >= x0 && x <= x1) ++c.count;
      if (y < outTop || y > outBottom || x < outLeft || x > outRight) ++c.outside;
      c.left = std::min(c.left, x);
      c.right = std::max(c.right, x);
    }
  }
  return c;
}

writers::EntityRow zoket(writers::Bytes more = {}) {
  return {"word", "text", "",
          writers::text("text", "Zoket") + names("align", {"centre"}) + nums("size", {num(0.3)}) +
              nums("at", {0, num(-0.1), num(-2)}) + more};
}

TEST_F(WordShot, words_stand_where_they_are_put_larger_in_mode_zero_and_go_when_told) {
  const fixtures::Screenshot modern = shoot("modern", {zoket()});
  ASSERT_FALSE(modern.rgb.empty());
  // On 320x240, at least 300 covered pixels must fall in rows 84–156 and columns 64–256, and none
  // outside rows 60–180 and columns 32–288.
  const Cover c = coverOf(modern, 84, 156, 64, 256, 60, 180, 32, 288);
  EXPECT_GE(c.count, 300);
  EXPECT_EQ(c.outside, 0);

  const fixtures::Screenshot low = shoot("ps1", {zoket()}, {"--mode", "ps1"});
  ASSERT_FALSE(low.rgb.empty());
  // Both boxes are the whole picture, since only the left–right span is used here.
  const Cover l = coverOf(low, 0, 239, 0, 319, 0, 239, 0, 319);
  // This guarantees a denominator of at least 2 before dividing.
  ASSERT_GT(c.right, c.left);
  // For example, a 100 px modern span and a 135 px ps1 span give 1.35.
  const double ratio = static_cast<double>(l.right - l.left + 1) / (c.right - c.left + 1);
  EXPECT_NEAR(ratio, 1.35, 0.08);

  // With an `until` of 0.5, nothing may be covered by the 60th frame.
  const fixtures::Screenshot gone = shoot("gone", {zoket(nums("until", {num(0.5)}))});
  ASSERT_FALSE(gone.rgb.empty());
  EXPECT_EQ(coverOf(gone, 0, 239, 0, 319, 0, 239, 0, 319).count, 0);
}

TEST_F(WordShot, a_qr_code_reads_back_as_its_text_in_both_modes) {
  const std::string link = "https://zoket.example/device?code=ABCD-EFGH";
  auto code = [](const std::string& text) {
    return writers::EntityRow{"code", "qr", "",
                              writers::text("text", text) + nums("size", {num(0.8)}) +
                                  nums("at", {0, 0, num(-1.5)}) + nums("room", {num(512)})};
  };
  const fixtures::Screenshot modern = shoot("qr_modern", {code(link)}, {}, "640x480");
  EXPECT_EQ(decoded(modern.path), link);
  const fixtures::Screenshot low = shoot("qr_ps1", {code(link)}, {"--mode", "ps1"}, "640x480");
  EXPECT_EQ(decoded(low.path), link);
  // The 300-character text is expected to yield nothing zbarimg can read.
  const fixtures::Screenshot long_ = shoot("qr_long", {code(std::string(300, 'a'))}, {}, "640x480");
  EXPECT_EQ(decoded(long_.path), "");
}

TEST_F(WordShot, a_menu_glides_to_the_chosen_category) {
  const writers::EntityRow menu = {"menu", "menu", "",
                                   writers::texts("categories", {"I", "MMMM", "I"}) +
                                       nums("colour", {num(255), 0, 0}) +
                                       nums("at", {0, 0, num(-2)})};
  // The span of the columns holding a bright red pixel above the middle row: the chosen
  // category alone is drawn bright. (Thin strokes leave some columns of a word without one.)
  auto columns = [](const fixtures::Screenshot& s, int& leftmost) {
    // Returns the width of the red span and sets `leftmost`; if no column is red, it returns 0
    // with `leftmost` at -1.
    int rightmost = -1;
    leftmost = -1;
    for (int x = 0; x < s.width; ++x) {
      bool red = false;
      for (int y = 0; y < s.height / 2 && !red; ++y)
        red = s.at(x, y)[0] >= 240 && s.at(x, y)[1] < 120;
      if (red && leftmost < 0) leftmost = x;
      if (red) rightmost = x;
    }
    return leftmost < 0 ? 0 : rightmost - leftmost + 1;
  };
  int leftmost = 0;
  const fixtures::Screenshot first = shoot("menu_first", {menu});
  ASSERT_FALSE(first.rgb.empty());
  // At first the narrow "I" is chosen, so the span is at most 12 columns wide.
  EXPECT_LE(columns(first, leftmost), 12);
  const fixtures::Screenshot moved =
      shoot("menu_moved", {menu}, {"--press", "right@20"}, "320x240", "90");
  ASSERT_FALSE(moved.rgb.empty());
  EXPECT_GE(columns(moved, leftmost), 36);
  // The wide chosen word's left edge lands within 4 px of column 160, the centre of the 320-wide
  // picture.
  EXPECT_NEAR(leftmost, 160, 4);
}

}  // namespace
}  // namespace zoket::wordshot
