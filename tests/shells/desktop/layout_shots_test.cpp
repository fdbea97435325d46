// A level drawn from a map, as the real program draws it from above: the walls round its one
// room stand out from its floor, and a level with an empty map draws nothing at all.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/shells/desktop/asset_folder.h"
#include "tests/support/program_run.h"
#include "tools/writers/scene_writer.h"

namespace zoket::layout_shots {
namespace {

using writers::Bytes;
using writers::num;
using writers::nums;
using writers::operator+;

class LayoutShots : public fixtures::ProgramShots {
 protected:
  // A camera 12 m above the middle of the level, looking down; with a layout of this map when
  // `layout` is set.
  fixtures::Screenshot shoot(const std::string& name, bool layout, const std::string& map) {
    const Bytes camera = nums("eye", {0, num(12), num(0.5)}) + nums("target", {0, 0, 0}) +
                         nums("sway", {0}) + nums("far", {num(100)});
    std::vector<writers::EntityRow> rows = {{"camera", "camera", {}, camera}};
    if (layout) rows.push_back({"level", "layout", {}, writers::text("map", map)});
    return fixtures::sceneShot(rows,
                               {"--assets", testing::assetFolder("layout_shot_assets"), "--mode",
                                "modern", "--size", "640x360", "--frames", "3"},
                               "layout_shot_" + name);
  }
};

// Seen from above, the middle cell's floor lies across the middle of the picture and the top of
// the wall beyond it above that; both bands keep to the middle cell, clear of the pads.
constexpr int kFloorTop = 172, kFloorBottom = 188;
constexpr int kWallTop = 85, kWallBottom = 130;
constexpr int kLeft = 304, kRight = 336;

// The mean of r + g + b over a band of rows, in thirds of a channel.
int brightness(const fixtures::Screenshot& s, int top, int bottom, int left, int right) {
  long long sum = 0, n = 0;
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x < right; ++x) {
      const std::uint8_t* p = s.at(x, y);
      sum += p[0] + p[1] + p[2];
      ++n;
    }
  }
  return n == 0 ? 0 : static_cast<int>(sum / (3 * n));
}

TEST_F(LayoutShots, walls_stand_out_from_the_floor_and_an_empty_map_draws_nothing) {
  const fixtures::Screenshot level = shoot("level", true, "#####\n#S.E#\n#####");
  const fixtures::Screenshot empty = shoot("empty", true, "");
  const fixtures::Screenshot none = shoot("none", false, "");
  ASSERT_EQ(level.width, 640);
  ASSERT_EQ(level.height, 360);
  const int walls = brightness(level, kWallTop, kWallBottom, kLeft, kRight);
  const int floor = brightness(level, kFloorTop, kFloorBottom, kLeft, kRight);
  EXPECT_GE(std::abs(walls - floor), 20) << "walls " << walls << ", floor " << floor;
  EXPECT_EQ(empty.rgb, none.rgb) << "an empty map draws nothing";
}

}  // namespace
}  // namespace zoket::layout_shots
