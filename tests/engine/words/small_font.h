// Small "VKF1" fonts built in code for the words tests: each glyph a box of its advance's
// width unless its points are given.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/core/fixed.h"

namespace smallfont {

struct GlyphSpec {
  vk::u32 code = 0;
  vk::i16 advance = 500;
  // Glyphs without points are given a box outline and two triangles when the font is built.
  std::vector<std::array<vk::i16, 2>> points = {};  // empty: a box 0..advance by 0..700
  std::vector<std::array<vk::u16, 3>> triangles = {};
};

// The font's bytes in whole 8-byte words, so the binding sees them 4-aligned; `bytes` is
// the stated size.
struct Built {
  // Stored as 8-byte words so that data() is aligned. `bytes` is up to 4 fewer than the words
  // hold, and the spare bytes stay zero.
  std::vector<std::uint64_t> words;
  std::size_t bytes = 0;
  const vk::u8* data() const { return reinterpret_cast<const vk::u8*>(words.data()); }
  vk::u8* data() { return reinterpret_cast<vk::u8*>(words.data()); }
  template <typename T>
  void put(std::size_t at, T v) {
    // memcpy writes a value at any offset without needing an aligned store.
    std::memcpy(data() + at, &v, sizeof v);
  }
};

// The header fills the first 32 bytes, and the glyph table follows it.
constexpr std::size_t kGlyphTableAt = 32;

// The layout is the header, then 16 bytes per glyph, 4 per point and 6 per triangle, rounded up to
// a multiple of 4. For one default glyph, points start at 48 and triangles at 64, giving 76 bytes
// held in ten words.
inline Built build(std::vector<GlyphSpec> glyphs, vk::i16 units = 1000) {
  for (GlyphSpec& g : glyphs) {
    if (!g.points.empty()) continue;
    g.points = {{0, 0}, {g.advance, 0}, {g.advance, 700}, {0, 700}};
    g.triangles = {{{0, 1, 2}}, {{0, 2, 3}}};
  }
  std::size_t points = 0, triangles = 0;
  for (const GlyphSpec& g : glyphs) {
    points += g.points.size();
    triangles += g.triangles.size();
  }
  const std::size_t pointAt = kGlyphTableAt + 16 * glyphs.size();
  const std::size_t triangleAt = pointAt + 4 * points;
  Built f;
  f.bytes = (triangleAt + 6 * triangles + 3) / 4 * 4;
  f.words.assign((f.bytes + 7) / 8, 0);
  std::memcpy(f.data(), "VKF1", 4);
  f.put<vk::u16>(4, 1);
  f.put<vk::u16>(6, static_cast<vk::u16>(glyphs.size()));
  f.put<vk::u32>(8, static_cast<vk::u32>(f.bytes));
  f.put<vk::i16>(12, units);
  // The ascent is three quarters of units and the descent minus a quarter, 750 and -250 at the
  // default 1000.
  f.put<vk::i16>(14, static_cast<vk::i16>(units * 3 / 4));
  f.put<vk::i16>(16, static_cast<vk::i16>(-units / 4));
  f.put<vk::u32>(20, static_cast<vk::u32>(kGlyphTableAt));
  f.put<vk::u32>(24, static_cast<vk::u32>(pointAt));
  f.put<vk::u32>(28, static_cast<vk::u32>(triangleAt));
  std::size_t p = 0, t = 0;
  for (std::size_t i = 0; i < glyphs.size(); ++i) {
    const GlyphSpec& g = glyphs[i];
    const std::size_t at = kGlyphTableAt + 16 * i;
    f.put<vk::u32>(at, g.code);
    f.put<vk::i16>(at + 4, g.advance);
    // p and t run across all glyphs, so each glyph records where its points and triangles start in
    // the shared tables. Triangle corners stay numbered within their own glyph.
    f.put<vk::u16>(at + 6, static_cast<vk::u16>(p));
    f.put<vk::u16>(at + 8, static_cast<vk::u16>(g.points.size()));
    f.put<vk::u16>(at + 10, static_cast<vk::u16>(t));
    f.put<vk::u16>(at + 12, static_cast<vk::u16>(g.triangles.size()));
    for (const auto& pt : g.points) {
      f.put<vk::i16>(pointAt + 4 * p, pt[0]);
      f.put<vk::i16>(pointAt + 4 * p + 2, pt[1]);
      ++p;
    }
    for (const auto& tr : g.triangles) {
      for (int k = 0; k < 3; ++k) f.put<vk::u16>(triangleAt + 6 * t + 2 * k, tr[k]);
      ++t;
    }
  }
  return f;
}

}  // namespace smallfont
