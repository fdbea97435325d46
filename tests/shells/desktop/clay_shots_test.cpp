// Clay as the real program draws it: a red ball of half a metre seen from 3 m, as a mesh and
// ray-marched from its shapes, and nothing at all from a plan that makes nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "tools/writers/scene_writer.h"

namespace zoket::clay_shots {
namespace {

using writers::num;
using writers::nums;
using writers::operator+;

// The pixels that differ from the picture without the clay, and their bounding box.
struct Region {
  // left and top start at 1 << 30 and right and bottom at -1, so the first differing pixel sets
  // all four bounds; while count is 0 the box is empty, which is why the tests assert a count
  // before they use ratio().
  int count = 0, left = 1 << 30, right = -1, top = 1 << 30, bottom = -1;
  std::vector<bool> in;
  // Width over height of the bounding box in pixels; for example, columns 100..199 by rows 50..149
  // give 100 / 100 = 1.0, what a round ball gives with square pixels.
  double ratio() const { return static_cast<double>(right - left + 1) / (bottom - top + 1); }
};

// Walks shot's size and reads none at the same coordinates, so both pictures must have the same
// width and height.
Region regionOf(const fixtures::Screenshot& shot, const fixtures::Screenshot& none) {
  Region r;
  // Row-major mask, index y * width + x, so regions of two shots of one size line up index for
  // index.
  r.in.assign(static_cast<size_t>(shot.width) * shot.height, false);
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      const std::uint8_t* a = shot.at(x, y);
      const std::uint8_t* b = none.at(x, y);
      bool differs = false;
      // The bytes promote to int before subtracting, so std::abs sees negative differences; a
      // channel moving from 100 to 117 counts, and 100 to 116 does not.
      for (int c = 0; c < 3; ++c) differs = differs || std::abs(a[c] - b[c]) > 16;
      if (!differs) continue;
      r.in[static_cast<size_t>(y) * shot.width + x] = true;
      ++r.count;
      r.left = x < r.left ? x : r.left;
      r.right = x > r.right ? x : r.right;
      r.top = y < r.top ? y : r.top;
      r.bottom = y > r.bottom ? y : r.bottom;
    }
  }
  return r;
}

class ClayShots : public fixtures::ProgramShots {
 protected:
  // Clears the mesh switch after each test so a choice made by one test does not carry over to the
  // next in the same process.
  void TearDown() override { ::unsetenv("ZOKET_CLAY_MESH"); }

  // The scene with the clay of that plan (none when empty), as a mesh or ray-marched.
  fixtures::Screenshot shoot(const std::string& name, const std::string& plan, bool mesh,
                             const char* size) {
    // The eye sits 1 m up and 3 m back, looking at (0, 1, 0), which is where kPlan puts the ball,
    // so the ball lands in the middle of the picture.
    std::vector<writers::EntityRow> rows = {
        {"camera",
         "camera",
         {},
         nums("eye", {0, num(1), num(3)}) + nums("target", {0, num(1), 0}) + nums("sway", {0})}};
    // An empty plan adds no clay row, which gives the picture that the others are compared
    // against.
    if (!plan.empty()) rows.push_back({"lump", "clay", {}, writers::text("plan", plan)});
    // Set or cleared before sceneShot runs the program, so the environment holds the chosen mode
    // when that call runs.
    if (mesh) {
      ::setenv("ZOKET_CLAY_MESH", "1", 1);
    } else {
      ::unsetenv("ZOKET_CLAY_MESH");
    }
    return fixtures::sceneShot(rows, {"--frames", "3", "--mode", "modern", "--size", size},
                               "clay_shot_" + name);
  }
};

// The first line names a colour and the ball line uses it by name; the last test drops the first
// line.
const char kPlan[] = "c red d1432f\nball 0 1 0 0.5 red\n";

TEST_F(ClayShots, a_red_ball_shows_round_as_a_mesh) {
  const fixtures::Screenshot none = shoot("none", "", true, "640x360");
  const fixtures::Screenshot shot = shoot("mesh", kPlan, true, "640x360");
  ASSERT_EQ(shot.width, 640);
  // (320, 180) is the centre pixel of 640x360: it must be strongly red and weak in green and blue.
  const std::uint8_t* middle = shot.at(320, 180);
  EXPECT_GE(middle[0], 150) << shot.path;
  EXPECT_LE(middle[1], 80) << shot.path;
  EXPECT_LE(middle[2], 80) << shot.path;
  const Region r = regionOf(shot, none);
  // A tolerance of 0.05 means the box's width and height differ by about 5 % at most.
  ASSERT_GT(r.count, 1000) << shot.path;
  EXPECT_NEAR(r.ratio(), 1.0, 0.05)
      << shot.path << " " << r.left << ".." << r.right << " x " << r.top << ".." << r.bottom;
}

// Both modes are shot at the same small size so their masks index alike; only pixels in exactly
// one mask count.
TEST_F(ClayShots, the_ray_marched_ball_covers_the_mesh) {
  const fixtures::Screenshot none = shoot("small_none", "", false, "320x180");
  const fixtures::Screenshot mesh = shoot("small_mesh", kPlan, true, "320x180");
  const fixtures::Screenshot marched = shoot("small_marched", kPlan, false, "320x180");
  const Region a = regionOf(mesh, none), b = regionOf(marched, none);
  ASSERT_GT(a.count, 500) << mesh.path;
  int apart = 0;
  for (size_t i = 0; i < a.in.size(); ++i) apart += a.in[i] != b.in[i] ? 1 : 0;
  // The limit is 3 % of the mesh's pixels, checked without division: a count of 2000 allows 60
  // pixels apart.
  EXPECT_LE(apart * 100, a.count * 3)
      << mesh.path << " " << marched.path << ": " << apart << " of " << a.count;
}

TEST_F(ClayShots, a_plan_without_its_colour_draws_nothing) {
  const fixtures::Screenshot none = shoot("bare_none", "", true, "320x180");
  const fixtures::Screenshot shot = shoot("uncoloured", "ball 0 1 0 0.5 red\n", true, "320x180");
  ASSERT_EQ(shot.width, 320);
  // The ball's colour is missing, so the picture must match the empty one exactly, with not a
  // single pixel differing.
  EXPECT_EQ(shot.differing(none), 0) << shot.path;
}

}  // namespace
}  // namespace zoket::clay_shots
