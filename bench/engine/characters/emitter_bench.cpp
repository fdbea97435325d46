// An emitter with all 2000 slots busy: one tick of its particles (drag, pull and wander on
// every one), and its draw in the PS1 look (every second slot, small glows) and the modern one.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "engine/characters/emitter.h"
#include "engine/core/arena.h"
#include "engine/core/calendar.h"
#include "engine/core/frame.h"
#include "engine/core/library.h"
#include "engine/core/space.h"
#include "tools/writers/props_writer.h"
#include "tools/writers/scene_writer.h"

namespace emitter_bench {

using writers::num;
using writers::nums;
using writers::operator+;

struct Scene {
  std::vector<vk::u8> memory = std::vector<vk::u8>(1 << 21);
  vk::Arena arena{memory.data(), memory.size()};
  vk::Library library;
  std::unique_ptr<vk::Space> space = std::make_unique<vk::Space>();
  vk::Entity* emitter = nullptr;

  // Long lives and a rate that fills every slot in the pre-run; a life ends now and then, so
  // the tick also starts particles.
  Scene() {
    const writers::Bytes bytes = writers::writeScene(
        {{"sparks",
          "emitter",
          {},
          nums("most", {num(2000)}) + nums("rate", {num(400)}) + nums("life", {num(5), num(9)}) +
              nums("drag", {num(0.8)}) + nums("pull", {num(0.5)}) + nums("wander", {num(1)}) +
              nums("gravity", {0, num(-1), 0}) + nums("twinkle", {num(2)})}});
    if (!space->load(arena, bytes.data(), bytes.size(), library, vk::Moment(), 1, 0)) return;
    emitter = space->find(writers::id("sparks"));
  }
};

void BM_EmitterTick(benchmark::State& state) {
  Scene scene;
  if (scene.emitter == nullptr) {
    state.SkipWithError("the scene did not load");
    return;
  }
  for (auto _ : state) {
    vk::emitterTick(*scene.space, *scene.emitter, 0);
    benchmark::DoNotOptimize(scene.emitter->seed);
  }
}
BENCHMARK(BM_EmitterTick);

void BM_EmitterDraw(benchmark::State& state) {
  Scene scene;
  if (scene.emitter == nullptr) {
    state.SkipWithError("the scene did not load");
    return;
  }
  const int mode = static_cast<int>(state.range(0));
  auto frame = std::make_unique<vk::Frame>();
  std::vector<vk::u8> memory(1 << 20);
  for (auto _ : state) {
    vk::clearFrame(*frame);
    vk::Arena arena(memory.data(), memory.size());
    vk::emitterDraw(*scene.space, *scene.emitter, *frame, arena, mode);
    benchmark::DoNotOptimize(frame->instances[0].vertexCount);
  }
}
BENCHMARK(BM_EmitterDraw)->Arg(0)->Arg(2);

}  // namespace emitter_bench
