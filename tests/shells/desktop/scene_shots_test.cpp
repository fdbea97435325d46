// The built-in scenes as the real program draws them in each look, with its own asset folder:
// the first 3D template stands on its floor with its three solids in view, and the lamp-lit
// scenes stay readable in the looks that light by vertex and see none of their lamps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tests/support/program_run.h"

namespace zoket::scene_shots {
namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 360;
constexpr const char* kLooks[] = {"ps1", "dc", "modern"};

class SceneShots : public fixtures::ProgramShots {
 protected:
  void SetUp() override {
    ProgramShots::SetUp();
    // The program reads the date and time given as local ones: in UTC, midsummer noon is
    // noon at the clock's place, so that scenes lit by the sky are lit alike at every run.
    ::setenv("TZ", "UTC", 1);
  }
};

// The scene drawn at 640 x 360 after 30 frames.
fixtures::Screenshot shoot(const std::string& scene, const std::string& look) {
  return fixtures::screenshot({"--scene", scene, "--mode", look, "--size", "640x360", "--frames",
                               "30", "--date", "2026-06-21", "--time", "12:00", "--mute"},
                              "scene_" + scene + "_" + look);
}

// The columns the picture fills: the 4:3 looks stand in the middle of a wider window.
struct Columns {
  int from, to;
};
Columns pictureOf(const std::string& look) {
  if (look == "modern") return {0, kWidth};
  const int wide = kHeight * 4 / 3;
  return {(kWidth - wide) / 2, (kWidth + wide) / 2};
}

double luminance(const std::uint8_t* p) {
  return 0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2];
}

double meanLuminance(const fixtures::Screenshot& shot, Columns c) {
  double sum = 0;
  for (int y = 0; y < shot.height; ++y) {
    for (int x = c.from; x < c.to; ++x) sum += luminance(shot.at(x, y));
  }
  return sum / (static_cast<double>(c.to - c.from) * shot.height);
}

bool grey(const std::uint8_t* p) {
  const int most = std::max({p[0], p[1], p[2]}), least = std::min({p[0], p[1], p[2]});
  return most >= 40 && most - least <= 40;
}
bool red(const std::uint8_t* p) {
  return p[0] >= 120 && p[0] - p[1] >= 60 && p[0] - p[2] >= 60;
}
bool blue(const std::uint8_t* p) {
  return p[2] >= 120 && p[2] - p[0] >= 60;
}
bool yellow(const std::uint8_t* p) {
  return p[0] >= 120 && p[1] >= 100 && p[0] - p[2] >= 70 && p[1] - p[2] >= 50;
}

// The template's checkered floor fills the bottom tenth of the picture, and its box, ball
// and cylinder stand on it. A blue under the floor's edge is the ball, not the sky.
TEST_F(SceneShots, basic_3d_stands_its_solids_on_a_floor_in_every_look) {
  for (const char* look : kLooks) {
    const fixtures::Screenshot shot = shoot("basic-3d", look);
    ASSERT_EQ(shot.width, kWidth) << look;
    ASSERT_EQ(shot.height, kHeight) << look;
    const Columns c = pictureOf(look);
    int notFloor = 0;
    for (int y = kHeight - kHeight / 10; y < kHeight; ++y) {
      for (int x = c.from; x < c.to; ++x) notFloor += grey(shot.at(x, y)) ? 0 : 1;
    }
    EXPECT_EQ(notFloor, 0) << look << ": the bottom tenth is not all floor, in " << shot.path;

    int box = 0, ball = 0, drum = 0;
    for (int x = c.from; x < c.to; ++x) {
      bool floorAbove = false;
      for (int y = 0; y < kHeight; ++y) {
        const std::uint8_t* p = shot.at(x, y);
        floorAbove = floorAbove || grey(p);
        box += red(p) ? 1 : 0;
        ball += floorAbove && blue(p) ? 1 : 0;
        drum += yellow(p) ? 1 : 0;
      }
    }
    EXPECT_GE(box, 400) << look << " in " << shot.path;
    EXPECT_GE(ball, 400) << look << " in " << shot.path;
    EXPECT_GE(drum, 400) << look << " in " << shot.path;
  }
}

// What each lamp-lit scene must still show, besides being half as bright as in the modern
// look: its subject, by the colours and places it has in every look.
struct Reading {
  const char* scene;
  const char* says;
  bool (*reads)(const fixtures::Screenshot&, Columns);
};

// The corridor is closed at its far end, in the middle of the picture: the empty backdrop
// does not show through there.
bool closedCorridor(const fixtures::Screenshot& shot, Columns) {
  const int backdrop[3] = {40, 60, 90};
  for (int y = kHeight / 2 - 40; y < kHeight / 2 + 40; ++y) {
    for (int x = kWidth / 2 - 40; x < kWidth / 2 + 40; ++x) {
      if (shot.near(x, y, backdrop, 6)) return false;
    }
  }
  return true;
}

// The statue in the middle of the picture is lit, not a silhouette.
bool litStatue(const fixtures::Screenshot& shot, Columns) {
  double sum = 0;
  for (int y = kHeight / 2 - 10; y < kHeight / 2 + 10; ++y) {
    for (int x = kWidth / 2 - 10; x < kWidth / 2 + 10; ++x) sum += luminance(shot.at(x, y));
  }
  return sum / 400 >= 110;
}

// The room's grid lines glow a light cyan.
bool glowingLines(const fixtures::Screenshot& shot, Columns c) {
  int lines = 0;
  for (int y = 0; y < shot.height; ++y) {
    for (int x = c.from; x < c.to; ++x) {
      const std::uint8_t* p = shot.at(x, y);
      lines += p[2] >= 200 && p[1] >= 150 && p[0] <= 160 ? 1 : 0;
    }
  }
  return lines >= 1000;
}

// Light words stand on a dark ground that is not black.
bool wordsOnDark(const fixtures::Screenshot& shot, Columns c) {
  int words = 0;
  for (int y = 0; y < shot.height; ++y) {
    for (int x = c.from; x < c.to; ++x) words += luminance(shot.at(x, y)) >= 180 ? 1 : 0;
  }
  const double mean = meanLuminance(shot, c);
  return words >= 200 && mean >= 20 && mean <= 80;
}

TEST_F(SceneShots, lamp_lit_scenes_keep_half_their_light_in_the_vertex_lit_looks) {
  const Reading readings[] = {
      {"corridor", "a corridor closed at its far end", closedCorridor},
      {"studio", "a lit statue in the middle", litStatue},
      {"holodeck", "glowing grid lines", glowingLines},
      {"maintenance", "light words on a dark ground", wordsOnDark},
  };
  for (const Reading& r : readings) {
    const fixtures::Screenshot modern = shoot(r.scene, "modern");
    ASSERT_EQ(modern.width, kWidth) << r.scene;
    const double full = meanLuminance(modern, pictureOf("modern"));
    EXPECT_TRUE(r.reads(modern, pictureOf("modern")))
        << r.scene << " in the modern look shows no " << r.says << ": " << modern.path;
    for (const char* look : {"ps1", "dc"}) {
      const fixtures::Screenshot shot = shoot(r.scene, look);
      ASSERT_EQ(shot.width, kWidth) << r.scene << " " << look;
      const double mean = meanLuminance(shot, pictureOf(look));
      EXPECT_GE(mean, full / 2) << r.scene << " in " << look << " against " << full
                                << " in the modern look: " << shot.path;
      EXPECT_TRUE(r.reads(shot, pictureOf(look)))
          << r.scene << " in " << look << " shows no " << r.says << ": " << shot.path;
    }
  }
}

}  // namespace
}  // namespace zoket::scene_shots
