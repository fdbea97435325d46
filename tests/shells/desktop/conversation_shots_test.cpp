// Conversations and captions drawn by the real program: two flat heads saying their lines in
// turn with a subtitle, the same through a camera the conversation directs, and a caption's
// darkened band at the same share of the screen's height on three shapes of screen.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/shells/desktop/asset_folder.h"
#include "tests/shells/desktop/face_plan.h"
#include "tests/support/program_run.h"
#include "tools/writers/scene_writer.h"

namespace zoket::conversationshot {
namespace {

namespace fs = std::filesystem;
using writers::names;
using writers::num;
using writers::nums;
using writers::text;
using writers::operator+;

// The picture of a scene of these rows after `frames` frames at a size.
fixtures::Screenshot shoot(const std::string& name, const std::vector<writers::EntityRow>& rows,
                           const std::string& frames, const std::string& size = "320x240") {
  // Each shot gets its own folder, emptied first, so no scene left from an earlier run is read.
  const fs::path dir = fs::path(::testing::TempDir()) / ("talk_shot_" + name);
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string scene = (dir / "talk.vks").string();
  EXPECT_TRUE(testing::writeFile(scene, writers::writeScene(rows)));
  // The shared asset folder gets the font from beside the program; overwrite_existing keeps
  // copy_file from failing when an earlier shot already copied it.
  const std::string assets = testing::assetFolder("talk_shot_assets");
  fs::copy_file(fs::path(fixtures::programPath()).parent_path() / "assets" / "font.vkf",
                fs::path(assets) / "font.vkf", fs::copy_options::overwrite_existing);
  return fixtures::screenshot(
      {"--assets", assets, "--space", scene, "--frames", frames, "--size", size},
      "talk_shot_" + name);
}

class TalkShot : public ::testing::Test {
 protected:
  // Skips rather than fails when the program binary is absent.
  void SetUp() override {
    if (!fs::exists(fixtures::programPath()))
      GTEST_SKIP() << "the program is not built in this tree";
  }
};

constexpr int kAnna[3] = {224, 176, 144};
constexpr int kBen[3] = {150, 200, 150};
// About 0.68 of kAnna in each channel: 153 / 224, 120 / 176 and 98 / 144.
constexpr int kAnnaDim[3] = {153, 120, 98};

// Heads stand 2 m ahead at x; anna at -0.5 and ben at 0.5 fall in the left and right halves that
// countNear splits on.
writers::EntityRow head(const char* name, const char* skin, double x) {
  return {name, "head", "",
          nums("at", {num(x), 0, num(-2)}) + nums("sway", {0}) + nums("blinks", {0}) +
              text("plan", testing::facePlan(skin))};
}

// Anna and Ben talking, with a subtitle, and what else a case gives the conversation.
std::vector<writers::EntityRow> talk(writers::Bytes more,
                                     std::vector<writers::EntityRow> rows = {}) {
  // The heads and the subtitle come before the conversation, which refers to them by name in cast
  // and subtitle.
  rows.push_back(head("anna", "e0b090", -0.5));
  rows.push_back(head("ben", "96c896", 0.5));
  rows.push_back({"sub", "text", "",
                  names("align", {"centre"}) + nums("size", {num(0.08)}) +
                      nums("at", {0, num(-0.6), num(-2)})});
  // Anna speaks first and Ben second, with a gap of 0.6 between lines; `more` appends each case's
  // own fields, such as a camera and its coverage.
  rows.push_back({"talk", "conversation", "",
                  text("lines", "anna: hello there\nben: hi there anna, how are you today") +
                      names("cast", {"anna", "ben"}) + nums("gap", {num(0.6)}) +
                      names("subtitle", {"sub"}) + more});
  return rows;
}

struct Count {
  int left = 0, right = 0;
};

Count countNear(const fixtures::Screenshot& s, const int (&colour)[3]) {
  Count c;
  for (int y = 0; y < s.height; ++y) {
    for (int x = 0; x < s.width; ++x) {
      // Columns below width / 2 count as left; 160 is already right at width 320. A pixel matches
      // when near allows it with a tolerance of 12.
      if (s.near(x, y, colour, 12)) ++(x < s.width / 2 ? c.left : c.right);
    }
  }
  return c;
}

// Pixels of rows y0..y1 that differ from the top-left corner by more than 48 in a channel.
int marked(const fixtures::Screenshot& s, int y0, int y1) {
  int n = 0;
  // Pixel (0, 0) serves as the background to compare with.
  const std::uint8_t* b = s.at(0, 0);
  for (int y = y0; y <= y1; ++y) {
    for (int x = 0; x < s.width; ++x) {
      const std::uint8_t* p = s.at(x, y);
      for (int k = 0; k < 3; ++k) {
        if (std::abs(p[k] - b[k]) > 48) {
          ++n;
          // break counts a pixel once, however many of its channels differ.
          break;
        }
      }
    }
  }
  return n;
}

// At frame 40 Anna is lit on the left; by frame 150 Ben speaks lit on the right and Anna shows
// only her dimmed colour.
TEST_F(TalkShot, heads_speak_in_turn_lit_and_dimmed_with_the_words_below) {
  const fixtures::Screenshot early = shoot("early", talk({}), "40");
  ASSERT_FALSE(early.rgb.empty());
  const Count anna = countNear(early, kAnna);
  EXPECT_GE(anna.left, 800);
  // Ben's lit colour appears nowhere while Anna speaks, in either half.
  EXPECT_EQ(countNear(early, kBen).left + countNear(early, kBen).right, 0);
  // The subtitle's band, 0.6 m below the middle at 2 m.
  EXPECT_GT(marked(early, 190, 220), 20);

  const fixtures::Screenshot later = shoot("later", talk({}), "150");
  ASSERT_FALSE(later.rgb.empty());
  EXPECT_GE(countNear(later, kBen).right, 800);
  EXPECT_GE(countNear(later, kAnnaDim).left, 800);
  EXPECT_EQ(countNear(later, kAnna).left, 0);
}

// Both shots at frame 150 show Ben speaking; with singles coverage his colour must cover at least
// twice the pixels it covers in the wide shot. For example, 300 wide needs 600.
TEST_F(TalkShot, a_directed_camera_opens_wide_then_cuts_to_a_single_of_who_speaks) {
  const std::vector<writers::EntityRow> camera = {{"cam", "camera", "", {}}};
  const writers::Bytes directed = names("camera", {"cam"});
  const fixtures::Screenshot wide =
      shoot("wide", talk(directed + names("coverage", {"singles"}), camera), "40");
  ASSERT_FALSE(wide.rgb.empty());
  EXPECT_GE(countNear(wide, kAnna).left + countNear(wide, kAnna).right, 800);

  const fixtures::Screenshot single =
      shoot("single", talk(directed + names("coverage", {"singles"}), camera), "150");
  const fixtures::Screenshot stillWide =
      shoot("still_wide", talk(directed + names("coverage", {"wide"}), camera), "150");
  ASSERT_FALSE(single.rgb.empty());
  ASSERT_FALSE(stillWide.rgb.empty());
  const Count inSingle = countNear(single, kBen), inWide = countNear(stillWide, kBen);
  const int singleBen = inSingle.left + inSingle.right, wideBen = inWide.left + inWide.right;
  EXPECT_GT(wideBen, 100);
  EXPECT_GE(singleBen, 2 * wideBen);
}

// The caption has a size of 0.05 and a margin of 0.05, so the expected band runs from 0.05 to
// 0.125 of the height at the top and from 0.875 to 0.95 at the bottom; at 240 rows the bottom band
// is 210..228.
TEST_F(TalkShot, a_caption_takes_the_same_share_of_the_height_on_every_shape) {
  struct Case {
    const char* size;
    int width, height;
  };
  for (const Case& c :
       {Case{"320x240", 320, 240}, Case{"640x360", 640, 360}, Case{"480x480", 480, 480}}) {
    for (const bool top : {false, true}) {
      const std::string name = std::string(c.size) + (top ? "_top" : "_bottom");
      const std::vector<writers::EntityRow> rows = {
          {"cam", "camera", "", nums("eye", {0, 0, 3 * vk::kOne})},
          {"backdrop", "backdrop", "",
           nums("top", {200 * vk::kOne, 200 * vk::kOne, 200 * vk::kOne})},
          {"cap", "caption", "",
           text("text", "Hello from Zoket") + nums("size", {num(0.05)}) +
               nums("margin", {num(0.05)}) + nums("opacity", {num(0.6)}) +
               names("edge", {top ? "top" : "bottom"})}};
      const fixtures::Screenshot s = shoot("caption_" + name, rows, "10", c.size);
      ASSERT_FALSE(s.rgb.empty()) << name;
      ASSERT_EQ(s.height, c.height) << name;
      // Rows whose left quarter is darkened by the back: the band's first and last.
      const int x = c.width / 2 - c.width / 10;
      int first = -1, last = -1;
      // The left edge at mid height is never under the band, so it gives the undarkened backdrop.
      const std::uint8_t* corner = s.at(0, c.height / 2);
      for (int y = 0; y < c.height; ++y) {
        int darkened = 0;
        for (int dx = -c.width / 20; dx <= c.width / 20; ++dx) {
          const std::uint8_t* p = s.at(x + dx, y);
          if (p[0] + 40 < corner[0] && p[1] + 40 < corner[1] && p[2] + 40 < corner[2]) ++darkened;
        }
        // A row counts when darkened * 4 reaches width / 10: at 320 that means 8 of the 33
        // columns, since 8 * 4 = 32.
        if (darkened * 4 < c.width / 10) continue;
        if (first < 0) first = y;
        last = y;
      }
      const double from = (top ? 0.05 : 0.875) * c.height, to = (top ? 0.125 : 0.95) * c.height;
      EXPECT_NEAR(first, from, 2) << name;
      // last is inclusive, so last + 1 is the row where the band ends.
      EXPECT_NEAR(last + 1, to, 2) << name;
      // White words inside it.
      int white = 0;
      // If no row was darkened, first stays -1 and the loop does not run, so white stays 0 and the
      // check below fails.
      for (int y = first; y <= last && first >= 0; ++y) {
        for (int xx = 0; xx < c.width; ++xx) {
          const std::uint8_t* p = s.at(xx, y);
          if (p[0] > 200 && p[1] > 200 && p[2] > 200) ++white;
        }
      }
      EXPECT_GT(white, 10) << name;
    }
  }
}

}  // namespace
}  // namespace zoket::conversationshot
