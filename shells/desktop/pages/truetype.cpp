// A TrueType face read with stb_truetype, after checking every table it reads. This is the one
// translation unit of the pages that compiles stb_truetype, as a static copy of its own.
#include "shells/desktop/pages/truetype.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>

// Its checks of formats it does not read would stop the program; it reads them as nothing.
#define STBTT_assert(x) ((void)0)
#include "tools/makers/stb_truetype_static.h"

namespace zoket::pages {

namespace {

// Composite glyphs name other glyphs: no deeper than this, and no more points in all than
// this, so a damaged file can neither loop nor make a glyph of millions of points.
constexpr int kMaxDepth = 8;
constexpr std::uint64_t kMaxPoints = 1u << 18;
// stb_truetype turns composite coordinates into 16-bit integers: they must fit.
constexpr double kMaxCoordinate = 32000;

// A run of the file's bytes; every read is checked against it by the caller through `has`.
struct Run {
  const std::uint8_t* data = nullptr;
  std::uint64_t size = 0;

  bool has(std::uint64_t at, std::uint64_t count) const { return at <= size && count <= size - at; }
  std::uint16_t u16(std::uint64_t at) const {
    return static_cast<std::uint16_t>(data[at] << 8 | data[at + 1]);
  }
  std::int16_t s16(std::uint64_t at) const { return static_cast<std::int16_t>(u16(at)); }
  std::uint32_t u32(std::uint64_t at) const {
    return static_cast<std::uint32_t>(u16(at)) << 16 | u16(at + 2);
  }
  // The part from `at` on, `count` long; empty when it does not lie inside.
  Run part(std::uint64_t at, std::uint64_t count) const {
    return has(at, count) ? Run{data + at, count} : Run{};
  }
  Run from(std::uint64_t at) const { return at <= size ? Run{data + at, size - at} : Run{}; }
};

// A table as stb_truetype finds it: the first directory record with its tag. Offset 0 is
// absent to it.
struct Table {
  std::uint32_t offset = 0;
  std::uint32_t length = 0;
};

Table findTable(const Run& file, std::uint32_t start, const char* tag) {
  const std::uint16_t count = file.u16(start + 4);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint64_t record = start + 12 + 16ull * i;
    if (std::equal(tag, tag + 4, file.data + record)) {
      return {file.u32(record + 8), file.u32(record + 12)};
    }
  }
  return {};
}

// The character map's subtable that stb_truetype chose, checked for every read its lookup can
// make. `map` runs from the subtable to the end of the character map.
bool mapSound(const Run& map) {
  if (!map.has(0, 2)) return false;
  switch (map.u16(0)) {
    case 0: {
      if (!map.has(0, 4)) return false;
      const std::uint16_t bytes = map.u16(2);
      return bytes <= 6 || map.has(0, bytes);
    }
    case 6:
      return map.has(0, 10) && map.has(10, 2ull * map.u16(8));
    case 4: {
      if (!map.has(0, 14)) return false;
      const std::uint64_t segments = map.u16(6) >> 1;
      std::uint64_t range = map.u16(8) >> 1;
      const std::uint32_t selector = map.u16(10);
      const std::uint64_t shift = map.u16(12) >> 1;
      // The search reads at most as far as it can move, taking every step forwards.
      if (!map.has(14 + shift * 2, 2)) return false;
      std::uint64_t search = 12 + shift * 2;
      for (std::uint32_t k = 0; k < selector && k < 17; ++k) {
        range >>= 1;
        search += range * 2;
      }
      if (!map.has(search, 2)) return false;
      const std::uint64_t lastItem = std::min<std::uint64_t>((search + 2 - 14) >> 1, 0xffff);
      const std::uint64_t starts = 16 + segments * 2, deltas = 16 + segments * 4,
                          offsets = 16 + segments * 6;
      if (!map.has(offsets + 2 * lastItem, 2) || !map.has(14 + 2 * lastItem, 2)) return false;
      (void)deltas;  // lies before the offsets, so inside when they are
      for (std::uint64_t item = 0; item <= lastItem; ++item) {
        const std::uint16_t first = map.u16(starts + 2 * item), last = map.u16(14 + 2 * item);
        const std::uint16_t offset = map.u16(offsets + 2 * item);
        if (offset == 0 || last < first) continue;
        if (!map.has(offsets + 2 * item + offset + 2ull * (last - first), 2)) return false;
      }
      return true;
    }
    case 12:
    case 13:
      return map.has(0, 16) && map.has(16, 12ull * map.u32(12));
    default:
      return true;  // read as a map of nothing
  }
}

// The largest coverage index a coverage table can give, -1 for none; false when damaged.
bool coverageSound(const Run& table, std::uint64_t at, std::int64_t& largest) {
  largest = -1;
  if (!table.has(at, 4)) return false;
  const std::uint16_t count = table.u16(at + 2);
  switch (table.u16(at)) {
    case 1:
      largest = static_cast<std::int64_t>(count) - 1;
      return table.has(at + 4, 2ull * count);
    case 2:
      if (!table.has(at + 4, 6ull * count)) return false;
      for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t range = at + 4 + 6 * i;
        const std::uint16_t first = table.u16(range), last = table.u16(range + 2);
        if (last >= first) {
          largest = std::max<std::int64_t>(largest, table.u16(range + 4) + (last - first));
        }
      }
      return true;
    default:
      return true;
  }
}

