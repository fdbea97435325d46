// Flattening a shape's segments into polylines, the shape work's scratch and its edges.
#include "engine/art/geometry.h"

#include <new>

#include "engine/core/arena.h"
#include "engine/physics/joints.h"

namespace vk::drawing {

namespace {

i64 magnitude64(i64 v) {
  return v < 0 ? -v : v;
}

// a * b / c in 64 bits, truncated toward zero (no operand may reach 2^31 in size).
i64 scale(i64 a, i64 b, i64 c) {
  return c == 0 ? 0 : a * b / c;
}

// The number of lines, 1 to 64, for a curve whose error estimate is `err` (already taken
// over the tolerance's multiple `over`): one when within it, else one more than the floor
// of the square root of the ratio.
int lineCount(i64 err, i64 over) {
  // Example: err 100 with over 4 gives a ratio of 25 and a root of 5, so 6 lines are used.
  if (err <= over) return 1;
  const u64 root = isqrt64(static_cast<u64>(err / over));
  return 1 + static_cast<int>(root > 63 ? 63 : root);
}

// Appends points into a Flat. Each subpath records its first point and count. `open` says whether
// line segments extend the current subpath. After a close, the next line starts a new subpath at
// `current`.
struct Builder {
  Flat& f;
  Num tolerance = 1;
  Pt current;
  bool open = false;

  bool full() const { return f.overflow != 0; }

  // On a full buffer this sets overflow and adds nothing. It assumes a subpath exists, which holds
  // because only openAt and lineTo call it, after a subpath is opened.
  void append(Pt p) {
    if (f.pointCount >= f.pointCapacity) {
      f.overflow = 1;
      return;
    }
    f.points[f.pointCount++] = p;
    f.subpaths[f.subpathCount - 1].count++;
  }

  // A subpath with one point or none, such as a move with no line after it, is removed together
  // with its points.
  void dropShortLast() {
    if (f.subpathCount == 0) return;
    const Subpath& last = f.subpaths[f.subpathCount - 1];
    if (last.count > 1) return;
    f.pointCount = last.first;
    --f.subpathCount;
  }

  void openAt(Pt p) {
    dropShortLast();
    if (f.subpathCount >= f.subpathCapacity) {
      f.overflow = 1;
      return;
    }
    // Fields: first point index, count 0, not closed.
    f.subpaths[f.subpathCount++] = {f.pointCount, 0, 0};
    open = true;
    append(p);
  }

  void lineTo(Pt p) {
    // A line drawn before any move, or after a close, opens a new subpath at the current point.
    if (!open) openAt(current);
    if (full()) return;
    append(p);
    current = p;
  }

