// A talking head drawn by the real program: a scene of one flat-faced head shown offscreen and
// written as a screenshot, its pixels counted by colour.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/shells/desktop/asset_folder.h"
#include "tests/support/screenshots.h"
#include "tools/writers/plan_writer.h"
#include "tools/writers/scene_writer.h"

namespace zoket::headshot {
namespace {

namespace fs = std::filesystem;
using writers::nums;
using writers::operator+;

constexpr int kWidth = 320;
constexpr int kHeight = 240;

// An RGB picture as the program writes it, its pixels counted by colour.
struct Picture : fixtures::Shot {
  bool near(int x, int y, const int (&colour)[3], int within) const {
    const std::uint8_t* p = &rgb[3 * (static_cast<std::size_t>(y) * width + x)];
    for (int k = 0; k < 3; ++k) {
      if (std::abs(p[k] - colour[k]) > within) return false;
    }
    return true;
  }

  // Pixels near the colour: inside the middle half of the picture, and on its outer border.
  int middle(const int (&colour)[3]) const {
    int n = 0;
    for (int y = height / 4; y < 3 * height / 4; ++y) {
      for (int x = width / 4; x < 3 * width / 4; ++x) n += near(x, y, colour, 12) ? 1 : 0;
    }
    return n;
  }
  int edges(const int (&colour)[3]) const {
    int n = 0;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const bool edge = x < 4 || y < 4 || x >= width - 4 || y >= height - 4;
        n += edge && near(x, y, colour, 12) ? 1 : 0;
      }
    }
    return n;
  }
};

// A flat face 0.3 m across: a mirrored grid of skin, and in front of it a mouth whose lower
// lip the jaw pulls down.
std::string facePlan() {
  const int columns = 6, rows = 7;
  std::string plan = "g skin e0b090\ng mouth 301818\n";
  plan += writers::planGrid(columns, rows, 30, 50, -150, "skin");
  const int m = rows * columns;
  plan += "v 0 -60 5\nv 50 -60 5\nv 50 -64 5\nv 0 -64 5\n";
  plan += "f " + std::to_string(m) + " " + std::to_string(m + 3) + " " + std::to_string(m + 2) +
          " mouth\nf " + std::to_string(m) + " " + std::to_string(m + 2) + " " +
          std::to_string(m + 1) + " mouth\n";
  plan += "t jawOpen\nd " + std::to_string(m + 2) + " 0 -50 0\nd " + std::to_string(m + 3) +
          " 0 -50 0\n";
  return plan;
}

// The picture the program writes of the head with these properties besides its own.
Picture shoot(const std::string& name, const writers::Bytes& props) {
  const fs::path dir = fs::path(::testing::TempDir()) / ("head_shot_" + name);
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string scene = (dir / "head.vks").string();
  const writers::Bytes head = nums("at", {0, 0, writers::num(-1.2)}) + nums("sway", {0}) +
                              nums("blinks", {0}) + writers::text("plan", facePlan()) + props;
  EXPECT_TRUE(testing::writeFile(scene, writers::writeScene({{"face", "head", "", head}})));
  const std::string assets = testing::assetFolder("head_shot_assets");
  std::string log;
  Picture picture;
  static_cast<fixtures::Shot&>(picture) = fixtures::screenshot(
      dir.string(), "out",
      {"--assets", assets, "--space", scene, "--frames", "60", "--size", "320x240"}, log);
  EXPECT_EQ(picture.width, kWidth) << name << ":\n" << log;
  EXPECT_EQ(picture.height, kHeight) << name;
  return picture;
}

class HeadShot : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(fixtures::programPath()))
      GTEST_SKIP() << "the program is not built in this tree";
  }
};

constexpr int kSkin[3] = {224, 176, 144};
constexpr int kMouth[3] = {48, 24, 24};
constexpr int kDimSkin[3] = {67, 52, 43};

TEST_F(HeadShot, a_flat_head_shows_its_skin_opens_its_mouth_and_dims) {
  const Picture shut = shoot("shut", nums("jaw", {0}));
  EXPECT_GE(shut.middle(kSkin), 2000);
  EXPECT_EQ(shut.edges(kSkin), 0);

  const Picture open = shoot("open", nums("jaw", {4096}));
  EXPECT_GT(open.middle(kMouth), 100);
  EXPECT_GE(2 * open.middle(kMouth), 3 * shut.middle(kMouth));

  const Picture dim = shoot("dim", nums("dim", {4096}));
  EXPECT_GE(dim.middle(kDimSkin), 2000);
  EXPECT_EQ(dim.middle(kSkin), 0);
}

}  // namespace
}  // namespace zoket::headshot
