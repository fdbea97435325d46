// The basic instrument per 1,024 frames with 24 voices sounding: filtered programs (piano,
// brass, pads), plucked ones (guitars) and noise (sound effects), each on its own channel.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/sound/plugin_bench.h"

namespace {

using namespace vk;
using namespace vk::sound;

MidiEvent message(u8 status, u8 data1, u8 data2) {
  MidiEvent e;
  e.status = status;
  e.data1 = data1;
  e.data2 = data2;
  return e;
}

void basicWith24Voices(benchmark::State& state) {
  auto basic = bench::make<Instrument>(kBasicInfo);
  // Program numbers less one: piano, guitar, brass, pad, guitar, sound effect.
  const u8 programs[] = {0, 24, 56, 88, 25, 121};
  for (int ch = 0; ch < 6; ++ch) basic->midi(message(static_cast<u8>(0xC0 | ch), programs[ch], 0));
  std::vector<float> left(bench::kBlock), right(bench::kBlock);
  for (auto _ : state) {
    // Notes that died away (plucks, pianos) are struck again so that 24 keep sounding.
    if (basic->voices() < 24) {
      for (int i = 0; i < 24; ++i) {
        basic->midi(message(static_cast<u8>(0x80 | (i % 6)), static_cast<u8>(48 + i), 0));
        basic->midi(message(static_cast<u8>(0x90 | (i % 6)), static_cast<u8>(48 + i), 100));
      }
    }
    for (int done = 0; done < bench::kBlock; done += 256) {
      basic->render(left.data() + done, right.data() + done, 256);
    }
    benchmark::DoNotOptimize(left.data());
  }
  state.counters["voices"] = basic->voices();
  bench::reportRealTime(state);
}
BENCHMARK(basicWith24Voices);

}  // namespace
