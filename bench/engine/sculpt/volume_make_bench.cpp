// Making sculpted volumes: a smooth ball laid into a 16-brick grid (128 cells of 2 cm a side),
// a 5,000-triangle sphere mesh voxelised into the same grid, and the binary glTF of a ball's 64
// chunk meshes. Goals in the optimised tree: the ball under 50 ms and the mesh under 100 ms;
// reported, not enforced.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/core/arena.h"
#include "engine/sculpt/volume_glb.h"
#include "engine/sculpt/volume_make.h"
#include "engine/sculpt/volume_mesh.h"
#include "engine/sculpt/voxelise.h"
#include "tools/writers/volume_writer.h"

namespace volume_make_bench {

using namespace vk;

// The grid is 16 bricks a side, laid out as kBricks * 8 = 128 samples per axis.
constexpr int kBricks = 16;
// The cell size in raw Num units is shared by the grid, the field's 2 * kCell argument and the
// glTF ball grid.
constexpr Num kCell = 82;

// A made grid of 16 bricks a side about the origin, with room for every brick.
struct Room {
  // 16^3 = 4096 bricks at 4 + 640 bytes each, plus 64, gives 2,637,888 bytes. u64{} makes the
  // multiplication happen in 64 bits.
  std::vector<u8> memory = std::vector<u8>(u64{kBricks * kBricks * kBricks} * (4 + 640) + 64);
  volume::Grid grid;
  // Each call builds a new arena over the same memory, so every make starts at position zero and
  // overwrites the previous grid.
  void make() {
    Arena arena(memory.data(), memory.size());
    const int samples[3] = {kBricks * 8, kBricks * 8, kBricks * 8};
    // This centres the samples on the origin: (128 - 1) * 82 = 10414, so the samples run from
    // -5207 to 5207 on each axis.
    const Num origin = -(kBricks * 8 - 1) * kCell / 2;
    volume::make(grid, samples, kCell, {origin, origin, origin}, kBricks * kBricks * kBricks,
                 arena);
  }
};

// Signed distance to a sphere of radius kOne: negative inside it, zero on it. Colour is written
// only when a buffer is given. Green rises with height, so p.y = 0 gives 128.
Num ball(const void*, Vec3 p, u8* colour) {
  if (colour != nullptr) {
    colour[0] = 200;
    colour[1] = static_cast<u8>(128 + p.y / 64);
    colour[2] = 90;
  }
  return length(p) - kOne;
}

void BM_VolumeFieldBall(benchmark::State& state) {
  Room room;
  int changed = 0;
  for (auto _ : state) {
    // Remaking the grid is kept out of the timing, so each timed pass fills a freshly made grid.
    state.PauseTiming();
    room.make();
    state.ResumeTiming();
    // The box reaches 8192 beyond the ball's radius on every side. The counters after the loop
    // report the last pass's changed bricks and kept count.
    changed =
        volume::fieldInto(room.grid, ball, nullptr, {-kOne - 8192, -kOne - 8192, -kOne - 8192},
                          {kOne + 8192, kOne + 8192, kOne + 8192}, 0, 2 * kCell, nullptr, nullptr);
    benchmark::DoNotOptimize(changed);
  }
  state.counters["bricks_changed"] = changed;
  state.counters["kept"] = room.grid.kept;
}
BENCHMARK(BM_VolumeFieldBall)->Unit(benchmark::kMillisecond);

// A sphere of 1 m as 50 x 50 quads: 2,601 vertices and 5,000 triangles.
struct SphereMesh {
  std::vector<Vertex> vertices;
  std::vector<Tri> triangles;
  SphereMesh() {
    // Ring i holds n + 1 = 51 vertices starting at index i * 51, so the mesh has 51 * 51 = 2601
    // vertices.
    constexpr int n = 50;
    for (int i = 0; i <= n; ++i) {
      const Angle down = static_cast<Angle>(32768 * i / n);  // from the top to the bottom
      for (int j = 0; j <= n; ++j) {
        const Angle round = static_cast<Angle>(65536 * j / n);
        const Num r = sin(down), y = cos(down);
        Vertex v;
        v.x = static_cast<i16>(mulNum(r, cos(round)) / 4);
        v.y = static_cast<i16>(y / 4);
        v.z = static_cast<i16>(mulNum(r, sin(round)) / 4);
        v.r = 180;
        v.g = 140;
        v.b = 100;
        vertices.push_back(v);
      }
    }
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) {
        // a is vertex j of ring i and b is the same j on ring i + 1. Each quad splits into (a,
        // a+1, b) and (a+1, b+1, b): for i = j = 0 these are (0, 1, 51) and (1, 52, 51). The last
        // quad reaches index 2600, and 2 * 50 * 50 = 5000 triangles.
        const u16 a = static_cast<u16>(i * (n + 1) + j), b = static_cast<u16>(a + n + 1);
        triangles.push_back({a, static_cast<u16>(a + 1), b, 0});
        triangles.push_back({static_cast<u16>(a + 1), static_cast<u16>(b + 1), b, 0});
      }
    }
  }
};

