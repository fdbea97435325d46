// A door on a hinge as the real program draws it: its motor swings it a quarter turn about
// the hinge line, to where a door turned by hand about the same line stands.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/shells/desktop/asset_folder.h"
#include "tests/support/program_run.h"
#include "tools/writers/scene_writer.h"

namespace zoket::joints_shots {
namespace {

using writers::Bytes;
using writers::colour;
using writers::names;
using writers::num;
using writers::nums;
using writers::operator+;

class JointShots : public fixtures::ProgramShots {
 protected:
  // The scene seen from above with this door under the post (its "at" in the door's
  // properties), after `frames` frames.
  fixtures::Screenshot shoot(const std::string& name, const Bytes& door, int frames) {
    const std::vector<writers::EntityRow> rows = {
        {"camera",
         "camera",
         {},
         nums("eye", {num(0.5), num(4), num(2)}) + nums("target", {num(0.5), 0, num(-0.5)}) +
             nums("sway", {0})},
        {"light", "light", {}, colour("ambient", 255, 255, 255)},
        {"post",
         "shape",
         {},
         names("shape", {"cylinder"}) + nums("size", {num(0.1), num(1), num(0.1)}) +
             nums("at", {0, num(0.5), num(-1)}) + colour("colour", 0, 0, 255) +
             nums("unlit", {num(1)})},
        {"door", "shape", "post",
         nums("size", {num(1), num(0.1), num(2)}) + colour("colour", 255, 0, 0) +
             nums("unlit", {num(1)}) + door},
    };
    return fixtures::sceneShot(
        rows,
        {"--assets", testing::assetFolder("joint_shot_assets"), "--no-pair", "--mode", "modern",
         "--size", "320x240", "--frames", std::to_string(frames)},
        "joint_shot_" + name);
  }
};

TEST_F(JointShots, a_motor_swings_the_door_to_a_quarter_turn) {
  // Turned by hand: the door's middle goes round the hinge line at the far end.
  const fixtures::Screenshot turned =
      shoot("turned", nums("turn", {num(90)}) + nums("at", {num(1), num(-0.5), 0}), 1);
  ASSERT_GT(turned.width, 0);

  const Bytes hinge = nums("at", {0, num(-0.5), num(1)}) + names("joint", {"hinge"}) +
                      nums("pivot", {0, 0, num(-1)});
  const Bytes angle = hinge + names("motor", {"angle"}) + nums("goal", {num(90)});
  const Bytes speed =
      hinge + names("motor", {"speed"}) + nums("goal", {num(100)}) + nums("limits", {0, num(90)});

  const fixtures::Screenshot start = shoot("angle_start", angle, 1);
  EXPECT_GT(fixtures::differing(start, turned), 20) << start.path << " " << turned.path;
  const fixtures::Screenshot swung = shoot("angle", angle, 120);
  EXPECT_LE(fixtures::differing(swung, turned), 5) << swung.path << " " << turned.path;
  const fixtures::Screenshot stopped = shoot("speed", speed, 240);
  EXPECT_LE(fixtures::differing(stopped, turned), 5) << stopped.path << " " << turned.path;
}

}  // namespace
}  // namespace zoket::joints_shots
