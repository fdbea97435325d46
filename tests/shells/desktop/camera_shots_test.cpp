// A camera's film and framing as the real program draws them: a dip to red at the cut between
// two shots, and a red picture standing off to the side, found and framed by the camera.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/shells/desktop/asset_folder.h"
#include "tests/support/program_run.h"
#include "tools/writers/scene_writer.h"

namespace zoket::camera_shots {
namespace {

namespace fs = std::filesystem;
using writers::names;
using writers::num;
using writers::nums;
using writers::operator+;

class FilmShots : public fixtures::ProgramShots {
 protected:
  void SetUp() override {
    ProgramShots::SetUp();
    if (IsSkipped()) return;
    dir = fs::path(::testing::TempDir()) / ("camera_shots-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    pack = testing::redPicturePack(dir);
    // An empty path means the red pack could not be written, and every shot needs it.
    ASSERT_FALSE(pack.empty());
    assets = testing::assetFolder("camera_shots_assets");
  }
  void TearDown() override {
    std::error_code e;
    fs::remove_all(dir, e);
  }

  fixtures::Screenshot shoot(const std::string& name, const std::vector<writers::EntityRow>& rows,
                             int frames) {
    // The frame count is the only thing that changes between shots of one scene, so it decides how
    // far the film has run.
    return fixtures::sceneShot(rows,
                               {"--assets", assets, "--asset-pack", pack, "--mode", "modern",
                                "--size", "640x360", "--frames", std::to_string(frames)},
                               "camera_shot_" + name);
  }

  fs::path dir;
  std::string pack;
  std::string assets;
};

bool red(const std::uint8_t* p) {
  return p[0] >= 200 && p[1] <= 40 && p[2] <= 40;
}

TEST_F(FilmShots, a_dip_to_red_fills_the_picture_at_the_cut) {
  const std::vector<writers::EntityRow> rows = {
      {"camera", "camera", {}, nums("at", {0, num(1), num(2)}) + nums("sway", {0})},
      {"first", "shot", "camera", nums("seconds", {num(1)})},
      {"second", "shot", "camera",
       nums("seconds", {num(1)}) + nums("dip", {num(1)}) + nums("dipColour", {num(255), 0, 0})},
  };
  // 60 frames reach the cut; 10 frames stay inside the first shot.
  const fixtures::Screenshot cut = shoot("cut", rows, 60);
  const fixtures::Screenshot before = shoot("before", rows, 10);
  // The camera alone, no shots, as the plain backdrop to compare against.
  const fixtures::Screenshot plain = shoot("plain", {rows[0]}, 10);
  ASSERT_EQ(cut.width, 640);
  ASSERT_EQ(before.width, 640);
  ASSERT_EQ(plain.width, 640);
  const std::uint8_t* middle = cut.at(320, 180);
  // The three channels are printed as ints so a failure shows the colour, not raw characters.
  EXPECT_TRUE(red(middle)) << int(middle[0]) << " " << int(middle[1]) << " " << int(middle[2]);
  for (int c = 0; c < 3; ++c) {
    // Before the cut the dip has not begun, so the centre must match the plain backdrop within 8
    // per channel.
    EXPECT_NEAR(before.at(320, 180)[c], plain.at(320, 180)[c], 8) << "the backdrop's, " << c;
  }
}

TEST_F(FilmShots, a_subject_off_to_the_side_is_framed_with_headroom) {
  const std::vector<writers::EntityRow> rows = {
      {"camera",
       "camera",
       {},
       nums("at", {0, num(1), 0}) + nums("sway", {0}) + names("subjects", {"picture"})},
      {"picture",
       "image",
       {},
       names("image", {"red"}) + nums("size", {num(1), num(2)}) +
           nums("at", {num(3), num(1), num(-6)})},
  };
  const fixtures::Screenshot shot = shoot("framed", rows, 3);
  ASSERT_EQ(shot.width, 640);
  // The extremes start past the picture so the first red pixel replaces all of them.
  int lx = shot.width, hx = -1, ly = shot.height, hy = -1;
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      if (!red(shot.at(x, y))) continue;
      lx = std::min(lx, x), hx = std::max(hx, x);
      ly = std::min(ly, y), hy = std::max(hy, y);
    }
  }
  // hy stays -1 and ly stays at the height when no red pixel is found.
  ASSERT_GE(hy, ly) << "no red at all";
  const double h = shot.height;
  // The picture fills 70% of the height, leaving 30% spare: a third of that, 10%, above it, so its
  // top row sits near 0.10 of 240.
  EXPECT_NEAR(ly / h, 0.10, 0.02) << "a third of the spare room above";
  // hy + 1 is the edge below the last red row; two thirds of the 30% below puts it at 0.80.
  EXPECT_NEAR((hy + 1) / h, 0.80, 0.02) << "two thirds below";
  // (lx + hx + 1) / 2 is the middle of the red span, expected at half the width.
  EXPECT_NEAR((lx + hx + 1) / 2.0 / shot.width, 0.5, 0.02) << "centred across";
}

}  // namespace
}  // namespace zoket::camera_shots
