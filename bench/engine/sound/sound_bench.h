// Shared by the engine's sound benchmarks: Debian's General MIDI bank loaded once into an
// engine, instruments made from the catalogue, and the real-time factor beside the time.
#pragma once

#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "engine/core/hash.h"
#include "engine/sound/engine_impl.h"

namespace vk::sound::bench {

constexpr int kBlock = 1024;  // frames an iteration, the most the shell asks for at once
constexpr float kRate = 44100;
constexpr const char* kBankName = "timgm6mb";

inline std::vector<unsigned char> generalMidiBank() {
  std::ifstream in("/usr/share/sounds/sf2/TimGM6mb.sf2", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// An engine holding the General MIDI bank, made once for every benchmark.
inline Engine::Impl& bankEngine() {
  static Engine::Impl* engine = [] {
    auto* e = new Engine::Impl(kRate, kBestQuality);
    const std::vector<unsigned char> bytes = generalMidiBank();
    e->loadBank(kBankName, bytes.data(), bytes.size());
    return e;
  }();
  return *engine;
}

template <typename T>
std::unique_ptr<T> make(const PluginInfo& info, Engine::Impl* engine = nullptr,
                        std::uint32_t bank = 0) {
  const Context context{kRate, kBestQuality, engine, bank};
  return std::unique_ptr<T>(static_cast<T*>(info.create(context)));
}

inline void setParam(Plugin& plugin, const PluginInfo& info, const char* name,
                     std::vector<float> values) {
  for (int i = 0; i < info.count; ++i) {
    if (std::strcmp(info.params[i].name, name) == 0) {
      plugin.set(i, values.data(), static_cast<int>(values.size()));
    }
  }
}

inline MidiEvent message(int status, int data1, int data2) {
  MidiEvent e;
  e.status = static_cast<std::uint8_t>(status);
  e.data1 = static_cast<std::uint8_t>(data1);
  e.data2 = static_cast<std::uint8_t>(data2);
  e.length = 3;
  return e;
}

// Renders a block in the engine's 256-frame pieces.
inline void renderBlock(Instrument& instrument, float* left, float* right) {
  for (int done = 0; done < kBlock; done += 256) {
    instrument.render(left + done, right + done, 256);
  }
}

inline void reportRealTime(benchmark::State& state) {
  state.counters["realtime"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kBlock / kRate, benchmark::Counter::kIsRate);
}

// Strings on one channel, a key at a time, until `voices` sound (they sustain while held).
inline void holdStrings(Instrument& instrument, int channel, int voices) {
  instrument.midi(message(0xC0 | channel, 48, 0));
  std::vector<float> scratch(2 * 256);
  for (int key = 36; key < 100 && instrument.voices() < voices; ++key) {
    instrument.midi(message(0x90 | channel, key, 100));
    instrument.render(scratch.data(), scratch.data() + 256, 256);
  }
}

}  // namespace vk::sound::bench

#include <chrono>
#include <thread>

namespace vk::sound::bench {

// A sampler of the General MIDI bank, once the engine's worker has a synth ready for it.
inline std::unique_ptr<Instrument> makeSampler() {
  Engine::Impl& engine = bankEngine();
  for (int i = 0; i < 2000 && engine.readySynths(kBankName) == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return make<Instrument>(kSamplerInfo, &engine, fnv1a(kBankName));
}

}  // namespace vk::sound::bench
