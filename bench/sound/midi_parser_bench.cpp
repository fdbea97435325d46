// The MIDI byte parser in bytes a second, over a stream of running-status notes and
// controllers with clock bytes in between and the odd system exclusive.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/sound/midi_parser.h"

namespace {

using namespace vk;
using namespace vk::sound;

struct Counter : MidiParser::Out {
  u64 messages = 0;
  u64 sysexes = 0;
  void message(const u8*, int) override { ++messages; }
  void sysex(const u8*, int) override { ++sysexes; }
};

std::vector<u8> generatedStream() {
  std::vector<u8> bytes;
  for (u32 i = 0; bytes.size() < (1u << 20); ++i) {
    bytes.push_back(static_cast<u8>(0x90 | (i % 4)));
    for (u32 n = 0; n < 8; ++n) {
      bytes.push_back(static_cast<u8>((i + n) % 128));
      if (n == 3) bytes.push_back(0xF8);
      bytes.push_back(n % 2 == 0 ? 100 : 0);
    }
    bytes.insert(bytes.end(), {0xB0, 7, static_cast<u8>(i % 128), 0xE0, 0, 64});
    if (i % 64 == 0) {
      bytes.push_back(0xF0);
      for (u32 n = 0; n < 40; ++n) bytes.push_back(static_cast<u8>(n));
      bytes.push_back(0xF7);
    }
  }
  return bytes;
}

void feedMidiBytes(benchmark::State& state) {
  const std::vector<u8> stream = generatedStream();
  MidiParser parser;
  Counter out;
  for (auto _ : state) {
    parser.feed(stream.data(), static_cast<int>(stream.size()), out);
    benchmark::DoNotOptimize(out.messages);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(feedMidiBytes);

}  // namespace
