// The font maker's work: the glyphs of a TrueType face, their outlines cut into straight
// pieces and filled by the non-zero rule as triangles, written as a "VKF1" font. The only
// maker that uses floating point; it is built without fused multiply-adds so that every
// machine makes the same bytes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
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

// The system's mark: the word "zoket" of a bold face as one glyph "w" of a 1000-unit font, its
// letters 750 units high and spread over an advance of 3517, cut coarsely and finely; and the
// portal's six rounded squares inside the counter of its "o", and again as a square symbol.
struct MarkArt {
  std::vector<std::uint8_t> coarse, fine;  // "VKF1" fonts
  // Each ring: centre x, centre y, half width, half height, corner radius (thousandths of an
  // em) and turn (a 65536th of a turn), the outermost first and the core last.
  std::array<std::array<std::int16_t, 6>, 6> portal{}, symbol{};
  std::array<std::int16_t, 4> counter{};  // left, bottom, right, top of the "o"'s counter
};

// Throws MakeError (naming `faceName`) when the face lacks a letter or the rings do not fit.
MarkArt makeMark(std::string_view faceName, const std::vector<std::uint8_t>& face);
// The C++ source of the mark's tables (see engine/words/mark_art.h).
std::string writeMarkTables(const MarkArt& art);

}  // namespace makers
