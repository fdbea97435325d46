// Stroking: trimming an outline to stretches of its length, and the band of quads, joins and
// caps along it, added as pieces or as edges that all wind one way.
#include "engine/art/geometry.h"
#include "engine/physics/joints.h"

namespace vk::drawing {

namespace {

Pt lerp(Pt a, Pt b, i64 t, i64 len) {
  // Moves t/len of the way from a to b in 64 bits; a zero length returns a. With a.x 0, b.x 10, t
  // 1 and len 3, x comes out as 3, since the division truncates.
  if (len == 0) return a;
  return {toNum(a.x + (i64{b.x} - a.x) * t / len), toNum(a.y + (i64{b.y} - a.y) * t / len)};
}

Pt offset(Pt p, i64 dx, i64 dy) {
  return {toNum(p.x + dx), toNum(p.y + dy)};
}

// The angle of (x, y) in degrees, from 64-bit components brought within the Num range.
Num angleOf(i64 x, i64 y) {
  // Halving both parts keeps the direction nearly unchanged while bringing them into range for
  // atan2Degrees.
  while (x > kNumMax || x < -kNumMax || y > kNumMax || y < -kNumMax) {
    x /= 2;
    y /= 2;
  }
  return joints::atan2Degrees(static_cast<Num>(y), static_cast<Num>(x));
}

// A subpath's segment i: from point i to the next, the last one back to the first.
struct SegmentAt {
  Pt a, b;
  i64 len;
};

SegmentAt segmentOf(const Flat& f, const Subpath& sp, u32 i) {
  // The last segment of a closed subpath wraps to its first point.
  const Pt a = f.points[sp.first + i], b = f.points[sp.first + (i + 1 < sp.count ? i + 1 : 0)];
  return {a, b, hypot64(i64{b.x} - a.x, i64{b.y} - a.y)};
}

u32 segmentCount(const Subpath& sp) {
  // n points give n - 1 segments when open and n when closed; fewer than two points give none.
  if (sp.count < 2) return 0;
  return sp.closed ? sp.count : sp.count - 1;
}

}  // namespace

void Stroker::piece(const Pt* points, int count) {
  // Fewer than three points enclose no area and are dropped.
  if (count < 3) return;
  if (mode == 0) {
    work.addPiece(points, count, kPieceStroke);
    return;
  }
  // Twice the signed area, by the shoelace sum. When it is negative the edges are taken backwards,
  // so every piece winds the same way; the triangle (0,0), (1,0), (0,1) sums to +1 and goes
  // forward.
  i64 area = 0;
  for (int i = 0; i < count; ++i) {
    const Pt a = points[i], b = points[(i + 1) % count];
    area += i64{a.x} * b.y - i64{b.x} * a.y;
  }
  for (int i = 0; i < count; ++i) {
    const Pt a = points[i];
    const Pt b = area < 0 ? points[(i + count - 1) % count] : points[(i + 1) % count];
    addEdge(work, a, b, false);
  }
}

void Stroker::fan(Pt p, Num startAngle, Num sweep) {
  // A floor of 4 keeps the division defined when the half-width is zero.
  const i64 r = half > 4 ? half : 4;
  // The step in radians is sqrt(8·tolerance/r), the angle whose chord strays from a circle of
  // radius r by the tolerance, worked in 12-bit fixed point.
  const i64 radians =
      static_cast<i64>(isqrt64(static_cast<u64>(8 * i64{tolerance} * 4096 / r) << 12));
  i64 step = radians * 234684 >> 12;  // 57.2958 degrees a radian
  // Steps under 4 degrees are raised to 4, and the step count just below is kept within 1 to 31.
  if (step < 4 * kOne) step = 4 * kOne;
  i64 m = (sweep < 0 ? -i64{sweep} : i64{sweep}) / step;
  m = m < 1 ? 1 : m > 31 ? 31 : m;
  // The centre plus up to nine rim points. A full polygon is emitted, and the next starts from its
  // last rim point, so neighbouring pieces share an edge.
  Pt poly[10];
  poly[0] = p;
  int held = 0;  // rim points in the polygon being built
  // m + 2 rim points cover the sweep in m + 1 equal steps, both ends included. For m = 1 the
  // angles are start, start + sweep/2 and start + sweep, which make one four-point piece.
  for (i64 i = 0; i <= m + 1; ++i) {
    const Angle a = toAngle(toNum(startAngle + i64{sweep} * i / (m + 1)));
    const Pt rim = offset(p, i64{half} * cos(a) >> 12, i64{half} * sin(a) >> 12);
    poly[1 + held++] = rim;
    if (held == 9 || i == m + 1) {
      piece(poly, held + 1);
      poly[1] = rim;
      held = 1;
    }
  }
}

void Stroker::capAt(Pt p, Num ux, Num uy) {
  // (ux, uy) points outward from the line's end, and (nx, ny) is its normal scaled by half the
  // width.
  const i64 nx = -i64{uy} * half >> 12, ny = i64{ux} * half >> 12;
  if (cap == kCapSquare) {
    // A square cap reaches half the width beyond the end.
    const i64 ex = i64{ux} * half >> 12, ey = i64{uy} * half >> 12;
    const Pt quad[4] = {offset(p, -nx, -ny), offset(p, nx, ny), offset(p, nx + ex, ny + ey),
                        offset(p, -nx + ex, -ny + ey)};
    piece(quad, 4);
  } else if (cap == kCapRound) {
    // A round cap is a half turn starting from the -n side.
    fan(p, angleOf(-nx, -ny), 180 * kOne);
  }
}

void Stroker::joinAt(Pt p, Num ux0, Num uy0, Num ux1, Num uy1) {
  // Cross and dot products of the two unit directions, in 12-bit fixed point.
  const i64 cross = (i64{ux0} * uy1 - i64{uy0} * ux1) >> 12;
  const i64 dot = (i64{ux0} * ux1 + i64{uy0} * uy1) >> 12;
  // A nearly straight continuation needs no join: |cross| is at most 7/4096 and the directions
  // point forward.
  if ((cross < 0 ? -cross : cross) <= 7 && dot > 0) return;
  // s picks the outer side of the turn, where the two bands leave a gap; a and b are their corners
  // on that side.
  const i64 s = cross <= 0 ? 1 : -1;
  const i64 n0x = -uy0, n0y = ux0, n1x = -uy1, n1y = ux1;
  const Pt a = offset(p, s * half * n0x >> 12, s * half * n0y >> 12);
  const Pt b = offset(p, s * half * n1x >> 12, s * half * n1y >> 12);
  if (join == kJoinRound) {
    const Num a0 = angleOf(i64{a.x} - p.x, i64{a.y} - p.y);
    const Num a1 = angleOf(i64{b.x} - p.x, i64{b.y} - p.y);
    // The sweep is brought within ±180 degrees so the fan takes the short way round.
    i64 sweep = i64{a1} - a0;
    if (sweep > 180 * kOne) sweep -= 360 * kOne;
    if (sweep < -180 * kOne) sweep += 360 * kOne;
    fan(p, a0, static_cast<Num>(sweep));
    return;
  }
  if (join == kJoinMiter) {
    // The miter runs along the bisector of the two outer normals. When the normals nearly cancel
    // (bisector length under 5), it falls back to a bevel.
    const i64 mx = s * (n0x + n1x), my = s * (n0y + n1y);
    const i64 ml = hypot64(mx, my);
    if (ml >= 5) {
      const i64 vx = mx * 4096 / ml, vy = my * 4096 / ml;
      const i64 c = (vx * s * n0x + vy * s * n0y) >> 12;
      // c is the cosine of half the angle between the normals, and reach = half/c is the distance
      // to the corner. The miter is kept only while 1/c stays under miterLimit: at a right angle c
      // is about 0.707·kOne, so a limit of 2·kOne passes and the corner lies about 1.41
      // half-widths out.
      if (miterLimit > 0 && c > 0 && c * miterLimit > i64{kOne} * kOne) {
        const i64 reach = i64{half} * 4096 / c;
        const Pt corner = offset(p, vx * reach >> 12, vy * reach >> 12);
        const Pt poly[4] = {p, a, corner, b};
        piece(poly, 4);
        return;
      }
    }
  }
  // The bevel: a triangle filling the gap between the two outer corners.
  const Pt tri[3] = {p, a, b};
  piece(tri, 3);
}

void Stroker::stroke(const Flat& flat) {
  // Stops between subpaths once the work buffer has overflowed.
  for (u32 s = 0; s < flat.subpathCount && !work.overflowed(); ++s) {
    const Subpath& sp = flat.subpaths[s];
    const u32 segments = segmentCount(sp);
    bool drawn = false;
    Num firstX = 0, firstY = 0, lastX = 0, lastY = 0;
    for (u32 i = 0; i < segments; ++i) {
      const SegmentAt seg = segmentOf(flat, sp, i);
      // Zero-length segments are skipped and don't count as drawn, so joins link the nearest real
      // segments.
      if (seg.len == 0) continue;
      const Num ux = toNum((i64{seg.b.x} - seg.a.x) * 4096 / seg.len);
      const Num uy = toNum((i64{seg.b.y} - seg.a.y) * 4096 / seg.len);
      if (drawn) {
        joinAt(seg.a, lastX, lastY, ux, uy);
      } else {
        firstX = ux;
        firstY = uy;
        // The start cap points backward along the first real segment.
        if (!sp.closed) capAt(seg.a, -ux, -uy);
      }
      const i64 nx = -i64{uy} * half >> 12, ny = i64{ux} * half >> 12;
      i64 k = 1;
      // With a cell size, a long segment is split into up to 64 quads; a length of 10 cells gives
      // 11.
      if (cell > 0) {
        const i64 cuts = seg.len / cell;
        k = (cuts > 63 ? 63 : cuts) + 1;
      }
      for (i64 j = 0; j < k; ++j) {
        const Pt p0 = lerp(seg.a, seg.b, j, k), p1 = lerp(seg.a, seg.b, j + 1, k);
        const Pt quad[4] = {offset(p0, nx, ny), offset(p0, -nx, -ny), offset(p1, -nx, -ny),
                            offset(p1, nx, ny)};
        piece(quad, 4);
      }
      lastX = ux;
      lastY = uy;
      drawn = true;
    }
    // A subpath with no real segment draws nothing, not even caps.
    if (!drawn) continue;
    // A closed subpath joins its last direction back to its first, at its first point; an open one
    // caps its last point.
    if (sp.closed)
      joinAt(flat.points[sp.first], lastX, lastY, firstX, firstY);
    else
      capAt(flat.points[sp.first + sp.count - 1], lastX, lastY);
  }
}

void trim(const Flat& flat, Num start, Num end, Num offsetBy, Flat& out) {
  // The output is emptied first, so an empty span or a zero-length outline leaves it empty.
  out.pointCount = out.subpathCount = 0;
  // The order of start and end doesn't matter. The offset shifts the start, which is wrapped into
  // 0..kOne.
  const i64 lo = start < end ? start : end;
  const i64 span = start < end ? i64{end} - start : i64{start} - end;
  i64 begin = (lo + offsetBy) % kOne;
  if (begin < 0) begin += kOne;
  i64 total = 0;
  for (u32 s = 0; s < flat.subpathCount; ++s) {
    const Subpath& sp = flat.subpaths[s];
    for (u32 i = 0, n = segmentCount(sp); i < n; ++i) total += segmentOf(flat, sp, i).len;
  }
  if (span <= 0 || total <= 0) return;
  // A span of kOne or more keeps the whole outline, with closed subpaths still closed.
  if (span >= kOne) {
    // The whole outline, as it stands.
    for (u32 s = 0; s < flat.subpathCount; ++s) {
      if (out.subpathCount >= out.subpathCapacity ||
          out.pointCount + flat.subpaths[s].count > out.pointCapacity) {
        out.overflow = 1;
        return;
      }
      const Subpath& sp = flat.subpaths[s];
      out.subpaths[out.subpathCount++] = {out.pointCount, sp.count, sp.closed};
      for (u32 i = 0; i < sp.count; ++i) out.points[out.pointCount++] = flat.points[sp.first + i];
    }
    return;
  }
  // Converts a fraction of kOne into a distance along the total length.
  auto at = [&](i64 fraction) { return total * fraction / kOne; };
  auto push = [&](Pt p) {
    if (out.pointCount >= out.pointCapacity) {
      out.overflow = 1;
      return false;
    }
    out.points[out.pointCount++] = p;
    out.subpaths[out.subpathCount - 1].count++;
    return true;
  };
  // Emits the part of the outline between distances from and to. It walks the segments in order,
  // with d the distance covered so far; every subpath it emits is open.
  auto stretch = [&](i64 from, i64 to) {
    i64 d = 0;
    for (u32 s = 0; s < flat.subpathCount; ++s) {
      const Subpath& sp = flat.subpaths[s];
      bool endedAtEnd = false;  // the last piece of this subpath reached its segment's end
      i64 lastSegment = -2;
      for (u32 i = 0, n = segmentCount(sp); i < n; ++i) {
        const SegmentAt seg = segmentOf(flat, sp, i);
        if (seg.len == 0) continue;
        const i64 o0 = from > d ? from : d;
        const i64 o1 = to < d + seg.len ? to : d + seg.len;
        if (o1 > o0) {
          const i64 t0 = o0 - d, t1 = o1 - d;
          // A piece that starts at its segment's start continues the previous output subpath when
          // the segment just before it, in the same subpath, ended at its own end. The -2 keeps
          // segment 0 from ever counting as a continuation.
          const bool goesOn = t0 == 0 && endedAtEnd && lastSegment == i64{i} - 1;
          if (!goesOn) {
            if (out.subpathCount >= out.subpathCapacity) {
              out.overflow = 1;
              return;
            }
            out.subpaths[out.subpathCount++] = {out.pointCount, 0, 0};
            if (!push(lerp(seg.a, seg.b, t0, seg.len))) return;
          }
          if (!push(lerp(seg.a, seg.b, t1, seg.len))) return;
          endedAtEnd = t1 == seg.len;
          lastSegment = i;
        }
        d += seg.len;
      }
    }
  };
  // A stretch that runs past the end wraps to the start. Start 0.2, end 0.6 and offset 0.7 give
  // begin 0.9 and span 0.4, so the pieces are 0.9..1.0 and 0..0.3 of the total length, emitted as
  // two subpaths.
  const i64 stop = begin + span;
  stretch(at(begin), at(stop < kOne ? stop : kOne));
  if (stop > kOne && !out.overflow) stretch(0, at(stop - kOne));
}

}  // namespace vk::drawing
