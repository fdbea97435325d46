// A city of 4096 parts: a grid with rooms and 4096 most, over 400 m. Its make runs the rules,
// the index and both mesh passes; a change to the first generator of a scene makes every later
// one again in the same tick, so four such makes must fit a 16.7 ms tick (goal: under 4 ms
// each on one core). Then the draw over it from a few points of view, and the ground and ray
// queries that walkers and rays make of it. Reported, not enforced.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "engine/core/arena.h"
#include "engine/core/frame.h"
#include "engine/core/library.h"
#include "engine/core/space.h"
#include "engine/world/generate.h"
#include "engine/world/solid.h"
#include "tools/writers/scene_writer.h"

namespace generate_bench {

using vk::kOne;
using vk::Num;
using writers::names;
using writers::nums;
using writers::operator+;

struct City {
  std::vector<vk::u8> memory = std::vector<vk::u8>(std::size_t{32} << 20);
  vk::Arena arena{memory.data(), memory.size()};
  vk::Library library;
  std::unique_ptr<vk::Space> space = std::make_unique<vk::Space>();
  vk::Entity* city = nullptr;

  City() {
    const std::vector<writers::EntityRow> rows = {
        {"city",
         "generate",
         {},
         names("fill", {"rooms"}) + nums("size", {400 * kOne, 400 * kOne}) +
             nums("most", {4096 * kOne}) + nums("kerb", {kOne / 8}) +
             nums("windows", {3 * kOne, kOne / 3}) + nums("seed", {3 * kOne})}};
    const writers::Bytes scene = writers::writeScene(rows);
    if (!space->load(arena, scene.data(), scene.size(), library, vk::Moment(), 1, 0)) return;
    city = space->find(writers::id("city"));
  }
  vk::gen::GenState& store() const { return *static_cast<vk::gen::GenState*>(city->state); }
};

void BM_GenerateCityMake(benchmark::State& state) {
  City c;
  if (c.city == nullptr) {
    state.SkipWithError("no city");
    return;
  }
  for (auto _ : state) vk::gen::make(*c.space, *c.city, c.store());
  const vk::gen::GenState& s = c.store();
  if (s.chunkCount == 0) state.SkipWithError("the mesh found no room");
  state.counters["parts"] = s.count;
  state.counters["vertices"] = s.vertexRoom;
}
BENCHMARK(BM_GenerateCityMake)->Unit(benchmark::kMillisecond);

void BM_GenerateCityDraw(benchmark::State& state) {
  City c;
  if (c.city == nullptr) {
    state.SkipWithError("no city");
    return;
  }
  auto frame = std::make_unique<vk::Frame>();
  std::vector<vk::u8> frameMemory(std::size_t{1} << 20);
  vk::Arena frameArena{frameMemory.data(), frameMemory.size()};
  const vk::Vec3 eyes[4] = {{0, 2 * kOne, 0},
                            {-120 * kOne, 60 * kOne, -120 * kOne},
                            {100 * kOne, 20 * kOne, 30 * kOne},
                            {0, 300 * kOne, 0}};
  int k = 0;
  vk::i64 instances = 0;
  for (auto _ : state) {
    vk::clearFrame(*frame);
    frame->far = 400 * kOne;
    frameArena.reset(0);
    c.space->eye.point = eyes[k];
    k = (k + 1) % 4;
    vk::gen::generateDraw(*c.space, *c.city, *frame, frameArena, 2);
    instances += frame->instanceCount;
  }
  state.counters["instances"] =
      benchmark::Counter(static_cast<double>(instances), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_GenerateCityDraw)->Unit(benchmark::kMicrosecond);

void BM_GenerateCityGround(benchmark::State& state) {
  City c;
  if (c.city == nullptr) {
    state.SkipWithError("no city");
    return;
  }
  vk::u32 h = 1;
  for (auto _ : state) {
    h = h * 1664525u + 1013904223u;
    const Num x = static_cast<Num>((h >> 8) % (300 * 4096)) - 150 * kOne;
    const Num z = static_cast<Num>((h >> 4) % (300 * 4096)) - 150 * kOne;
    Num height = 0;
    bool blocked = false;
    vk::Vec3 normal;
    vk::parts::generatedGround(*c.space, *c.city, {x, 0, z}, kOne / 2, 2 * kOne, height, &blocked,
                               &normal);
    benchmark::DoNotOptimize(height);
  }
}
BENCHMARK(BM_GenerateCityGround);

void BM_GenerateCityRay(benchmark::State& state) {
  City c;
  if (c.city == nullptr) {
    state.SkipWithError("no city");
    return;
  }
  vk::u32 h = 7;
  for (auto _ : state) {
    h = h * 1664525u + 1013904223u;
    const Num x = static_cast<Num>((h >> 8) % (300 * 4096)) - 150 * kOne;
    const vk::Vec3 direction = vk::normalize({kOne, -kOne / 4, static_cast<Num>(h % 4096) - 2048});
    Num best = 80 * kOne;
    int part = -1;
    benchmark::DoNotOptimize(vk::parts::generatedRay(*c.space, *c.city, {x, 10 * kOne, -150 * kOne},
                                                     direction, best, part));
  }
}
BENCHMARK(BM_GenerateCityRay);

}  // namespace generate_bench
