// The compressor effect per 1,024 frames of noise at its defaults.
#include <benchmark/benchmark.h>

#include "bench/sound/plugin_bench.h"

namespace {

using namespace vk::sound;

void compressorAtDefaults(benchmark::State& state) {
  auto effect = bench::make<Effect>(kCompressorInfo);
  bench::runEffect(state, *effect);
}
BENCHMARK(compressorAtDefaults);

}  // namespace
