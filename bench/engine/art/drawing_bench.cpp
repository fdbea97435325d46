// Drawing geometry and the drawing kind: the mesh of a 4,000-segment shape filled and
// stroked, the fill of art whose edges all cross one another (the breakpoint worst case), a
// 64-node drawing drawn a frame at a time with the renderer keeping its meshes and without,
// and the values of its nodes worked out for one frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/art/drawing_kind.h"
#include "engine/art/geometry.h"
#include "engine/core/arena.h"
#include "engine/core/frame.h"
#include "engine/core/library.h"
#include "engine/core/mesh_builder.h"
#include "engine/core/space.h"
#include "tools/writers/props_writer.h"
#include "tools/writers/scene_writer.h"

// Named, not anonymous: the folder's benchmarks are built as one unit.
namespace drawing_bench {

using writers::operator+;
using vk::kOne;

// A closed wavy ring of 4,000 lines: eight waves round a circle.
std::string wavy(const char* paint) {
  std::string text = "view -100 -100 100 100\npath M 90 0";
  for (int i = 1; i < 4000; ++i) {
    const double a = 6.283185307 * i / 4000, r = 85 + 5 * std::sin(8 * a);
    text += " L " + std::to_string(r * std::cos(a)) + " " + std::to_string(r * std::sin(a));
  }
  return text + " Z " + paint + "\n";
}

// Long thin slivers that all cross each other: every pair of edges gives a breakpoint.
std::string crossings() {
  std::string text = "view -100 -100 100 100\npath";
  for (int i = 0; i < 200; ++i) {
    const int x = -95 + i;
    text += " M " + std::to_string(x) + " -95 L " + std::to_string(-x) + " 95 L " +
            std::to_string(-x + 1) + " 95 Z";
  }
  return text + " fill red\n";
}

struct Mesher {
  std::unique_ptr<vk::DrawingState> drawing = std::make_unique<vk::DrawingState>();
  std::vector<vk::u8> memory = std::vector<vk::u8>(8 << 20);
  vk::Arena arena{memory.data(), memory.size()};

  bool read(const std::string& text) {
    return vk::drawing::readArt(*drawing, text.c_str()).message == nullptr &&
           drawing->shapeCount > 0;
  }
  vk::drawing::MeshJob job() const {
    vk::drawing::MeshJob j;
    j.state = drawing.get();
    j.shape = &drawing->shapes[0];
    j.tolerance = 64;
    j.layerStep = 16;
    j.width = j.shape->width;
    j.fill = j.shape->fill;
    j.stroke = j.shape->stroke;
    return j;
  }
};

void run(benchmark::State& state, const std::string& text) {
  Mesher m;
  if (!m.read(text)) {
    state.SkipWithError("the art did not read");
    return;
  }
  const vk::drawing::MeshJob job = m.job();
  for (auto _ : state) {
    m.arena.reset(0);
    vk::Dyn mesh;
    if (vk::drawing::buildMesh(m.arena, job, mesh) != vk::drawing::MeshResult::kMesh) {
      state.SkipWithError("no mesh");
      return;
    }
    benchmark::DoNotOptimize(mesh.faceCount);
  }
}

void ArtFill4000Segments(benchmark::State& state) {
  run(state, wavy("fill #3a7"));
}
BENCHMARK(ArtFill4000Segments);

void ArtStroke4000Segments(benchmark::State& state) {
  run(state, wavy("stroke #3a7 2 join round"));
}
BENCHMARK(ArtStroke4000Segments);

void ArtFillWorstBreakpoints(benchmark::State& state) {
  run(state, crossings());
}
BENCHMARK(ArtFillWorstBreakpoints);

// 64 nodes: 32 parts in a chain, each with two shapes, and 32 bones.
std::string sixtyFourNodes() {
  std::string text = "view 0 0 100 100\n";
  for (int i = 0; i < 32; ++i) {
    text += "part p" + std::to_string(i) + (i ? " parent p" + std::to_string(i - 1) : "") +
            " rotation 3\n";
    text += "rect " + std::to_string(i * 3) + " 10 3 20 fill #" + (i % 2 ? "c33" : "33c") + "\n";
    text += "circle " + std::to_string(i * 3 + 1) + " 40 2 stroke #222 0.5\n";
  }
  for (int i = 0; i < 32; ++i)
    text += "bone b" + std::to_string(i) + " from " + std::to_string(i * 3) + " 60 to " +
            std::to_string(i * 3) + " 70\n";
  return text;
}

struct Scene {
  std::vector<vk::u8> memory = std::vector<vk::u8>(1 << 23);
  vk::Arena arena{memory.data(), memory.size()};
  vk::Library library;
  std::unique_ptr<vk::Space> space = std::make_unique<vk::Space>();
  vk::Entity* entity = nullptr;

  bool load(const std::string& art) {
    const writers::Bytes scene =
        writers::writeScene({{"d", "drawing", "", writers::text("art", art)}});
    if (!space->load(arena, scene.data(), scene.size(), library, vk::Moment(), 1, 0)) return false;
    space->step(vk::Pad{}, 0, vk::Moment());
    entity = space->find(writers::id("d"));
    return entity != nullptr && static_cast<vk::DrawingState*>(entity->state)->ready;
  }
};

bool keepsAll(void*, vk::u32, vk::u16& v, vk::u16& t) {
  v = 4;
  t = 2;
  return true;
}

void ArtDraw64Nodes(benchmark::State& state) {
  Scene s;
  if (!s.load(sixtyFourNodes())) {
    state.SkipWithError("the drawing did not load");
    return;
  }
  const auto frame = std::make_unique<vk::Frame>();
  std::vector<vk::u8> memory(16 << 20);
  vk::Arena arena(memory.data(), memory.size());
  if (state.range(0)) vk::keptMeshes.has = keepsAll;
  for (auto _ : state) {
    frame->instanceCount = 0;
    arena.reset(0);
    vk::drawingDraw(*s.space, *s.entity, *frame, arena, 2);
    benchmark::DoNotOptimize(frame->instanceCount);
  }
  vk::keptMeshes = {};
  state.counters["instances"] = frame->instanceCount;
}
BENCHMARK(ArtDraw64Nodes)->Arg(0)->Arg(1)->ArgNames({"kept"});

void ArtValuesNow(benchmark::State& state) {
  Scene s;
  if (!s.load(sixtyFourNodes())) {
    state.SkipWithError("the drawing did not load");
    return;
  }
  const auto& drawing = *static_cast<const vk::DrawingState*>(s.entity->state);
  vk::drawing::NodeValues values[vk::drawing::kMaxNodes];
  for (auto _ : state) {
    vk::drawing::valuesNow(*s.space, *s.entity, drawing, values);
    benchmark::DoNotOptimize(values[63][0]);
  }
}
BENCHMARK(ArtValuesNow);

}  // namespace drawing_bench
