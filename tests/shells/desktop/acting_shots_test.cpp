// Characters are seen, as the real program draws them: "crew" in saturated blue walking on the
// spot before a camera fills a third or so of the picture's height, only its head when its bust
// is the head, nothing when it is a talking head's level that is not shown, and it shows in the
// low-resolution look too.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/shells/desktop/asset_folder.h"
#include "tests/shells/desktop/face_plan.h"
#include "tests/support/program_run.h"
#include "tools/writers/bundle_writer.h"
#include "tools/writers/character_models.h"
#include "tools/writers/scene_writer.h"

namespace zoket::acting_shots {
namespace {

namespace fs = std::filesystem;
using writers::names;
using writers::num;
using writers::nums;
using writers::operator+;

// Blue pixels found in a screenshot: their count, and the first and last rows holding any of them;
// both rows stay -1 when none are found.
struct Blue {
  int count = 0;
  int top = -1, bottom = -1;  // rows
};

// Scans rows top to bottom, so top is the first row with a match and bottom the last. A pixel
// counts when channel 2 is at least 120 and exceeds channel 0 by at least 60: (30,40,200) counts,
// (100,100,150) does not, since 150 - 100 = 50.
Blue blueOf(const fixtures::Screenshot& s) {
  Blue b;
  for (int y = 0; y < s.height; ++y) {
    for (int x = 0; x < s.width; ++x) {
      const std::uint8_t* p = s.at(x, y);
      if (p[2] < 120 || p[2] - p[0] < 60) continue;
      ++b.count;
      if (b.top < 0) b.top = y;
      b.bottom = y;
    }
  }
  return b;
}

// The fraction of the picture's height from top to bottom row inclusive, or 0 when nothing
// matched, so the -1 rows never reach the division. Example: rows 100 to 219 in a 360-row shot
// give 120 / 360 = 0.33.
double spanOf(const Blue& b, int height) {
  return b.count == 0 ? 0 : double(b.bottom - b.top + 1) / height;
}

class ActingShots : public fixtures::ProgramShots {
 protected:
  void SetUp() override {
    ProgramShots::SetUp();
    if (IsSkipped()) return;
    // The process id keeps concurrent runs from sharing a folder; leftovers from an earlier run
    // are removed first.
    dir = fs::path(::testing::TempDir()) / ("acting_shots-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    writers::ModelSpec crew = writers::crewSpec();
    writers::addPieces(crew, 20, 40, 255, 60);
    pack = (dir / "crew.vkl").string();
    ASSERT_TRUE(
        testing::writeFile(pack, writers::writeBundle({{"crew", writers::writeModel(crew)}})));
    assets = testing::assetFolder("acting_shots_assets");
  }
  void TearDown() override {
    // The error_code overload keeps a failed removal from throwing during teardown.
    std::error_code e;
    fs::remove_all(dir, e);
  }

  // The scene with the crew given these properties, and any more entities.
  fixtures::Screenshot shoot(const std::string& name, writers::Bytes crew,
                             std::vector<writers::EntityRow> more, const char* mode,
                             const char* size) {
    // The camera stands 1 up and 4 back, aimed at height 0.9; the crew plays "walk"; the caller's
    // bytes follow these props and its extra rows follow these two.
    std::vector<writers::EntityRow> rows = {
        {"camera",
         "camera",
         {},
         nums("eye", {0, num(1), num(4)}) + nums("target", {0, num(0.9), 0})},
        {"crew", "character", {}, names("model", {"crew"}) + names("clip", {"walk"}) + crew}};
    for (writers::EntityRow& r : more) rows.push_back(std::move(r));
    return fixtures::sceneShot(rows,
                               {"--assets", assets, "--asset-pack", pack, "--no-pair", "--mode",
                                mode, "--size", size, "--frames", "30"},
                               "acting_shot_" + name);
  }

  fs::path dir;
  std::string pack, assets;
};

TEST_F(ActingShots, crew_is_seen_whole_or_as_its_bust) {
  const fixtures::Screenshot whole = shoot("whole", {}, {}, "modern", "640x360");
  const Blue w = blueOf(whole);
  EXPECT_GE(w.count, 3000) << whole.path;
  // The whole figure must cover between 30% and 50% of the height; the bust, below, must show but
  // stay under 10%.
  EXPECT_GE(spanOf(w, whole.height), 0.30) << whole.path;
  EXPECT_LE(spanOf(w, whole.height), 0.50) << whole.path;

  const fixtures::Screenshot bust = shoot("bust", names("bust", {"head"}), {}, "modern", "640x360");
  const Blue b = blueOf(bust);
  EXPECT_GT(b.count, 0) << bust.path;
  EXPECT_LT(spanOf(b, bust.height), 0.10) << bust.path;
}

TEST_F(ActingShots, a_level_its_head_does_not_show_is_not_drawn) {
  const writers::Bytes head = nums("at", {num(3), num(1), 0}) + nums("sway", {0}) +
                              writers::text("plan", testing::facePlan()) +
                              names("levels", {"crew", "self"}) + nums("level", {num(1)});
  const fixtures::Screenshot hidden =
      shoot("hidden", {}, {{"face", "head", {}, head}}, "modern", "640x360");
  EXPECT_EQ(blueOf(hidden).count, 0) << hidden.path;
}

TEST_F(ActingShots, crew_shows_in_the_low_resolution_look) {
  // 320x240 has about a third of the pixels of 640x360 (76800 against 230400), hence 600 rather
  // than 3000.
  const fixtures::Screenshot low = shoot("low", {}, {}, "ps1", "320x240");
  EXPECT_GE(blueOf(low).count, 600) << low.path;
}

}  // namespace
}  // namespace zoket::acting_shots
