// Pages that once held the main thread, painted whole (update, render and replay):
// (a) the first paint of 50 shadowed 3 px boxes on a 2048 px page, goal under 100 ms;
// (b) a frame of animated bars casting shadows at 1280 x 720, one and ten, and the same ten
//     without shadows, goal under 4 ms for one bar;
// (c) a frame of a page whose background changes, at 640, 1280 and 2048 px across, goal under
//     10 ms at 1280;
// (d) the first paint of a plain page 2048 px across, and of 200 nested faded and blurred
//     boxes at 1280 x 720.
#include <benchmark/benchmark.h>

#include <string>

#include "tests/shells/desktop/pages/rml/heavy_pages.h"

namespace Rml {
namespace {

using heavy_pages::Clock;

// Pages are as wide as they are named; 16 by 9 but for the square 2048 px page of boxes.
int heightFor(int width, bool square) {
  return square ? width : width * 9 / 16;
}

// Each iteration a new context reads the page and paints its first frame; the reading is not
// timed.
void firstPaints(benchmark::State& state, const std::string& text, int width, bool square) {
  const int height = heightFor(width, square);
  page_fixture::Engine engine(width, height);
  for (auto _ : state) {
    state.PauseTiming();
    RemoveContext("test");
    engine.context = CreateContext("test", {width, height}, &engine.raster);
    engine.load(text);
    state.ResumeTiming();
    benchmark::DoNotOptimize(engine.frame());
  }
}

// Frames a sixtieth of a second apart, once the page has been painted once.
void frames(benchmark::State& state, const std::string& text, int width) {
  const int height = heightFor(width, false);
  Clock clock;
  page_fixture::Engine engine(width, height);
  SetSystemInterface(&clock);
  engine.load(text);
  engine.frame();
  for (auto _ : state) {
    clock.time += 1.0 / 60;
    benchmark::DoNotOptimize(engine.frame());
  }
}

void BM_PageShadowedBoxesFirstPaint(benchmark::State& state) {
  firstPaints(state, heavy_pages::shadowedBoxes(50), 2048, true);
}
BENCHMARK(BM_PageShadowedBoxesFirstPaint)->Unit(benchmark::kMillisecond);

void BM_PageShadowedBarsFrame(benchmark::State& state) {
  frames(state, heavy_pages::shadowedBars(static_cast<int>(state.range(0))), 1280);
}
BENCHMARK(BM_PageShadowedBarsFrame)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

void BM_PageUnshadowedBarsFrame(benchmark::State& state) {
  frames(state, heavy_pages::shadowedBars(static_cast<int>(state.range(0)), false), 1280);
}
BENCHMARK(BM_PageUnshadowedBarsFrame)->Arg(10)->Unit(benchmark::kMillisecond);

void BM_PageAnimatedBackgroundFrame(benchmark::State& state) {
  frames(state, heavy_pages::animatedBackground(), static_cast<int>(state.range(0)));
}
BENCHMARK(BM_PageAnimatedBackgroundFrame)
    ->Arg(640)
    ->Arg(1280)
    ->Arg(2048)
    ->Unit(benchmark::kMillisecond);

void BM_PagePlainFirstPaint(benchmark::State& state) {
  firstPaints(state, heavy_pages::plainPage(), 2048, false);
}
BENCHMARK(BM_PagePlainFirstPaint)->Unit(benchmark::kMillisecond);

void BM_PageNestedLayersFirstPaint(benchmark::State& state) {
  firstPaints(state, heavy_pages::nestedLayers(200), 1280, false);
}
BENCHMARK(BM_PageNestedLayersFirstPaint)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace Rml
