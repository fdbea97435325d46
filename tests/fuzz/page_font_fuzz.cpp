// libFuzzer target for the pages' font files: the input, in a buffer of exactly its length, is
// given to the font engine as a face; when it is taken, the face at 16 and 64 pixels measures
// and generates every character from U+0020 to U+02FF and then the input read as UTF-8, and
// every mesh's triangles must name its own vertices.
// Fuzz runs in CI: 1000
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "shells/desktop/pages/fonts.h"
#include "shells/desktop/pages/raster.h"
#include "tests/shells/desktop/pages/font_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zoket::pages::Fonts fonts;
  if (!fonts.add("Fuzzed", std::vector<uint8_t>(data, data + size), false, false)) {
    if (fonts.any()) std::abort();
    return 0;
  }
  static const std::string every = zoket::pages::font_files::everyCharacter();
  const std::string own(reinterpret_cast<const char*>(data), size < 256 ? size : 256);
  zoket::pages::Raster raster;
  Rml::RenderManager manager(raster);
  for (int pixels : {16, 64}) {
    const auto face = fonts.GetFontFaceHandle("fuzzed", Rml::Style::FontStyle::Normal,
                                              Rml::Style::FontWeight::Bold, pixels);
    if (face == 0) std::abort();
    for (const std::string* text : {&every, &own}) {
      const int width = fonts.GetStringWidth(face, *text, {});
      Rml::TexturedMeshList meshes;
      if (fonts.GenerateString(manager, face, 0, *text, {0, 0}, {255, 255, 255, 255}, 1, {},
                               meshes) != width) {
        std::abort();
      }
      for (const Rml::TexturedMesh& m : meshes) {
        for (int index : m.mesh.indices) {
          if (index < 0 || static_cast<std::size_t>(index) >= m.mesh.vertices.size()) std::abort();
        }
      }
    }
  }
  return 0;
}
