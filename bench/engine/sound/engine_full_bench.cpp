// The whole engine per 1,024 frames at the best quality with adaptation off, with the
// real-time factor: a sampler strip on the General MIDI bank with 32 voices and a reverb, an
// fm strip on the OPL3 with 8, a bus with delay and chorus, a group with filter and
// compressor, and the master limiter.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "bench/engine/sound/sound_bench.h"
#include "engine/sound/setup.h"

namespace {

using namespace vk::sound;
using namespace vk::sound::bench;

ParamValue number(Setup& setup, const char* name, float value) {
  ParamValue v;
  v.name = vk::fnv1a(name);
  v.count = 1;
  v.values = setup.pool + setup.poolUsed;
  setup.pool[setup.poolUsed++] =
      static_cast<std::uint32_t>(static_cast<std::int32_t>(value * 4096));
  return v;
}

EffectSetup effect(std::uint32_t entity, const char* name) {
  EffectSetup e;
  e.entity = entity;
  e.effect = vk::fnv1a(name);
  return e;
}

void fullMixer(Setup& setup) {
  StripSetup& sampler = setup.strips[setup.stripCount++];
  sampler.entity = 1;
  sampler.instrument = vk::fnv1a("sampler");
  std::strcpy(sampler.bankName, kBankName);
  sampler.bank = vk::fnv1a(kBankName);
  sampler.params[sampler.paramCount++] = number(setup, "voices", 64);
  EffectSetup& reverb = sampler.effects[sampler.effectCount++] = effect(11, "reverb");
  reverb.params[reverb.paramCount++] = number(setup, "authentic", 1);
  sampler.bus = 0;
  sampler.send = 0.5f;

  StripSetup& fm = setup.strips[setup.stripCount++];
  fm.entity = 2;
  fm.instrument = vk::fnv1a("fm");
  fm.params[fm.paramCount++] = number(setup, "voices", 8);

  BusSetup& bus = setup.buses[setup.busCount++];
  bus.entity = 3;
  bus.effects[bus.effectCount++] = effect(12, "delay");
  bus.effects[bus.effectCount++] = effect(13, "chorus");

  GroupSetup& group = setup.groups[setup.groupCount++];
  group.entity = 4;
  group.effects[group.effectCount++] = effect(14, "filter");
  group.effects[group.effectCount++] = effect(15, "compressor");
  setup.serial = 1;
}

void engineWithEveryKindOfStrip(benchmark::State& state) {
  Engine engine(kRate, kBestQuality);
  engine.setAdaptive(false);
  const std::vector<unsigned char> bytes = generalMidiBank();
  engine.loadBank(kBankName, bytes.data(), bytes.size());
  auto setup = std::make_unique<Setup>();
  fullMixer(*setup);
  engine.apply(*setup);
  std::vector<float> left(kBlock), right(kBlock);
  engine.render(left.data(), right.data(), kBlock);  // takes the graph

  // Strings on the sampler's channel 1 until 32 voices sound there, then 8 fm notes.
  MidiEvent strings = message(0xC0, 48, 0);
  engine.post(&strings, 1);
  for (int key = 36; key < 100 && engine.stats().voices < 32; ++key) {
    const MidiEvent on = message(0x90, key, 100);
    engine.post(&on, 1);
    engine.render(left.data(), right.data(), 256);
  }
  for (int i = 0; i < 8; ++i) {
    MidiEvent on = message(0x90 | (i % 4), 48 + 3 * i, 100);
    on.target = 1;
    engine.post(&on, 1);
  }
  engine.render(left.data(), right.data(), kBlock);

  for (auto _ : state) {
    engine.render(left.data(), right.data(), kBlock);
    benchmark::DoNotOptimize(left.data());
  }
  state.counters["voices"] = engine.stats().voices;
  reportRealTime(state);
}
BENCHMARK(engineWithEveryKindOfStrip);

}  // namespace
