// A cut-out as the real program draws it: a red body card and a blue arm turned out level
// from the body's side, seen from the front and from the side, with a green box held at the
// arm's tip, read back from screenshots.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/shells/desktop/asset_folder.h"
#include "tests/support/program_run.h"
#include "tools/writers/bundle_writer.h"
#include "tools/writers/picture_writer.h"
#include "tools/writers/scene_writer.h"

namespace zoket::cutout_shots {
namespace {

namespace fs = std::filesystem;
using writers::Bytes;
using writers::colour;
using writers::names;
using writers::num;
using writers::nums;
using writers::operator+;

// The body is 0.5 x 1 m in front and 0.2 m wide from the side; the arm hangs from the body's
// right edge until the pose turns it out level.
constexpr char kRig[] =
    "part body\nbox -0.25 0 0.25 1\nbox side -0.1 0 0.1 1\ndraw body\n"
    "part armR parent body\nbox 0.125 0.4 0.375 0.9\npivot 0.25 0.9\ndraw arm";

// The box of the pixels of one colour, and their middle.
struct Blob {
  int x0 = 1 << 20, y0 = 1 << 20, x1 = -1, y1 = -1;
  double cx = 0, cy = 0;
  int count = 0;
  int width() const { return x1 - x0 + 1; }
  int height() const { return y1 - y0 + 1; }
};

Blob blobOf(const fixtures::Screenshot& s, const std::function<bool(const std::uint8_t*)>& is) {
  Blob b;
  for (int y = 0; y < s.height; ++y) {
    for (int x = 0; x < s.width; ++x) {
      if (!is(s.at(x, y))) continue;
      b.x0 = std::min(b.x0, x), b.x1 = std::max(b.x1, x);
      b.y0 = std::min(b.y0, y), b.y1 = std::max(b.y1, y);
      b.cx += x, b.cy += y;
      ++b.count;
    }
  }
  if (b.count > 0) b.cx /= b.count, b.cy /= b.count;
  return b;
}

bool red(const std::uint8_t* p) {
  return p[0] > 150 && p[1] < 80 && p[2] < 80;
}
bool blue(const std::uint8_t* p) {
  return p[2] > 150 && p[0] < 80 && p[1] < 80;
}
bool green(const std::uint8_t* p) {
  return p[1] > 150 && p[0] < 80 && p[2] < 80;
}

class CutoutShots : public fixtures::ProgramShots {
 protected:
  void SetUp() override {
    ProgramShots::SetUp();
    if (IsSkipped()) return;
    dir = fs::path(::testing::TempDir()) / ("cutout_shots-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    pack = (dir / "cutout.vkl").string();
    ASSERT_TRUE(testing::writeFile(
        pack,
        writers::writeBundle(
            {{"body", writers::writePicture(writers::plainPicture(32, 64, 255, 0, 0, true))},
             {"arm", writers::writePicture(writers::plainPicture(16, 32, 0, 0, 255, true))}})));
    assets = testing::assetFolder("cutout_shots_assets");
  }
  void TearDown() override {
    std::error_code e;
    fs::remove_all(dir, e);
  }

  // The cut-out seen by a camera 3 m away at `eye`, holding a green box when `holding` (held,
  // the box's own place counts from the arm's tip).
  fixtures::Screenshot shoot(const std::string& name, const Bytes& eye, bool holding) {
    std::vector<writers::EntityRow> rows = {
        {"camera", "camera", {}, eye + nums("target", {0, num(0.5), 0}) + nums("sway", {0})},
        {"figure",
         "cutout",
         {},
         writers::text("rig", kRig) + writers::text("poses", "pose out: armR 90") +
             names("pose", {"out"}) + nums("unlit", {num(1)}) +
             (holding ? writers::text("holds", "armR ball") : Bytes{})},
        {"ball",
         "shape",
         {},
         names("shape", {"box"}) + nums("size", {num(0.06), num(0.06), num(0.06)}) +
             colour("colour", 0, 255, 0) + nums("unlit", {num(1)})},
    };
    return fixtures::sceneShot(rows,
                               {"--assets", assets, "--asset-pack", pack, "--frames", "30",
                                "--size", "640x360", "--mode", "modern", "--no-pair"},
                               "cutout_shot_" + name);
  }

  fs::path dir;
  std::string pack, assets;
};

TEST_F(CutoutShots, the_body_stands_and_the_turned_arm_reaches_out_from_its_side) {
  const fixtures::Screenshot front = shoot("front", nums("eye", {0, num(0.5), num(3)}), false);
  ASSERT_EQ(front.width, 640);
  const Blob body = blobOf(front, red), arm = blobOf(front, blue);
  ASSERT_GT(body.count, 100);
  ASSERT_GT(arm.count, 50);
  EXPECT_NEAR(static_cast<double>(body.height()) / body.width(), 2.0, 0.1);
  EXPECT_GT(arm.width(), arm.height());
  EXPECT_NEAR(arm.x0, body.x1 + 1, 2);  // touching the body's right side
  // Level with the top of the body, where the arm's pivot is.
  EXPECT_NEAR((arm.y0 + arm.y1) / 2.0, body.y0 + body.height() * 0.1, 3);

  // From the side the body shows its side box.
  const fixtures::Screenshot side = shoot("side", nums("eye", {num(3), num(0.5), 0}), false);
  const Blob narrow = blobOf(side, red);
  ASSERT_GT(narrow.count, 50);
  EXPECT_NEAR(static_cast<double>(narrow.width()) / body.width(), 0.4, 0.05);
}

TEST_F(CutoutShots, a_held_box_sits_at_the_far_end_of_the_arm) {
  const fixtures::Screenshot shot = shoot("held", nums("eye", {0, num(0.5), num(3)}), true);
  const Blob arm = blobOf(shot, blue), ball = blobOf(shot, green);
  ASSERT_GT(arm.count, 50);
  ASSERT_GT(ball.count, 10);
  EXPECT_NEAR(ball.cx, arm.x1, 3);
  EXPECT_NEAR(ball.cy, (arm.y0 + arm.y1) / 2.0, 3);
}

}  // namespace
}  // namespace zoket::cutout_shots
