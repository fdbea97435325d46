// Terrain heights and queries over the largest terrain: 129 x 129 points, five octaves folded
// into ridges, a path of 8 points. The heights are what a make spends before its mesh; the
// ground and ray queries are what walkers, vehicles and picks ask many times a tick.
// Reported, not enforced.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "engine/core/arena.h"
#include "engine/core/library.h"
#include "engine/core/space.h"
#include "engine/world/solid.h"
#include "engine/world/terrain.h"
#include "tools/writers/scene_writer.h"

namespace {

using vk::kOne;
using vk::Num;

struct Largest {
  std::vector<vk::u8> memory = std::vector<vk::u8>(std::size_t{8} << 20);
  vk::Arena arena{memory.data(), memory.size()};
  vk::Library library;
  std::unique_ptr<vk::Space> space = std::make_unique<vk::Space>();
  vk::Entity* ground = nullptr;

  Largest() {
    writers::Bytes props;
    writers::putNums(props, "size", {256 * kOne});
    writers::putNums(props, "cell", {kOne});
    writers::putNums(props, "height", {40 * kOne});
    writers::putNums(props, "hills", {128 * kOne});
    writers::putNums(props, "detail", {5 * kOne});
    writers::putNums(props, "ridges", {kOne});
    writers::putNums(
        props, "paths",
        {-120 * kOne, -100 * kOne, -80 * kOne, -40 * kOne, -30 * kOne, -20 * kOne, 0, 10 * kOne,
         30 * kOne, 0, 60 * kOne, 40 * kOne, 90 * kOne, 60 * kOne, 120 * kOne, 110 * kOne});
    const writers::Bytes scene = writers::writeScene({{"ground", "terrain", {}, props}});
    if (!space->load(arena, scene.data(), scene.size(), library, vk::Moment(), 1, 0)) return;
    ground = space->find(writers::id("ground"));
  }
};

void BM_TerrainHeights(benchmark::State& state) {
  Largest l;
  if (l.ground == nullptr) {
    state.SkipWithError("no terrain");
    return;
  }
  vk::terrain::Says says;
  vk::terrain::read(l.ground->props, says, l.space.get());
  for (auto _ : state) {
    vk::i32 sum = 0;
    for (vk::i32 j = 0; j < says.grid.down; ++j) {
      for (vk::i32 i = 0; i < says.grid.across; ++i) sum += vk::terrain::sampleAt(says, i, j);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.counters["points"] = says.grid.across * says.grid.down;
}
BENCHMARK(BM_TerrainHeights)->Unit(benchmark::kMillisecond);

void BM_TerrainGround(benchmark::State& state) {
  Largest l;
  if (l.ground == nullptr) {
    state.SkipWithError("no terrain");
    return;
  }
  Num x = -100 * kOne;
  for (auto _ : state) {
    Num best = -1000 * kOne;
    x = x > 100 * kOne ? -100 * kOne : x + 12345;
    vk::parts::terrainGround(*l.space, *l.ground, {x, 300 * kOne, x / 3}, 300 * kOne, kOne, best,
                             nullptr, nullptr);
    benchmark::DoNotOptimize(best);
  }
}
BENCHMARK(BM_TerrainGround);

void BM_TerrainRay(benchmark::State& state) {
  Largest l;
  if (l.ground == nullptr) {
    state.SkipWithError("no terrain");
    return;
  }
  Num z = -100 * kOne;
  for (auto _ : state) {
    Num best = 1000 * kOne;
    z = z > 100 * kOne ? -100 * kOne : z + 54321;
    // Slanting down from above the west edge across the whole terrain.
    benchmark::DoNotOptimize(vk::parts::terrainRay(*l.space, *l.ground, {-128 * kOne, 60 * kOne, z},
                                                   {3956, -1060, 0}, best));
    benchmark::DoNotOptimize(best);
  }
}
BENCHMARK(BM_TerrainRay);

}  // namespace
