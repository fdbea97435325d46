// The pages' font engine without a document: faces chosen by family, weight and style, sizes,
// metrics, glyphs from other faces, kerning, the shelf packer and its atlases, effect lists,
// release, and "Zoket" drawn through the page raster and measured against stb_truetype.
#include "shells/desktop/pages/fonts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/shells/desktop/pages/font_files.h"
#include "tests/shells/desktop/pages/raster_scripts.h"

#include "tools/makers/stb_truetype_static.h"

namespace zoket::pages::fonts_tests {
namespace {

using font_files::kHugeBox;
using font_files::kSmallBox;
using Rml::Character;
using Rml::Style::FontStyle;
using Rml::Style::FontWeight;

// The tests ask for weights by number, such as 599 and 600, so the value is cast straight into the
// enum.
FontWeight weight(int w) {
  return static_cast<FontWeight>(w);
}

// The handle is dereferenced without a check, so this must only be called with a handle that is
// not 0.
Fonts::Sized& sized(Rml::FontFaceHandle handle) {
  return *Fonts::sizedOf(handle);
}

// Defaults ask for normal weight (400), upright.
Rml::FontFaceHandle handle(Fonts& fonts, const char* family, int size, int w = 400,
                           FontStyle style = FontStyle::Normal) {
  return fonts.GetFontFaceHandle(family, style, weight(w), size);
}

// Where a table lies in a font file, by its directory record (the record's own place too).
struct TableAt {
  // The byte position of the table's 16-byte directory record, so tests can rewrite its tag,
  // offset or length.
  std::size_t record = 0;
  // The table's offset and length as the directory records them.
  std::uint32_t offset = 0, length = 0;
};

// TrueType stores numbers big-endian. There is no bounds check, so at + 3 must lie inside the
// buffer.
std::uint32_t be32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at] << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3]);
}

void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v >> 8);
  b[at + 1] = static_cast<std::uint8_t>(v);
}

// High half first, giving the big-endian order the font reader expects.
void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  put16(b, at, v >> 16);
  put16(b, at + 2, v & 0xffff);
}

// The table count sits at bytes 4-5 of the file, and the 16-byte records start at byte 12. In each
// record the tag is the first four bytes, the offset is at +8 and the length at +12. A tag that is
// missing fails the test and gives a zeroed TableAt.
TableAt tableAt(const std::vector<std::uint8_t>& b, const char* tag) {
  const int count = b[4] << 8 | b[5];
  for (int i = 0; i < count; ++i) {
    const std::size_t record = 12 + 16 * static_cast<std::size_t>(i);
    if (std::memcmp(b.data() + record, tag, 4) == 0) {
      return {record, be32(b, record + 8), be32(b, record + 12)};
    }
  }
  ADD_FAILURE() << "no table " << tag;
  return {};
}

// inkOf counts every pixel of any other colour as ink, so this must be a colour white text never
// draws.
constexpr scripts::Pixel kBackground{20, 30, 60, 255};

// Generates `text` in white and draws its meshes into a fresh frame of the raster over a dark
// blue page; gives its width.
int draw(Fonts& fonts, Raster& raster, Rml::FontFaceHandle face, std::string_view text,
         Rml::Vector2f at, int width, int height) {
  // Meshes are generated before the frame begins, so glyphs are rasterised into atlases before any
  // drawing.
  Rml::RenderManager manager(raster);
  Rml::TexturedMeshList meshes;
  const int advance = fonts.GenerateString(manager, face, 0, text, at,
                                           scripts::colour(255, 255, 255), 1, {}, meshes);
  raster.begin(width, height);
  std::vector<Rml::CompiledGeometryHandle> compiled;
  // The background quad is drawn first and without a texture, over the whole frame, so any pixel
  // not at kBackground was touched by a glyph.
  compiled.push_back(scripts::Mesh()
                         .quad(0, 0, static_cast<float>(width), static_cast<float>(height),
                               scripts::colour(kBackground.r, kBackground.g, kBackground.b))
                         .compile(raster));
  raster.RenderGeometry(compiled.back(), {0, 0}, 0);
  for (const Rml::TexturedMesh& m : meshes) {
    compiled.push_back(raster.CompileGeometry(m.mesh.vertices, m.mesh.indices));
    raster.RenderGeometry(compiled.back(), {0, 0}, m.texture.GetHandle());
  }
  raster.end();
  // Geometry is released only after end(), once nothing in the frame can still refer to it.
  for (auto g : compiled) raster.ReleaseGeometry(g);
  return advance;
}

Rml::TexturedMeshList generate(Fonts& fonts, Rml::FontFaceHandle face, std::string_view text,
                               Rml::FontEffectsHandle effects = 0, float opacity = 1,
                               int* width = nullptr) {
  static Raster raster;
  Rml::RenderManager manager(raster);
  Rml::TexturedMeshList meshes;
  // The pen starts at (10.4, 20.6); the position checks below expect it rounded to (10, 21).
  const int w = fonts.GenerateString(manager, face, effects, text, {10.4f, 20.6f},
                                     scripts::colour(255, 255, 255), opacity, {}, meshes);
  if (width != nullptr) *width = w;
  return meshes;
}

