// Hard-surface shapes as the real program draws them: a repeated and a mirrored red box seen
// from a camera 4 m back, counted as blobs of red in screenshots, and a lofted shape seen side
// on beside a neighbour whose plan is noise.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/hash.h"
#include "engine/core/kinds.h"
#include "tests/shells/desktop/asset_folder.h"
#include "tests/shells/desktop/noise_text.h"
#include "tests/support/program_run.h"
#include "tools/writers/scene_writer.h"

namespace zoket::hull_shots {
namespace {

namespace fs = std::filesystem;
using vk::literals::operator""_h;
using writers::num;
using writers::nums;
using writers::operator+;

// One connected patch of the chosen colour: its pixel count and the mean of its pixels'
// coordinates.
struct Blob {
  int pixels = 0;
  double x = 0, y = 0;  // its middle
};

struct Box {
  // Starting beyond any screen size and at -1 lets the first pixel's min and max set every edge.
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;  // its pixels' extent, ends included
  int width() const { return x1 - x0 + 1; }
  int height() const { return y1 - y0 + 1; }
};

// The 4-connected blobs of one strong channel (0 red, 1 green, 2 blue: at least 200, the two
// others at most 40), with their extents when asked.
std::vector<Blob> blobs(const fixtures::Screenshot& shot, int channel,
                        std::vector<Box>* boxes = nullptr) {
  // Despite the name, this tests whichever channel was asked for: that one at least 200, the other
  // two at most 40.
  const auto red = [&](int x, int y) {
    const std::uint8_t* p = shot.at(x, y);
    for (int c = 0; c < 3; ++c) {
      if (c == channel ? p[c] < 200 : p[c] > 40) return false;
    }
    return true;
  };
  // One mark per pixel, indexed y * width + x in size_t so large shots do not overflow int.
  std::vector<int> seen(static_cast<std::size_t>(shot.width) * shot.height, 0);
  std::vector<Blob> found;
  for (int y0 = 0; y0 < shot.height; ++y0) {
    for (int x0 = 0; x0 < shot.width; ++x0) {
      // Every unmarked matching pixel seeds a new blob, filled by the explicit stack below rather
      // than recursion.
      if (seen[static_cast<std::size_t>(y0) * shot.width + x0] || !red(x0, y0)) continue;
      Blob blob;
      Box box;
      std::vector<std::pair<int, int>> todo = {{x0, y0}};
      // Pixels are marked when pushed, not when popped, so none enters the stack twice or is
      // counted twice.
      seen[static_cast<std::size_t>(y0) * shot.width + x0] = 1;
      while (!todo.empty()) {
        const auto [x, y] = todo.back();
        todo.pop_back();
        ++blob.pixels;
        box = {std::min(box.x0, x), std::min(box.y0, y), std::max(box.x1, x), std::max(box.y1, y)};
        blob.x += x;
        blob.y += y;
        // Only the four edge neighbours join a blob; pixels touching at a corner alone end up in
        // separate blobs.
        const int next[4][2] = {{x + 1, y}, {x - 1, y}, {x, y + 1}, {x, y - 1}};
        for (const auto& n : next) {
          if (n[0] < 0 || n[1] < 0 || n[0] >= shot.width || n[1] >= shot.height) continue;
          int& mark = seen[static_cast<std::size_t>(n[1]) * shot.width + n[0]];
          if (mark || !red(n[0], n[1])) continue;
          mark = 1;
          todo.push_back({n[0], n[1]});
        }
      }
      // The seed is always counted, so pixels is at least 1 and the coordinate sums become the
      // middle.
      blob.x /= blob.pixels;
      blob.y /= blob.pixels;
      found.push_back(blob);
      // Boxes are appended in the same order as blobs, so boxes[i] belongs to found[i]; the caller
      // must clear the vector between calls.
      if (boxes != nullptr) boxes->push_back(box);
    }
  }
  return found;
}

std::vector<Blob> redBlobs(const fixtures::Screenshot& shot) {
  return blobs(shot, 0);
}

class HullShots : public fixtures::ProgramShots {
 protected:
  void SetUp() override {
    ProgramShots::SetUp();
    if (IsSkipped()) return;
    const vk::Kind* kind = vk::findKind("hard-surface"_h);
    // Without a registered hard-surface kind that has a draw function, every test here is skipped
    // instead of failing.
    if (kind == nullptr || kind->draw == nullptr) {
      GTEST_SKIP() << "the hard-surface kind does not draw yet";
    }
  }

