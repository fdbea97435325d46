// The look's numeric work a frame does many times: the sea's surface over nine waves (eight
// wind waves and a swell), as each floating thing samples it, and a camera's draw while its
// iris closes, 64 quads round a subject.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "engine/core/frame.h"
#include "engine/core/library.h"
#include "engine/core/space.h"
#include "engine/look/cameras.h"
#include "engine/look/sea.h"
#include "tools/writers/scene_writer.h"

namespace {

void SeaAt(benchmark::State& state) {
  vk::Sea sea;
  vk::sea::make(sea, 30 * vk::kOne, 12 * vk::kOne, 0, 0, 200 * vk::kOne, 2 * vk::kOne,
                90 * vk::kOne);
  if (sea.count != 9) state.SkipWithError("the sea does not have nine waves");
  sea.time = 12345;
  vk::Num x = 0;
  for (auto _ : state) {
    const vk::sea::Surface s = vk::sea::at(sea, x, 3 * x, 400 * vk::kOne);
    benchmark::DoNotOptimize(s);
    x += 977;
  }
  state.counters["points/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(SeaAt);

void CameraDrawIris(benchmark::State& state) {
  writers::Bytes camera, subject;
  writers::putNums(camera, "at", {0, 4096, 0});
  writers::putNums(camera, "bars", {2 * 4096});
  writers::putNums(camera, "sway", {1024});
  writers::putNums(subject, "at", {4096, 0, -5 * 4096});
  const writers::Bytes scene =
      writers::writeScene({{"camera", "camera", {}, camera}, {"subject", "mesh", {}, subject}});
  std::vector<vk::u8> memory(1 << 20);
  vk::Arena arena(memory.data(), memory.size());
  vk::Library library;
  auto space = std::make_unique<vk::Space>();
  if (!space->load(arena, scene.data(), scene.size(), library, vk::Moment(), 1, 0)) {
    state.SkipWithError("the scene did not load");
    return;
  }
  vk::Entity& e = *space->find(writers::id("camera"));
  auto* camState = static_cast<vk::CameraState*>(e.state);
  camState->irisAmount = 128;
  camState->irisCentre = writers::id("subject");
  auto frame = std::make_unique<vk::Frame>();
  std::vector<vk::u8> frameMemory(1 << 16);
  vk::Arena frameArena(frameMemory.data(), frameMemory.size());
  vk::Mat34 placed;
  space->placed(e, placed);
  space->drawPlacement = placed;
  int quads = 0;
  vk::clearFrame(*frame);
  for (auto _ : state) {
    // Only the instances the draw adds are taken back: clearing a whole frame would cost
    // more than the draw.
    frame->instanceCount = 0;
    frameArena.reset(0);
    vk::cameraDraw(*space, e, *frame, frameArena, 0);
    quads = frame->instanceCount > 1 ? frame->instances[1].vertexCount / 4 : 0;
    benchmark::DoNotOptimize(frame->instanceCount);
  }
  if (quads != 64) state.SkipWithError("the iris was not 64 quads");
  state.counters["draws/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(CameraDrawIris)->Unit(benchmark::kMicrosecond);

}  // namespace
