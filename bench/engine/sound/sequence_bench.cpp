// The music's cost on the main thread: one sequence's tick with 16 tracks, a MIDI file of
// 20,000 events and 16 mappings; and describing a scene of 32 strips with its serial.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/arena.h"
#include "engine/core/hash.h"
#include "engine/core/library.h"
#include "engine/core/space.h"
#include "engine/sound/mixer_description.h"
#include "engine/sound/setup.h"
#include "tools/writers/scene_writer.h"
#include "tools/writers/smf_writer.h"

namespace {

using namespace vk;
using namespace vk::literals;

// A scene in its own arena with a pool for its assets.
struct Scene {
  // Gives 32 MiB for the scene's arena and 4 MiB for its asset pool.
  std::vector<u8> memory = std::vector<u8>(32 << 20);
  Arena arena{memory.data(), memory.size()};
  std::vector<u8> poolMemory = std::vector<u8>(4 << 20);
  AssetPool pool{poolMemory.data(), poolMemory.size()};
  Library library;
  std::unique_ptr<Space> space = std::make_unique<Space>();

  // `library.pool` is set before the load, so the loaded scene works against this pool. The load's
  // result is not checked.
  explicit Scene(const std::vector<::writers::EntityRow>& rows) {
    library.pool = &pool;
    const ::writers::Bytes bytes = ::writers::writeScene(rows);
    space->load(arena, bytes.data(), bytes.size(), library, Moment(), 1, 0);
  }
};

// Sixteen channels of notes, a chord of sixteen a quarter, 20,000 note-ons in all.
::writers::Bytes busyFile() {
  ::vk::writers::SmfTrackWriter t;
  // A delta of 120 comes on every 16th note-on and 0 on the rest, so each run of 16 (channels 0 to
  // 15) starts together: 1,250 chords. Keys are 40 + i % 48, so i = 17 is channel 1, key 57.
  for (int i = 0; i < 20000; ++i) {
    const int channel = i % 16;
    t.noteOn(i % 16 == 0 ? 120 : 0, channel, 40 + i % 48, 90);
  }
  // One note-off of key 40 on each channel, then the end marker, closes the track before it is
  // wrapped as a file.
  for (int channel = 0; channel < 16; ++channel) t.noteOff(0, channel, 40);
  t.end();
  return ::vk::writers::smfFile(0, 480, {t});
}

// Builds a looping "seq" sequence that plays "song", a "light" entity, and 16 track/mapping pairs,
// all parented to "seq". Track i takes channel i + 1 (in kOne units), and mapping i ties note 40 +
// i to the light's "level".
std::vector<::writers::EntityRow> busyScene(std::vector<std::string>& names) {
  ::writers::Bytes seq;
  ::writers::putNames(seq, "midi", {"song"});
  ::writers::putNums(seq, "loop", {kOne});
  std::vector<::writers::EntityRow> rows = {{"seq", "sequence", "", seq}, {"light", "light"}};
  // Reserving 64 covers the 32 names pushed, so growth never moves a name a row already uses.
  names.reserve(64);
  for (int i = 0; i < 16; ++i) {
    names.push_back("track-" + std::to_string(i));
    ::writers::Bytes track;
    ::writers::putNums(track, "channel", {(i + 1) * kOne});
    rows.push_back({names.back(), "track", "seq", track});
    names.push_back("map-" + std::to_string(i));
    ::writers::Bytes map;
    ::writers::putNums(map, "note", {(40 + i) * kOne});
    ::writers::putIds(map, "of", {::writers::id("light")});
    ::writers::putNames(map, "prop", {"level"});
    rows.push_back({names.back(), "mapping", "seq", map});
  }
  return rows;
}

void sequenceTickOf16TracksAnd20000Events(benchmark::State& state) {
  std::vector<std::string> names;
  Scene scene(busyScene(names));
  const ::writers::Bytes file = busyFile();
  // The file goes into the pool under "song"_h after the scene has loaded, before any step reads
  // it.
  scene.pool.put("song"_h, file.data(), file.size());
  // Ten untimed steps run first, so timing starts with the sequence already going.
  for (int i = 0; i < 10; ++i) scene.space->step(Pad(), 0, scene.space->moment);
  for (auto _ : state) {
    scene.space->step(Pad(), 0, scene.space->moment);
    benchmark::DoNotOptimize(scene.space->midiCount);
  }
}
BENCHMARK(sequenceTickOf16TracksAnd20000Events);

void describeAndSerialOf32Strips(benchmark::State& state) {
  std::vector<std::string> names;
  std::vector<::writers::EntityRow> rows;
  names.reserve(256);  // the rows keep views of the names
  for (int s = 0; s < 2; ++s) {
    names.push_back("seq-" + std::to_string(s));
    ::writers::Bytes seq;
    ::writers::putNames(seq, "instrument", {"chip"});
    ::writers::putNums(seq, "duty", {kOne / 4});
    rows.push_back({names.back(), "sequence", "", seq});
  }
  for (int t = 0; t < 30; ++t) {
    names.push_back("track-" + std::to_string(t));
    ::writers::Bytes track;
    ::writers::putNums(track, "pan", {kOne / 2});
    ::writers::putNames(track, "program", {"finger-bass"});
    // Tracks alternate between the two sequences, 15 each.
    rows.push_back({names.back(), "track", t % 2 == 0 ? "seq-0" : "seq-1", track});
    names.push_back("effect-" + std::to_string(t));
    ::writers::Bytes effect;
    ::writers::putNames(effect, "effect", {"delay"});
    ::writers::putNums(effect, "time", {kOne / 8});
    // names[size - 2] is the track pushed just before this effect, so each effect is parented to
    // its own track.
    rows.push_back({names.back(), "effect", names[names.size() - 2], effect});
  }
  Scene scene(rows);
  // One Setup is reused by every describe call; its strip count is read after the loop.
  auto setup = std::make_unique<sound::Setup>();
  for (auto _ : state) {
    benchmark::DoNotOptimize(music::describe(*scene.space, *setup));
    benchmark::DoNotOptimize(music::setupSerial(*scene.space));
  }
  state.counters["strips"] = setup->stripCount;
}
BENCHMARK(describeAndSerialOf32Strips);

}  // namespace
