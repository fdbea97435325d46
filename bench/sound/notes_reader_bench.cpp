// Reading notes text per megabyte: the counting pass and the writing pass over a generated
// 1 MiB text of notes, chords, settings and groups.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/sound/notes_reader.h"

namespace {

using namespace vk;
using namespace vk::sound;

// Whole bars are appended in turn until the text reaches 1 MiB, so it ends on a bar boundary and
// is slightly longer than that.
std::string generatedText() {
  const char* bars[] = {
      "o=4 v=90 C D E:1/2 F+A+C5 | ",     "(G:1/4 r)x2 ch=2 pan=0.5 kick hat | ",
      "d=1 Bb3 C#4+E4+G#4!70 r:2 | ",     "(snare:1/8 hat:1/8)x4 cue=fill bend=-0.25 | ",
      "tempo=128 prog=finger-bass 36 | ", "gate=3/4 @64 A2:3/2 cc74=90 vol=100 | ",
  };
  std::string text;
  for (int i = 0; text.size() < (1u << 20); ++i) text += bars[i % 6];
  return text;
}

void readNotesText(benchmark::State& state) {
  const std::string text = generatedText();
  const char* begin = text.data();
  const char* end = begin + text.size();
  auto map = std::make_unique<detail::TempoMap>();

  // This untimed read checks that the text reads and gives the counts used to size the buffers. A
  // failure skips the benchmark with the reader's own message.
  NotesReader probe;
  NotesReader::S lane;
  lane.text = begin;
  if (!probe.run(lane, begin, end, 0)) {
    state.SkipWithError(probe.message);
    return;
  }
  // The buffers are allocated once here, so the timed loop measures reading rather than
  // allocation.
  std::vector<SeqEvent> events(probe.eventCount);
  std::vector<NotesCue> cues(probe.cueCount);
  std::vector<SeqMeter> meters(probe.meterCount + 1);

  for (auto _ : state) {
    // The tempo map is emptied first so each counting pass fills it from scratch, as the first
    // read does.
    map->count = 0;
    NotesReader count;
    count.tempoMap = map.get();
    NotesReader::S first;
    first.text = begin;
    count.run(first, begin, end, 0);

    // The writing pass gets the room the counting pass of this same iteration found, so both
    // passes are timed.
    NotesReader write;
    write.events = events.data();
    write.eventRoom = count.eventCount;
    write.cues = cues.data();
    write.cueRoom = count.cueCount;
    write.meters = meters.data();
    write.meterRoom = count.meterCount;
    NotesReader::S second;
    second.text = begin;
    const bool ok = write.run(second, begin, end, 0);
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(write.end);
  }
  // Each iteration reads the text twice but is counted once, so this rate is megabytes of text
  // through both passes.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  // Taken from the untimed read, since the loop's readers go out of scope each iteration.
  state.counters["events"] = static_cast<double>(probe.eventCount);
}
BENCHMARK(readNotesText)->Unit(benchmark::kMillisecond);

}  // namespace
