// An emitter as the real program draws it: orange sparks added over the dark of a midsummer
// night, and none at all at noon, when an emitter that shows only after dark goes out.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/shells/desktop/asset_folder.h"
#include "tests/support/program_run.h"
#include "tools/writers/scene_writer.h"

namespace zoket::emitter_shot {
namespace {

using writers::num;
using writers::nums;
using writers::operator+;

class EmitterShots : public fixtures::ProgramShots {
 protected:
  // Sparks at the origin seen from 4 m, at that time of midsummer.
  static fixtures::Screenshot shoot(const std::string& name, const std::string& time) {
    const std::vector<writers::EntityRow> rows = {
        {"camera", "camera", {}, nums("eye", {0, num(1), num(4)}) + nums("target", {0, num(1), 0})},
        {"sparks",
         "emitter",
         {},
         nums("colours", {num(255), num(120), num(30), num(255), num(120), num(30), num(255),
                          num(120), num(30)}) +
             nums("size", {num(0.1)}) + nums("rate", {num(60)}) + nums("dark", {num(1)})}};
    return fixtures::sceneShot(
        rows,
        {"--assets", testing::assetFolder("emitter_shot_assets"), "--no-pair", "--mode", "modern",
         "--size", "320x240", "--frames", "60", "--date", "2026-06-21", "--time", time},
        "emitter_shot_" + name);
  }

  // Pixels of the sparks' orange: red of at least 120, and 60 above blue.
  static int orange(const fixtures::Screenshot& s) {
    int n = 0;
    for (int y = 0; y < s.height; ++y) {
      for (int x = 0; x < s.width; ++x) {
        const std::uint8_t* p = s.at(x, y);
        if (p[0] >= 120 && p[0] - p[2] >= 60) ++n;
      }
    }
    return n;
  }
};

TEST_F(EmitterShots, sparks_glow_at_night_and_are_gone_at_noon) {
  const fixtures::Screenshot night = shoot("night", "23:30");
  ASSERT_GT(night.width, 0);
  EXPECT_GE(orange(night), 100) << night.path;
  const fixtures::Screenshot noon = shoot("noon", "12:00");
  ASSERT_GT(noon.width, 0);
  EXPECT_EQ(orange(noon), 0) << noon.path;
}

}  // namespace
}  // namespace zoket::emitter_shot
