// What the page engine asks of its font engine: a face of a family, style, weight and size as a
// handle, that face's metrics, the width of a string and the textured meshes that draw it, and
// font effects prepared for a face. The program's own font engine implements it; these defaults
// load nothing and measure nothing.
#pragma once

#include <cstdint>

#include "shells/desktop/pages/rml/font_effect.h"
#include "shells/desktop/pages/rml/render_manager.h"
#include "shells/desktop/pages/rml/string_utilities.h"
#include "shells/desktop/pages/rml/types.h"

namespace Rml {

namespace Style {
enum class FontStyle : std::uint8_t { Normal, Italic };
// CSS weights, 1 to 1000; any value may be given.
enum class FontWeight : std::uint16_t { Auto = 0, Normal = 400, Bold = 700 };
}  // namespace Style

// Handles are opaque to the engine; 0 means none.
using FontFaceHandle = std::uintptr_t;
using FontEffectsHandle = std::uintptr_t;

// A face at one size, in pixels: descent is positive below the baseline, the underline's
// position below it too.
struct FontMetrics {
  int size = 0;
  float ascent = 0;
  float descent = 0;
  float line_spacing = 0;
  float x_height = 0;
  float underline_position = 0;
  float underline_thickness = 0;
};

// What the text around a string asks of its shaping.
struct TextShapingContext {
  String language;
  float letter_spacing = 0;  // pixels added after every character
};

class FontEngineInterface {
 public:
  virtual ~FontEngineInterface() = default;

  virtual void Initialize() {}
  virtual void Shutdown() {}

  // From a file, or from bytes under a family: true when a face was loaded.
  virtual bool LoadFontFace(const String& /*file_name*/, int /*face_index*/, bool /*fallback_face*/,
                            Style::FontWeight /*weight*/) {
    return false;
  }
  virtual bool LoadFontFace(Span<const byte> /*data*/, int /*face_index*/, const String& /*family*/,
                            Style::FontStyle /*style*/, Style::FontWeight /*weight*/,
                            bool /*fallback_face*/) {
    return false;
  }
  virtual FontFaceHandle GetFontFaceHandle(const String& /*family*/, Style::FontStyle /*style*/,
                                           Style::FontWeight /*weight*/, int /*size*/) {
    return 0;
  }
  virtual FontEffectsHandle PrepareFontEffects(FontFaceHandle /*handle*/,
                                               const FontEffectList& /*font_effects*/) {
    return 0;
  }
  virtual const FontMetrics& GetFontMetrics(FontFaceHandle /*handle*/) {
    static const FontMetrics none;
    return none;
  }
  // The width of `string` in whole pixels; `prior_character` is the one before it, for kerning.
  virtual int GetStringWidth(FontFaceHandle /*handle*/, StringView /*string*/,
                             const TextShapingContext& /*text_shaping_context*/,
                             Character /*prior_character*/ = Character::Null) {
    return 0;
  }
  // Appends the meshes that draw `string` with its pen starting at `position` on the baseline;
  // gives its width in whole pixels.
  virtual int GenerateString(RenderManager& /*render_manager*/, FontFaceHandle /*face_handle*/,
                             FontEffectsHandle /*font_effects_handle*/, StringView /*string*/,
                             Vector2f /*position*/, ColourbPremultiplied /*colour*/,
                             float /*opacity*/, const TextShapingContext& /*text_shaping_context*/,
                             TexturedMeshList& /*mesh_list*/) {
    return 0;
  }
  // Changes whenever the face's geometry must be made again.
  virtual int GetVersion(FontFaceHandle /*handle*/) { return 0; }
  // Frees every size, glyph and texture made so far.
  virtual void ReleaseFontResources() {}
};

}  // namespace Rml
