// Making a "VKF1" font from a TrueType face with stb_truetype, and GLU's tessellator (which
// needs no GL context) for the triangles.
#include "tools/makers/font_face.h"

#include <GL/glu.h>

#include <array>
#include <cmath>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <string>

#include "tools/makers/stb_truetype_static.h"

namespace makers {

// Turns a TrueType face into "VKF1" font bytes, and into the mark's art and the C++ source of its
// tables. A character-set text becomes ascending unique codes and a curve-piece count. For each
// code the face has, makeFont flattens the outline with contours, fills it with GLU's tessellator
// in triangulate, and packs all glyphs with writeFont. makeMark sends the five letters of one
// word, laid out side by side, through the same contours, triangulate and writeFont path as a
// single glyph. It then measures the counter of the "o" and derives two sets of six rings from it,
// which writeMarkTables prints as source.
CharacterSet readCharacterSet(std::string_view file, std::string_view contents) {
  const Text text = splitText(file, contents);
  CharacterSet set;
  std::set<std::uint32_t> codes;
  auto code = [&](const Line& line, const Word& w) {
    if (w.quoted || w.text.size() < 3 || w.text.substr(0, 2) != "U+") {
      text.fail(line, "a character is written U+ and its hex digits: " + w.text);
    }
    std::uint32_t v = 0;
    for (char c : w.text.substr(2)) {
      int d = -1;
      if (c >= '0' && c <= '9') d = c - '0';
      if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
      if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
      if (d < 0 || v > 0x10FFF) text.fail(line, "not a character: " + w.text);
      v = v * 16 + static_cast<std::uint32_t>(d);
    }
    if (v == 0 || v > 0x10FFFF) text.fail(line, "not a character: " + w.text);
    return v;
  };
  for (const Line& line : text.lines) {
    const std::string& head = line.words[0].text;
    if (head == "pieces" && line.words.size() == 2) {
      set.pieces = static_cast<int>(toInt(text, line, line.words[1].text, 1, 64));
    } else if (head == "range" && line.words.size() == 3) {
      const std::uint32_t from = code(line, line.words[1]), to = code(line, line.words[2]);
      if (to < from) text.fail(line, "a range runs upwards");
      for (std::uint32_t c = from; c <= to; ++c) codes.insert(c);
    } else if (head == "characters" && line.words.size() >= 2) {
      for (std::size_t i = 1; i < line.words.size(); ++i) codes.insert(code(line, line.words[i]));
    } else {
      text.fail(line,
                "a line is one of: pieces <n>; range U+<first> U+<last>; characters U+<code>...");
    }
  }
  set.codes.assign(codes.begin(), codes.end());
  return set;
}

namespace {

using Point = std::array<double, 3>;

// What the tessellator hands back while one glyph is cut into triangles.
struct Tess {
  std::deque<Point> points;  // every point it was given or made, kept where it is
  // Three per triangle, in the order the tessellator emits them; each points into `points`, either
  // at a copied outline point or at one made by onCombine.
  std::vector<const Point*> corners;
  // Set by onError during the tessellation and checked only after gluTessEndPolygon returns.
  bool failed = false;
};

// With an edge-flag callback registered, GLU emits only separate triangles, so the primitive type
// need not be read.
void GLAPIENTRY onBegin(GLenum, void*) {}
void GLAPIENTRY onEdge(GLboolean, void*) {}  // its presence asks for separate triangles only
// The vertex data is always one of the Point addresses given to gluTessVertex or returned by
// onCombine, so it can be stored as a pointer.
void GLAPIENTRY onVertex(void* vertex, void* data) {
  static_cast<Tess*>(data)->corners.push_back(static_cast<const Point*>(vertex));
}
// Where edges cross, the tessellator asks for a new vertex. It is appended to the deque, whose
// push_back keeps earlier elements at their addresses, and its address goes back as the vertex
// data. The neighbours and weights are not needed because a point holds only its position.
void GLAPIENTRY onCombine(GLdouble coords[3], void* [4], GLfloat[4], void** out, void* data) {
  Tess* t = static_cast<Tess*>(data);
  t->points.push_back({coords[0], coords[1], 0});
  *out = &t->points.back();
}
void GLAPIENTRY onError(GLenum, void* data) {
  static_cast<Tess*>(data)->failed = true;
}

// One glyph as written: its points are whole font units shared by its triangles, and each triangle
// holds three indices into this glyph's own points.
struct Glyph {
  std::uint32_t code = 0;
  std::int16_t advance = 0;
  std::vector<std::array<std::int16_t, 2>> points;
  std::vector<std::array<std::uint16_t, 3>> triangles;
};

// The glyph's outline as closed contours of straight pieces, in font units.
std::vector<std::vector<Point>> contours(const stbtt_fontinfo& info, int index, int pieces) {
  stbtt_vertex* v = nullptr;
  const int n = stbtt_GetGlyphShape(&info, index, &v);
  std::vector<std::vector<Point>> out;
  double x = 0, y = 0;
  // Each stb vertex ends at (tx, ty). x and y keep the previous end, so a curve starts where the
  // last command stopped.
  for (int i = 0; i < n; ++i) {
    const double tx = v[i].x, ty = v[i].y;
    if (v[i].type == STBTT_vmove) {
      out.emplace_back();
      out.back().push_back({tx, ty, 0});
    } else if (!out.empty() && v[i].type == STBTT_vline) {
      out.back().push_back({tx, ty, 0});
    } else if (!out.empty() && v[i].type == STBTT_vcurve) {
      const double cx = v[i].cx, cy = v[i].cy;
      // The quadratic Bézier from (x, y) through (cx, cy) to (tx, ty) is sampled at t = k/pieces
      // for k = 1..pieces. t = 0 is skipped because the previous point is already in the contour.
      // With pieces 2, the curve's midpoint and its end are added.
      for (int k = 1; k <= pieces; ++k) {
        const double t = static_cast<double>(k) / pieces, s = 1 - t;
        out.back().push_back(
            {s * s * x + 2 * s * t * cx + t * t * tx, s * s * y + 2 * s * t * cy + t * t * ty, 0});
      }
    } else if (!out.empty() && v[i].type == STBTT_vcubic) {
      // The same sampling for a cubic with two control points.
      const double c1x = v[i].cx, c1y = v[i].cy, c2x = v[i].cx1, c2y = v[i].cy1;
      for (int k = 1; k <= pieces; ++k) {
        const double t = static_cast<double>(k) / pieces, s = 1 - t;
        out.back().push_back(
            {s * s * s * x + 3 * s * s * t * c1x + 3 * s * t * t * c2x + t * t * t * tx,
             s * s * s * y + 3 * s * s * t * c1y + 3 * s * t * t * c2y + t * t * t * ty, 0});
      }
    }
    x = tx;
    y = ty;
  }
  stbtt_FreeShape(&info, v);
  // A contour that returns to its start need not repeat the point.
  for (auto& c : out) {
    // When a contour closes back on its first point, the repeated copy is removed, so the
    // tessellator never receives a zero-length edge.
    if (c.size() > 1 && c.front()[0] == c.back()[0] && c.front()[1] == c.back()[1]) c.pop_back();
  }
  return out;
}

// Rounds to the nearest whole unit with halves away from zero (2.5 → 3, −2.5 → −3), then narrows
// to 16 bits.
std::int16_t whole(double v) {
  return static_cast<std::int16_t>(std::lround(v));
}

void triangulate(std::string_view faceName, const std::vector<std::vector<Point>>& outline,
                 Glyph& glyph) {
  // The outline is copied into tess.points so that stable addresses can go to GLU. `given` lists
  // them in the same contour order that the feeding loop below walks, with `next` keeping the two
  // in step.
  Tess tess;
  std::vector<Point*> given;
  for (const auto& c : outline) {
    for (const Point& p : c) {
      tess.points.push_back(p);
      given.push_back(&tess.points.back());
    }
  }
  GLUtesselator* t = gluNewTess();
  if (t == nullptr) throw MakeError(std::string(faceName), 0, "no tessellator");
  // Non-zero winding fills every region the contours wind around, so overlapping contours join
  // instead of cancelling. The fixed +z normal means the tessellator does not have to estimate the
  // plane.
  gluTessProperty(t, GLU_TESS_WINDING_RULE, GLU_TESS_WINDING_NONZERO);
  gluTessNormal(t, 0, 0, 1);
  // The _DATA callbacks receive the polygon data (&tess) as their last argument, which is how they
  // reach the Tess without globals.
  gluTessCallback(t, GLU_TESS_BEGIN_DATA, reinterpret_cast<void(GLAPIENTRY*)()>(onBegin));
  gluTessCallback(t, GLU_TESS_EDGE_FLAG_DATA, reinterpret_cast<void(GLAPIENTRY*)()>(onEdge));
  gluTessCallback(t, GLU_TESS_VERTEX_DATA, reinterpret_cast<void(GLAPIENTRY*)()>(onVertex));
  gluTessCallback(t, GLU_TESS_COMBINE_DATA, reinterpret_cast<void(GLAPIENTRY*)()>(onCombine));
  gluTessCallback(t, GLU_TESS_ERROR_DATA, reinterpret_cast<void(GLAPIENTRY*)()>(onError));
  // The callbacks run during these calls and mostly at gluTessEndPolygon, so corners and failed
  // are complete only after it.
  gluTessBeginPolygon(t, &tess);
  std::size_t next = 0;
  for (const auto& c : outline) {
    gluTessBeginContour(t);
    for (std::size_t i = 0; i < c.size(); ++i, ++next) {
      gluTessVertex(t, given[next]->data(), given[next]);
    }
    gluTessEndContour(t);
  }
  gluTessEndPolygon(t);
  // The tessellator is deleted before the failure check, so it is released when the outline is
  // refused as well.
  gluDeleteTess(t);
  if (tess.failed) {
    throw MakeError(std::string(faceName), 0,
                    "the outline of U+" + std::to_string(glyph.code) + " cannot be filled");
  }
  // Points rounded to whole units and shared; triangles counter-clockwise from +z, and none
  // that rounding left without area.
  std::map<std::pair<int, int>, std::uint16_t> index;
  // Maps a tessellator point to a glyph point index. Coordinates are rounded, and a rounded
  // position already in `index` reuses its number, so outline and combine points that round alike
  // become one point.
  auto pointOf = [&](const Point* p) {
    const std::pair<int, int> key{whole((*p)[0]), whole((*p)[1])};
    auto [at, fresh] = index.emplace(key, static_cast<std::uint16_t>(glyph.points.size()));
    if (fresh) {
      // Refusing at 65535 keeps every index within 0..65534, which fits the uint16 triangle
      // corners.
      if (glyph.points.size() == 65535)
        throw MakeError(std::string(faceName), 0, "a glyph of more than 65535 points");
      glyph.points.push_back(
          {static_cast<std::int16_t>(key.first), static_cast<std::int16_t>(key.second)});
    }
    return at->second;
  };
  // Corners arrive in threes because only separate triangles are emitted. The i + 2 bound stops at
  // the last whole triple.
  for (std::size_t i = 0; i + 2 < tess.corners.size(); i += 3) {
    std::array<std::uint16_t, 3> tri = {pointOf(tess.corners[i]), pointOf(tess.corners[i + 1]),
                                        pointOf(tess.corners[i + 2])};
    // These references are taken only after all three pointOf calls, since a push_back inside
    // pointOf could move glyph.points.
    const auto& a = glyph.points[tri[0]];
    const auto& b = glyph.points[tri[1]];
    const auto& c = glyph.points[tri[2]];
    // This is twice the signed area (the cross product of b−a and c−a) and is positive for
    // counter-clockwise. For a(0,0), b(0,10), c(10,0) it is 0·0 − 10·10 = −100, so b and c swap.
    const long area = static_cast<long>(b[0] - a[0]) * (c[1] - a[1]) -
                      static_cast<long>(b[1] - a[1]) * (c[0] - a[0]);
    // Rounding can flatten a thin triangle into a line or a point, and such a triangle is dropped.
    if (area == 0) continue;
    if (area < 0) std::swap(tri[1], tri[2]);
    glyph.triangles.push_back(tri);
  }
}

// Little-endian with the low byte first. Only the low 16 bits of v are written, which is how
// callers narrow wider values.
void u16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  u16(out, v & 0xFFFF);
  u16(out, v >> 16);
}

// The "VKF1" bytes of the glyphs, their table at `glyphTable` (32, or further with zero bytes
// between the header and the table).
std::vector<std::uint8_t> writeFont(const std::vector<Glyph>& glyphs, int units, int ascent,
                                    int descent, int gap, std::uint32_t glyphTable) {
  // The total point count places the triangle table after the point table.
  std::size_t points = 0;
  for (const Glyph& g : glyphs) points += g.points.size();
  // The 32-byte header holds the magic, version 1, glyph count, total size, units per em, ascent,
  // descent and gap, then three u32 table offsets.
  std::vector<std::uint8_t> out = {'V', 'K', 'F', '1'};
  u16(out, 1);
  u16(out, static_cast<std::uint32_t>(glyphs.size()));
  u32(out, 0);  // the total, below
  u16(out, static_cast<std::uint16_t>(units));
  // Signed metrics are written as their 16-bit two's-complement pattern.
  u16(out, static_cast<std::uint16_t>(static_cast<std::int16_t>(ascent)));
  u16(out, static_cast<std::uint16_t>(static_cast<std::int16_t>(descent)));
  u16(out, static_cast<std::uint16_t>(static_cast<std::int16_t>(gap)));
  // A glyph entry is 16 bytes, a point 4 (x, y) and a triangle 6 (three indices). For example, 2
  // glyphs with 10 points and a glyph table at 32 put points at 64 and triangles at 104.
  const std::uint32_t pointTable = glyphTable + 16 * static_cast<std::uint32_t>(glyphs.size());
  const std::uint32_t triangleTable = pointTable + 4 * static_cast<std::uint32_t>(points);
  u32(out, glyphTable);
  u32(out, pointTable);
  u32(out, triangleTable);
  // Zero bytes fill the space from the 32-byte header up to glyphTable; when glyphTable is 32,
  // nothing is added.
  out.resize(glyphTable, 0);
  std::uint32_t firstPoint = 0, firstTriangle = 0;
  // Each entry is code, advance, first point, point count, first triangle, triangle count and two
  // zero bytes. The firsts are running totals over earlier glyphs, which makeFont keeps within 16
  // bits.
  for (const Glyph& g : glyphs) {
    u32(out, g.code);
    u16(out, static_cast<std::uint16_t>(g.advance));
    u16(out, firstPoint);
    u16(out, static_cast<std::uint32_t>(g.points.size()));
    u16(out, firstTriangle);
    u16(out, static_cast<std::uint32_t>(g.triangles.size()));
    u16(out, 0);
    firstPoint += static_cast<std::uint32_t>(g.points.size());
    firstTriangle += static_cast<std::uint32_t>(g.triangles.size());
  }
  for (const Glyph& g : glyphs) {
    for (const auto& p : g.points) {
      u16(out, static_cast<std::uint16_t>(p[0]));
      u16(out, static_cast<std::uint16_t>(p[1]));
    }
  }
  // Triangle indices stay local to their glyph and are not offset by its first point.
  for (const Glyph& g : glyphs) {
    for (const auto& t : g.triangles) {
      for (std::uint16_t i : t) u16(out, i);
    }
  }
  while (out.size() % 4 != 0) out.push_back(0);
  // The size includes the padding to a multiple of four and overwrites the zero placeholder at
  // offset 8.
  const std::uint32_t total = static_cast<std::uint32_t>(out.size());
  std::memcpy(out.data() + 8, &total, 4);
  return out;
}

}  // namespace

