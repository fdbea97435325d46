// A talking head drawn by the real program: a scene of one flat-faced head shown offscreen and
// written as a screenshot, its pixels counted by colour.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/shells/desktop/asset_folder.h"
#include "tests/shells/desktop/face_plan.h"
#include "tests/support/program_run.h"
#include "tools/writers/scene_writer.h"

namespace zoket::headshot {
namespace {

namespace fs = std::filesystem;
using writers::nums;
using writers::operator+;

constexpr int kWidth = 320;
constexpr int kHeight = 240;

// The picture the program writes of the head with these properties besides its own.
fixtures::Screenshot shoot(const std::string& name, const writers::Bytes& props) {
  const fs::path dir = fs::path(::testing::TempDir()) / ("head_shot_" + name);
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string scene = (dir / "head.vks").string();
  const writers::Bytes head = nums("at", {0, 0, writers::num(-1.2)}) + nums("sway", {0}) +
                              nums("blinks", {0}) + writers::text("plan", testing::facePlan()) +
                              props;
  EXPECT_TRUE(testing::writeFile(scene, writers::writeScene({{"face", "head", "", head}})));
  const std::string assets = testing::assetFolder("head_shot_assets");
  const fixtures::Screenshot picture = fixtures::screenshot(
      {"--assets", assets, "--space", scene, "--frames", "60", "--size", "320x240"},
      "head_shot_" + name);
  EXPECT_EQ(picture.width, kWidth) << name;
  EXPECT_EQ(picture.height, kHeight) << name;
  return picture;
}

class HeadShot : public fixtures::ProgramShots {};

constexpr int kSkin[3] = {224, 176, 144};
constexpr int kMouth[3] = {48, 24, 24};
constexpr int kDimSkin[3] = {67, 52, 43};

TEST_F(HeadShot, a_flat_head_shows_its_skin_opens_its_mouth_and_dims) {
  const fixtures::Screenshot shut = shoot("shut", nums("jaw", {0}));
  EXPECT_GE(shut.middle(kSkin), 2000);
  EXPECT_EQ(shut.edges(kSkin), 0);

  const fixtures::Screenshot open = shoot("open", nums("jaw", {4096}));
  EXPECT_GT(open.middle(kMouth), 100);
  EXPECT_GE(2 * open.middle(kMouth), 3 * shut.middle(kMouth));

  const fixtures::Screenshot dim = shoot("dim", nums("dim", {4096}));
  EXPECT_GE(dim.middle(kDimSkin), 2000);
  EXPECT_EQ(dim.middle(kSkin), 0);
}

}  // namespace
}  // namespace zoket::headshot