bool classesSound(const Run& table, std::uint64_t at) {
  if (!table.has(at, 2)) return false;
  switch (table.u16(at)) {
    case 1:
      return table.has(at, 6) && table.has(at + 6, 2ull * table.u16(at + 4));
    case 2:
      return table.has(at, 4) && table.has(at + 4, 6ull * table.u16(at + 2));
    default:
      return true;
  }
}

// The glyph positioning table, checked for every read stb_truetype's pair kerning makes.
bool positioningSound(const Run& gpos) {
  if (!gpos.has(0, 10)) return false;
  if (gpos.u16(0) != 1 || gpos.u16(2) != 0) return true;  // not read
  const std::uint64_t list = gpos.u16(8);
  if (!gpos.has(list, 2)) return false;
  const std::uint16_t lookups = gpos.u16(list);
  if (!gpos.has(list + 2, 2ull * lookups)) return false;
  for (std::uint64_t i = 0; i < lookups; ++i) {
    const std::uint64_t lookup = list + gpos.u16(list + 2 + 2 * i);
    if (!gpos.has(lookup, 6)) return false;
    const std::uint16_t subtables = gpos.u16(lookup + 4);
    if (gpos.u16(lookup) != 2) continue;
    if (!gpos.has(lookup + 6, 2ull * subtables)) return false;
    for (std::uint64_t s = 0; s < subtables; ++s) {
      const std::uint64_t table = lookup + gpos.u16(lookup + 6 + 2 * s);
      if (!gpos.has(table, 8)) return false;
      std::int64_t largest = -1;
      if (!coverageSound(gpos, table + gpos.u16(table + 2), largest)) return false;
      if (largest < 0) continue;
      const bool read = gpos.u16(table + 4) == 4 && gpos.u16(table + 6) == 0;
      if (gpos.u16(table) == 1 && read) {
        if (!gpos.has(table + 8, 2)) return false;
        const std::uint16_t sets = gpos.u16(table + 8);
        // The set's offset and count are read before the index is compared with the count.
        for (std::int64_t index = 0; index <= largest; ++index) {
          const std::uint64_t entry = table + 10 + 2 * static_cast<std::uint64_t>(index);
          if (!gpos.has(entry, 2)) return false;
          const std::uint64_t set = table + gpos.u16(entry);
          if (!gpos.has(set, 2)) return false;
          if (index < sets && !gpos.has(set + 2, 4ull * gpos.u16(set))) return false;
        }
      } else if (gpos.u16(table) == 2 && read) {
        if (!gpos.has(table, 16)) return false;
        if (!classesSound(gpos, table + gpos.u16(table + 8)) ||
            !classesSound(gpos, table + gpos.u16(table + 10))) {
          return false;
        }
        if (!gpos.has(table + 16, 2ull * gpos.u16(table + 12) * gpos.u16(table + 14))) {
          return false;
        }
      }
    }
  }
  return true;
}

// The kern table, checked for the reads of its first subtable.
bool kerningSound(const Run& kern) {
  if (!kern.has(0, 4)) return false;
  if (kern.u16(2) < 1) return true;
  if (!kern.has(0, 10)) return false;
  if (kern.u16(8) != 1) return true;
  return kern.has(0, 12) && kern.has(18, 6ull * kern.u16(10));
}

// What checking a glyph's outline found: whether stb_truetype can read it, how many points its
// shape has, and the box of those points (with the origin, which composites move too).
struct Outline {
  bool ok = true;
  std::uint64_t points = 0;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

}  // namespace

