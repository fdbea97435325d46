// The terrain's largest make, from properties to finished meshes: 1024 m at 8 m cells, five
// octaves folded into ridges, 8 path points, water with waves over the whole grid and a
// textured drape; about 416,000 vertices. A tweened shaping property makes it again inside one
// tick's step, so the goal is well under a tick (16 ms on one core). Then the draw over it from
// ten points of view, and a line of 127 points made on it. Reported, not enforced.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "engine/core/arena.h"
#include "engine/core/frame.h"
#include "engine/core/hash.h"
#include "engine/core/library.h"
#include "engine/core/props.h"
#include "engine/core/space.h"
#include "engine/world/line_kind.h"
#include "engine/world/terrain.h"
#include "tools/writers/picture_writer.h"
#include "tools/writers/scene_writer.h"

namespace terrain_mesh_bench {

using vk::kOne;
using vk::Num;

// A "VKI1" picture of a colour grid and, when sized, a texture.
writers::Bytes pictureOf(std::uint16_t width, std::uint16_t height, writers::Bytes grid,
                         std::uint16_t textureWidth = 0, std::uint16_t textureHeight = 0,
                         writers::Bytes texture = {}) {
  // Fills a picture and writes it out. The defaults leave the texture zero-sized and empty, so a
  // bare call gives a colour grid alone.
  writers::Picture p;
  p.width = width;
  p.height = height;
  p.grid = std::move(grid);
  p.textureWidth = textureWidth;
  p.textureHeight = textureHeight;
  p.texture = std::move(texture);
  return writers::writePicture(p);
}

struct Largest {
  // The scene's own arena is 8 MiB; this make needs about 9 MB of mesh.
  std::vector<vk::u8> memory = std::vector<vk::u8>(std::size_t{64} << 20);
  vk::Arena arena{memory.data(), memory.size()};
  // The 1 MiB pool holds the drape picture, whose 256 x 256 texture takes 262,144 bytes.
  std::vector<vk::u8> poolMemory = std::vector<vk::u8>(std::size_t{1} << 20);
  vk::AssetPool pool{poolMemory.data(), poolMemory.size()};
  vk::Library library;
  std::unique_ptr<vk::Space> space = std::make_unique<vk::Space>();
  vk::Entity* ground = nullptr;
  vk::Entity* line = nullptr;

