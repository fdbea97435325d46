// The suite collecting a full tick of a scene's MIDI: 512 events, a few out of order, sorted
// and moved to the synth and MIDI-out queues, which the consumers then empty.
#include <benchmark/benchmark.h>

#include <memory>

#include "engine/core/space.h"
#include "engine/suite/suite.h"

namespace {

void collectMusic512(benchmark::State& state) {
  auto suite = std::make_unique<vk::Suite>();
  auto space = std::make_unique<vk::Space>();
  suite->lastHeard = space.get();
  auto out = std::make_unique<vk::sound::MidiEvent[]>(vk::Suite::kSynthQueue);
  for (auto _ : state) {
    for (int i = 0; i < vk::Space::kMaxMidi; ++i) {
      vk::sound::MidiEvent& e = space->midi[i];
      e.status = static_cast<vk::u8>(i % 3 == 0 ? 0x80 : 0x90);
      e.data1 = static_cast<vk::u8>(i % 128);
      e.data2 = 100;
      e.length = 3;
      e.tick = space->tick;
      // Each track's events are in order; the tracks interleave.
      e.fraction = static_cast<vk::u16>((i % 16) * 4000 + i / 16);
    }
    space->midiCount = vk::Space::kMaxMidi;
    suite->collectMusic(*space);
    benchmark::DoNotOptimize(suite->music(out.get(), vk::Suite::kSynthQueue));
    benchmark::DoNotOptimize(suite->midiOut(out.get(), vk::Suite::kMidiOutQueue));
    space->tick += 1;
  }
  state.SetItemsProcessed(state.iterations() * vk::Space::kMaxMidi);
}
BENCHMARK(collectMusic512);

}  // namespace
