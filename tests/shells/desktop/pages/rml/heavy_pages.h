// Pages whose painting once held the main thread for seconds: many blurred box shadows,
// animated bars casting shadows, a background that changes every frame, a plain large page
// and deeply nested layers with filters. The benchmarks time them and the raster's tests pin
// the pixels they give, frame by frame.
#pragma once

#include <string>

#include "tests/shells/desktop/pages/rml/page_fixture.h"

namespace Rml::heavy_pages {

// The page engine's clock, set by hand: animations step with it.
class Clock final : public SystemInterface {
 public:
  double GetElapsedTime() override { return time; }
  double time = 0;
};

// `count` boxes of 3 x 3 px in wrapping rows, each casting a blurred shadow.
inline std::string shadowedBoxes(int count) {
  std::string boxes;
  for (int i = 0; i < count; ++i) boxes += "<div class=\"box\"></div>";
  return page_fixture::page(
      "<div class=\"grid\">" + boxes + "</div>",
      "body{background:#e0e4e8} .grid{display:flex;flex-wrap:wrap;gap:37px;padding:24px}"
      ".box{width:3px;height:3px;background:#248;box-shadow:2px 3px 8px rgba(0,0,0,0.6)}");
}

// `count` progress bars whose widths grow and shrink, each casting a blurred shadow; the last
// one runs off the page's right edge, so its shadow is cut there.
inline std::string shadowedBars(int count, bool shadows = true) {
  std::string bars;
  for (int i = 0; i < count; ++i) {
    bars += "<div class=\"bar\" style=\"animation-delay:-" + std::to_string(i * 0.3) +
            "s\"></div>";
  }
  return page_fixture::page(
      bars + "<div class=\"edge\"></div>",
      "body{background:#f4f4f0;padding:20px}"
      "@keyframes grow { from { width: 40px } to { width: 900px } }"
      ".bar{height:24px;margin:0 0 36px 0;background:#3a7;border-radius:6px;"
      "animation:grow 2s linear infinite alternate" +
          std::string(shadows ? ";box-shadow:0 6px 14px rgba(0,0,0,0.5)}" : "}") +
          ".edge{position:absolute;right:-30px;top:0;width:60px;height:40px;background:#a33;" +
          (shadows ? "box-shadow:-4px 4px 20px #000}" : "}"));
}

// A page whose background colour changes every frame behind a few boxes of text.
inline std::string animatedBackground() {
  return page_fixture::page(
      "<div class=\"card\">A card of words over the background</div><div class=\"card\">And "
      "another</div>",
      "@keyframes tint { from { background-color: #203040 } to { background-color: #406080 } }"
      "body{animation:tint 3s linear infinite alternate}"
      ".card{margin:30px;padding:12px;width:300px;background:#fff;color:#000;border-radius:8px}");
}

// A plain page: a background, a heading and a few paragraphs.
inline std::string plainPage() {
  return page_fixture::page(
      "<h1>A plain page</h1><p>Some words in a paragraph, enough to wrap onto a second line of "
      "the column they stand in.</p><p>And a second paragraph.</p>",
      "body{background:#fafafa;color:#111;padding:40px;font-size:28px}");
}

// `depth` boxes each inside the last, alternately faded and blurred.
inline std::string nestedLayers(int depth) {
  std::string open, close;
  for (int i = 0; i < depth; ++i) {
    open += i % 2 == 0 ? "<div class=\"faded\">" : "<div class=\"blurred\">";
    close += "</div>";
  }
  return page_fixture::page(
      open + "deep" + close,
      "body{background:#123} div{padding:1px;background:#8ac4}"
      ".faded{opacity:0.97} .blurred{filter:blur(1px)}");
}

}  // namespace Rml::heavy_pages
