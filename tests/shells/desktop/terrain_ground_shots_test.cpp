// Terrains as the real program draws them: a green ground seen from 10 m up, looking 30 degrees
// down, fills the lower part of the picture in both looks; water over it turns it blue; a red
// line across it shows as a band.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/shells/desktop/asset_folder.h"
#include "tests/support/program_run.h"
#include "tools/writers/scene_writer.h"

namespace zoket::terrain_ground_shots {
namespace {

using writers::Bytes;
using writers::colour;
using writers::num;
using writers::nums;
using writers::operator+;

class TerrainGroundShots : public fixtures::ProgramShots {
 protected:
  fixtures::Screenshot shoot(const std::string& name, const Bytes& ground,
                             const std::vector<writers::EntityRow>& more, const char* mode,
                             const char* size) {
    // 10 m above the middle, looking down 30 degrees toward -z.
    const Bytes camera = nums("eye", {0, num(10), 0}) +
                         nums("target", {0, num(10.0 - 5.7735), num(-10)}) + nums("sway", {0});
    std::vector<writers::EntityRow> rows = {{"camera", "camera", {}, camera},
                                            {"ground", "terrain", {}, ground}};
    rows.insert(rows.end(), more.begin(), more.end());
    return fixtures::sceneShot(rows,
                               {"--assets", testing::assetFolder("terrain_ground_assets"), "--mode",
                                mode, "--size", size, "--frames", "3"},
                               "terrain_ground_" + name);
  }
};

// Thousandths of the lower third's pixels for which `test` holds.
template <typename Test>
int lowerThird(const fixtures::Screenshot& shot, Test test) {
  int yes = 0, all = 0;
  for (int y = shot.height * 2 / 3; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      yes += test(shot.at(x, y)) ? 1 : 0;
      all += 1;
    }
  }
  return all == 0 ? 0 : yes * 1000 / all;
}

Bytes green() {
  return nums("height", {0}) + colour("colour", 40, 180, 40);
}

TEST_F(TerrainGroundShots, AGreenGroundFillsTheLowerThirdInBothLooks) {
  struct Case {
    const char* mode;
    const char* size;
  };
  for (const Case& c : {Case{"modern", "640x360"}, Case{"ps1", "320x240"}}) {
    const fixtures::Screenshot shot =
        shoot(std::string("green_") + c.mode, green(), {}, c.mode, c.size);
    ASSERT_GT(shot.width, 0) << c.mode;
    const int share = lowerThird(
        shot, [](const std::uint8_t* p) { return p[1] > p[0] + 60 && p[1] > p[2] + 60; });
    EXPECT_GE(share, 900) << c.mode << " " << shot.path;
  }
}

TEST_F(TerrainGroundShots, WaterOverTheGroundIsBlue) {
  const fixtures::Screenshot shot =
      shoot("water", green() + nums("water", {num(1)}), {}, "modern", "640x360");
  ASSERT_GT(shot.width, 0);
  const int share = lowerThird(shot, [](const std::uint8_t* p) { return p[2] > p[0]; });
  EXPECT_GE(share, 900) << shot.path;
}

TEST_F(TerrainGroundShots, ARedLineAcrossTheGroundShowsAsABand) {
  // 15 m ahead: nearer than about 7.5 m the ground lies below the picture's lower edge.
  const Bytes line = nums("points", {num(-30), num(-15), num(30), num(-15)}) +
                     colour("colour", 230, 40, 40) + nums("width", {num(2)});
  const fixtures::Screenshot shot =
      shoot("line", green(), {{"line", "line", "ground", line}}, "modern", "640x360");
  ASSERT_GT(shot.width, 0);
  int first = -1, last = -1;
  for (int y = 0; y < shot.height; ++y) {
    const std::uint8_t* p = shot.at(shot.width / 2, y);
    if (p[0] <= p[1] + 100) continue;
    if (first < 0) first = y;
    last = y;
  }
  ASSERT_GE(first, 0) << "no red in the middle column: " << shot.path;
  // One band: every row between its first and last red row is red.
  for (int y = first; y <= last; ++y) {
    const std::uint8_t* p = shot.at(shot.width / 2, y);
    EXPECT_GT(p[0], p[1] + 100) << "row " << y << " of " << shot.path;
  }
  EXPECT_GT(first, shot.height / 3) << shot.path;
}

}  // namespace
}  // namespace zoket::terrain_ground_shots
