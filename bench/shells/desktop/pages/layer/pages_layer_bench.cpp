// The pages layer's paint as the renderer calls it each frame: (a) an unchanged 1280 x 720
// page, which costs a layout update and a recording but no replay; (b) a 512 x 512 page of 200
// elements (10 flex rows of a heading and 19 cards), each text bound to its own property,
// after one property changed: the values compared, one view evaluated again, laid out,
// recorded and replayed.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/props.h"
#include "shells/desktop/pages/page_state.h"
#include "shells/desktop/pages/pages.h"
#include "shells/desktop/pages/rml/core.h"
#include "tests/shells/desktop/pages/font_files.h"
#include "tools/writers/props_writer.h"

namespace zoket::pages::pages_layer_bench {

using writers::operator+;

// Fonts once; and the layer's interfaces again, should another benchmark of this program have
// set the page engine up and shut it down around it.
void ready() {
  static const bool given = [] {
    addFont("Clear Sans", font_files::clearSans(false), false, false);
    addFont("Clear Sans", font_files::clearSans(true), true, false);
    return true;
  }();
  (void)given;
  State& s = state();
  if (s.initialised != 0 && Rml::GetFontEngineInterface() != &s.fonts) {
    Rml::SetFileInterface(&s.files);
    Rml::SetSystemInterface(&s.system);
    Rml::SetFontEngineInterface(&s.fonts);
    Rml::Initialise();
  }
  reset();
}

struct Request {
  std::string text;
  std::vector<std::uint8_t> bytes;
  vk::Props props;
  vk::Page page;
  Request(std::string t, std::uint32_t id, vk::Num width, vk::Num height, std::uint16_t pixels)
      : text(std::move(t)) {
    page.id = id;
    page.text = text.data();
    page.length = static_cast<std::uint32_t>(text.size());
    page.width = width;
    page.height = height;
    page.pixels = pixels;
    page.units = pixels;
    page.on = 1;
  }
  void give(const writers::Bytes& records) {
    bytes.assign(records.begin(), records.end());
    bytes.resize(bytes.size() + 4);
    props.bytes = bytes.data();
    props.used = static_cast<std::uint16_t>(records.size());
    props.capacity = static_cast<std::uint16_t>(bytes.size());
    page.props = &props;
  }
};

void BM_PagesPaintUnchanged(benchmark::State& state) {
  ready();
  std::string body;
  for (int i = 0; i < 12; ++i) {
    body += "<div class=\"card\"><h2>Score " + std::to_string(i) + "</h2><p>{{ score }} of " +
            std::to_string(i * 7) + "</p></div>";
  }
  Request r(
      "<rml><head><style>body { background-color: #202020; display: flex; flex-wrap: "
      "wrap; } .card { width: 300px; height: 200px; margin: 8px; background: "
      "linear-gradient(#246, #123); border-radius: 8px; }</style></head><body>" +
          body + "</body></rml>",
      1, 16 * 4096, 9 * 4096, 1280);
  r.give(writers::nums("score", {3 * 4096}));
  paint(r.page);
  for (auto _ : state) benchmark::DoNotOptimize(paint(r.page));
  if (paint(r.page)->serial != 1) state.SkipWithError("the page was painted again");
  reset();
}
BENCHMARK(BM_PagesPaintUnchanged)->Unit(benchmark::kMillisecond);

void BM_PagesPaintOneValueChanged(benchmark::State& state) {
  ready();
  std::string body;
  int n = 0;
  for (int row = 0; row < 10; ++row) {
    body += "<div class=\"row\"><h1>{{ v" + std::to_string(n++) + " }}</h1>";
    for (int c = 0; c < 19; ++c) {
      body += "<div class=\"card\">{{ v" + std::to_string(n++) + " }}</div>";
    }
    body += "</div>";
  }
  // Every value its index, but card 47's, which is `value`.
  const auto values = [](int value) {
    writers::Bytes records;
    for (int v = 0; v < 200; ++v) {
      records = records + writers::nums("v" + std::to_string(v), {(v == 47 ? value : v) * 4096});
    }
    return records;
  };
  Request r(
      "<rml><head><style>.row{display:flex;flex-wrap:wrap;gap:2px;margin:1px} "
      "h1{font-size:8px;margin:0;width:100%} .card{flex-grow:1;width:20px;height:12px;"
      "background:#246;border:1px solid #8af;border-radius:3px;font-size:6px}"
      "</style></head><body>" +
          body + "</body></rml>",
      2, 4096, 4096, 512);
  const std::vector<writers::Bytes> sets = {values(100), values(101)};
  r.give(sets[0]);
  paint(r.page);
  std::size_t i = 0;
  for (auto _ : state) {
    r.give(sets[++i % 2]);
    benchmark::DoNotOptimize(paint(r.page));
  }
  reset();
}
BENCHMARK(BM_PagesPaintOneValueChanged)->Unit(benchmark::kMillisecond);

}  // namespace zoket::pages::pages_layer_bench
