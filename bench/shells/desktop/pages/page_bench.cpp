// The page engine on a 512 x 512 page of 200 elements: 10 wrapping flex rows, with gaps and
// grow, each of a heading and 19 cards with a background, a rounded border and a line of text
// (about 1,000 glyphs). (a) a loaded document's first frame: style, layout, recording and the
// raster's hash (replaying is the raster's own benchmark); (b) the frame after one card's text
// changed; (c) the same page with every heading's and card's text bound to its own variable of
// a data model (200 of them), after one variable changed: evaluating its view again, laying out
// what changed and recording. Goal: each under 2 ms on one core, (b) and (c) well below (a).
// Also: reading that page, and loading a document of 1 MiB.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "tests/shells/desktop/pages/rml/page_fixture.h"

namespace Rml {
namespace {

// With `bound`, each heading's and card's text is "{{ vN }}", N counting from 0.
std::string cardsPage(bool bound = false) {
  std::string body;
  int n = 0;
  const auto text = [&](const std::string& fixed) {
    return bound ? "{{ v" + std::to_string(n++) + " }}" : fixed;
  };
  for (int r = 0; r < 10; ++r) {
    body += "<div class=\"row\"><h1>" + text("Row " + std::to_string(r)) + "</h1>";
    for (int c = 0; c < 19; ++c) {
      body += "<div class=\"card\" id=\"c" + std::to_string(r) + "_" + std::to_string(c) + "\">" +
              text("Card " + std::to_string(c)) + "</div>";
    }
    body += "</div>";
  }
  if (bound) body = "<div data-model=\"zoket\">" + body + "</div>";
  return page_fixture::page(
      body,
      ".row{display:flex;flex-wrap:wrap;gap:2px;margin:1px} h1{font-size:8px;margin:0;width:100%}"
      ".card{flex-grow:1;width:20px;height:12px;background:#246;border:1px solid #8af;"
      "border-radius:3px;font-size:6px}");
}

// Frames with nothing raster-side: `end` hashes and, when changed, replays; the replay is the
// raster's benchmark, so a frame here is measured up to the hash.
void frame(page_fixture::Engine& engine) {
  engine.context->Update();
  engine.raster.begin(512, 512);
  engine.context->Render();
  benchmark::DoNotOptimize(engine.raster.hash());
}

// A new context in the engine, as a page's reload makes one; the fonts stay warm, as the
// process's font engine does.
Context* freshContext(page_fixture::Engine& engine) {
  RemoveContext("test");
  engine.context = CreateContext("test", {512, 512}, &engine.raster);
  return engine.context;
}

void BM_PageFirstFrame(benchmark::State& state) {
  const std::string text = cardsPage();
  page_fixture::Engine engine;
  engine.load(text);
  engine.frame();
  for (auto _ : state) {
    state.PauseTiming();
    freshContext(engine)->LoadDocumentFromMemory(text, "page")->Show();
    state.ResumeTiming();
    frame(engine);
    state.PauseTiming();
    engine.raster.end();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_PageFirstFrame)->Unit(benchmark::kMillisecond);

void BM_PageOneCardChanged(benchmark::State& state) {
  page_fixture::Engine engine;
  ElementDocument* document = engine.load(cardsPage());
  engine.frame();
  auto* text = static_cast<ElementText*>(document->GetElementById("c4_7")->GetChild(0));
  int n = 0;
  for (auto _ : state) {
    text->SetText("Card " + std::to_string(n++ % 100));
    frame(engine);
    state.PauseTiming();
    engine.raster.end();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_PageOneCardChanged)->Unit(benchmark::kMillisecond);

void BM_PageOneBoundVariableChanged(benchmark::State& state) {
  page_fixture::Engine engine;
  std::vector<Variant> values;
  DataModelConstructor model = engine.context->CreateDataModel("zoket");
  for (int i = 0; i < 200; ++i) {
    values.emplace_back("Card " + std::to_string(i));
    model.BindFunc("v" + std::to_string(i), [&values, i](Variant& out) { out = values[i]; });
  }
  DataModelHandle handle = model.GetModelHandle();
  engine.load(cardsPage(true));
  engine.frame();
  int n = 0;
  for (auto _ : state) {
    values[87] = Variant("Card " + std::to_string(n++ % 100));
    handle.DirtyVariable("v87");
    frame(engine);
    state.PauseTiming();
    engine.raster.end();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_PageOneBoundVariableChanged)->Unit(benchmark::kMillisecond);

void BM_PageRead(benchmark::State& state) {
  page_fixture::Engine engine;
  const std::string text = cardsPage();
  for (auto _ : state) {
    state.PauseTiming();
    freshContext(engine);
    state.ResumeTiming();
    benchmark::DoNotOptimize(engine.context->LoadDocumentFromMemory(text, "page"));
  }
}
BENCHMARK(BM_PageRead)->Unit(benchmark::kMillisecond);

void BM_PageReadOneMebibyte(benchmark::State& state) {
  page_fixture::Engine engine;
  std::string body;
  while (body.size() < (1 << 20) - 200) {
    body += "<p class=\"x\">Some words of text &amp; a <b>bold</b> one.</p>\n";
  }
  const std::string text = "<rml><head></head><body>" + body + "</body></rml>";
  for (auto _ : state) {
    state.PauseTiming();
    freshContext(engine);
    state.ResumeTiming();
    benchmark::DoNotOptimize(engine.context->LoadDocumentFromMemory(text, "page"));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_PageReadOneMebibyte)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace Rml
