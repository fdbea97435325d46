// The game scene: walkers among every kind of game piece. Stepped 3,000 ticks from the same load,
// again from a snapshot of that load and in another arena, it leaves the same property bytes.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/core/hash.h"
#include "engine/core/space.h"
#include "tests/support/scenes.h"
#include "tools/writers/game_scene.h"

namespace vk::game_scene_tests {
namespace {

using namespace literals;

constexpr u32 kTicks = 3000;

std::unique_ptr<fixtures::Scene> loaded(const writers::Bytes& scene, const writers::Bytes& model) {
  auto s = std::make_unique<fixtures::Scene>(u64{1} << 23, u64{1} << 18);
  EXPECT_TRUE(s->pool.put(fnv1a(writers::kGameModel), model.data(), model.size()));
  EXPECT_TRUE(s->load(scene));
  return s;
}

// Every entity's id, liveness and property bytes, in slot order.
std::vector<u8> propertyBytes(const Space& space) {
  std::vector<u8> out;
  for (i32 i = 0; i < space.count; ++i) {
    const Entity& e = space.slots[i];
    const u8 head[7] = {static_cast<u8>(e.id),
                        static_cast<u8>(e.id >> 8),
                        static_cast<u8>(e.id >> 16),
                        static_cast<u8>(e.id >> 24),
                        e.live,
                        static_cast<u8>(e.props.used),
                        static_cast<u8>(e.props.used >> 8)};
    out.insert(out.end(), head, head + sizeof head);
    out.insert(out.end(), e.props.bytes, e.props.bytes + e.props.used);
  }
  return out;
}

void run(fixtures::Scene& s) {
  while (s.space->tick < kTicks) s.step();
}

TEST(GameScene, steps_to_the_same_property_bytes_from_the_same_load) {
  const writers::Bytes scene = writers::gameScene();
  const writers::Bytes model = writers::gameModel();
  auto first = loaded(scene, model);
  std::vector<u8> start(first->space->snapshotBytes());
  ASSERT_TRUE(first->space->snapshot(start.data(), start.size()));
  run(*first);
  const std::vector<u8> once = propertyBytes(*first->space);

  // The pieces were at work: the walkers took pickups and came by their lives.
  int taken = 0;
  for (i32 i = 0; i < first->space->count; ++i) {
    const Entity& e = first->space->slots[i];
    if (e.kind == "pickup"_h && e.props.name("takenBy"_h, 0) != 0) ++taken;
  }
  EXPECT_GT(taken, 3);
  EXPECT_NE(first->find("you")->props.num("health"_h, -1), -1);

  ASSERT_TRUE(first->space->restore(start.data(), start.size()));
  run(*first);
  EXPECT_TRUE(propertyBytes(*first->space) == once) << "again from a snapshot of the load";

  auto second = loaded(scene, model);
  run(*second);
  EXPECT_TRUE(propertyBytes(*second->space) == once) << "in another arena";
}

}  // namespace
}  // namespace vk::game_scene_tests
