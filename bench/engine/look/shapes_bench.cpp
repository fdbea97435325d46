// Shapes in the modern look: a frame of 1000 still boxes and spheres drawn when every mesh is
// built (the first frame) and when the renderer keeps every mesh (any later frame), per frame
// with the arena bytes the frame took; and each mesh builder per call at that look's detail.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/frame.h"
#include "engine/core/library.h"
#include "engine/core/mesh_builder.h"
#include "engine/core/space.h"
#include "engine/look/shape_builders.h"
#include "engine/look/shapes.h"
#include "tools/writers/scene_writer.h"

namespace {

// The count sets both the names and the rows, and the grid below puts 40 shapes in a row, so 1000
// shapes fill 25 rows.
constexpr int kShapes = 1000;

// Writes 24 and 12 into its two outputs whatever the key, the same counts the box row of the
// builders table reserves, and answers that the mesh is held.
bool keepsAll(void*, vk::u32, vk::u16& v, vk::u16& t) {
  v = 24;
  t = 12;
  return true;
}
// Answers that no mesh is held, so each draw has to build its mesh again.
bool keepsNone(void*, vk::u32, vk::u16&, vk::u16&) {
  return false;
}

void ShapeDraw1000(benchmark::State& state) {
  std::vector<vk::u8> memory(8 << 20);
  vk::Arena arena(memory.data(), memory.size());
  vk::Library library;
  const auto space = std::make_unique<vk::Space>();
  std::vector<writers::EntityRow> rows;
  std::vector<std::string> names;
  // The names are built first and kept, so the same strings serve both the rows and the lookups
  // after the load.
  for (int i = 0; i < kShapes; ++i) names.push_back("s" + std::to_string(i));
  for (int i = 0; i < kShapes; ++i) {
    writers::Bytes props;
    // Even indices are boxes and odd ones spheres, 500 of each.
    writers::putNames(props, "shape", {i % 2 == 0 ? "box" : "sphere"});
    // Column is i % 40 and row i / 40; for example, shape 83 sits at (3, 0, 2) in units of kOne.
    writers::putNums(props, "at", {(i % 40) * vk::kOne, 0, (i / 40) * vk::kOne});
    // Only the third colour channel varies, cycling through 0 to 6.
    writers::putNums(props, "colour", {200 * vk::kOne, 100 * vk::kOne, (i % 7) * vk::kOne});
    rows.push_back({names[static_cast<std::size_t>(i)], "shape", {}, props});
  }
  const writers::Bytes scene = writers::writeScene(rows);
  if (!space->load(arena, scene.data(), scene.size(), library, vk::Moment(), 1, 0)) {
    state.SkipWithError("the scene did not load");
    return;
  }
  std::vector<vk::Entity*> shapes;
  for (const std::string& n : names) shapes.push_back(space->find(writers::id(n)));

  const auto frame = std::make_unique<vk::Frame>();
  std::vector<vk::u8> frameMemory(32 << 20);
  vk::Arena frameArena(frameMemory.data(), frameMemory.size());
  // The argument picks the hook: 0 gives keepsNone, so every mesh is built as on a first frame; 1
  // gives keepsAll, as on any later frame.
  vk::keptMeshes.has = state.range(0) ? keepsAll : keepsNone;
  for (auto _ : state) {
    // Only the instance count and the arena are taken back each frame.
    frame->instanceCount = 0;
    frameArena.reset(0);
    for (vk::Entity* e : shapes) vk::shapeDraw(*space, *e, *frame, frameArena, 2);
    benchmark::DoNotOptimize(frame->instanceCount);
  }
  // The hook is cleared so that it does not outlive this benchmark.
  vk::keptMeshes = {};
  // The arena was reset at the start of the last frame, so its position is the bytes that one
  // frame took.
  state.counters["arena bytes"] = static_cast<double>(frameArena.position);
  state.counters["instances"] = frame->instanceCount;
  state.counters["frames/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(ShapeDraw1000)->Arg(0)->Arg(1)->ArgNames({"kept"})->Unit(benchmark::kMicrosecond);

struct Builder {
  const char* name;
  int vertices, triangles;
  void (*build)(vk::Dyn&);
};
constexpr vk::Vec3 kHalf = {2048, 2048, 2048};
constexpr vk::u8 kRgb[3] = {200, 200, 205};
// Each row gives the vertex and triangle counts that Dyn::begin reserves before its builder runs;
// there are eight rows, matching DenseRange(0, 7).
const Builder kBuilders[] = {
    {"box", 24, 12, [](vk::Dyn& d) { vk::builders::box(d, kHalf, 1, kRgb); }},
    {"sphere", 561, 1024, [](vk::Dyn& d) { vk::builders::sphere(d, kHalf, 32, kRgb); }},
    {"cylinder", 258, 128, [](vk::Dyn& d) { vk::builders::turned(d, kHalf, 32, false, kRgb); }},
    {"cone", 258, 128, [](vk::Dyn& d) { vk::builders::turned(d, kHalf, 32, true, kRgb); }},
    {"gable", 18, 8, [](vk::Dyn& d) { vk::builders::gable(d, kHalf, kRgb); }},
    {"plane", 4, 2,
     [](vk::Dyn& d) {
       vk::builders::tiled(d, {}, {2048, 0, 0}, {0, 2048, 0}, {0, 0, vk::kOne}, 1, kRgb, true,
                           nullptr);
     }},
    {"rounded box", 486, 768, [](vk::Dyn& d) { vk::builders::roundedBox(d, kHalf, 410, 8, kRgb); }},
    {"rounded cylinder", 396, 704,
     [](vk::Dyn& d) { vk::builders::roundedCylinder(d, kHalf, 410, 32, 5, kRgb); }},
};

void ShapeBuilder(benchmark::State& state) {
  const Builder& b = kBuilders[state.range(0)];
  std::vector<vk::u8> memory(1 << 16);
  vk::Arena arena(memory.data(), memory.size());
  for (auto _ : state) {
    // Resetting each call starts every build at offset 0, so the 64 KiB buffer only has to hold
    // one mesh.
    arena.reset(0);
    vk::Dyn dyn;
    dyn.begin(arena, b.vertices, b.triangles);
    b.build(dyn);
    benchmark::DoNotOptimize(dyn.vertices);
  }
  state.SetLabel(b.name);
}
// The range indexes every row of kBuilders; a new row needs the upper bound raised.
BENCHMARK(ShapeBuilder)->DenseRange(0, 7)->ArgNames({"builder"});

}  // namespace
