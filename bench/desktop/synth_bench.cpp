// The desktop synth's cost per 1024 frames, with the real-time factor: its own block with
// every voice, player and ambience layer busy, its engine's mixing alone (the largest mixer
// of plugins that do nothing), and the whole audio callback (the engine through the largest
// mixer of built-in plugins, then the synth), whose heap calls are counted.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "bench/sound/bare_mixer.h"
#include "engine/core/hash.h"
#include "engine/sound/plugin.h"
#include "shells/desktop/synth.h"
#include "tools/writers/heap_counter.h"

namespace {

using writers::heapCalls;
using zoket::Synth;

constexpr int kFrames = 1024;
constexpr std::uint32_t kLineSamples = 600000;  // 54 s at 11025 Hz; twelve fit the store

struct Busy {
  std::vector<std::int16_t> samples = std::vector<std::int16_t>(kLineSamples);

  Busy() {
    for (std::size_t i = 0; i < samples.size(); ++i) {
      samples[i] = static_cast<std::int16_t>((i * 2654435761u) >> 20);
    }
  }

  // Fills every voice, saying player and cue player, and turns every ambience level up.
  void start(Synth& synth) {
    const float levels[Synth::kLevels] = {1, 1, 1, 1, 1};
    synth.publish(levels, 1);
    refill(synth);
    for (int i = 0; i < Synth::kSayingPlayers; ++i) {
      synth.queueSaying({samples.data(), kLineSamples, 11025});
    }
    for (int i = 0; i < Synth::kCuePlayers; ++i) {
      vk::Cue cue;
      cue.saying = {samples.data(), kLineSamples, 11025};
      cue.loudness = 200;
      cue.pan = static_cast<std::int8_t>(i * 16 - 64);
      synth.queueCue(cue);
    }
  }

  // Notes for the voices that ended: pianos and bells die away after about 25 s.
  void refill(Synth& synth) {
    int n = 0;
    for (const Synth::Voice& v : synth.voices) {
      if (v.active != 0) continue;
      vk::Note note;
      note.pitch = static_cast<std::uint8_t>(36 + n * 3);
      note.velocity = 90;
      note.voice = static_cast<std::uint8_t>(n % 3);
      note.length = 65535;
      note.pan = static_cast<std::int8_t>(n * 5 - 60);
      synth.queueNote(note);
      ++n;
    }
  }
  static bool anyEnded(const Synth& synth) {
    for (const Synth::Voice& v : synth.voices) {
      if (v.active == 0) return true;
    }
    return false;
  }
};

void perBlock(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations() * kFrames);
  state.counters["realtime"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kFrames / Synth::kRate,
                         benchmark::Counter::kIsRate);
}

void SynthRenderBlock(benchmark::State& state) {
  auto synth = std::make_unique<Synth>();
  Busy busy;
  busy.start(*synth);
  std::vector<float> left(kFrames), right(kFrames);
  synth->renderBlock(left.data(), right.data(), kFrames);
  for (auto _ : state) {
    synth->renderBlock(left.data(), right.data(), kFrames);
    benchmark::DoNotOptimize(left.data());
    if (Busy::anyEnded(*synth)) {
      state.PauseTiming();
      busy.refill(*synth);
      state.ResumeTiming();
    }
  }
  perBlock(state);
}
BENCHMARK(SynthRenderBlock);

// Plugins that keep their parameters and do nothing else, found by the catalogue while a
// benchmark runs: the largest mixer of them costs the engine's mixing and nothing more.
class BareInstrument final : public vk::sound::Instrument {
 public:
  void set(int index, const float* values, int count) override { params.set(index, values, count); }
  void reset() override {}
  void midi(const vk::sound::MidiEvent&) override {}
  void render(float*, float*, int) override {}
  int voices() const override { return 0; }
  vk::sound::dsp::Params params;
};

