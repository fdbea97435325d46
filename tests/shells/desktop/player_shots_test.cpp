// The played thing in the real program: the first-person crosshair in the middle of the
// picture, a top-down thing walked by the arrow keys and made to jump, and a tactical thing
// run into a wall where it stays.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/shells/desktop/asset_folder.h"
#include "tests/support/program_run.h"
#include "tools/writers/scene_writer.h"

namespace zoket::player_shots {
namespace {

using writers::Bytes;
using writers::colour;
using writers::names;
using writers::num;
using writers::nums;
using writers::operator+;

// Renders scenes with the player-shot assets in the modern look with --no-pair; these fixed
// options go in front of the test's own.
class PlayerShots : public fixtures::ProgramShots {
 protected:
  fixtures::Screenshot shoot(const std::string& name, const std::vector<writers::EntityRow>& rows,
                             std::vector<std::string> more) {
    more.insert(more.begin(), {"--assets", testing::assetFolder("player_shot_assets"), "--no-pair",
                               "--mode", "modern"});
    return fixtures::sceneShot(rows, more, "player_shot_" + name);
  }
};

// Full white ambient light, shared by the scenes below.
const writers::EntityRow kLight = {"light", "light", {}, colour("ambient", 255, 255, 255)};

// A 40 by 1 by 40 box at y = -0.5 in a dark green, marked as ground and unlit.
writers::EntityRow ground() {
  return {"ground",
          "shape",
          {},
          names("shape", {"box"}) + nums("size", {num(40), num(1), num(40)}) +
              nums("at", {0, num(-0.5), 0}) + nums("ground", {4096}) +
              colour("colour", 40, 60, 40) + nums("unlit", {4096})};
}

// Looser than pure red: red at least 180, green and blue at most 60.
bool red(const std::uint8_t* p) {
  return p[0] >= 180 && p[1] <= 60 && p[2] <= 60;
}

// The middle of the red pixels, in pixels; (-1, -1) with none.
std::pair<double, double> redCentre(const fixtures::Screenshot& s) {
  // Sums the coordinates of every red pixel and divides by their count; the (-1, -1) for none lets
  // callers reject a missing box by checking that a coordinate is at least 0.
  double x = 0, y = 0;
  int n = 0;
  for (int j = 0; j < s.height; ++j) {
    for (int i = 0; i < s.width; ++i) {
      if (!red(s.at(i, j))) continue;
      x += i;
      y += j;
      ++n;
    }
  }
  if (n == 0) return {-1, -1};
  return {x / n, y / n};
}

TEST_F(PlayerShots, show_the_crosshair_in_the_middle_of_a_first_person_view) {
  const fixtures::Screenshot s = shoot("crosshair",
                                       {{"camera", "camera"},
                                        kLight,
                                        ground(),
                                        {"hero", "group", {}, names("player", {"first-person"})}},
                                       {"--size", "1280x720", "--frames", "10"});
  ASSERT_GT(s.width, 0);
  // The middle pixel must be within 12 of (235, 235, 230); the path names the screenshot when it
  // is not.
  EXPECT_TRUE(s.near(s.width / 2, s.height / 2, {235, 235, 230}, 12)) << s.path;
}

// A red box on the floor, seen from the side by a fixed camera looking along +x: played
// top-down when `played`, else standing `z` metres along z.
std::vector<writers::EntityRow> sideView(bool played, double z) {
  Bytes box = names("shape", {"box"}) + nums("size", {num(0.5), num(0.5), num(0.5)}) +
              colour("colour", 255, 0, 0) + nums("unlit", {4096});
  // A played box is given playerCamera none and starts at the origin, to be moved by the keys; a
  // still box is simply placed at z.
  if (played) {
    box = box + names("player", {"top-down"}) + names("playerCamera", {"none"}) +
          nums("at", {0, 0, 0});
  } else {
    box = box + nums("at", {0, 0, num(z)});
  }
  // From (-9, 1, -2) towards (0, 1, -2) the camera looks along +x, so movement along z shows as
  // movement across the picture.
  return {{"camera",
           "camera",
           {},
           nums("eye", {num(-9), num(1), num(-2)}) + nums("target", {0, num(1), num(-2)}) +
               nums("sway", {0})},
          kLight,
          {"thing", "shape", {}, box}};
}

// Two still boxes at z = -3.9 and -4.5 act as marks; holding up for frames 1 to 60 must carry the
// played box from the origin to somewhere between them on screen.
TEST_F(PlayerShots, walk_a_top_down_thing_with_the_arrows_and_make_it_jump) {
  const std::vector<std::string> size = {"--size", "320x240"};
  // Appends the shared size to a run's own options.
  auto with = [&](std::vector<std::string> more) {
    more.insert(more.end(), size.begin(), size.end());
    return more;
  };
  const auto near = redCentre(shoot("near", sideView(false, -3.9), with({"--frames", "1"})));
  const auto far = redCentre(shoot("far", sideView(false, -4.5), with({"--frames", "1"})));
  const auto walked =
      redCentre(shoot("walked", sideView(true, 0), with({"--keys", "up@1-60", "--frames", "60"})));
  ASSERT_GE(near.first, 0);
  ASSERT_GE(walked.first, 0);
  // Along -z is to the left of a camera looking along +x.
  EXPECT_LT(far.first, near.first);
  // The walked box lies between the marks: further along -z than -3.9, but not as far as -4.5.
  EXPECT_GT(walked.first, far.first);
  EXPECT_LT(walked.first, near.first);

  // Both runs hold up the same way and stop at frame 40; only the press of a on frame 30 differs,
  // so any rise in the picture comes from the jump.
  const auto still = redCentre(
      shoot("unjumped", sideView(true, 0), with({"--keys", "up@1-60", "--frames", "40"})));
  const auto jumped =
      redCentre(shoot("jumped", sideView(true, 0),
                      with({"--keys", "up@1-60", "--press", "a@30", "--frames", "40"})));
  ASSERT_GE(still.second, 0);
  ASSERT_GE(jumped.second, 0);
  // A smaller row is higher in the picture, so the jump must lift the red centre by more than 5
  // pixels.
  EXPECT_LT(jumped.second, still.second - 5);
}

// Holds up from frame 1 and compares frames 1, 120 and 150: from 120 to 150 nothing may move,
// though much moved before.
TEST_F(PlayerShots, run_a_tactical_thing_into_a_wall_where_it_stays) {
  const std::vector<writers::EntityRow> rows = {
      {"camera", "camera"},
      kLight,
      ground(),
      {"wall",
       "shape",
       {},
       names("shape", {"box"}) + nums("size", {num(10), num(4), num(1)}) +
           nums("at", {0, num(2), num(3.5)}) + nums("ground", {4096}) +
           colour("colour", 200, 200, 80) + nums("unlit", {4096})},
      {"marker",
       "shape",
       {},
       names("shape", {"box"}) + nums("size", {num(1), num(1), num(0.2)}) +
           nums("at", {num(1), num(1.5), num(2.9)}) + colour("colour", 255, 0, 0) +
           nums("unlit", {4096})},
      {"hero", "group", {}, names("player", {"tactical"})},
  };
  // Every run gets the same key script and only the number of frames differs, so the 150-frame run
  // has frames 121 to 150 with nothing held.
  auto at = [&](const char* name, int frames) {
    return shoot(name, rows,
                 {"--size", "320x240", "--keys", "up@1-120", "--frames", std::to_string(frames)});
  };
  const fixtures::Screenshot first = at("first", 1);
  const fixtures::Screenshot stopped = at("stopped", 120);
  const fixtures::Screenshot later = at("later", 150);
  ASSERT_GT(first.width, 0);
  // The picture's grain changes from frame to frame; what is drawn does not.
  EXPECT_EQ(stopped.differing(later), 0) << stopped.path << " " << later.path;
  // More than 1000 differing pixels between frame 1 and frame 120 show that the thing did move
  // before it stopped.
  EXPECT_GT(first.differing(stopped), 1000) << first.path;
}

}  // namespace
}  // namespace zoket::player_shots
