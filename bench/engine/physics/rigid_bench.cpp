// Contact finding over 200 boxes stacked face on face in the shared layout, and the three
// pair tests of touching shapes, each as calls a second.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "engine/core/library.h"
#include "engine/core/space.h"
#include "engine/physics/rigid_world.h"
#include "tools/writers/pile_writer.h"
#include "tools/writers/scene_writer.h"

namespace {

using namespace vk::rigid;

// Loads a scene holding only the group "pile", then adds each box from `stackedBoxes` as a body
// under that group. The bodies can only be added after the load.
struct Stack {
  std::vector<vk::u8> memory = std::vector<vk::u8>(2u << 20);
  vk::Arena arena{memory.data(), memory.size()};
  vk::Library library;
  std::unique_ptr<vk::Space> space = std::make_unique<vk::Space>();

  Stack() {
    const writers::Bytes scene = writers::writeScene({{"pile", "group"}});
    space->load(arena, scene.data(), scene.size(), library, vk::Moment(), 1, 0);
    for (const BodyDef& def : writers::stackedBoxes()) add(*space, writers::id("pile"), 0, def);
  }
};

// Finds contacts again and again over the same world, which never moves. Reading `manifoldCount`
// through DoNotOptimize keeps the work from being dropped, and the counter reports the count from
// the last pass.
void BM_FindContacts(benchmark::State& state) {
  Stack stack;
  World& world = *stack.space->rigid;
  for (auto _ : state) {
    findContacts(*stack.space, world);
    benchmark::DoNotOptimize(world.manifoldCount);
  }
  state.counters["manifolds"] = world.manifoldCount;
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FindContacts);

// The value r becomes the x and z half sizes and `inner`, and h becomes the y half size. The
// rotation is set from the quaternion before `orient` is called on the body.
Body shapeOf(vk::u8 shape, vk::i32 r, vk::i32 h, vk::Quat turn) {
  Body b{};
  b.shape = shape;
  b.flags = kUsed | kAwake;
  b.half[0] = b.half[2] = r;
  b.half[1] = h;
  b.inner = r;
  b.rot = fromQuat(turn);
  orient(b);
  return b;
}

constexpr vk::i32 kHalfMetre = 32768;
constexpr vk::Quat kTilted{600, 300, 200, 4040};

// The test function is a template argument, so each benchmark makes a direct call. A fresh Hits is
// made for every call, so counts never carry over from one call to the next.
template <void (*Test)(const Body&, const Body&, V, R, Hits&)>
void pairTest(benchmark::State& state, const Body& a, const Body& b, V d) {
  for (auto _ : state) {
    Hits hits;
    Test(a, b, d, 1311, hits);
    benchmark::DoNotOptimize(hits.count);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_BoxBox(benchmark::State& state) {
  const Body a = shapeOf(kBox, kHalfMetre, kHalfMetre, {0, 0, 0, 4096});
  const Body b = shapeOf(kBox, kHalfMetre / 2, kHalfMetre / 2, kTilted);
  // The y offset is 32768 + 16384 = 49152: the big box's half height plus the small box's half
  // size. This puts the tilted box against the top face.
  pairTest<boxBox>(state, a, b, {3000, kHalfMetre + kHalfMetre / 2, -2000});
}
BENCHMARK(BM_BoxBox);

void BM_BoxCapsule(benchmark::State& state) {
  const Body a = shapeOf(kBox, kHalfMetre, kHalfMetre, {0, 0, 0, 4096});
  const Body b = shapeOf(kCapsule, kHalfMetre / 4, kHalfMetre, {0, 0, 2896, 2896});
  // The y offset is 32768 + 8192 = 40960: the box's half height plus the capsule's radius.
  pairTest<boxCapsule>(state, a, b, {0, kHalfMetre + kHalfMetre / 4, 0});
}
BENCHMARK(BM_BoxCapsule);

void BM_CapsuleCapsule(benchmark::State& state) {
  const Body a = shapeOf(kCapsule, kHalfMetre / 4, kHalfMetre, {0, 0, 0, 4096});
  const Body b = shapeOf(kCapsule, kHalfMetre / 4, kHalfMetre, kTilted);
  // The x offset is 16384, which is the two capsule radii of 8192 added together.
  pairTest<capsuleCapsule>(state, a, b, {kHalfMetre / 2, 0, 0});
}
BENCHMARK(BM_CapsuleCapsule);

}  // namespace
