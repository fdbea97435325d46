// Ways round walls as the real program answers a script: a lamp turns red when a ring of
// ground boxes closes the middle off, and green when one box of the ring is left out.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/shells/desktop/asset_folder.h"
#include "tests/support/program_run.h"
#include "tools/writers/scene_writer.h"

namespace zoket::walk_shots {
namespace {

using writers::colour;
using writers::num;
using writers::nums;
using writers::operator+;

class WalkShots : public fixtures::ProgramShots {
 protected:
  // The ring round the middle seen from above, with the lamp in the middle.
  fixtures::Screenshot shoot(const std::string& name, bool open) {
    auto box = [](std::string_view n, double x, double z, double sx, double sz) {
      return writers::EntityRow{n,
                                "shape",
                                {},
                                nums("ground", {vk::kOne}) +
                                    nums("size", {num(sx), num(1), num(sz)}) +
                                    nums("at", {num(x), num(0.5), num(z)}) +
                                    colour("colour", 40, 40, 40) + nums("unlit", {vk::kOne})};
    };
    std::vector<writers::EntityRow> rows = {
        {"camera",
         "camera",
         {},
         nums("eye", {0, num(9), num(4)}) + nums("target", {0, 0, 0}) + nums("sway", {0})},
        {"light", "light", {}, colour("ambient", 255, 255, 255)},
        {"lamp",
         "shape",
         {},
         nums("size", {num(1.5), num(0.2), num(1.5)}) + nums("at", {0, num(0.1), 0}) +
             colour("colour", 0, 0, 255) + nums("unlit", {vk::kOne})},
        {"code",
         "script",
         {},
         writers::texts("code", {"on tick {\n"
                                 "  if (reachable(6, 0, 0, 0, 0, 0)) lamp.colour = [0, 255, 0]\n"
                                 "  else lamp.colour = [255, 0, 0]\n"
                                 "}"})},
        box("west", -2, 0, 0.5, 4.5),
        box("north", 0, 2, 4.5, 0.5),
        box("south", 0, -2, 4.5, 0.5),
    };
    if (!open) rows.push_back(box("east", 2, 0, 0.5, 4.5));
    return fixtures::sceneShot(rows,
                               {"--assets", testing::assetFolder("walk_shot_assets"), "--no-pair",
                                "--mode", "modern", "--size", "320x240", "--frames", "5"},
                               "walk_shot_" + name);
  }
};

TEST_F(WalkShots, a_closed_ring_makes_the_middle_unreachable) {
  struct Case {
    const char* what;
    bool open;
    bool reachable;
  };
  for (const Case c : {Case{"closed", false, false}, Case{"open", true, true}}) {
    SCOPED_TRACE(c.what);
    const fixtures::Screenshot shot = shoot(c.what, c.open);
    ASSERT_GT(shot.width, 0);
    // The centre pixel: the lamp, looked down on.
    const std::uint8_t* px = shot.at(shot.width / 2, shot.height / 2);
    const int r = px[0], g = px[1];
    if (c.reachable) {
      EXPECT_GE(g, 200) << shot.path;
      EXPECT_LE(r, 40) << shot.path;
    } else {
      EXPECT_GE(r, 200) << shot.path;
      EXPECT_LE(g, 40) << shot.path;
    }
  }
}

}  // namespace
}  // namespace zoket::walk_shots
