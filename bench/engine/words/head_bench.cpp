// Talking heads: a tick of 50 heads speaking lines, the drawing of a 500-facet plan, and the
// reading of a plan of 2,048 vertices.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/frame.h"
#include "engine/core/hash.h"
#include "engine/core/library.h"
#include "engine/core/space.h"
#include "engine/words/head.h"
#include "tools/writers/plan_writer.h"
#include "tools/writers/scene_writer.h"

namespace {

using namespace vk::literals;
using writers::operator+;

// The number of head rows made, and the factor on items processed per step.
constexpr int kSpeakers = 50;

// A grid of `columns` by `rows` plan vertices 10 mm apart, mirrored or not, with one target.
std::string gridPlan(int columns, int rows, bool mirrored = true) {
  // The default plan starts with the "c skin" line; passing false puts "mirror off" ahead of it.
  std::string plan = mirrored ? "c skin e0b090\n" : "mirror off\nc skin e0b090\n";
  plan += writers::planGrid(columns, rows, 10, 10, 0, "skin");
  plan += "t jawOpen\n";
  // Target jawOpen gets one d line for each index from 0 to columns - 1, each with 0 -5 0.
  for (int c = 0; c < columns; ++c) plan += "d " + std::to_string(c) + " 0 -5 0\n";
  return plan;
}

// Like CaptionScene, but with no font in the library.
struct Scene {
  std::vector<vk::u8> memory = std::vector<vk::u8>(1 << 23);
  vk::Arena arena{memory.data(), memory.size()};
  vk::Library library;
  std::unique_ptr<vk::Space> space = std::make_unique<vk::Space>();

  bool load(const std::vector<writers::EntityRow>& rows) {
    const writers::Bytes scene = writers::writeScene(rows);
    return space->load(arena, scene.data(), scene.size(), library, vk::Moment(), 1, 0);
  }
};

void HeadStepFiftySpeaking(benchmark::State& state) {
  std::vector<std::string> names;
  for (int i = 0; i < kSpeakers; ++i) names.push_back("head" + std::to_string(i));
  const std::string line =
      "Well, here we are again: the same old place, the same old faces, and nothing to say.";
  std::vector<writers::EntityRow> rows;
  for (const std::string& n : names) {
    rows.push_back({n, "head", "",
                    writers::text("line", line) + writers::nums("lineCount", {0}) +
                        writers::names("expression", {"happy"}) + writers::nums("lookX", {2048}) +
                        writers::text("plan", gridPlan(4, 4))});
  }
  Scene s;
  if (!s.load(rows)) {
    state.SkipWithError("the scene did not load");
    return;
  }
  // count rises by kOne on each restart, and the same value goes to every head's lineCount.
  vk::Num count = 0;
  for (auto _ : state) {
    s.space->step(vk::Pad(), 0, s.space->moment);
    // Each head says its line again when it is done, so all 50 keep speaking.
    const auto* first =
        static_cast<const vk::HeadState*>(s.space->find(writers::id(names[0]))->state);
    // Only the first head is checked: all fifty got the same line and start on the same tick.
    if (first->speech.speaking == 0) {
      // The restart is untimed, so the figure is the step alone.
      state.PauseTiming();
      count += vk::kOne;
      for (const std::string& n : names) s.space->set(writers::id(n), "lineCount"_h, &count, 1);
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(state.iterations() * kSpeakers);
}
BENCHMARK(HeadStepFiftySpeaking);

void HeadDrawFiveHundredFacets(benchmark::State& state) {
  // 6 by 26 plan vertices: 250 facets and their 250 mirrors.
  Scene s;
  if (!s.load({{"face", "head", "",
                writers::text("plan", gridPlan(6, 26)) + writers::nums("jaw", {2048})}})) {
    state.SkipWithError("the scene did not load");
    return;
  }
  // Thirty untimed steps run before drawing, with jaw set at 2048.
  for (int i = 0; i < 30; ++i) s.space->step(vk::Pad(), 0, s.space->moment);
  vk::Entity* head = s.space->find(writers::id("face"));
  auto frame = std::make_unique<vk::Frame>();
  std::vector<vk::u8> frameMemory(1 << 20);
  vk::Arena frameArena(frameMemory.data(), frameMemory.size());
  for (auto _ : state) {
    // Resetting the instance count and the arena to offset 0 each time gives every draw an empty
    // frame and the full 1 MiB.
    frame->instanceCount = 0;
    frameArena.reset(0);
    vk::headDraw(*s.space, *head, *frame, frameArena, 2);
    benchmark::DoNotOptimize(frame->instances[0].triangleCount);
  }
  // Checked after timing: 5 by 25 grid cells at two facets each make 250, and mirroring doubles
  // that to 500; any other count marks the run skipped.
  if (frame->instances[0].triangleCount != 500) state.SkipWithError("not 500 facets");
}
BENCHMARK(HeadDrawFiveHundredFacets);

void ReadPlanOf2048Vertices(benchmark::State& state) {
  // 64 by 32 plan vertices, unmirrored: 2,048 mesh vertices and 3,906 facets.
  const std::string plan = gridPlan(64, 32, false);
  // readHeadPlan counts vertices, facets and moves, and sets message when the plan is rejected;
  // that message becomes the skip reason.
  const vk::face::HeadFacts facts = vk::face::readHeadPlan(plan.c_str());
  if (facts.message != nullptr) {
    state.SkipWithError(facts.message);
    return;
  }
  // Buffers are sized once from those counts, three i16 per vertex, and reused by every timed
  // read.
  std::vector<vk::i16> vertices(3 * static_cast<std::size_t>(facts.vertices));
  std::vector<vk::face::PlanFacet> facets(static_cast<std::size_t>(facts.facets));
  std::vector<vk::face::PlanMove> moves(static_cast<std::size_t>(facts.moves));
  vk::face::PlanMesh mesh;
  mesh.vertices = vertices.data();
  mesh.facets = facets.data();
  mesh.moves = moves.data();
  // 63 by 31 cells at two facets each give the 3,906 facets; each pass refills the same mesh and
  // writes into a fresh HeadFacts.
  for (auto _ : state) {
    vk::face::HeadFacts filled;
    vk::face::readPlanInto(plan.c_str(), &mesh, filled);
    benchmark::DoNotOptimize(mesh.vertexCount);
  }
  // Bytes processed is the plan text's length for each read.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(plan.size()));
}
BENCHMARK(ReadPlanOf2048Vertices);

}  // namespace
