// Draw time a frame of 16 afloat rides, each with its wake, on a sea with a wind, under a HUD
// in the program's built-in font: the whole scene's draw (the sea's terrain and the HUD with
// it), and the 16 wakes alone.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/engine/words/built_in_font.h"
#include "engine/core/arena.h"
#include "engine/core/frame.h"
#include "engine/core/hash.h"
#include "engine/core/library.h"
#include "engine/core/space.h"
#include "engine/games/ride.h"
#include "tools/writers/props_writer.h"
#include "tools/writers/scene_writer.h"

namespace ride_bench {

using namespace vk;
using namespace vk::literals;
using writers::nums;
using writers::operator+;

// Owns the space's 8 MiB arena, a 64 KiB asset pool, the frame and 4 MiB of frame memory. Each
// store is declared before whatever is built over it.
struct Rides {
  std::vector<u8> memory = std::vector<u8>(u64{8} << 20);
  Arena arena{memory.data(), memory.size()};
  std::vector<u8> poolMemory = std::vector<u8>(u64{1} << 16);
  AssetPool pool{poolMemory.data(), poolMemory.size()};
  Library library;
  std::unique_ptr<Space> scene = std::make_unique<Space>();
  std::unique_ptr<Frame> frame = std::make_unique<Frame>();
  std::vector<u8> frameMemory = std::vector<u8>(u64{4} << 20);
  bool loaded = false;

  Rides() {
    // The pool is linked to the library before anything loads.
    library.pool = &pool;
    std::size_t fontSize = 0;
    const auto& font = bench_font::builtInFont(fontSize);
    // Without the built-in font, loaded stays false and both benchmarks skip.
    if (fontSize == 0) return;
    library.add("font"_h, font.data(), fontSize);
    // A three-line HUD, and a sea terrain at height 0 with water at 2 * kOne and a wind of (0, 6 *
    // kOne).
    std::vector<writers::EntityRow> rows = {
        {"hud", "hud", {}, writers::names("shows", {"health", "coins", "timer"})},
        {"sea",
         "terrain",
         {},
         nums("height", {0}) + nums("water", {2 * kOne}) + nums("wind", {0, 6 * kOne})}};
    static const char* const names[16] = {"r0", "r1", "r2",  "r3",  "r4",  "r5",  "r6",  "r7",
                                          "r8", "r9", "r10", "r11", "r12", "r13", "r14", "r15"};
    for (int i = 0; i < 16; ++i) {
      // Rides lie 3 units apart in z, from -24 * kOne for ride 0 to 21 * kOne for ride 15.
      const Num z = (i - 8) * 3 * kOne;
      // Each route passes through three points in kOne: (-20, 0, z), (0, 0, z + 1) and (20, 0, z).
      // Speed is 4 to 8 kOne by i % 5, and start is i * 256.
      rows.push_back({names[i],
                      "ride",
                      {},
                      nums("route", {-20 * kOne, 0, z, 0, 0, z + kOne, 20 * kOne, 0, z}) +
                          nums("afloat", {kOne}) + nums("speed", {(4 + i % 5) * kOne}) +
                          nums("start", {i * 256})});
    }
    const writers::Bytes bytes = writers::writeScene(rows);
    loaded = scene->load(arena, bytes.data(), bytes.size(), library, Moment(), 1, 256);
  }
};

void RideWakesDraw(benchmark::State& state) {
  Rides r;
  if (!r.loaded) {
    state.SkipWithError("the rides, or font.vkf (built with the program's assets), did not load");
    return;
  }
  // Sixty untimed ticks run before drawing.
  for (int i = 0; i < 60; ++i) r.scene->step({}, 0, r.scene->moment);
  int wakes = 0;
  for (auto _ : state) {
    clearFrame(*r.frame);
    // A fresh arena over the frame memory each frame, so each draw starts at its beginning.
    Arena frameArena(r.frameMemory.data(), r.frameMemory.size());
    r.scene->draw(*r.frame, frameArena, 2);
    wakes = 0;
    for (int i = 0; i < r.frame->instanceCount; ++i) {
      // Only instances whose flags equal exactly kAdditive | kWake count as wakes.
      wakes += r.frame->instances[i].flags == (kAdditive | kWake) ? 1 : 0;
    }
    benchmark::DoNotOptimize(r.frame->instances[0]);
  }
  // Both checks look only at the last frame: it needs all 16 wakes plus at least one other
  // instance.
  if (wakes != 16) state.SkipWithError("not every ride drew its wake");
  if (r.frame->instanceCount <= wakes) state.SkipWithError("the HUD drew nothing");
  state.counters["frames"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(RideWakesDraw)->Unit(benchmark::kMicrosecond);

void RideWakesAlone(benchmark::State& state) {
  Rides r;
  if (!r.loaded) {
    state.SkipWithError("the rides did not load");
    return;
  }
  for (int i = 0; i < 60; ++i) r.scene->step({}, 0, r.scene->moment);
  std::vector<Entity*> rides;
  // Collects the slots whose kind is the hash of ride, scanning the first count slots.
  for (int i = 0; i < r.scene->count; ++i) {
    if (r.scene->slots[i].kind == fnv1a("ride")) rides.push_back(&r.scene->slots[i]);
  }
  for (auto _ : state) {
    clearFrame(*r.frame);
    Arena frameArena(r.frameMemory.data(), r.frameMemory.size());
    // Only rideDraw runs, on each ride alone, so the check of 16 instances below needs one per
    // ride.
    for (Entity* e : rides) rideDraw(*r.scene, *e, *r.frame, frameArena, 2);
    benchmark::DoNotOptimize(r.frame->instances[0]);
  }
  if (r.frame->instanceCount != 16) state.SkipWithError("not every ride drew its wake");
  state.counters["frames"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(RideWakesAlone)->Unit(benchmark::kMicrosecond);

}  // namespace ride_bench
