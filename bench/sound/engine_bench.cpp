// The sound engine's own cost: rendering 1024 frames through the largest mixer, whose
// plugins make no sound, with the real-time factor (seconds of sound a second).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/sound/bare_mixer.h"
#include "engine/sound/engine.h"
#include "engine/sound/setup.h"

namespace {

constexpr int kFrames = 1024;
constexpr double kRate = 44100;

void EngineRender(benchmark::State& state) {
  vk::sound::Engine engine(static_cast<float>(kRate), vk::sound::kBestQuality);
  engine.setAdaptive(false);
  auto setup = std::make_unique<vk::sound::Setup>();
  vk::bare::fillBareMixer(*setup, 1);
  engine.apply(*setup);
  std::vector<float> left(kFrames), right(kFrames);
  engine.render(left.data(), right.data(), kFrames);  // takes the graph
  for (auto _ : state) {
    engine.render(left.data(), right.data(), kFrames);
    benchmark::DoNotOptimize(left.data());
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
  state.counters["realtime"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kFrames / kRate, benchmark::Counter::kIsRate);
}
BENCHMARK(EngineRender);

}  // namespace
