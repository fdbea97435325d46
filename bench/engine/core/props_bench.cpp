// Lookups in a typical entity's 300-byte property buffer.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "engine/core/hash.h"
#include "engine/core/props.h"
#include "tools/writers/props_writer.h"

namespace {

void PropsNum(benchmark::State& state) {
  writers::Bytes b;
  // Adds three-number properties p0, p1 and so on until the buffer reaches 300 bytes, then copies
  // it into an 8-aligned 512-byte store. Props sees that store with its used size and its
  // capacity.
  for (int i = 0; b.size() < 300; ++i) writers::putNums(b, "p" + std::to_string(i), {i, i, i});
  alignas(8) static vk::u8 bytes[512];
  std::memcpy(bytes, b.data(), b.size());
  const vk::Props props{bytes, static_cast<vk::u16>(b.size()), sizeof bytes};
  // Lookups cycle through these keys by i & 3, so every fourth lookup misses and returns the
  // fallback 0.
  const vk::u32 keys[4] = {vk::fnv1a("p0"), vk::fnv1a("p7"), vk::fnv1a("p14"), vk::fnv1a("none")};
  unsigned i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(props.num(keys[i++ & 3], 0));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(PropsNum);

}  // namespace