struct TrueType::Info {
  stbtt_fontinfo font{};
  Run glyf, loca;
  int glyphs = 0;
  int locaFormat = 0;
  // Per glyph: 0 not checked yet, 1 sound, 2 damaged.
  mutable std::vector<std::uint8_t> verdicts;
  mutable std::vector<Outline> outlines;

  // The glyph's bytes in the glyph table, as the location table gives them; false when they do
  // not lie inside it.
  bool bytesOf(int glyph, std::uint64_t& start, std::uint64_t& end) const {
    if (locaFormat == 0) {
      start = 2ull * loca.u16(2ull * glyph);
      end = 2ull * loca.u16(2ull * glyph + 2);
    } else {
      start = loca.u32(4ull * glyph);
      end = loca.u32(4ull * glyph + 4);
    }
    return start <= end && end <= glyf.size;
  }

  Outline check(int glyph, int depth) const;
  Outline checkSimple(const Run& g) const;
  Outline checkComposite(const Run& g, int depth) const;
};

Outline TrueType::Info::checkSimple(const Run& g) const {
  Outline out;
  const int contours = g.s16(0);
  const std::uint64_t ends = 10;
  if (!g.has(ends, 2ull * contours + 2)) return {false};
  for (int c = 1; c < contours; ++c) {
    if (g.u16(ends + 2ull * c) <= g.u16(ends + 2ull * (c - 1))) return {false};
  }
  const std::uint64_t count = 1ull + g.u16(ends + 2ull * (contours - 1));
  std::uint64_t at = ends + 2ull * contours + 2 + g.u16(ends + 2ull * contours);
  std::vector<std::uint8_t> flags(count);
  std::uint8_t flag = 0, repeat = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    if (repeat == 0) {
      if (!g.has(at, 1)) return {false};
      flag = g.data[at++];
      if ((flag & 8) != 0) {
        if (!g.has(at, 1)) return {false};
        repeat = g.data[at++];
      }
    } else {
      --repeat;
    }
    flags[i] = flag;
  }
  // The last contour's start must not be the last point off the curve: stb_truetype would read
  // the point after it.
  const std::uint64_t lastStart = contours > 1 ? 1ull + g.u16(ends + 2ull * (contours - 2)) : 0;
  if (lastStart == count - 1 && (flags[count - 1] & 1) == 0) return {false};
  // The coordinates, as stb_truetype reads them; their box.
  for (int axis = 0; axis < 2; ++axis) {
    const std::uint8_t shortBit = axis == 0 ? 2 : 4, sameBit = axis == 0 ? 16 : 32;
    std::int32_t v = 0;
    double lo = 0, hi = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
      if ((flags[i] & shortBit) != 0) {
        if (!g.has(at, 1)) return {false};
        const std::int32_t d = g.data[at++];
        v += (flags[i] & sameBit) != 0 ? d : -d;
      } else if ((flags[i] & sameBit) == 0) {
        if (!g.has(at, 2)) return {false};
        v += g.s16(at);
        at += 2;
      }
      const double stored = static_cast<std::int16_t>(v);
      lo = std::min(lo, stored);
      hi = std::max(hi, stored);
    }
    (axis == 0 ? out.x0 : out.y0) = lo;
    (axis == 0 ? out.x1 : out.y1) = hi;
  }
  out.points = count + 2ull * contours;
  return out;
}