// addAll adds Clear Sans regular, then bold, then Boxes, so face indices 0, 1 and 2 in the checks
// mean those three.
class Fonts_ : public ::testing::Test {
 protected:
  void SetUp() override { font_files::addAll(fonts); }
  Fonts fonts;
};

// Traced rows: sizes of 0 or below give no handle, and 2000 is served at 512. Family names match
// in any case. Weight 600 and above picks bold. Italic, which no face has, falls to bold by
// weight. An unknown family falls to the first family. Boxes has no bold, so it serves its regular
// face.
TEST_F(Fonts_, faces_are_chosen_by_family_weight_and_style_and_sizes_clamped) {
  struct Case {
    const char* name;
    const char* family;
    FontStyle style;
    int weight;
    int size;
    int face;  // -1: no handle
    int served;
  };
  const Case cases[] = {
      {"size 0", "Clear Sans", FontStyle::Normal, 400, 0, -1, 0},
      {"a negative size", "Clear Sans", FontStyle::Normal, 400, -5, -1, 0},
      {"size 2000", "Clear Sans", FontStyle::Normal, 400, 2000, 0, 512},
      {"weight 599", "clear sans", FontStyle::Normal, 599, 16, 0, 16},
      {"weight 600", "CLEAR SANS", FontStyle::Normal, 600, 16, 1, 16},
      {"italic bold", "Clear Sans", FontStyle::Italic, 700, 16, 1, 16},
      {"an unknown family", "Nobody", FontStyle::Normal, 400, 16, 0, 16},
      {"an unknown family, bold", "Nobody", FontStyle::Normal, 800, 16, 1, 16},
      {"bold of a regular-only family", "Boxes", FontStyle::Normal, 700, 16, 2, 16},
  };
  for (const Case& c : cases) {
    const auto h = handle(fonts, c.family, c.size, c.weight, c.style);
    if (c.face < 0) {
      EXPECT_EQ(h, 0u) << c.name;
      continue;
    }
    ASSERT_NE(h, 0u) << c.name;
    EXPECT_EQ(sized(h).face, c.face) << c.name;
    EXPECT_EQ(sized(h).size, c.served) << c.name;
    EXPECT_EQ(fonts.GetFontMetrics(h).size, c.served) << c.name;
    // Handles are cached: the same request, or any size that clamps to the same one, returns the
    // same handle.
    EXPECT_EQ(handle(fonts, c.family, c.size, c.weight, c.style), h) << c.name << ": asked again";
  }
  EXPECT_EQ(handle(fonts, "Clear Sans", 2000), handle(fonts, "Clear Sans", 512));

  Fonts none;
  EXPECT_FALSE(none.any());
  EXPECT_EQ(handle(none, "Clear Sans", 16), 0u);
  EXPECT_TRUE(fonts.any());
}

