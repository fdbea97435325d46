// Panels drawn by the real program: a box of words placed by its anchor, a crawling row cut to
// its box, and the focus ring moved by the pad. Scenes are written in code and shown offscreen
// without a camera (the view looks down -z from the origin).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/hash.h"
#include "engine/words/ui_layout.h"
#include "tests/shells/desktop/asset_folder.h"
#include "tests/support/program_run.h"
#include "tests/support/scenes.h"
#include "tools/writers/scene_writer.h"

namespace zoket::panelshot {
namespace {

namespace fs = std::filesystem;
using writers::names;
using writers::num;
using writers::nums;
using writers::operator+;

// kRed matches the panel fill of {200, 40, 40} units, and kWords and kRing are colours the program
// draws itself, since no row sets them.
constexpr int kRed[3] = {200, 40, 40};
constexpr int kWords[3] = {235, 235, 240};
constexpr int kRing[3] = {255, 244, 225};

// Whole numbers to the vk fixed-point scale, multiplied by vk::kOne.
vk::Num units(int v) {
  return v * vk::kOne;
}

// The font shipped beside the built program, used both by the program run and by laidOut().
fs::path fontPath() {
  return fs::path(fixtures::programPath()).parent_path() / "assets" / "font.vkf";
}

// Each shot gets a fresh directory, a scene written from rows, and the real font copied into its
// asset folder; the program then runs for the given frames at 320x240 with any extra arguments.
fixtures::Screenshot shoot(const std::string& name, const std::vector<writers::EntityRow>& rows,
                           int frames, std::vector<std::string> more = {}) {
  const fs::path dir = fs::path(::testing::TempDir()) / ("panel_shot_" + name);
  // Cleared first so a scene left by an earlier run is never reused.
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string scene = (dir / "panels.vks").string();
  EXPECT_TRUE(testing::writeFile(scene, writers::writeScene(rows)));
  const std::string assets = testing::assetFolder("panel_shot_assets");
  fs::copy_file(fontPath(), fs::path(assets) / "font.vkf", fs::copy_options::overwrite_existing);
  std::vector<std::string> args = {"--assets", assets,     "--space",
                                   scene,      "--frames", std::to_string(frames),
                                   "--size",   "320x240"};
  args.insert(args.end(), more.begin(), more.end());
  return fixtures::screenshot(args, "panel_shot_" + name);
}

// The bounds of the pixels near a colour: left, top, right, bottom; left > right when none.
std::array<int, 4> bounds(const fixtures::Screenshot& shot, const int (&colour)[3]) {
  // Starts inverted, so with no matching pixel left stays at width and right at -1, and callers
  // check left <= right.
  std::array<int, 4> b = {shot.width, shot.height, -1, -1};
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      if (!shot.near(x, y, colour, 12)) continue;
      b[0] = std::min(b[0], x), b[1] = std::min(b[1], y);
      b[2] = std::max(b[2], x), b[3] = std::max(b[3], y);
    }
  }
  return b;
}

// The top panel's laid-out size in units, with the program's own font.
std::pair<double, double> laidOut(const std::vector<writers::EntityRow>& rows) {
  // Loads the font as the program's library expects it, then lays out the top panel with the
  // engine's own layout code.
  std::ifstream in(fontPath(), std::ios::binary);
  const std::vector<char> raw((std::istreambuf_iterator<char>(in)), {});
  // Rounds up to whole 8-byte words, so 13 bytes take 2; the vector zero-fills the padding past
  // the copied bytes.
  std::vector<std::uint64_t> words((raw.size() + 7) / 8);
  std::memcpy(words.data(), raw.data(), raw.size());
  fixtures::Scene scene;
  scene.library.add(vk::fnv1a("font"), words.data(), raw.size());
  EXPECT_TRUE(scene.load(rows));
  auto tree = std::make_unique<vk::ui::Tree>();
  vk::ui::layout(*scene.space, *scene.find("top"), *tree, 2);
  // Only the ratio of width to height is used by the caller, so the shared divisor cancels out.
  return {tree->nodes[0].width / 4096.0, tree->nodes[0].height / 4096.0};
}

class PanelShot : public ::testing::Test {
 protected:
  void SetUp() override {
    // Shots need the built program, so without it each test is skipped instead of failing.
    if (!fs::exists(fixtures::programPath()))
      GTEST_SKIP() << "the program is not built in this tree";
  }
};

std::vector<writers::EntityRow> wordsBox(const char* anchor) {
  // A panel of two labels, placed at z -2 so the view looking down -z sees it; only the anchor
  // changes between calls.
  return {{"top", "panel", "",
           nums("at", {0, 0, num(-2)}) + nums("unit", {num(0.005)}) +
               nums("fill", {units(200), units(40), units(40)}) + nums("radius", {units(10)}) +
               nums("padding", {units(10)}) + names("anchor", {anchor})},
          {"zoket", "label", "top", writers::text("text", "Zoket") + nums("size", {units(24)})},
          {"panels", "label", "top", writers::text("text", "panels") + nums("size", {units(24)})}};
}

