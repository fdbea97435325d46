// The costliest instruments alone per 1,024 frames at the best quality, with the real-time
// factor: the sampler on the General MIDI bank with 32 voices, the fm instrument on the OPL3
// with 8 and on the OPN2 with 6, and at rest; and the heap calls of the sampler's note-ons
// and renders.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/engine/sound/heap_count.h"
#include "bench/engine/sound/sound_bench.h"

namespace {

using namespace vk::sound;
using namespace vk::sound::bench;

void samplerWith32Voices(benchmark::State& state) {
  auto sampler = makeSampler();
  holdStrings(*sampler, 0, 32);
  std::vector<float> left(kBlock), right(kBlock);
  for (auto _ : state) {
    renderBlock(*sampler, left.data(), right.data());
    benchmark::DoNotOptimize(left.data());
  }
  state.counters["voices"] = sampler->voices();
  reportRealTime(state);
}
BENCHMARK(samplerWith32Voices);

// Eight notes of the default patch held on the chip; `chip` is the choice's position.
void fmHeld(benchmark::State& state, float chip, int notes) {
  auto fm = make<Instrument>(kFmInfo);
  setParam(*fm, kFmInfo, "chip", {chip});
  setParam(*fm, kFmInfo, "voices", {static_cast<float>(notes)});
  for (int i = 0; i < notes; ++i) fm->midi(message(0x90 | (i % 4), 48 + 3 * i, 100));
  std::vector<float> left(kBlock), right(kBlock);
  for (auto _ : state) {
    renderBlock(*fm, left.data(), right.data());
    benchmark::DoNotOptimize(left.data());
  }
  state.counters["voices"] = fm->voices();
  reportRealTime(state);
}

void fmOpl3With8Voices(benchmark::State& state) {
  fmHeld(state, 0, 8);
}
BENCHMARK(fmOpl3With8Voices);

void fmOpn2With6Voices(benchmark::State& state) {
  fmHeld(state, 1, 6);
}
BENCHMARK(fmOpn2With6Voices);

// The fm instrument at rest, by chip, from its start or five seconds after eight notes of
// the default patch ended. A chip sure to give only zeros is skipped: the OPN2 once its
// releases end, the OPL3 until its first note (its released sines still give -1 steps).
void fmResting(benchmark::State& state) {
  auto fm = make<Instrument>(kFmInfo);
  setParam(*fm, kFmInfo, "chip", {static_cast<float>(state.range(0))});
  std::vector<float> left(kBlock), right(kBlock);
  if (state.range(1) != 0) {
    for (int i = 0; i < 8; ++i) fm->midi(message(0x90 | (i % 4), 48 + 3 * i, 100));
    renderBlock(*fm, left.data(), right.data());
    for (int i = 0; i < 8; ++i) fm->midi(message(0x80 | (i % 4), 48 + 3 * i, 0));
    for (int i = 0; i < 5 * 44; ++i) renderBlock(*fm, left.data(), right.data());
  }
  for (auto _ : state) {
    renderBlock(*fm, left.data(), right.data());
    benchmark::DoNotOptimize(left.data());
  }
  reportRealTime(state);
}
BENCHMARK(fmResting)->ArgNames({"chip", "struck"})->ArgsProduct({{0, 1}, {0, 1}});

// Thirty-two note-ons, a block, their note-offs and another block, as the audio thread
// runs them; reports the heap calls made meanwhile (the goal is none).
void samplerHeapCalls(benchmark::State& state) {
  auto sampler = makeSampler();
  std::vector<float> left(kBlock), right(kBlock);
  renderBlock(*sampler, left.data(), right.data());
  std::uint64_t calls = 0;
  for (auto _ : state) {
    vk::bench::startHeapCount();
    for (int key = 40; key < 72; ++key) sampler->midi(message(0x90, key, 100));
    renderBlock(*sampler, left.data(), right.data());
    for (int key = 40; key < 72; ++key) sampler->midi(message(0x80, key, 0));
    renderBlock(*sampler, left.data(), right.data());
    calls += vk::bench::stopHeapCount();
    benchmark::DoNotOptimize(left.data());
  }
  state.counters["heapCalls"] = static_cast<double>(calls);
}
BENCHMARK(samplerHeapCalls);

}  // namespace