std::vector<std::uint8_t> makeFont(std::string_view faceName, const std::vector<std::uint8_t>& face,
                                   const CharacterSet& set) {
  const std::string name(faceName);
  stbtt_fontinfo info;
  // Only the face at index 0 of the data is read.
  if (face.empty() ||
      !stbtt_InitFont(&info, face.data(), stbtt_GetFontOffsetForIndex(face.data(), 0))) {
    throw MakeError(name, 0, "not a TrueType face");
  }
  // Units per em are read as the big-endian 16-bit value at offset 18 of the head table. The check
  // keeps them within 1..32767.
  const int units = ttUSHORT(info.data + info.head + 18);
  if (units <= 0 || units > 32767) throw MakeError(name, 0, "units per em out of range");
  int ascent = 0, descent = 0, gap = 0;
  stbtt_GetFontVMetrics(&info, &ascent, &descent, &gap);

  std::vector<Glyph> glyphs;
  std::size_t points = 0, triangles = 0;
  // set.codes is kept ascending, so glyphs are written in code order.
  for (std::uint32_t code : set.codes) {
    const int index = stbtt_FindGlyphIndex(&info, static_cast<int>(code));
    if (index == 0) continue;  // the face lacks it
    Glyph g;
    g.code = code;
    int advance = 0, bearing = 0;
    stbtt_GetGlyphHMetrics(&info, index, &advance, &bearing);
    g.advance = static_cast<std::int16_t>(advance);
    const auto outline = contours(info, index, set.pieces);
    // A glyph with no outline, such as a space, keeps its advance but has no points or triangles.
    if (!outline.empty()) triangulate(faceName, outline, g);
    // These are the totals before this glyph, so they become its first point and first triangle in
    // writeFont and must fit in 16 bits.
    if (points > 65535 || triangles > 65535) {
      throw MakeError(name, 0, "the font's first-point or first-triangle index passes 65535");
    }
    points += g.points.size();
    triangles += g.triangles.size();
    glyphs.push_back(std::move(g));
  }

  // Here the glyph table follows the 32-byte header directly.
  return writeFont(glyphs, units, ascent, descent, gap, 32);
}

