// Built-in fonts: binding, lookup, measuring and drawing. A font may come with a received
// library, so the tables are proved cheaply against the stated size: at bind time their
// offsets, at lookup each glyph's runs, at drawing each triangle's indices.
#include "engine/words/font.h"

#include <cstdint>
#include <cstring>

#include "engine/core/mesh_builder.h"

namespace vk {

namespace {

// Each point record is two 16-bit coordinates, x then y, and each triangle record is three 16-bit
// point indices; glyph() checks bounds with these strides and draw() steps by them.
constexpr u64 kPointBytes = 4;
constexpr u64 kTriangleBytes = 6;
// The largest i32: cost() holds its 64-bit sums at this cap so the casts back to i32 keep their
// value.
constexpr i64 kMostCost = 2147483647;

// Reads go through memcpy so any byte offset works whatever its alignment; values come out in the
// machine's own byte order.
u16 read16(const u8* p) {
  u16 v = 0;
  std::memcpy(&v, p, 2);
  return v;
}

u32 read32(const u8* p) {
  u32 v = 0;
  std::memcpy(&v, p, 4);
  return v;
}

i16 readI16(const u8* p) {
  i16 v = 0;
  std::memcpy(&v, p, 2);
  return v;
}

}  // namespace

// The lead byte picks how many continuation bytes follow and which of its low bits start the code,
// and a stray continuation byte is skipped alone. Example: 0xC3 0xA9 gives (0x03 << 6) | 0x29 =
// 0xE9.
u32 nextCode(const char*& p) {
  const auto* s = reinterpret_cast<const u8*>(p);
  const u8 lead = s[0];
  if (lead == 0) return 0;
  u32 code = 0;
  int more = 0;
  if (lead < 0x80) {
    code = lead;
  } else if (lead < 0xC0) {
    p += 1;
    return 0xFFFD;
  } else if (lead < 0xE0) {
    code = lead & 0x1F;
    more = 1;
  } else if (lead < 0xF0) {
    code = lead & 0x0F;
    more = 2;
  } else {
    code = lead & 0x07;
    more = 3;
  }
  int used = 1;
  for (int i = 0; i < more; ++i) {
    // A terminating zero fails this test, so a sequence cut short by the end stops on the zero,
    // and the next call returns 0 there.
    const u8 c = s[used];
    if (c < 0x80 || c > 0xBF) {
      p += used;
      return 0xFFFD;
    }
    code = (code << 6) | (c & 0x3F);
    ++used;
  }
  p += used;
  return code;
}

bool Font::open(const void* data, u64 length) {
  // Cleared first, so every failed open leaves the font unbound rather than still bound to older
  // data.
  bytes = nullptr;
  const auto* p = static_cast<const u8*>(data);
  if (p == nullptr || length < kHeaderBytes) return false;
  // The glyph table is later read as Glyph records in place, so the base and glyphAt must both be
  // 4-aligned.
  if (reinterpret_cast<std::uintptr_t>(p) % 4 != 0) return false;
  if (std::memcmp(p, "VKF1", 4) != 0) return false;
  // The version and the units are 16-bit fields: the glyph count and the ascent follow them.
  const u16 version = read16(p + 4);
  const u64 glyphs = read16(p + 6);
  const u64 size = read32(p + 8);
  const i16 units = readI16(p + 12);
  if (version != 1 || size > length || units <= 0) return false;
  if (size < kHeaderBytes) return false;
  const u64 glyphAt = read32(p + 20), pointAt = read32(p + 24), triangleAt = read32(p + 28);
  if (glyphAt % 4 != 0 || pointAt % 2 != 0 || triangleAt % 2 != 0) return false;
  // The glyph count is at most 65535 and glyphAt a u32, so this 64-bit sum cannot overflow.
  if (glyphAt + glyphs * sizeof(Glyph) > size) return false;
  if (pointAt > size || triangleAt > size) return false;
  bytes = p;
  return true;
}

i16 Font::units() const {
  return bytes == nullptr ? 0 : readI16(bytes + 12);
}

const Glyph* Font::glyph(u32 code) const {
  if (bytes == nullptr) return nullptr;
  // Binary search over the table sorted by code; only the found glyph's point and triangle runs
  // are proved against the stated size, each time it is looked up.
  const auto* table = reinterpret_cast<const Glyph*>(bytes + read32(bytes + 20));
  // With no glyphs, high is -1 and the loop never runs.
  int low = 0, high = static_cast<int>(read16(bytes + 6)) - 1;
  while (low <= high) {
    const int middle = (low + high) / 2;
    const Glyph& g = table[middle];
    if (g.code < code) {
      low = middle + 1;
    } else if (g.code > code) {
      high = middle - 1;
    } else {
      const u64 size = read32(bytes + 8);
      const u64 pointsEnd =
          read32(bytes + 24) + (static_cast<u64>(g.firstPoint) + g.points) * kPointBytes;
      const u64 trianglesEnd =
          read32(bytes + 28) + (static_cast<u64>(g.firstTriangle) + g.triangles) * kTriangleBytes;
      if (pointsEnd > size || trianglesEnd > size) return nullptr;
      return &g;
    }
  }
  return nullptr;
}

u32 Font::width(const char* text) const {
  if (bytes == nullptr || text == nullptr) return 0;
  u32 sum = 0;
  for (u32 code = nextCode(text); code != 0; code = nextCode(text)) {
    const Glyph* g = glyph(code);
    // Code points the font lacks add nothing; a negative advance goes in as its two's-complement
    // value, so it still subtracts from the sum.
    if (g != nullptr) sum += static_cast<u32>(static_cast<i32>(g->advance));
  }
  return sum;
}

void Font::cost(const char* text, i32& points, i32& triangles) const {
  points = 0;
  triangles = 0;
  if (bytes == nullptr || text == nullptr) return;
  // Sums in 64 bits and caps after each glyph, so even a long text of large glyphs stays within
  // the i32 outputs.
  i64 p = 0, t = 0;
  for (u32 code = nextCode(text); code != 0; code = nextCode(text)) {
    const Glyph* g = glyph(code);
    if (g == nullptr) continue;
    p += g->points;
    t += g->triangles;
    if (p > kMostCost) p = kMostCost;
    if (t > kMostCost) t = kMostCost;
  }
  points = static_cast<i32>(p);
  triangles = static_cast<i32>(t);
}

bool Font::draw(Dyn& dyn, const char* text, Vec3 at, Vec3 right, Vec3 up, Num size,
                const u8* rgb) const {
  if (bytes == nullptr) return false;
  if (text == nullptr) return true;
  // Above 0, since open() rejects units of 0 or less, so the divisions below are safe.
  const i32 em = units();
  const u8* pointTable = bytes + read32(bytes + 24);
  const u8* triangleTable = bytes + read32(bytes + 28);
  i32 pen = 0;
  for (u32 code = nextCode(text); code != 0; code = nextCode(text)) {
    const Glyph* g = glyph(code);
    if (g == nullptr) continue;
    // Room is checked before any point of the glyph is written, so each glyph goes in whole or not
    // at all.
    if (dyn.vertexCount + g->points > dyn.vertexRoom || dyn.faceCount + g->triangles > dyn.faceRoom)
      return false;
    const int base = dyn.vertexCount;
    const u8* point = pointTable + static_cast<u64>(g->firstPoint) * kPointBytes;
    for (int i = 0; i < g->points; ++i, point += kPointBytes) {
      // The pen and the point are in font units and scaled so one em spans `size`: with an em of
      // 1000, a point 600 units along lands at 0.6 of size along `right`.
      const i32 a = wrapMul(size, wrapAdd(pen, readI16(point))) / em;
      const i32 b = wrapMul(size, readI16(point + 2)) / em;
      const Vec3 along = {mulNum(right.x, a), mulNum(right.y, a), mulNum(right.z, a)};
      const Vec3 over = {mulNum(up.x, b), mulNum(up.y, b), mulNum(up.z, b)};
      dyn.point(wrapAdd(at, wrapAdd(along, over)), rgb[0], rgb[1], rgb[2]);
    }
    const u8* tri = triangleTable + static_cast<u64>(g->firstTriangle) * kTriangleBytes;
    for (int i = 0; i < g->triangles; ++i, tri += kTriangleBytes) {
      const u16 x = read16(tri), y = read16(tri + 2), z = read16(tri + 4);
      // An index outside the glyph's own points would reach another glyph's vertices.
      if (x >= g->points || y >= g->points || z >= g->points) continue;
      // Indexes are local to the glyph; base shifts them onto the vertices just written.
      dyn.tri(static_cast<u16>(base + x), static_cast<u16>(base + y), static_cast<u16>(base + z));
    }
    // The pen moves by the advance even when some triangles were skipped.
    pen = wrapAdd(pen, g->advance);
  }
  return true;
}

}  // namespace vk
