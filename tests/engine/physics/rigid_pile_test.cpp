// The determinism seed: 200 boxes dropped in the shared layout onto a ground box fall, collide
// and come to rest, and give the same bodies and the same digest of the whole world in every
// tree. The values were taken from one run and committed (the digest with the golden hashes
// of the reference scenes); any change to the world's arithmetic shows here first.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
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

constexpr int kRestTicks = 3000;

// The pile's digest at its 3000 ticks, from the reference scenes' golden lines.
u64 goldenDigest() {
  std::ifstream in("tests/engine/games/determinism/golden.txt");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string scene, tick;
    u64 hash = 0;
    if (words >> scene >> tick >> std::hex >> hash && scene == "pile" && tick == "digest") {
      return hash;
    }
  }
  return 0;
}

TEST(RigidPile, two_hundred_dropped_boxes_come_to_rest_alike_in_every_tree) {
  fixtures::Scene scene;
  ASSERT_TRUE(scene.load({{"pile", "group"}}));
  const u32 owner = writers::id("pile");
  ASSERT_EQ(add(*scene.space, owner, 0, writers::groundBox()), 0);
  for (const BodyDef& def : writers::droppedBoxes()) ASSERT_GE(add(*scene.space, owner, 0, def), 0);
  std::vector<BodyNow> bodies(201);
  for (int t = 1; t <= kRestTicks; ++t) {
    ++scene.space->tick;
    step(*scene.space);
    if (t == 90) {
      const Counts c = counts(*scene.space);
      ASSERT_EQ(bodiesOf(*scene.space, owner, bodies.data(), 201), 201);
      EXPECT_EQ(c.bodies, 201);
      EXPECT_EQ(c.moving, 200);
      EXPECT_EQ(c.manifolds, 237);
      EXPECT_EQ(c.overflows, 0);
      EXPECT_EQ(bodies[1].position.y, 1023);
      EXPECT_EQ(bodies[200].position.y, 15311);
      EXPECT_EQ(pileHash(bodies), 3588638564u);
    }
  }
  // At rest: every box asleep and none below the ground's top.
  ASSERT_EQ(bodiesOf(*scene.space, owner, bodies.data(), 201), 201);
  for (int i = 1; i <= 200; ++i) {
    EXPECT_EQ(bodies[i].asleep, 1) << "box " << i;
    EXPECT_GT(bodies[i].position.y, 900) << "box " << i;
  }
  const u64 golden = goldenDigest();
  ASSERT_NE(golden, 0u) << "the golden line of the pile's digest";
  EXPECT_EQ(digest(*scene.space), golden);
}

}  // namespace
}  // namespace vk::rigid
