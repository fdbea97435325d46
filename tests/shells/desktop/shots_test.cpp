// The camera's letterbox as the real program draws it: the renderer's bars in the modern
// look, and the camera's own black geometry in the PS1 look, read back from screenshots.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/shells/desktop/asset_folder.h"
#include "tests/support/program_run.h"
#include "tools/writers/scene_writer.h"

namespace zoket::camera_shots {
namespace {

namespace fs = std::filesystem;
using writers::num;
using writers::operator+;

// The largest channel over a row.
int brightest(const fixtures::Screenshot& shot, int y) {
  // Starts from 0 and keeps the largest red, green or blue byte of any pixel in row y. A row
  // counts as dark only when no channel of any pixel goes above the limit the tests set, which is
  // 4.
  int most = 0;
  for (int x = 0; x < shot.width; ++x) {
    for (int c = 0; c < 3; ++c) most = std::max<int>(most, shot.at(x, y)[c]);
  }
  return most;
}

class CameraShots : public fixtures::ProgramShots {
 protected:
  void SetUp() override {
    ProgramShots::SetUp();
    // When the base fixture has already skipped the test, no scene folder is made.
    if (IsSkipped()) return;
    assets = testing::assetFolder("camera_shot_assets");
    // The folder name carries the process id. Anything left from an earlier run is removed before
    // the folder is made again.
    dir = fs::path(::testing::TempDir()) / ("camera_shots-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    std::error_code e;
    // The error_code form keeps a failed removal from throwing out of teardown.
    fs::remove_all(dir, e);
  }

  // Screenshot of a scene of one camera with these properties, in a view mode and size.
  fixtures::Screenshot shoot(const std::string& name, const writers::Bytes& camera,
                             const std::string& mode, const std::string& size) {
    const std::string scene = (dir / (name + ".vks")).string();
    // Each shot writes its own scene file, named after the shot, so one test can take several
    // shots in the same folder.
    EXPECT_TRUE(testing::writeFile(scene, writers::writeScene({{"camera", "camera", {}, camera}})));
    return fixtures::screenshot(
        {"--assets", assets, "--space", scene, "--mode", mode, "--size", size, "--frames", "3"},
        "camera_shot_" + name);
  }

  std::string assets;
  fs::path dir;
};

TEST_F(CameraShots, the_modern_look_letterboxes_the_picture) {
  const fixtures::Screenshot bars =
      shoot("modern", writers::nums("bars", {num(2.39)}), "modern", "640x360");
  ASSERT_EQ(bars.width, 640);
  ASSERT_EQ(bars.height, 360);
  // At 640x360, a 2.39 picture is about 640 / 2.39 = 268 rows tall, which leaves about 46 dark
  // rows above and below it. Rows 0 to 40 and 320 to 359 lie inside those bars, and rows 60 to 300
  // at the centre column lie inside the picture.
  for (int y = 0; y <= 40; ++y) EXPECT_LE(brightest(bars, y), 4) << "row " << y;
  for (int y = 320; y < 360; ++y) EXPECT_LE(brightest(bars, y), 4) << "row " << y;
  for (int y = 60; y <= 300; ++y) {
    const std::uint8_t* p = bars.at(320, y);
    EXPECT_GT(std::max({p[0], p[1], p[2]}), 30) << "row " << y;
  }

  // A ratio of 0.19 is narrower than the 640x360 frame, and here the test expects no dark row at
  // all.
  const fixtures::Screenshot none =
      shoot("nobars", writers::nums("bars", {num(0.19)}), "modern", "640x360");
  ASSERT_EQ(none.height, 360);
  for (int y = 0; y < 360; ++y) EXPECT_GT(brightest(none, y), 4) << "row " << y;
}

TEST_F(CameraShots, the_ps1_look_draws_the_bars_in_front_of_a_turned_camera) {
  const writers::Bytes camera =
      writers::nums("at", {num(5), num(2), num(-3)}) + writers::nums("turn", {num(90)}) +
      writers::nums("eye", {0, num(1.6), num(3)}) + writers::nums("target", {0, num(1), 0}) +
      writers::nums("bars", {num(2.39)});
  const fixtures::Screenshot shot = shoot("ps1", camera, "ps1", "320x240");
  ASSERT_EQ(shot.width, 320);
  ASSERT_EQ(shot.height, 240);
  // At 320x240, a 2.39 picture is about 134 rows tall, which leaves about 53 rows on each side. So
  // rows 0 to 48 and 192 to 239 fall within the bars.
  for (int y = 0; y <= 48; ++y) EXPECT_LE(brightest(shot, y), 4) << "row " << y;
  for (int y = 192; y < 240; ++y) EXPECT_LE(brightest(shot, y), 4) << "row " << y;
  // Between them the backdrop, as the PS1 look keeps its colours: (40, 56, 88).
  const int backdrop[3] = {40, 56, 88};
  int off = 0;
  std::string first;
  // Every channel more than 8 away from the backdrop counts once, so one pixel can count up to
  // three times. Only the first of these is described in the failure message.
  for (int y = 60; y <= 180; ++y) {
    for (int x = 0; x < 320; ++x) {
      const std::uint8_t* p = shot.at(x, y);
      for (int c = 0; c < 3; ++c) {
        if (std::abs(p[c] - backdrop[c]) <= 8) continue;
        if (off++ == 0) {
          first = std::to_string(x) + ", " + std::to_string(y) + ": " + std::to_string(p[0]) + " " +
                  std::to_string(p[1]) + " " + std::to_string(p[2]);
        }
      }
    }
  }
  EXPECT_EQ(off, 0) << "the first at " << first;
}

}  // namespace
}  // namespace zoket::camera_shots
