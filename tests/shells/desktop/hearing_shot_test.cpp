// A hearing as the real program runs it: a track's analysis brought by an asset pack, its
// level followed by a drive that colours an unlit box, and a microphone this screen does not
// have, which reads 0.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/shells/desktop/asset_folder.h"
#include "tests/support/program_run.h"
#include "tools/writers/bundle_writer.h"
#include "tools/writers/hearing_writer.h"
#include "tools/writers/scene_writer.h"

namespace zoket::hearing_shot {
namespace {

namespace fs = std::filesystem;
using writers::Bytes;
using writers::names;
using writers::num;
using writers::nums;
using writers::operator+;

class HearingShots : public fixtures::ProgramShots {
 protected:
  void SetUp() override {
    ProgramShots::SetUp();
    if (IsSkipped()) return;
    dir = fs::path(::testing::TempDir()) / ("hearing_shots-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    std::error_code e;
    fs::remove_all(dir, e);
  }

  // The box's middle pixel after 60 frames: a hearing "h" hearing `from`, with "song#hearing"
  // in the pack at every band byte `level`, and a drive colouring the box from black to red
  // by "h.level".
  const std::uint8_t* middle(const std::string& name, const std::string& from, std::uint8_t level) {
    writers::HearingSpec spec;
    spec.frames = 600;
    spec.fill = level;
    const std::string pack = (dir / (name + ".vkl")).string();
    EXPECT_TRUE(testing::writeFile(
        pack, writers::writeBundle({{"song#hearing", writers::writeHearing(spec)}})));
    const std::vector<writers::EntityRow> rows = {
        {"camera", "camera", {}, nums("eye", {0, num(1), num(4)}) + nums("target", {0, num(1), 0})},
        {"box",
         "shape",
         {},
         nums("at", {0, num(1), 0}) + nums("size", {num(1), num(1), num(1)}) +
             writers::colour("colour", 255, 255, 255) + nums("unlit", {num(1)})},
        {"h", "hearing", {}, names("from", {from}) + names("track", {"song#hearing"})},
        {"d",
         "drive",
         {},
         names("from", {"expr"}) + writers::text("expr", "h.level") + names("of", {"box"}) +
             names("prop", {"colour"}) + nums("low", {0, 0, 0}) + nums("high", {num(255), 0, 0})},
    };
    shot = fixtures::sceneShot(
        rows,
        {"--assets", testing::assetFolder("hearing_shot_assets"), "--asset-pack", pack, "--no-pair",
         "--mode", "modern", "--size", "320x240", "--frames", "60"},
        "hearing_shot_" + name);
    static const std::uint8_t kNone[3] = {0, 0, 0};
    return shot.width == 320 ? shot.at(160, 120) : kNone;
  }

  fs::path dir;
  fixtures::Screenshot shot;
};

TEST_F(HearingShots, a_loud_track_turns_the_box_red) {
  const std::uint8_t* p = middle("loud", "track", 255);
  ASSERT_EQ(shot.width, 320);
  EXPECT_GE(p[0], 200) << shot.path;
  EXPECT_LE(p[1], 40) << shot.path;
  EXPECT_LE(p[2], 40) << shot.path;
}

TEST_F(HearingShots, a_silent_track_and_a_missing_microphone_leave_it_black) {
  for (const auto& [from, level] : {std::pair<const char*, std::uint8_t>{"track", 0},
                                    std::pair<const char*, std::uint8_t>{"microphone", 255}}) {
    SCOPED_TRACE(from);
    const std::uint8_t* p = middle(std::string("black_") + from, from, level);
    ASSERT_EQ(shot.width, 320);
    for (int c = 0; c < 3; ++c) EXPECT_LE(p[c], 12) << shot.path;
  }
}

}  // namespace
}  // namespace zoket::hearing_shot
