// Fonts for the font engine's tests and benchmarks: Clear Sans as the build writes it into the
// asset folder beside the program, and a tiny face of boxes whose every measure is known.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "shells/desktop/pages/fonts.h"
#include "tools/writers/truetype_writer.h"

namespace zoket::pages::font_files {

// "ClearSans-Regular.ttf" or "ClearSans-Bold.ttf" from the asset folder of the build tree that
// this test or benchmark program belongs to (the programs live in its "tests" and "bench").
inline std::vector<std::uint8_t> clearSans(bool bold) {
  const std::filesystem::path tree =
      std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path();
  std::ifstream in(tree / "shells" / "desktop" / "assets" /
                       (bold ? "ClearSans-Bold.ttf" : "ClearSans-Regular.ttf"),
                   std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Private-use characters Clear Sans has not: a small box, and a box larger than the em.
constexpr std::uint32_t kSmallBox = 0xe001;
constexpr std::uint32_t kHugeBox = 0xe000;

// 1000 units to the em: "A" 600 wide, "B" 500, kerned by -100 as "AB"; "x" 500 high; a space
// of 250; the small box 400 x 400; the huge box 1200 x 1200 (614 pixels at 512).
inline std::vector<std::uint8_t> boxes() {
  vk::writers::TrueTypeSpec spec;
  spec.lineGap = 100;
  spec.glyphs = {{'A', 600, 50, 0, 550, 700},      {'B', 500, 50, 0, 450, 700},
                 {'x', 500, 50, 0, 450, 500},      {' ', 250, 0, 0, 0, 0},
                 {kSmallBox, 400, 0, 0, 400, 400}, {kHugeBox, 1300, 0, -200, 1200, 1000}};
  spec.kerning = {{'A', 'B', -100}};
  return vk::writers::trueTypeFile(spec);
}

// Every character from U+0020 to U+02FF in UTF-8; or, with `every` above 1, the `from`th of
// them and each `every`th after it.
inline std::string everyCharacter(std::uint32_t from = 0, std::uint32_t every = 1) {
  std::string text;
  for (std::uint32_t c = 0x20 + from; c <= 0x2ff; c += every) {
    if (c < 0x80) {
      text += static_cast<char>(c);
    } else {
      text += static_cast<char>(0xc0 | c >> 6);
      text += static_cast<char>(0x80 | (c & 0x3f));
    }
  }
  return text;
}

// Clear Sans regular and bold under "Clear Sans", then the boxes under "Boxes".
inline void addAll(Fonts& fonts) {
  fonts.add("Clear Sans", clearSans(false), false, false);
  fonts.add("Clear Sans", clearSans(true), true, false);
  fonts.add("Boxes", boxes(), false, false);
}

}  // namespace zoket::pages::font_files
