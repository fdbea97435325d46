// The cat and a splat capture as the real program draws them: the built-in cat seen from 1 m,
// here or away, and a ball of red blobs from an asset pack in the modern look (the renderer's
// splats) and the PS1 look (their fallback mesh).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/shells/desktop/asset_folder.h"
#include "tests/support/program_run.h"
#include "tools/writers/bundle_writer.h"
#include "tools/writers/scene_writer.h"
#include "tools/writers/splat_writer.h"

namespace zoket::cat_splat_shots {
namespace {

namespace fs = std::filesystem;
using writers::names;
using writers::num;
using writers::nums;
using writers::operator+;

class CatSplatShots : public fixtures::ProgramShots {
 protected:
  void SetUp() override {
    ProgramShots::SetUp();
    if (IsSkipped()) return;
    built = fs::path(fixtures::programPath()).parent_path() / "assets";
    dir = fs::path(::testing::TempDir()) / ("cat_splat_shots-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    std::error_code e;
    fs::remove_all(dir, e);
  }

  // A screenshot of a camera at `eye` looking along -z and the rows given.
  fixtures::Screenshot shoot(const std::string& name, std::vector<writers::EntityRow> rows,
                             const writers::Bytes& eye, std::vector<std::string> more) {
    rows.insert(rows.begin(), {"camera", "camera", {}, eye + nums("sway", {0})});
    more.insert(more.begin(), {"--assets", built.string(), "--frames", "3"});
    return fixtures::sceneShot(rows, more, "cat_splat_shot_" + name);
  }

  fs::path built, dir;
};

// The share of pixels whose channels differ by more than 16 somewhere.
double changed(const fixtures::Screenshot& a, const fixtures::Screenshot& b) {
  if (a.rgb.size() != b.rgb.size() || a.rgb.empty()) return -1;
  std::size_t count = 0;
  for (std::size_t p = 0; p < a.rgb.size(); p += 3) {
    for (int c = 0; c < 3; ++c) {
      if (std::abs(a.rgb[p + c] - b.rgb[p + c]) > 16) {
        ++count;
        break;
      }
    }
  }
  return static_cast<double>(count) / static_cast<double>(a.rgb.size() / 3);
}

TEST_F(CatSplatShots, the_cat_shows_when_here_and_not_when_away) {
  if (!fs::exists(built / "cat.vkm")) GTEST_SKIP() << "the built-in models are not made here";
  const writers::Bytes eye = nums("at", {0, num(0.1), num(1)});
  const std::vector<std::string> look = {"--mode", "modern", "--size", "640x360"};
  const fixtures::Screenshot none = shoot("no-cat", {}, eye, look);
  // Side on, so its length faces the camera.
  const writers::Bytes side = nums("turn", {num(90)});
  const fixtures::Screenshot here =
      shoot("cat-here", {{"tom", "cat", {}, side + nums("here", {num(1)})}}, eye, look);
  const fixtures::Screenshot away =
      shoot("cat-away", {{"tom", "cat", {}, side + nums("here", {0})}}, eye, look);
  ASSERT_EQ(none.width, 640);
  EXPECT_GE(changed(none, here), 0.02) << here.path;
  EXPECT_EQ(changed(none, away), 0.0) << away.path;
}

TEST_F(CatSplatShots, a_ball_of_red_blobs_shows_red_in_both_looks) {
  // 1000 blobs spread through a ball of 0.5 m by a fixed sequence.
  std::vector<vk::Splat> blobs;
  vk::u32 s = 99;
  auto next = [&] {
    s = s * 1664525u + 1013904223u;
    return static_cast<float>(s >> 8) / 8388608.0f - 1.0f;
  };
  while (blobs.size() < 1000) {
    const float x = next(), y = next(), z = next();
    if (x * x + y * y + z * z > 1) continue;
    blobs.push_back(vk::Splat{.x = 0.5f * x,
                              .y = 0.5f * y,
                              .z = 0.5f * z,
                              .scale = {0.05f, 0.05f, 0.05f},
                              .rgba = {255, 0, 0, 255}});
  }
  const std::string pack = (dir / "ball.vkl").string();
  ASSERT_TRUE(
      testing::writeFile(pack, writers::writeBundle({{"ball", writers::writeSplats(blobs)}})));
  const writers::Bytes eye = nums("at", {0, 0, num(2)});
  struct Case {
    const char* mode;
    const char* size;
    int x, y;
  };
  for (const Case& c : {Case{"modern", "640x360", 320, 180}, Case{"ps1", "320x240", 160, 120}}) {
    const fixtures::Screenshot shot =
        shoot(std::string("ball-") + c.mode, {{"ball", "splat", {}, names("splat", {"ball"})}}, eye,
              {"--asset-pack", pack, "--mode", c.mode, "--size", c.size});
    ASSERT_GT(shot.width, 0) << c.mode;
    const std::uint8_t* p = shot.at(c.x, c.y);
    EXPECT_GE(p[0] - p[1], 100) << c.mode << " " << shot.path;
    EXPECT_GE(p[0] - p[2], 100) << c.mode << " " << shot.path;
  }
}

}  // namespace
}  // namespace zoket::cat_splat_shots
