// The snes effect per 1,024 frames of noise at its defaults.
#include <benchmark/benchmark.h>

#include "bench/sound/plugin_bench.h"

namespace {

using namespace vk::sound;

void snesAtDefaults(benchmark::State& state) {
  auto effect = bench::make<Effect>(kSnesInfo);
  bench::runEffect(state, *effect);
}
BENCHMARK(snesAtDefaults);

}  // namespace
