// A drawing shown by the real program: a scene of one unlit drawing 2 m in front of a camera,
// written as a screenshot, its pixels counted by colour; posed by hand or by its machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "tests/shells/desktop/asset_folder.h"
#include "tests/support/program_run.h"
#include "tools/writers/props_writer.h"
#include "tools/writers/scene_writer.h"

namespace zoket::drawingshot {
namespace {

namespace fs = std::filesystem;
using writers::nums;
using writers::operator+;

constexpr int kWidth = 640;
constexpr int kHeight = 360;

// The picture the program writes of a drawing with these properties besides its own.
fixtures::Screenshot shoot(const std::string& name, const writers::Bytes& props,
                           const std::string& mode = "modern", const std::string& frames = "60") {
  // Each shot gets its own folder under the test temp dir, emptied first so a scene or picture
  // from an earlier run under the same name is never read back.
  const fs::path dir = fs::path(::testing::TempDir()) / ("drawing_shot_" + name);
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string scene = (dir / "drawing.vks").string();
  const writers::Bytes drawing = nums("unlit", {4096}) + props;
  // EXPECT rather than ASSERT, because gtest's fatal assertions only compile in functions
  // returning void; a failed write still lets the run go ahead and report.
  EXPECT_TRUE(testing::writeFile(
      scene, writers::writeScene({{"camera", "camera", "", nums("at", {0, 0, 2 * 4096})},
                                  {"art", "drawing", "", drawing}})));
  const std::string assets = testing::assetFolder("drawing_shot_assets");
  const fixtures::Screenshot picture =
      fixtures::screenshot({"--assets", assets, "--space", scene, "--frames", frames, "--size",
                            "640x360", "--mode", mode, "--no-pair"},
                           "drawing_shot_" + name);
  // Size checks are streamed with the shot name, so a wrong size points at the case that made it.
  EXPECT_EQ(picture.width, kWidth) << name;
  EXPECT_EQ(picture.height, kHeight) << name;
  return picture;
}

class DrawingShot : public fixtures::ProgramShots {};

constexpr int kRed[3] = {255, 0, 0};
constexpr int kBlue[3] = {0, 0, 255};
constexpr int kGreen[3] = {0, 255, 0};

// The box of the pixels of any of the colours, and how many there are.
struct Blob {
  // Extents start beyond any pixel so the first match sets all four; with no match, width() and
  // height() come out negative, which is why each test checks count first.
  int count = 0, x0 = 1 << 20, y0 = 1 << 20, x1 = -1, y1 = -1;
  Blob(const fixtures::Screenshot& p, std::initializer_list<const int*> colours) {
    for (int y = 0; y < p.height; ++y) {
      for (int x = 0; x < p.width; ++x) {
        bool any = false;
        // The initializer_list holds the colour arrays decayed to pointers, so each is cast back
        // to the three-int array that near() takes; a pixel counts if it is near any listed
        // colour.
        for (const int* c : colours) any |= p.near(x, y, *reinterpret_cast<const int(*)[3]>(c), 12);
        if (!any) continue;
        ++count;
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
      }
    }
  }
  int width() const { return x1 - x0 + 1; }
  int height() const { return y1 - y0 + 1; }
};

TEST_F(DrawingShot, a_disc_with_a_square_in_its_upper_half) {
  const fixtures::Screenshot p = shoot("disc", writers::text("art",
                                                             "view 0 0 100 100\npart a\n"
                                                             "circle 50 50 40 fill #ff0000\n"
                                                             "rect 40 10 20 20 fill #0000ff"));
  const Blob both(p, {kRed, kBlue}), blue(p, {kBlue});
  ASSERT_GT(both.count, 1000);
  // Red and blue are counted together so the square does not hollow out the disc; a filled disc
  // covers pi/4 ≈ 0.785 of its bounding square.
  EXPECT_NEAR(double(both.count) / (both.width() * both.height()), 0.785, 0.04);
  ASSERT_GT(blue.count, 100);
  EXPECT_NEAR(double(blue.width()) / blue.height(), 1.0, 0.15);
  // Screen y grows downward, so the square's lowest row must lie above the blob's middle row; the
  // square spans 10 to 30 of the view and the disc's centre is at 50.
  EXPECT_LT(blue.y1, (both.y0 + both.y1) / 2);
}

TEST_F(DrawingShot, a_pose_turns_a_part) {
  const writers::Bytes bar = writers::text("art", "part arm\nrect 45 10 10 50 fill #00ff00") +
                             writers::text("poses", "pose up: arm 0\npose side: arm 90") +
                             nums("poseBlend", {0});
  const Blob side(shoot("side", bar + writers::names("pose", {"side"})), {kGreen});
  ASSERT_GT(side.count, 100);
  // The bar is 10 by 50 view units: turned 90 it is about 5 wide per unit high, upright about 0.2,
  // so 3 and 1/3 split the two cleanly.
  EXPECT_GT(double(side.width()) / side.height(), 3);
  const Blob up(shoot("up", bar + writers::names("pose", {"up"})), {kGreen});
  ASSERT_GT(up.count, 100);
  EXPECT_LT(double(up.width()) / up.height(), 1.0 / 3);
  // A stroke surrounds the bar's outline.
  const writers::Bytes stroked =
      writers::text("art", "part arm\nrect 45 10 10 50 fill #00ff00 stroke #0000ff 4") +
      writers::names("pose", {"up"});
  const fixtures::Screenshot p = shoot("stroked", stroked);
  const Blob green(p, {kGreen}), ring(p, {kBlue});
  ASSERT_GT(ring.count, 100);
  // The blue ring must reach past the green fill on all four sides, left and top by smaller
  // values, right and bottom by larger.
  EXPECT_LT(ring.x0, green.x0);
  EXPECT_GT(ring.x1, green.x1);
  EXPECT_LT(ring.y0, green.y0);
  EXPECT_GT(ring.y1, green.y1);
}

TEST_F(DrawingShot, the_last_of_64_nodes_turns_with_its_pose_in_every_mode) {
  struct Case {
    int nodes;
    const char* mode;
  };
  // Two cases at 64 nodes in different modes and one at 49 check that the last node of the drawing
  // still takes its pose.
  for (const Case c : {Case{64, "modern"}, Case{64, "ps1"}, Case{49, "modern"}}) {
    // Parts without shapes before the bar, so the bar is the drawing's last node.
    std::string art = "view 0 0 100 100\n";
    // i + 1 < nodes makes nodes - 1 empty parts, e.g. p0 to p62 for 64, so the arm is the 64th
    // node.
    for (int i = 0; i + 1 < c.nodes; ++i) art += "part p" + std::to_string(i) + "\n";
    art += "part arm\nrect 45 10 10 50 fill #00ff00";
    // The name, e.g. "64modern" or "64ps1", keeps each case's folder and screenshot apart.
    const std::string name = std::to_string(c.nodes) + c.mode;
    const Blob bar(shoot(name,
                         writers::text("art", art) + writers::text("poses", "pose side: arm 90") +
                             nums("poseBlend", {0}) + writers::names("pose", {"side"}),
                         c.mode),
                   {kGreen});
    ASSERT_GT(bar.count, 50) << name;
    EXPECT_GT(double(bar.width()) / bar.height(), 3) << name;
  }
}

TEST_F(DrawingShot, its_machine_turns_a_part_as_the_frames_go_by) {
  // One layer whose one state plays, once, a second that turns the bar from upright to flat.
  const writers::Bytes turning =
      writers::text("art", "view 0 0 100 100\npart arm\nrect 48 10 4 80 fill #00ff00") +
      writers::text("animations", "animation turn 1 once\narm angle: 0 0, 1 90") +
      writers::text("machine", "layer l\nstate s: turn");
  // The bar is 4 by 80, a ratio of 0.05 upright and 20 flat, so at 10 frames it must still be near
  // upright and at 90 frames, past the one-second clip, flat.
  const Blob early(shoot("turning10", turning, "modern", "10"), {kGreen});
  ASSERT_GT(early.count, 50);
  EXPECT_LT(double(early.width()) / early.height(), 1.0 / 3);
  const Blob late(shoot("turning90", turning, "modern", "90"), {kGreen});
  ASSERT_GT(late.count, 50);
  EXPECT_GT(double(late.width()) / late.height(), 3);
  const fixtures::Screenshot once = shoot("turning45a", turning, "modern", "45");
  // Two separate runs at 45 frames must give identical pixels, so the machine's timing follows the
  // frame count alone.
  const fixtures::Screenshot again = shoot("turning45b", turning, "modern", "45");
  ASSERT_FALSE(once.rgb.empty());
  EXPECT_TRUE(once.rgb == again.rgb);
  const Blob middle(once, {kGreen});
  // Halfway through the turn the bar's extent lies between the upright and flat widths.
  EXPECT_GT(middle.width(), early.width());
  EXPECT_LT(middle.width(), late.width());
}

}  // namespace
}  // namespace zoket::drawingshot
