// Reading a MIDI file per megabyte: open, measure, build and sort of a generated 1 MiB
// format-1 file of 16 tracks with running status and tempo changes.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "engine/sound/smf.h"
#include "tools/writers/smf_writer.h"

namespace {

using namespace vk;
using namespace vk::sound;

writers::Bytes generatedFile() {
  // 65,536 bytes per track; sixteen tracks make about 1 MiB.
  constexpr std::size_t kTrackBytes = (1u << 20) / 16;
  std::vector<writers::SmfTrackWriter> tracks(16);
  for (int t = 0; t < 16; ++t) {
    writers::SmfTrackWriter& w = tracks[t];
    w.name(0, "track");
    // Since t < 16, each track gets its own channel, equal to t.
    const int channel = t % 16;
    for (u32 i = 0; w.bytes.size() < kTrackBytes; ++i) {
      // Only track 0 carries tempo changes, one every 64 notes. Because i is then a multiple of
      // 64, i % 7 still cycles: at i = 64 it is 1, giving 420000.
      if (t == 0 && i % 64 == 0) w.tempo(0, 400000 + (i % 7) * 20000);
      if (i % 32 == 0) w.channel(0, static_cast<u8>(0xB0 | channel), 7, i % 128);
      // Keys stay within 36..95. For example, track 1, i = 2 gives (14 + 5) % 60 = 19, so key 55.
      const int key = 36 + static_cast<int>((i * 7 + t * 5) % 60);
      // Note-offs as velocity-0 note-ons keep the running status.
      w.noteOn(i % 3 == 0 ? 0 : 60, channel, key, 90).noteOn(60 + i % 5, channel, key, 0);
    }
    w.end();
  }
  return writers::smfFile(1, 480, tracks);
}

// Measuring once outside the loop sizes every buffer. `scratch` matches `events` because the sort
// needs a second array of the same length.
void readMidiFile(benchmark::State& state) {
  const writers::Bytes file = generatedFile();
  SmfReader reader;
  reader.open(file.data(), static_cast<u32>(file.size()));
  SeqRoom room;
  smfMeasure(reader, room);
  std::vector<SeqEvent> events(room.events), scratch(room.events);
  std::vector<SeqTempo> tempos(room.tempos);
  std::vector<SeqMeter> meters(room.meters);
  std::vector<SeqCue> cues(room.cues + 1);
  auto map = std::make_unique<detail::TempoMap>();
  std::vector<detail::Open> opens(detail::Open::kCount);
  SeqData data;

  // A fresh reader is opened and measured each iteration, so open, measure, build and sort are all
  // timed, reusing the buffers sized above.
  for (auto _ : state) {
    SmfReader r;
    r.open(file.data(), static_cast<u32>(file.size()));
    SeqRoom measured;
    smfMeasure(r, measured);
    const bool built = smfBuild(r, measured, events.data(), tempos.data(), meters.data(),
                                cues.data(), data, *map, opens.data(), detail::Open::kCount);
    detail::sortEvents(data.events, data.eventCount, scratch.data());
    benchmark::DoNotOptimize(built);
    benchmark::DoNotOptimize(data.length);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
  // Taken from the untimed measure before the loop.
  state.counters["events"] = static_cast<double>(room.events);
}
BENCHMARK(readMidiFile)->Unit(benchmark::kMillisecond);

}  // namespace
