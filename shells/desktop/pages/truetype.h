// One TrueType face read with stb_truetype, for the page font engine. stb_truetype trusts the
// file: it follows every offset and count it reads without checking them against the file's
// length. So a face is opened only after its tables are checked, here, the way stb_truetype
// will read them: the table directory, the metrics, the character map it chose, the glyph
// locations, and the kerning tables. Each glyph's outline is checked the first time it is asked
// for; a damaged glyph has no box and no pixels, and damaged kerning tables kern nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace zoket::pages {

class TrueType {
 public:
  TrueType();
  TrueType(TrueType&&) noexcept;
  TrueType& operator=(TrueType&&) noexcept;
  ~TrueType();

  // Reads the first face of a font file or collection; `bytes` must stay where they are for as
  // long as this object is used. False (and nothing usable) for a file stb_truetype refuses,
  // one shorter than 12 bytes, one whose tables lie outside it or contradict each other, one
  // with units per em of 0, and one with CFF outlines (whose reader is not checked here).
  bool open(const std::vector<std::uint8_t>& bytes);

  int unitsPerEm() const { return unitsPerEm_; }
  // The horizontal header's ascender, descender (negative below the baseline) and line gap.
  int ascender() const { return ascender_; }
  int descender() const { return descender_; }
  int lineGap() const { return lineGap_; }

  // The glyph for a code point; 0 when the face has none (or its map names a glyph past the
  // face's last).
  int glyph(std::uint32_t codePoint) const;
  // The glyph's advance width in font units.
  int advance(int glyph) const;
  // The glyph's box in font units (y up); false when it has none or its outline is damaged.
  bool box(int glyph, int& x0, int& y0, int& x1, int& y1) const;
  // Rasterises the glyph at `scale` into `width` x `height` coverage bytes whose top left is
  // the pixel (floor(x0 * scale), floor(-y1 * scale)) of its box. Only for a glyph with a box.
  void rasterise(int glyph, float scale, std::uint8_t* out, int width, int height) const;
  // The kerning between two glyphs in font units (GPOS pair adjustments, else the kern table).
  int kern(int first, int second) const;

 private:
  struct Info;
  // Whether the glyph's outline is whole (checked once, then remembered).
  bool sound(int glyph) const;

  std::unique_ptr<Info> info_;
  int unitsPerEm_ = 0;
  int ascender_ = 0, descender_ = 0, lineGap_ = 0;
};

}  // namespace zoket::pages
