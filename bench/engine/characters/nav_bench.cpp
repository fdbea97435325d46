// The walk grid and its ways over 300 ground boxes of mixed heights, about 64 cells a side:
// a whole rebuild, a search from corner to corner, a straight walk of 768 samples, and a
// tick of 100 chasers that look for their target with a ray each.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/characters/behave.h"
#include "engine/characters/nav.h"
#include "engine/core/library.h"
#include "engine/core/space.h"
#include "tools/writers/props_writer.h"
#include "tools/writers/scene_writer.h"

namespace {

using writers::num;
using writers::nums;
using writers::operator+;

struct Boxes {
  std::vector<vk::u8> memory = std::vector<vk::u8>(8u << 20);
  vk::Arena arena{memory.data(), memory.size()};
  vk::Library library;
  std::unique_ptr<vk::Space> space = std::make_unique<vk::Space>();
  std::vector<std::string> names;
  vk::Nav* nav = nullptr;

  Boxes() {
    std::vector<writers::EntityRow> rows;
    names.reserve(400);
    for (int i = 0; i < 300; ++i) names.push_back("b" + std::to_string(i));
    // 20 by 15 boxes, 1.5 m apart across and 2 m deep; every third stands too high to climb.
    for (int i = 0; i < 300; ++i) {
      const double h = i % 3 == 0 ? 1.0 : 0.2;
      rows.push_back({names[static_cast<size_t>(i)],
                      "shape",
                      {},
                      nums("ground", {vk::kOne}) + nums("size", {num(1), num(h), num(1)}) +
                          nums("at", {num(1.5 * (i % 20)), num(h / 2), num(2.0 * (i / 20))})});
    }
    // 100 chasers in a ring round the middle, each seeing 40 m, and their prey.
    for (int i = 0; i < 100; ++i) {
      names.push_back("c" + std::to_string(i));
      rows.push_back(
          {names.back(),
           "group",
           {},
           writers::names("behave", {"chase"}) + writers::names("target", {"prey"}) +
               nums("sees", {num(40)}) +
               nums("at", {num(15 + 12 * ((i % 10) - 4.5)), 0, num(15 + 12 * ((i / 10) - 4.5))})});
    }
    rows.push_back({"prey", "group", {}, nums("at", {num(15), 0, num(15)})});
    const writers::Bytes scene = writers::writeScene(rows);
    space->load(arena, scene.data(), scene.size(), library, vk::Moment(), 1, 0);
    space->tick = 1;
    nav = vk::nav::grid(*space);
  }
};

void rebuild(benchmark::State& state) {
  Boxes b;
  if (b.nav == nullptr) {
    state.SkipWithError("no grid");
    return;
  }
  for (auto _ : state) {
    b.nav->valid = 0;
    benchmark::DoNotOptimize(vk::nav::grid(*b.space));
  }
  state.counters["cells"] = b.nav->cols * b.nav->rows;
}
BENCHMARK(rebuild);

void findCornerToCorner(benchmark::State& state) {
  Boxes b;
  if (b.nav == nullptr) {
    state.SkipWithError("no grid");
    return;
  }
  const vk::Vec3 from = {b.nav->originX, 0, b.nav->originZ};
  const vk::Vec3 to = {b.nav->originX + b.nav->cols * b.nav->cell - 1, 0,
                       b.nav->originZ + b.nav->rows * b.nav->cell - 1};
  vk::Way way;
  vk::Num length = 0;
  for (auto _ : state) {
    vk::nav::find(*b.nav, way, from, to, 1843, &length);
    benchmark::DoNotOptimize(length);
  }
  state.counters["points"] = way.count;
}
BENCHMARK(findCornerToCorner);

void clearOf768Samples(benchmark::State& state) {
  Boxes b;
  if (b.nav == nullptr) {
    state.SkipWithError("no grid");
    return;
  }
  // Along the free lane between the first two rows of boxes, so every sample is tested.
  const vk::Vec3 from = {num(-900), 0, num(1.25)};
  const vk::Vec3 to = {num(900), 0, num(1.25)};
  if (!vk::nav::clear(*b.nav, from, to, 1843, false)) {
    state.SkipWithError("the lane is not clear");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(vk::nav::clear(*b.nav, from, to, 1843, false));
}
BENCHMARK(clearOf768Samples);

void behaveOf100Chasers(benchmark::State& state) {
  Boxes b;
  std::vector<vk::Entity*> chasers;
  for (int i = 0; i < 100; ++i)
    chasers.push_back(b.space->find(writers::id("c" + std::to_string(i))));
  std::vector<vk::Behave> memory(100);
  for (auto _ : state) {
    b.space->tick += 1;
    for (size_t i = 0; i < chasers.size(); ++i)
      vk::nav::behave(*b.space, *chasers[i], memory[i], 1843, num(1.8));
  }
}
BENCHMARK(behaveOf100Chasers);

}  // namespace
