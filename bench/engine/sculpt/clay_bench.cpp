// Clay: remaking a 40-shape plan (reading it, then its coarse and fine meshes) at detail 64
// and 160, and one ground and one ray query against it. The goal for a remake at detail 64 is
// under 50 ms in the optimised tree (three frames); reported, not enforced. A plan of 512
// overlapping balls joined with the largest blend, which a scene may send and dent at every
// smash, should remake at detail 64 in under 300 ms; beside it, 512 apart with a small blend.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/hash.h"
#include "engine/core/library.h"
#include "engine/core/space.h"
#include "engine/sculpt/clay.h"
#include "engine/sculpt/solid.h"
#include "tools/writers/props_writer.h"
#include "tools/writers/scene_writer.h"

namespace clay_bench {

using namespace vk;

// A creature of 40 shapes: a body, limbs and eyes mirrored, and a row of warts with holes.
const char kPlan[] =
    "c body 7fb069\nc eye ffffff\n"
    "blend 0.15\n"
    "ball 0 1 0 0.6 body\n"
    "capsule 0 1 0 0 1.8 0.2 0.45 body\n"
    "mirror x\n"
    "capsule 0.4 1 0 0.8 0.3 0.2 0.15 body\n"
    "ball 0.25 1.9 0.45 0.12 eye\n"
    "cut ball 0.25 1.9 0.55 0.05\n"
    "torus 0.5 1.4 0 0.2 0.05 body x\n"
    "end\n"
    "rep 10 0.25 0 0\n"
    "ball -1.1 0.4 0.6 0.15 body\n"
    "ball -1.1 0.4 -0.6 0.15 body\n"
    "cut ball -1.1 0.55 0.6 0.05\n"
    "end\n";

// 512 balls of 0.4 m, 0.5 m apart in a cube, each joined with a blend of 4 m.
const char kBlendedBalls[] =
    "c clay 80c0ff\nblend 4\n"
    "rep 8 0.5 0 0\nrep 8 0 0.5 0\nrep 8 0 0 0.5\nball 0 0 0 0.4 clay\nend\nend\nend\n";

// 512 balls of 0.3 m, 0.5 m apart in a cube, joined with a blend of 0.1 m.
const char kBalls[] =
    "c clay 80c0ff\nblend 0.1\n"
    "rep 8 0.5 0 0\nrep 8 0 0.5 0\nrep 8 0 0 0.5\nball 0 0 0 0.3 clay\nend\nend\nend\n";

// A scene holding the one clay, made at the given detail.
struct Scene {
  std::vector<u8> memory = std::vector<u8>(32 << 20);
  Arena arena{memory.data(), memory.size()};
  Library library;
  std::unique_ptr<Space> space = std::make_unique<Space>();
  Entity* clay = nullptr;

  explicit Scene(int detail, const char* plan = kPlan) {
    const writers::Bytes scene = writers::writeScene(
        {{"lump", "clay", "",
          writers::text("plan", plan, writers::nums("detail", {detail * kOne}))}});
    space->load(arena, scene.data(), scene.size(), library, Moment(), 1, 0);
    clay = space->find(writers::id("lump"));
  }
};

void remakesOf(benchmark::State& state, const char* plan, int shapes) {
  Scene scene(static_cast<int>(state.range(0)), plan);
  clay::State* s = clay::stateOf(*scene.clay);
  if (s == nullptr || s->count != shapes || s->fine.triangleCount == 0) {
    state.SkipWithError("the clay was not made");
    return;
  }
  for (auto _ : state) {
    s->madeFrom ^= 1;  // forgotten, so it is made again from the same plan
    parts::clayRemake(*scene.space, *scene.clay);
    benchmark::DoNotOptimize(s->fine.vertexCount);
  }
  state.counters["vertices"] = s->fine.vertexCount;
  state.counters["triangles"] = s->fine.triangleCount;
}

void remakes(benchmark::State& state) {
  remakesOf(state, kPlan, 40);
}
BENCHMARK(remakes)->Name("BM_ClayRemake")->Arg(64)->Arg(160)->Unit(benchmark::kMillisecond);

void blendedBalls(benchmark::State& state) {
  remakesOf(state, kBlendedBalls, 512);
}
BENCHMARK(blendedBalls)
    ->Name("BM_ClayRemakeBlendedBalls")
    ->Arg(64)
    ->Arg(160)
    ->Unit(benchmark::kMillisecond);

void balls(benchmark::State& state) {
  remakesOf(state, kBalls, 512);
}
BENCHMARK(balls)->Name("BM_ClayRemakeBalls")->Arg(64)->Arg(160)->Unit(benchmark::kMillisecond);

void ground(benchmark::State& state) {
  Scene scene(64);
  Num x = 0;
  for (auto _ : state) {
    Num best = -kNumMax;
    bool blocked = false;
    parts::clayGround(*scene.space, *scene.clay, {x, 0, 0}, 4 * kOne, 2 * kOne, best, &blocked,
                      nullptr);
    benchmark::DoNotOptimize(best);
    x = x > kOne ? -kOne : x + 97;
  }
}
BENCHMARK(ground)->Name("BM_ClayGround");

void ray(benchmark::State& state) {
  Scene scene(64);
  Num z = 0;
  for (auto _ : state) {
    Num best = 100 * kOne;
    benchmark::DoNotOptimize(
        parts::clayRay(*scene.space, *scene.clay, {-5 * kOne, kOne, z}, {kOne, 0, 0}, best));
    z = z > kOne / 2 ? -kOne / 2 : z + 53;
  }
}
BENCHMARK(ray)->Name("BM_ClayRay");

}  // namespace clay_bench