namespace {

constexpr char kMarkWord[] = "zoket";
constexpr double kMarkHeight = 750;
constexpr double kMarkAdvance = 3517;
constexpr int kMarkUnits = 1000;
constexpr int kMarkAscent = 767;
constexpr int kMarkDescent = -17;
// 40 leaves 8 zero bytes between the 32-byte header and the glyph table.
constexpr std::uint32_t kMarkGlyphTable = 40;
constexpr int kCoarsePieces = 2;
constexpr int kFinePieces = 6;
// Ring i's half size is 0.84 · 0.8^i of the counter's smaller half extent.
constexpr double kRingShrink = 0.8;
constexpr double kRingTurnDegrees = 6;
constexpr double kOutermost = 0.84;  // of the counter's smaller half extent
constexpr double kRingOffset = 0.1;  // the outermost ring's centre, down and left of the core's
// This is the corner radius as a fraction of a ring's half size.
constexpr double kRingCorner = 0.28;

constexpr double kPi = 3.14159265358979323846;

// Rounds with halves away from zero, then narrows to 16 bits.
std::int16_t ringValue(double v) {
  return static_cast<std::int16_t>(std::lround(v));
}

// How far a ring reaches from its centre along x and y, turned.
std::array<double, 2> reach(const std::array<std::int16_t, 6>& r) {
  // r[5] is a turn in 65536ths, so a = r[5]·2π/65536 radians. The straight part reaches sx = half
  // width − corner along the ring's own x. Turned, its box reaches sx·|cos a| + sy·|sin a| along
  // x, and the corner circle adds its radius. Unturned, with half 84 and corner 24, the reach is
  // 60 + 24 = 84.
  const double a = r[5] * 2 * kPi / 65536, c = std::fabs(std::cos(a)), s = std::fabs(std::sin(a));
  const double sx = r[2] - r[4], sy = r[3] - r[4];
  return {sx * c + sy * s + r[4], sx * s + sy * c + r[4]};
}

// True when the turned ring's whole extent lies inside the box, edges included.
bool within(const std::array<std::int16_t, 6>& r, double left, double bottom, double right,
            double top) {
  const auto e = reach(r);
  return r[0] - e[0] >= left && r[0] + e[0] <= right && r[1] - e[1] >= bottom && r[1] + e[1] <= top;
}

}  // namespace

