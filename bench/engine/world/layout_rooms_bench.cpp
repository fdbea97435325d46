// Building a level of forty listed rooms: reading the list, sizing and placing the rooms with
// their corridors and loop-backs, finding its rooms, merging its parts and meshing them, as the
// layout's make does whenever the level changes. Reported, not enforced.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/arena.h"
#include "engine/core/library.h"
#include "engine/core/props.h"
#include "engine/core/space.h"
#include "engine/world/layout_build.h"
#include "engine/world/layout_kind.h"
#include "tools/writers/scene_writer.h"

namespace layout_rooms_bench {

// Forty rooms in a chain from the start to the exit, with locked doors, a key, things, and two
// joinings that loop back. Placed one beside the next, as most levels are listed; the seed is
// one whose rooms all find a place.
std::string fortyRooms() {
  std::string list = "start";
  for (int i = 1; i < 39; ++i) {
    list += std::string(i % 7 == 0 ? " > door(red) > " : " > ") + "r" + std::to_string(i) +
            (i % 5 == 0 ? "(small, crate 2)" : "(small)");
  }
  return list + " > exit\nr3(key red)\nr9 > r12\nr20 > r24\n";
}

struct Level {
  std::vector<vk::u8> memory = std::vector<vk::u8>(std::size_t{16} << 20);
  vk::Arena arena{memory.data(), memory.size()};
  vk::Library library;
  std::unique_ptr<vk::Space> space = std::make_unique<vk::Space>();
  vk::Entity* level = nullptr;

  Level() {
    const std::vector<writers::EntityRow> rows = {
        {"level", "layout", {}, writers::text("rooms", fortyRooms())}};
    const writers::Bytes scene = writers::writeScene(rows);
    if (!space->load(arena, scene.data(), scene.size(), library, vk::Moment(), 1, 0)) return;
    level = space->find(writers::id("level"));
  }
  const vk::layout::LayoutState& state() const {
    return *static_cast<const vk::layout::LayoutState*>(level->state);
  }
  const char* problem() const {
    using namespace vk::literals;
    return level->props.text("problem"_h);
  }
};

void BM_LayoutFortyRoomsBuild(benchmark::State& state) {
  Level l;
  if (l.level == nullptr || l.level->state == nullptr) {
    state.SkipWithError("no level");
    return;
  }
  for (auto _ : state) vk::layout::make(*l.space, *l.level);
  const vk::layout::LayoutState& s = l.state();
  const char* problem = l.problem();
  if (problem != nullptr && std::string(problem) != " ") state.SkipWithError(problem);
  state.counters["rooms"] = s.roomCount;
  state.counters["parts"] = s.store.count;
  state.counters["builds/s"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_LayoutFortyRoomsBuild)->Unit(benchmark::kMillisecond);

}  // namespace layout_rooms_bench
