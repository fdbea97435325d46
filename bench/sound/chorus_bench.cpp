// The chorus effect per 1,024 frames of noise at its defaults.
#include <benchmark/benchmark.h>

#include "bench/sound/plugin_bench.h"

namespace {

using namespace vk::sound;

void chorusAtDefaults(benchmark::State& state) {
  auto effect = bench::make<Effect>(kChorusInfo);
  bench::runEffect(state, *effect);
}
BENCHMARK(chorusAtDefaults);

}  // namespace