MarkArt makeMark(std::string_view faceName, const std::vector<std::uint8_t>& face) {
  const std::string name(faceName);
  stbtt_fontinfo info;
  if (face.empty() ||
      !stbtt_InitFont(&info, face.data(), stbtt_GetFontOffsetForIndex(face.data(), 0))) {
    throw MakeError(name, 0, "not a TrueType face");
  }

  // The letters' boxes: the tallest sets the scale, and the gaps between them fill the advance.
  struct Letter {
    int index = 0, x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    double shift = 0;
  };
  std::vector<Letter> letters;
  int tallest = 0;
  // Each letter must have a glyph with a box; the scale later divides by the tallest top.
  for (const char* c = kMarkWord; *c != 0; ++c) {
    Letter l;
    l.index = stbtt_FindGlyphIndex(&info, *c);
    if (l.index == 0 || !stbtt_GetGlyphBox(&info, l.index, &l.x0, &l.y0, &l.x1, &l.y1)) {
      throw MakeError(name, 0, std::string("the face has no letter ") + *c);
    }
    tallest = l.y1 > tallest ? l.y1 : tallest;
    letters.push_back(l);
  }
  // The tallest letter's top becomes 750 units: a face whose tallest top is 1500 gives a scale of
  // 0.5.
  const double scale = kMarkHeight / tallest;
  double ink = 0;
  for (const Letter& l : letters) ink += (l.x1 - l.x0) * scale;
  // The scaled ink widths leave kMarkAdvance − ink to share equally over the letters.size() − 1
  // gaps, so the last letter's right edge lands on 3517.
  const double gap = (kMarkAdvance - ink) / static_cast<double>(letters.size() - 1);
  double pen = 0;
  for (Letter& l : letters) {
    // shift moves the letter's scaled left edge, x0·scale, onto the pen.
    l.shift = pen - l.x0 * scale;
    pen += (l.x1 - l.x0) * scale + gap;
  }

  MarkArt art;
  for (int pieces : {kCoarsePieces, kFinePieces}) {
    std::vector<std::vector<Point>> outline;
    for (const Letter& l : letters) {
      // Each contour is a copy, so it can be scaled and shifted in place.
      for (auto contour : contours(info, l.index, pieces)) {
        for (Point& p : contour) p = {p[0] * scale + l.shift, p[1] * scale, 0};
        outline.push_back(std::move(contour));
      }
    }
    Glyph g;
    g.code = 'w';
    g.advance = static_cast<std::int16_t>(kMarkAdvance);
    // All five letters' contours are filled in one pass, so any overlaps are joined by the
    // non-zero rule.
    triangulate(faceName, outline, g);
    (pieces == kCoarsePieces ? art.coarse : art.fine) =
        writeFont({g}, kMarkUnits, kMarkAscent, kMarkDescent, 0, kMarkGlyphTable);
  }

  // The counter of the "o": the smaller of its contours.
  const Letter& o = letters[1];
  // best < 0 marks that no contour has been measured yet. The contour whose bounding box has the
  // smallest area is taken as the counter, the second letter's inner hole.
  double best = -1, left = 0, bottom = 0, right = 0, top = 0;
  // The same scale and shift as the art put the counter in the art's own units.
  for (const auto& contour : contours(info, o.index, kFinePieces)) {
    double l = 1e9, b = 1e9, r = -1e9, t = -1e9;
    for (const Point& p : contour) {
      const double x = p[0] * scale + o.shift, y = p[1] * scale;
      l = std::fmin(l, x), r = std::fmax(r, x), b = std::fmin(b, y), t = std::fmax(t, y);
    }
    if (best < 0 || (r - l) * (t - b) < best) {
      best = (r - l) * (t - b);
      left = l, bottom = b, right = r, top = t;
    }
  }
  // The box is rounded inwards (ceil for left and bottom, floor for right and top), so the
  // whole-unit counter stays inside the measured one.
  art.counter = {ringValue(std::ceil(left)), ringValue(std::ceil(bottom)),
                 ringValue(std::floor(right)), ringValue(std::floor(top))};

  // Six rounded squares, each 0.8 the one outside it, turned 6 degrees further and a fifth
  // nearer the core, which sits at the counter's centre.
  const double cx = (art.counter[0] + art.counter[2]) / 2.0;
  const double cy = (art.counter[1] + art.counter[3]) / 2.0;
  // half is the smaller half extent, which sizes every ring below.
  const double half =
      std::fmin(art.counter[2] - art.counter[0], art.counter[3] - art.counter[1]) / 2;
  // offset is negative and moves centres down and to the left. toward runs from 1 for the
  // outermost ring to 0 for the core, so the core sits exactly at (cx, cy).
  const double offset = -kRingOffset * half;
  for (int i = 0; i < 6; ++i) {
    // With half 100, the ring half sizes are 84, 67.2, 53.76 and so on for i = 0, 1, 2.
    const double h = kOutermost * half * std::pow(kRingShrink, i);
    const double toward = (5 - i) / 5.0;
    // The turn is i·6° in 65536ths: for i = 1 it is 1092.27…, stored as 1092.
    art.portal[i] = {ringValue(cx + offset * toward),
                     ringValue(cy + offset * toward),
                     ringValue(h),
                     ringValue(h),
                     ringValue(kRingCorner * h),
                     ringValue(i * kRingTurnDegrees * 65536 / 360)};
    // The rounded ring is checked against the counter, so rounding cannot push a ring past it.
    if (!within(art.portal[i], art.counter[0], art.counter[1], art.counter[2], art.counter[3])) {
      throw MakeError(name, 0, "a ring of the portal leaves the counter");
    }
  }

  // The symbol: the same rings, the outermost spanning 0..1000.
  const auto& outer = art.portal[0];
  // f scales the outermost ring's width, 2·outer[2], to 1000. Positions are measured from that
  // ring's unturned bottom-left corner, so its centre lands at (500, 500) because its half width
  // and half height are equal. Turns are kept as they are, since scaling leaves angles unchanged.
  const double f = 1000.0 / (2 * outer[2]);
  for (int i = 0; i < 6; ++i) {
    const auto& r = art.portal[i];
    art.symbol[i] = {ringValue((r[0] - (outer[0] - outer[2])) * f),
                     ringValue((r[1] - (outer[1] - outer[3])) * f),
                     ringValue(r[2] * f),
                     ringValue(r[3] * f),
                     ringValue(r[4] * f),
                     r[5]};
    // Each scaled ring is checked against the 0..1000 square after rounding.
    if (!within(art.symbol[i], 0, 0, 1000, 1000)) {
      throw MakeError(name, 0, "a ring of the symbol leaves its square");
    }
  }
  return art;
}

