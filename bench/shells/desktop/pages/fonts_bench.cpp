// The pages' font engine: a string of 1,000 characters generated at 16 pixels once its glyphs
// are in the atlas (what every painted page pays for its text), and glyphs made on first use
// at 48 pixels (rasterised and packed).
#include <benchmark/benchmark.h>

#include <string>

#include "shells/desktop/pages/fonts.h"
#include "tests/shells/desktop/pages/font_files.h"

namespace zoket::pages {
namespace {

std::string thousandCharacters() {
  const std::string words =
      "The quick brown fox jumps over the lazy dog, while Zoket draws its pages: "
      "0123456789 caf\xc3\xa9 na\xc3\xafve \xc3\x85ngstr\xc3\xb6m. ";
  std::string text;
  int characters = 0;
  while (characters < 1000) {
    for (Rml::StringIteratorU8 it(words); it && characters < 1000; ++characters) {
      const char* start = it.get();
      ++it;
      text.append(start, it.get());
    }
  }
  return text;
}

void BM_GenerateStringWarm(benchmark::State& state) {
  Fonts fonts;
  font_files::addAll(fonts);
  const auto face = fonts.GetFontFaceHandle("Clear Sans", Rml::Style::FontStyle::Normal,
                                            Rml::Style::FontWeight::Normal, 16);
  const std::string text = thousandCharacters();
  Raster raster;
  Rml::RenderManager manager(raster);
  Rml::TexturedMeshList meshes;
  fonts.GenerateString(manager, face, 0, text, {0, 20}, {255, 255, 255, 255}, 1, {}, meshes);
  for (auto _ : state) {
    meshes.clear();
    benchmark::DoNotOptimize(
        fonts.GenerateString(manager, face, 0, text, {0, 20}, {255, 255, 255, 255}, 1, {}, meshes));
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_GenerateStringWarm);

void BM_GlyphsFirstUseAt48(benchmark::State& state) {
  Fonts fonts;
  font_files::addAll(fonts);
  std::string letters;
  for (char c = 'A'; c <= 'Z'; ++c) letters += c;
  for (char c = 'a'; c <= 'z'; ++c) letters += c;
  for (auto _ : state) {
    // The sizes go, and with them every glyph and atlas: each round makes them all anew.
    fonts.ReleaseFontResources();
    const auto face = fonts.GetFontFaceHandle("Clear Sans", Rml::Style::FontStyle::Normal,
                                              Rml::Style::FontWeight::Normal, 48);
    benchmark::DoNotOptimize(fonts.GetStringWidth(face, letters, {}));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(letters.size()));
}
BENCHMARK(BM_GlyphsFirstUseAt48);

}  // namespace
}  // namespace zoket::pages
