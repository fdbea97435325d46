// A hearing's step late in a long track: at frame 1,000,000 of a 20-minute analysis it counts
// the beats up to the frame from the start (31,250 beat words) every tick.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "engine/characters/reactive.h"
#include "engine/core/arena.h"
#include "engine/core/calendar.h"
#include "engine/core/hash.h"
#include "engine/core/library.h"
#include "engine/core/space.h"
#include "tools/writers/hearing_writer.h"
#include "tools/writers/scene_writer.h"

namespace hearing_bench {

struct Scene {
  std::vector<vk::u8> memory = std::vector<vk::u8>(1 << 20);
  vk::Arena arena{memory.data(), memory.size()};
  writers::Bytes track;
  vk::Library library;
  std::unique_ptr<vk::Space> space = std::make_unique<vk::Space>();
  vk::Entity* hearing = nullptr;

  Scene() {
    writers::HearingSpec spec;
    spec.frames = 72000 * 20;
    spec.fill = 128;
    for (vk::u32 f = 0; f < spec.frames; f += 30) spec.beats.push_back(f);
    track = writers::writeHearing(spec);
    library.add(vk::fnv1a("song#hearing"), track.data(), track.size());
    const writers::Bytes bytes =
        writers::writeScene({{"h", "hearing", {}, writers::names("track", {"song#hearing"})}});
    if (!space->load(arena, bytes.data(), bytes.size(), library, vk::Moment(), 1, 0)) return;
    hearing = space->find(writers::id("h"));
    // 1,000,001 ticks is 16,666,683 ms: frame 1,000,000 at 60 a second.
    space->tick = 1000001;
  }
};

void BM_HearingStepLateInATrack(benchmark::State& state) {
  Scene scene;
  if (scene.hearing == nullptr) {
    state.SkipWithError("the scene did not load");
    return;
  }
  for (auto _ : state) {
    vk::hearingStep(*scene.space, *scene.hearing, 0);
    benchmark::DoNotOptimize(scene.hearing->props.used);
  }
  if (scene.hearing->props.num(vk::fnv1a("beats"), 0) != 33334 * vk::kOne) {
    state.SkipWithError("the step did not count the beats up to frame 1,000,000");
  }
}
BENCHMARK(BM_HearingStepLateInATrack);

}  // namespace hearing_bench
