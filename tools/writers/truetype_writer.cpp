// A tiny TrueType font: table directory, then cmap, glyf, head, hhea, hmtx, kern, loca, maxp.
#include "tools/writers/truetype_writer.h"

#include <algorithm>
#include <map>
#include <string>
#include <utility>

namespace vk::writers {

namespace {

// Big-endian, as TrueType stores every number.
void u16(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

void u32(Bytes& out, std::uint32_t v) {
  u16(out, v >> 16);
  u16(out, v & 0xffff);
}

// Binary-search fields of a table of `count` entries of `size` bytes.
void searchFields(Bytes& out, std::uint32_t count, std::uint32_t size) {
  // `power` is the largest power of two not above `count`. With 5 entries of 16 bytes, this gives
  // a search range of 64, a selector of 2 and a range shift of 16.
  std::uint32_t power = 1, log = 0;
  while (power * 2 <= count) {
    power *= 2;
    ++log;
  }
  u16(out, power * size);
  u16(out, log);
  u16(out, count * size - power * size);
}

}  // namespace

Bytes trueTypeFile(const TrueTypeSpec& spec) {
  // Glyph 0 is always prepended: advance 500, with a box from 50 to 550 and from 0 to 700.
  std::vector<TrueTypeGlyph> glyphs = {{0, 500, 50, 0, 550, 700}};
  glyphs.insert(glyphs.end(), spec.glyphs.begin(), spec.glyphs.end());
  const auto count = static_cast<std::uint32_t>(glyphs.size());
  std::map<std::uint32_t, std::uint32_t> indexOf;  // code point to glyph, in code order
  // Glyph 0 is skipped here; if two glyphs share a code, the later index wins.
  for (std::uint32_t i = 1; i < count; ++i) indexOf[glyphs[i].code] = i;

  std::map<std::string, Bytes> tables;
  // One segment a character, then the closing one.
  Bytes& cmap = tables["cmap"];
  // cmap version 0 with one subtable, platform 3 encoding 1, found at offset 12.
  u16(cmap, 0);
  u16(cmap, 1);
  u16(cmap, 3);
  u16(cmap, 1);
  u32(cmap, 12);
  // One segment per character plus the closing 0xFFFF segment. With three characters that makes 4
  // segments and a subtable length of 16 + 32 = 48.
  const auto segments = static_cast<std::uint32_t>(indexOf.size() + 1);
  u16(cmap, 4);
  u16(cmap, 16 + 8 * segments);
  u16(cmap, 0);
  u16(cmap, segments * 2);
  searchFields(cmap, segments, 2);
  // End codes, a zero pad, then start codes: each segment starts and ends on its own character.
  for (const auto& [code, index] : indexOf) u16(cmap, code);
  u16(cmap, 0xffff);
  u16(cmap, 0);
  for (const auto& [code, index] : indexOf) u16(cmap, code);
  u16(cmap, 0xffff);
  // The delta is chosen so that code + delta ≡ index mod 65536; 'A' (65) as glyph 1 gets 0xFFC0.
  for (const auto& [code, index] : indexOf) u16(cmap, (index - code) & 0xffff);
  // The closing segment's delta of 1 maps 0xFFFF to glyph 0; all range offsets are zero, so only
  // the deltas are used.
  u16(cmap, 1);
  for (std::uint32_t i = 0; i < segments; ++i) u16(cmap, 0);

  Bytes& glyf = tables["glyf"];
  Bytes& loca = tables["loca"];
  Bytes& hmtx = tables["hmtx"];
  std::int16_t xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  for (const TrueTypeGlyph& g : glyphs) {
    // An empty-box glyph writes no outline, so the next location equals this one and the glyph has
    // no outline. Each `hmtx` entry holds the advance and x0 as the left side bearing.
    u32(loca, static_cast<std::uint32_t>(glyf.size()));
    u16(hmtx, static_cast<std::uint16_t>(g.advance));
    u16(hmtx, static_cast<std::uint16_t>(g.x0));
    if (g.x0 == g.x1) continue;
    // The bounds start at 0, so the font box always contains the origin.
    xMin = std::min(xMin, g.x0);
    yMin = std::min(yMin, g.y0);
    xMax = std::max(xMax, g.x1);
    yMax = std::max(yMax, g.y1);
    // One clockwise contour of four points on the curve, every coordinate a 16-bit delta.
    u16(glyf, 1);
    for (std::int16_t v : {g.x0, g.y0, g.x1, g.y1}) u16(glyf, static_cast<std::uint16_t>(v));
    u16(glyf, 3);
    u16(glyf, 0);
    for (int i = 0; i < 4; ++i) glyf.push_back(1);
    // The points run (x0,y0), (x0,y1), (x1,y1), (x1,y0): up the left edge, across the top, then
    // down the right edge.
    for (int v : {g.x0 - 0, 0, g.x1 - g.x0, 0}) u16(glyf, static_cast<std::uint16_t>(v));
    for (int v : {g.y0 - 0, g.y1 - g.y0, 0, g.y0 - g.y1}) u16(glyf, static_cast<std::uint16_t>(v));
    while (glyf.size() % 4 != 0) glyf.push_back(0);
  }
  // A final location closes the last glyph's data.
  u32(loca, static_cast<std::uint32_t>(glyf.size()));

  Bytes& head = tables["head"];
  // head: version 1.0, revision 1.0, zero checksum adjustment, the format's magic number, no
  // flags, units per em, zeroed dates, the font box, then style 0, smallest size 8, direction hint
  // 2, long locations and glyph format 0.
  u32(head, 0x00010000);
  u32(head, 0x00010000);
  u32(head, 0);
  u32(head, 0x5f0f3cf5);
  u16(head, 0);
  u16(head, spec.unitsPerEm);
  for (int i = 0; i < 4; ++i) u32(head, 0);
  for (std::int16_t v : {xMin, yMin, xMax, yMax}) u16(head, static_cast<std::uint16_t>(v));
  u16(head, 0);
  u16(head, 8);
  u16(head, 2);
  u16(head, 1);  // long locations
  u16(head, 0);

  // hhea: version 1.0, the line metrics, zeroed extremes, caret slope rise 1 with zero run, offset
  // and reserved fields, then one metric per glyph, so every glyph keeps its own advance.
  Bytes& hhea = tables["hhea"];
  u32(hhea, 0x00010000);
  for (std::int16_t v : {spec.ascender, spec.descender, spec.lineGap}) {
    u16(hhea, static_cast<std::uint16_t>(v));
  }
  u16(hhea, 0);
  for (int i = 0; i < 3; ++i) u16(hhea, 0);
  u16(hhea, 1);
  for (int i = 0; i < 6; ++i) u16(hhea, 0);
  u16(hhea, 0);
  u16(hhea, count);

  Bytes& maxp = tables["maxp"];
  // maxp version 0.5, which holds only the glyph count.
  u32(maxp, 0x00005000);
  u16(maxp, count);

  if (!spec.kerning.empty()) {
    std::map<std::uint32_t, std::int16_t> pairs;
    for (const TrueTypeKern& k : spec.kerning) {
      // The left glyph index goes in the high 16 bits and the right in the low 16, so the map
      // sorts pairs as format 0 requires; a repeated pair keeps its last value, and `at` throws
      // for a code that is not among the glyphs.
      pairs[indexOf.at(k.left) << 16 | indexOf.at(k.right)] = k.value;
    }
    Bytes& kern = tables["kern"];
    const auto n = static_cast<std::uint32_t>(pairs.size());
    // kern version 0 with one subtable: version 0, length 14 + 6 per pair, coverage 1 (horizontal,
    // format 0), then the pair count.
    u16(kern, 0);
    u16(kern, 1);
    u16(kern, 0);
    u16(kern, 14 + 6 * n);
    u16(kern, 1);
    u16(kern, n);
    searchFields(kern, n, 6);
    for (const auto& [pair, value] : pairs) {
      u32(kern, pair);
      u16(kern, static_cast<std::uint16_t>(value));
    }
  }

  Bytes out;
  // `std::map` orders the tables by tag bytes, giving the sorted directory the format needs; the
  // first table starts after the 12-byte header and the 16-byte entries.
  const auto tableCount = static_cast<std::uint32_t>(tables.size());
  u32(out, 0x00010000);
  u16(out, tableCount);
  searchFields(out, tableCount, 16);
  std::uint32_t at = 12 + 16 * tableCount;
  for (auto& [tag, bytes] : tables) {
    // The recorded length excludes padding, while the checksum sums the padded table as big-endian
    // words and each offset advances by the padded size, so every table starts on a 4-byte
    // boundary.
    const auto length = static_cast<std::uint32_t>(bytes.size());
    while (bytes.size() % 4 != 0) bytes.push_back(0);
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
      sum += static_cast<std::uint32_t>(bytes[i] << 24 | bytes[i + 1] << 16 | bytes[i + 2] << 8 |
                                        bytes[i + 3]);
    }
    out.insert(out.end(), tag.begin(), tag.end());
    u32(out, sum);
    u32(out, at);
    u32(out, length);
    at += static_cast<std::uint32_t>(bytes.size());
  }
  for (const auto& [tag, bytes] : tables) out.insert(out.end(), bytes.begin(), bytes.end());
  return out;
}

}  // namespace vk::writers
