// The font maker's work: the glyphs of a TrueType face, their outlines cut into straight
// pieces and filled by the non-zero rule as triangles, written as a "VKF1" font. The only
// maker that uses floating point; it is built without fused multiply-adds so that every
// machine makes the same bytes.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "tools/makers/text_lines.h"

namespace makers {

// The characters to take from the face and how finely curves are cut.
struct CharacterSet {
  std::vector<std::uint32_t> codes;  // ascending, each once
  int pieces = 6;                    // straight pieces a curve is cut into
};

// Reads a character set text (see tools/README.md). Throws MakeError at the first error.
CharacterSet readCharacterSet(std::string_view file, std::string_view contents);

// The "VKF1" font of the face's glyphs for the set's characters that the face has. Throws
// MakeError (naming `faceName`) when the face cannot be read or the tables outgrow 16 bits.
std::vector<std::uint8_t> makeFont(std::string_view faceName, const std::vector<std::uint8_t>& face,
                                   const CharacterSet& set);

}  // namespace makers
