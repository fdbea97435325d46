// The largest mixer of built-in plugins the engine allows (32 strips of every instrument, 8
// buses and 8 groups, four effects on each) per 1,024 frames, with the real-time factor:
// silent (0), its fm strips' chips skipped (never struck, they are sure to give only zeros)
// and its effects resting on silence; with every strip sounding (1); and with every strip
// but the fm ones sounding (2).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/engine/sound/sound_bench.h"
#include "bench/sound/bare_mixer.h"
#include "engine/core/hash.h"
#include "engine/sound/setup.h"

namespace largest_mixer_bench {

using namespace vk::sound;
using namespace vk::sound::bench;

void LargestMixer(benchmark::State& state) {
  const bool sounding = state.range(0) != 0;
  const bool fmSilent = state.range(0) == 2;
  Engine engine(kRate, kBestQuality);
  engine.setAdaptive(false);
  auto setup = std::make_unique<Setup>();
  vk::bare::fillBareMixer(*setup, 1);
  engine.apply(*setup);
  std::vector<float> left(kBlock), right(kBlock);
  engine.render(left.data(), right.data(), kBlock);  // takes the graph

  if (sounding) {
    // Four held notes on every strip (but the fm ones, when they are to stay silent).
    for (int strip = 0; strip < setup->stripCount; ++strip) {
      if (fmSilent && setup->strips[strip].instrument == vk::fnv1a("fm")) continue;
      for (int k = 0; k < 4; ++k) {
        MidiEvent on = message(0x90, 48 + 5 * k + strip % 7, 100);
        on.target = static_cast<std::uint16_t>(strip);
        engine.post(&on, 1);
      }
    }
    engine.render(left.data(), right.data(), kBlock);
  } else {
    // A little over a second of silence first, as a scene that has not yet played.
    for (int i = 0; i < 56; ++i) engine.render(left.data(), right.data(), kBlock);
  }

  for (auto _ : state) {
    engine.render(left.data(), right.data(), kBlock);
    benchmark::DoNotOptimize(left.data());
  }
  state.counters["voices"] = engine.stats().voices;
  reportRealTime(state);
}
BENCHMARK(LargestMixer)->ArgName("sounding")->Arg(0)->Arg(1)->Arg(2);

}  // namespace largest_mixer_bench
