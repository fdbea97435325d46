// Scenes that react without a script, as the real program draws them: a when hiding a box on
// a press, a drive colouring it, and a tempo's beat hiding it through a when.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/shells/desktop/asset_folder.h"
#include "tests/support/program_run.h"
#include "tools/writers/scene_writer.h"

namespace zoket::reactive_shots {
namespace {

using writers::Bytes;
using writers::colour;
using writers::names;
using writers::num;
using writers::nums;
using writers::operator+;

// Each test builds its scene through shoot and judges the picture with whites or whiteMiddle; with
// the fixed camera and unlit white box, a pixel near white means the box was drawn.
class ReactiveShots : public fixtures::ProgramShots {
 protected:
  // An unlit white box at the middle, seen from 4 m, beside these rows, after the arguments.
  fixtures::Screenshot shoot(const std::string& name, std::vector<writers::EntityRow> rows,
                             std::vector<std::string> more) {
    // The camera and box go in front of the test's own rows, so the when and drive rows there can
    // name box as their target.
    rows.insert(rows.begin(),
                {{"camera", "camera", {}, nums("eye", {0, 0, num(4)}) + nums("target", {0, 0, 0})},
                 {"box",
                  "shape",
                  {},
                  nums("size", {num(1), num(1), num(1)}) + colour("colour", 255, 255, 255) +
                      nums("unlit", {num(1)})}});
    // The shared flags lead the list, and a test's own --press or --frames come after them.
    more.insert(more.begin(), {"--assets", testing::assetFolder("reactive_shot_assets"),
                               "--no-pair", "--mode", "modern", "--size", "320x240"});
    // The prefix keeps each shot's name distinct, so when_before is taken as
    // reactive_shot_when_before.
    return fixtures::sceneShot(rows, more, "reactive_shot_" + name);
  }

  // Pixels within `within` of white in every channel.
  static int whites(const fixtures::Screenshot& s, int within) {
    // The whole picture is counted, so zero means no pixel anywhere is near white; with within 12,
    // each channel must reach 243.
    int n = 0;
    for (int y = 0; y < s.height; ++y) {
      for (int x = 0; x < s.width; ++x) {
        const std::uint8_t* p = s.at(x, y);
        if (p[0] >= 255 - within && p[1] >= 255 - within && p[2] >= 255 - within) ++n;
      }
    }
    return n;
  }

  // Only the middle pixel is checked, at 160, 120 on a 320x240 shot, against the same 243 floor
  // that whites uses with 12.
  static bool whiteMiddle(const fixtures::Screenshot& s) {
    const std::uint8_t* p = s.at(s.width / 2, s.height / 2);
    return p[0] >= 243 && p[1] >= 243 && p[2] >= 243;
  }
};

TEST_F(ReactiveShots, a_when_hides_the_box_on_a_press) {
  const std::vector<writers::EntityRow> rows = {
      {"w", "when", {}, writers::text("if", "pad.a") + writers::texts("then", {"box.hidden = 1"})}};
  // The press comes at frame 10. A run of nine frames ends before it, so the box still shows, and
  // a run of twelve ends after it, so the when has hidden the box.
  const fixtures::Screenshot before =
      shoot("when_before", rows, {"--press", "cross@10", "--frames", "9"});
  // A width of zero means no shot was taken, so the test stops before reading any pixels.
  ASSERT_GT(before.width, 0);
  EXPECT_TRUE(whiteMiddle(before)) << before.path;
  const fixtures::Screenshot after =
      shoot("when_after", rows, {"--press", "cross@10", "--frames", "12"});
  EXPECT_EQ(whites(after, 12), 0) << after.path;
}

TEST_F(ReactiveShots, a_drive_turns_the_box_red) {
  const std::vector<writers::EntityRow> rows = {
      {"d",
       "drive",
       {},
       names("of", {"box"}) + names("prop", {"colour"}) + nums("hold", {num(1)}) +
           nums("low", {0, 0, 0}) + nums("high", {num(255), 0, 0})}};
  // The middle pixel must sit near the high colour 255, 0, 0: red may drop to 200, and green and
  // blue may rise to 40.
  const fixtures::Screenshot s = shoot("drive", rows, {"--frames", "3"});
  ASSERT_GT(s.width, 0);
  const std::uint8_t* p = s.at(s.width / 2, s.height / 2);
  EXPECT_GE(p[0], 200) << s.path;
  EXPECT_LE(p[1], 40) << s.path;
  EXPECT_LE(p[2], 40) << s.path;
}

TEST_F(ReactiveShots, a_tempo_hides_the_box_on_the_second_half_of_its_beat) {
  const std::vector<writers::EntityRow> rows = {
      {"beat", "tempo", {}, nums("bpm", {num(60)})},
      {"w",
       "when",
       {},
       writers::text("if", "beat.phase > 0.5") + writers::texts("then", {"box.hidden = 1"})}};
  // At 60 beats a minute a beat lasts one second; the test takes 15 frames as inside the first
  // half, where the box shows, and 45 as inside the second half, where the when hides it.
  const fixtures::Screenshot shown = shoot("tempo_shown", rows, {"--frames", "15"});
  ASSERT_GT(shown.width, 0);
  EXPECT_TRUE(whiteMiddle(shown)) << shown.path;
  const fixtures::Screenshot hidden = shoot("tempo_hidden", rows, {"--frames", "45"});
  EXPECT_EQ(whites(hidden, 12), 0) << hidden.path;
}

}  // namespace
}  // namespace zoket::reactive_shots
