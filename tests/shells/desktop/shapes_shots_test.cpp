// Shapes as the real program draws them, read back from screenshots of a camera 3 m from the
// origin looking at it: an unlit box in every look, a sphere inside the box's outline, and a
// lit box under a red ambient light and a blue lamp.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/shells/desktop/asset_folder.h"
#include "tests/support/program_run.h"
#include "tools/writers/scene_writer.h"

namespace zoket::shapes_shots {
namespace {

using writers::Bytes;
using writers::colour;
using writers::names;
using writers::num;
using writers::nums;
using writers::operator+;

bool red(const std::uint8_t* p) {
  return p[0] >= 200 && p[1] <= 40 && p[2] <= 40;
}

struct Look {
  const char* name;
  const char* mode;
  const char* size;
};
constexpr Look kLooks[] = {
    {"ps1", "ps1", "320x240"},
    {"dc", "dc", "640x480"},
    {"modern", "modern", "640x360"},
};

class ShapeShots : public fixtures::ProgramShots {
 protected:
  // A screenshot of the camera and these entities.
  fixtures::Screenshot shoot(const std::string& name, std::vector<writers::EntityRow> rows,
                             const Look& look) {
    rows.insert(rows.begin(),
                {"camera", "camera", {}, nums("at", {0, 0, num(3)}) + nums("sway", {0})});
    return fixtures::sceneShot(rows,
                               {"--assets", testing::assetFolder("shape_shot_assets"), "--mode",
                                look.mode, "--size", look.size, "--frames", "3"},
                               "shape_shot_" + name);
  }
};

// How far the red reaches from the middle, right and up, in pixels.
void redReach(const fixtures::Screenshot& shot, int& across, int& up) {
  const int mx = shot.width / 2, my = shot.height / 2;
  across = 0;
  while (mx + across + 1 < shot.width && red(shot.at(mx + across + 1, my))) ++across;
  up = 0;
  while (my - up - 1 >= 0 && red(shot.at(mx, my - up - 1))) ++up;
}

TEST_F(ShapeShots, an_unlit_box_shows_in_every_look_and_a_sphere_stays_inside_its_outline) {
  const Bytes plain = colour("colour", 255, 0, 0) + nums("unlit", {num(1)});
  for (const Look& look : kLooks) {
    SCOPED_TRACE(look.name);
    const fixtures::Screenshot box =
        shoot(std::string("box_") + look.name, {{"s", "shape", {}, plain}}, look);
    const fixtures::Screenshot ball =
        shoot(std::string("sphere_") + look.name,
              {{"s", "shape", {}, plain + names("shape", {"sphere"})}}, look);
    ASSERT_GT(box.width, 0);
    ASSERT_EQ(ball.width, box.width);
    const int mx = box.width / 2, my = box.height / 2;
    EXPECT_TRUE(red(box.at(mx, my)));
    EXPECT_TRUE(red(ball.at(mx, my)));

    // Inside the box's front face and outside the sphere's outline.
    int across = 0, up = 0;
    redReach(box, across, up);
    ASSERT_GT(across, 4);
    ASSERT_GT(up, 4);
    const int x = mx + across * 9 / 10, y = my - up * 9 / 10;
    EXPECT_TRUE(red(box.at(x, y))) << x << ", " << y;
    EXPECT_FALSE(red(ball.at(x, y))) << x << ", " << y;
  }
}

TEST_F(ShapeShots, a_lit_box_takes_the_ambient_light_and_a_lamp_before_it) {
  const writers::EntityRow light = {
      "light",
      "light",
      {},
      colour("ambient", 255, 0, 0) + colour("sun", 0, 0, 0) + colour("moon", 0, 0, 0)};
  const writers::EntityRow box = {
      "s", "shape", {}, colour("colour", 255, 255, 255) + nums("unlit", {0})};
  const writers::EntityRow lamp = {
      "lamp",
      "lamp",
      {},
      colour("colour", 0, 0, 255) + nums("level", {num(4)}) + nums("at", {0, 0, num(1.1)})};

  // Red ambient light alone, in the Dreamcast look and the modern one.
  fixtures::Screenshot ambient;
  for (const Look& look : {kLooks[1], kLooks[2]}) {
    fixtures::Screenshot shot = shoot(std::string("ambient_") + look.name, {light, box}, look);
    ASSERT_GT(shot.width, 0) << look.name;
    const std::uint8_t* p = shot.at(shot.width / 2, shot.height / 2);
    EXPECT_GE(p[0] - p[1], 80) << look.name << ": " << int(p[0]) << " " << int(p[1]);
    EXPECT_GE(p[0] - p[2], 80) << look.name << ": " << int(p[0]) << " " << int(p[2]);
    ambient = std::move(shot);
  }

  // A blue lamp 0.6 m before the face. Lamps light per pixel, so in the modern look: the
  // Dreamcast look lights its vertices by the ambient, sun and point light alone.
  const fixtures::Screenshot lit = shoot("lamp", {light, box, lamp}, kLooks[2]);
  ASSERT_GT(ambient.width, 0);
  ASSERT_EQ(lit.width, ambient.width);
  const std::uint8_t* p = ambient.at(ambient.width / 2, ambient.height / 2);
  const std::uint8_t* q = lit.at(lit.width / 2, lit.height / 2);
  EXPECT_GE(q[2] - p[2], 40) << int(p[2]) << " to " << int(q[2]);
}

}  // namespace
}  // namespace zoket::shapes_shots
