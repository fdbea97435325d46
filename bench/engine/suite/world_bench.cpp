// The world link's heaviest paths: one pass of "world.saves" frames over a full saves-waiting
// store of 64 items, and caching a scene into a full 16 MiB pack, where the oldest records
// move down to make room.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/hash.h"
#include "engine/suite/suite.h"

namespace {

constexpr int kItems = 64;
constexpr vk::u64 kPackBytes = vk::u64{16} << 20;

// A suite with 64 saves waiting for world "w", each a short text, every one unsent.
std::unique_ptr<vk::Suite> waitingSuite() {
  auto suite = std::make_unique<vk::Suite>();
  std::memcpy(suite->worldName, "w", 2);
  for (int i = 0; i < kItems; ++i) {
    const std::string name = "w:item-" + std::to_string(i);
    const std::string text = "a line\nwith \\ escapes " + std::to_string(i);
    suite->waiting.set(vk::fnv1a(name), name.data(), static_cast<int>(name.size()), i, text.data(),
                       static_cast<int>(text.size()), static_cast<vk::u32>(i + 1));
  }
  return suite;
}

void BM_WorldSavesPass(benchmark::State& state) {
  auto suite = waitingSuite();
  vk::u8 frame[512];
  int frames = 0;
  for (auto _ : state) {
    // A pass due now: every waiting item goes once, in frames of at most 512 bytes.
    suite->passState = -1;
    suite->nextSaveTick = suite->ticks;
    for (int n; (n = suite->worldCall(frame, sizeof frame)) > 0;) {
      benchmark::DoNotOptimize(frame);
      ++frames;
    }
  }
  state.counters["frames/pass"] =
      benchmark::Counter(static_cast<double>(frames) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_WorldSavesPass);

void BM_PackPutIntoAFullPack(benchmark::State& state) {
  std::vector<vk::u8> pack(kPackBytes);
  auto suite = std::make_unique<vk::Suite>();
  suite->packs = pack.data();
  suite->packsSize = pack.size();
  const std::vector<vk::u8> scene(64 << 10, 7);
  vk::u32 id = 1;
  while (suite->packUsed + 16 + scene.size() <= suite->packsSize) {
    suite->packPut(id++, scene.data(), scene.size());
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(suite->packPut(id++, scene.data(), scene.size()));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(suite->packUsed));
}
BENCHMARK(BM_PackPutIntoAFullPack);

}  // namespace
