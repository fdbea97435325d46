// The reverb per 1,024 frames of noise at its defaults, in its authentic mode (stepping at
// half the rate) and at the output's rate.
#include <benchmark/benchmark.h>

#include "bench/sound/plugin_bench.h"

namespace {

using namespace vk::sound;

void reverbAtDefaults(benchmark::State& state) {
  auto effect = bench::make<Effect>(kReverbInfo);
  bench::setParam(*effect, kReverbInfo, "authentic", {static_cast<float>(state.range(0))});
  bench::runEffect(state, *effect);
}
BENCHMARK(reverbAtDefaults)->ArgName("authentic")->Arg(1)->Arg(0);

}  // namespace
