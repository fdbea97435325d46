// The panels' flat shapes. Sums go through the wrapping helpers: coordinates come from scene
// sizes, which may be anything, and must never reach undefined overflow.
#include "engine/words/ui_fills.h"

#include "engine/core/mesh_builder.h"

namespace vk::ui {

namespace {

// Each corner arc sweeps this angle. `disc` spaces its eight rim points 65536 / 8 apart in the
// same unit.
constexpr Angle kQuarterTurn = 16384;

// Both values are summed in 64 bits before halving, so two values near kNumMax cannot overflow.
// The shift rounds toward minus infinity.
Num half(Num a, Num b) {
  return static_cast<Num>((static_cast<i64>(a) + b) >> 1);
}

// `fillPolygon`, `stroke` and `disc` check this before adding anything, so a short mesh gets no
// partial shape.
bool hasRoom(const Dyn& dyn, int vertices, int faces) {
  return dyn.vertices != nullptr && dyn.faces != nullptr &&
         dyn.vertexRoom - dyn.vertexCount >= vertices && dyn.faceRoom - dyn.faceCount >= faces;
}

// The corner a, b, c turns left; both products are Num products, compared as they are.
bool turnsLeft(Vec3 a, Vec3 b, Vec3 c) {
  // This is the cross product of b - a and c - a. It must be strictly positive, so a straight
  // corner never counts as an ear.
  return mulNum(wrapSub(c.y, a.y), wrapSub(b.x, a.x)) >
         mulNum(wrapSub(b.y, a.y), wrapSub(c.x, a.x));
}

// p must be left of, or on, each edge a→b, b→c and c→a. For a counter-clockwise triangle that
// means inside it or on its border, so a vertex that only touches a candidate ear still blocks it.
bool insideOrOn(Vec3 a, Vec3 b, Vec3 c, Vec3 p) {
  return mulNum(wrapSub(p.y, a.y), wrapSub(b.x, a.x)) >=
             mulNum(wrapSub(p.x, a.x), wrapSub(b.y, a.y)) &&
         mulNum(wrapSub(p.y, b.y), wrapSub(c.x, b.x)) >=
             mulNum(wrapSub(p.x, b.x), wrapSub(c.y, b.y)) &&
         mulNum(wrapSub(p.y, c.y), wrapSub(a.x, c.x)) >=
             mulNum(wrapSub(p.x, c.x), wrapSub(a.y, c.y));
}

}  // namespace

// The shape is one centre vertex plus 4 × (segments + 1) rim vertices, joined as a fan of as many
// triangles. Neighbouring arcs share no vertex, so each straight edge is the triangle between one
// arc's last point and the next arc's first.
void rounded(Dyn& dyn, Num left, Num top, Num right, Num bottom, Num z, Num radius, int segments,
             const u8* rgb) {
  // A zero or negative count becomes 1, so each arc keeps at least its two end points.
  if (segments < 1) segments = 1;
  const Vec3 normal = {0, 0, kOne};
  const u8 r0 = rgb[0], g0 = rgb[1], b0 = rgb[2];
  // The fan below assumes the rim's points take consecutive indices from `first`, which is the
  // index of the first point added after this centre.
  const u16 centre = dyn.point({half(left, right), half(top, bottom), z}, normal, r0, g0, b0);

  // The corner centres move in by the radius, at most half the shorter side.
  const i64 shortSide = static_cast<i64>(right) - left < static_cast<i64>(top) - bottom
                            ? static_cast<i64>(right) - left
                            : static_cast<i64>(top) - bottom;
  // With a 100 by 40 box and radius 30, shortSide is 40 and the radius becomes 20, so opposite
  // arcs meet at the middle. A negative radius, or a box whose top is below its bottom, gives 0.
  i64 r64 = radius < shortSide / 2 ? radius : shortSide / 2;
  if (r64 < 0) r64 = 0;
  const Num r = static_cast<Num>(r64);
  // These are the four arc centres, each r in from two edges.
  const Num inRight = wrapSub(right, r), inLeft = wrapAdd(left, r);
  const Num inTop = wrapSub(top, r), inBottom = wrapAdd(bottom, r);

  // Four arcs counter-clockwise from the top of the right edge.
  u16 first = 0;
  // The arcs run counter-clockwise. Corner 0 turns from the right edge up to the top about
  // (inRight, inTop). Corner 1 turns from the top to the left edge, corner 2 from the left edge to
  // the bottom, and corner 3 from the bottom back to the right edge.
  for (int corner = 0; corner < 4; ++corner) {
    for (int k = 0; k <= segments; ++k) {
      // k runs from 0 to segments inclusive, so the last point lands exactly on the quarter turn.
      // With 4 segments, k = 1 gives 4096.
      const Angle theta = static_cast<Angle>((static_cast<i64>(k) * kQuarterTurn) / segments);
      const Num c = mulNum(r, cos(theta)), s = mulNum(r, sin(theta));
      Vec3 p{0, 0, z};
      switch (corner) {
        case 0:
          p.x = wrapAdd(inRight, c), p.y = wrapAdd(inTop, s);
          break;
        case 1:
          p.x = wrapSub(inLeft, s), p.y = wrapAdd(inTop, c);
          break;
        case 2:
          p.x = wrapSub(inLeft, c), p.y = wrapSub(inBottom, s);
          break;
        default:
          p.x = wrapAdd(inRight, s), p.y = wrapSub(inBottom, c);
          break;
      }
      const u16 at = dyn.point(p, normal, r0, g0, b0);
      if (corner == 0 && k == 0) first = at;
    }
  }

  // outline is the rim's vertex count, which is also the fan's triangle count.
  const int outline = 4 * (segments + 1);
  for (int i = 0; i + 1 < outline; ++i) {
    dyn.face(centre, static_cast<u16>(first + i), static_cast<u16>(first + i + 1));
  }
  // The closing triangle joins corner 3's last point on the right edge back to corner 0's first.
  dyn.face(centre, static_cast<u16>(first + outline - 1), first);
}

// This adds n vertices and at most n - 2 triangles. The room check asks for n of each.
void fillPolygon(Dyn& dyn, const Vec3* points, int n, const u8* rgb) {
  if (n < 3 || n > kMaxPolygonPoints || !hasRoom(dyn, n, n)) return;

  // Twice the signed area tells which way round the outline runs.
  Num area = 0;
  // The shoelace sum is positive for a counter-clockwise outline with x right and y up. For the
  // square (0,0), (1,0), (1,1), (0,1) the terms are 0, 1, 1, 0, giving 2.
  for (int i = 0; i < n; ++i) {
    const Vec3 a = points[i], b = points[(i + 1) % n];
    area = wrapAdd(area, wrapSub(mulNum(a.x, b.y), mulNum(b.x, a.y)));
  }

  // The vertices keep the caller's order. Only the index list below is reversed for a clockwise
  // outline.
  const u16 base = dyn.point(points[0], rgb[0], rgb[1], rgb[2]);
  for (int i = 1; i < n; ++i) dyn.point(points[i], rgb[0], rgb[1], rgb[2]);

  // The index list runs counter-clockwise.
  u8 list[kMaxPolygonPoints];
  // Indices fit in a byte because n is at most 160.
  for (int i = 0; i < n; ++i) list[i] = static_cast<u8>(area >= 0 ? i : n - 1 - i);
  int m = n;
  auto index = [&](int at) { return static_cast<u16>(base + list[at]); };

  // Cut ears while more than a triangle is left and some corner is an ear.
  if (n > 3) {
    // Each round removes one ear or stops. The cap of n × n rounds bounds the work.
    for (int round = 0; round < n * n && m >= 4; ++round) {
      bool found = false;
      for (int i = 0; i < m && !found; ++i) {
        const int prev = (i + m - 1) % m, next = (i + 1) % m;
        const Vec3 a = points[list[prev]], b = points[list[i]], c = points[list[next]];
        // Reflex and straight corners are skipped.
        if (!turnsLeft(a, b, c)) continue;
        bool empty = true;
        for (int j = 0; j < m && empty; ++j) {
          if (j == prev || j == i || j == next) continue;
          if (insideOrOn(a, b, c, points[list[j]])) empty = false;
        }
        if (!empty) continue;
        dyn.tri(index(prev), index(i), index(next));
        // Removing the ear's tip shifts the later entries down, keeping the outline's order.
        for (int j = i; j + 1 < m; ++j) list[j] = list[j + 1];
        m -= 1;
        found = true;
      }
      // When no corner qualifies, as can happen with straight runs of points, cutting stops and
      // the fan below covers what is left.
      if (!found) break;
    }
  }

  // What is left, a fan from its first point.
  for (int k = 1; k + 1 < m; ++k) dyn.tri(index(0), index(k), index(k + 1));
}

void stroke(Dyn& dyn, Vec3 a, Vec3 b, Num half, const u8* rgb) {
  // Distinct points whose length rounds to 0 still return at the next check, before the division
  // by length.
  if (a == b || !hasRoom(dyn, 4, 2)) return;
  const Num length = vk::length(wrapSub(b, a));
  if (length == 0) return;
  // (ox, oy) is the left normal of a→b scaled to `half`. For a = (0,0), b = (2,0) and half 0.5,
  // the length is 2, ox is 0 and oy is 0.5. The corners are then (0,0.5), (2,0.5), (2,-0.5) and
  // (0,-0.5).
  const Num ox = divNum(mulNum(wrapNeg(wrapSub(b.y, a.y)), half), length);
  const Num oy = divNum(mulNum(wrapSub(b.x, a.x), half), length);
  const u16 first = dyn.point({wrapAdd(a.x, ox), wrapAdd(a.y, oy), a.z}, rgb[0], rgb[1], rgb[2]);
  dyn.point({wrapAdd(b.x, ox), wrapAdd(b.y, oy), b.z}, rgb[0], rgb[1], rgb[2]);
  dyn.point({wrapSub(b.x, ox), wrapSub(b.y, oy), b.z}, rgb[0], rgb[1], rgb[2]);
  dyn.point({wrapSub(a.x, ox), wrapSub(a.y, oy), a.z}, rgb[0], rgb[1], rgb[2]);
  // The two triangles share the diagonal from first to first + 2.
  dyn.tri(first, static_cast<u16>(first + 1), static_cast<u16>(first + 2));
  dyn.tri(first, static_cast<u16>(first + 2), static_cast<u16>(first + 3));
}

// The trailing count is unnamed and never read.
void disc(Dyn& dyn, Vec3 centre, Num radius, const u8* rgb, int) {
  if (!hasRoom(dyn, kDiscSegments + 1, kDiscSegments)) return;
  const u16 c = dyn.point(centre, rgb[0], rgb[1], rgb[2]);
  for (int i = 0; i < kDiscSegments; ++i) {
    // The rim points are 8192 apart, starting on the +x side of the centre.
    const Angle a = i * (65536 / kDiscSegments);
    dyn.point({wrapAdd(centre.x, mulNum(radius, cos(a))), wrapAdd(centre.y, mulNum(radius, sin(a))),
               centre.z},
              rgb[0], rgb[1], rgb[2]);
  }
  for (int i = 1; i < kDiscSegments; ++i) {
    dyn.tri(c, static_cast<u16>(c + i), static_cast<u16>(c + i + 1));
  }
  // The closing triangle joins the last rim point back to the first.
  dyn.tri(c, static_cast<u16>(c + kDiscSegments), static_cast<u16>(c + 1));
}

}  // namespace vk::ui
