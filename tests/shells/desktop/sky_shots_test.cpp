// The backdrop, the light's style and the sky as the real program draws them on a given date
// and time, read back from screenshots.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/shells/desktop/asset_folder.h"
#include "tests/support/program_run.h"
#include "tools/writers/scene_writer.h"

namespace zoket::sky_shots {
namespace {

using writers::names;
using writers::num;
using writers::nums;
using writers::operator+;

constexpr const char* kNoon[] = {"--date", "2024-06-21", "--time", "12:00"};
constexpr const char* kNewMoon[] = {"--date", "2024-01-11", "--time", "23:00"};

writers::Bytes colour(std::string_view name, int r, int g, int b) {
  return nums(name, {num(r), num(g), num(b)});
}

// Whether every pixel of a row in the PS1 look is within one 5-bit step of the colour: the
// look keeps 5 bits a channel and its ordered dither takes a pixel down to the step below, so
// a pixel lies within 8 of the colour cut to its step. The first pixel that is not is named
// in `why`.
bool rowNear(const fixtures::Screenshot& shot, int y, const int (&want)[3], std::string& why) {
  for (int x = 0; x < shot.width; ++x) {
    const std::uint8_t* p = shot.at(x, y);
    for (int c = 0; c < 3; ++c) {
      if (std::abs(p[c] - (want[c] & ~7)) > 8) {
        why = "pixel " + std::to_string(x) + ", " + std::to_string(y) + " is " +
              std::to_string(p[0]) + " " + std::to_string(p[1]) + " " + std::to_string(p[2]);
        return false;
      }
    }
  }
  return true;
}

class SkyShots : public fixtures::ProgramShots {
 protected:
  // The program's picture of a scene of these entities, with more options after it.
  fixtures::Screenshot shoot(const std::string& name, const std::vector<writers::EntityRow>& rows,
                             std::vector<std::string> options) {
    options.insert(options.begin(),
                   {"--assets", testing::assetFolder("sky_shot_assets"), "--frames", "3"});
    return fixtures::sceneShot(rows, options, "sky_shot_" + name);
  }

  // A camera and a backdrop that follows the calendar.
  std::vector<writers::EntityRow> calendarBackdrop() {
    return {{"camera", "camera", "", {}}, {"back", "backdrop", "", nums("sky", {num(1)})}};
  }
};

TEST_F(SkyShots, the_backdrop_follows_the_calendar_in_the_ps1_look) {
  struct Case {
    const char* name;
    const char* const* when;
    int top[3];  // for the noon case; the new moon's top is only dark
    int bottom[3];
  };
  const Case cases[] = {
      {"noon", kNoon, {58, 108, 196}, {150, 184, 226}},
      {"new_moon", kNewMoon, {0, 0, 0}, {10, 14, 34}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> options = {"--mode", "ps1", "--size", "320x240"};
    options.insert(options.end(), c.when, c.when + 4);
    const fixtures::Screenshot shot = shoot(c.name, calendarBackdrop(), options);
    ASSERT_EQ(shot.height, 240) << c.name;
    std::string why;
    if (std::string(c.name) == "noon") {
      EXPECT_TRUE(rowNear(shot, 0, c.top, why)) << c.name << ": " << why;
    } else {
      // A dark top: every channel at most 24.
      for (int x = 0; x < shot.width; ++x) {
        EXPECT_LE(*std::max_element(shot.at(x, 0), shot.at(x, 0) + 3), 24) << c.name << " " << x;
      }
    }
    EXPECT_TRUE(rowNear(shot, 239, c.bottom, why)) << c.name << ": " << why;
  }
}

TEST_F(SkyShots, a_cartoon_light_flattens_the_backdrop_in_the_ps1_look) {
  const fixtures::Screenshot shot =
      shoot("cartoon",
            {{"camera", "camera", "", {}},
             {"light", "light", "", names("style", {"cartoon"})},
             {"back", "backdrop", "", colour("top", 0, 0, 90) + colour("bottom", 90, 0, 0)}},
            {"--mode", "ps1", "--size", "320x240"});
  ASSERT_EQ(shot.height, 240);
  const int top[3] = {30, 0, 60}, bottom[3] = {60, 0, 30};
  std::string why;
  EXPECT_TRUE(rowNear(shot, 0, top, why)) << why;
  EXPECT_TRUE(rowNear(shot, 239, bottom, why)) << why;
}

TEST_F(SkyShots, stars_show_on_a_moonless_night_and_not_at_noon) {
  // A camera at the origin looking toward +z and 45 degrees up.
  const writers::Bytes camera = nums("eye", {0, 0, 0}) + nums("target", {0, num(1), num(1)});
  const std::vector<writers::EntityRow> bare = {{"camera", "camera", "", camera},
                                                {"back", "backdrop", "", nums("sky", {num(1)})}};
  std::vector<writers::EntityRow> starry = bare;
  starry.push_back({"sky", "sky", "", {}});

  // Pixels of the upper half brighter than the same scene without a sky by 60 in a channel.
  const auto brighter = [&](const char* name, const char* const* when) {
    std::vector<std::string> options = {"--mode", "modern", "--size", "640x360"};
    options.insert(options.end(), when, when + 4);
    const fixtures::Screenshot with = shoot(std::string(name) + "_sky", starry, options);
    const fixtures::Screenshot without = shoot(std::string(name) + "_bare", bare, options);
    EXPECT_EQ(with.height, 360) << name;
    EXPECT_EQ(without.height, 360) << name;
    int n = 0;
    for (int y = 0; y < std::min(with.height, without.height) / 2; ++y) {
      for (int x = 0; x < std::min(with.width, without.width); ++x) {
        const std::uint8_t* a = with.at(x, y);
        const std::uint8_t* b = without.at(x, y);
        bool more = false;
        for (int c = 0; c < 3; ++c) more = more || a[c] - b[c] > 60;
        n += more ? 1 : 0;
      }
    }
    return n;
  };
  EXPECT_GE(brighter("night", kNewMoon), 5);
  EXPECT_EQ(brighter("noon", kNoon), 0);
}

}  // namespace
}  // namespace zoket::sky_shots
