// An assembly as the real program draws it, seen from above: a red body with a blue pod hung
// on its side socket and the pod's mirror image, unlit through a material the assembly hands
// to its parts, beside an assembly whose plan is noise.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>

#include "tests/shells/desktop/asset_folder.h"
#include "tests/shells/desktop/noise_text.h"
#include "tests/support/program_run.h"
#include "tools/writers/scene_writer.h"

namespace zoket::assembly_shots {
namespace {

namespace fs = std::filesystem;
using writers::num;
using writers::nums;
using writers::operator+;

// The extent of the strong pixels of one channel (0 red, 2 blue: at least 200, the others at
// most 40) within columns x0 to x1, ends included.
struct Extent {
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
  int pixels = 0;
};

Extent extent(const fixtures::Screenshot& shot, int channel, int from, int to) {
  Extent e;
  for (int y = 0; y < shot.height; ++y) {
    for (int x = from; x <= to; ++x) {
      const std::uint8_t* p = shot.at(x, y);
      bool strong = true;
      for (int c = 0; c < 3; ++c) strong = strong && (c == channel ? p[c] >= 200 : p[c] <= 40);
      if (!strong) continue;
      e = {std::min(e.x0, x), std::min(e.y0, y), std::max(e.x1, x), std::max(e.y1, y),
           e.pixels + 1};
    }
  }
  return e;
}

TEST(AssemblyShots, a_pod_and_its_mirror_image_touch_the_bodys_ends) {
  if (!fs::exists(fixtures::programPath())) GTEST_SKIP() << "the program is not built in this tree";
  const fs::path dir = fs::path(::testing::TempDir()) / "assembly_shot";
  fs::create_directories(dir);
  const std::string scene = (dir / "assembly.vks").string();
  const std::string plan =
      "body hard-surface:b\npod hard-surface:p at body.side mirror\n"
      "hard-surface b\ncolour ff0000\nbox 0 0 0 2 0.5 1\nsocket side 1 0 0 right\nend\n"
      "hard-surface p\ncolour 0000ff\nbox 0 0 0 0.5 0.5 0.5\nend\n";
  writers::Bytes machine = writers::text("plan", plan) + nums("fine", {0});
  writers::putIds(machine, "material", {writers::id("flat")});
  const writers::Bytes camera = nums("eye", {0, num(6), num(0.5)}) + nums("target", {0, 0, 0});
  ASSERT_TRUE(testing::writeFile(
      scene, writers::writeScene({{"camera", "camera", "", camera},
                                  {"flat", "material", "", nums("unlit", {num(1)})},
                                  {"machine", "assembly", "", machine},
                                  {"noise", "assembly", "",
                                   writers::text("plan", testing::noiseText(88172645u)) +
                                       nums("at", {num(40), 0, 0})}})));
  const fixtures::Screenshot shot =
      fixtures::screenshot({"--assets", testing::assetFolder("assembly_shot_assets"), "--space",
                            scene, "--frames", "10", "--size", "640x360", "--mode", "modern"},
                           "assembly_shot");
  const int middle = shot.width / 2;
  const Extent red = extent(shot, 0, 0, shot.width - 1);
  const Extent left = extent(shot, 2, 0, middle - 1);
  const Extent right = extent(shot, 2, middle, shot.width - 1);
  ASSERT_GT(red.pixels, 0);
  ASSERT_GT(left.pixels, 0);
  ASSERT_GT(right.pixels, 0);
  // One red blob in the middle; a blue one touching each end and reaching out past it (where
  // they overlap the two tops lie level, so either colour may show there).
  EXPECT_NEAR(red.x0 + red.x1, 2 * middle, 4);
  EXPECT_LT(left.x0, red.x0 - 10);
  EXPECT_GE(left.x1, red.x0 - 3);
  EXPECT_GT(right.x1, red.x1 + 10);
  EXPECT_LE(right.x0, red.x1 + 3);
  // Mirror images about the middle column.
  EXPECT_NEAR(left.x0 + right.x1, shot.width - 1, 2);
  EXPECT_NEAR(left.y0, right.y0, 2);
  EXPECT_NEAR(left.y1, right.y1, 2);
}

}  // namespace
}  // namespace zoket::assembly_shots
