// Ticks a second of a game scene of 200 pickups, 50 zones, 50 doors and 10 spawners around 4
// walking characters: the pieces' steps, the walkers' and the takers' searches together.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "engine/core/arena.h"
#include "engine/core/hash.h"
#include "engine/core/library.h"
#include "engine/core/space.h"
#include "tools/writers/game_scene.h"

namespace pieces_bench {

using namespace vk;

struct GameScene {
  std::vector<u8> memory = std::vector<u8>(u64{32} << 20);
  Arena arena{memory.data(), memory.size()};
  std::vector<u8> poolMemory = std::vector<u8>(u64{1} << 20);
  AssetPool pool{poolMemory.data(), poolMemory.size()};
  Library library;
  std::unique_ptr<Space> scene = std::make_unique<Space>();
  writers::Bytes bytes;
  bool loaded = false;

  GameScene() {
    library.pool = &pool;
    const writers::Bytes model = writers::gameModel();
    pool.put(fnv1a(writers::kGameModel), model.data(), model.size());
    bytes = writers::gameScene(
        {.walkers = 4, .pickups = 200, .zones = 50, .doors = 50, .spawners = 10});
    loaded = scene->load(arena, bytes.data(), bytes.size(), library, Moment(), 1, 0);
  }
};

void GameSceneTicks(benchmark::State& state) {
  GameScene g;
  if (!g.loaded) {
    state.SkipWithError("the game scene did not load");
    return;
  }
  // A second of settling: the walkers start off and the first copies are made.
  for (int i = 0; i < 60; ++i) g.scene->step({}, 0, g.scene->moment);
  for (auto _ : state) g.scene->step({}, 0, g.scene->moment);
  state.counters["ticks"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(GameSceneTicks)->Unit(benchmark::kMicrosecond);

}  // namespace pieces_bench
