// The rooms of a level as scripts ask for them, one room a call through the layout's place in
// the world. Reported, not enforced.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/arena.h"
#include "engine/core/library.h"
#include "engine/core/space.h"
#include "engine/world/levels.h"
#include "tools/writers/props_writer.h"
#include "tools/writers/scene_writer.h"

namespace levels_bench {

using writers::operator+;

// A map of 8 x 8 rooms of 3 x 3 cells, each opening into the next.
std::string roomsMap() {
  std::string map;
  for (int row = 0; row < 8; ++row) {
    for (int line = 0; line < 4; ++line) {
      for (int room = 0; room < 8; ++room) map += line == 0 ? "####" : line == 2 ? "...+" : "...#";
      map += "#\n";
    }
  }
  return map + std::string(33, '#');
}

void BM_LevelRoomQuery(benchmark::State& state) {
  std::vector<vk::u8> memory(std::size_t{8} << 20);
  vk::Arena arena{memory.data(), memory.size()};
  vk::Library library;
  auto space = std::make_unique<vk::Space>();
  const std::vector<writers::EntityRow> rows = {
      {"level",
       "layout",
       {},
       writers::text("map", roomsMap()) + writers::nums("at", {vk::kOne, 0, 2 * vk::kOne}) +
           writers::nums("turn", {30 * vk::kOne})}};
  const writers::Bytes scene = writers::writeScene(rows);
  if (!space->load(arena, scene.data(), scene.size(), library, vk::Moment(), 1, 0)) {
    state.SkipWithError("no scene");
    return;
  }
  const vk::u32 id = writers::id("level");
  const vk::i32 rooms = vk::levelRooms(*space, id);
  if (rooms <= 0) {
    state.SkipWithError("no rooms");
    return;
  }
  vk::i32 i = 0;
  vk::LevelRoom room;
  for (auto _ : state) {
    benchmark::DoNotOptimize(vk::levelRoom(*space, id, i, room));
    benchmark::DoNotOptimize(room.centre);
    i = i + 1 == rooms ? 0 : i + 1;
  }
  state.counters["rooms"] = rooms;
  state.counters["queries/s"] =
      benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_LevelRoomQuery);

}  // namespace levels_bench
