// The page raster's costs: a full replay of a text-heavy 1280 x 720 page, the same page under a
// blur, a 512 x 512 page shaped like a styled document's first frame, and a frame whose
// commands did not change (the hash alone).
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include "shells/desktop/pages/raster.h"
#include "tests/shells/desktop/pages/raster_scripts.h"

namespace zoket::pages {
namespace {

using scripts::colour;
using scripts::Mesh;

// An alpha atlas of 16 x 16 cells, each a blob, as glyphs would fill it.
const Texture& glyphAtlas() {
  static const Texture atlas = [] {
    Texture t{256, 256, 1, std::vector<std::uint8_t>(256 * 256), nullptr};
    for (int y = 0; y < 256; ++y) {
      for (int x = 0; x < 256; ++x) {
        const float d =
            std::hypot(static_cast<float>(x % 16) - 7.5f, static_cast<float>(y % 16) - 7.5f);
        t.pixels[y * 256 + x] = static_cast<std::uint8_t>(d < 6 ? 255 : d < 7 ? 128 : 0);
      }
    }
    return t;
  }();
  return atlas;
}

Rml::TextureHandle loadGlyphs(Raster& raster) {
  static const std::int32_t index = Raster::addAtlas(&glyphAtlas());
  Rml::Vector2i size;
  return raster.LoadTexture(size, "zoket-font:" + std::to_string(index));
}

// Glyph quads in lines across a width, as text of `size` px sets them.
Mesh textLines(int glyphs, float x0, float y0, float width, float size) {
  Mesh m;
  float x = x0, y = y0;
  for (int i = 0; i < glyphs; ++i) {
    const float u = static_cast<float>(i % 16) / 16, v = static_cast<float>(i / 16 % 16) / 16;
    m.quad(x, y, x + size * 0.6f, y + size, colour(20, 20, 20), u, v, u + 1.0f / 16, v + 1.0f / 16);
    x += size * 0.62f;
    if (x > x0 + width) {
      x = x0;
      y += size * 1.3f;
    }
  }
  return m;
}

// The 1280 x 720 page: 50 rounded boxes and 2,000 glyphs over them.
struct TextPage {
  Raster raster;
  Rml::CompiledGeometryHandle boxes = 0, text = 0, background = 0;
  Rml::TextureHandle glyphs = 0;

  TextPage() {
    Mesh b;
    for (int i = 0; i < 50; ++i) {
      const float x = static_cast<float>(i % 10) * 126 + 10,
                  y = static_cast<float>(i / 10) * 140 + 10;
      b.roundedBox(x, y, x + 116, y + 130, 12, colour(200, 220, 240));
    }
    boxes = b.compile(raster);
    text = textLines(2000, 20, 20, 1240, 12).compile(raster);
    background = Mesh().quad(0, 0, 1280, 720, colour(255, 255, 255)).compile(raster);
    glyphs = loadGlyphs(raster);
  }
  void record(Rml::CompiledFilterHandle blur = 0) {
    raster.begin(1280, 720);
    raster.RenderGeometry(background, {0, 0}, 0);
    Rml::LayerHandle layer = 0;
    if (blur != 0) layer = raster.PushLayer();
    raster.RenderGeometry(boxes, {0, 0}, 0);
    raster.RenderGeometry(text, {0, 0}, glyphs);
    if (blur != 0) {
      raster.CompositeLayers(layer, 0, Rml::BlendMode::Blend, {&blur, 1});
      raster.PopLayer();
    }
  }
};

void BM_ReplayTextPage(benchmark::State& state) {
  TextPage page;
  page.record();
  for (auto _ : state) page.raster.replay();
  page.raster.end();
}
BENCHMARK(BM_ReplayTextPage)->Unit(benchmark::kMillisecond);

void BM_ReplayTextPageBlurred(benchmark::State& state) {
  TextPage page;
  const auto blur = page.raster.CompileFilter("blur", {{"sigma", 4.0f}});
  page.record(blur);
  for (auto _ : state) page.raster.replay();
  page.raster.end();
}
BENCHMARK(BM_ReplayTextPageBlurred)->Unit(benchmark::kMillisecond);

// A 512 x 512 document page: its background, 10 row bands, 200 bordered rounded boxes (each a
// border and a fill, as a styled box records them) and 1,000 glyphs, one draw per box's text.
struct DocumentPage {
  Raster raster;
  Rml::TextureHandle glyphs = 0;
  Rml::CompiledGeometryHandle background = 0;
  std::vector<Rml::CompiledGeometryHandle> bands, borders, fills, texts;

  DocumentPage() {
    glyphs = loadGlyphs(raster);
    background = Mesh().quad(0, 0, 512, 512, colour(32, 32, 32)).compile(raster);
    for (int row = 0; row < 10; ++row) {
      bands.push_back(Mesh()
                          .quad(4, 4 + row * 50.8f, 508, 52 + row * 50.8f, colour(48, 48, 56))
                          .compile(raster));
      for (int i = 0; i < 20; ++i) {
        const float x = 6 + i * 25.1f, y = 6 + row * 50.8f;
        borders.push_back(
            Mesh().roundedBox(x, y, x + 23, y + 44, 4, colour(200, 200, 200)).compile(raster));
        fills.push_back(Mesh()
                            .roundedBox(x + 1, y + 1, x + 22, y + 43, 3, colour(60, 90, 160))
                            .compile(raster));
        texts.push_back(textLines(5, x + 2, y + 4, 18, 7).compile(raster));
      }
    }
  }
  void record() {
    raster.begin(512, 512);
    raster.RenderGeometry(background, {0, 0}, 0);
    for (int row = 0; row < 10; ++row) {
      raster.RenderGeometry(bands[row], {0, 0}, 0);
      for (int i = 0; i < 20; ++i) {
        const std::size_t k = static_cast<std::size_t>(row * 20 + i);
        raster.RenderGeometry(borders[k], {0, 0}, 0);
        raster.RenderGeometry(fills[k], {0, 0}, 0);
        raster.RenderGeometry(texts[k], {0, 0}, glyphs);
      }
    }
  }
};

void BM_ReplayDocumentPage(benchmark::State& state) {
  DocumentPage page;
  page.record();
  for (auto _ : state) page.raster.replay();
  page.raster.end();
}
BENCHMARK(BM_ReplayDocumentPage)->Unit(benchmark::kMillisecond);

// The same 611 commands again: recorded, hashed, and nothing drawn.
void BM_UnchangedFrame(benchmark::State& state) {
  DocumentPage page;
  page.record();
  page.raster.end();
  for (auto _ : state) {
    page.record();
    benchmark::DoNotOptimize(page.raster.end());
  }
}
BENCHMARK(BM_UnchangedFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zoket::pages
