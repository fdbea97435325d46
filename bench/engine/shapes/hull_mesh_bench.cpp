// Hard-surface shapes: meshing a typical shape (2 lofts of 6 sections, 10 chamfered boxes and
// 4 cylinders, about 1,400 vertices) and the 24-loft, 160-part worst case, counting and
// writing passes together, per call; ground and ray answers of a 48-box shape under a scaled
// placement, per call; and drawing 200 made shapes, per frame.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/frame.h"
#include "engine/core/library.h"
#include "engine/core/space.h"
#include "engine/shapes/hull.h"
#include "engine/shapes/hull_mesh.h"
#include "engine/shapes/hull_text.h"
#include "tools/writers/scene_writer.h"

namespace {

using vk::kOne;

// Builds the plan line by line. The first loft starts with a point section, then five rounded,
// bevelled sections follow, six in all. The second loft spells out its six sections inline. After
// them come ten boxes and four cylinders.
std::string typicalPlan() {
  std::string plan = "colour 8899aa\nloft 0 0 -3\nsection 0 point\n";
  for (int i = 1; i < 6; ++i) plan += "section " + std::to_string(i) + " rounded 1.2 1 bevel 0.2\n";
  plan +=
      "loft 2 0 -2\nsection 0 circle 0.3\nsection 0.5 circle 0.5\nsection 1 rect 0.6 0.5 "
      "bevel 0.1\nsection 2 rect 0.6 0.5\nsection 3 circle 0.4\nsection 3.5 point\n";
  for (int i = 0; i < 10; ++i)
    plan += "box " + std::to_string(i - 5) + " 1 0 0.8 0.4 0.6 bevel 0.05\n";
  // i - 2 places the four cylinders at x = -2, -1, 0 and 1.
  for (int i = 0; i < 4; ++i) plan += "cyl " + std::to_string(i - 2) + " -0.5 1 0.5 0.3 x\n";
  return plan;
}

// Gives 24 five-section lofts, then three rep blocks of 48 wings each (144 parts), then one rep of
// 16 around a single lathe line (16 more), 160 parts in all.
std::string worstPlan() {
  std::string plan;
  for (int l = 0; l < 24; ++l) {
    // Places loft l at column l % 5 and row l / 5, so 24 lofts fill rows 0 to 3 and three columns
    // of row 4 (loft 23 lands at 3 4).
    plan += "loft " + std::to_string(l % 5) + " " + std::to_string(l / 5) + " 0\n";
    for (int s = 0; s < 5; ++s)
      plan += "section " + std::to_string(s) + " rounded 0.4 0.3 bevel 0.1\n";
  }
  for (int r = 0; r < 3; ++r) {
    // Each rep block wraps one wing line; r * 3 moves the three blocks to x = 0, 3 and 6.
    plan += "rep 48 0 0.01 0\nwing " + std::to_string(r * 3) +
            " 0 0 2 1 to 0.5 camber 0.02 sweep 20\nend\n";
  }
  plan += "rep 16 0 0 0.5\nlathe 0 0 0";
  // Appends 16 number pairs to the one lathe line; the first of each pair cycles 1, 2, 3 and the
  // second counts up, so i = 4 adds "2 4".
  for (int i = 0; i < 16; ++i) plan += " " + std::to_string(1 + i % 3) + " " + std::to_string(i);
  plan += "\nend\n";
  return plan;
}

// Reads the plan once, outside the timing. A counting pass with no buffers gives the sizes for two
// vectors that are allocated once. Each iteration repeats the counting pass and then a writing
// pass, so the time covers both.
void meshAll(benchmark::State& state, const std::string& plan) {
  auto hull = std::make_unique<vk::hulltext::Hull>();
  vk::hulltext::read(plan.c_str(), *hull);
  vk::hulltext::Out count;
  vk::hulltext::meshAll(count, *hull);
  std::vector<vk::Vertex> vertices(count.vertexCount);
  std::vector<vk::Tri> tris(count.triCount);
  for (auto _ : state) {
    vk::hulltext::Out counting;
    vk::hulltext::meshAll(counting, *hull);
    vk::hulltext::Out out;
    out.vertices = vertices.data();
    out.tris = tris.data();
    // The room given equals what this iteration's counting pass found, so the writing pass has
    // exactly the space it counted.
    out.vertexRoom = counting.vertexCount;
    out.triRoom = counting.triCount;
    vk::hulltext::meshAll(out, *hull);
    benchmark::DoNotOptimize(vertices.data());
  }
  // The counters come from the count made before the loop, not from the timed passes.
  state.counters["vertices"] = count.vertexCount;
  state.counters["triangles"] = count.triCount;
  state.counters["parts"] = hull->partCount;
  state.counters["lofts"] = hull->loftCount;
}

void HullMeshTypical(benchmark::State& state) {
  meshAll(state, typicalPlan());
}
BENCHMARK(HullMeshTypical)->Unit(benchmark::kMicrosecond);

void HullMeshWorst(benchmark::State& state) {
  meshAll(state, worstPlan());
}
BENCHMARK(HullMeshWorst)->Unit(benchmark::kMicrosecond);

// A scene of `count` hard-surface shapes with this plan, in rows of 20, scaled by `scale`.
struct Shapes {
  // Gives 64 MiB of backing for the arena the scene loads into.
  std::vector<vk::u8> memory = std::vector<vk::u8>(std::size_t{64} << 20);
  vk::Arena arena{memory.data(), memory.size()};
  vk::Library library;
  std::unique_ptr<vk::Space> space = std::make_unique<vk::Space>();
  std::vector<vk::Entity*> shapes;

