// Carriers: a mover recorded on a platform is carried by what the platform did since the
// tick before, and by nothing once the record is older, the table is full or the platform
// is gone.
#include "engine/physics/carriers.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/core/hash.h"
#include "tests/support/scenes.h"
#include "tools/writers/props_writer.h"

namespace vk::player {
namespace {

using namespace literals;
using writers::num;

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

bool near(Vec3 a, Vec3 b, Num within) {
  return std::abs(a.x - b.x) <= within && std::abs(a.y - b.y) <= within &&
         std::abs(a.z - b.z) <= within;
}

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
  for (u32 mover = 1; mover <= 33; ++mover) standsOn(*scene.space, mover, platform);
  EXPECT_EQ(carriersOf(*scene.space).count, 32);
  turnBy(10);
  ++scene.space->tick;
  EXPECT_NE(carried(*scene.space, 32), Mat34{});
  EXPECT_EQ(carried(*scene.space, 33), Mat34{});

  // Stepping off moves the last record into the freed place.
  standsOn(*scene.space, 5, 0);
  const Carriers& table = carriersOf(*scene.space);
  EXPECT_EQ(table.count, 31);
  EXPECT_EQ(table.records[4].mover, 32u);
  // Standing on something gone forgets too.
  standsOn(*scene.space, 6, writers::id("nothing"));
  EXPECT_EQ(carriersOf(*scene.space).count, 30);
}

TEST_F(Carriage, keep_each_scene_its_own_table) {
  fixtures::Scene other;
  ASSERT_TRUE(other.load({{"platform", "group"}}));
  standsOn(*scene.space, 7, platform);
  EXPECT_EQ(carriersOf(*other.space).count, 0);
  EXPECT_EQ(carriersOf(*scene.space).count, 1);
}

}  // namespace
}  // namespace vk::player