  explicit Largest(bool withLine = false) {
    // The pool is attached to the library before the drape is put in and before the load, which is
    // given that library.
    library.pool = &pool;
    std::vector<vk::u8> texture;
    for (int k = 0; k < 256 * 256; ++k) {
      // Four bytes per texel from the index: for k = 300 they are 44, 1, 90, 255.
      texture.insert(texture.end(), {static_cast<vk::u8>(k), static_cast<vk::u8>(k >> 8), 90, 255});
    }
    const writers::Bytes drape = pictureOf(2, 2, std::vector<vk::u8>(12, 120), 256, 256, texture);
    // The picture is stored under the hash of "drape", the same name the terrain's "drape"
    // property lists below.
    pool.put(vk::fnv1a("drape"), drape.data(), drape.size());

    writers::Bytes props;
    writers::putNums(props, "size", {1024 * kOne});
    writers::putNums(props, "cell", {8 * kOne});
    writers::putNums(props, "height", {40 * kOne});
    writers::putNums(props, "hills", {256 * kOne});
    writers::putNums(props, "detail", {5 * kOne});
    writers::putNums(props, "ridges", {kOne});
    writers::putNums(props, "water", {50 * kOne});
    writers::putNums(props, "wind", {45 * kOne, 10 * kOne});
    writers::putNames(props, "drape", {"drape"});
    // Sixteen numbers form the 8 path points as x, z pairs.
    writers::putNums(
        props, "paths",
        {-480 * kOne, -400 * kOne, -320 * kOne, -160 * kOne, -120 * kOne, -80 * kOne, 0, 40 * kOne,
         120 * kOne, 0, 240 * kOne, 160 * kOne, 360 * kOne, 240 * kOne, 480 * kOne, 440 * kOne});
    std::vector<writers::EntityRow> rows = {{"ground", "terrain", {}, props}};
    if (withLine) {
      writers::Bytes points;
      std::vector<Num> xz;
      // The x values run from -500 m to 508 m in 8 m steps. The z values cycle through (k % 7) * 9
      // - 30, that is -30, -21, …, 24, and are written as one record of 254 numbers.
      for (int k = 0; k < 127; ++k) {
        xz.push_back((-500 + 8 * k) * kOne);
        xz.push_back(((k % 7) * 9 - 30) * kOne);
      }
      writers::putRecord(points, vk::fnv1a("points"), vk::kPropNumbers, xz.data(),
                         static_cast<vk::u32>(xz.size()));
      rows.push_back({"line", "line", "ground", points});
    }
    const writers::Bytes scene = writers::writeScene(rows);
    if (!space->load(arena, scene.data(), scene.size(), library, vk::Moment(), 1, 0)) return;
    ground = space->find(writers::id("ground"));
    // The line is looked up only when asked for; otherwise it stays null.
    line = withLine ? space->find(writers::id("line")) : nullptr;
  }
};

void BM_TerrainLargestMake(benchmark::State& state) {
  Largest l;
  if (l.ground == nullptr) {
    state.SkipWithError("no terrain");
    return;
  }
  // The mark is taken after loading. Resetting to it before each make lets every make reuse the
  // same part of the arena, instead of stacking nine megabytes per iteration.
  const vk::u64 mark = l.arena.mark();
  for (auto _ : state) {
    l.arena.reset(mark);
    vk::terrain::terrainMake(*l.space, *l.ground);
  }
  const auto& st = *static_cast<const vk::terrain::TerrainState*>(l.ground->state);
  if (st.squareCount == 0) state.SkipWithError("the mesh found no room");
  state.counters["vertices"] = st.vertexRoom;
  state.counters["squares"] = st.squareCount;
  // Bytes the last make took past the mark, in millions: 9,000,000 bytes reads as 9.
  state.counters["MB"] = static_cast<double>(l.arena.position - mark) / 1e6;
}
BENCHMARK(BM_TerrainLargestMake)->Unit(benchmark::kMillisecond);

void BM_TerrainDraw(benchmark::State& state) {
  Largest l;
  if (l.ground == nullptr) {
    state.SkipWithError("no terrain");
    return;
  }
  auto frame = std::make_unique<vk::Frame>();
  std::vector<vk::u8> frameMemory(std::size_t{1} << 20);
  vk::Arena frameArena{frameMemory.data(), frameMemory.size()};
  // The views cycle through ten eyes. One of them, at 2000 m on x and z, lies well outside the
  // 1024 m terrain.
  const vk::Vec3 eyes[10] = {{0, 20 * kOne, 0},
                             {-400 * kOne, 60 * kOne, -400 * kOne},
                             {300 * kOne, 45 * kOne, 0},
                             {0, 100 * kOne, 480 * kOne},
                             {-500 * kOne, 5 * kOne, 0},
                             {100 * kOne, 200 * kOne, 100 * kOne},
                             {600 * kOne, 50 * kOne, 0},
                             {2000 * kOne, 300 * kOne, 2000 * kOne},
                             {-200 * kOne, 30 * kOne, 250 * kOne},
                             {50 * kOne, 80 * kOne, -50 * kOne}};
  int k = 0;
  vk::i64 instances = 0;
  for (auto _ : state) {
    vk::clearFrame(*frame);
    frame->far = 2000 * kOne;
    frameArena.reset(0);
    // The draw placement is reset to a default `Mat34` on each iteration, as is the eye point on
    // the next line.
    l.space->drawPlacement = vk::Mat34{};
    l.space->eye.point = eyes[k];
    k = (k + 1) % 10;
    vk::terrain::terrainDraw(*l.space, *l.ground, *frame, frameArena, 2);
    // `kAvgIterations` divides this sum by the iteration count, so the counter reports the mean
    // instances per draw across the ten views.
    instances += frame->instanceCount;
  }
  state.counters["instances"] =
      benchmark::Counter(static_cast<double>(instances), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_TerrainDraw)->Unit(benchmark::kMicrosecond);

void BM_LineMake(benchmark::State& state) {
  Largest l(true);
  if (l.line == nullptr) {
    state.SkipWithError("no line");
    return;
  }
  for (auto _ : state) vk::line::lineMake(*l.space, *l.line);
  const auto& s = *static_cast<const vk::line::LineState*>(l.line->state);
  // Checked after the loop; a make that produced no pieces marks the run as failed.
  if (s.pieceCount == 0) state.SkipWithError("the line made nothing");
  state.counters["pieces"] = s.pieceCount;
}
BENCHMARK(BM_LineMake)->Unit(benchmark::kMicrosecond);

}  // namespace terrain_mesh_bench
