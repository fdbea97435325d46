// Building a level of 64 x 64 cells: walls round rooms of 7 x 7 cells joined by doorways,
// with a start and an exit. A level is built again whenever what it is made from changes, in
// the tick that sees the change; reported as builds per second, not enforced.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/arena.h"
#include "engine/core/library.h"
#include "engine/core/space.h"
#include "engine/world/layout_kind.h"
#include "tools/writers/scene_writer.h"

namespace layout_bench {

// Rooms of 7 x 7 floor cells inside walls every 8 cells, a doorway in the middle of each wall
// between two rooms.
std::string roomsMap(int side) {
  std::string map;
  for (int z = 0; z < side; ++z) {
    for (int x = 0; x < side; ++x) {
      const bool edge = x == 0 || z == 0 || x == side - 1 || z == side - 1;
      const bool wallX = x % 8 == 0, wallZ = z % 8 == 0;
      char c = '.';
      if (edge || (wallX && wallZ)) {
        c = '#';
      } else if (wallX || wallZ) {
        c = (wallX ? z % 8 == 4 : x % 8 == 4) ? '+' : '#';
      }
      if (x == 2 && z == 2) c = 'S';
      if (x == side - 3 && z == side - 3) c = 'E';
      map += c;
    }
    map += '\n';
  }
  return map;
}

struct Level {
  std::vector<vk::u8> memory = std::vector<vk::u8>(std::size_t{32} << 20);
  vk::Arena arena{memory.data(), memory.size()};
  vk::Library library;
  std::unique_ptr<vk::Space> space = std::make_unique<vk::Space>();
  vk::Entity* level = nullptr;

  explicit Level(const std::string& map) {
    const std::vector<writers::EntityRow> rows = {
        {"level", "layout", {}, writers::text("map", map)}};
    const writers::Bytes scene = writers::writeScene(rows);
    if (!space->load(arena, scene.data(), scene.size(), library, vk::Moment(), 1, 0)) return;
    level = space->find(writers::id("level"));
  }
  const vk::layout::LayoutState& state() const {
    return *static_cast<const vk::layout::LayoutState*>(level->state);
  }
};

void BM_LayoutBuild64x64(benchmark::State& state) {
  Level l(roomsMap(64));
  if (l.level == nullptr || l.state().playable != 1) {
    state.SkipWithError("the level was not built");
    return;
  }
  for (auto _ : state) vk::layout::make(*l.space, *l.level);
  state.counters["parts"] = l.state().store.count;
  state.counters["rooms"] = l.state().roomCount;
  state.counters["builds"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LayoutBuild64x64)->Unit(benchmark::kMicrosecond);

}  // namespace layout_bench
