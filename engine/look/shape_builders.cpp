// The simple solids' meshes, in the entity's own space (4096 = 1 m). Every product goes
// through `mulNum`; a division by a half size that is 0 or less is skipped, so that a flat
// shape keeps finite normals instead of `divNum`'s largest value.
#include "engine/look/shape_builders.h"

#include "engine/core/mesh_builder.h"

namespace vk::builders {

namespace {

constexpr Angle kTurn = 65536;
constexpr Angle kHalfTurn = 0x8000;
constexpr Angle kQuarterTurn = 0x4000;
// Below this length (in Num) a rounded box's offset has no direction of its own.
constexpr Num kLeastOffset = 3;

Vec3 times(Vec3 v, Num k) {
  return {mulNum(v.x, k), mulNum(v.y, k), mulNum(v.z, k)};
}

// A unit axis (-1, 0 or 1 a component) times each half size.
Num signed1(i8 sign, Num h) {
  return sign > 0 ? h : sign < 0 ? wrapNeg(h) : 0;
}
Vec3 along(const i8* axis, Vec3 half) {
  return {signed1(axis[0], half.x), signed1(axis[1], half.y), signed1(axis[2], half.z)};
}
Vec3 unit(const i8* axis) {
  return along(axis, {kOne, kOne, kOne});
}

// v / h, left undivided when the half size is 0 or less.
Num over(Num v, Num h) {
  return h > 0 ? divNum(v, h) : v;
}
Vec3 over(Vec3 v, Vec3 half) {
  return {over(v.x, half.x), over(v.y, half.y), over(v.z, half.z)};
}

// The angle of step `k` of `steps` through `span`, truncated as the table is read.
Angle stepAngle(int k, Angle span, int steps) {
  return static_cast<Angle>(static_cast<i64>(k) * span / steps);
}

u16 index(int i) {
  return static_cast<u16>(i);
}

// Rows of `across` vertices from `first`, joined cell by cell as a tiled face is.
void cells(Dyn& dyn, int first, int across, bool useTri) {
  for (int i = 0; i + 1 < across; ++i) {
    for (int j = 0; j + 1 < across; ++j) {
      const int e = first + i * across + j;
      if (useTri) {
        dyn.tri(index(e), index(e + 1), index(e + across + 1));
        dyn.tri(index(e), index(e + across + 1), index(e + across));
      } else {
        dyn.face(index(e), index(e + 1), index(e + across + 1));
        dyn.face(index(e), index(e + across + 1), index(e + across));
      }
    }
  }
}

// Whether (p1 - p0) x (p2 - p0) points the same way as n. Exact: the differences are cut to
// 24 bits only when they are longer, so that the triple product fits 64 bits.
bool facesAlong(Vec3 p0, Vec3 p1, Vec3 p2, Vec3 n) {
  i64 d[6] = {i64{p1.x} - p0.x, i64{p1.y} - p0.y, i64{p1.z} - p0.z,
              i64{p2.x} - p0.x, i64{p2.y} - p0.y, i64{p2.z} - p0.z};
  i64 most = 0;
  for (i64 v : d) most |= v < 0 ? -v : v;
  int shift = 0;
  while ((most >> shift) >= (i64{1} << 24)) ++shift;
  for (i64& v : d) v >>= shift;
  const i64 cx = d[1] * d[5] - d[2] * d[4];
  const i64 cy = d[2] * d[3] - d[0] * d[5];
  const i64 cz = d[0] * d[4] - d[1] * d[3];
  return cx * n.x + cy * n.y + cz * n.z > 0;
}

}  // namespace

void tiled(Dyn& dyn, Vec3 centre, Vec3 u, Vec3 v, Vec3 normal, int tiles, const u8* rgb,
           bool useTri, const u8* bottomRgb) {
  const int t = tiles < 0 ? 0 : tiles;
  const int first = dyn.vertexCount;
  for (int i = 0; i <= t; ++i) {
    // Row and column parameters run from -1.0 to +1.0; a face of no tiles is its centre.
    const Num s = t == 0 ? 0 : static_cast<Num>((-i64{t} * 4096 + i64{i} * 8192) / t);
    u8 colour[3] = {rgb[0], rgb[1], rgb[2]};
    if (bottomRgb != nullptr && t > 0) {
      const i64 f = i64{i} * 4096 / t;
      for (int c = 0; c < 3; ++c) {
        const i64 mixed = bottomRgb[c] + (((i64{rgb[c]} - bottomRgb[c]) * f) >> 12);
        colour[c] = static_cast<u8>(mixed < 0 ? 0 : mixed > 255 ? 255 : mixed);
      }
    }
    const Vec3 row = wrapAdd(centre, times(v, s));
    for (int j = 0; j <= t; ++j) {
      const Num c = t == 0 ? 0 : static_cast<Num>((-i64{t} * 4096 + i64{j} * 8192) / t);
      dyn.point(wrapAdd(row, times(u, c)), normal, colour[0], colour[1], colour[2]);
    }
  }
  cells(dyn, first, t + 1, useTri);
}

void box(Dyn& dyn, Vec3 half, int tiles, const u8* rgb) {
  for (const BoxFace& f : kBoxFaces) {
    tiled(dyn, along(f.normal, half), along(f.u, half), along(f.v, half), unit(f.normal), tiles,
          rgb, false, nullptr);
  }
}

void sphere(Dyn& dyn, Vec3 half, int segments, const u8* rgb) {
  const int n = segments, bands = segments / 2;
  if (bands < 1) return;
  const int first = dyn.vertexCount;

  // Rings from the top pole down, each with its seam vertex repeated.
  for (int i = 0; i <= bands; ++i) {
    const Angle p = stepAngle(i, kHalfTurn, bands);
    const Num sp = sin(p), cp = cos(p);
    for (int j = 0; j <= n; ++j) {
      const Angle q = stepAngle(j, kTurn, n);
      const Num a = mulNum(sp, sin(q)), b = mulNum(sp, cos(q));
      const Vec3 at = {mulNum(half.x, a), mulNum(half.y, cp), mulNum(half.z, b)};
      // The ellipsoid's normal: the unit sphere's divided by the half sizes.
      const Vec3 normal = normalize(over({a, cp, b}, half));
      dyn.point(at, normal, rgb[0], rgb[1], rgb[2]);
    }
  }

  // The bands; the first and last meet a pole, one triangle a segment.
  const int ring = n + 1;
  for (int i = 0; i < bands; ++i) {
    const int a = first + i * ring, b = a + ring;
    for (int j = 0; j < n; ++j) {
      if (i == 0) {
        dyn.face(index(a + j + 1), index(b + j), index(b + j + 1));
      } else if (i == bands - 1) {
        dyn.face(index(a + j), index(b + j), index(a + j + 1));
      } else {
        dyn.face(index(a + j), index(b + j), index(a + j + 1));
        dyn.face(index(a + j + 1), index(b + j), index(b + j + 1));
      }
    }
  }
}

void turned(Dyn& dyn, Vec3 half, int segments, bool cone, const u8* rgb) {
  const int n = segments;
  if (n < 1) return;
  const u8 r = rgb[0], g = rgb[1], b = rgb[2];
  const Num lean = cone ? 2048 : 0;
  const Vec3 apex = {0, half.y, 0};
  const Num low = wrapNeg(half.y);
  auto rim = [&](Angle q, Num y) {
    return Vec3{mulNum(half.x, sin(q)), y, mulNum(half.z, cos(q))};
  };
  auto side = [&](Angle q) { return normalize(over(normalize({sin(q), lean, cos(q)}), half)); };

  // The side, segment by segment.
  for (int k = 0; k < n; ++k) {
    const Angle q0 = stepAngle(k, kTurn, n), q1 = stepAngle(k + 1, kTurn, n);
    const Vec3 n0 = side(q0), n1 = side(q1);
    const u16 b0 = dyn.point(rim(q0, low), n0, r, g, b);
    const u16 b1 = dyn.point(rim(q1, low), n1, r, g, b);
    const u16 t1 = dyn.point(cone ? apex : rim(q1, half.y), n1, r, g, b);
    const u16 t0 = dyn.point(cone ? apex : rim(q0, half.y), n0, r, g, b);
    dyn.face(b0, b1, t1);
    if (!cone) dyn.face(b0, t1, t0);
  }

  // The caps: the bottom always, the top for a cylinder.
  for (int cap = 0; cap < (cone ? 1 : 2); ++cap) {
    const bool top = cap == 1;
    const Num y = top ? half.y : low;
    const Vec3 normal = {0, top ? kOne : -kOne, 0};
    const u16 c = dyn.point({0, y, 0}, normal, r, g, b);
    for (int k = 0; k < n; ++k) {
      const u16 e0 = dyn.point(rim(stepAngle(k, kTurn, n), y), normal, r, g, b);
      const u16 e1 = dyn.point(rim(stepAngle(k + 1, kTurn, n), y), normal, r, g, b);
      if (top) {
        dyn.face(c, e0, e1);
      } else {
        dyn.face(c, e1, e0);
      }
    }
  }
}

void polygon(Dyn& dyn, const Vec3* points, int count, Vec3 normal, const u8* rgb) {
  const int first = dyn.vertexCount;
  for (int i = 0; i < count; ++i) dyn.point(points[i], normal, rgb[0], rgb[1], rgb[2]);
  if (count < 3) return;
  const bool forward = facesAlong(points[0], points[1], points[2], normal);
  for (int k = 1; k + 1 < count; ++k) {
    if (forward) {
      dyn.face(index(first), index(first + k), index(first + k + 1));
    } else {
      dyn.face(index(first), index(first + k + 1), index(first + k));
    }
  }
}

void gable(Dyn& dyn, Vec3 half, const u8* rgb) {
  const Num hx = half.x, hy = half.y, hz = half.z;
  const Num nx = wrapNeg(hx), ny = wrapNeg(hy), nz = wrapNeg(hz);
  const Vec3 s = normalize({wrapAdd(hy, hy), hx, 0});
  const Vec3 right[4] = {{hx, ny, nz}, {hx, ny, hz}, {0, hy, hz}, {0, hy, nz}};
  const Vec3 left[4] = {{nx, ny, nz}, {nx, ny, hz}, {0, hy, hz}, {0, hy, nz}};
  const Vec3 front[3] = {{nx, ny, hz}, {hx, ny, hz}, {0, hy, hz}};
  const Vec3 back[3] = {{nx, ny, nz}, {hx, ny, nz}, {0, hy, nz}};
  const Vec3 floor[4] = {{nx, ny, nz}, {hx, ny, nz}, {hx, ny, hz}, {nx, ny, hz}};
  polygon(dyn, right, 4, {s.x, s.y, 0}, rgb);
  polygon(dyn, left, 4, {wrapNeg(s.x), s.y, 0}, rgb);
  polygon(dyn, front, 3, {0, 0, kOne}, rgb);
  polygon(dyn, back, 3, {0, 0, -kOne}, rgb);
  polygon(dyn, floor, 4, {0, -kOne, 0}, rgb);
}

void roundedBox(Dyn& dyn, Vec3 half, Num r, int cellCount, const u8* rgb) {
  if (cellCount < 1) return;
  const int k = cellCount + 1;
  const Vec3 inner = wrapSub(half, {r, r, r});
  auto clampInto = [](Num v, Num h) {
    const Num lo = wrapNeg(h);
    return v < lo ? lo : v > h ? h : v;
  };

  for (const BoxFace& f : kBoxFaces) {
    const int first = dyn.vertexCount;
    const Vec3 normal = unit(f.normal);
    for (int y = 0; y < k; ++y) {
      // -cos over half a turn: from -1 to +1, denser toward the edges.
      const Num v = wrapNeg(cos(stepAngle(y, kHalfTurn, cellCount)));
      for (int x = 0; x < k; ++x) {
        const Num u = wrapNeg(cos(stepAngle(x, kHalfTurn, cellCount)));
        // The point on the outer box, the nearest point of the inner box, and between them
        // the direction the rounded surface faces.
        const Num sum[3] = {f.normal[0] * kOne + f.u[0] * u + f.v[0] * v,
                            f.normal[1] * kOne + f.u[1] * u + f.v[1] * v,
                            f.normal[2] * kOne + f.u[2] * u + f.v[2] * v};
        const Vec3 p = {mulNum(sum[0], half.x), mulNum(sum[1], half.y), mulNum(sum[2], half.z)};
        const Vec3 c = {clampInto(p.x, inner.x), clampInto(p.y, inner.y), clampInto(p.z, inner.z)};
        const Vec3 d = wrapSub(p, c);
        const Num length = vk::length(d);
        const Vec3 direction = length < kLeastOffset ? normal : times(d, divNum(kOne, length));
        dyn.point(wrapAdd(c, times(direction, r)), direction, rgb[0], rgb[1], rgb[2]);
      }
    }
    cells(dyn, first, k, false);
  }
}

void roundedCylinder(Dyn& dyn, Vec3 half, Num r, int segments, int edgePoints, const u8* rgb) {
  const int n = segments, e = edgePoints;
  if (n < 1 || e < 2) return;
  const Num m = half.x < half.z ? half.x : half.z;
  const Num o = m > 0 ? divNum(r, m) : 0;

  // The profile: radial factor, height and the normal's radial and upward parts, from the
  // bottom centre round both rounded rims to the top centre.
  struct Point {
    Num radial, height, nr, ny;
  };
  constexpr int kMostEdgePoints = 64;
  if (e > kMostEdgePoints) return;
  Point profile[2 * kMostEdgePoints + 2];
  int count = 0;
  profile[count++] = {0, wrapNeg(half.y), 0, -kOne};
  for (int k = 0; k < e; ++k) {
    const Angle a = stepAngle(k, kQuarterTurn, e - 1);
    const Num sa = sin(a), ca = cos(a);
    profile[count++] = {wrapAdd(wrapSub(kOne, o), mulNum(o, sa)),
                        wrapSub(wrapAdd(wrapNeg(half.y), r), mulNum(r, ca)), sa, wrapNeg(ca)};
  }
  for (int k = 0; k < e; ++k) {
    const Angle a = stepAngle(k, kQuarterTurn, e - 1);
    const Num sa = sin(a), ca = cos(a);
    profile[count++] = {wrapAdd(wrapSub(kOne, o), mulNum(o, ca)),
                        wrapAdd(wrapSub(half.y, r), mulNum(r, sa)), ca, sa};
  }
  profile[count++] = {0, half.y, 0, kOne};

  // Each profile point turned into a ring.
  const int first = dyn.vertexCount;
  for (int i = 0; i < count; ++i) {
    const Point& pt = profile[i];
    const Num outward = mulNum(m, pt.nr);
    for (int j = 0; j <= n; ++j) {
      const Angle q = stepAngle(j, kTurn, n);
      const Num sq = sin(q), cq = cos(q);
      const Vec3 at = {mulNum(mulNum(pt.radial, sq), half.x), pt.height,
                       mulNum(mulNum(pt.radial, cq), half.z)};
      const Vec3 normal =
          normalize({over(mulNum(outward, sq), half.x), pt.ny, over(mulNum(outward, cq), half.z)});
      dyn.point(at, normal, rgb[0], rgb[1], rgb[2]);
    }
  }
  const int ring = n + 1;
  for (int i = 0; i + 1 < count; ++i) {
    const int a = first + i * ring, b = a + ring;
    for (int j = 0; j < n; ++j) {
      dyn.face(index(a + j), index(b + j + 1), index(a + j + 1));
      dyn.face(index(a + j), index(b + j), index(b + j + 1));
    }
  }
}

}  // namespace vk::builders