  // The program's picture of one unlit, coarse hard-surface entity with this plan.
  fixtures::Screenshot shoot(const std::string& name, const std::string& plan) {
    const fs::path dir = fs::path(::testing::TempDir()) / ("hull_shot_" + name);
    fs::create_directories(dir);
    const std::string scene = (dir / "hull.vks").string();
    const writers::Bytes camera = nums("at", {0, 0, num(4)});
    const writers::Bytes hull =
        nums("fine", {0}) + nums("unlit", {num(1)}) + writers::text("plan", plan);
    EXPECT_TRUE(
        testing::writeFile(scene, writers::writeScene({{"camera", "camera", "", camera},
                                                       {"hull", "hard-surface", "", hull}})));
    return fixtures::screenshot({"--assets", testing::assetFolder("hull_shot_assets"), "--space",
                                 scene, "--frames", "30", "--size", "320x240", "--mode", "modern"},
                                "hull_shot_" + name);
  }
};

TEST_F(HullShots, a_repeated_box_shows_three_times_evenly_spaced_on_one_row) {
  const fixtures::Screenshot shot =
      shoot("rep", "colour ff0000\nrep 3 1 0 0\nbox -1 0 0 0.5 0.5 0.5\nend\n");
  const std::vector<Blob> blobs = redBlobs(shot);
  // Exactly three blobs: copies that touched or overlapped would merge into fewer.
  ASSERT_EQ(blobs.size(), 3u);
  // All three middles lie on one row within 3 pixels.
  for (const Blob& b : blobs) EXPECT_NEAR(b.y, blobs[0].y, 3.0);
  std::vector<double> xs = {blobs[0].x, blobs[1].x, blobs[2].x};
  std::sort(xs.begin(), xs.end());
  // After sorting by x, the two gaps between neighbours match within 3 pixels.
  EXPECT_NEAR(xs[1] - xs[0], xs[2] - xs[1], 3.0);
}

TEST_F(HullShots, a_flipped_box_shows_once_mirrored_right_of_the_middle) {
  const fixtures::Screenshot shot =
      shoot("flip", "colour ff0000\nflip x\nbox -1 0 0 0.5 0.5 0.5\nend\n");
  const std::vector<Blob> blobs = redBlobs(shot);
  ASSERT_EQ(blobs.size(), 1u);
  // The box is placed at x -1, left of the middle; the only blob must show right of the screen's
  // middle.
  EXPECT_GT(blobs[0].x, shot.width / 2.0);
}

// A loft 2 m long and 1 m across, seen side on from 5 m along x, under its old kind name, with
// a hard-surface neighbour of a broken plan behind the camera.
fixtures::Screenshot loftSeenSideOn(const std::string& name, const std::string& colour) {
  const fs::path dir = fs::path(::testing::TempDir()) / ("hull_loft_" + name);
  fs::create_directories(dir);
  const std::string scene = (dir / "loft.vks").string();
  const writers::Bytes camera = nums("eye", {num(5), 0, 0}) + nums("target", {0, 0, 0});
  const std::string plan = "colour " + colour +
                           "\nloft 0 0 -1\nsection 0 point\nsection 0.5 circle 1\n"
                           "section 2 circle 1\n";
  const writers::Bytes loft =
      nums("fine", {0}) + nums("unlit", {num(1)}) + writers::text("plan", plan);
  // The neighbour's plan is noise text from a fixed seed, so every run gets the same broken plan;
  // it sits at x 8, behind the camera at x 5 looking toward the origin.
  const writers::Bytes broken =
      nums("at", {num(8), 0, 0}) + writers::text("plan", testing::noiseText(2463534242u));
  EXPECT_TRUE(
      testing::writeFile(scene, writers::writeScene({{"camera", "camera", "", camera},
                                                     {"loft", "hull", "", loft},
                                                     {"broken", "hard-surface", "", broken}})));
  return fixtures::screenshot({"--assets", testing::assetFolder("hull_loft_assets"), "--space",
                               scene, "--frames", "30", "--size", "640x360", "--mode", "modern"},
                              "hull_loft_" + name);
}

TEST_F(HullShots, a_loft_shows_side_on_twice_as_wide_as_high_in_its_plans_colour) {
  std::vector<Box> boxes;
  const fixtures::Screenshot green = loftSeenSideOn("green", "00ff00");
  // Channel 1 is green; a single blob means boxes[0] is its extent.
  ASSERT_EQ(blobs(green, 1, &boxes).size(), 1u);
  const double ratio = static_cast<double>(boxes[0].width()) / boxes[0].height();
  // Seen side on, the loft's length against its width gives the 2 to 1 ratio.
  EXPECT_NEAR(ratio, 2.0, 0.2) << boxes[0].width() << " x " << boxes[0].height();

  // blobs() appends to boxes, so it is emptied before the second shot.
  boxes.clear();
  const fixtures::Screenshot blue = loftSeenSideOn("blue", "0000ff");
  // A blue plan must leave no green blob and one blue blob of the same shape, so the colour comes
  // from the plan.
  EXPECT_TRUE(blobs(blue, 1).empty());
  ASSERT_EQ(blobs(blue, 2, &boxes).size(), 1u);
  EXPECT_NEAR(static_cast<double>(boxes[0].width()) / boxes[0].height(), 2.0, 0.2);
}

}  // namespace
}  // namespace zoket::hull_shots