TEST_F(Fonts_, bytes_it_cannot_read_add_no_face) {
  const std::vector<std::uint8_t> good = font_files::boxes();
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<Case> cases;
  cases.push_back({"nothing", {}});
  // Eleven bytes are shorter than the 12-byte header that starts the table directory.
  cases.push_back({"eleven bytes", {good.begin(), good.begin() + 11}});
  cases.push_back({"a collection's header alone", {'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0, 1}});
  {
    std::vector<std::uint8_t> b = {'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};
    put32(b, 12, 0x7fffff00);
    cases.push_back({"a collection whose font lies past its end", b});
  }
  cases.push_back({"not a font", std::vector<std::uint8_t>(100, 0x5a)});
  {
    std::vector<std::uint8_t> b = good;
    // Offset 18 in "head" is the units-per-em field; with 0 there, no size could be scaled.
    put16(b, tableAt(b, "head").offset + 18, 0);
    cases.push_back({"units per em of 0", b});
  }
  {
    std::vector<std::uint8_t> b = good;
    // Changing the last byte of the record's tag leaves the file with no "glyf" table.
    b[tableAt(b, "glyf").record + 3] = 'X';
    cases.push_back({"no TrueType outlines", b});
  }
  {
    std::vector<std::uint8_t> b = good;
    put16(b, tableAt(b, "cmap").offset + 4, 1);  // the map's platform: Macintosh
    cases.push_back({"no Unicode character map", b});
  }
  {
    std::vector<std::uint8_t> b = good;
    // The map's recorded offset now lies 8 bytes before the file's end, so its contents would run
    // past it.
    put32(b, tableAt(b, "cmap").record + 8, static_cast<std::uint32_t>(b.size()) - 8);
    cases.push_back({"a table past the end", b});
  }
  {
    std::vector<std::uint8_t> b = good;
    // Offset 34 in "hhea" is the count of horizontal metrics.
    put16(b, tableAt(b, "hhea").offset + 34, 0);
    cases.push_back({"no horizontal metrics", b});
  }
  {
    std::vector<std::uint8_t> b = good;
    put16(b, tableAt(b, "cmap").offset + 12 + 6, 0xfffe);  // segments past the map's end
    cases.push_back({"a character map longer than its table", b});
  }
  for (const Case& c : cases) {
    Fonts empty;
    EXPECT_FALSE(empty.add("Broken", c.bytes, false, false)) << c.name;
    EXPECT_FALSE(empty.any()) << c.name;
    // A failed add must leave no "Broken" family behind; asking for it then falls back to face 0
    // like any unknown family.
    EXPECT_FALSE(fonts.add("Broken", c.bytes, false, false)) << c.name;
    // A missing handle maps to -1, which fails the comparison with 0.
    EXPECT_EQ(handle(fonts, "Broken", 16) == 0 ? -1 : sized(handle(fonts, "Broken", 16)).face, 0)
        << c.name << ": served by the first face's family";
  }
  Fonts one;
  EXPECT_TRUE(one.add("Boxes", good, false, false));
  EXPECT_TRUE(one.any());
}

TEST_F(Fonts_, a_damaged_glyph_or_kerning_table_draws_or_kerns_nothing_and_the_rest_stays) {
  // "A" is the boxes' glyph 1, its outline the first in the glyph table.
  const std::vector<std::uint8_t> good = font_files::boxes();
  // Reading 4 bytes at offset 4 of "loca" takes the second entry of a long-format table: where
  // glyph 1 starts inside "glyf".
  const std::size_t a = tableAt(good, "glyf").offset + be32(good, tableAt(good, "loca").offset + 4);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    bool aDrawn;
    // Expected at 100 pixels: 60 + 50 with the pair's -10 gives 100; 110 means the kerning was
    // dropped.
    int abWidth;  // at 100 pixels
  };
  std::vector<Case> cases;
  cases.push_back({"whole", good, true, 100});
  {
    std::vector<std::uint8_t> b = good;
    // In a version 0 "kern" table, offset 10 holds the first subtable's pair count, here claimed
    // far beyond the bytes present.
    put16(b, tableAt(b, "kern").offset + 10, 0xffff);
    cases.push_back({"more kerning pairs than the table holds", b, true, 110});
  }
  {
    std::vector<std::uint8_t> b = good;
    put32(b, tableAt(b, "kern").record + 8, static_cast<std::uint32_t>(b.size()) + 64);
    cases.push_back({"a kern table past the end", b, true, 110});
  }
  {
    std::vector<std::uint8_t> b = good;
    // A glyph begins with its contour count; 0x7fff claims far more end points than the glyph
    // holds.
    put16(b, a, 0x7fff);
    cases.push_back({"more contours than the glyph holds", b, false, 100});
  }
  {
    std::vector<std::uint8_t> b = good;
    // A contour count of -1 marks a composite glyph; its first part's flags follow the 10-byte
    // glyph header.
    put16(b, a, 0xffff);     // a composite...
    put16(b, a + 10, 0x22);  // ...of one part with byte offsets, and more to come...
    put16(b, a + 12, 1);     // ...which is itself
    cases.push_back({"a composite that names itself", b, false, 100});
  }
  {
    std::vector<std::uint8_t> b = good;
    put16(b, a, 2);  // two contours, the second ending before the first
    cases.push_back({"contours out of order", b, false, 100});
  }
  for (const Case& c : cases) {
    Fonts one;
    ASSERT_TRUE(one.add("Boxes", c.bytes, false, false)) << c.name;
    const auto boxes = handle(one, "Boxes", 100);
    EXPECT_EQ(one.GetStringWidth(boxes, "AB", {}), c.abWidth) << c.name;
    const Fonts::Glyph& glyph = one.glyphOf(sized(boxes), Character('A'));
    // The advance comes from the metrics table, not the outline, so it stays 60 even when the
    // outline is refused.
    EXPECT_FLOAT_EQ(glyph.advance, 60) << c.name;
    EXPECT_EQ(glyph.atlas >= 0, c.aDrawn) << c.name;
    EXPECT_EQ(glyph.bitmap.empty(), !c.aDrawn) << c.name;
    // Damage to A's outline must not cost B its atlas slot.
    EXPECT_GE(one.glyphOf(sized(boxes), Character('B')).atlas, 0) << c.name;
  }
}

// At 20 pixels the scale is 20/1000. The expected ascent 16 and descent 4 mean 800 and 200 units;
// the line gap of 100 adds 2, for 22 in all. The x height of 500 gives 10.
TEST_F(Fonts_, metrics_are_the_headers_at_the_size) {
  const Rml::FontMetrics& m = fonts.GetFontMetrics(handle(fonts, "Boxes", 20));
  EXPECT_EQ(m.size, 20);
  EXPECT_FLOAT_EQ(m.ascent, 16);
  EXPECT_FLOAT_EQ(m.descent, 4);
  EXPECT_FLOAT_EQ(m.line_spacing, 22);
  EXPECT_FLOAT_EQ(m.x_height, 10);
  EXPECT_FLOAT_EQ(m.underline_position, 2);
  EXPECT_FLOAT_EQ(m.underline_thickness, 1.25f);
  // At 4 pixels the underline's position and thickness come out at 1 each.
  const Rml::FontMetrics& small = fonts.GetFontMetrics(handle(fonts, "Boxes", 4));
  EXPECT_FLOAT_EQ(small.underline_position, 1);
  EXPECT_FLOAT_EQ(small.underline_thickness, 1);
  // Handle 0 gives zeroed metrics rather than failing.
  const Rml::FontMetrics& none = fonts.GetFontMetrics(0);
  EXPECT_EQ(none.size, 0);
  EXPECT_EQ(none.ascent, 0);
  EXPECT_EQ(none.line_spacing, 0);
}

// Boxes has no "T". The search runs over the faces in the order they were added, not from the face
// asked for, so Clear Sans regular (face 0) supplies it.
TEST_F(Fonts_, a_missing_character_comes_from_the_first_face_that_has_it) {
  const auto boxes = handle(fonts, "Boxes", 100);
  const auto regular = handle(fonts, "Clear Sans", 100);
  const auto bold = handle(fonts, "Clear Sans", 100, 700);
  const Fonts::Glyph& t = fonts.glyphOf(sized(boxes), Character('T'));
  EXPECT_EQ(t.face, 0) << "Clear Sans regular, the first face with a T";
  EXPECT_FLOAT_EQ(t.advance, fonts.glyphOf(sized(regular), Character('T')).advance);
  // Measured and kerned as that face kerns them.
  const int kerned = fonts.GetStringWidth(regular, "To", {});
  // The pair "To" must be kerned by more than 5 pixels, so the check cannot pass by rounding
  // alone.
  EXPECT_LT(kerned,
            fonts.GetStringWidth(regular, "T", {}) + fonts.GetStringWidth(regular, "o", {}) - 5);
  // Fallback glyphs are kerned as their own face kerns them, so the width through Boxes equals the
  // width through Clear Sans.
  EXPECT_EQ(fonts.GetStringWidth(boxes, "To", {}), kerned);

  // Asked through bold, the small box is still found only in face 2: 400 units at 100 pixels is 40
  // wide.
  const Fonts::Glyph& box = fonts.glyphOf(sized(bold), Character(kSmallBox));
  EXPECT_EQ(box.face, 2);
  EXPECT_FLOAT_EQ(box.advance, 40);
  EXPECT_EQ(box.width, 40);
  EXPECT_GE(box.atlas, 0);

  // The boxes' own kerning, and a character no face has: the size's own missing glyph.
  EXPECT_EQ(fonts.GetStringWidth(boxes, "AB", {}), 100);
  // No face has this character, so the size's own face supplies its missing glyph: 50 wide, 70
  // high, advance 50.
  const Fonts::Glyph& none = fonts.glyphOf(sized(boxes), Character(0xe123));
  EXPECT_EQ(none.face, 2);
  EXPECT_FLOAT_EQ(none.advance, 50);
  EXPECT_EQ(none.width, 50);
  EXPECT_EQ(none.height, 70);
}

TEST_F(Fonts_, a_space_has_an_advance_and_no_pixels) {
  const auto boxes = handle(fonts, "Boxes", 100);
  const Fonts::Glyph& space = fonts.glyphOf(sized(boxes), Character(' '));
  // 250 units at 100 pixels is 25.
  EXPECT_FLOAT_EQ(space.advance, 25);
  EXPECT_EQ(space.atlas, -1);
  EXPECT_TRUE(space.bitmap.empty());
  int width = 0;
  // Two spaces advance 50 but make no meshes.
  EXPECT_TRUE(generate(fonts, boxes, "  ", 0, 1, &width).empty());
  EXPECT_EQ(width, 50);
  // The spaces around "A" add no quads: one mesh of 4 vertices and 6 indices, for A alone.
  const Rml::TexturedMeshList meshes = generate(fonts, boxes, " A ");
  ASSERT_EQ(meshes.size(), 1u);
  EXPECT_EQ(meshes[0].mesh.vertices.size(), 4u);
  EXPECT_EQ(meshes[0].mesh.indices.size(), 6u);
}

// Measuring after a given prior character applies that pair's kerning: B is 50 alone and 50 - 10 =
// 40 after A. GenerateString is given no prior character, so B alone measures 50 there.
TEST_F(Fonts_, kerning_takes_the_prior_character_when_measuring_and_none_when_generating) {
  const auto boxes = handle(fonts, "Boxes", 100);
  EXPECT_EQ(fonts.GetStringWidth(boxes, "B", {}), 50);
  EXPECT_EQ(fonts.GetStringWidth(boxes, "B", {}, Character('A')), 40);
  int width = 0;
  Rml::TexturedMeshList meshes = generate(fonts, boxes, "B", 0, 1, &width);
  EXPECT_EQ(width, 50);
  ASSERT_EQ(meshes.size(), 1u);
  // The position is rounded; B's box starts 5 pixels after its pen, 70 above the baseline.
  EXPECT_FLOAT_EQ(meshes[0].mesh.vertices[0].position.x, 10 + 5);
  // The baseline at 20.6 rounds to 21, and B's box rises 700 units = 70 pixels above it.
  EXPECT_FLOAT_EQ(meshes[0].mesh.vertices[0].position.y, 21 - 70);
  meshes = generate(fonts, boxes, "AB", 0, 1, &width);
  EXPECT_EQ(width, 100);
  ASSERT_EQ(meshes[0].mesh.vertices.size(), 8u);
  // The second quad's first vertex: pen 10, plus A's 60, less the pair's 10, plus B's 5.
  EXPECT_FLOAT_EQ(meshes[0].mesh.vertices[4].position.x, 10 + 60 - 10 + 5);
  // Letter spacing after every character.
  Rml::TextShapingContext spaced;
  spaced.letter_spacing = 3;
  // Letter spacing is added once per character: 100 + 2 x 3 = 106.
  EXPECT_EQ(fonts.GetStringWidth(boxes, "AB", spaced), 106);
}

TEST_F(Fonts_, glyphs_pack_on_shelves_and_a_second_atlas_opens_when_the_first_is_full) {
  // At 160 pixels the printable glyphs overflow one 512-square atlas; the loop stops as soon as a
  // second opens.
  Fonts::Sized& big = sized(handle(fonts, "Clear Sans", 160));
  struct Placed {
    char c;
    const Fonts::Glyph* glyph;
  };
  std::vector<Placed> placed;
  for (char c = '!'; c <= '~' && big.alphaAtlases.size() < 2; ++c) {
    placed.push_back({c, &fonts.glyphOf(big, Character(c))});
  }
  ASSERT_EQ(big.alphaAtlases.size(), 2u) << "the printable characters at 160 pixels fill one atlas";
  EXPECT_GT(placed.size(), 10u);
  const Fonts::Glyph& first = *placed[0].glyph;
  const Fonts::Glyph& second = *placed[1].glyph;
  EXPECT_EQ(first.atlas, 0);
  // Atlases keep a one-pixel border, so the first glyph sits at (1, 1).
  EXPECT_EQ(first.x, 1);
  EXPECT_EQ(first.y, 1);
  // The second glyph can only be checked beside the first when both, plus the gaps, fit in the 510
  // usable pixels of a row.
  if (first.width + second.width + 2 <= 510) {
    EXPECT_EQ(second.x, first.width + 3) << "beside the first, a pixel apart on each side";
    EXPECT_EQ(second.y, 1);
  }
  // The glyph that did not fit opened atlas 1 and starts at its corner.
  const Fonts::Glyph& opener = *placed.back().glyph;
  EXPECT_EQ(opener.atlas, 1);
  EXPECT_EQ(opener.x, 1);
  EXPECT_EQ(opener.y, 1);
  // Inside the atlas with a free pixel round each, never overlapping, the bitmap copied in.
  for (std::size_t i = 0; i + 1 < placed.size(); ++i) {
    const Fonts::Glyph& g = *placed[i].glyph;
    EXPECT_EQ(g.atlas, 0) << placed[i].c;
    EXPECT_GE(g.x, 1) << placed[i].c;
    // 511 keeps the right and bottom border pixel free.
    EXPECT_LE(g.x + g.width, 511) << placed[i].c;
    EXPECT_LE(g.y + g.height, 511) << placed[i].c;
    for (std::size_t k = 0; k < i; ++k) {
      const Fonts::Glyph& o = *placed[k].glyph;
      // Two pixels apart on one axis means neither glyph's free pixel overlaps the other's.
      const bool apart = g.x >= o.x + o.width + 2 || o.x >= g.x + g.width + 2 ||
                         g.y >= o.y + o.height + 2 || o.y >= g.y + g.height + 2;
      EXPECT_TRUE(apart) << placed[i].c << " and " << placed[k].c;
    }
    const std::uint8_t* atlas = big.alphaAtlases[0]->texture.bytes();
    for (int row = 0; row < g.height; ++row) {
      // The atlas is one byte per pixel, 512 to a row, and the glyph bitmap is packed at its
      // width.
      ASSERT_EQ(std::memcmp(atlas + (g.y + row) * 512 + g.x, g.bitmap.data() + row * g.width,
                            static_cast<std::size_t>(g.width)),
                0)
          << placed[i].c << " row " << row;
    }
  }
  // Each atlas is a texture of its own, named by its index.
  const std::int32_t a = big.alphaAtlases[0]->index, b = big.alphaAtlases[1]->index;
  EXPECT_NE(a, b);
  Raster raster;
  for (std::int32_t index : {a, b}) {
    Rml::Vector2i size;
    // Atlas textures are found by name, the prefix followed by the atlas index.
    EXPECT_NE(raster.LoadTexture(size, kAtlasPrefix + std::to_string(index)), 0u) << index;
    EXPECT_EQ(size, (Rml::Vector2i{512, 512}));
  }
  // Measured text uses the same glyphs: no new ones made.
  const std::size_t made = big.glyphs.size();
  fonts.GetStringWidth(handle(fonts, "Clear Sans", 160), "#$%", {});
  EXPECT_EQ(big.glyphs.size(), made);
}

TEST_F(Fonts_, a_glyph_of_511_pixels_or_more_gets_no_bitmap_and_no_atlas) {
  Fonts::Sized& big = sized(handle(fonts, "Boxes", 512));
  const Fonts::Glyph& huge = fonts.glyphOf(big, Character(kHugeBox));
  // 1200 units at 512 pixels is 614.4, which needs 615 whole pixels: too wide for an atlas, so no
  // bitmap is kept.
  EXPECT_EQ(huge.width, 615);  // 0 .. 614.4 pixels, widened to whole ones
  EXPECT_EQ(huge.height, 615);
  EXPECT_EQ(huge.atlas, -1);
  EXPECT_TRUE(huge.bitmap.empty());
  // The advance still scales: 1300 x 0.512 = 665.6, which the string width below reports as 666.
  EXPECT_FLOAT_EQ(huge.advance, 1300 * 0.512f);
  // No atlas is opened for a glyph that cannot go into one.
  EXPECT_TRUE(big.alphaAtlases.empty());
  int width = 0;
  EXPECT_TRUE(generate(fonts, handle(fonts, "Boxes", 512), "\xee\x80\x80", 0, 1, &width).empty());
  EXPECT_EQ(width, 666);
  // At 400 pixels it is 480 a side, and packed.
  const Fonts::Glyph& fits = fonts.glyphOf(sized(handle(fonts, "Boxes", 400)), Character(kHugeBox));
  EXPECT_EQ(fits.width, 480);
  EXPECT_EQ(fits.atlas, 0);
  EXPECT_EQ(fits.bitmap.size(), 480u * 480u);
}

// An effect that draws a box one pixel larger than the glyph all round, in one colour.
class Frame : public Rml::FontEffect {
 public:
  // The fingerprint is what PrepareFontEffects compares; two Frame objects with the same value
  // count as one effect.
  Frame(Layer layer, Rml::Colourb colour, std::size_t fingerprint) {
    SetLayer(layer);
    SetColour(colour);
    SetFingerprint(fingerprint);
  }
  bool GetGlyphMetrics(Rml::Vector2i& origin, Rml::Vector2i& dimensions,
                       const Rml::FontGlyph& glyph) const override {
    // Glyphs without a bitmap, such as a space, get no frame.
    if (glyph.bitmap_data == nullptr) return false;
    origin = {-1, -1};
    dimensions = {glyph.bitmap_dimensions.x + 2, glyph.bitmap_dimensions.y + 2};
    return true;
  }
  void GenerateGlyphTexture(Rml::byte* data, Rml::Vector2i dimensions, int stride,
                            const Rml::FontGlyph&) const override {
    // The frame is filled opaque white at 4 bytes a pixel; the colour comes from the effect colour
    // on the vertices.
    for (int y = 0; y < dimensions.y; ++y) std::memset(data + y * stride, 255, dimensions.x * 4);
  }
};

// An empty list or handle 0 gives effects handle 0. Equal fingerprints in the same order give the
// same handle, and a change of order gives another. A null entry still gives a handle other than
// 0. The version is 0 for handle 0 and for a real face.
TEST_F(Fonts_, effect_lists_are_prepared_once_per_fingerprint) {
  const auto boxes = handle(fonts, "Boxes", 100);
  const auto back = std::make_shared<Frame>(Rml::FontEffect::Layer::Back, Rml::Colourb{}, 7);
  const auto same = std::make_shared<Frame>(Rml::FontEffect::Layer::Back, Rml::Colourb{}, 7);
  const auto other = std::make_shared<Frame>(Rml::FontEffect::Layer::Front, Rml::Colourb{}, 8);
  EXPECT_EQ(fonts.PrepareFontEffects(boxes, {}), 0u);
  EXPECT_EQ(fonts.PrepareFontEffects(0, {back}), 0u);
  const auto one = fonts.PrepareFontEffects(boxes, {back});
  EXPECT_NE(one, 0u);
  EXPECT_EQ(fonts.PrepareFontEffects(boxes, {back}), one);
  EXPECT_EQ(fonts.PrepareFontEffects(boxes, {same}), one) << "equal fingerprints";
  EXPECT_NE(fonts.PrepareFontEffects(boxes, {back, other}), one);
  EXPECT_NE(fonts.PrepareFontEffects(boxes, {other, back}),
            fonts.PrepareFontEffects(boxes, {back, other}))
      << "the order counts";
  EXPECT_NE(fonts.PrepareFontEffects(boxes, {nullptr}), 0u);
  for (Rml::FontFaceHandle h : {Rml::FontFaceHandle{0}, boxes}) EXPECT_EQ(fonts.GetVersion(h), 0);
}

TEST_F(Fonts_, effects_draw_behind_and_over_the_glyphs_in_their_colour_and_opacity) {
  const auto boxes = handle(fonts, "Boxes", 100);
  const auto under =
      std::make_shared<Frame>(Rml::FontEffect::Layer::Back, Rml::Colourb{200, 100, 50, 255}, 1);
  const auto over =
      std::make_shared<Frame>(Rml::FontEffect::Layer::Front, Rml::Colourb{0, 0, 255, 255}, 2);
  // The list puts the front effect first, yet the meshes must come out back layer first.
  const auto effects = fonts.PrepareFontEffects(boxes, {over, under});
  // "A B": the space has no bitmap, so each mesh holds two quads, 8 vertices.
  const Rml::TexturedMeshList meshes = generate(fonts, boxes, "A B", effects, 0.5f);
  ASSERT_EQ(meshes.size(), 3u);
  // Behind first, then the glyphs, then in front; a quad per glyph with pixels.
  for (const auto& m : meshes) EXPECT_EQ(m.mesh.vertices.size(), 8u);
  // The expected colours are the effect colour scaled by opacity 0.5 (200, 100, 50, 255 gives 100,
  // 50, 25, 127). The glyph mesh is expected at full white.
  EXPECT_EQ(meshes[0].mesh.vertices[0].colour, scripts::colour(100, 50, 25, 127));
  EXPECT_EQ(meshes[1].mesh.vertices[0].colour, scripts::colour(255, 255, 255, 255));
  EXPECT_EQ(meshes[2].mesh.vertices[0].colour, scripts::colour(0, 0, 127, 127));
  // One pixel out from A's box, whose left is 5 pixels after the pen at 10.
  EXPECT_FLOAT_EQ(meshes[0].mesh.vertices[0].position.x, 10 + 5 - 1);
  EXPECT_FLOAT_EQ(meshes[1].mesh.vertices[0].position.x, 10 + 5);
  Fonts::Sized& s = sized(boxes);
  ASSERT_EQ(s.colourAtlases.size(), 1u);
  // Effect pixels are kept in colour atlases, apart from the one-byte glyph atlases, so they use
  // another texture.
  EXPECT_EQ(s.colourAtlases[0]->texture.alphaOnly, 0);
  EXPECT_NE(meshes[0].texture.GetHandle(), meshes[1].texture.GetHandle());
  EXPECT_EQ(meshes[0].texture.GetHandle(), meshes[2].texture.GetHandle()) << "one colour atlas";
}

TEST_F(Fonts_, released_sizes_come_back_as_fresh_records_with_new_atlases) {
  const auto before = handle(fonts, "Clear Sans", 40);
  const Rml::FontMetrics metrics = fonts.GetFontMetrics(before);
  // When no glyph has been drawn yet there is no atlas, so "Z" is rasterised first to open one.
  const std::int32_t old =
      sized(before).alphaAtlases.empty()
          ? (fonts.glyphOf(sized(before), Character('Z')), sized(before).alphaAtlases[0]->index)
          : sized(before).alphaAtlases[0]->index;
  const auto withEffects = fonts.PrepareFontEffects(
      before, {std::make_shared<Frame>(Rml::FontEffect::Layer::Back, Rml::Colourb{}, 3)});
  generate(fonts, before, "Zoket", withEffects);
  const std::int32_t oldColour = sized(before).colourAtlases.at(0)->index;
  Raster raster;
  Rml::Vector2i size;
  const std::string oldName = kAtlasPrefix + std::to_string(old);
  const auto loaded = raster.LoadTexture(size, oldName);
  EXPECT_NE(loaded, 0u);

  // Releasing drops every size's glyphs and atlases but keeps the faces.
  fonts.ReleaseFontResources();
  // Neither the glyph atlas nor the colour atlas can be loaded by its old name any more.
  EXPECT_EQ(raster.LoadTexture(size, oldName), 0u);
  EXPECT_EQ(raster.LoadTexture(size, kAtlasPrefix + std::to_string(oldColour)), 0u);
  EXPECT_TRUE(fonts.any()) << "faces stay";
  const auto after = handle(fonts, "Clear Sans", 40);
  ASSERT_NE(after, 0u);
  // The same request now gives a record with no cached glyphs, but with the same metrics.
  EXPECT_TRUE(sized(after).glyphs.empty());
  EXPECT_EQ(fonts.GetFontMetrics(after).line_spacing, metrics.line_spacing);
  fonts.glyphOf(sized(after), Character('Z'));
  ASSERT_EQ(sized(after).alphaAtlases.size(), 1u);
  // New atlases take an index above every old one, so an old name is never reused.
  EXPECT_GT(sized(after).alphaAtlases[0]->index, std::max(old, oldColour));
  // A texture made from the old atlas draws nothing now.
  raster.begin(8, 8);
  const auto quad =
      scripts::Mesh().quad(0, 0, 8, 8, scripts::colour(255, 255, 255)).compile(raster);
  // The texture handle loaded before the release is drawn here; the expected pixel is fully
  // transparent black.
  raster.RenderGeometry(quad, {0, 0}, loaded);
  raster.end();
  EXPECT_EQ(scripts::at(raster, 4, 4), (scripts::Pixel{0, 0, 0, 0}));
}

// ---- Measured text ---------------------------------------------------------------------

struct Ink {
  // Starting values past any pixel, so an empty frame leaves x1 and y1 at -1.
  int x0 = 1 << 20, y0 = 1 << 20, x1 = -1, y1 = -1;  // inclusive
};

// Records the bounds of every pixel that is not the background colour.
Ink inkOf(const Raster& raster) {
  Ink ink;
  for (int y = 0; y < raster.height(); ++y) {
    for (int x = 0; x < raster.width(); ++x) {
      if (scripts::at(raster, x, y) == kBackground) continue;
      ink.x0 = std::min(ink.x0, x);
      ink.x1 = std::max(ink.x1, x);
      ink.y0 = std::min(ink.y0, y);
      ink.y1 = std::max(ink.y1, y);
    }
  }
  return ink;
}

TEST(FontsText, zoket_in_clear_sans_at_32_pixels_measures_as_stb_truetype_does) {
  Fonts fonts;
  font_files::addAll(fonts);
  const auto regular = handle(fonts, "Clear Sans", 32);
  Raster raster;
  // The pen starts at x 8 with the baseline at y 44, in a 256 x 64 frame.
  const int advance = draw(fonts, raster, regular, "Zoket", {8, 44}, 256, 64);
  EXPECT_EQ(advance, fonts.GetStringWidth(regular, "Zoket", {}));

  // stb_truetype's own measures of the same glyphs.
  const std::vector<std::uint8_t> bytes = font_files::clearSans(false);
  stbtt_fontinfo info{};
  ASSERT_NE(stbtt_InitFont(&info, bytes.data(), 0), 0);
  const float scale = stbtt_ScaleForMappingEmToPixels(&info, 32);
  float pen = 0;
  int top = 1 << 20, bottom = -(1 << 20);
  const char text[] = "Zoket";
  // The reference width adds each glyph's advance and the kerning with the previous glyph, all
  // scaled to 32 pixels.
  for (int i = 0; text[i] != 0; ++i) {
    int x0, y0, x1, y1, width, bearing;
    stbtt_GetCodepointBitmapBox(&info, text[i], scale, scale, &x0, &y0, &x1, &y1);
    top = std::min(top, y0);
    bottom = std::max(bottom, y1);
    stbtt_GetCodepointHMetrics(&info, text[i], &width, &bearing);
    if (i > 0)
      pen += scale * static_cast<float>(stbtt_GetCodepointKernAdvance(&info, text[i - 1], text[i]));
    pen += scale * static_cast<float>(width);
  }
  EXPECT_NEAR(static_cast<float>(fonts.GetStringWidth(regular, "Zoket", {})), pen, 0.5f);
  const Ink ink = inkOf(raster);
  // stb_truetype's box ends one past its last row, while Ink is inclusive, hence the + 1 on the
  // ink side.
  EXPECT_NEAR(ink.y1 - ink.y0 + 1, bottom - top, 1) << "the ink's height";
  // stb_truetype's y0 is negative above the baseline, so the ink's top is expected at 44 + top.
  EXPECT_NEAR(ink.y0, 44 + top, 1) << "the ink's top";
  EXPECT_GE(ink.x0, 8);
  EXPECT_LE(ink.x1, 8 + advance + 2);
  scripts::expectPicture("zoket_in_clear_sans", raster);

  // The same text in bold must measure wider than in regular.
  EXPECT_GT(fonts.GetStringWidth(handle(fonts, "Clear Sans", 32, 700), "Zoket", {}), advance);
}

// Characters stb_truetype maps to no glyph, or to an empty one, are skipped. Every other character
// must get the same pixel box and an atlas slot. More than 300 such characters per face are
// required, so skipping cannot empty the check.
TEST(FontsText, every_clear_sans_glyph_with_ink_gets_pixels_as_stb_truetype_boxes_it) {
  // The checks made before stb_truetype reads a glyph refuse none of a sound face's.
  Fonts fonts;
  font_files::addAll(fonts);
  for (const bool bold : {false, true}) {
    const std::vector<std::uint8_t> bytes = font_files::clearSans(bold);
    stbtt_fontinfo info{};
    ASSERT_NE(stbtt_InitFont(&info, bytes.data(), 0), 0);
    const float scale = stbtt_ScaleForMappingEmToPixels(&info, 32);
    Fonts::Sized& size = sized(handle(fonts, "Clear Sans", 32, bold ? 700 : 400));
    int inked = 0;
    for (int c = 0x20; c <= 0x2ff; ++c) {
      int x0, y0, x1, y1;
      if (stbtt_FindGlyphIndex(&info, c) == 0 ||
          stbtt_IsGlyphEmpty(&info, stbtt_FindGlyphIndex(&info, c))) {
        continue;
      }
      stbtt_GetCodepointBitmapBox(&info, c, scale, scale, &x0, &y0, &x1, &y1);
      const Fonts::Glyph& glyph = fonts.glyphOf(size, static_cast<Character>(c));
      EXPECT_EQ(glyph.width, x1 - x0) << std::hex << c;
      EXPECT_EQ(glyph.height, y1 - y0) << std::hex << c;
      EXPECT_EQ(glyph.left, x0) << std::hex << c;
      EXPECT_EQ(glyph.top, y0) << std::hex << c;
      EXPECT_GE(glyph.atlas, 0) << std::hex << c;
      ++inked;
    }
    EXPECT_GT(inked, 300) << bold;
  }
}

}  // namespace
}  // namespace zoket::pages::fonts_tests
