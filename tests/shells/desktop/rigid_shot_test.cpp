// A rigid box let go above a ground box as the real program draws it: after three seconds it
// rests where a still box of the same size stands, and it has moved since the first frame.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/shells/desktop/asset_folder.h"
#include "tests/support/program_run.h"
#include "tools/writers/scene_writer.h"

namespace zoket::rigid_shot {
namespace {

using writers::Bytes;
using writers::colour;
using writers::names;
using writers::num;
using writers::nums;
using writers::operator+;

class RigidShot : public fixtures::ProgramShots {
 protected:
  // A camera, a ground box and a red 0.5 m box of this kind and height, after `frames`.
  fixtures::Screenshot shoot(const std::string& name, const char* kind, const Bytes& box,
                             int frames) {
    const std::vector<writers::EntityRow> rows = {
        {"camera",
         "camera",
         {},
         nums("eye", {num(1.5), num(1.5), num(3)}) + nums("target", {0, num(0.5), 0}) +
             nums("sway", {0})},
        {"light", "light", {}, colour("ambient", 255, 255, 255)},
        {"ground",
         "shape",
         {},
         nums("size", {num(6), num(1), num(6)}) + nums("at", {0, num(-0.5), 0}) +
             colour("colour", 40, 120, 40) + nums("unlit", {num(1)}) + nums("ground", {num(1)})},
        {"box",
         kind,
         {},
         nums("size", {num(0.5), num(0.5), num(0.5)}) + colour("colour", 220, 30, 30) +
             nums("unlit", {num(1)}) + box},
    };
    return fixtures::sceneShot(
        rows,
        {"--assets", testing::assetFolder("rigid_shot_assets"), "--no-pair", "--mode", "modern",
         "--size", "320x240", "--frames", std::to_string(frames)},
        "rigid_shot_" + name);
  }
};

TEST_F(RigidShot, a_dropped_box_comes_to_rest_where_a_still_box_stands) {
  const Bytes dropped = nums("at", {0, num(2.25), 0});
  const fixtures::Screenshot rested = shoot("rested", "rigid", dropped, 180);
  const fixtures::Screenshot still = shoot("still", "shape", nums("at", {0, num(0.25), 0}), 1);
  const fixtures::Screenshot first = shoot("first", "rigid", dropped, 1);
  // Within 8 a channel on all but 0.5 % of the pixels.
  EXPECT_LE(fixtures::differing(rested, still), 5) << rested.path << " against " << still.path;
  EXPECT_GT(fixtures::differing(first, still), 5) << "the box has fallen since the first frame";
}

}  // namespace
}  // namespace zoket::rigid_shot
