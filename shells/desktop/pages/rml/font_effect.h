// Font effects (shadows, outlines, glows and the like): each draws, for every glyph it is given,
// an image of its own beside or behind the glyph, into an RGBA atlas the font engine hands it.
// An effect draws in the back layer (under the text) or the front one (over it).
#pragma once

#include <cstddef>
#include <memory>

#include "shells/desktop/pages/rml/types.h"

namespace Rml {

enum class ColorFormat : std::uint8_t { RGBA8, A8 };

// A glyph as an effect sees it: its box, where the box lies from the pen (x right, y up from
// the baseline), its advance and its coverage bitmap (null for a glyph without pixels).
struct FontGlyph {
  Vector2i dimensions;
  Vector2i bearing;
  int advance = 0;
  const byte* bitmap_data = nullptr;
  Vector2i bitmap_dimensions;
  ColorFormat color_format = ColorFormat::A8;
};

class FontEffect {
 public:
  enum class Layer : std::uint8_t { Back, Front, None };

  FontEffect() = default;
  virtual ~FontEffect() = default;

  // The size of the effect's image for `glyph` and where its top left lies from the glyph's;
  // false when the effect draws nothing for it.
  virtual bool GetGlyphMetrics(Vector2i& /*origin*/, Vector2i& /*dimensions*/,
                               const FontGlyph& /*glyph*/) const {
    return false;
  }
  // Draws the image of `glyph` into RGBA rows `destination_stride` bytes apart.
  virtual void GenerateGlyphTexture(byte* /*destination_data*/, Vector2i /*destination_dimensions*/,
                                    int /*destination_stride*/, const FontGlyph& /*glyph*/) const {}

  Layer GetLayer() const { return layer_; }
  void SetLayer(Layer layer) { layer_ = layer; }
  Colourb GetColour() const { return colour_; }
  void SetColour(Colourb colour) { colour_ = colour; }
  // Equal for two effects that draw the same images.
  std::size_t GetFingerprint() const { return fingerprint_; }
  void SetFingerprint(std::size_t fingerprint) { fingerprint_ = fingerprint; }

 private:
  Layer layer_ = Layer::None;
  Colourb colour_ = {255, 255, 255, 255};
  std::size_t fingerprint_ = 0;
};

using FontEffectList = Vector<std::shared_ptr<const FontEffect>>;

}  // namespace Rml