void BM_VolumeVoxeliseMesh(benchmark::State& state) {
  const SphereMesh sphere;
  Mesh mesh;
  mesh.vertices = sphere.vertices.data();
  mesh.triangles = sphere.triangles.data();
  // Both counts, 2601 and 5000, fit the u16 fields.
  mesh.vertexCount = static_cast<u16>(sphere.vertices.size());
  mesh.triangleCount = static_cast<u16>(sphere.triangles.size());
  const Mat34 place;
  Room room;
  // The grid is made once before voxelRoom sizes the scratch, so the size comes from a made grid;
  // the scratch is then reused every pass.
  room.make();
  std::vector<u8> scratch(volume::voxelRoom(room.grid, mesh.triangleCount));
  bool ok = false;
  for (auto _ : state) {
    state.PauseTiming();
    room.make();
    state.ResumeTiming();
    ok = volume::voxelise(room.grid, &mesh, &place, 1, scratch.data(), scratch.size(), nullptr,
                          nullptr);
    benchmark::DoNotOptimize(ok);
  }
  // ok holds only the result of the last pass.
  if (!ok) state.SkipWithError("the mesh was not voxelised");
  state.counters["triangles"] = mesh.triangleCount;
  state.counters["kept"] = room.grid.kept;
}
BENCHMARK(BM_VolumeVoxeliseMesh)->Unit(benchmark::kMillisecond);

// One triangle some 2,000 m across, passing through the same grid: its crossings along every
// ray through the grid are found on pieces of at most 12 cells however far out they lie.
void BM_VolumeVoxeliseHugeTriangle(benchmark::State& state) {
  Vertex corners[3] = {};
  corners[0].x = -32000;
  corners[0].y = -32000;
  corners[0].z = 100;
  corners[1].x = 32000;
  corners[1].y = -31000;
  corners[1].z = -300;
  // Corner 2's x stays 0 from the zeroed array.
  corners[2].y = 32000;
  corners[2].z = 50;
  const Tri tri{0, 1, 2, 0};
  Mesh mesh;
  mesh.vertices = corners;
  mesh.triangles = &tri;
  mesh.vertexCount = 3;
  mesh.triangleCount = 1;
  Mat34 place;
  for (Num& v : place.m) v *= 64;
  Room room;
  room.make();
  // Scratch is sized for a single triangle in this grid.
  std::vector<u8> scratch(volume::voxelRoom(room.grid, 1));
  bool ok = false;
  for (auto _ : state) {
    state.PauseTiming();
    room.make();
    state.ResumeTiming();
    ok = volume::voxelise(room.grid, &mesh, &place, 1, scratch.data(), scratch.size(), nullptr,
                          nullptr);
    benchmark::DoNotOptimize(ok);
  }
  if (!ok) state.SkipWithError("the triangle was not voxelised");
}
BENCHMARK(BM_VolumeVoxeliseHugeTriangle)->Unit(benchmark::kMillisecond);

void BM_VolumeGlb(benchmark::State& state) {
  writers::MadeGrid made;
  writers::ballGrid(made, kBricks, kCell, kOne);
  std::vector<u8> tables(1 << 20), meshes(64 << 20), work(volume::kScratchBytes);
  Arena tableArena(tables.data(), tables.size()), meshArena(meshes.data(), meshes.size());
  volume::Meshes m;
  m.begin(made.grid, tableArena, &meshArena, nullptr, 0, work.data());
  m.remakeAll(made.grid, false);
  std::vector<volume::Part> parts;
  // Fixed bytes come first, then 28 per vertex and 12 per triangle for each chunk. A chunk of 100
  // vertices and 150 triangles adds 2800 + 1800 = 4600 bytes.
  u64 bytes = 28 + volume::kGlbTextBytes + 4;
  for (i64 c = 0; c < m.chunkCount(); ++c) {
    const volume::Chunk& k = m.chunks[c];
    volume::Part p;
    p.mesh.vertices = k.vertices;
    p.mesh.triangles = k.triangles;
    // Chunk counts are narrowed to the part mesh's u16 fields.
    p.mesh.vertexCount = static_cast<u16>(k.vertexCount);
    p.mesh.triangleCount = static_cast<u16>(k.triangleCount);
    parts.push_back(p);
    bytes += 28 * u64{k.vertexCount} + 12 * u64{k.triangleCount};
  }
  std::vector<u8> out(bytes);
  u64 written = 0;
  for (auto _ : state) {
    written = volume::glb(parts.data(), static_cast<int>(parts.size()), out.data(), out.size());
    benchmark::DoNotOptimize(written);
  }
  // Zero written bytes counts as failure; bytes processed uses the last pass's size for every
  // iteration.
  if (written == 0) state.SkipWithError("nothing was written");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * written));
  state.counters["chunks"] = static_cast<double>(parts.size());
}
BENCHMARK(BM_VolumeGlb)->Unit(benchmark::kMillisecond);

}  // namespace volume_make_bench
