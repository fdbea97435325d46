// Shared by the sound plugin benchmarks: making a plugin, setting a parameter by name,
// running an effect over noise, and the real-time factor each one reports beside its time
// (seconds of sound made per second of work; above 1 keeps up with the audio thread).
#pragma once

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "engine/sound/plugin.h"

namespace vk::sound::bench {

constexpr int kBlock = 1024;  // frames an iteration: the most the shell asks for at once
constexpr float kRate = 44100;

template <typename T>
std::unique_ptr<T> make(const PluginInfo& info) {
  Context context;
  context.rate = kRate;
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

inline void reportRealTime(benchmark::State& state) {
  state.counters["realtime"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kBlock / kRate, benchmark::Counter::kIsRate);
}

// Runs `effect` over a block of noise each iteration, as the engine does in 256s.
inline void runEffect(benchmark::State& state, Effect& effect) {
  std::vector<float> noise(kBlock * 2);
  unsigned seed = 1;
  for (float& v : noise) {
    seed = seed * 1664525u + 1013904223u;
    v = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
  }
  std::vector<float> left(kBlock), right(kBlock);
  for (auto _ : state) {
    std::memcpy(left.data(), noise.data(), kBlock * sizeof(float));
    std::memcpy(right.data(), noise.data() + kBlock, kBlock * sizeof(float));
    for (int done = 0; done < kBlock; done += 256) {
      effect.process(left.data() + done, right.data() + done, 256);
    }
    benchmark::DoNotOptimize(left.data());
    benchmark::DoNotOptimize(right.data());
  }
  reportRealTime(state);
}

}  // namespace vk::sound::bench
