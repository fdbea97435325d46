// A sculpted volume as the real program draws it: a sphere of 1 m from an asset pack, seen
// from 4 m in the modern look, packed and unpacked alike.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/sculpt/volume_file.h"
#include "tests/shells/desktop/asset_folder.h"
#include "tests/support/program_run.h"
#include "tools/writers/bundle_writer.h"
#include "tools/writers/scene_writer.h"
#include "tools/writers/volume_writer.h"

namespace zoket::sculpt_shots {
namespace {

namespace fs = std::filesystem;
using writers::names;
using writers::num;
using writers::nums;
using writers::operator+;

class SculptShots : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(fixtures::programPath())) GTEST_SKIP() << "the program is not built here";
    dir = fs::path(::testing::TempDir()) / ("sculpt_shots-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    std::error_code e;
    fs::remove_all(dir, e);
  }

  fixtures::Screenshot shoot(const std::string& name, std::vector<writers::EntityRow> rows,
                             const std::vector<std::string>& more) {
    rows.insert(rows.begin(),
                {"camera", "camera", {}, nums("at", {0, 0, num(4)}) + nums("sway", {0})});
    const std::string scene = (dir / (name + ".vks")).string();
    EXPECT_TRUE(testing::writeFile(scene, writers::writeScene(rows)));
    std::vector<std::string> args = {"--space", scene,    "--frames", "3",
                                     "--mode",  "modern", "--size",   "640x360"};
    args.insert(args.end(), more.begin(), more.end());
    return fixtures::screenshot(args, "sculpt_shot_" + name);
  }

  fs::path dir;
};

writers::Bytes sphereFile(bool packed) {
  writers::SphereGrid sphere;
  writers::sphereGrid(sphere, 8, num(1));
  const vk::u64 raw = vk::volume::rawBytes(sphere.grid);
  writers::Bytes out(48 + raw + raw / 8 + 64), scratch(raw + vk::volume::kTableBytes);
  out.resize(vk::volume::write(sphere.grid, packed, out.data(), out.size(), scratch.data(),
                               scratch.size()));
  return out;
}

TEST_F(SculptShots, a_sphere_of_one_metre_shows_round_packed_or_not) {
  const fixtures::Screenshot none = shoot("none", {}, {});
  ASSERT_EQ(none.width, 640);
  fixtures::Screenshot shots[2];
  for (const bool packed : {true, false}) {
    const std::string pack = (dir / (packed ? "packed.vkl" : "raw.vkl")).string();
    ASSERT_TRUE(testing::writeFile(pack, writers::writeBundle({{"ball", sphereFile(packed)}})));
    shots[packed ? 0 : 1] =
        shoot(packed ? "packed" : "raw", {{"ball", "sculpt", {}, names("volume", {"ball"})}},
              {"--asset-pack", pack});
  }
  const fixtures::Screenshot& shot = shots[0];
  ASSERT_EQ(shot.width, 640);
  int count = 0, left = shot.width, right = -1, top = shot.height, bottom = -1;
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      const std::uint8_t* a = shot.at(x, y);
      const std::uint8_t* b = none.at(x, y);
      bool differs = false;
      for (int c = 0; c < 3; ++c) differs = differs || std::abs(a[c] - b[c]) > 16;
      if (!differs) continue;
      ++count;
      left = x < left ? x : left;
      right = x > right ? x : right;
      top = y < top ? y : top;
      bottom = y > bottom ? y : bottom;
    }
  }
  EXPECT_GE(count, 640 * 360 * 3 / 100) << shot.path;
  ASSERT_GT(right, left);
  const double ratio = static_cast<double>(right - left + 1) / (bottom - top + 1);
  EXPECT_NEAR(ratio, 1.0, 0.05) << shot.path << " " << left << ".." << right << " x " << top << ".."
                                << bottom;
  EXPECT_EQ(shots[1].rgb, shot.rgb) << shots[1].path;
}

}  // namespace
}  // namespace zoket::sculpt_shots
