// A 1280 x 720 page of the effects tier: a gradient background, 20 cards turning by
// @keyframes transforms and a panel blurring what lies behind it. Per frame, with the page
// clock a sixtieth of a second on: (a) Update and Render, the motion styled, laid out and
// recorded; (b) the same and that frame's replay into pixels; (c) that with each card casting
// a blurred shadow and holding a blurred inset one, kept as textures while the cards turn.
#include <benchmark/benchmark.h>

#include <string>

#include "tests/shells/desktop/pages/rml/heavy_pages.h"
#include "tests/shells/desktop/pages/rml/page_fixture.h"

namespace Rml {
namespace {

using heavy_pages::Clock;

std::string effectsPage(bool shadows) {
  std::string cards;
  for (int i = 0; i < 20; ++i) cards += "<div class=\"card\">Card " + std::to_string(i) + "</div>";
  return page_fixture::page(
      "<div class=\"row\">" + cards + "</div><div class=\"glass\">Over the cards</div>",
      "body{background-image:linear-gradient(135deg, #123, #7ab 60%, #fed)}"
      "@keyframes turn { from { transform: rotate(0deg) scale(1) } "
      "to { transform: rotate(360deg) scale(1.2) } }"
      ".row{display:flex;flex-wrap:wrap;gap:20px;padding:40px}"
      ".card{width:200px;height:120px;background:#c03020;border-radius:8px;font-size:24px;"
      "animation:turn 4s linear infinite}"
      ".glass{position:absolute;left:340px;top:200px;width:600px;height:300px;"
      "backdrop-filter:blur(8px);background:#ffffff40}" +
          std::string(shadows ? ".card{box-shadow:0 8px 24px rgba(0,0,0,0.6), inset 0 0 12px #fff}"
                              : ""));
}

void effectsFrames(benchmark::State& state, bool replay, bool shadows = false) {
  Clock clock;
  page_fixture::Engine engine(1280, 720);
  SetSystemInterface(&clock);
  engine.load(effectsPage(shadows));
  engine.frame();
  for (auto _ : state) {
    clock.time += 1.0 / 60;
    engine.context->Update();
    engine.raster.begin(1280, 720);
    engine.context->Render();
    if (replay) {
      benchmark::DoNotOptimize(engine.raster.end());
    } else {
      state.PauseTiming();
      engine.raster.end();
      state.ResumeTiming();
    }
  }
}

void BM_PageEffectsFrame(benchmark::State& state) {
  effectsFrames(state, false);
}
BENCHMARK(BM_PageEffectsFrame)->Unit(benchmark::kMillisecond);

void BM_PageEffectsFrameAndReplay(benchmark::State& state) {
  effectsFrames(state, true);
}
BENCHMARK(BM_PageEffectsFrameAndReplay)->Unit(benchmark::kMillisecond);

void BM_PageShadowedCardsFrameAndReplay(benchmark::State& state) {
  effectsFrames(state, true, true);
}
BENCHMARK(BM_PageShadowedCardsFrameAndReplay)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace Rml
