// A character walking under the pad, as the real program draws it: the camera follows the
// steered character, so a red box standing still slides across the picture as it walks.
// Only characters walk, so this waits until the character kind steps.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/hash.h"
#include "engine/core/kinds.h"
#include "tests/engine/characters/walk_rig.h"
#include "tests/shells/desktop/asset_folder.h"
#include "tests/support/program_run.h"
#include "tools/writers/bundle_writer.h"
#include "tools/writers/scene_writer.h"

namespace zoket::walker_shots {
namespace {

namespace fs = std::filesystem;
using writers::colour;
using writers::names;
using writers::num;
using writers::nums;
using writers::operator+;

// The mean pixel position of the red pixels, and how many there were. With a count of zero the
// position stays (0, 0).
struct Centroid {
  double x = 0, y = 0;
  int count = 0;
};

// Scans every pixel. A pixel counts as red when its red channel is at least 150 and its green and
// blue are at most 80. Coordinates are summed and then divided by the count; for example, red
// pixels at x = 10 and x = 14 give x = 12 with a count of 2.
Centroid redOf(const fixtures::Screenshot& s) {
  Centroid c;
  for (int y = 0; y < s.height; ++y) {
    for (int x = 0; x < s.width; ++x) {
      const std::uint8_t* p = s.at(x, y);
      if (p[0] < 150 || p[1] > 80 || p[2] > 80) continue;
      c.x += x;
      c.y += y;
      ++c.count;
    }
  }
  // Skips the division when no pixel is red, so the checks on count catch an empty picture.
  if (c.count > 0) {
    c.x /= c.count;
    c.y /= c.count;
  }
  return c;
}

class WalkerShots : public fixtures::ProgramShots {
 protected:
  // The character check comes before the base SetUp, so nothing is built when characters cannot
  // step. IsSkipped then catches a skip made by the base SetUp itself.
  void SetUp() override {
    const vk::Kind* character = vk::findKind(vk::fnv1a("character"));
    if (character == nullptr || character->step == nullptr) {
      GTEST_SKIP() << "characters do not step yet, and only they walk";
    }
    ProgramShots::SetUp();
    if (IsSkipped()) return;
    // The process id keeps runs that share a temp dir apart; remove_all clears anything an earlier
    // run left.
    dir = fs::path(::testing::TempDir()) / ("walker_shots-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const vk::walk_rig::Rig biped(vk::walk_rig::biped());
    pack = (dir / "biped.vkl").string();
    // The bundle stores the biped rig under "biped", the model name the walker row uses.
    ASSERT_TRUE(testing::writeFile(pack, writers::writeBundle({{"biped", biped.bytes}})));
    scene = (dir / "walk.vks").string();
    // The ground slab's top lies at y = 0. The unlit red box sits 2 m ahead of the origin, 0.5 m
    // up. The camera follows "steered", and the walker has control 1.
    ASSERT_TRUE(testing::writeFile(
        scene, writers::writeScene({
                   {"ground",
                    "shape",
                    {},
                    names("shape", {"box"}) + nums("size", {num(20), num(0.2), num(20)}) +
                        nums("at", {0, num(-0.1), 0}) + nums("ground", {num(1)})},
                   {"box",
                    "shape",
                    {},
                    names("shape", {"box"}) + nums("size", {num(0.3), num(0.3), num(0.3)}) +
                        nums("at", {0, num(0.5), num(-2)}) + colour("colour", 255, 0, 0) +
                        nums("unlit", {num(1)})},
                   {"camera",
                    "camera",
                    {},
                    nums("eye", {0, num(1.5), num(6)}) + nums("target", {0, num(0.9), 0}) +
                        names("follow", {"steered"}) + nums("sway", {0})},
                   {"walker",
                    "character",
                    {},
                    names("model", {"biped"}) + nums("control", {num(1)}) + nums("at", {0, 0, 0})},
               })));
    assets = testing::assetFolder("walker_shots_assets");
  }
  // The error_code overload keeps a failed removal from throwing during teardown.
  void TearDown() override {
    std::error_code e;
    fs::remove_all(dir, e);
  }

  // The caller's arguments come after the shared ones, so frame counts and keys vary per shot.
  fixtures::Screenshot shoot(const std::string& name, std::vector<std::string> more) {
    std::vector<std::string> args = {"--assets", assets,   "--asset-pack", pack,
                                     "--space",  scene,    "--no-pair",    "--mode",
                                     "modern",   "--size", "640x360"};
    args.insert(args.end(), more.begin(), more.end());
    return fixtures::screenshot(args, "walker_shot_" + name);
  }

  fs::path dir;
  std::string pack, scene, assets;
};

TEST_F(WalkerShots, the_camera_follows_a_character_walking_right) {
  // The still shot runs 2 frames. The walked shot holds right over frames 1–90 and runs 120 frames
  // in all.
  const fixtures::Screenshot still = shoot("still", {"--frames", "2"});
  const fixtures::Screenshot walked = shoot("walked", {"--keys", "right@1-90", "--frames", "120"});
  ASSERT_EQ(still.width, 640);
  ASSERT_EQ(walked.width, 640);
  const Centroid before = redOf(still), after = redOf(walked);
  ASSERT_GT(before.count, 20) << still.path;
  ASSERT_GT(after.count, 20) << walked.path;
  // Before walking, the box lies straight ahead, within 3% of 640 (19.2 px) of column 320.
  EXPECT_NEAR(before.x, 320, 0.03 * 640) << still.path;
  // The walker went about 2 m right and the camera with it: the box is left of the middle.
  EXPECT_GT(320 - after.x, 0.10 * 640) << walked.path;
  // Together with the line above, this puts the red centroid between x = 64 and x = 256.
  EXPECT_LT(320 - after.x, 0.40 * 640) << walked.path;
  // Walking sideways must move the box by less than 2% of 360 (7.2 px) up or down.
  EXPECT_NEAR(after.y, before.y, 0.02 * 360) << walked.path;
}

}  // namespace
}  // namespace zoket::walker_shots
