// Damaged font files given to the font engine: Clear Sans regular and bold with bits flipped,
// tables cut short, and counts and offsets set to 0, 0xFFFF and past the end, each then used
// for every character from U+0020 to U+02FF at 16 pixels and for an eighth of them at 512,
// a different eighth for each file, so that every character meets the large size on damaged
// files of both faces. (Every glyph's outline is read at 16 pixels already; at 512 a glyph
// costs a thousand times the pixels, which in the sanitizer tree made this the longest test.)
// Run in the sanitizer tree, where a read outside the file or an undefined operation stops
// the test.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "shells/desktop/pages/fonts.h"
#include "tests/shells/desktop/pages/font_files.h"

namespace zoket::pages::fonts_damaged_tests {
namespace {

// Files in all, split into parts so the parts run side by side.
constexpr int kParts = 10;
constexpr int kFilesPerPart = 100;

struct Record {
  std::size_t at = 0;  // the directory record
  std::uint32_t offset = 0, length = 0;
};

std::uint32_t read32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at] << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3]);
}

void write(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes && at + i < b.size(); ++i) {
    b[at + i] = static_cast<std::uint8_t>(value >> (8 * (bytes - 1 - i)));
  }
}

std::vector<Record> directory(const std::vector<std::uint8_t>& b) {
  std::vector<Record> records;
  const int count = b[4] << 8 | b[5];
  for (int i = 0; i < count; ++i) {
    const std::size_t at = 12 + 16 * static_cast<std::size_t>(i);
    records.push_back({at, read32(b, at + 8), read32(b, at + 12)});
  }
  return records;
}

// One damaged copy of `file`: one to three changes, each of a kind picked by the generator.
std::vector<std::uint8_t> damaged(const std::vector<std::uint8_t>& file, std::mt19937& random) {
  std::vector<std::uint8_t> b = file;
  const std::vector<Record> tables = directory(file);
  const auto size = static_cast<std::uint32_t>(file.size());
  const std::uint32_t values[] = {0, 0xffff, 0xffffffffu, size, size + 1, size + 4096, 1};
  const int changes = 1 + static_cast<int>(random() % 3);
  for (int n = 0; n < changes; ++n) {
    const Record& table = tables[random() % tables.size()];
    const std::uint32_t value = values[random() % std::size(values)];
    switch (random() % 5) {
      case 0:  // bits flipped, most where the tables' headers are
        for (std::uint32_t k = 1 + random() % 16; k > 0; --k) {
          const std::size_t at =
              random() % 2 == 0
                  ? table.offset + random() % std::min<std::uint32_t>(table.length + 1, 512)
                  : random() % b.size();
          if (at < b.size()) b[at] ^= static_cast<std::uint8_t>(1u << (random() % 8));
        }
        break;
      case 1:  // the file ends inside a table
        b.resize(std::min<std::size_t>(b.size(), table.offset + random() % (table.length + 1)));
        break;
      case 2:  // a table's recorded length cut short
        write(b, table.at + 12, table.length == 0 ? 0 : random() % table.length, 4);
        break;
      case 3:  // a count or offset inside a table
        write(b, table.offset + (random() % (table.length / 2 + 1)) * 2, value,
              random() % 2 == 0 ? 2 : 4);
        break;
      default:  // a table's recorded offset or length, or the number of tables
        if (random() % 4 == 0) {
          write(b, 4, value, 2);
        } else {
          write(b, table.at + (random() % 2 == 0 ? 8 : 12), value, 4);
        }
        break;
    }
  }
  return b;
}

class FontsDamaged : public ::testing::TestWithParam<int> {};

TEST_P(FontsDamaged, files_are_refused_or_read_within_their_bytes) {
  const std::vector<std::uint8_t> faces[] = {font_files::clearSans(false),
                                             font_files::clearSans(true)};
  ASSERT_FALSE(faces[0].empty());
  ASSERT_FALSE(faces[1].empty());
  Raster raster;
  int added = 0;
  for (int i = 0; i < kFilesPerPart; ++i) {
    const int file = GetParam() * kFilesPerPart + i;
    std::mt19937 random(static_cast<std::uint32_t>(file) * 2654435761u + 1);
    const std::vector<std::uint8_t> bytes = damaged(faces[file % 2], random);
    Fonts fonts;
    if (!fonts.add("Damaged", bytes, file % 2 == 1, false)) {
      EXPECT_FALSE(fonts.any()) << "file " << file;
      continue;
    }
    ++added;
    Rml::RenderManager manager(raster);
    for (int size : {16, 512}) {
      const std::string text =
          size == 16 ? font_files::everyCharacter()
                     : font_files::everyCharacter(static_cast<std::uint32_t>(file / 2 % 8), 8);
      const auto face = fonts.GetFontFaceHandle("Damaged", Rml::Style::FontStyle::Normal,
                                                Rml::Style::FontWeight::Normal, size);
      ASSERT_NE(face, 0u) << "file " << file;
      const Rml::FontMetrics& metrics = fonts.GetFontMetrics(face);
      EXPECT_TRUE(std::isfinite(metrics.ascent) && std::isfinite(metrics.x_height)) << file;
      const int width = fonts.GetStringWidth(face, text, {});
      Rml::TexturedMeshList meshes;
      EXPECT_EQ(
          fonts.GenerateString(manager, face, 0, text, {0, 0}, {255, 255, 255, 255}, 1, {}, meshes),
          width)
          << "file " << file;
      for (const Rml::TexturedMesh& m : meshes) {
        for (int index : m.mesh.indices) {
          ASSERT_LT(static_cast<std::size_t>(index), m.mesh.vertices.size()) << "file " << file;
        }
      }
    }
  }
  // Most damage leaves a face that can still be read.
  EXPECT_GT(added, 0);
}

INSTANTIATE_TEST_SUITE_P(Parts, FontsDamaged, ::testing::Range(0, kParts));

}  // namespace
}  // namespace zoket::pages::fonts_damaged_tests
