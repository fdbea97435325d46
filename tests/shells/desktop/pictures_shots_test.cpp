// Images and meshes as the real program draws them: a red library picture from an asset pack
// in the modern and PS1 looks, fitted by cover and contain, and the built-in nook as a mesh,
// read back from screenshots of a camera looking along -z from 2 m.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/shells/desktop/asset_folder.h"
#include "tests/support/program_run.h"
#include "tools/writers/scene_writer.h"

namespace zoket::picture_shots {
namespace {

namespace fs = std::filesystem;
using writers::names;
using writers::num;
using writers::nums;
using writers::operator+;

// Gives each test a fresh temporary folder holding a red picture pack and renders scenes through
// shoot; the folder is removed after each test.
class PictureShots : public fixtures::ProgramShots {
 protected:
  void SetUp() override {
    ProgramShots::SetUp();
    // When the base fixture has skipped the test, no folder or pack is made.
    if (IsSkipped()) return;
    // The process id keeps test processes that run at the same time out of each other's folders,
    // and remove_all clears whatever an earlier run with the same id left.
    dir = fs::path(::testing::TempDir()) / ("picture_shots-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    pack = testing::redPicturePack(dir);
    // An empty path means the pack could not be made, and every shot passes it.
    ASSERT_FALSE(pack.empty());
  }
  void TearDown() override {
    // The error_code form keeps a failed removal from throwing out of TearDown.
    std::error_code e;
    fs::remove_all(dir, e);
  }

  // A screenshot of the camera and one more entity (none when `kind` is empty).
  fixtures::Screenshot shoot(const std::string& name, const std::string& kind,
                             const writers::Bytes& props, const std::string& mode,
                             const std::string& size, const std::string& assets) {
    // The camera sits at z = 2 with sway 0 in every shot, so a shot with the picture and one
    // without can be compared pixel by pixel.
    std::vector<writers::EntityRow> rows = {
        {"camera", "camera", {}, nums("at", {0, 0, num(2)}) + nums("sway", {0})}};
    if (!kind.empty()) rows.push_back({"thing", kind, {}, props});
    return fixtures::sceneShot(
        rows,
        {"--assets", assets, "--asset-pack", pack, "--mode", mode, "--size", size, "--frames", "3"},
        "picture_shot_" + name);
  }

  fs::path dir;
  std::string pack;
};

// Strongly red means red at least 200 and green and blue at most 40: (255, 0, 0) passes and (230,
// 50, 0) does not.
bool red(const std::uint8_t* p) {
  return p[0] >= 200 && p[1] <= 40 && p[2] <= 40;
}

// Width over height of the box of the red pixels.
double redShape(const fixtures::Screenshot& shot) {
  // Starts with an empty box, lows at the size and highs at -1, so the first red pixel sets all
  // four edges; with no red pixel hy stays below ly and the shape is 0.
  int lx = shot.width, hx = -1, ly = shot.height, hy = -1;
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      if (!red(shot.at(x, y))) continue;
      lx = std::min(lx, x), hx = std::max(hx, x);
      ly = std::min(ly, y), hy = std::max(hy, y);
    }
  }
  // The edges are inclusive, hence the +1: red over x 160 to 479 and y 100 to 259 gives 320 / 160
  // = 2.0.
  return hy < ly ? 0 : static_cast<double>(hx - lx + 1) / (hy - ly + 1);
}

TEST_F(PictureShots, a_red_picture_shows_in_the_middle_and_nowhere_else) {
  const std::string assets = testing::assetFolder("picture_shot_assets");
  const writers::Bytes image = names("image", {"red"}) + nums("size", {num(1), num(1)});
  const fixtures::Screenshot with = shoot("modern", "image", image, "modern", "640x360", assets);
  const fixtures::Screenshot without = shoot("empty", "", {}, "modern", "640x360", assets);
  ASSERT_EQ(with.width, 640);
  ASSERT_EQ(without.width, 640);
  EXPECT_TRUE(red(with.at(320, 180)));
  // Near the left edge the picture must add nothing: each channel stays within 6 of the empty
  // scene's.
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(with.at(64, 180)[c], without.at(64, 180)[c], 6) << c;

  const fixtures::Screenshot low = shoot("ps1", "image", image, "ps1", "320x240", assets);
  ASSERT_EQ(low.width, 320);
  EXPECT_TRUE(red(low.at(160, 120)));
}

// The red square image goes in a 2 by 1 box. Cover fills the box, so the red is twice as wide as
// it is tall; contain fits the whole square inside, so the red comes out square.
TEST_F(PictureShots, cover_and_contain_fit_a_square_into_a_wide_box) {
  const std::string assets = testing::assetFolder("picture_shot_assets");
  const writers::Bytes box = names("image", {"red"}) + nums("size", {num(2), num(1)});
  const fixtures::Screenshot cover =
      shoot("cover", "image", box + names("fit", {"cover"}), "modern", "640x360", assets);
  const fixtures::Screenshot contain =
      shoot("contain", "image", box + names("fit", {"contain"}), "modern", "640x360", assets);
  EXPECT_NEAR(redShape(cover), 2.0, 0.05);
  EXPECT_NEAR(redShape(contain), 1.0, 0.05);
}

// The built-in models sit in an assets folder beside the program, and the test is skipped where
// nook.vkm has not been made.
TEST_F(PictureShots, the_nook_as_a_mesh_changes_the_picture_and_a_missing_model_does_not) {
  const fs::path built = fs::path(fixtures::programPath()).parent_path() / "assets";
  if (!fs::exists(built / "nook.vkm")) GTEST_SKIP() << "the built-in models are not made here";
  const fixtures::Screenshot empty = shoot("no-mesh", "", {}, "modern", "640x360", built.string());
  const fixtures::Screenshot nook =
      shoot("nook", "mesh", names("model", {"nook"}), "modern", "640x360", built.string());
  const fixtures::Screenshot missing =
      shoot("nosuch", "mesh", names("model", {"nosuch"}), "modern", "640x360", built.string());
  ASSERT_EQ(empty.width, 640);
  ASSERT_EQ(nook.width, 640);
  ASSERT_EQ(missing.width, 640);
  int changed = 0, changedMissing = 0;
  for (int y = 0; y < 360; ++y) {
    for (int x = 0; x < 640; ++x) {
      bool a = false, b = false;
      for (int c = 0; c < 3; ++c) {
        // A pixel counts as changed by the nook only when some channel moves by more than 16,
        // while a missing model must leave every channel exactly as the empty scene has it.
        a = a || std::abs(nook.at(x, y)[c] - empty.at(x, y)[c]) > 16;
        b = b || missing.at(x, y)[c] != empty.at(x, y)[c];
      }
      changed += a;
      changedMissing += b;
    }
  }
  // At least a twentieth of the picture must change: 640 * 360 / 20 = 11,520 pixels.
  EXPECT_GE(changed, 640 * 360 / 20);
  EXPECT_EQ(changedMissing, 0);
}

}  // namespace
}  // namespace zoket::picture_shots