class BareEffect final : public vk::sound::Effect {
 public:
  void set(int index, const float* values, int count) override { params.set(index, values, count); }
  void reset() override {}
  void process(float*, float*, int) override {}
  vk::sound::dsp::Params params;
};

vk::sound::Plugin* makeBareInstrument(const vk::sound::Context&);
vk::sound::Plugin* makeBareEffect(const vk::sound::Context&);

const vk::sound::PluginInfo kBareInstrument = {
    "bare-instrument", vk::sound::PluginInfo::kInstrument, "", nullptr, 0, makeBareInstrument};
const vk::sound::PluginInfo kBareEffect = {
    "bare-effect", vk::sound::PluginInfo::kEffect, "", nullptr, 0, makeBareEffect};
const vk::sound::PluginInfo* const kBareEntries[] = {&kBareInstrument, &kBareEffect};
const vk::sound::PluginTable kBareTable = {kBareEntries, 2};

vk::sound::Plugin* makeBareInstrument(const vk::sound::Context&) {
  auto* p = new BareInstrument;
  p->params.init(kBareInstrument);
  return p;
}

vk::sound::Plugin* makeBareEffect(const vk::sound::Context&) {
  auto* p = new BareEffect;
  p->params.init(kBareEffect);
  return p;
}

// 32 strips, 8 buses and 8 groups, each with four effects, all of them bare.
void fillBareOnly(vk::sound::Setup& setup) {
  vk::bare::fillBareMixer(setup, 1);
  const std::uint32_t instrument = vk::fnv1a("bare-instrument"), effect = vk::fnv1a("bare-effect");
  auto bare = [=](vk::sound::EffectSetup* effects, int count) {
    for (int i = 0; i < count; ++i) effects[i].effect = effect;
  };
  for (int i = 0; i < setup.stripCount; ++i) {
    setup.strips[i].instrument = instrument;
    bare(setup.strips[i].effects, setup.strips[i].effectCount);
  }
  for (int i = 0; i < setup.busCount; ++i) bare(setup.buses[i].effects, setup.buses[i].effectCount);
  for (int i = 0; i < setup.groupCount; ++i) {
    bare(setup.groups[i].effects, setup.groups[i].effectCount);
  }
}

void SynthEngineMixing(benchmark::State& state) {
  vk::sound::extraPlugins = &kBareTable;
  {
    auto synth = std::make_unique<Synth>();
    synth->engine.setAdaptive(false);
    fillBareOnly(*synth->setup);
    synth->engine.apply(*synth->setup);
    synth->engine.render(synth->engineLeft, synth->engineRight, kFrames);  // takes the graph
    for (auto _ : state) {
      synth->engine.render(synth->engineLeft, synth->engineRight, kFrames);
      benchmark::DoNotOptimize(synth->engineLeft);
    }
    perBlock(state);
    state.counters["strips"] = synth->engine.stats().strips;
  }
  vk::sound::extraPlugins = nullptr;
}
BENCHMARK(SynthEngineMixing);

void AudioCallback(benchmark::State& state) {
  auto synth = std::make_unique<Synth>();
  vk::bare::fillBareMixer(*synth->setup, 1);
  synth->engine.apply(*synth->setup);
  Busy busy;
  busy.start(*synth);
  std::vector<float> buffer(kFrames * 2);
  synth->play(buffer.data(), kFrames, 2);
  std::uint64_t calls = 0;
  for (auto _ : state) {
    const std::uint64_t before = heapCalls;
    synth->play(buffer.data(), kFrames, 2);
    calls += heapCalls - before;
    benchmark::DoNotOptimize(buffer.data());
    if (Busy::anyEnded(*synth)) {
      state.PauseTiming();
      busy.refill(*synth);
      state.ResumeTiming();
    }
  }
  perBlock(state);
  state.counters["heap"] =
      benchmark::Counter(static_cast<double>(calls), benchmark::Counter::kAvgIterations);
}
BENCHMARK(AudioCallback);

}  // namespace
