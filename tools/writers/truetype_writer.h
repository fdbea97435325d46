// Writes tiny TrueType fonts for tests, fuzz seeds and benchmarks: every glyph a filled box (or
// nothing), a format 4 character map, long glyph locations and an optional kern table, so a
// test can name exactly which characters a face has, how large their boxes are and how pairs
// kern.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/writers/smf_writer.h"

namespace vk::writers {

struct TrueTypeGlyph {
  std::uint32_t code = 0;  // at most U+FFFF
  std::int16_t advance = 500;
  // The box in font units, y up; an empty box (x0 == x1) has no outline, as a space.
  std::int16_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

struct TrueTypeKern {
  std::uint32_t left = 0, right = 0;  // code points, both among the glyphs
  std::int16_t value = 0;             // font units
};

struct TrueTypeSpec {
  std::uint16_t unitsPerEm = 1000;
  std::int16_t ascender = 800, descender = -200, lineGap = 0;
  // Glyph 0, the missing glyph, comes first without being listed: a box of 500 x 700.
  std::vector<TrueTypeGlyph> glyphs;
  std::vector<TrueTypeKern> kerning;
};

Bytes trueTypeFile(const TrueTypeSpec& spec);

}  // namespace vk::writers
