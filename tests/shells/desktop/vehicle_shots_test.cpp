// Vehicles in the real program: a car driven by its own throttle property rolls off down the
// road, a played character gets into a car with Triangle, hides inside it, and the camera
// chases the car, a rocket climbs away from the stage it let go, and a four-legged walker
// walks off on its own legs.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/shells/desktop/asset_folder.h"
#include "tests/support/program_run.h"
#include "tools/writers/scene_writer.h"

namespace zoket::vehicle_shots {
namespace {

using writers::Bytes;
using writers::colour;
using writers::names;
using writers::num;
using writers::nums;
using writers::operator+;

class VehicleShots : public fixtures::ProgramShots {
 protected:
  fixtures::Screenshot shoot(const std::string& name, const std::vector<writers::EntityRow>& rows,
                             std::vector<std::string> more) {
    more.insert(more.begin(), {"--assets", testing::assetFolder("vehicle_shot_assets"), "--no-pair",
                               "--size", "320x240", "--mode", "modern"});
    return fixtures::sceneShot(rows, more, "vehicle_shot_" + name);
  }
};

const writers::EntityRow kLight = {"light", "light", {}, colour("ambient", 255, 255, 255)};

writers::EntityRow ground() {
  return {"ground",
          "shape",
          {},
          names("shape", {"box"}) + nums("size", {num(200), num(1), num(200)}) +
              nums("at", {0, num(-0.5), 0}) + nums("ground", {vk::kOne}) +
              colour("colour", 60, 60, 60) + nums("unlit", {vk::kOne})};
}

// A car body of the colour at (x, y, z) with four ball wheels at z +-1.3, and more said on
// the body; a vehicle when `drive`, else only its shapes. One car a scene: the wheels' names
// are fixed.
std::vector<writers::EntityRow> car(std::string_view name, int r, int g, int b, double x, double y,
                                    double z, bool drive, Bytes more = {}) {
  Bytes body = names("shape", {"box"}) + nums("size", {num(1.6), num(0.6), num(3.6)}) +
               nums("at", {num(x), num(y), num(z)}) + colour("colour", r, g, b) +
               nums("unlit", {vk::kOne}) + more;
  if (drive) body = body + names("drive", {"wheels"});
  std::vector<writers::EntityRow> rows = {{name, "shape", {}, body}};
  const double corners[4][2] = {{0.8, 1.3}, {-0.8, 1.3}, {0.8, -1.3}, {-0.8, -1.3}};
  const char* const wheels[4] = {"wheel0", "wheel1", "wheel2", "wheel3"};
  for (int i = 0; i < 4; ++i) {
    rows.push_back({wheels[i], "shape", name,
                    names("shape", {"sphere"}) + names("role", {"wheel"}) +
                        nums("size", {num(0.7), num(0.7), num(0.7)}) +
                        nums("at", {num(corners[i][0]), 0, num(corners[i][1])}) +
                        colour("colour", 20, 20, 20) + nums("unlit", {vk::kOne})});
  }
  return rows;
}

bool red(const std::uint8_t* p) {
  return p[0] >= 180 && p[1] <= 60 && p[2] <= 60;
}

bool blue(const std::uint8_t* p) {
  return p[2] >= 180 && p[0] <= 60 && p[1] <= 60;
}

struct Blob {
  double x = -1, y = -1;  // the middle, in pixels
  int count = 0;
};

Blob blobOf(const fixtures::Screenshot& s, bool (*is)(const std::uint8_t*)) {
  Blob b;
  double x = 0, y = 0;
  for (int j = 0; j < s.height; ++j) {
    for (int i = 0; i < s.width; ++i) {
      if (!is(s.at(i, j))) continue;
      x += i;
      y += j;
      ++b.count;
    }
  }
  if (b.count > 0) b = {x / b.count, y / b.count, b.count};
  return b;
}

// A red car seen from the side by a fixed camera on its +x side: driving off from z 0 when
// `drive`, else standing at z.
std::vector<writers::EntityRow> road(bool drive, double z) {
  std::vector<writers::EntityRow> rows = {
      {"camera",
       "camera",
       {},
       nums("eye", {num(22), num(2), num(9)}) + nums("target", {0, num(0.5), num(9)}) +
           nums("sway", {0})},
      kLight,
      ground()};
  const Bytes more =
      drive ? nums("throttle", {vk::kOne}) + names("playerCamera", {"none"}) : Bytes{};
  for (const writers::EntityRow& row : car("car", 255, 0, 0, 0, 0.6, z, drive, more)) {
    rows.push_back(row);
  }
  return rows;
}

TEST_F(VehicleShots, a_car_on_full_throttle_drives_off_down_the_road) {
  const Blob near = blobOf(shoot("six", road(false, 6), {"--frames", "1"}), red);
  const Blob far = blobOf(shoot("sixteen", road(false, 16), {"--frames", "1"}), red);
  const fixtures::Screenshot driven = shoot("driven", road(true, 0), {"--frames", "120"});
  const Blob moved = blobOf(driven, red);
  ASSERT_GT(near.count, 0);
  ASSERT_GT(far.count, 0);
  ASSERT_GT(moved.count, 0) << driven.path;
  // Along +z runs to the left of a camera looking along -x.
  EXPECT_GT(near.x, far.x);
  EXPECT_LT(moved.x, near.x) << driven.path;
  EXPECT_GT(moved.x, far.x) << driven.path;
}

// A played character with a red box for a body, standing 1 m to the side of the seat of a
// blue car whose seat hides who sits in it.
std::vector<writers::EntityRow> parked() {
  std::vector<writers::EntityRow> rows = {{"camera", "camera"}, kLight, ground()};
  for (const writers::EntityRow& row : car("car", 0, 0, 255, 0, 0.6, 0, true)) {
    rows.push_back(row);
  }
  rows.push_back(
      {"seat", "group", "car",
       names("role", {"seat"}) + nums("at", {num(0.4), num(0.2), 0}) + nums("seen", {0})});
  rows.push_back(
      {"hero", "character", {}, names("player", {"third-person"}) + nums("at", {num(1.4), 0, 0})});
  rows.push_back({"body", "shape", "hero",
                  names("shape", {"box"}) + nums("size", {num(0.5), num(1.6), num(0.5)}) +
                      nums("at", {0, num(0.8), 0}) + colour("colour", 255, 0, 0) +
                      nums("unlit", {vk::kOne})});
  return rows;
}

// The same blue car standing still, seen by a fixed camera where a car's chase camera comes
// to rest: from 3 m ahead and 1.4 m up, 7 m back along (0, 0.35, -1) made unit length.
std::vector<writers::EntityRow> chased() {
  const double y = 0.6, back = 7 / 1.059481, ahead = 3, up = 1.4;
  std::vector<writers::EntityRow> rows = {
      {"camera",
       "camera",
       {},
       nums("eye", {0, num(y + up + 0.35 * back), num(ahead - back)}) +
           nums("target", {0, num(y + up), num(ahead)}) + nums("sway", {0})},
      kLight,
      ground()};
  for (const writers::EntityRow& row : car("car", 0, 0, 255, 0, y, 0, false)) {
    rows.push_back(row);
  }
  return rows;
}

TEST_F(VehicleShots, triangle_gets_the_played_character_into_the_car) {
  const fixtures::Screenshot before =
      shoot("before", parked(), {"--press", "triangle@30", "--frames", "20"});
  const fixtures::Screenshot after =
      shoot("after", parked(), {"--press", "triangle@30", "--frames", "40"});
  EXPECT_GT(blobOf(before, red).count, 0) << before.path;
  EXPECT_EQ(blobOf(after, red).count, 0) << after.path;
  // The car as the chase camera shows it; the body sits a little lower on its springs.
  const Blob car = blobOf(after, blue);
  const fixtures::Screenshot still = shoot("chased", chased(), {"--frames", "1"});
  const Blob expected = blobOf(still, blue);
  ASSERT_GT(expected.count, 0) << still.path;
  EXPECT_NEAR(car.x, expected.x, 3) << after.path;
  EXPECT_NEAR(car.y, expected.y, 6) << after.path;
  EXPECT_NEAR(car.count, expected.count, expected.count / 10) << after.path;
}

// A blue rocket rising on its own "ascend", seen from its +x side, carrying a red stage that
// goes at once (numbered 0); or, when not `flying`, only the red stage resting on the ground
// where it was let go.
std::vector<writers::EntityRow> launch(bool flying) {
  std::vector<writers::EntityRow> rows = {
      {"camera",
       "camera",
       {},
       nums("eye", {num(30), num(6), 0}) + nums("target", {0, num(6), 0}) + nums("sway", {0})},
      kLight,
      ground()};
  const Bytes stage = names("shape", {"box"}) + nums("size", {num(1.2), num(1.6), num(1.2)}) +
                      colour("colour", 255, 0, 0) + nums("unlit", {vk::kOne});
  if (!flying) {
    rows.push_back({"stage", "shape", {}, stage + nums("at", {0, 0, num(1.5)})});
    return rows;
  }
  rows.push_back({"rocket",
                  "shape",
                  {},
                  names("shape", {"box"}) + nums("size", {num(1), num(3), num(1)}) +
                      nums("at", {0, num(2.5), 0}) + names("drive", {"thrust"}) +
                      nums("ascend", {vk::kOne}) + names("playerCamera", {"none"}) +
                      colour("colour", 0, 0, 255) + nums("unlit", {vk::kOne})});
  rows.push_back(
      {"booster", "shape", "rocket",
       stage + names("role", {"stage"}) + nums("stage", {0}) + nums("at", {0, num(-1), num(1.5)})});
  return rows;
}

TEST_F(VehicleShots, a_rocket_climbs_away_from_the_stage_it_let_go) {
  const Blob start = blobOf(shoot("rocket_start", launch(true), {"--frames", "1"}), blue);
  const fixtures::Screenshot flown = shoot("rocket_flown", launch(true), {"--frames", "90"});
  const fixtures::Screenshot rest = shoot("rocket_rest", launch(false), {"--frames", "1"});
  const Blob dropped = blobOf(flown, red), resting = blobOf(rest, red);
  const Blob rocket = blobOf(flown, blue);
  ASSERT_GT(start.count, 0);
  ASSERT_GT(resting.count, 0) << rest.path;
  ASSERT_GT(dropped.count, 0) << flown.path;
  ASSERT_GT(rocket.count, 0) << flown.path;
  EXPECT_NEAR(dropped.x, resting.x, 2) << flown.path;
  EXPECT_NEAR(dropped.y, resting.y, 2) << flown.path;
  EXPECT_LT(rocket.y, start.y) << flown.path;
}

// A walker's four feet, each of its own colour.
const int kFeet[4][3] = {{0, 255, 0}, {255, 255, 0}, {0, 255, 255}, {255, 0, 255}};

// A red walker body 1.92 m over the ground on four legs, walking off along +z on its own
// throttle with a stride of 1.2 m (its right front foot is then high in its swing at 90 ticks), its
// legs' knees and feet grey boxes and its feet each of its own colour; or, when not `walking`, only
// the red body standing still at z.
std::vector<writers::EntityRow> mech(bool walking, double z, const Bytes& camera,
                                     vk::Num throttle = vk::kOne) {
  std::vector<writers::EntityRow> rows = {{"camera", "camera", {}, camera}, kLight, ground()};
  const Bytes body = names("shape", {"box"}) + nums("size", {num(2.4), num(0.8), num(2.8)}) +
                     colour("colour", 255, 0, 0) + nums("unlit", {vk::kOne});
  if (!walking) {
    rows.push_back({"mech", "shape", {}, body + nums("at", {0, num(1.92), num(z)})});
    return rows;
  }
  rows.push_back({"mech",
                  "shape",
                  {},
                  body + nums("at", {0, num(1.92), 0}) + names("drive", {"walker"}) +
                      nums("throttle", {throttle}) + nums("topSpeed", {num(2.5)}) +
                      nums("stride", {num(1.2)}) + names("playerCamera", {"none"})});
  const char* const legs[4][3] = {{"fl", "fl_knee", "fl_foot"},
                                  {"fr", "fr_knee", "fr_foot"},
                                  {"bl", "bl_knee", "bl_foot"},
                                  {"br", "br_knee", "br_foot"}};
  const double hips[4][2] = {{1, 1}, {-1, 1}, {1, -1}, {-1, -1}};
  const Bytes limb = names("shape", {"box"}) + colour("colour", 90, 90, 90) +
                     nums("unlit", {vk::kOne}) + nums("size", {num(0.15), num(0.9), num(0.15)});
  for (int i = 0; i < 4; ++i) {
    rows.push_back(
        {legs[i][0], "shape", "mech",
         limb + names("role", {"leg"}) + nums("at", {num(hips[i][0]), 0, num(hips[i][1])})});
    rows.push_back({legs[i][1], "shape", legs[i][0], limb + nums("at", {0, -vk::kOne, 0})});
    rows.push_back({legs[i][2], "shape", legs[i][1],
                    names("shape", {"box"}) + nums("size", {num(0.3), num(0.12), num(0.3)}) +
                        colour("colour", kFeet[i][0], kFeet[i][1], kFeet[i][2]) +
                        nums("unlit", {vk::kOne}) + nums("at", {0, -vk::kOne, 0})});
  }
  return rows;
}

// Seen from its +x side, far enough back to see it walk 8 m.
Bytes sideCamera() {
  return nums("eye", {num(24), num(2), num(4)}) + nums("target", {0, num(1.5), num(4)}) +
         nums("sway", {0});
}

// Level with the ground, so a planted foot's lowest row hardly depends on how far it is, and
// 30 degrees off the walking line, so no foot hides another.
Bytes footCamera() {
  return nums("eye", {num(3), num(0.05), num(2.7 + 5.2)}) +
         nums("target", {0, num(0.05), num(2.7)}) + nums("sway", {0});
}

// How far apart the lowest rows of the four feet are, in pixels.
int feetSpread(const fixtures::Screenshot& feet) {
  int lowest = 1 << 20, highest = -1;
  for (const auto& colour : kFeet) {
    int bottom = -1;
    for (int j = 0; j < feet.height; ++j) {
      for (int i = 0; i < feet.width; ++i) {
        if (feet.near(i, j, colour, 40)) bottom = j;
      }
    }
    if (bottom < 0) return -1;
    lowest = bottom < lowest ? bottom : lowest;
    highest = bottom > highest ? bottom : highest;
  }
  return highest - lowest;
}

TEST_F(VehicleShots, a_walker_walks_off_on_its_own_legs) {
  const Blob near = blobOf(shoot("mech_two", mech(false, 2, sideCamera()), {"--frames", "1"}), red);
  const Blob far =
      blobOf(shoot("mech_seven", mech(false, 7.5, sideCamera()), {"--frames", "1"}), red);
  const fixtures::Screenshot walked =
      shoot("mech_walked", mech(true, 0, sideCamera()), {"--frames", "180"});
  const Blob body = blobOf(walked, red);
  ASSERT_GT(near.count, 0);
  ASSERT_GT(far.count, 0);
  ASSERT_GT(body.count, 0) << walked.path;
  // Along +z runs to the left of a camera looking along -x.
  EXPECT_LT(body.x, near.x) << walked.path;
  EXPECT_GT(body.x, far.x) << walked.path;

  // Mid-walk one pair of feet is off the ground: the feet's lowest rows differ, where
  // standing they are level.
  const fixtures::Screenshot feet =
      shoot("mech_feet", mech(true, 0, footCamera()), {"--frames", "90"});
  const fixtures::Screenshot standing =
      shoot("mech_standing", mech(true, 0, footCamera(), 0), {"--frames", "90"});
  EXPECT_GE(feetSpread(feet), 3) << feet.path;
  EXPECT_GE(feetSpread(standing), 0) << standing.path;
  EXPECT_LE(feetSpread(standing), 1) << standing.path;
}

}  // namespace
}  // namespace zoket::vehicle_shots
