// A rigged arm and head as the real program draws them: a bone entity on the hand reaches a
// target, carrying the red box inside it there; with no amount the box stays at the resting
// hand; a bone entity on the head turns the head toward the camera.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/shells/desktop/asset_folder.h"
#include "tests/support/program_run.h"
#include "tools/makers/model_text.h"
#include "tools/writers/bundle_writer.h"
#include "tools/writers/scene_writer.h"

namespace zoket::bones_shots {
namespace {

namespace fs = std::filesystem;
using writers::Bytes;
using writers::colour;
using writers::names;
using writers::num;
using writers::nums;
using writers::operator+;

// An arm of two half-metre bones from the shoulder, a hand, and a head turned 60 degrees to
// the right with a blue nose well ahead of it. The lower arm stops short of the hand, so that
// nothing of the arm covers what the hand holds.
constexpr char kRig[] = R"(model rig 2
bone shoulder - at 0 1.5 0
bone elbow shoulder at 0.5 0 0
bone hand elbow at 0.5 0 0
bone head - at -0.8 1.8 0 turn 60 0 0
box shoulder at 0.22 0 0 size 0.44 0.06 0.06 colour 200 200 200
box elbow at 0.22 0 0 size 0.38 0.06 0.06 colour 200 200 200
box hand at 0.12 0 0 size 0.05 0.05 0.05 colour 200 200 200
box head at 0 0 0 size 0.2 0.2 0.2 colour 200 200 200
box head at 0 0 0.35 size 0.12 0.12 0.12 colour 0 0 255
)";

const Bytes kTargetAt = nums("at", {num(0.4), num(2.0), num(0.1)});

struct Centroid {
  double x = 0, y = 0;
  int count = 0;
};

Centroid centroidOf(const fixtures::Screenshot& s,
                    const std::function<bool(const std::uint8_t*)>& is) {
  Centroid c;
  for (int y = 0; y < s.height; ++y) {
    for (int x = 0; x < s.width; ++x) {
      if (!is(s.at(x, y))) continue;
      c.x += x;
      c.y += y;
      ++c.count;
    }
  }
  if (c.count > 0) {
    c.x /= c.count;
    c.y /= c.count;
  }
  return c;
}

bool red(const std::uint8_t* p) {
  return p[0] > 150 && p[1] < 80 && p[2] < 80;
}
bool blue(const std::uint8_t* p) {
  return p[2] > 120 && p[0] < 80 && p[1] < 80;
}

double apart(const Centroid& a, const Centroid& b) {
  return std::hypot(a.x - b.x, a.y - b.y);
}

class BoneShots : public fixtures::ProgramShots {
 protected:
  void SetUp() override {
    ProgramShots::SetUp();
    if (IsSkipped()) return;
    dir = fs::path(::testing::TempDir()) / ("bones_shots-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    pack = (dir / "rig.vkl").string();
    ASSERT_TRUE(testing::writeFile(
        pack, writers::writeBundle({{"rig", makers::compileModel("rig.model", kRig)}})));
    assets = testing::assetFolder("bones_shots_assets");
  }
  void TearDown() override {
    std::error_code e;
    fs::remove_all(dir, e);
  }

  // The rig seen from the front, with these entities besides the camera, the light, the mesh
  // and the target.
  fixtures::Screenshot shoot(const std::string& name, std::vector<writers::EntityRow> more) {
    std::vector<writers::EntityRow> rows = {
        {"camera",
         "camera",
         {},
         nums("eye", {num(0.1), num(1.7), num(4)}) + nums("target", {num(0.1), num(1.7), 0}) +
             nums("sway", {0})},
        {"light", "light", {}, colour("ambient", 255, 255, 255)},
        {"arm", "mesh", {}, names("model", {"rig"})},
        {"target", "group", {}, kTargetAt},
    };
    rows.insert(rows.end(), more.begin(), more.end());
    return fixtures::sceneShot(rows,
                               {"--assets", assets, "--asset-pack", pack, "--no-pair", "--size",
                                "320x240", "--mode", "modern", "--frames", "2"},
                               "bones_shot_" + name);
  }

  fs::path dir;
  std::string pack, assets;
};

const Bytes kRedBox = names("shape", {"box"}) + nums("size", {num(0.1), num(0.1), num(0.1)}) +
                      colour("colour", 255, 0, 0) + nums("unlit", {num(1)});

TEST_F(BoneShots, the_hand_carries_what_it_holds_to_its_target) {
  const Bytes hand =
      names("bone", {"hand"}) + names("reach", {"target"}) + nums("pole", {0, 0, num(-1)});
  const fixtures::Screenshot reached =
      shoot("reached", {{"hand", "bone", "arm", hand}, {"held", "shape", "hand", kRedBox}});
  const fixtures::Screenshot placed = shoot("placed", {{"box", "shape", {}, kRedBox + kTargetAt}});
  const fixtures::Screenshot resting = shoot(
      "resting",
      {{"hand", "bone", "arm", hand + nums("amount", {0})}, {"held", "shape", "hand", kRedBox}});
  ASSERT_GT(reached.width, 0);

  const Centroid r = centroidOf(reached, red), p = centroidOf(placed, red),
                 still = centroidOf(resting, red);
  ASSERT_GT(r.count, 20) << reached.path;
  ASSERT_GT(p.count, 20) << placed.path;
  ASSERT_GT(still.count, 20) << resting.path;
  EXPECT_LE(apart(r, p), 2) << reached.path << " " << placed.path;
  EXPECT_GT(apart(still, p), 20) << resting.path << " " << placed.path;
}

TEST_F(BoneShots, the_head_looks_at_the_camera) {
  const Bytes head = names("bone", {"head"});
  const fixtures::Screenshot looking =
      shoot("looking", {{"head", "bone", "arm", head + names("look", {"camera"})}});
  const fixtures::Screenshot ahead = shoot("ahead", {{"head", "bone", "arm", head}});
  ASSERT_GT(looking.width, 0);
  const Centroid l = centroidOf(looking, blue), a = centroidOf(ahead, blue);
  ASSERT_GT(l.count, 10) << looking.path;
  ASSERT_GT(a.count, 10) << ahead.path;
  EXPECT_GE(apart(l, a), 3) << looking.path << " " << ahead.path;
}

}  // namespace
}  // namespace zoket::bones_shots
