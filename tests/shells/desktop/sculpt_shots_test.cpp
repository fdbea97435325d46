// A sculpted volume as the real program draws it: a sphere of 1 m from an asset pack, seen
// from 4 m in the modern look, packed and unpacked alike; and a voxelised 1 m cube.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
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

// Each test gets a scratch folder for its asset packs, made in SetUp and removed in TearDown.
class SculptShots : public fixtures::ProgramShots {
 protected:
  void SetUp() override {
    ProgramShots::SetUp();
    // When the base fixture skips the test, no folder is made.
    if (IsSkipped()) return;
    // The process id in the folder name keeps test processes running at the same time apart.
    dir = fs::path(::testing::TempDir()) / ("sculpt_shots-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    std::error_code e;
    fs::remove_all(dir, e);
  }

  // The camera row always comes first, and the default camera is at (0,0,4) with sway 0. The run
  // is 3 frames in the modern look at 640x360, and the caller's arguments follow those.
  fixtures::Screenshot shoot(const std::string& name, std::vector<writers::EntityRow> rows,
                             std::vector<std::string> more, writers::Bytes camera = {}) {
    if (camera.empty()) camera = nums("at", {0, 0, num(4)}) + nums("sway", {0});
    rows.insert(rows.begin(), {"camera", "camera", {}, camera});
    more.insert(more.begin(), {"--frames", "3", "--mode", "modern", "--size", "640x360"});
    return fixtures::sceneShot(rows, more, "sculpt_shot_" + name);
  }

  fs::path dir;
};

writers::Bytes sphereFile(bool packed) {
  writers::SphereGrid sphere;
  writers::sphereGrid(sphere, 8, num(1));
  const vk::u64 raw = vk::volume::rawBytes(sphere.grid);
  // The output buffer holds the raw bytes, an eighth more, and 112 bytes besides. Example: raw =
  // 4096 gives 48 + 4096 + 512 + 64 = 4720 bytes.
  writers::Bytes out(48 + raw + raw / 8 + 64), scratch(raw + vk::volume::kTableBytes);
  // `write` returns the number of bytes it used, and the buffer is cut down to that.
  out.resize(vk::volume::write(sphere.grid, packed, out.data(), out.size(), scratch.data(),
                               scratch.size()));
  return out;
}

TEST_F(SculptShots, a_sphere_of_one_metre_shows_round_packed_or_not) {
  // A picture with no sculpt is the background every pixel is compared against.
  const fixtures::Screenshot none = shoot("none", {}, {});
  ASSERT_EQ(none.width, 640);
  fixtures::Screenshot shots[2];
  for (const bool packed : {true, false}) {
    const std::string pack = (dir / (packed ? "packed.vkl" : "raw.vkl")).string();
    ASSERT_TRUE(testing::writeFile(pack, writers::writeBundle({{"ball", sphereFile(packed)}})));
    // Slot 0 holds the packed shot and slot 1 the raw one.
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
      // A pixel counts as part of the sphere when any channel differs from the empty picture by
      // more than 16.
      for (int c = 0; c < 3; ++c) differs = differs || std::abs(a[c] - b[c]) > 16;
      if (!differs) continue;
      ++count;
      left = x < left ? x : left;
      right = x > right ? x : right;
      top = y < top ? y : top;
      bottom = y > bottom ? y : bottom;
    }
  }
  // 3% of 640x360 is 6912 pixels.
  EXPECT_GE(count, 640 * 360 * 3 / 100) << shot.path;
  ASSERT_GT(right, left);
  // A round sphere has a square bounding box, so its width over its height must be within 5% of 1.
  const double ratio = static_cast<double>(right - left + 1) / (bottom - top + 1);
  EXPECT_NEAR(ratio, 1.0, 0.05) << shot.path << " " << left << ".." << right << " x " << top << ".."
                                << bottom;
  // Packed and raw files must draw exactly the same pixels.
  EXPECT_EQ(shots[1].rgb, shot.rgb) << shots[1].path;
}

// A 1 m cube voxelised by the engine, packed, seen from 4 m, 30 degrees above and 30 to the
// side: it shows, and its top is lit unlike its front.
TEST_F(SculptShots, a_voxelised_cube_shows_its_faces_lit_apart) {
  writers::MadeGrid cube;
  ASSERT_TRUE(writers::cubeGrid(cube, 8, 82, num(1)));
  const writers::Bytes file = writers::volumeFile(cube.grid, true);
  ASSERT_FALSE(file.empty());
  const std::string pack = (dir / "cube.vkl").string();
  ASSERT_TRUE(testing::writeFile(pack, writers::writeBundle({{"cube", file}})));
  // 4 m away: 2 m up (sin 30), then 3.46 m across split 30 degrees to the side.
  const writers::Bytes camera =
      nums("eye", {num(1.732), num(2), num(3)}) + nums("target", {0, 0, 0}) + nums("sway", {0});
  // The background shot uses the same camera, so only the cube differs between the two pictures.
  const fixtures::Screenshot none = shoot("cube_none", {}, {}, camera);
  const fixtures::Screenshot shot = shoot(
      "cube", {{"cube", "sculpt", {}, names("volume", {"cube"})}}, {"--asset-pack", pack}, camera);
  ASSERT_EQ(shot.width, 640);
  ASSERT_EQ(none.width, 640);
  auto differs = [&](int x, int y) {
    const std::uint8_t* a = shot.at(x, y);
    const std::uint8_t* b = none.at(x, y);
    for (int c = 0; c < 3; ++c) {
      if (std::abs(a[c] - b[c]) > 16) return true;
    }
    return false;
  };
  int count = 0, left = shot.width, right = -1, top = shot.height, bottom = -1;
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      if (!differs(x, y)) continue;
      ++count;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  EXPECT_GE(count, 640 * 360 * 3 / 100) << shot.path;
  // More than 20 rows are needed so both bands below hold rows.
  ASSERT_GT(bottom - top, 20) << shot.path;
  // The top face fills the region's upper band; the front (+z) face the lower band's left.
  auto mean = [&](int y0, int y1, int x0, int x1) {
    double sum = 0;
    int n = 0;
    for (int y = y0; y <= y1; ++y) {
      for (int x = x0; x <= x1; ++x) {
        if (!differs(x, y)) continue;
        const std::uint8_t* p = shot.at(x, y);
        sum += (p[0] + p[1] + p[2]) / 3.0;
        ++n;
      }
    }
    // A band with no cube pixels gives -1000, far from any real grey mean.
    return n == 0 ? -1000.0 : sum / n;
  };
  const int h = bottom - top, w = right - left;
  // The upper band covers rows 5% to 20% down the region, across its middle third. Example: h =
  // 100 and w = 90 give rows top+5 to top+20 and columns left+30 to right-30.
  const double up = mean(top + h / 20, top + h / 5, left + w / 3, right - w / 3);
  // The lower-left band covers rows 25% to 5% above the bottom, from an eighth to two fifths
  // across. With w = 90, that is columns left+11 to left+36.
  const double front = mean(bottom - h / 4, bottom - h / 20, left + w / 8, left + w * 2 / 5);
  // The two faces' mean greys must differ by at least 10 levels.
  EXPECT_GE(std::abs(up - front), 10.0) << shot.path << " top " << up << " front " << front;
}

}  // namespace
}  // namespace zoket::sculpt_shots
