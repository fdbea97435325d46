// Toy blocks as the real program draws them: a wall of 64 red blocks seen square on, a hole
// where its smash list knocks the middle out, the same picture on every run, and a build of
// random bytes behind the camera that draws nothing in the way.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tests/shells/desktop/asset_folder.h"
#include "tests/support/program_run.h"
#include "tools/writers/scene_writer.h"

namespace zoket::build_shots {
namespace {

namespace fs = std::filesystem;
using writers::Bytes;
using writers::num;
using writers::nums;
using writers::operator+;

// A pixel counts as red only when strongly red with little green or blue, so shading or blended
// edges are not counted.
bool red(const std::uint8_t* p) {
  return p[0] >= 200 && p[1] <= 40 && p[2] <= 40;
}

// The red pixels' box and how many of them lie in the largest 8-connected blob.
struct Blob {
  // The box starts inverted so the first red pixel sets all four sides; with no red pixel width()
  // and height() mean nothing.
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
  int reds = 0, largest = 0;
  int width() const { return right - left + 1; }
  int height() const { return bottom - top + 1; }
};

// One scan finds the box over every red pixel and, from each red pixel not yet reached, floods its
// 8-connected blob with an explicit stack; the largest blob's pixel count is kept. Pixels are
// marked seen when pushed, so none is counted twice.
Blob blobOf(const fixtures::Screenshot& s) {
  Blob b;
  std::vector<int> seen(static_cast<std::size_t>(s.width) * s.height, 0);
  std::vector<int> stack;
  for (int y = 0; y < s.height; ++y) {
    for (int x = 0; x < s.width; ++x) {
      if (!red(s.at(x, y))) continue;
      ++b.reds;
      b.left = std::min(b.left, x);
      b.right = std::max(b.right, x);
      b.top = std::min(b.top, y);
      b.bottom = std::max(b.bottom, y);
      if (seen[y * s.width + x] != 0) continue;
      int size = 0;
      stack.push_back(y * s.width + x);
      seen[y * s.width + x] = 1;
      while (!stack.empty()) {
        const int at = stack.back();
        stack.pop_back();
        ++size;
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx) {
            // Turns the packed index back into x = at % width and y = at / width before stepping
            // to a neighbour.
            const int nx = at % s.width + dx, ny = at / s.width + dy;
            if (nx < 0 || ny < 0 || nx >= s.width || ny >= s.height) continue;
            if (seen[ny * s.width + nx] != 0 || !red(s.at(nx, ny))) continue;
            seen[ny * s.width + nx] = 1;
            stack.push_back(ny * s.width + nx);
          }
        }
      }
      b.largest = std::max(b.largest, size);
    }
  }
  return b;
}

class BuildShots : public fixtures::ProgramShots {
 protected:
  void SetUp() override {
    ProgramShots::SetUp();
    if (IsSkipped()) return;
    dir = fs::path(::testing::TempDir()) / ("build_shots-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    assets = testing::assetFolder("build_shots_assets");
  }
  void TearDown() override {
    std::error_code e;
    fs::remove_all(dir, e);
  }

  fixtures::Screenshot shoot(const std::string& name, const Bytes& wall) {
    // A fixed seed gives the noise plan the same 2048 bytes on every call, so two shots of one
    // scene can be compared byte for byte.
    std::mt19937 random(2048);
    std::string noise(2048, ' ');
    // Values run 1 to 255, so the noise text holds no zero byte.
    for (char& c : noise) c = static_cast<char>(std::uniform_int_distribution<int>(1, 255)(random));
    const std::vector<writers::EntityRow> rows = {
        {"camera",
         "camera",
         {},
         nums("eye", {0, num(1), num(6)}) + nums("target", {0, num(1), 0}) + nums("sway", {0})},
        {"wall",
         "build",
         {},
         writers::text("plan", "unit 0.25\nc r ff0000\nfill -4 0 0 8 8 1 r 1\n") +
             nums("unlit", {num(1)}) + wall},
        {"noise", "build", {}, writers::text("plan", noise) + nums("at", {0, 0, num(10)})},
    };
    // 90 frames leave the builds time to settle before the picture is taken.
    return fixtures::sceneShot(rows,
                               {"--assets", assets, "--no-pair", "--frames", "90", "--size",
                                "640x360", "--mode", "modern"},
                               "build_shot_" + name);
  }

  fs::path dir;
  std::string assets;
};

TEST_F(BuildShots, a_wall_of_blocks_is_square_and_a_smash_holes_its_middle) {
  const fixtures::Screenshot whole = shoot("whole", {});
  ASSERT_EQ(whole.width, 640);
  const Blob w = blobOf(whole);
  ASSERT_GT(w.reds, 2000) << whole.path;
  // At least 99% of the red pixels must join into one blob, so the wall draws without gaps between
  // blocks.
  EXPECT_GE(w.largest, w.reds * 99 / 100) << "one blob " << whole.path;
  const double ratio = static_cast<double>(w.width()) / w.height();
  // A box 200 pixels wide may be 190 to 210 high.
  EXPECT_NEAR(ratio, 1.0, 0.05) << w.width() << " x " << w.height() << " " << whole.path;

  const Bytes smash = nums("smash", {0, num(1), 0, num(0.5)});
  const fixtures::Screenshot holed = shoot("holed", smash);
  const fixtures::Screenshot again = shoot("again", smash);
  const Blob h = blobOf(holed);
  ASSERT_GT(h.reds, 1000) << holed.path;
  // The middle of the red box must be a hole, not wall.
  const int cx = (h.left + h.right) / 2, cy = (h.top + h.bottom) / 2;
  EXPECT_FALSE(red(holed.at(cx, cy))) << holed.path;
  int notRed = 0;
  for (int y = h.top; y <= h.bottom; ++y) {
    for (int x = h.left; x <= h.right; ++x) notRed += red(holed.at(x, y)) ? 0 : 1;
  }
  // At least a twentieth of the red box must not be red, so the hole is more than a few stray
  // pixels.
  EXPECT_GE(notRed * 20, h.width() * h.height()) << holed.path;
  // Two runs of the same smashed scene must give identical bytes.
  EXPECT_EQ(holed.rgb, again.rgb) << "the same scene draws the same picture";
}

}  // namespace
}  // namespace zoket::build_shots
