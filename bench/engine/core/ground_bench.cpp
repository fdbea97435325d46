// Ground queries and rays in a stepping scene of level ground boxes: with the cache and its
// grid, with the cache failed for want of arena room (every query scans), and rays.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/library.h"
#include "engine/core/space.h"
#include "tools/writers/scene_writer.h"

namespace {

constexpr int kBoxes = 1000;
constexpr vk::Num kM = 4096;

struct Field {
  std::vector<vk::u8> memory;
  vk::Arena arena;
  vk::Library library;
  std::unique_ptr<vk::Space> space = std::make_unique<vk::Space>();
  std::vector<std::string> names;

  // Boxes 4 m apart in rows of 40 (80 past a thousand boxes), centred on the origin.
  explicit Field(vk::u64 room, int boxes = kBoxes) : memory(room), arena(memory.data(), room) {
    std::vector<writers::EntityRow> rows;
    const int across = boxes > 1000 ? 80 : 40, deep = (boxes + across - 1) / across;
    for (int i = 0; i < boxes; ++i) names.push_back("g" + std::to_string(i));
    for (int i = 0; i < boxes; ++i) {
      writers::Bytes props;
      writers::putNums(props, "ground", {kM});
      writers::putNums(props, "size", {3 * kM, kM, 3 * kM});
      writers::putNums(
          props, "at",
          {(i % across - across / 2) * 4 * kM, (i % 7) * kM / 4, (i / across - deep / 2) * 4 * kM});
      rows.push_back({names[static_cast<size_t>(i)], "shape", {}, props});
    }
    const writers::Bytes scene = writers::writeScene(rows);
    space->load(arena, scene.data(), scene.size(), library, vk::Moment(), 1, 0);
    space->steppingForTests(true);
  }
  ~Field() { space->steppingForTests(false); }
};

vk::Vec3 pointOf(vk::u32& seed) {
  seed = seed * 1664525u + 1013904223u;
  const auto x = static_cast<vk::Num>((seed >> 8) % (160u * kM)) - 80 * kM;
  seed = seed * 1664525u + 1013904223u;
  const auto z = static_cast<vk::Num>((seed >> 8) % (100u * kM)) - 50 * kM;
  return {x, 0, z};
}

void Ground(benchmark::State& state, bool failed) {
  Field field(1 << 22);
  if (failed) field.space->groundFailed = 1;
  vk::u32 seed = 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        field.space->groundAt(pointOf(seed), kM, nullptr, 0, nullptr, nullptr, 0));
  }
  state.SetItemsProcessed(state.iterations());
}

void GroundGrid(benchmark::State& state) {
  Ground(state, false);
}

void GroundScan(benchmark::State& state) {
  Ground(state, true);
}

// Rays in a stepping scene whose ground cache this tick's queries built, over 250, 1000 and
// 4000 boxes.
void Rays(benchmark::State& state) {
  Field field(1 << 23, static_cast<int>(state.range(0)));
  field.space->groundAt({0, 0, 0}, kM, nullptr, 0, nullptr, nullptr, 0);
  vk::u32 seed = 1;
  for (auto _ : state) {
    vk::Vec3 from = pointOf(seed);
    from.y = 3 * kM;
    benchmark::DoNotOptimize(
        field.space->ray(from, {kM, -kM / 4, kM / 2}, 50 * kM, 0, nullptr, nullptr, nullptr));
  }
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(GroundGrid);
BENCHMARK(GroundScan);
BENCHMARK(Rays)->Arg(250)->Arg(1000)->Arg(4000);
