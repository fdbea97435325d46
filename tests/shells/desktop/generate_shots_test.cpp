// A district made by a grid generator, as the real program draws it from above: it changes much
// of the picture, two runs draw it the same, and another seed draws another district.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/shells/desktop/asset_folder.h"
#include "tests/support/program_run.h"
#include "tools/writers/scene_writer.h"

namespace zoket::generate_shots {
namespace {

using writers::Bytes;
using writers::num;
using writers::nums;
using writers::operator+;

class GenerateShots : public fixtures::ProgramShots {
 protected:
  // A flat terrain seen from 60 m up, looking down at 45 degrees as far as 200 m; with a grid
  // generator of this seed when it is above 0.
  fixtures::Screenshot shoot(const std::string& name, int seed) {
    const Bytes camera = nums("eye", {0, num(60), num(30)}) +
                         nums("target", {0, num(50), num(20)}) + nums("sway", {0}) +
                         nums("far", {num(200)});
    std::vector<writers::EntityRow> rows = {
        {"camera", "camera", {}, camera},
        {"ground", "terrain", {}, nums("size", {num(256)}) + nums("height", {0})}};
    if (seed > 0) {
      rows.push_back({"city",
                      "generate",
                      {},
                      nums("seed", {num(seed)}) + nums("size", {num(120), num(120)}) +
                          writers::names("on", {"ground"})});
    }
    return fixtures::sceneShot(rows,
                               {"--assets", testing::assetFolder("generate_shot_assets"), "--mode",
                                "modern", "--size", "640x360", "--frames", "3"},
                               "generate_shot_" + name);
  }
};

// The share of pixels, in thousandths, where some channel differs by more than 16.
int changed(const fixtures::Screenshot& a, const fixtures::Screenshot& b) {
  if (a.width != b.width || a.height != b.height || a.width == 0) return 1000;
  int n = 0;
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      const std::uint8_t* p = a.at(x, y);
      const std::uint8_t* q = b.at(x, y);
      bool differs = false;
      for (int c = 0; c < 3; ++c) differs = differs || std::abs(p[c] - q[c]) > 16;
      n += differs ? 1 : 0;
    }
  }
  return static_cast<int>(static_cast<long long>(n) * 1000 / (a.width * a.height));
}

TEST_F(GenerateShots, a_district_from_above) {
  const fixtures::Screenshot bare = shoot("bare", 0);
  const fixtures::Screenshot city = shoot("city", 1);
  const fixtures::Screenshot again = shoot("again", 1);
  const fixtures::Screenshot other = shoot("other", 2);
  ASSERT_GT(city.width, 0);
  EXPECT_GE(changed(bare, city), 150) << "the district covers much of the ground";
  EXPECT_EQ(city.rgb, again.rgb) << "two runs draw the same picture";
  EXPECT_GE(changed(city, other), 50) << "another seed, another district";
}

}  // namespace
}  // namespace zoket::generate_shots
