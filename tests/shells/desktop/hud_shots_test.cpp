// The hud kind drawn by the real program over a played box with a health piece, in every view
// mode: the pictures against reference PNGs, and the health bar where the text's width puts it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/words/font.h"
#include "tests/shells/desktop/asset_folder.h"
#include "tests/support/program_run.h"
#include "tests/support/reference_pictures.h"
#include "tools/writers/props_writer.h"
#include "tools/writers/scene_writer.h"

namespace zoket::hud_shots {
namespace {

namespace fs = std::filesystem;
using writers::Bytes;
using writers::names;
using writers::num;
using writers::nums;
using writers::operator+;

const fs::path kPictures = fs::path(__FILE__).parent_path() / "pictures";
constexpr int kWidth = 320;
constexpr int kHeight = 240;

Bytes colour(const char* name, int r, int g, int b) {
  return nums(name, {num(r), num(g), num(b)});
}

std::vector<writers::EntityRow> scene() {
  return {
      // One metre from the eye to its target, so a pin's numbers are the screen's own.
      {"camera",
       "camera",
       {},
       nums("eye", {0, num(1.5), num(4)}) + nums("target", {0, num(0.9), num(3.2)}) +
           nums("sway", {0})},
      {"light", "light", {}, colour("ambient", 255, 255, 255)},
      {"ground",
       "shape",
       {},
       names("shape", {"box"}) + nums("size", {num(40), num(1), num(40)}) +
           nums("at", {0, num(-0.5), 0}) + colour("colour", 40, 50, 90) + nums("unlit", {4096})},
      {"hero",
       "shape",
       {},
       names("shape", {"box"}) + nums("size", {num(0.8), num(0.8), num(0.8)}) +
           colour("colour", 200, 40, 40) + nums("unlit", {4096}) + names("player", {"top-down"}) +
           names("playerCamera", {"none"}) + nums("at", {0, 0, 0})},
      {"life", "health", "hero", nums("amount", {num(60)})},
      {"hud", "hud"},
  };
}

struct Mode {
  const char* name;
  int tolerance;  // as the renderer's own reference pictures: a five-bit step in the PS1 look
  double tall;    // the letters' height over the default
};
constexpr Mode kModes[] = {{"ps1", 8, 5530.0 / 4096}, {"dreamcast", 2, 1}, {"modern", 2, 1}};

class HudShots : public fixtures::ProgramShots {};

// The bar's green fill, (90, 210, 90) before each look's grading.
bool barGreen(const std::uint8_t* p) {
  return p[1] >= 150 && p[1] - p[0] >= 60 && p[1] - p[2] >= 60;
}

TEST_F(HudShots, a_hud_over_a_played_box_matches_its_pictures_in_every_view_mode) {
  const fs::path dir = fs::path(::testing::TempDir()) / "hud_shots";
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string file = (dir / "hud.vks").string();
  ASSERT_TRUE(testing::writeFile(file, writers::writeScene(scene())));
  const std::string assets = testing::assetFolder("hud_shot_assets");
  const fs::path shipped = fs::path(fixtures::programPath()).parent_path() / "assets";
  for (const char* font : {"font.vkf", "light.vkf"}) {
    fs::copy_file(shipped / font, fs::path(assets) / font, fs::copy_options::overwrite_existing);
  }
  const std::string fontBytes = fixtures::fileText((shipped / "font.vkf").string());
  std::vector<std::uint32_t> aligned((fontBytes.size() + 3) / 4);
  std::memcpy(aligned.data(), fontBytes.data(), fontBytes.size());
  vk::Font font;
  ASSERT_TRUE(font.open(aligned.data(), fontBytes.size()));

  for (const Mode& m : kModes) {
    const fixtures::Screenshot shot =
        fixtures::screenshot({"--assets", assets, "--space", file, "--no-pair", "--mode", m.name,
                              "--size", "320x240", "--frames", "10"},
                             std::string("hud_shot_") + m.name);
    ASSERT_EQ(shot.width, kWidth) << m.name;
    ASSERT_EQ(shot.height, kHeight) << m.name;
    fixtures::expectPicture(kPictures, std::string("hud_") + m.name, shot.width, shot.height,
                            shot.rgb, m.tolerance);

    // The letters are 0.04 of the screen tall; the bar starts the text's width and 0.4 of a
    // letter from the pin's left edge at -0.92.
    const double letter = 0.04 * kHeight * m.tall;
    const double width = static_cast<double>(font.width("Health 60")) / font.units();
    const double x0 = (1 - 0.92) / 2 * kWidth + (width + 0.4) * letter;
    int left = -1;
    for (int x = 0; x < kWidth / 2 && left < 0; ++x) {
      for (int y = 0; y < kHeight / 4; ++y) {
        if (barGreen(shot.at(x, y))) {
          left = x;
          break;
        }
      }
    }
    ASSERT_GE(left, 0) << m.name << " shows no bar: " << shot.path;
    EXPECT_LE(std::abs(left - x0), 1.0)
        << m.name << ": at " << left << ", not " << x0 << ": " << shot.path;
  }
}

}  // namespace
}  // namespace zoket::hud_shots
