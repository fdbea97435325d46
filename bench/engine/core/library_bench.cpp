// Taking one large bundle into the asset pool: 30 MiB of 16-byte assets, most more than the
// pool's 512 slots hold, as one record that stalls the frame it arrives in.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/core/library.h"
#include "tools/writers/bundle_writer.h"

namespace {

const writers::Bytes& bigBundle() {
  static const writers::Bytes bundle = [] {
    constexpr std::size_t kBytes = std::size_t{30} << 20;
    const std::size_t count = kBytes / (8 + 16);
    std::vector<std::string> names(count);
    std::vector<writers::AssetRow> rows(count);
    for (std::size_t i = 0; i < count; ++i) {
      names[i] = "asset-" + std::to_string(i);
      rows[i] = {names[i], writers::Bytes(16, static_cast<std::uint8_t>(i))};
    }
    return writers::writeBundle(rows);
  }();
  return bundle;
}

void BM_TakeBundleOfSmallAssets(benchmark::State& state) {
  const writers::Bytes& bundle = bigBundle();
  std::vector<std::uint8_t> region(1 << 20);
  for (auto _ : state) {
    vk::AssetPool pool(region.data(), region.size());
    // A scene that names none of them: each may be dropped for room, none is.
    pool.keep = [](void*, std::uint32_t) { return false; };
    benchmark::DoNotOptimize(pool.take(bundle.data(), bundle.size()));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bundle.size()));
}
BENCHMARK(BM_TakeBundleOfSmallAssets)->Unit(benchmark::kMillisecond);

}  // namespace
