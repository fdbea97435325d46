// Toy-block builds of 8192 blocks: reading the plan in both passes, a whole remake, the summary
// of a fill reaching far out of reach (goal: under 1 ms), one smash sphere with falling, the
// mesh, a ray through the blocks and drawing a frame of it. And plans whose repeats run over
// much that makes nothing: blank lines, comment lines and picture rows (goal: each made in
// under 50 ms).
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/frame.h"
#include "engine/core/hash.h"
#include "engine/core/library.h"
#include "engine/core/space.h"
#include "engine/shapes/build.h"
#include "engine/shapes/build_text.h"
#include "tools/writers/scene_writer.h"

namespace {

using namespace vk;

// 8192 single cells: a wall 128 wide, 32 deep and 2 high, with a tower on it.
const std::string kPlan = "c r ff0000\nc g 00ff00\nfill -64 0 -16 128 2 32 r 1\n";
constexpr const char* kFarFill = "c r ffffff\nfill -100000 0 -100000 100000 1 100000 r\n";

struct Scene {
  std::vector<u8> memory = std::vector<u8>(64u << 20);
  Arena arena{memory.data(), memory.size()};
  Library library;
  std::unique_ptr<Space> space = std::make_unique<Space>();
  Entity* e = nullptr;

  explicit Scene(const writers::Bytes& more = {}) {
    const writers::Bytes scene = writers::writeScene(
        {{"b", "build", "", writers::operator+(writers::text("plan", kPlan), more)}});
    space->load(arena, scene.data(), scene.size(), library, Moment(), 1, 0);
    e = space->find(writers::id("b"));
  }
  build::State& state() const { return *static_cast<build::State*>(e->state); }
};

void BuildReadPasses(benchmark::State& state) {
  Scene scene;
  build::State& s = scene.state();
  for (auto _ : state) {
    build::Reader counting;
    counting.state = &s;
    counting.text = kPlan.c_str();
    counting.counting = 1;
    counting.run(kPlan.c_str(), build::Place{}, 0);
    std::memset(s.cellKeys, 0, sizeof(u32) * s.cellSize);
    s.blockCount = 0;
    build::Reader writing;
    writing.state = &s;
    writing.text = kPlan.c_str();
    writing.run(kPlan.c_str(), build::Place{}, 0);
    benchmark::DoNotOptimize(s.blockCount);
  }
  state.counters["blocks"] = s.blockCount;
}
BENCHMARK(BuildReadPasses)->Unit(benchmark::kMicrosecond);

void BuildRemake(benchmark::State& state) {
  Scene scene(writers::nums("vary", {0}));
  const Prop* vary = scene.e->props.find(fnv1a("vary"));
  Num* value = const_cast<Num*>(vary->nums());
  for (auto _ : state) {
    *value ^= 1;  // a hashed property changes, so the step makes it again
    build::buildStep(*scene.space, *scene.e, 0);
    benchmark::DoNotOptimize(scene.state().tileCount);
  }
  state.counters["makes"] = scene.state().makes;
}
BENCHMARK(BuildRemake)->Unit(benchmark::kMillisecond);

void BuildSummaryOfAFarFill(benchmark::State& state) {
  for (auto _ : state) {
    const PlanFacts facts = readPlan(kFarFill);
    benchmark::DoNotOptimize(facts.pieces);
  }
}
BENCHMARK(BuildSummaryOfAFarFill)->Unit(benchmark::kMicrosecond);

// A repeat of 100,000 copies around what makes nothing: the copies run the block's counted
// lines, never again the bytes between them.
std::string repeatAround(const std::string& body) {
  return "rep 100000 0 0 0\n" + body + "end\n";
}
std::string blankLines() {
  return repeatAround(std::string(20000, '\n'));  // 20 KB
}
std::string commentLines() {
  std::string body;
  for (int i = 0; i < 10000; ++i) body += "#\n";  // 20 KB
  return repeatAround(body);
}
std::string pictureRows() {
  std::string body = "c r ff0000\npic 0 0 0\n";
  for (int i = 0; i < 1300; ++i) body += std::string(99, '.') + "\n";  // 130 KB
  return repeatAround(body + "end\n");
}

// Both passes of the reader over that plan, as a make runs them, into a build's state.
void readOf(benchmark::State& state, const std::string& plan) {
  Scene scene;
  build::State& s = scene.state();
  auto counting = std::make_unique<build::Reader>();
  auto writing = std::make_unique<build::Reader>();
  for (auto _ : state) {
    *counting = build::Reader{};
    counting->state = &s;
    counting->text = plan.c_str();
    counting->counting = 1;
    counting->run(plan.c_str(), build::Place{}, 0);
    std::memset(s.cellKeys, 0, sizeof(u32) * s.cellSize);
    s.blockCount = 0;
    s.socketCount = 0;
    *writing = build::Reader{};
    writing->state = &s;
    writing->text = plan.c_str();
    writing->run(plan.c_str(), build::Place{}, 0);
    benchmark::DoNotOptimize(s.blockCount);
  }
  state.counters["bytes"] = static_cast<double>(plan.size());
  state.counters["lines"] = writing->lines;
  state.SetLabel(writing->message != nullptr ? writing->message : "");
}

void BuildRepeatOverBlankLines(benchmark::State& state) {
  readOf(state, blankLines());
}
BENCHMARK(BuildRepeatOverBlankLines)->Unit(benchmark::kMillisecond);

void BuildRepeatOverCommentLines(benchmark::State& state) {
  readOf(state, commentLines());
}
BENCHMARK(BuildRepeatOverCommentLines)->Unit(benchmark::kMillisecond);

void BuildRepeatOverPictureRows(benchmark::State& state) {
  readOf(state, pictureRows());
}
BENCHMARK(BuildRepeatOverPictureRows)->Unit(benchmark::kMillisecond);

void BuildSmashOneSphere(benchmark::State& state) {
  // A sphere through the wall's middle at the ground, with falling.
  Scene scene(writers::nums("smash", {0, kOne / 4, 0, kOne}));
  build::State& s = scene.state();
  for (auto _ : state) {
    for (int i = 0; i < s.blockCount; ++i) {
      s.blocks[i].alive = 1;
      s.blocks[i].mark = 0;
    }
    build::smashFrom(*scene.e, s, 0, false);
    benchmark::DoNotOptimize(s.smashesApplied);
  }
}
BENCHMARK(BuildSmashOneSphere)->Unit(benchmark::kMicrosecond);

void BuildMesh(benchmark::State& state) {
  Scene scene;
  for (auto _ : state) {
    build::mesh(*scene.space, *scene.e, scene.state());
    benchmark::DoNotOptimize(scene.state().tiles[0].triangleCount);
  }
  state.counters["triangles"] = scene.state().tiles[0].triangleCount;
}
BENCHMARK(BuildMesh)->Unit(benchmark::kMillisecond);

void BuildRay(benchmark::State& state) {
  Scene scene;
  int n = 0;
  for (auto _ : state) {
    Num best = 1000 * kOne;
    int block = -1;
    // Across the wall from outside at a slant, each call a little further along.
    const Vec3 from = {-20 * kOne + (n++ & 1023) * 40, kOne / 4, 12 * kOne};
    benchmark::DoNotOptimize(
        parts::builtRay(*scene.space, *scene.e, from, normalize({kOne, 0, -kOne}), best, block));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BuildRay);

void BuildDraw(benchmark::State& state) {
  Scene scene;
  auto frame = std::make_unique<Frame>();
  std::vector<u8> memory(4u << 20);
  Arena arena{memory.data(), memory.size()};
  scene.space->eye.point = {0, 2 * kOne, 20 * kOne};
  for (auto _ : state) {
    frame->instanceCount = 0;
    arena.reset(0);
    build::buildDraw(*scene.space, *scene.e, *frame, arena, 1);
    benchmark::DoNotOptimize(frame->instanceCount);
  }
}
BENCHMARK(BuildDraw);

}  // namespace
