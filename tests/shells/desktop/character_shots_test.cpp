// A character as a talking head's level, in the real program: while its model is missing the
// head shows its own plan; once a received pack holds the model, the ready character is the
// level shown and the plan is not drawn.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/shells/desktop/asset_folder.h"
#include "tests/shells/desktop/face_plan.h"
#include "tests/support/program_run.h"
#include "tools/writers/bundle_writer.h"
#include "tools/writers/character_models.h"
#include "tools/writers/scene_writer.h"

namespace zoket::character_shots {
namespace {

namespace fs = std::filesystem;
using writers::names;
using writers::nums;
using writers::operator+;

// The skin colour counted in the shots.
constexpr int kSkin[3] = {224, 176, 144};

// Counts pixels within 12 of kSkin, which the head's plan draws and the crew character does not.
int skinPixels(const fixtures::Screenshot& picture) {
  int n = 0;
  for (int y = 0; y < picture.height; ++y)
    for (int x = 0; x < picture.width; ++x) n += picture.near(x, y, kSkin, 12) ? 1 : 0;
  return n;
}

class CharacterShots : public fixtures::ProgramShots {
 protected:
  void SetUp() override {
    ProgramShots::SetUp();
    if (IsSkipped()) return;
    // The folder is emptied first so files left by an earlier run cannot change the shots.
    dir = fs::path(::testing::TempDir()) / "character_shots";
    fs::remove_all(dir);
    fs::create_directories(dir);
    scene = (dir / "scene.vks").string();
    // The head's levels list crew before self.
    const writers::Bytes head = nums("at", {0, 0, writers::num(-1.2)}) + nums("sway", {0}) +
                                nums("blinks", {0}) + writers::text("plan", testing::facePlan()) +
                                names("levels", {"crew", "self"});
    EXPECT_TRUE(testing::writeFile(
        scene, writers::writeScene({{"face", "head", "", head},
                                    {"crew", "character", "", names("model", {"crew"})}})));
    pack = (dir / "crew.vkl").string();
    // The pack holds the crew model under the name the character asks for.
    EXPECT_TRUE(testing::writeFile(
        pack, writers::writeBundle({{"crew", writers::writeModel(writers::crewSpec())}})));
  }
  void TearDown() override {
    std::error_code e;
    fs::remove_all(dir, e);
  }

  fixtures::Screenshot shoot(const std::string& name, bool withPack) {
    std::vector<std::string> args = {"--space", scene,      "--no-pair", "--size",
                                     "320x240", "--frames", "30"};
    // Only with the pack does the character find its model and become ready.
    if (withPack) args.insert(args.end(), {"--asset-pack", pack});
    return fixtures::screenshot(args, "character_shot_" + name);
  }

  fs::path dir;
  std::string scene, pack;
};

TEST_F(CharacterShots, a_ready_character_is_the_level_shown_in_place_of_the_plan) {
  // Without the pack the model is missing, so the head draws its own plan and at least 2000 skin
  // pixels appear.
  EXPECT_GE(skinPixels(shoot("missing", false)), 2000);
  // With the pack the ready character is shown in the plan's place, so no skin pixel may remain.
  EXPECT_EQ(skinPixels(shoot("ready", true)), 0);
}

}  // namespace
}  // namespace zoket::character_shots