Outline TrueType::Info::checkComposite(const Run& g, int depth) const {
  Outline out;
  std::uint64_t at = 10;
  for (bool more = true; more;) {
    if (!g.has(at, 4)) return {false};
    const std::uint16_t flags = g.u16(at);
    const int child = g.u16(at + 2);
    at += 4;
    double m[6] = {1, 0, 0, 1, 0, 0};
    // The parts as stb_truetype reads them (it reads no offsets for matched points).
    if ((flags & 2) != 0) {
      const int size = (flags & 1) != 0 ? 2 : 1;
      if (!g.has(at, 2ull * size)) return {false};
      m[4] = size == 2 ? g.s16(at) : static_cast<std::int8_t>(g.data[at]);
      m[5] = size == 2 ? g.s16(at + 2) : static_cast<std::int8_t>(g.data[at + 1]);
      at += 2ull * size;
    }
    const int scales = (flags & 8) != 0 ? 1 : (flags & 64) != 0 ? 2 : (flags & 128) != 0 ? 4 : 0;
    if (!g.has(at, 2ull * scales)) return {false};
    if (scales == 1) m[0] = m[3] = g.s16(at) / 16384.0;
    if (scales == 2) {
      m[0] = g.s16(at) / 16384.0;
      m[3] = g.s16(at + 2) / 16384.0;
    }
    if (scales == 4) {
      for (int k = 0; k < 4; ++k) m[k] = g.s16(at + 2ull * k) / 16384.0;
    }
    at += 2ull * scales;
    const Outline part = check(child, depth + 1);
    if (!part.ok) return {false};
    out.points += part.points;
    if (out.points > kMaxPoints) return {false};
    const double sx = std::sqrt(m[0] * m[0] + m[1] * m[1]);
    const double sy = std::sqrt(m[2] * m[2] + m[3] * m[3]);
    for (const double x : {part.x0, part.x1}) {
      for (const double y : {part.y0, part.y1}) {
        const double tx = sx * (m[0] * x + m[2] * y + m[4]);
        const double ty = sy * (m[1] * x + m[3] * y + m[5]);
        if (std::abs(tx) > kMaxCoordinate || std::abs(ty) > kMaxCoordinate) return {false};
        out.x0 = std::min(out.x0, tx);
        out.x1 = std::max(out.x1, tx);
        out.y0 = std::min(out.y0, ty);
        out.y1 = std::max(out.y1, ty);
      }
    }
    more = (flags & 32) != 0;
  }
  return out;
}

Outline TrueType::Info::check(int glyph, int depth) const {
  // What stb_truetype reads as an empty outline.
  if (glyph >= glyphs || locaFormat >= 2) return {};
  if (depth > kMaxDepth) return {false};
  if (verdicts[glyph] != 0) return outlines[glyph];
  std::uint64_t start = 0, end = 0;
  Outline out;
  if (!bytesOf(glyph, start, end)) {
    out.ok = false;
  } else if (start != end) {
    const Run g = glyf.part(start, end - start);
    if (!g.has(0, 10)) {
      out.ok = false;
    } else if (g.s16(0) > 0) {
      out = checkSimple(g);
    } else if (g.s16(0) < 0) {
      out = checkComposite(g, depth);
    }
  }
  verdicts[glyph] = out.ok ? 1 : 2;
  outlines[glyph] = out;
  return out;
}

TrueType::TrueType() = default;
TrueType::TrueType(TrueType&&) noexcept = default;
TrueType& TrueType::operator=(TrueType&&) noexcept = default;
TrueType::~TrueType() = default;