  void arcTo(const Arc& arc, Pt end);
};

void Builder::arcTo(const Arc& arc, Pt end) {
  const Pt start = current;
  const i64 rx0 = magnitude64(arc.rx), ry0 = magnitude64(arc.ry);
  const i64 dxAll = static_cast<i64>(start.x) - end.x, dyAll = static_cast<i64>(start.y) - end.y;
  // Radii under 4 units, or ends at most one unit apart, are drawn as a straight line.
  if (rx0 < 4 || ry0 < 4 || magnitude64(dxAll) + magnitude64(dyAll) <= 1) {
    lineTo(end);
    return;
  }
  const Angle phi = toAngle(arc.rotation);
  const i64 cp = cos(phi), sp = sin(phi);
  // Endpoint-to-centre conversion in the manner of SVG arcs, working from half the chord.
  const i64 hx = dxAll / 2, hy = dyAll / 2;
  // The half difference in the arc's own frame.
  const i64 x1 = (cp * hx + sp * hy) >> 12;
  const i64 y1 = (-sp * hx + cp * hy) >> 12;
  // x1 / rx and y1 / ry as Nums, held so their squares fit.
  constexpr i64 kRatioMost = i64{1} << 26;
  auto ratio = [&](i64 v, i64 r) {
    const i64 q = v * 4096 / r;
    return q > kRatioMost ? kRatioMost : q < -kRatioMost ? -kRatioMost : q;
  };
  // lambda2 = (x1/rx)² + (y1/ry)² in 1/2^24. Above one, the radii are too small for the chord, so
  // they are scaled up by sqrt(lambda) and the centre stays at the chord's middle.
  const i64 a = ratio(x1, rx0), b = ratio(y1, ry0);
  const i64 lambda2 = a * a + b * b;  // lambda in 1/2^24
  if (lambda2 <= 0) {
    lineTo(end);
    return;
  }
  i64 rx = rx0, ry = ry0, ccx = 0, ccy = 0;
  if (lambda2 > (i64{1} << 24)) {
    const i64 root = static_cast<i64>(isqrt64(static_cast<u64>(lambda2)));  // sqrt(lambda) Num
    rx = rx0 * root >> 12;
    ry = ry0 * root >> 12;
  } else {
    // sqrt((1 - lambda) / lambda) as a Num.
    const i64 lambda = lambda2 >> 12;
    const i64 quotient = lambda > 0 ? ((i64{4096} - lambda) << 12) / lambda : 0;
    const i64 coef = static_cast<i64>(isqrt64(static_cast<u64>(quotient) << 12));
    // The centre offset goes to one side or the other depending on whether the large and sweep
    // flags differ.
    const i64 sign = arc.large != arc.sweep ? 1 : -1;
    ccx = sign * ((coef * scale(rx, y1, ry)) >> 12);
    ccy = sign * ((coef * scale(-ry, x1, rx)) >> 12);
  }
  if (rx < 4) rx = 4;
  if (ry < 4) ry = 4;
  const i64 cx = ((cp * ccx - sp * ccy) >> 12) + (static_cast<i64>(start.x) + end.x) / 2;
  const i64 cy = ((sp * ccx + cp * ccy) >> 12) + (static_cast<i64>(start.y) + end.y) / 2;
  auto unit = [](i64 v, i64 r) { return toNum(v * 4096 / r); };
  // The start and end angles about the centre, in degrees. delta is wrapped into one turn, then
  // forced negative for sweep 0 and positive for sweep 1.
  const Num theta1 = joints::atan2Degrees(unit(y1 - ccy, ry), unit(x1 - ccx, rx));
  const Num theta2 = joints::atan2Degrees(unit(-y1 - ccy, ry), unit(-x1 - ccx, rx));
  i64 delta = static_cast<i64>(theta2) - theta1;
  constexpr i64 kTurn = 360 * i64{kOne};
  delta %= kTurn;
  if (arc.sweep == 0 && delta > 0) delta -= kTurn;
  if (arc.sweep == 1 && delta < 0) delta += kTurn;
  // The angular step: sqrt(8 tolerance / r) radians in degrees, at least half a degree.
  const i64 r = rx > ry ? rx : ry;
  // Example: tolerance 4 and radius 4096 give 8·4·4096/4096 = 32, shifted to 131072, whose root
  // 362 is about 0.088 rad, or about 5.06 degrees.
  const i64 step = [&] {
    const i64 radians = static_cast<i64>(isqrt64(static_cast<u64>(8 * tolerance * 4096 / r) << 12));
    const i64 degrees = radians * 234684 >> 12;  // 57.2958 degrees a radian
    return degrees < kOne / 2 ? i64{kOne / 2} : degrees;
  }();
  // m inner points, from 1 to 63, are placed at theta1 + delta·i/(m+1), and the exact end point is
  // appended last.
  i64 m = magnitude64(delta) / step;
  m = m < 1 ? 1 : m > 63 ? 63 : m;
  for (i64 i = 1; i <= m && !full(); ++i) {
    const Num theta = toNum(theta1 + delta * i / (m + 1));
    const Angle t = toAngle(theta);
    const i64 ct = cos(t), st = sin(t);
    const i64 ex = rx * ct >> 12, ey = ry * st >> 12;  // the point in the arc's frame
    const i64 x = cx + ((ex * cp - ey * sp) >> 12);
    const i64 y = cy + ((ex * sp + ey * cp) >> 12);
    lineTo({toNum(x), toNum(y)});
  }
  if (!full()) lineTo(end);
}

}  // namespace

// Both values are halved until each is under 2^31, so their squares fit in 64 bits, then the root
// is shifted back. Very large inputs lose their low bits.
i64 hypot64(i64 dx, i64 dy) {
  i64 ax = magnitude64(dx), ay = magnitude64(dy);
  int shift = 0;
  while (ax >= (i64{1} << 31) || ay >= (i64{1} << 31)) {
    ax >>= 1;
    ay >>= 1;
    ++shift;
  }
  return static_cast<i64>(isqrt64(static_cast<u64>(ax * ax + ay * ay))) << shift;
}

// Tolerance is floored at 1. Segments outside the state's segment count are ignored, and work
// stops as soon as the output overflows.
void flatten(const DrawingState& state, const Shape& shape, Num tolerance, Flat& out) {
  out.pointCount = out.subpathCount = 0;
  Builder b{out, tolerance < 2 ? 1 : tolerance, {}, false};
  const int last = shape.firstSegment + shape.segmentCount;
  for (int s = shape.firstSegment; s < last && s < state.segmentCount && !b.full(); ++s) {
    const Segment& seg = state.segments[s];
    const int p = seg.point;
    auto at = [&](int k) {
      // A point index past the arrays falls back to the last point.
      const int i = p + k < kMaxPoints ? p + k : kMaxPoints - 1;
      return Pt{state.pointX[i], state.pointY[i]};
    };
    switch (seg.kind) {
      case kMove:
        b.openAt(at(0));
        b.current = at(0);
        break;
      case kLine:
        b.lineTo(at(0));
        break;
      case kQuadratic: {
        const Pt p0 = b.current, c = at(0), e = at(1);
        // The second difference p0 − 2c + e measures how far the curve bends. The points use
        // integer Bernstein weights over n², and the last point is the exact end.
        const i64 err = hypot64(i64{p0.x} - 2 * i64{c.x} + e.x, i64{p0.y} - 2 * i64{c.y} + e.y);
        const i64 n = lineCount(err, 4 * i64{b.tolerance});
        for (i64 i = 1; i <= n && !b.full(); ++i) {
          if (i == n) {
            b.lineTo(e);
            break;
          }
          const i64 u = n - i, w0 = u * u, w1 = 2 * u * i, w2 = i * i, d = n * n;
          b.lineTo({toNum((w0 * p0.x + w1 * c.x + w2 * e.x) / d),
                    toNum((w0 * p0.y + w1 * c.y + w2 * e.y) / d)});
        }
        break;
      }
      case kCubic: {
        const Pt p0 = b.current, c1 = at(0), c2 = at(1), e = at(2);
        // The larger of the two second differences, tripled, measures how far the cubic bends; the
        // weights are over n³.
        const i64 e1 = hypot64(i64{p0.x} - 2 * i64{c1.x} + c2.x, i64{p0.y} - 2 * i64{c1.y} + c2.y);
        const i64 e2 = hypot64(i64{c1.x} - 2 * i64{c2.x} + e.x, i64{c1.y} - 2 * i64{c2.y} + e.y);
        const i64 n = lineCount(3 * (e1 > e2 ? e1 : e2), 4 * i64{b.tolerance});
        for (i64 i = 1; i <= n && !b.full(); ++i) {
          if (i == n) {
            b.lineTo(e);
            break;
          }
          const i64 u = n - i, w0 = u * u * u, w1 = 3 * u * u * i, w2 = 3 * u * i * i,
                    w3 = i * i * i, d = n * n * n;
          b.lineTo({toNum((w0 * p0.x + w1 * c1.x + w2 * c2.x + w3 * e.x) / d),
                    toNum((w0 * p0.y + w1 * c1.y + w2 * c2.y + w3 * e.y) / d)});
        }
        break;
      }
      case kArc:
        // An arc index out of range uses arc 0.
        b.arcTo(state.arcs[seg.arc < kMaxArcs ? seg.arc : 0], at(0));
        break;
      case kClose:
        // A close marks the subpath and returns `current` to its first point. No closing point is
        // stored: addEdges wraps from the last point back to the first.
        if (b.open && out.subpathCount > 0) {
          Subpath& sp = out.subpaths[out.subpathCount - 1];
          sp.closed = 1;
          b.current = out.points[sp.first];
          b.open = false;
        }
        break;
      default:
        break;
    }
  }
  // A trailing move with no lines after it is dropped.
  b.dropShortLast();
}

// ---- The work and its edges ------------------------------------------------------------------

void Work::clear() {
  for (Flat& f : flats) f.clear();
  edgeCount = breakCount = piecePointCount = pieceCount = 0;
  overflow = 0;
}

// Overflow in the work itself or in any of its three flats.
bool Work::overflowed() const {
  return overflow || flats[0].overflow || flats[1].overflow || flats[2].overflow;
}

// Adds all of the points or none of them. A false result tells callers such as cutIntoCells to
// stop.
bool Work::addPiece(const Pt* points, int count, u8 tag) {
  if (count <= 0) return true;
  if (piecePointCount + static_cast<u32>(count) > kMaxPiecePoints || pieceCount >= kMaxPieces) {
    overflow = 1;
    return false;
  }
  pieces[pieceCount++] = {piecePointCount, static_cast<u16>(count), tag};
  for (int i = 0; i < count; ++i) piecePoints[piecePointCount++] = points[i];
  return true;
}

// On any shortfall, the arena is rolled back to the mark taken at the start, so nothing taken here
// stays allocated.
Work* takeWork(Arena& arena) {
  const u64 start = arena.mark();
  auto* header = static_cast<u8*>(arena.take(kWorkHeader, 8));
  Work* w = header ? new (header) Work : nullptr;
  bool ok = w != nullptr;
  for (int i = 0; i < 3 && ok; ++i) {
    Flat& f = w->flats[i];
    f.points = arena.make<Pt>(kFlatPoints);
    f.subpaths = arena.make<Subpath>(kFlatSubpaths);
    f.pointCapacity = kFlatPoints;
    f.subpathCapacity = kFlatSubpaths;
    ok = f.points && f.subpaths;
  }
  if (ok) {
    w->edges = arena.make<Edge>(kMaxEdges);
    w->breaks = arena.make<i32>(kMaxBreaks);
    w->active = arena.make<u16>(kMaxActive);
    w->activeX = arena.make<i32>(3 * kMaxActive);
    w->piecePoints = arena.make<Pt>(kMaxPiecePoints);
    w->pieces = arena.make<Piece>(kMaxPieces);
    ok = w->edges && w->breaks && w->active && w->activeX && w->piecePoints && w->pieces;
  }
  if (!ok) {
    arena.reset(start);
    return nullptr;
  }
  w->clear();
  return w;
}

void addEdge(Work& work, Pt a, Pt b, bool clip) {
  // Edges rising less than 2 units are dropped, because they add nothing to the band sweep. Each
  // kept edge is stored low end first, with winding +1 if it runs upward and −1 otherwise.
  if (magnitude64(i64{b.y} - a.y) < 2) return;
  if (work.edgeCount >= kMaxEdges) {
    work.overflow = 1;
    return;
  }
  Edge& e = work.edges[work.edgeCount++];
  const bool up = b.y > a.y;
  const Pt lo = up ? a : b, hi = up ? b : a;
  e = {lo.x, lo.y, hi.x, hi.y, static_cast<i8>(up ? 1 : -1), static_cast<u8>(clip ? 1 : 0)};
}

void addEdges(Work& work, const Flat& flat, bool clip, const Affine* map) {
  auto mapped = [&](Pt p) {
    if (!map) return p;
    // Divides by kOne, truncating toward zero, rather than shifting.
    const i64 x = (i64{map->a} * p.x + i64{map->c} * p.y) / kOne + map->tx;
    const i64 y = (i64{map->b} * p.x + i64{map->d} * p.y) / kOne + map->ty;
    return Pt{toNum(x), toNum(y)};
  };
  for (u32 s = 0; s < flat.subpathCount; ++s) {
    const Subpath& sp = flat.subpaths[s];
    if (sp.count == 0) continue;
    const Pt* pts = flat.points + sp.first;
    // Every subpath is joined back to its first point whether or not it was closed, as the fill
    // needs closed outlines.
    for (u32 i = 0; i < sp.count; ++i)
      addEdge(work, mapped(pts[i]), mapped(pts[i + 1 < sp.count ? i + 1 : 0]), clip);
  }
}

}  // namespace vk::drawing
