// Draws a hud of all six lines (health with its bar, ammo, coins, keys, the timer and a count)
// in the program's built-in font, in each view mode, as a frame does.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/engine/words/built_in_font.h"
#include "engine/core/arena.h"
#include "engine/core/frame.h"
#include "engine/core/hash.h"
#include "engine/core/library.h"
#include "engine/core/space.h"
#include "engine/games/hud.h"
#include "tools/writers/props_writer.h"
#include "tools/writers/scene_writer.h"

namespace hud_bench {

using namespace vk;
using namespace vk::literals;
using writers::names;
using writers::nums;
using writers::texts;
using writers::operator+;

// Owns the space's 4 MiB arena and a 1 MiB frame store. memory is declared before arena so that it
// exists when the arena is built over it.
struct HudScene {
  std::vector<u8> memory = std::vector<u8>(u64{4} << 20);
  Arena arena{memory.data(), memory.size()};
  Library library;
  std::unique_ptr<Space> space = std::make_unique<Space>();
  std::unique_ptr<Frame> frame = std::make_unique<Frame>();
  std::vector<u8> frameMemory = std::vector<u8>(u64{1} << 20);
  Entity* hud = nullptr;

  bool load() {
    std::size_t size = 0;
    const auto& font = bench_font::builtInFont(size);
    // A size of 0 means the built-in font is unavailable, and the benchmark skips.
    if (size == 0) return false;
    library.add("font"_h, font.data(), size);
    // The hud's six lines draw on the group `you` (ammo, coins, gems and keys) and on the health
    // entity `life` placed under it.
    const writers::Bytes scene = writers::writeScene({
        {"you",
         "group",
         {},
         nums("ammo", {12 * kOne}) + nums("coins", {250 * kOne}) + nums("gems", {7 * kOne}) +
             texts("keys", {"red", "blue", "gold"})},
        {"life", "health", "you", nums("amount", {60 * kOne})},
        {"hud", "hud", {}, names("shows", {"health", "ammo", "coins", "keys", "timer", "gems"})},
    });
    if (!space->load(arena, scene.data(), scene.size(), library, Moment(), 1, 0)) return false;
    // Sixty ticks run before drawing, each passed the space's own moment. load succeeds only if
    // the hud entity is then found.
    for (int i = 0; i < 60; ++i) space->step({}, 0, space->moment);
    space->eye.halfHeight = 1774;
    hud = space->find(writers::id("hud"));
    return hud != nullptr;
  }
};

void HudDraw(benchmark::State& state) {
  HudScene s;
  if (!s.load()) {
    state.SkipWithError("the scene or font.vkf (built with the program's assets) did not load");
    return;
  }
  // The mode is the benchmark argument: 0, 1 or 2.
  const int mode = static_cast<int>(state.range(0));
  for (auto _ : state) {
    clearFrame(*s.frame);
    // A fresh arena over the same memory each iteration, so every draw starts at its beginning.
    Arena arena(s.frameMemory.data(), s.frameMemory.size());
    hudDraw(*s.space, *s.hud, *s.frame, arena, mode);
    benchmark::DoNotOptimize(s.frame->instanceCount);
  }
}
BENCHMARK(HudDraw)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace hud_bench