TEST_F(PanelShot, draws_a_box_of_words_where_its_anchor_says) {
  const auto rows = wordsBox("centre");
  const auto [w, h] = laidOut(rows);
  const fixtures::Screenshot shot = shoot("centre", rows, 60);
  const auto box = bounds(shot, kRed);
  ASSERT_LE(box[0], box[2]) << "no box drawn: " << shot.path;
  // A centred panel sits at the middle of the 320x240 shot, (160, 120), within 4 pixels.
  EXPECT_NEAR((box[0] + box[2]) / 2.0, 160, 4) << shot.path;
  EXPECT_NEAR((box[1] + box[3]) / 2.0, 120, 4) << shot.path;
  // The +1 turns inclusive pixel bounds into widths, so the drawn aspect can be set against the
  // laid-out w / h within 5%.
  const double aspect = double(box[2] - box[0] + 1) / double(box[3] - box[1] + 1);
  EXPECT_NEAR(aspect / (w / h), 1.0, 0.05) << shot.path;
  const auto words = bounds(shot, kWords);
  ASSERT_LE(words[0], words[2]) << "no words drawn: " << shot.path;
  // The words must lie inside the red box.
  EXPECT_GE(words[0], box[0]);
  EXPECT_GE(words[1], box[1]);
  EXPECT_LE(words[2], box[2]);
  EXPECT_LE(words[3], box[3]);

  const fixtures::Screenshot corner = shoot("bottom_left", wordsBox("bottom-left"), 60);
  const auto moved = bounds(corner, kRed);
  // With bottom-left, the box's left edge and bottom edge sit on the screen centre, 160 and 120.
  EXPECT_NEAR(moved[0], 160, 3) << corner.path;
  EXPECT_NEAR(moved[3], 120, 3) << corner.path;
}

TEST_F(PanelShot, crawls_a_clipped_row_within_its_box) {
  // A 400-unit row crawling at 60 holds a 300-unit label; the same scene is shot at frame 60 and
  // at frame 120.
  const std::vector<writers::EntityRow> rows = {
      {"top", "panel", "",
       nums("at", {0, 0, num(-2)}) + nums("unit", {num(0.005)}) + names("direction", {"row"}) +
           nums("width", {units(400)}) + nums("crawl", {units(60)}) +
           nums("fill", {units(200), units(40), units(40)})},
      {"words", "label", "top",
       writers::text("text", "Zoket crawls") + nums("width", {units(300)}) +
           nums("size", {units(24)})}};
  const fixtures::Screenshot early = shoot("crawl_60", rows, 60);
  const fixtures::Screenshot late = shoot("crawl_120", rows, 120);
  const auto box = bounds(early, kRed);
  const auto a = bounds(early, kWords), b = bounds(late, kWords);
  ASSERT_LE(a[0], a[2]) << early.path;
  ASSERT_LE(b[0], b[2]) << late.path;
  // A positive shift means the words moved left between the frames; 37 to 44 pixels is the band
  // allowed.
  EXPECT_GE(a[0] - b[0], 37) << early.path << " " << late.path;
  EXPECT_LE(a[0] - b[0], 44) << early.path << " " << late.path;
  for (const auto& w : {a, b}) {
    // The crawl must not draw words past the box by more than a pixel, so the row is clipped.
    EXPECT_GE(w[0], box[0] - 1);
    EXPECT_LE(w[2], box[2] + 1);
  }
}

TEST_F(PanelShot, rings_the_focused_button_and_moves_it_with_the_pad) {
  // Both buttons share this size and fill; only the left one starts with focus.
  const writers::Bytes button = nums("width", {units(100)}) + nums("height", {units(60)}) +
                                nums("fill", {units(40), units(44), units(60)}) +
                                nums("radius", {units(8)});
  const std::vector<writers::EntityRow> rows = {
      {"top", "panel", "",
       nums("at", {0, 0, num(-2)}) + nums("unit", {num(0.005)}) + names("direction", {"row"}) +
           nums("gap", {units(40)})},
      {"left", "panel", "top", button + names("action", {"one"}) + nums("focus", {vk::kOne})},
      {"right", "panel", "top", button + names("action", {"two"})}};
  // At frame 40 the ring lies wholly left of the centre column, around the focused left button.
  const auto first = bounds(shoot("ring_40", rows, 40), kRing);
  ASSERT_LE(first[0], first[2]) << "no ring";
  EXPECT_LT(first[2], 160) << "the ring surrounds the left button";
  // With the extra argument --press right@50, the ring at frame 80 lies wholly right of the centre
  // column.
  const auto moved = bounds(shoot("ring_80", rows, 80, {"--press", "right@50"}), kRing);
  ASSERT_LE(moved[0], moved[2]) << "no ring";
  EXPECT_GT(moved[0], 160) << "the ring surrounds the right button";
}

}  // namespace
}  // namespace zoket::panelshot
