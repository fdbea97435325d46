// Vehicles in the real program: a car driven by its own throttle property rolls off down the
// road, and a played character gets into a car with Triangle, hides inside it, and the camera
// chases the car.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/shells/desktop/asset_folder.h"
#include "tests/support/program_run.h"
#include "tools/writers/scene_writer.h"

namespace zoket::vehicle_shots {
namespace {

namespace fs = std::filesystem;
using writers::Bytes;
using writers::colour;
using writers::names;
using writers::num;
using writers::nums;
using writers::operator+;

class VehicleShots : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(fixtures::programPath())) GTEST_SKIP() << "the program is not built here";
  }

  fixtures::Screenshot shoot(const std::string& name, const std::vector<writers::EntityRow>& rows,
                             std::vector<std::string> more) {
    const fs::path dir = fs::path(::testing::TempDir()) / ("vehicle_shot_" + name);
    fs::create_directories(dir);
    const std::string scene = (dir / "vehicle.vks").string();
    EXPECT_TRUE(testing::writeFile(scene, writers::writeScene(rows)));
    std::vector<std::string> args = {"--assets",  testing::assetFolder("vehicle_shot_assets"),
                                     "--space",   scene,
                                     "--no-pair", "--size",
                                     "320x240",   "--mode",
                                     "modern"};
    args.insert(args.end(), more.begin(), more.end());
    return fixtures::screenshot(args, "vehicle_shot_" + name);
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

}  // namespace
}  // namespace zoket::vehicle_shots