bool TrueType::open(const std::vector<std::uint8_t>& bytes) {
  info_.reset();
  if (bytes.size() < 12 || bytes.size() > static_cast<std::size_t>(INT32_MAX)) return false;
  const Run file{bytes.data(), bytes.size()};
  // A collection names its first font's offset in its sixteenth byte.
  if (std::equal(bytes.begin(), bytes.begin() + 4, "ttcf") && !file.has(0, 16)) return false;
  const int start = stbtt_GetFontOffsetForIndex(bytes.data(), 0);
  if (start < 0 || !file.has(static_cast<std::uint64_t>(start), 12) ||
      !file.has(static_cast<std::uint64_t>(start) + 12,
                16ull * file.u16(static_cast<std::uint64_t>(start) + 4))) {
    return false;
  }
  const auto at = static_cast<std::uint32_t>(start);
  const Table cmap = findTable(file, at, "cmap"), loca = findTable(file, at, "loca"),
              head = findTable(file, at, "head"), glyf = findTable(file, at, "glyf"),
              hhea = findTable(file, at, "hhea"), hmtx = findTable(file, at, "hmtx"),
              kern = findTable(file, at, "kern"), gpos = findTable(file, at, "GPOS"),
              maxp = findTable(file, at, "maxp");
  // Every table read must lie inside the file; TrueType outlines only.
  for (const Table& t : {cmap, loca, head, glyf, hhea, hmtx}) {
    if (t.offset == 0 || !file.has(t.offset, t.length)) return false;
  }
  if (maxp.offset != 0 && !file.has(maxp.offset, maxp.length)) return false;
  const Run headRun = file.part(head.offset, head.length);
  const Run hheaRun = file.part(hhea.offset, hhea.length);
  if (!headRun.has(0, 54) || !hheaRun.has(0, 36)) return false;
  if (maxp.offset != 0 && maxp.length < 6) return false;
  const int units = headRun.u16(18);
  if (units == 0) return false;
  // Glyphs past the location table's end have no outline.
  int glyphs = maxp.offset != 0 ? file.u16(maxp.offset + 4) : 0xffff;
  const int locaFormat = headRun.u16(50);
  if (locaFormat < 2) {
    const int entries = static_cast<int>(loca.length / (locaFormat == 0 ? 2 : 4));
    glyphs = std::max(0, std::min(glyphs, entries - 1));
  }
  const std::uint16_t longMetrics = hheaRun.u16(34);
  if (longMetrics == 0 || hmtx.length < 4ull * std::max(1, std::min<int>(longMetrics, glyphs))) {
    return false;
  }
  // The character map stb_truetype will choose: the last record it understands.
  const Run cmapRun = file.part(cmap.offset, cmap.length);
  if (!cmapRun.has(0, 4) || !cmapRun.has(4, 8ull * cmapRun.u16(2))) return false;
  std::uint64_t map = 0;
  for (std::uint64_t i = 0; i < cmapRun.u16(2); ++i) {
    const std::uint64_t record = 4 + 8 * i;
    const std::uint16_t platform = cmapRun.u16(record), encoding = cmapRun.u16(record + 2);
    if (platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10))) {
      map = cmapRun.u32(record + 4);
    }
  }
  if (map == 0 || !mapSound(cmapRun.from(map))) return false;

  auto info = std::make_unique<Info>();
  if (stbtt_InitFont(&info->font, bytes.data(), start) == 0) return false;
  info->font.numGlyphs = glyphs;
  // Kerning tables that lie outside the file or do not hold kern nothing.
  if (kern.offset != 0 &&
      (!file.has(kern.offset, kern.length) || !kerningSound(file.part(kern.offset, kern.length)))) {
    info->font.kern = 0;
  }
  if (gpos.offset != 0 && (!file.has(gpos.offset, gpos.length) ||
                           !positioningSound(file.part(gpos.offset, gpos.length)))) {
    info->font.gpos = 0;
  }
  info->glyf = file.part(glyf.offset, glyf.length);
  info->loca = file.part(loca.offset, loca.length);
  info->glyphs = glyphs;
  info->locaFormat = locaFormat;
  info->verdicts.assign(static_cast<std::size_t>(glyphs), 0);
  info->outlines.assign(static_cast<std::size_t>(glyphs), Outline{});
  unitsPerEm_ = units;
  ascender_ = hheaRun.s16(4);
  descender_ = hheaRun.s16(6);
  lineGap_ = hheaRun.s16(8);
  info_ = std::move(info);
  return true;
}

int TrueType::glyph(std::uint32_t codePoint) const {
  if (!info_ || codePoint > 0x10ffff) return 0;
  const int index = stbtt_FindGlyphIndex(&info_->font, static_cast<int>(codePoint));
  return index > 0 && index < info_->glyphs ? index : 0;
}

int TrueType::advance(int glyph) const {
  if (!info_ || glyph < 0 || (glyph >= info_->glyphs && glyph != 0)) return 0;
  int advance = 0;
  stbtt_GetGlyphHMetrics(&info_->font, glyph, &advance, nullptr);
  return advance;
}

bool TrueType::sound(int glyph) const {
  if (!info_ || glyph < 0 || glyph >= info_->glyphs) return false;
  const Outline outline = info_->check(glyph, 0);
  if (!outline.ok) return false;
  // The points must stay near the box the glyph declares: the pixels are made for that box,
  // and points far outside it would only cost time.
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  if (stbtt_GetGlyphBox(&info_->font, glyph, &x0, &y0, &x1, &y1) == 0) return true;
  const double margin = unitsPerEm_;
  return outline.x0 >= x0 - margin && outline.x1 <= x1 + margin && outline.y0 >= y0 - margin &&
         outline.y1 <= y1 + margin;
}

bool TrueType::box(int glyph, int& x0, int& y0, int& x1, int& y1) const {
  x0 = y0 = x1 = y1 = 0;
  if (!sound(glyph)) return false;
  return stbtt_GetGlyphBox(&info_->font, glyph, &x0, &y0, &x1, &y1) != 0;
}

void TrueType::rasterise(int glyph, float scale, std::uint8_t* out, int width, int height) const {
  if (!sound(glyph)) return;
  stbtt_MakeGlyphBitmapSubpixel(&info_->font, out, width, height, width, scale, scale, 0, 0, glyph);
}

int TrueType::kern(int first, int second) const {
  if (!info_ || first <= 0 || second <= 0 || first >= info_->glyphs || second >= info_->glyphs) {
    return 0;
  }
  return stbtt_GetGlyphKernAdvance(&info_->font, first, second);
}

}  // namespace zoket::pages
