// The MIDI bridge's input path: the input callback per message of a followed source (parser,
// follower under its lock, ring), and `beforeStep` handing 4096 queued events to the engine.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "shells/desktop/midi/desktop_midi.h"
#include "shells/desktop/midi/in_process_ports.h"

namespace {

using zoket::DesktopMidi;
using zoket::midi::InProcessPorts;

// A suite that takes everything and gives nothing.
struct QuietSuite final : zoket::midi::MidiSuite {
  int taken = 0;
  void midiIn(const vk::sound::MidiEvent&) override { ++taken; }
  int midiOut(vk::sound::MidiEvent*, int) override { return 0; }
  void setClock(Clock) override {}
  Clock clock() const override { return 0; }
  Transport transport() const override { return {}; }
  vk::u32 controllers() const override { return 0; }
  zoket::midi::SuiteTimeline timeline() const override { return {}; }
  bool seek(vk::u32) override { return true; }
  void rate(vk::Num) override {}
  void play(bool) override {}
};

std::unique_ptr<DesktopMidi> bridge(const std::shared_ptr<InProcessPorts>& ports,
                                    const char* sync) {
  auto midi = std::make_unique<DesktopMidi>(
      ports,
      [sync](const char* name) -> const char* {
        return std::string(name) == "ZOKET_MIDI_SYNC" ? sync : nullptr;
      },
      &DesktopMidi::steadySeconds);
  midi->start();
  return midi;
}

// `count` messages played as one delivery: note-ons and clocks, three notes to a clock.
std::vector<unsigned char> playing(int count) {
  std::vector<unsigned char> bytes;
  for (int i = 0; i < count; ++i) {
    if (i % 4 == 3) {
      bytes.push_back(0xF8);
    } else {
      bytes.insert(bytes.end(), {0x90, static_cast<unsigned char>(36 + i % 48), 100});
    }
  }
  return bytes;
}

void BM_HeardByFollowedSource(benchmark::State& state) {
  constexpr int kMessages = 1024;
  auto ports = std::make_shared<InProcessPorts>(std::vector<std::string>{"Keys"},
                                                std::vector<std::string>{});
  auto midi = bridge(ports, "follow");
  QuietSuite suite;
  const auto bytes = playing(kMessages);
  for (auto _ : state) {
    ports->play("Keys", bytes);
    ports->settle();
    state.PauseTiming();
    midi->beforeStep(suite);  // empties the ring for the next round
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kMessages);
}
BENCHMARK(BM_HeardByFollowedSource)->UseRealTime();

void BM_BeforeStepDrains4096(benchmark::State& state) {
  constexpr int kEvents = 4096;
  auto ports = std::make_shared<InProcessPorts>(std::vector<std::string>{"Keys"},
                                                std::vector<std::string>{});
  auto midi = bridge(ports, "off");
  QuietSuite suite;
  std::vector<unsigned char> notes;
  for (int i = 0; i < kEvents; ++i) notes.insert(notes.end(), {0x90, 60, 100});
  for (auto _ : state) {
    state.PauseTiming();
    ports->play("Keys", notes);
    ports->settle();
    state.ResumeTiming();
    midi->beforeStep(suite);
  }
  state.SetItemsProcessed(state.iterations() * kEvents);
  if (suite.taken == 0) state.SkipWithError("nothing reached the engine");
}
BENCHMARK(BM_BeforeStepDrains4096);

}  // namespace
