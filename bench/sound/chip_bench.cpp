// The chip instrument per 1,024 frames with 8 voices, each with an arpeggio and vibrato.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/sound/plugin_bench.h"

namespace {

using namespace vk;
using namespace vk::sound;

void chipWith8ArpeggiatedVoices(benchmark::State& state) {
  auto chip = bench::make<Instrument>(kChipInfo);
  // `setParam` matches by name and passes the whole list, so the arpeggio gets all four values at
  // once.
  bench::setParam(*chip, kChipInfo, "arp", {0, 4, 7, 12});
  bench::setParam(*chip, kChipInfo, "vibrato", {0.3f});
  bench::setParam(*chip, kChipInfo, "vibratoDelay", {0});
  bench::setParam(*chip, kChipInfo, "sustain", {1});
  // Eight note-ons, two on each of channels 0 to 3, at keys 48, 51 and so on up to 69. No note-off
  // is sent, so they stay started through every iteration.
  for (int i = 0; i < 8; ++i) {
    MidiEvent on;
    on.status = static_cast<u8>(0x90 | (i % 4));
    on.data1 = static_cast<u8>(48 + 3 * i);
    on.data2 = 100;
    chip->midi(on);
  }
  std::vector<float> left(bench::kBlock), right(bench::kBlock);
  for (auto _ : state) {
    // Four 256-frame calls make up the 1,024-frame block.
    for (int done = 0; done < bench::kBlock; done += 256) {
      chip->render(left.data() + done, right.data() + done, 256);
    }
    benchmark::DoNotOptimize(left.data());
  }
  // Read after the loop, so it shows how many voices were still sounding at the end.
  state.counters["voices"] = chip->voices();
  bench::reportRealTime(state);
}
BENCHMARK(chipWith8ArpeggiatedVoices);

}  // namespace
