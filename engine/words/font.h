// A built-in pre-triangulated font ("VKF1"), bound in place in the asset that holds it. Every
// glyph is a small mesh in font units, so writing text is only scaling its points into a
// `vk::Dyn`. The fonts may arrive with a scene's library, so every table read is proved
// against the stated size first.
#pragma once

#include "engine/core/fixed.h"

namespace vk {

struct Dyn;

// One glyph record of the font's table, sorted by code point.
struct Glyph {
  u32 code = 0;
  i16 advance = 0;  // font units
  u16 firstPoint = 0;
  u16 points = 0;
  u16 firstTriangle = 0;
  u16 triangles = 0;
  u16 unused = 0;
};
static_assert(sizeof(Glyph) == 16);

// Decodes the UTF-8 code point at `p` and moves past it; 0 at the end without moving. A
// broken sequence gives U+FFFD and goes on at the byte that broke it.
u32 nextCode(const char*& p);

struct Font {
  static constexpr u64 kHeaderBytes = 32;
  const u8* bytes = nullptr;  // the font's first byte; null while unbound. Owns nothing.

  // Unbinds, then binds the bytes when they are 4-aligned and hold a version 1 "VKF1" header
  // whose stated size lies within them, whose units are above 0 and whose tables start
  // aligned within the stated size.
  bool open(const void* data, u64 length);

  // The record of the code point, or null when unbound, missing, or when its points or
  // triangles would run past the stated size.
  const Glyph* glyph(u32 code) const;
  i16 units() const;
  // The sum of the advances of the text's glyphs that the font has, in font units.
  u32 width(const char* text) const;
  // The points and triangles the text needs in a `vk::Dyn`, each at most 2^31 - 1.
  void cost(const char* text, i32& points, i32& triangles) const;
  // Writes the text's glyphs into `dyn` in one colour, `size` to the em along the unit
  // directions `right` and `up` from `at`. False when unbound or when `dyn` ran out of room
  // (the glyphs before stay).
  bool draw(Dyn& dyn, const char* text, Vec3 at, Vec3 right, Vec3 up, Num size,
            const u8* rgb) const;
};

}  // namespace vk