  // Writes `count` "hard-surface" entities named h0, h1 and so on into one scene, loads it and
  // collects each entity by its name's id. If the load fails, `shapes` stays empty, and the
  // benchmarks check its size for that.
  Shapes(const std::string& plan, int count, vk::Num scale) {
    std::vector<writers::EntityRow> rows;
    std::vector<std::string> names;
    // Every name is pushed before any row takes one, so growing `names` cannot move a string that
    // a row refers to.
    for (int i = 0; i < count; ++i) names.push_back("h" + std::to_string(i));
    for (int i = 0; i < count; ++i) {
      writers::Bytes props;
      // Rows of 20, 8 kOne apart: i = 45 sits at x 5 * 8 = 40 kOne, z 2 * 8 = 16 kOne.
      writers::putNums(props, "at", {(i % 20) * 8 * kOne, 0, (i / 20) * 8 * kOne});
      writers::putNums(props, "scale", {scale});
      writers::putTexts(props, "plan", {plan});
      writers::putNums(props, "fine", {0});
      rows.push_back({names[static_cast<std::size_t>(i)], "hard-surface", {}, props});
    }
    const writers::Bytes scene = writers::writeScene(rows);
    if (!space->load(arena, scene.data(), scene.size(), library, vk::Moment(), 1, 0)) return;
    for (const std::string& n : names) shapes.push_back(space->find(writers::id(n)));
  }
};

// 48 boxes in a 6 by 8 block.
std::string boxesPlan() {
  // Box i sits at x = i % 6 and z = i / 6, and its y steps through 0, 1 and 2. For example, i = 13
  // gives x 1, y 1, z 2.
  std::string plan;
  for (int i = 0; i < 48; ++i) {
    plan += "box " + std::to_string(i % 6) + " " + std::to_string(i % 3) + " " +
            std::to_string(i / 6) + " 0.9 1 0.9\n";
  }
  return plan;
}

void HullGround48Scaled(benchmark::State& state) {
  // The single shape is placed at 3 * kOne / 2, i.e. 1.5 times kOne.
  Shapes s(boxesPlan(), 1, 3 * kOne / 2);
  if (s.shapes.size() != 1) return state.SkipWithError("the scene did not load");
  int i = 0;
  for (auto _ : state) {
    // `height` and `covered` are reset before each call, so every query starts from the same
    // inputs.
    vk::Num height = -1000 * kOne;
    bool covered = false;
    // x cycles over 9 values and z over 13; since 9 and 13 share no factor, a probe point repeats
    // only every 117 calls.
    const vk::Vec3 p = {(i % 9) * kOne, 2 * kOne, (i % 13) * kOne};
    vk::parts::hullGround(*s.space, *s.shapes[0], p, 3 * kOne, kOne, height, &covered, nullptr);
    benchmark::DoNotOptimize(height);
    ++i;
  }
}
BENCHMARK(HullGround48Scaled);

void HullRay48Scaled(benchmark::State& state) {
  Shapes s(boxesPlan(), 1, 3 * kOne / 2);
  if (s.shapes.size() != 1) return state.SkipWithError("the scene did not load");
  int i = 0;
  for (auto _ : state) {
    // `best` is reset each call. The ray starts at x = -5 and runs along +x; its y cycles 0 to 3
    // and its z 0 to 12.
    vk::Num best = 100 * kOne;
    const vk::Vec3 from = {-5 * kOne, (i % 4) * kOne, (i % 13) * kOne};
    const bool hit = vk::parts::hullRay(*s.space, *s.shapes[0], from, {kOne, 0, 0}, best);
    benchmark::DoNotOptimize(hit);
    ++i;
  }
}
BENCHMARK(HullRay48Scaled);

void HullDraw200(benchmark::State& state) {
  // 200 shapes in rows of 20 make a ten-row grid.
  Shapes s(typicalPlan(), 200, kOne);
  if (s.shapes.size() != 200) return state.SkipWithError("the scene did not load");
  const auto frame = std::make_unique<vk::Frame>();
  std::vector<vk::u8> frameMemory(std::size_t{8} << 20);
  vk::Arena frameArena(frameMemory.data(), frameMemory.size());
  for (auto _ : state) {
    // Clearing the instance count and the arena each frame stops instances and arena use from
    // piling up across iterations.
    frame->instanceCount = 0;
    frameArena.reset(0);
    for (vk::Entity* e : s.shapes) vk::hullDraw(*s.space, *e, *frame, frameArena, 2);
    benchmark::DoNotOptimize(frame->instanceCount);
  }
}
BENCHMARK(HullDraw200)->Unit(benchmark::kMicrosecond);

}  // namespace
