// "crew" walking by itself to its goal round a ring of walls, as the real program draws it:
// the camera follows the steered character, so after the walk the red box at the goal lies
// in the middle of the picture.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/shells/desktop/asset_folder.h"
#include "tests/support/program_run.h"
#include "tools/writers/bundle_writer.h"
#include "tools/writers/character_models.h"
#include "tools/writers/scene_writer.h"

namespace zoket::crew_shots {
namespace {

namespace fs = std::filesystem;
using writers::colour;
using writers::names;
using writers::num;
using writers::nums;
using writers::operator+;

// The mean column of the pixels strong in channel `c` (0 red, 2 blue) and weak in the others.
double columnOf(const fixtures::Screenshot& s, int c, int& count) {
  double sum = 0;
  count = 0;
  for (int y = 0; y < s.height; ++y) {
    for (int x = 0; x < s.width; ++x) {
      const std::uint8_t* p = s.at(x, y);
      bool strong = true;
      for (int k = 0; k < 3; ++k) strong = strong && (k == c ? p[k] >= 150 : p[k] <= 80);
      if (!strong) continue;
      sum += x;
      ++count;
    }
  }
  return count > 0 ? sum / count : 0;
}

writers::EntityRow wall(const char* name, double x, double z, double sx, double sz) {
  return {name,
          "shape",
          {},
          names("shape", {"box"}) + nums("size", {num(sx), num(1), num(sz)}) +
              nums("at", {num(x), num(0.5), num(z)}) + nums("ground", {num(1)})};
}

class CrewShots : public fixtures::ProgramShots {
 protected:
  void SetUp() override {
    ProgramShots::SetUp();
    if (IsSkipped()) return;
    dir = fs::path(::testing::TempDir()) / ("crew_shots-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    pack = (dir / "crew.vkl").string();
    ASSERT_TRUE(testing::writeFile(
        pack, writers::writeBundle({{"crew", writers::writeModel(writers::crewSpec())}})));
    scene = (dir / "ring.vks").string();
    ASSERT_TRUE(testing::writeFile(
        scene, writers::writeScene({
                   {"ground",
                    "shape",
                    {},
                    names("shape", {"box"}) + nums("size", {num(30), num(0.2), num(30)}) +
                        nums("at", {0, num(-0.1), 0}) + nums("ground", {num(1)})},
                   // A ring round the goal, its one gap on the far side.
                   wall("west", 2.5, 0, 0.2, 3.2),
                   wall("north", 4, -1.5, 3.2, 0.2),
                   wall("south", 4, 1.5, 3.2, 0.2),
                   wall("east1", 5.5, -1, 0.2, 1.1),
                   wall("east2", 5.5, 1, 0.2, 1.1),
                   {"goal",
                    "shape",
                    {},
                    names("shape", {"box"}) + nums("size", {num(0.3), num(0.3), num(0.3)}) +
                        nums("at", {num(4), num(0.5), 0}) + colour("colour", 255, 0, 0) +
                        nums("unlit", {num(1)})},
                   // A blue mark 1.5 m behind where crew starts, away from its path.
                   {"mark",
                    "shape",
                    {},
                    names("shape", {"box"}) + nums("size", {num(0.3), num(0.3), num(0.3)}) +
                        nums("at", {num(-4), num(0.5), num(-1.5)}) + colour("colour", 0, 0, 255) +
                        nums("unlit", {num(1)})},
                   {"camera",
                    "camera",
                    {},
                    nums("eye", {0, num(8), num(6)}) + nums("target", {0, 0, 0}) +
                        names("follow", {"steered"})},
                   {"crew",
                    "character",
                    {},
                    names("model", {"crew"}) + nums("at", {num(-4), 0, 0}) +
                        nums("control", {num(1)}) + nums("goTo", {num(4), 0, 0})},
               })));
    assets = testing::assetFolder("crew_shots_assets");
  }
  void TearDown() override {
    std::error_code e;
    fs::remove_all(dir, e);
  }

  fixtures::Screenshot shoot(const std::string& name, int frames) {
    return fixtures::screenshot(
        {"--assets", assets, "--asset-pack", pack, "--space", scene, "--no-pair", "--mode", "ps1",
         "--size", "320x240", "--frames", std::to_string(frames)},
        "crew_shot_" + name);
  }

  fs::path dir;
  std::string pack, scene, assets;
};

// crew is steered from its first tick, and the camera follows the steered character when it
// draws: by the second frame the picture is centred on crew, 8 m left of the goal, which lies
// outside the view; the blue mark beside crew is in the middle.
TEST_F(CrewShots, the_camera_follows_crew_from_its_first_tick) {
  const fixtures::Screenshot start = shoot("start", 2);
  ASSERT_EQ(start.width, 320);
  int red = 0, blue = 0;
  columnOf(start, 0, red);
  const double mark = columnOf(start, 2, blue);
  EXPECT_EQ(red, 0) << start.path;
  ASSERT_GT(blue, 0) << start.path;
  EXPECT_NEAR(mark, 160, 0.05 * 320) << start.path;
}

TEST_F(CrewShots, the_camera_follows_crew_round_the_wall_to_its_goal) {
  const fixtures::Screenshot end = shoot("end", 900);
  ASSERT_EQ(end.width, 320);
  int after = 0, blue = 0;
  const double x1 = columnOf(end, 0, after);
  columnOf(end, 2, blue);
  ASSERT_GT(after, 0) << end.path;
  EXPECT_NEAR(x1, 160, 0.05 * 320) << end.path;
  EXPECT_EQ(blue, 0) << "the mark is left behind, out of view: " << end.path;
}

}  // namespace
}  // namespace zoket::crew_shots
