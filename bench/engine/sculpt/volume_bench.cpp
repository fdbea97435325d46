// Sculpted volumes: packing and unpacking a 16-brick sphere's payload, and meshing a 24-brick
// sphere (192 cells a side, 216 chunks of 32) whole with its coarse mesh, then again after one
// changed brick. Goals in the optimised tree: the whole volume under 250 ms, one brick under
// 4 ms (a quarter of a frame); reported, not enforced.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/core/arena.h"
#include "engine/sculpt/volume_file.h"
#include "engine/sculpt/volume_mesh.h"
#include "tools/writers/volume_writer.h"

namespace {

using vk::u64;
using vk::u8;

// The unpacked payload of a 16-brick sphere: its map and stored bricks.
const std::vector<u8>& payload() {
  static const std::vector<u8> bytes = [] {
    writers::SphereGrid sphere;
    writers::sphereGrid(sphere, 16, 4096);
    const u64 raw = vk::volume::rawBytes(sphere.grid);
    std::vector<u8> file(48 + raw);
    file.resize(vk::volume::write(sphere.grid, false, file.data(), file.size(), nullptr, 0));
    return std::vector<u8>(file.begin() + 48, file.end());
  }();
  return bytes;
}

void BM_VolumePack(benchmark::State& state) {
  const std::vector<u8>& in = payload();
  std::vector<u8> out(in.size() + in.size() / 200 + 64);
  std::vector<vk::u32> table(4096);
  u64 n = 0;
  for (auto _ : state) {
    n = vk::volume::pack(in.data(), in.size(), out.data(), out.size(), table.data());
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
  state.counters["packed_percent"] =
      100.0 * static_cast<double>(n) / static_cast<double>(in.size());
}
BENCHMARK(BM_VolumePack)->Unit(benchmark::kMillisecond);

void BM_VolumeUnpack(benchmark::State& state) {
  const std::vector<u8>& in = payload();
  std::vector<u8> stream(in.size() + in.size() / 200 + 64), out(in.size());
  std::vector<vk::u32> table(4096);
  stream.resize(vk::volume::pack(in.data(), in.size(), stream.data(), stream.size(), table.data()));
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        vk::volume::unpack(stream.data(), stream.size(), out.data(), out.size()));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}
BENCHMARK(BM_VolumeUnpack)->Unit(benchmark::kMillisecond);

// A 24-brick sphere with room for its tables and meshes.
struct Meshed {
  writers::SphereGrid sphere;
  std::vector<u8> tables = std::vector<u8>(1 << 20);
  std::vector<u8> meshes = std::vector<u8>(256 << 20);
  std::vector<u8> work = std::vector<u8>(vk::volume::kScratchBytes);
  vk::Arena tableArena{tables.data(), tables.size()};
  vk::Arena meshArena{meshes.data(), meshes.size()};
  vk::volume::Meshes m;
  Meshed() {
    writers::sphereGrid(sphere, 24, 4096);
    m.begin(sphere.grid, tableArena, &meshArena, nullptr, 0, work.data());
  }
};

void BM_VolumeRemakeAll(benchmark::State& state) {
  Meshed v;
  for (auto _ : state) {
    v.meshArena.position = 0;
    benchmark::DoNotOptimize(v.m.remakeAll(v.sphere.grid, true));
  }
  state.counters["chunks"] = static_cast<double>(v.m.chunkCount());
}
BENCHMARK(BM_VolumeRemakeAll)->Unit(benchmark::kMillisecond);

void BM_VolumeRemakeOneBrick(benchmark::State& state) {
  Meshed v;
  v.m.remakeAll(v.sphere.grid, true);
  const u64 kept = v.meshArena.position;
  // A brick on the sphere's surface, inside one chunk: (6, 12, 12) covers cells 48 to 55.
  const vk::i32 brick[3] = {6, 12, 12};
  for (auto _ : state) {
    v.meshArena.position = kept;
    benchmark::DoNotOptimize(v.m.remake(v.sphere.grid, brick, brick, false));
  }
}
BENCHMARK(BM_VolumeRemakeOneBrick)->Unit(benchmark::kMillisecond);

}  // namespace
