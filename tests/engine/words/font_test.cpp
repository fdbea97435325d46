// Built-in fonts: binding, decoding, lookup, measuring and drawing, and fonts whose tables lie.
#include "engine/words/font.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/core/arena.h"
#include "engine/core/mesh_builder.h"
#include "tests/engine/words/small_font.h"

namespace {

using namespace vk;

struct Header {
  alignas(8) u8 bytes[48] = {};
  Header(u16 version = 1, u32 size = 40, i16 units = 1000, u16 glyphs = 0, i16 ascent = 0) {
    std::memcpy(bytes, "VKF1", 4);
    std::memcpy(bytes + 4, &version, 2);
    std::memcpy(bytes + 6, &glyphs, 2);
    std::memcpy(bytes + 8, &size, 4);
    std::memcpy(bytes + 12, &units, 2);
    std::memcpy(bytes + 14, &ascent, 2);
  }
};

TEST(Font, binds_a_sound_header_and_refuses_each_single_fault) {
  struct Case {
    const char* name;
    Header header;
    u64 offset;  // from the aligned start
    u64 length;
    bool binds;
  };
  Header wrongMagic;
  wrongMagic.bytes[0] = 'X';
  const Case cases[] = {
      {"a sound header", Header(), 0, 40, true},
      {"a stated size equal to the length", Header(1, 32), 0, 32, true},
      {"glyphs and an ascent beside version and units", Header(1, 40, 2048, 2, 1900), 0, 40, true},
      {"not 4-aligned", Header(), 2, 40, false},
      {"shorter than a header", Header(1, 20), 0, 31, false},
      {"wrong magic", wrongMagic, 0, 40, false},
      {"version 2", Header(2), 0, 40, false},
      {"a stated size past the length", Header(1, 41), 0, 40, false},
      {"units 0", Header(1, 40, 0), 0, 40, false},
      {"negative units", Header(1, 40, -5), 0, 40, false},
  };
  for (const Case& c : cases) {
    alignas(8) u8 memory[64] = {};
    std::memcpy(memory + c.offset, c.header.bytes, 40);
    Font font;
    font.bytes = memory;  // bound before: a refusal must unbind
    EXPECT_EQ(font.open(memory + c.offset, c.length), c.binds) << c.name;
    EXPECT_EQ(font.bytes, c.binds ? memory + c.offset : nullptr) << c.name;
  }
}

TEST(Font, decodes_broken_utf8_as_replacements_and_ends_at_a_decoded_zero) {
  struct Case {
    const char* name;
    const char* text;
    std::vector<u32> codes;
  };
  const Case cases[] = {
      {"a lone lead byte at the end", "a\xC3", {'a', 0xFFFD}},
      {"a stray continuation byte",
       "a\x80"
       "b",
       {'a', 0xFFFD, 'b'}},
      {"an overlong zero",
       "a\xC0\x80"
       "b",
       {'a'}},
      {"a lead byte cut by an ascii one", "\xE2\x82x", {0xFFFD, 'x'}},
      {"two, three and four bytes",
       "\xC3\xA9\xE2\x80\xA6\xF0\x9F\x98\x80",
       {0xE9, 0x2026, 0x1F600}},
  };
  for (const Case& c : cases) {
    std::vector<u32> got;
    const char* p = c.text;
    for (u32 code = nextCode(p); code != 0 && got.size() < 10; code = nextCode(p))
      got.push_back(code);
    EXPECT_EQ(got, c.codes) << c.name;
    if (*p == 0) {
      EXPECT_EQ(nextCode(p), 0u) << c.name;
      EXPECT_EQ(*p, 0) << c.name << ": the end does not move";
    }
  }
}

struct FontDrawn {
  std::vector<u8> memory = std::vector<u8>(1 << 16);
  Arena arena{memory.data(), memory.size()};
  Dyn dyn;
  explicit FontDrawn(int points = 200, int triangles = 200) { dyn.begin(arena, points, triangles); }
  std::vector<Vec3> points() const {
    std::vector<Vec3> out;
    for (int i = 0; i < dyn.vertexCount; ++i) {
      const Vertex& v = dyn.vertices[i];
      out.push_back({v.x * 4, v.y * 4, v.z * 4});
    }
    return out;
  }
};

const u8 kWhite[3] = {255, 255, 255};

TEST(Font, draws_glyphs_along_the_pen_and_skips_missing_ones) {
  smallfont::Built built = smallfont::build({{'a', 500}, {'b', 600}});
  Font font;
  ASSERT_TRUE(font.open(built.data(), built.bytes));
  EXPECT_EQ(font.width("ab"), 1100u);
  EXPECT_EQ(font.width("a\xC0\x80"
                       "b"),
            500u)
      << "an overlong zero ends the text";
  i32 points = 0, triangles = 0;
  font.cost("ab", points, triangles);
  EXPECT_EQ(points, 8);
  EXPECT_EQ(triangles, 4);

  FontDrawn two;
  ASSERT_TRUE(font.draw(two.dyn, "ab", {0, 0, 0}, {kOne, 0, 0}, {0, kOne, 0}, 4096, kWhite));
  ASSERT_EQ(two.dyn.vertexCount, 8);
  EXPECT_EQ(two.points()[4].x, 2048) << "the second glyph starts half a metre along";
  EXPECT_NEAR(two.points()[5].x, 2048 + 2457, 4);  // the mesh keeps 1/1024 m
  EXPECT_EQ(two.dyn.faces[2].a, 4);

  // A code point the font lacks (and broken bytes) between them change nothing.
  FontDrawn gap;
  ASSERT_TRUE(font.draw(gap.dyn,
                        "a\xE2\x82\xAC"
                        "b\x80",
                        {0, 0, 0}, {kOne, 0, 0}, {0, kOne, 0}, 4096, kWhite));
  EXPECT_EQ(gap.points(), two.points());
  EXPECT_EQ(font.width("a\xE2\x82\xAC\x80"
                       "b"),
            1100u);

  // One vertex short for the second glyph: false, and nothing of it is added.
  FontDrawn tight(7, 200);
  EXPECT_FALSE(font.draw(tight.dyn, "ab", {0, 0, 0}, {kOne, 0, 0}, {0, kOne, 0}, 4096, kWhite));
  EXPECT_EQ(tight.dyn.vertexCount, 4);
  EXPECT_EQ(tight.dyn.faceCount, 2);

  FontDrawn empty;
  EXPECT_TRUE(font.draw(empty.dyn, "", {0, 0, 0}, {kOne, 0, 0}, {0, kOne, 0}, 4096, kWhite));
  Font unbound;
  EXPECT_FALSE(unbound.draw(empty.dyn, "a", {0, 0, 0}, {kOne, 0, 0}, {0, kOne, 0}, 4096, kWhite));
  EXPECT_EQ(unbound.width("a"), 0u);
  EXPECT_EQ(unbound.glyph('a'), nullptr);
}

TEST(Font, finds_every_glyph_of_a_sorted_table) {
  std::vector<smallfont::GlyphSpec> glyphs;
  for (u32 c = 0x20; c < 0x7F; c += 3) glyphs.push_back({c, static_cast<i16>(c)});
  smallfont::Built built = smallfont::build(glyphs);
  Font font;
  ASSERT_TRUE(font.open(built.data(), built.bytes));
  for (u32 c = 0x10; c < 0x90; ++c) {
    const Glyph* g = font.glyph(c);
    const bool held = c >= 0x20 && c < 0x7F && (c - 0x20) % 3 == 0;
    ASSERT_EQ(g != nullptr, held) << c;
    if (held) {
      EXPECT_EQ(g->advance, static_cast<i16>(c));
    }
  }
}

// Fonts may come with a received library: tables that lie are refused or skipped, never
// followed outside the file.
TEST(Font, refuses_or_skips_tables_that_lie) {
  struct Case {
    const char* name;
    void (*spoil)(smallfont::Built&);
    bool binds;
    bool hasA;      // 'a' is found
    int triangles;  // what drawing "a" adds
  };
  const Case cases[] = {
      {"a sound font", [](smallfont::Built&) {}, true, true, 2},
      {"a glyph table at offset 42", [](smallfont::Built& f) { f.put<u32>(20, 42); }, false, false,
       0},
      {"a point table at an odd offset", [](smallfont::Built& f) { f.put<u32>(24, 65); }, false,
       false, 0},
      {"a triangle table past the total",
       [](smallfont::Built& f) { f.put<u32>(28, static_cast<u32>(f.bytes + 2)); }, false, false, 0},
      {"a glyph table past the total", [](smallfont::Built& f) { f.put<u16>(6, 0x7FFF); }, false,
       false, 0},
      {"a stated total below a header", [](smallfont::Built& f) { f.put<u32>(8, 28); }, false,
       false, 0},
      {"a point run past the total", [](smallfont::Built& f) { f.put<u16>(32 + 8, 0xFFFF); }, true,
       false, 0},
      {"a triangle run past the total", [](smallfont::Built& f) { f.put<u16>(32 + 10, 0x7FFF); },
       true, false, 0},
      {"a triangle index at the point count",
       [](smallfont::Built& f) { f.put<u16>(32 + 16 + 16 + 4 * 8 + 2, 4); }, true, true, 1},
  };
  for (const Case& c : cases) {
    smallfont::Built built = smallfont::build({{'a', 500}, {'b', 600}});
    c.spoil(built);
    Font font;
    ASSERT_EQ(font.open(built.data(), built.bytes), c.binds) << c.name;
    EXPECT_EQ(font.glyph('a') != nullptr, c.hasA) << c.name;
    i32 points = 0, triangles = 0;
    font.cost("a", points, triangles);
    EXPECT_EQ(points, c.hasA ? 4 : 0) << c.name;
    EXPECT_EQ(font.width("a"), c.hasA ? 500u : 0u) << c.name;
    FontDrawn drawn;
    font.draw(drawn.dyn, "a", {0, 0, 0}, {kOne, 0, 0}, {0, kOne, 0}, 4096, kWhite);
    EXPECT_EQ(drawn.dyn.faceCount, c.triangles) << c.name;
  }
}

// The built-in fonts, as the build writes them beside the program.
std::vector<u8> builtInFont(const char* name) {
  namespace fs = std::filesystem;
  const fs::path tree = fs::read_symlink("/proc/self/exe").parent_path().parent_path();
  std::ifstream in(tree / "shells" / "desktop" / "assets" / name, std::ios::binary);
  return std::vector<u8>(std::istreambuf_iterator<char>(in), {});
}

TEST(Font, built_in_fonts_hold_the_ellipsis_and_the_notes) {
  for (const char* name : {"font.vkf", "light.vkf"}) {
    std::vector<u8> bytes = builtInFont(name);
    ASSERT_FALSE(bytes.empty()) << name << " is built with the program's assets";
    std::vector<u64> words((bytes.size() + 7) / 8);
    std::memcpy(words.data(), bytes.data(), bytes.size());
    Font font;
    ASSERT_TRUE(font.open(words.data(), bytes.size())) << name;
    for (u32 code : {0x2026u, 0x266Au, 0x266Bu}) {
      const Glyph* g = font.glyph(code);
      ASSERT_NE(g, nullptr) << name << " U+" << std::hex << code;
      EXPECT_GT(g->triangles, 0) << name << " U+" << std::hex << code;
    }
  }
}

// Mutated copies of the real font, each in a buffer of exactly its length so that the
// sanitizers see any read past it. The copies are made in one stream from the seed and tried
// in parts: every part makes them all, in order, and tries those whose round falls to it, so
// the parts together try every copy while ctest runs the parts side by side.
constexpr int kMutatedFontParts = 6;

class MutatedFont : public ::testing::TestWithParam<int> {};

INSTANTIATE_TEST_SUITE_P(Parts, MutatedFont, ::testing::Range(0, kMutatedFontParts));

TEST_P(MutatedFont, built_in_fonts_are_read_only_within_their_bytes) {
  const std::vector<u8> original = builtInFont("font.vkf");
  ASSERT_FALSE(original.empty());
  std::string every;
  for (u32 c = 0x20; c <= 0x2FF; ++c) {
    if (c < 0x80) {
      every += static_cast<char>(c);
    } else {
      every += static_cast<char>(0xC0 | (c >> 6));
      every += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  std::mt19937 random(12345);
  std::vector<u8> memory(8u << 20);
  const u32 values[] = {0, 1, 0x7FFF, 0xFFFF};
  // Each round's copy is made again in the one buffer: the font is larger than the block the
  // sanitizer's allocator maps afresh for each request, and mapping, touching and unmapping two
  // new blocks a round, in every part, was most of the test's time.
  std::vector<u8> copy;
  copy.reserve(original.size());
  for (int round = 0; round < 10000; ++round) {
    copy.assign(original.begin(), original.end());
    u32 glyphs = 0, glyphAt = 0;
    std::memcpy(&glyphs, copy.data() + 6, 2);
    glyphs &= 0xFFFF;
    std::memcpy(&glyphAt, copy.data() + 20, 4);
    switch (random() % 4) {
      case 0:  // bytes flipped
        for (int i = 0, n = 1 + static_cast<int>(random() % 8); i < n; ++i)
          copy[random() % copy.size()] ^= static_cast<u8>(1 + random() % 255);
        break;
      case 1: {  // a header count or offset set
        const u32 fields[] = {6, 8, 20, 24, 28};
        const u32 at = fields[random() % 5];
        const u32 v = random() % 5 == 4 ? static_cast<u32>(copy.size() + random() % 64)
                                        : values[random() % 4];
        if (at == 6) {
          const u16 n = static_cast<u16>(v);
          std::memcpy(copy.data() + at, &n, 2);
        } else {
          std::memcpy(copy.data() + at, &v, 4);
        }
        break;
      }
      case 2: {  // a glyph record's first or count set
        if (glyphs == 0) break;
        const u64 record = glyphAt + 16u * (random() % glyphs);
        const u64 at = record + 6 + 2 * (random() % 4);
        const u16 v = random() % 5 == 4 ? static_cast<u16>(copy.size() / 4 + random() % 64)
                                        : static_cast<u16>(values[random() % 4]);
        if (at + 2 <= copy.size()) std::memcpy(copy.data() + at, &v, 2);
        break;
      }
      default:  // cut short
        copy.resize(random() % copy.size());
        break;
    }
    std::string noise(random() % 2001, ' ');
    if (round % kMutatedFontParts != GetParam()) {
      // The noise takes a draw a character; passing over them is the part's longest work.
      random.discard(noise.size());
      continue;
    }
    std::unique_ptr<u8[]> exact(new u8[copy.empty() ? 1 : copy.size()]);
    std::memcpy(exact.get(), copy.data(), copy.size());
    for (char& ch : noise) ch = static_cast<char>(1 + random() % 255);
    Font font;
    if (!font.open(exact.get(), copy.size())) continue;
    for (const std::string* text : {&every, &noise}) {
      (void)font.width(text->c_str());
      i32 points = 0, triangles = 0;
      font.cost(text->c_str(), points, triangles);
      Arena arena(memory.data(), memory.size());
      Dyn dyn;
      if (!dyn.begin(arena, points, triangles)) continue;
      font.draw(dyn, text->c_str(), {0, 0, 0}, {kOne, 0, 0}, {0, kOne, 0}, 409, kWhite);
      for (int i = 0; i < dyn.faceCount; ++i) {
        ASSERT_LT(dyn.faces[i].a, dyn.vertexCount);
        ASSERT_LT(dyn.faces[i].b, dyn.vertexCount);
        ASSERT_LT(dyn.faces[i].c, dyn.vertexCount);
      }
    }
  }
}

}  // namespace
