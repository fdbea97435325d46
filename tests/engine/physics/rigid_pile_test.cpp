// The determinism seed: 200 boxes dropped in the shared layout and stepped 300 ticks give the
// same counts and bodies in every tree. The values were taken from one run and committed;
// any change to the world's arithmetic shows here first.
#include <gtest/gtest.h>

#include <vector>

#include "engine/physics/rigid_world.h"
#include "tests/support/scenes.h"
#include "tools/writers/pile_writer.h"

namespace vk::rigid {
namespace {

// FNV-1a over the bodies' numbers, field by field.
u32 pileHash(const std::vector<BodyNow>& bodies) {
  u32 h = 0x811c9dc5u;
  const auto mix = [&h](i32 v) {
    for (int i = 0; i < 4; ++i) {
      h ^= static_cast<u32>(v) >> (8 * i) & 0xffu;
      h *= 16777619u;
    }
  };
  for (const BodyNow& b : bodies) {
    for (Vec3 v : {b.position, b.velocity, b.spin}) {
      mix(v.x);
      mix(v.y);
      mix(v.z);
    }
    mix(b.rotation.x);
    mix(b.rotation.y);
    mix(b.rotation.z);
    mix(b.rotation.w);
    mix(b.asleep);
    mix(b.impact);
  }
  return h;
}

TEST(RigidPile, two_hundred_dropped_boxes_step_alike_in_every_tree) {
  fixtures::Scene scene;
  ASSERT_TRUE(scene.load({{"pile", "group"}}));
  const u32 owner = writers::id("pile");
  for (const BodyDef& def : writers::droppedBoxes()) ASSERT_GE(add(*scene.space, owner, 0, def), 0);
  for (int t = 0; t < 300; ++t) {
    ++scene.space->tick;
    step(*scene.space);
  }
  const Counts c = counts(*scene.space);
  std::vector<BodyNow> bodies(200);
  ASSERT_EQ(bodiesOf(*scene.space, owner, bodies.data(), 200), 200);
  EXPECT_EQ(c.bodies, 200);
  // Nothing pushes yet, so the pile falls through the ground together; falling at 50 m/s,
  // every near pair is within the margin, and the full table refuses the rest each tick.
  EXPECT_EQ(c.moving, 200);
  EXPECT_EQ(c.joints, 0);
  EXPECT_EQ(c.manifolds, 512);
  EXPECT_EQ(c.points, 1879);
  EXPECT_EQ(c.overflows, 128574);
  EXPECT_EQ(bodies[0].position.y, -497987);
  EXPECT_EQ(bodies[199].position.y, -479353);
  EXPECT_EQ(pileHash(bodies), 408361659u);
}

}  // namespace
}  // namespace vk::rigid