namespace {

// Emits the bytes as an aligned u8 array of decimal values, 24 to a line with a comma after each,
// followed by a u32 holding the byte count.
void table(std::string& out, const char* name, const std::vector<std::uint8_t>& bytes) {
  out += "alignas(8) const u8 " + std::string(name) + "[] = {";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    out += (i % 24 == 0) ? "\n" : "";
    out += std::to_string(bytes[i]) + ",";
  }
  out +=
      "\n};\nconst u32 " + std::string(name) + "Bytes = " + std::to_string(bytes.size()) + ";\n\n";
}

// Emits six rings of six i16 values each, one ring per line, outermost first.
void rings(std::string& out, const char* name,
           const std::array<std::array<std::int16_t, 6>, 6>& r) {
  out += "const i16 " + std::string(name) + "[kRings][kRingValues] = {\n";
  for (const auto& ring : r) {
    out += "    {";
    for (std::size_t i = 0; i < ring.size(); ++i) {
      out += (i > 0 ? ", " : "") + std::to_string(ring[i]);
    }
    out += "},\n";
  }
  out += "};\n\n";
}

}  // namespace

// The source depends only on art, and its parts come in a fixed order: both fonts, portal rings,
// symbol rings, then the counter.
std::string writeMarkTables(const MarkArt& art) {
  std::string out =
      "// The system's mark, written by the font maker; not edited by hand. The artwork is this\n"
      "// project's own: the word in plain bold letters and six rounded squares, imitating no\n"
      "// other mark.\n"
      "#include \"engine/words/mark_art.h\"\n\nnamespace vk {\n\n";
  table(out, "kMarkCoarse", art.coarse);
  table(out, "kMarkFine", art.fine);
  rings(out, "kMarkPortal", art.portal);
  rings(out, "kMarkSymbol", art.symbol);
  out += "const i16 kMarkCounter[4] = {";
  for (std::size_t i = 0; i < art.counter.size(); ++i) {
    out += (i > 0 ? ", " : "") + std::to_string(art.counter[i]);
  }
  out += "};\n\n}  // namespace vk\n";
  return out;
}

}  // namespace makers
