// A box afloat on a terrain's water, as the real program draws it: it stands where the same
// box placed at the water's level stands, and without water where it was put.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/shells/desktop/asset_folder.h"
#include "tests/support/program_run.h"
#include "tools/writers/scene_writer.h"

namespace zoket::terrain_shots {
namespace {

using writers::Bytes;
using writers::colour;
using writers::num;
using writers::nums;
using writers::operator+;

struct Box {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
};

Box redBox(const fixtures::Screenshot& shot) {
  Box b;
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      const std::uint8_t* p = shot.at(x, y);
      if (p[0] < 200 || p[1] > 40 || p[2] > 40) continue;
      b.left = std::min(b.left, x);
      b.right = std::max(b.right, x);
      b.top = std::min(b.top, y);
      b.bottom = std::max(b.bottom, y);
    }
  }
  return b;
}

class TerrainShots : public fixtures::ProgramShots {
 protected:
  // The red region of a level camera's view of a flat terrain (with water when asked) and a
  // red box at y with these further properties.
  Box shoot(const std::string& name, bool water, double y, const Bytes& more) {
    Bytes ground = nums("height", {0});
    if (water) ground = ground + nums("water", {num(3)});
    const std::vector<writers::EntityRow> rows = {
        {"camera", "camera", {}, nums("at", {0, num(3), num(10)}) + nums("sway", {0})},
        {"ground", "terrain", {}, ground},
        {"box",
         "shape",
         {},
         colour("colour", 255, 0, 0) + nums("unlit", {num(1)}) + nums("at", {0, num(y), 0}) + more},
    };
    const fixtures::Screenshot shot =
        fixtures::sceneShot(rows,
                            {"--assets", testing::assetFolder("terrain_shot_assets"), "--mode",
                             "modern", "--size", "640x360", "--frames", "3"},
                            "terrain_shot_" + name);
    EXPECT_GT(shot.width, 0);
    return redBox(shot);
  }
};

void expectSame(const Box& a, const Box& b, const char* what) {
  EXPECT_GE(a.right, 0) << what;
  EXPECT_NEAR(a.left, b.left, 2) << what;
  EXPECT_NEAR(a.right, b.right, 2) << what;
  EXPECT_NEAR(a.top, b.top, 2) << what;
  EXPECT_NEAR(a.bottom, b.bottom, 2) << what;
}

TEST_F(TerrainShots, a_box_afloat_rides_the_water_level) {
  const Bytes afloat = nums("afloat", {num(1)});
  const Box floating = shoot("afloat", true, 0, afloat);
  const Box raised = shoot("raised", false, 3, {});
  expectSame(floating, raised, "afloat on water 3 m up");
  const Box dry = shoot("dry", false, 0, afloat);
  const Box standing = shoot("standing", false, 0, {});
  expectSame(dry, standing, "afloat without water");
  EXPECT_LT(floating.bottom, standing.bottom);
}

}  // namespace
}  // namespace zoket::terrain_shots
