// Orbiting and flying the scene's first camera through set operations.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "engine/core/hash.h"
#include "engine/core/space.h"
#include "tests/support/scenes.h"
#include "tests/support/units.h"
#include "tools/writers/props_writer.h"

namespace vk {
namespace {

using namespace literals;
using writers::Bytes;
using writers::EntityRow;
using writers::nums;
using writers::operator+;

// Wrapping subtraction keeps a far-flung eye from overflowing before `length` saturates. A missing
// eye or target reads as the empty default, so a camera with only an eye is measured from that
// default.
Num distanceOf(const Entity& cam) {
  return length(wrapSub(cam.props.vec3("eye"_h, {}), cam.props.vec3("target"_h, {})));
}

// Each case orbits the first camera once from a fresh scene and checks the resulting eye distance,
// the first area value and, where an area is written, the focus.
TEST(CameraMoves, orbit_follows_the_table_of_distances_and_limits) {
  struct Case {
    const char* what;
    Bytes props;
    Num zoom, pitchBy, nearest;
    Num distance;  // expected, within 8 units
    Num area;      // expected first area value, 0 when none is written
  };
  const Bytes tenBack = nums("eye", {0, 0, 10 * kM}) + nums("target", {0, 0, 0});
  // Worked values: 3686/4096 is about 0.9, so far 8 m caps 10 m at 8*3686 = 29488 units. Far 10 m
  // caps at 10*3686 = 36860, which zoom 8192 (double, about 20 m) would pass. Zoom 2048 halves 10
  // m to 5 m, area 4 m to 2 m and focus 10 m to 5 m. An eye 819 units (0.2 m) off with nearest 1 m
  // stays at 819 under zoom 4096.
  const Case cases[] = {
      {"only the pitch limits: the eye stays", tenBack + nums("far", {64 * kM}), 0, 0, 0, 10 * kM,
       0},
      {"further than 0.9 of far is pulled in", tenBack + nums("far", {8 * kM}), 0, 0, 0,
       (8 * kM * 3686) >> 12, 0},
      {"zoom 2048 halves the distance, area and focus",
       tenBack + nums("area", {4 * kM, 2 * kM}) + nums("focus", {10 * kM}), 2048, 0, 0, 5 * kM,
       2 * kM},
      {"with far 10 zoom 8192 stops at 36860", tenBack + nums("far", {10 * kM}), 8192, 0, 0, 36860,
       0},
      {"0.2 m off with nearest 1 m stays", nums("eye", {0, 0, 819}), 4096, 0, kM, 819, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fixtures::Scene scene;
    ASSERT_TRUE(scene.load({{"cam", "camera", {}, c.props}}));
    const Vec3 targetBefore = scene.find("cam")->props.vec3("target"_h, {1, 1, 1});
    // Pitch limits of -90 and 90 degrees leave only the zoom, the far cap and the nearest distance
    // to change the distance.
    EXPECT_TRUE(scene.space->orbit(0, c.pitchBy, c.zoom, 0, 0, -90 * kM, 90 * kM, c.nearest));
    const Entity& cam = *scene.find("cam");
    EXPECT_LE(std::abs(distanceOf(cam) - c.distance), 8);
    // A non-zero default makes a newly written target show up. Where no target exists, both reads
    // return that same default.
    EXPECT_EQ(cam.props.vec3("target"_h, {1, 1, 1}), targetBefore);  // no target applied
    EXPECT_EQ(cam.props.at("area"_h, 0, 0), c.area);
    if (c.area != 0) {
      // The focus starts at 10 m in the only case with an area, and zoom 2048 halves it.
      EXPECT_LE(std::abs(cam.props.num("focus"_h, 0) - 5 * kM), 2);
    }
  }
}

TEST(CameraMoves, pitch_stops_at_its_limit_and_fly_moves_eye_and_target) {
  fixtures::Scene scene;
  ASSERT_TRUE(
      scene.load({{"cam", "camera", {}, nums("eye", {0, 0, 10 * kM}) + nums("target", {0, 0, 0})},
                  {"second", "camera", {}, nums("eye", {0, 0, 10 * kM})}}));
  Space& s = *scene.space;
  const Entity& cam = *scene.find("cam");
  // Asking for 80 degrees of pitch with a 30 degree limit stops at 30 degrees. A 10 m arm there
  // lifts the eye by 10 * sin 30 = 5 m, or 20480 units.
  ASSERT_TRUE(s.orbit(0, 80 * kM, 0, 0, 0, -30 * kM, 30 * kM, 0));
  const Vec3 eye = cam.props.vec3("eye"_h, {});
  EXPECT_NEAR(eye.y / 4096.0, 5.0, 0.01);  // 10 m at 30 degrees

  // Reloading resets both cameras. `s` is still used afterwards, so the test relies on `load`
  // keeping the same Space.
  ASSERT_TRUE(
      scene.load({{"cam", "camera", {}, nums("eye", {0, 0, 10 * kM}) + nums("target", {0, 0, 0})},
                  {"second", "camera", {}, nums("eye", {0, 0, 10 * kM})}}));
  const Entity& flyer = *scene.find("cam");
  // Flying 1 m moves the eye and the target together toward -z: the eye goes from 10 m to 9 m and
  // the target from 0 to -1 m, with no vertical drift.
  ASSERT_TRUE(s.fly(0, 0, kM, 0, 0, -90 * kM, 90 * kM, 0));
  const Vec3 moved = flyer.props.vec3("eye"_h, {}), target = flyer.props.vec3("target"_h, {});
  EXPECT_LE(std::abs(moved.z - 9 * kM), 4);
  EXPECT_LE(std::abs(target.z + kM), 4);
  EXPECT_LE(std::abs(moved.y), 4);
  // Only the first camera moves.
  EXPECT_EQ(scene.find("second")->props.vec3("eye"_h, {}), (Vec3{0, 0, 10 * kM}));
}

// Each case lacks something an orbit or a fly needs. Both moves must refuse without counting a
// problem and without writing an area.
TEST(CameraMoves, refuse_without_a_camera_an_eye_or_a_distance) {
  struct Case {
    const char* what;
    std::vector<EntityRow> rows;
  };
  const Case cases[] = {
      {"no camera", {{"g", "group"}}},
      {"no eye", {{"cam", "camera", {}, nums("target", {kM, 0, 0})}}},
      {"an eye 40 units from its target", {{"cam", "camera", {}, nums("eye", {40, 0, 0})}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fixtures::Scene scene;
    ASSERT_TRUE(scene.load(c.rows));
    // A refusal is expected to leave the problem counter as it was, so it is read before the
    // moves.
    const u32 before = scene.space->problems;
    EXPECT_FALSE(scene.space->orbit(10 * kM, 0, 2048, kM, 0, -90 * kM, 90 * kM, 0));
    EXPECT_FALSE(scene.space->fly(10 * kM, 0, kM, 0, 0, -90 * kM, 90 * kM, 0));
    EXPECT_EQ(scene.space->problems, before);
    if (const Entity* cam = scene.find("cam")) {
      // The zoom of 2048 would have written an area had the orbit gone ahead.
      EXPECT_EQ(cam->props.find("area"_h), nullptr);
    }
  }
}

}  // namespace
}  // namespace vk
