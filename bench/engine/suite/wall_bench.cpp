// The wall's per-tick and per-frame costs with sixteen running slots of the brand's scenes: one
// tick of every scene of the wall, and one frame's drawing and listing at the default rates.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/hash.h"
#include "engine/suite/suite.h"
#include "engine/suite/wall.h"
#include "tools/writers/scene_writer.h"

namespace {

using writers::operator+;

constexpr const char* kBrandScenes[] = {"brackenhall-kitchen", "brackenhall-fireside",
                                        "brackenhall-gym"};

// A wall of sixteen tiles in a 4 by 4 grid, each slot running one of the brand's scenes.
struct SixteenSlots {
  std::vector<vk::u8> memory = std::vector<vk::u8>(std::size_t{96} << 20);
  vk::Arena arena{memory.data(), memory.size()};
  vk::Library library;
  vk::Moment moment;
  std::unique_ptr<vk::Wall> wall = std::make_unique<vk::Wall>();
  bool ok = false;

  SixteenSlots() {
    vk::resolve(moment);
    std::vector<std::string> names;
    for (int slot = 1; slot <= 16; ++slot) names.push_back("tile-" + std::to_string(slot));
    std::vector<writers::EntityRow> rows;
    for (int slot = 1; slot <= 16; ++slot) {
      const int i = slot - 1;
      rows.push_back({names[i], "tile", "",
                      writers::nums("slot", {slot * vk::kOne}) +
                          writers::nums("rect", {(i % 4) * 1024, (i / 4) * 1024, 1000, 1000}) +
                          writers::names("scene", {kBrandScenes[i % 3]})});
    }
    const writers::Bytes scene = writers::writeScene(rows, vk::fnv1a("bench-wall"));
    ok = wall->init(arena, library, &vk::Suite::builtIn, moment, 5) &&
         wall->load(scene.data(), scene.size());
    for (int slot = 1; slot <= 16 && ok; ++slot) ok = wall->at(slot).running != 0;
  }
};

void WallStep(benchmark::State& state) {
  SixteenSlots w;
  if (!w.ok) {
    state.SkipWithError("the wall did not load its sixteen slots");
    return;
  }
  const vk::Pad pad;
  for (auto _ : state) {
    w.wall->step(pad, 0, w.moment, 7282);
    benchmark::DoNotOptimize(w.wall->levels);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(WallStep)->Unit(benchmark::kMicrosecond);

void WallDrawAndViews(benchmark::State& state) {
  SixteenSlots w;
  if (!w.ok) {
    state.SkipWithError("the wall did not load its sixteen slots");
    return;
  }
  vk::View views[20];
  for (auto _ : state) {
    w.wall->stamp += 1;  // a step's worth of rationing, without the step
    w.wall->draw(2);
    benchmark::DoNotOptimize(w.wall->views(views, 20, 255));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(WallDrawAndViews)->Unit(benchmark::kMicrosecond);

}  // namespace
