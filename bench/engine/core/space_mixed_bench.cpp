// A mixed scene as a screen shows it: a camera, groups with shapes under them, movers, texts,
// lamps, four scripts turning 32 shapes and 250 tweens running, at 250, 1000 and 4000
// entities. Ticks a second for the tick alone, and frames a second for the draw alone.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/engine/core/mixed_scene.h"
#include "engine/core/frame.h"
#include "engine/core/hash.h"
#include "engine/core/kinds.h"
#include "engine/core/library.h"
#include "engine/core/space.h"

namespace space_mixed_bench {

using mixed_scene::Mixed;

void MixedTick(benchmark::State& state) {
  Mixed m(static_cast<int>(state.range(0)));
  if (!m.check(state)) return;
  const vk::Pad pad;
  const vk::Moment moment;
  for (auto _ : state) {
    m.startTweens();
    m.space->step(pad, 0, moment);
  }
  state.counters["ticks"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["ns an entity"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * static_cast<double>(state.range(0)),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(MixedTick)->Arg(250)->Arg(1000)->Arg(4000)->Unit(benchmark::kMicrosecond);

void MixedDraw(benchmark::State& state) {
  Mixed m(static_cast<int>(state.range(0)));
  if (!m.check(state)) return;
  m.space->step(vk::Pad(), 0, vk::Moment());
  auto frame = std::make_unique<vk::Frame>();
  std::vector<vk::u8> frameMemory(1 << 23);
  vk::Arena frameArena(frameMemory.data(), frameMemory.size());
  for (auto _ : state) {
    vk::clearFrame(*frame);
    frameArena.reset(0);
    m.space->draw(*frame, frameArena, 2);
    benchmark::DoNotOptimize(frame->instanceCount);
  }
  state.counters["frames/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["instances"] = frame->instanceCount;
}
BENCHMARK(MixedDraw)->Arg(250)->Arg(1000)->Arg(4000)->Unit(benchmark::kMicrosecond);

}  // namespace space_mixed_bench
