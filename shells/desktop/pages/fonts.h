// The pages' font engine: the TrueType faces the shell adds, served to the page engine by
// family, style, weight and size, measured and kerned, with glyphs rasterised once and packed
// into 512 x 512 atlases that the page raster samples by name. It never loads a font itself.
// Used only under the pages' lock.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "shells/desktop/pages/raster.h"
#include "shells/desktop/pages/rml/font_engine_interface.h"
#include "shells/desktop/pages/truetype.h"

namespace zoket::pages {

class Fonts final : public Rml::FontEngineInterface {
 public:
  // Sizes above this many pixels to the em are served at it.
  static constexpr int kMaxSize = 512;
  static constexpr int kAtlasSide = 512;
  // A glyph this wide or high, or more, is never packed (nor rasterised).
  static constexpr int kNeverFits = 511;

  struct Face {
    std::string family;  // lower-cased
    bool bold = false;
    bool italic = false;
    std::vector<std::uint8_t> bytes;
    TrueType info;
  };

  struct Glyph {
    std::uint8_t ready = 0;
    std::int32_t atlas = -1;  // in the size's alpha atlases; -1 without pixels or room
    std::int32_t x = 0, y = 0;
    std::int32_t width = 0, height = 0;
    std::int32_t left = 0, top = 0;  // the bitmap from the pen on the baseline, y down
    float advance = 0;
    std::int32_t face = 0;
    std::vector<std::uint8_t> bitmap;
  };

  // An atlas texture and its shelf packer's pen. Registered with the raster when made, and
  // dropped from its list when freed.
  struct Atlas {
    struct Free {
      void operator()(std::uint8_t* bytes) const { std::free(bytes); }
    };
    // Zeroed by calloc, whose fresh pages cost nothing until a glyph lands on them: at large
    // sizes a face fills an atlas every glyph or two, and clearing each one by hand was most
    // of the time spent drawing text there.
    std::unique_ptr<std::uint8_t, Free> pixels;
    Texture texture;          // reads `pixels`
    std::int32_t index = -1;  // the raster's
    std::int32_t x = 0, y = 0, row = 0;
    std::unique_ptr<Rml::TextureSource> source;

    explicit Atlas(bool alphaOnly);
    Atlas(const Atlas&) = delete;
    Atlas& operator=(const Atlas&) = delete;
    ~Atlas();
  };

  struct EffectGlyph {
    std::uint8_t ready = 0;
    std::int32_t atlas = -1;  // in the size's colour atlases
    std::int32_t x = 0, y = 0, width = 0, height = 0;
    std::int32_t offsetX = 0, offsetY = 0;
  };

  struct Effects {
    Rml::FontEffectList list;
    std::vector<std::unordered_map<Rml::Character, EffectGlyph>> glyphs;  // one map per effect
  };

  // One face at one size; its address is the handle the page engine holds.
  struct Sized {
    std::int32_t face = 0;
    std::int32_t size = 0;
    Rml::FontMetrics metrics;
    std::unordered_map<Rml::Character, Glyph> glyphs;
    std::vector<std::unique_ptr<Atlas>> alphaAtlases;
    std::vector<std::unique_ptr<Atlas>> colourAtlases;
    std::map<std::uint64_t, std::unique_ptr<Effects>> effects;
  };

  Fonts() = default;
  Fonts(const Fonts&) = delete;
  Fonts& operator=(const Fonts&) = delete;
  ~Fonts() override;

  bool LoadFontFace(const Rml::String& file_name, int face_index, bool fallback_face,
                    Rml::Style::FontWeight weight) override;
  bool LoadFontFace(Rml::Span<const Rml::byte> data, int face_index, const Rml::String& family,
                    Rml::Style::FontStyle style, Rml::Style::FontWeight weight,
                    bool fallback_face) override;
  Rml::FontFaceHandle GetFontFaceHandle(const Rml::String& family, Rml::Style::FontStyle style,
                                        Rml::Style::FontWeight weight, int size) override;
  Rml::FontEffectsHandle PrepareFontEffects(Rml::FontFaceHandle handle,
                                            const Rml::FontEffectList& font_effects) override;
  const Rml::FontMetrics& GetFontMetrics(Rml::FontFaceHandle handle) override;
  int GetStringWidth(Rml::FontFaceHandle handle, Rml::StringView string,
                     const Rml::TextShapingContext& text_shaping_context,
                     Rml::Character prior_character = Rml::Character::Null) override;
  int GenerateString(Rml::RenderManager& render_manager, Rml::FontFaceHandle face_handle,
                     Rml::FontEffectsHandle font_effects_handle, Rml::StringView string,
                     Rml::Vector2f position, Rml::ColourbPremultiplied colour, float opacity,
                     const Rml::TextShapingContext& text_shaping_context,
                     Rml::TexturedMeshList& mesh_list) override;
  int GetVersion(Rml::FontFaceHandle handle) override;
  void ReleaseFontResources() override;

  // Adds a font file's first face under `family`; false (and nothing added) for bytes that are
  // not a face this engine can read.
  bool add(const std::string& family, std::vector<std::uint8_t> bytes, bool bold, bool italic);
  // Whether any face was added.
  bool any() const { return !faces_.empty(); }

  // The glyph of a code point at a size, made on first use.
  const Glyph& glyphOf(Sized& size, Rml::Character character);
  static Sized* sizedOf(Rml::FontFaceHandle handle) { return reinterpret_cast<Sized*>(handle); }
  const Face& face(std::int32_t index) const { return *faces_[static_cast<std::size_t>(index)]; }

 private:
  float kern(std::int32_t face, std::int32_t size, Rml::Character previous,
             Rml::Character character) const;
  void freeSizes();

  std::vector<std::unique_ptr<Face>> faces_;
  std::vector<std::unique_ptr<Sized>> sizes_;
};

}  // namespace zoket::pages
