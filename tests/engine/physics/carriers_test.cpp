// Carriers: a mover recorded on a platform is carried by what the platform did since the
// tick before, and by nothing once the record is older, the table is full or the platform
// is gone.
#include "engine/physics/carriers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "engine/core/hash.h"
#include "engine/core/space.h"
#include "tests/support/scenes.h"
#include "tools/writers/props_writer.h"

namespace vk::player {
namespace {

using namespace literals;
using writers::num;

// Each test starts with one group, "platform", placed at (2, 0, -1) with "turn" 0 and the tick at
// 100. The platform is found by the id writers::id gives its name.
struct Carriage : ::testing::Test {
  fixtures::Kinds kinds;
  fixtures::Scene scene;
  u32 platform = writers::id("platform");

  void SetUp() override {
    writers::Bytes props;
    writers::putNums(props, "at", {num(2), 0, num(-1)});
    writers::putNums(props, "turn", {0});
    ASSERT_TRUE(scene.load({{"platform", "group", {}, props}}));
    scene.space->tick = 100;
  }
  // Sets the platform's single "turn" value in degrees, which placed() then reports.
  void turnBy(double degrees) {
    const Num turn[1] = {num(degrees)};
    scene.space->set(platform, "turn"_h, turn, 1);
  }
  Mat34 platformNow() {
    Mat34 m;
    EXPECT_TRUE(scene.space->placed(*scene.space->find(platform), m));
    return m;
  }
};

// Each axis is checked on its own against within, in raw units.
bool near(Vec3 a, Vec3 b, Num within) {
  return std::abs(a.x - b.x) <= within && std::abs(a.y - b.y) <= within &&
         std::abs(a.z - b.z) <= within;
}

// Mover 7 is recorded at tick 100. After a 10-degree turn and a step to tick 101, carried must map
// where the point was to where it is now, within 2 units.
TEST_F(Carriage, turn_a_mover_with_its_platform) {
  const Vec3 onIt{num(1), 0, 0};  // in the platform's own terms
  const Vec3 before = apply(platformNow(), onIt);
  standsOn(*scene.space, 7, platform);
  turnBy(10);
  ++scene.space->tick;
  const Vec3 after = apply(carried(*scene.space, 7), before);
  EXPECT_TRUE(near(after, apply(platformNow(), onIt), 2))
      << after.x << " " << after.y << " " << after.z;
  EXPECT_FALSE(near(after, before, 100));
  // Another mover was never recorded.
  EXPECT_EQ(carried(*scene.space, 8), Mat34{});
}

// Two ticks on, the record is too old and carried gives Mat34{}. A fresh record one tick old
// carries until the platform is no longer live.
TEST_F(Carriage, carry_nothing_from_an_older_record_or_a_gone_carrier) {
  standsOn(*scene.space, 7, platform);
  turnBy(10);
  scene.space->tick += 2;
  EXPECT_EQ(carried(*scene.space, 7), Mat34{});

  standsOn(*scene.space, 7, platform);
  turnBy(20);
  ++scene.space->tick;
  EXPECT_NE(carried(*scene.space, 7), Mat34{});
  scene.space->find(platform)->live = 0;
  EXPECT_EQ(carried(*scene.space, 7), Mat34{});
}

TEST_F(Carriage, hold_32_movers_and_forget_one_that_steps_off) {
  // With 33 movers on one platform the table keeps 32, so mover 33 is never carried.
  for (u32 mover = 1; mover <= 33; ++mover) standsOn(*scene.space, mover, platform);
  EXPECT_EQ(scene.space->carriers.count, 32);
  turnBy(10);
  ++scene.space->tick;
  EXPECT_NE(carried(*scene.space, 32), Mat34{});
  EXPECT_EQ(carried(*scene.space, 33), Mat34{});

  // Stepping off moves the last record into the freed place.
  standsOn(*scene.space, 5, 0);
  const Carriers& table = scene.space->carriers;
  EXPECT_EQ(table.count, 31);
  EXPECT_EQ(table.records[4].mover, 32u);
  // Standing on something gone forgets too.
  standsOn(*scene.space, 6, writers::id("nothing"));
  EXPECT_EQ(scene.space->carriers.count, 30);
}

// The record travels in the snapshot, so restoring after stepping off brings it back; a fresh load
// starts the table empty.
TEST_F(Carriage, travel_with_a_snapshot_and_start_empty_on_a_load) {
  Space& s = *scene.space;
  standsOn(s, 7, platform);
  std::vector<u8> shot(s.snapshotBytes());
  ASSERT_TRUE(s.snapshot(shot.data(), shot.size()));
  standsOn(s, 7, 0);
  EXPECT_EQ(s.carriers.count, 0);
  ASSERT_TRUE(s.restore(shot.data(), shot.size()));
  turnBy(10);
  ++s.tick;
  EXPECT_NE(carried(s, 7), Mat34{});

  ASSERT_TRUE(scene.load({{"platform", "group"}}));
  EXPECT_EQ(scene.space->carriers.count, 0);
}

// A record made in one scene leaves the other scene's table empty.
TEST_F(Carriage, keep_each_scene_its_own_table) {
  fixtures::Scene other;
  ASSERT_TRUE(other.load({{"platform", "group"}}));
  standsOn(*scene.space, 7, platform);
  EXPECT_EQ(other.space->carriers.count, 0);
  EXPECT_EQ(scene.space->carriers.count, 1);
}

}  // namespace
}  // namespace vk::player
