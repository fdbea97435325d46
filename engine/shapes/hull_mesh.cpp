// Meshing a read hard-surface shape. Lofts share their ring vertices between neighbouring
// triangles and cylinders their side vertices, so those shade smooth; every other face, cap
// and chamfer has vertices of its own and shades flat.
//
// Lengths are millimetres of the shape; a plan may hold numbers up to 2^31 mm, so points are
// carried in 64 bits and the products of two differences (cross products, areas) in 128.
#include "engine/shapes/hull_mesh.h"

namespace vk::hulltext {

namespace {

__extension__ typedef __int128 i128;
__extension__ typedef unsigned __int128 u128;

// Sixteen points make ringPoint's step of 4096 add up to 65536, the full turn that segmentAngle
// also divides, and keep k & (kRing - 1) a wrap round the ring; wingMesh builds its foil rings at
// this size too, through stations 0 to 8.
constexpr int kRing = 16;      // points round a loft section
constexpr int kSegments = 12;  // round a cylinder, lathe or disc
constexpr int kMaxEars = 400;
constexpr i64 kFar = (i64{1} << 47) - 1;  // a ring direction that never meets a side
// The largest i16: Out::point clamps each scaled coordinate to ±32767 before storing it in the
// vertex's 16-bit fields.
constexpr i64 kVertexLimit = 32767;

i64 absolute(i64 v) {
  return v < 0 ? -v : v;
}

i64 least(i64 a, i64 b) {
  return a < b ? a : b;
}

// Floor of the square root.
u64 root(u128 v) {
  // Values that fit in 64 bits go to isqrt64. Wider ones take the digit-by-digit method: it starts
  // from the highest power of four not above v and settles one result bit per step, so it needs at
  // most 64 rounds. Example: v = 2^66 gives 2^33.
  if (v >> 64 == 0) return isqrt64(static_cast<u64>(v));
  u128 result = 0;
  u128 bit = u128{1} << 126;
  while (bit > v) bit >>= 2;
  while (bit != 0) {
    if (v >= result + bit) {
      v -= result + bit;
      result = (result >> 1) + bit;
    } else {
      result >>= 1;
    }
    bit >>= 2;
  }
  return static_cast<u64>(result);
}

// A row of a Q14 matrix times a vector, rounded to nearest.
i64 row(const i32* m, const i64 v[3]) {
  const i128 sum = static_cast<i128>(m[0]) * v[0] + static_cast<i128>(m[1]) * v[1] +
                   static_cast<i128>(m[2]) * v[2];
  // Adding half of 2^14 before the arithmetic shift rounds ties upward: a sum of 24576 (1.5 in
  // Q14) gives 2, and one of -24576 gives -1.
  return static_cast<i64>((sum + 8192) >> 14);
}

i64 clampTo(i64 v, i64 limit) {
  return v > limit ? limit : v < -limit ? -limit : v;
}

void set(i64 out[3], i64 x, i64 y, i64 z) {
  out[0] = x;
  out[1] = y;
  out[2] = z;
}

// (b - a) x (c - a).
void cross(const i64 a[3], const i64 b[3], const i64 c[3], i128 out[3]) {
  const i128 u[3] = {static_cast<i128>(b[0]) - a[0], static_cast<i128>(b[1]) - a[1],
                     static_cast<i128>(b[2]) - a[2]};
  const i128 v[3] = {static_cast<i128>(c[0]) - a[0], static_cast<i128>(c[1]) - a[1],
                     static_cast<i128>(c[2]) - a[2]};
  out[0] = u[1] * v[2] - u[2] * v[1];
  out[1] = u[2] * v[0] - u[0] * v[2];
  out[2] = u[0] * v[1] - u[1] * v[0];
}

// The sign of a cross product dotted with a normal. Points lie within 2^33 mm and normals
// within 2^34, so the sum stays far inside 128 bits.
int dotSign(const i128 c[3], const i64 n[3]) {
  const i128 sum = c[0] * n[0] + c[1] * n[1] + c[2] * n[2];
  return sum < 0 ? -1 : sum > 0 ? 1 : 0;
}

// ---- Lofts ----------------------------------------------------------------------------------

// Ring point k of section j of a loft, in the loft's own space.
void ringPoint(const Hull& hull, const Loft& loft, int j, int k, i64 out[3]) {
  // Sections before the first or past the last clamp to the end ones, so loftMesh can ask for
  // neighbours -1 and count at the ends without a test of its own.
  if (j < 0) j = 0;
  if (j > loft.count - 1) j = loft.count - 1;
  const Section& s = hull.sections[loft.first + j];
  // Point k sits at k sixteenths of a turn, so k = 4 gives 16384, a quarter turn; the shifts by 14
  // below take sine and cosine as Q14.
  const int angle = 4096 * (k & (kRing - 1));
  const i64 c = cosine(angle), sn = sine(angle);
  const i64 a = s.w / 2, b = s.h / 2, e = s.bevel;
  i64 x = 0, y = 0;
  // A circle section is an ellipse of half sizes w/2 and h/2, each axis scaled by its own half.
  if (s.shape == kCircleSection) {
    x = (a * c) >> 14;
    y = (b * sn) >> 14;
  } else if (s.shape == kRectSection || s.shape == kRoundedSection) {
    // For rectangles, t is how far the ray from the middle runs before it meets a side:
    // a·16384/|c| for the upright sides, b·16384/|s| for the flat ones, whichever is nearer; kFar
    // stands in when the ray runs parallel to a side. Example: a = 100 and b = 50 at point 2 (c =
    // s ≈ 11585) give 141 and 70, so t = 70 and the point is about (49, 49).
    i64 t = kFar;
    if (c != 0) t = least(t, a * 16384 / absolute(c));
    if (sn != 0) t = least(t, b * 16384 / absolute(sn));
    if (s.shape == kRectSection && e > 0) {
      // A bevelled rectangle cuts each corner with the line |x| + |y| = a + b - e, which the ray
      // meets at (a + b - e)·16384/(|c| + |s|); the nearer of that and the sides wins.
      t = least(t, (a + b - e) * 16384 / (absolute(c) + absolute(sn)));
    }
    x = static_cast<i64>((static_cast<i128>(t) * c) >> 14);
    y = static_cast<i64>((static_cast<i128>(t) * sn) >> 14);
    // A rounded rectangle keeps the rectangle's point unless it lands in a corner square past a -
    // e and b - e. There the ray is met with the corner's circle of radius e about (cx, cy), the
    // corner centre on the point's side.
    if (s.shape == kRoundedSection && e > 0 && absolute(x) > a - e && absolute(y) > b - e) {
      const i64 cx = c < 0 ? -(a - e) : a - e;
      const i64 cy = sn < 0 ? -(b - e) : b - e;
      const i64 k2 = (cx * c + cy * sn) >> 14;
      const i128 q = static_cast<i128>(k2) * k2 - static_cast<i128>(cx) * cx -
                     static_cast<i128>(cy) * cy + static_cast<i128>(e) * e;
      // Solving |t·d - C|² = e² for the ray's unit direction d gives t = k2 + √(k2² - |C|² + e²),
      // where k2 = C·d; when the root's argument is not positive, the ray misses the circle and
      // its nearest approach k2 is taken.
      const i64 distance = q <= 0 ? k2 : k2 + static_cast<i64>(root(static_cast<u128>(q)));
      x = static_cast<i64>((static_cast<i128>(c) * distance) >> 14);
      y = static_cast<i64>((static_cast<i128>(sn) * distance) >> 14);
    }
  }
  set(out, x, y + s.up, s.z);
}

// Emits one ring of kRing shared vertices per section, then the triangles between successive
// rings, then a flat cap at each end; a section shape other than circle, rectangle or rounded
// leaves every ring point on the loft's axis.
void loftMesh(Out& out, const Hull& hull, const Loft& loft) {
  const int n = loft.count;
  if (n < 1) return;
  const u32 base = out.vertexCount;
  // Three rings at a time: the section before, this one and the next (clamped at the ends).
  i64 rings[3][kRing][3];
  const auto fill = [&](i64(*ring)[3], int j) {
    for (int k = 0; k < kRing; ++k) ringPoint(hull, loft, j, k, ring[k]);
  };
  // Ring -1 clamps to section 0, so at the first section the back neighbour is the section itself
  // and the normal below becomes a one-sided difference; the same happens ahead at the last
  // section.
  fill(rings[0], -1);
  fill(rings[1], 0);
  fill(rings[2], 1);
  for (int j = 0; j < n; ++j) {
    if (j > 0) {
      for (int k = 0; k < kRing; ++k) {
        for (int a = 0; a < 3; ++a) {
          rings[0][k][a] = rings[1][k][a];
          rings[1][k][a] = rings[2][k][a];
        }
      }
      fill(rings[2], j + 1);
    }
    for (int k = 0; k < kRing; ++k) {
      const i64* p = rings[1][k];
      const i64* right = rings[1][(k + 1) % kRing];
      const i64* left = rings[1][(k + kRing - 1) % kRing];
      const i64* ahead = rings[2][k];
      const i64* back = rings[0][k];
      // The normal is the cross product of two central differences: round the ring (right minus
      // left) and along the loft (ahead minus back). A one-section loft has ahead equal to back,
      // so the cross product is zero and the fallback normal along z is used.
      const i128 u[3] = {static_cast<i128>(right[0]) - left[0],
                         static_cast<i128>(right[1]) - left[1],
                         static_cast<i128>(right[2]) - left[2]};
      const i128 v[3] = {static_cast<i128>(ahead[0]) - back[0],
                         static_cast<i128>(ahead[1]) - back[1],
                         static_cast<i128>(ahead[2]) - back[2]};
      i128 c[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
      i64 normal[3] = {0, 0, j == 0 ? -1 : 1};
      if (c[0] != 0 || c[1] != 0 || c[2] != 0) {
        // Brought within 2^30 by the least power of two, so that squares sum within 64 bits.
        const i128 limit = i128{1} << 30;
        i128 most = 0;
        for (const i128 part : c) {
          const i128 m = part < 0 ? -part : part;
          if (m > most) most = m;
        }
        if (most >= limit) {
          int shift = 1;
          while ((most >> shift) >= limit) ++shift;
          for (i128& part : c) part /= (i128{1} << shift);
        }
        set(normal, static_cast<i64>(c[0]), static_cast<i64>(c[1]), static_cast<i64>(c[2]));
      }
      out.point(p, normal);
    }
  }
  // Side vertices went out as kRing per section, in section order, so ring point k of section j is
  // base + kRing·j + k. Each ring edge makes a quad of two triangles with the matching edge one
  // section on. This relies on out.point being called exactly once per ring point above.
  for (int j = 0; j + 1 < n; ++j) {
    for (int k = 0; k < kRing; ++k) {
      const u32 cur = base + kRing * j + k;
      const u32 next = base + kRing * j + (k + 1) % kRing;
      out.tri(cur, next, next + kRing);
      out.tri(cur, next + kRing, cur + kRing);
    }
  }
  // Caps get vertices of their own with normals along z, so the side's smooth normals do not bleed
  // into them; a point section, or one of zero width and height, gets no cap.
  for (int end = 0; end < 2; ++end) {
    const int j = end == 0 ? 0 : n - 1;
    const Section& s = hull.sections[loft.first + j];
    if (s.shape == kPointSection || (s.w == 0 && s.h == 0)) continue;
    const i64 normal[3] = {0, 0, end == 0 ? -1 : 1};
    const i64 centre[3] = {0, s.up, s.z};
    const u32 c = out.point(centre, normal);
    for (int k = 0; k < kRing; ++k) {
      i64 p[3];
      ringPoint(hull, loft, j, k, p);
      out.point(p, normal);
    }
    for (u32 k = 0; k < kRing; ++k) {
      const u32 here = c + 1 + k, next = c + 1 + (k + 1) % kRing;
      // The two ends wind opposite ways so that the first cap faces -z and the last +z, matching
      // their normals; under a mirroring frame Out::tri swaps both alike.
      if (end == 0) {
        out.tri(c, next, here);
      } else {
        out.tri(c, here, next);
      }
    }
  }
}

// ---- Parts ----------------------------------------------------------------------------------

// A point of a part: offsets on the three axes from its middle.
struct Frame3 {
  i64 centre[3];
  void at(i64 x, i64 y, i64 z, i64 out[3]) const {
    set(out, centre[0] + x, centre[1] + y, centre[2] + z);
  }
};

// A box is six faces inset by the chamfer. With a chamfer it also gets 12 edge strips and 8 corner
// triangles, 96 vertices and 44 triangles in all, against 24 vertices and 12 triangles without.
void boxMesh(Out& out, const Part& part) {
  const Frame3 f{{part.x, part.y, part.z}};
  const i64 half[3] = {part.w / 2, part.h / 2, part.d / 2};
  // The chamfer never exceeds any half size, and a negative bevel counts as none. Example: w h d
  // of 100 40 60 with bevel 10 give halves 50 20 30 and e = 10, so the +y face spans x ±40 and z
  // ±20.
  const i64 e = part.bevel < 0 ? 0 : least(least(part.bevel, half[0]), least(half[1], half[2]));
  // Faces -x, +x, -y, +y, -z, +z: full on their own axis, inset by the chamfer on the others.
  for (int face = 0; face < 6; ++face) {
    // Faces 2i and 2i+1 lie on axis i, at -half and +half; u and v are the other two axes in
    // cyclic order.
    const int i = face / 2, u = (i + 1) % 3, v = (i + 2) % 3;
    const i64 sign = face % 2 == 0 ? -1 : 1;
    const i64 corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    i64 pts[4][3];
    for (int q = 0; q < 4; ++q) {
      i64 off[3];
      off[i] = sign * half[i];
      off[u] = corners[q][0] * (half[u] - e);
      off[v] = corners[q][1] * (half[v] - e);
      f.at(off[0], off[1], off[2], pts[q]);
    }
    i64 normal[3] = {0, 0, 0};
    normal[i] = sign;
    // Out::flat orders the points so they wind with the normal, so this one fixed corner order
    // serves every face.
    out.flat(pts, 4, normal);
  }
  if (e <= 0) return;
  // Chamfer strips, four along each axis, joining the inset edges of two faces.
  for (int i = 0; i < 3; ++i) {
    const int u = (i + 1) % 3, v = (i + 2) % 3;
    const i64 signs[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (const auto& s : signs) {
      i64 pts[4][3];
      const i64 ends[2] = {-(half[i] - e), half[i] - e};
      // On the u face's edge, then on the v face's edge.
      for (int q = 0; q < 4; ++q) {
        // Points q 0 and 1 lie on the u face's inset edge (full on u, inset on v), and q 2 and 3
        // on the v face's; q 1 and 2 sit at the +i end, so the four go round the strip.
        const bool onU = q == 0 || q == 1;
        const i64 along = ends[q == 1 || q == 2 ? 1 : 0];
        i64 off[3];
        off[i] = along;
        off[u] = s[0] * (onU ? half[u] : half[u] - e);
        off[v] = s[1] * (onU ? half[v] - e : half[v]);
        f.at(off[0], off[1], off[2], pts[q]);
      }
      i64 normal[3] = {0, 0, 0};
      // With equal insets on u and v, the strip's normal is the 45-degree diagonal (s0, s1)
      // between the two faces.
      normal[u] = s[0];
      normal[v] = s[1];
      out.flat(pts, 4, normal);
    }
  }
  // Corners: the three inset corners of the faces that meet there.
  for (int corner = 0; corner < 8; ++corner) {
    // Bits 0, 1 and 2 of corner pick the sign on x, y and z. Each of the three points is full on
    // one axis and inset on the other two, and the normal is the corner's diagonal s.
    const i64 s[3] = {corner & 1 ? 1 : -1, corner & 2 ? 1 : -1, corner & 4 ? 1 : -1};
    i64 pts[3][3];
    for (int q = 0; q < 3; ++q) {
      i64 off[3];
      for (int k = 0; k < 3; ++k) off[k] = s[k] * (k == q ? half[k] : half[k] - e);
      f.at(off[0], off[1], off[2], pts[q]);
    }
    out.flat(pts, 3, s);
  }
}

// A wedge falls toward its way: the edge on that side lies at the bottom, the opposite side
// stands at full height. Its bevel is left to the fine model.
void wedgeMesh(Out& out, const Part& part) {
  const Frame3 f{{part.x, part.y, part.z}};
  // Only the low two bits of axis are read, the way the reader stored from toward. Ways 0 and 1
  // fall along z and ways 2 and 3 along x; the odd ones point the positive way.
  const int way = part.axis & 3;
  const bool alongZ = way < 2;
  const int along = alongZ ? 2 : 0, across = alongZ ? 0 : 2;
  const i64 toward = (way == 1 || way == 3) ? 1 : -1;  // the way's sign on its axis
  const i64 size[3] = {part.w, part.h, part.d};
  // The size along the way is d for z and w for x; the size across is the other one, and the
  // height is always h.
  const i64 hl = size[along] / 2, hc = size[across] / 2, hb = part.h / 2;
  const auto at = [&](i64 a, i64 y, i64 c, i64 outPoint[3]) {
    i64 off[3];
    off[along] = a;
    off[1] = y;
    off[across] = c;
    f.at(off[0], off[1], off[2], outPoint);
  };
  i64 pts[4][3];
  i64 normal[3];
  // The bottom.
  at(-hl, -hb, -hc, pts[0]);
  at(hl, -hb, -hc, pts[1]);
  at(hl, -hb, hc, pts[2]);
  at(-hl, -hb, hc, pts[3]);
  set(normal, 0, -1, 0);
  out.flat(pts, 4, normal);
  // The tall end, away from the way.
  const i64 tall = -toward * hl;
  at(tall, -hb, -hc, pts[0]);
  at(tall, -hb, hc, pts[1]);
  at(tall, hb, hc, pts[2]);
  at(tall, hb, -hc, pts[3]);
  set(normal, 0, 0, 0);
  normal[along] = -toward;
  out.flat(pts, 4, normal);
  // The slope, from the tall end's top down to the bottom edge on the way's side.
  at(tall, hb, -hc, pts[0]);
  at(tall, hb, hc, pts[1]);
  at(-tall, -hb, hc, pts[2]);
  at(-tall, -hb, -hc, pts[3]);
  set(normal, 0, size[along], 0);
  // The slope runs toward·L along and -h in y, L being size[along]; (toward·h, L) in those two
  // axes is square to it and points up.
  normal[along] = toward * part.h;
  out.flat(pts, 4, normal);
  // The two sides.
  for (const i64 side : {-hc, hc}) {
    // Each side is a right triangle: both bottom corners and the top of the tall end.
    at(-tall, -hb, side, pts[0]);
    at(tall, -hb, side, pts[1]);
    at(tall, hb, side, pts[2]);
    set(normal, 0, 0, 0);
    normal[across] = side < 0 ? -1 : 1;
    out.flat(pts, 3, normal);
  }
}

// A twelfth of 65536, truncated: k = 1 gives 5461, and k = 12 gives 65536.
int segmentAngle(int k) {
  return k * 65536 / kSegments;
}

void cylinderMesh(Out& out, const Part& part) {
  const i64 centre[3] = {part.x, part.y, part.z};
  const int i = part.axis % 3, u = (i + 1) % 3, v = (i + 2) % 3;
  // The radius at the start comes from w, the radius at the end from h (equal to w unless the
  // reader saw "to"), and half the length from d; axis 0, 1 and 2 are x, y and z.
  const i64 r0 = part.w / 2, r1 = part.h / 2, l2 = part.d / 2;
  i64 starts[kSegments][3], ends[kSegments][3];
  const u32 base = out.vertexCount;
  for (int k = 0; k < kSegments; ++k) {
    const i64 c = cosine(segmentAngle(k)), s = sine(segmentAngle(k));
    i64 normal[3];
    // For a cone, the side normal tilts along the axis by r0 - r1 against 2·l2 outward, square to
    // the side's slope (2·l2 along, r1 - r0 out); equal radii give a plain radial normal.
    normal[i] = r0 - r1;
    normal[u] = (2 * l2 * c) >> 14;
    normal[v] = (2 * l2 * s) >> 14;
    starts[k][i] = centre[i] - l2;
    starts[k][u] = centre[u] + ((r0 * c) >> 14);
    starts[k][v] = centre[v] + ((r0 * s) >> 14);
    ends[k][i] = centre[i] + l2;
    ends[k][u] = centre[u] + ((r1 * c) >> 14);
    ends[k][v] = centre[v] + ((r1 * s) >> 14);
    out.point(starts[k], normal);
    out.point(ends[k], normal);
  }
  // Vertices go in start-end pairs, 2k and 2k+1, shared by the triangles on either side, which is
  // what shades the side smooth.
  for (u32 k = 0; k < kSegments; ++k) {
    const u32 a = base + 2 * k, b = a + 1;
    const u32 a1 = base + 2 * ((k + 1) % kSegments), b1 = a1 + 1;
    out.tri(a, a1, b1);
    out.tri(a, b1, b);
  }
  i64 normal[3] = {0, 0, 0};
  // An end gets a disc only when its diameter is at least 2, so a cone narrowing to a point has no
  // cap there.
  if (part.w >= 2) {
    normal[i] = -1;
    out.flat(starts, kSegments, normal);
  }
  if (part.h >= 2) {
    normal[i] = 1;
    out.flat(ends, kSegments, normal);
  }
}

void latheMesh(Out& out, const Hull& hull, const Part& part) {
  const int m = part.count;
  if (m < 2) return;
  const Point* pts = hull.points + part.first;
  const i64 centre[3] = {part.x, part.y, part.z};
  const int i = part.axis % 3, u = (i + 1) % 3, v = (i + 2) % 3;
  // The signed area between the profile and the axis.
  i128 area =
      static_cast<i128>(pts[m - 1].u) * pts[m - 1].v - static_cast<i128>(pts[0].u) * pts[0].v;
  // Together with the first term, this is twice the signed area of the profile closed through the
  // axis, from (0, first v) to (0, last v); only its sign is used. Example: (10, 0) then (10, 50)
  // give 500 + 500 = 1000, which is positive.
  for (int j = 0; j + 1 < m; ++j) {
    area += static_cast<i128>(pts[j].u) * pts[j + 1].v - static_cast<i128>(pts[j + 1].u) * pts[j].v;
  }
  const auto at = [&](int j, int angle, i64 p[3]) {
    p[i] = centre[i] + pts[j].v;
    p[u] = centre[u] + ((static_cast<i64>(pts[j].u) * cosine(angle)) >> 14);
    p[v] = centre[v] + ((static_cast<i64>(pts[j].u) * sine(angle)) >> 14);
  };
  for (int j = 1; j < m; ++j) {
    const i64 dr = static_cast<i64>(pts[j].u) - pts[j - 1].u;
    const i64 dh = static_cast<i64>(pts[j].v) - pts[j - 1].v;
    // (dh, -dr) is the right-hand normal of a profile step; a positive area makes it point away
    // from the axis, and a negative one flips it. In the example above, the step (0, 50) gives a
    // radial part of 50 and no axial part.
    const i64 radial = area > 0 ? dh : -dh;
    const i64 axial = area > 0 ? -dr : dr;
    for (int k = 0; k < kSegments; ++k) {
      const int a0 = segmentAngle(k), a1 = segmentAngle(k + 1);
      // The facet's normal is taken at the middle of its slice, (2k + 1)/24 of a turn, so each
      // facet shades flat.
      const int middle = (k * 65536 + 32768) / kSegments;
      i64 normal[3];
      normal[i] = axial;
      normal[u] = static_cast<i64>((static_cast<i128>(radial) * cosine(middle)) >> 14);
      normal[v] = static_cast<i64>((static_cast<i128>(radial) * sine(middle)) >> 14);
      i64 q[4][3];
      // A step that ends or starts on the axis becomes one triangle per slice rather than a quad
      // whose two axis corners coincide.
      if (pts[j].u == 0) {
        at(j - 1, a0, q[0]);
        at(j - 1, a1, q[1]);
        at(j, a1, q[2]);
        out.flat(q, 3, normal);
      } else if (pts[j - 1].u == 0) {
        at(j - 1, a1, q[0]);
        at(j, a1, q[1]);
        at(j, a0, q[2]);
        out.flat(q, 3, normal);
      } else {
        at(j - 1, a0, q[0]);
        at(j - 1, a1, q[1]);
        at(j, a1, q[2]);
        at(j, a0, q[3]);
        out.flat(q, 4, normal);
      }
    }
  }
  // Each profile end off the axis gets a disc facing away from the other end along the axis: -1
  // when its height is below the other end's.
  for (int end = 0; end < 2; ++end) {
    const int j = end == 0 ? 0 : m - 1, other = end == 0 ? m - 1 : 0;
    if (pts[j].u <= 0) continue;
    i64 disc[kSegments][3];
    for (int k = 0; k < kSegments; ++k) at(j, segmentAngle(k), disc[k]);
    i64 normal[3] = {0, 0, 0};
    normal[i] = pts[j].v < pts[other].v ? -1 : 1;
    out.flat(disc, kSegments, normal);
  }
}

void wingMesh(Out& out, const Part& part) {
  int tip[3];
  // The tip section is placed at the root's x y z plus the offset that detail::wingTip gives for
  // this part.
  detail::wingTip(part, tip);
  i64 root[kRing][3], far[kRing][3];
  const auto section = [&](i64 chord, i64 bx, i64 by, i64 bz, i64(*into)[3]) {
    // Camber and thickness are thousandths of the chord, so the reader's default bevel of 120
    // makes the foil 0.12 of its chord thick.
    const i64 camber = chord * part.camber / 1000;
    const i64 thick = chord * part.bevel / 1000;
    for (int p = 0; p < kRing; ++p) {
      // Ring points 0 to 8 walk the upper surface through stations 0 to 8, and points 9 to 15 come
      // back along the lower surface through stations 7 to 1, so stations 0 and 8 are single
      // points where the two surfaces meet.
      const bool upper = p <= 8;
      const int station = upper ? p : 16 - p;
      const i64 half = thick * kFoilHalf[station] / 1000;
      const i64 y = by + camber * kFoilCamber[station] / 1000 + (upper ? half : -half);
      set(into[p], bx, y, bz + chord * kFoilAt[station] / 1000);
    }
  };
  section(part.h, part.x, part.y, part.z, root);
  section(part.d, static_cast<i64>(part.x) + tip[0], static_cast<i64>(part.y) + tip[1],
          static_cast<i64>(part.z) + tip[2], far);
  for (int p = 1; p <= kRing; ++p) {
    const int a = p - 1, b = p % kRing;
    // The skin normal is square, in the y-z plane, to the ring edge from a to b; an edge with no y
    // or z extent gets straight up instead of a zero normal.
    i64 normal[3] = {0, root[b][2] - root[a][2], root[a][1] - root[b][1]};
    if (normal[1] == 0 && normal[2] == 0) normal[1] = 1;
    const i64 quad[4][3] = {{root[a][0], root[a][1], root[a][2]},
                            {root[b][0], root[b][1], root[b][2]},
                            {far[b][0], far[b][1], far[b][2]},
                            {far[a][0], far[a][1], far[a][2]}};
    out.flat(quad, 4, normal);
  }
  for (int end = 0; end < 2; ++end) {
    const i64(*s)[3] = end == 0 ? root : far;
    const i64 normal[3] = {end == 0 ? -1 : 1, 0, 0};
    const auto polygon = [&](std::initializer_list<int> which) {
      i64 q[4][3];
      int n = 0;
      for (const int w : which) set(q[n++], s[w][0], s[w][1], s[w][2]);
      out.flat(q, n, normal);
    };
    // Each end is closed as polygons that pair upper point k with lower point 16 - k at the same
    // station: triangles at stations 0-1 and 7-8, quads between them. Out::flat winds each to face
    // -x at the root and +x at the tip.
    polygon({0, 1, 15});
    for (int k = 1; k <= 6; ++k) polygon({k, k + 1, 15 - k, 16 - k});
    polygon({7, 8, 9});
  }
}

void extrudeMesh(Out& out, const Hull& hull, const Part& part) {
  const int n = part.count;
  if (n < 3) return;
  const Point* pts = hull.points + part.first;
  const int axis = part.axis % 3;
  // The outline's u and v axes are z and y for axis x, x and z for axis y, and x and y for axis z;
  // the depth runs along the axis, centred on the part's middle.
  const int uAxis = axis == 0 ? 2 : 0;
  const int vAxis = axis == 1 ? 2 : 1;
  const i64 centre[3] = {part.x, part.y, part.z};
  const i64 half = part.d / 2;
  const auto at = [&](int j, i64 depth, i64 p[3]) {
    p[axis] = centre[axis] + depth;
    p[uAxis] = centre[uAxis] + pts[j].u;
    p[vAxis] = centre[vAxis] + pts[j].v;
  };
  for (int j = 0; j < n; ++j) {
    const int k = (j + 1) % n;
    i64 q[4][3];
    at(j, -half, q[0]);
    at(k, -half, q[1]);
    at(k, half, q[2]);
    at(j, half, q[3]);
    i64 normal[3] = {0, 0, 0};
    // (dv, -du) is the right-hand normal of each outline edge, outward because the reader stores
    // every outline counter-clockwise.
    normal[uAxis] = static_cast<i64>(pts[k].v) - pts[j].v;
    normal[vAxis] = static_cast<i64>(pts[j].u) - pts[k].u;
    out.flat(q, 4, normal);
  }
  // Each cap triangle is emitted twice, on the near and far face, with normals -1 and +1 along the
  // axis.
  const auto capTriangle = [&](int a, int b, int c) {
    for (const i64 side : {i64{-1}, i64{1}}) {
      i64 q[3][3];
      at(a, side * half, q[0]);
      at(b, side * half, q[1]);
      at(c, side * half, q[2]);
      i64 normal[3] = {0, 0, 0};
      normal[axis] = side;
      out.flat(q, 3, normal);
    }
  };
  // Positive when a, b, c turn counter-clockwise in the u-v plane; its size is twice the
  // triangle's area.
  const auto turn = [&](int a, int b, int c) {
    return (static_cast<i128>(pts[b].u) - pts[a].u) * (static_cast<i128>(pts[c].v) - pts[a].v) -
           (static_cast<i128>(pts[b].v) - pts[a].v) * (static_cast<i128>(pts[c].u) - pts[a].u);
  };
  int left[kMaxPartPoints];
  // left holds, in order, the outline indices not yet cut off; it is capped at kMaxPartPoints
  // entries, the size of the array.
  int remaining = n < kMaxPartPoints ? n : kMaxPartPoints;
  for (int j = 0; j < remaining; ++j) left[j] = j;
  int ears = 0;
  while (remaining > 3) {
    // A bound on the clipping loop; each pass removes one point, so an n-point outline needs n - 3
    // passes.
    if (ears >= kMaxEars) return;
    int found = -1;
    for (int j = 0; j < remaining && found < 0; ++j) {
      const int a = left[(j + remaining - 1) % remaining], b = left[j],
                c = left[(j + 1) % remaining];
      // An ear must be a convex corner of the counter-clockwise outline and hold no other
      // remaining point inside it or on its edges.
      if (turn(a, b, c) <= 0) continue;
      bool empty = true;
      for (int o = 0; o < remaining && empty; ++o) {
        const int q = left[o];
        if (q == a || q == b || q == c) continue;
        empty = !(turn(a, b, q) >= 0 && turn(b, c, q) >= 0 && turn(c, a, q) >= 0);
      }
      if (empty) found = j;
    }
    if (found < 0) return;  // no ear: the caps stay as far as they got
    capTriangle(left[(found + remaining - 1) % remaining], left[found],
                left[(found + 1) % remaining]);
    ++ears;
    // Drops the ear's tip. Example: the square 0 1 2 3 cuts the ear (3, 0, 1), leaving 1 2 3 for
    // the last triangle, so each cap is two triangles.
    for (int j = found; j + 1 < remaining; ++j) left[j] = left[j + 1];
    --remaining;
  }
  if (remaining == 3) capTriangle(left[0], left[1], left[2]);
}

// A negative determinant of the frame's 3×3 part means the frame mirrors, which turns every
// triangle's winding inside out.
bool mirroring(const Xf& xf) {
  const i128 det =
      static_cast<i128>(xf.m[0]) *
          (static_cast<i128>(xf.m[4]) * xf.m[8] - static_cast<i128>(xf.m[5]) * xf.m[7]) -
      static_cast<i128>(xf.m[1]) *
          (static_cast<i128>(xf.m[3]) * xf.m[8] - static_cast<i128>(xf.m[5]) * xf.m[6]) +
      static_cast<i128>(xf.m[2]) *
          (static_cast<i128>(xf.m[3]) * xf.m[7] - static_cast<i128>(xf.m[4]) * xf.m[6]);
  return det < 0;
}

void begin(Out& out, const Hull& hull, const Xf& xf, u8 colour) {
  out.xf = &xf;
  out.mirrored = mirroring(xf) ? 1 : 0;
  // A colour index past the table falls back to colour 0.
  out.colour = hull.colours[colour < kMaxColours ? colour : 0];
}

}  // namespace

u32 Out::point(const i64 position[3], const i64 normal[3]) {
  // The count advances even when nothing is written, so the counting pass, which has no arrays,
  // returns the same indices as the writing pass.
  const u32 index = vertexCount++;
  if (vertices == nullptr || index >= vertexRoom) return index;
  // With no frame set, a default-constructed Xf is applied.
  static const Xf kIdentity;
  const Xf& f = xf != nullptr ? *xf : kIdentity;
  Vertex& v = vertices[index];
  i64 p[3];
  for (int r = 0; r < 3; ++r) {
    const i64 mm = row(f.m + 3 * r, position) + f.t[r];
    // Millimetres scale by 1024/1000, truncated toward zero, so 1500 mm becomes 1536; clamping to
    // kVertexLimit bounds a vertex to about 32 m each way.
    p[r] = clampTo(static_cast<i64>(static_cast<i128>(mm) * 1024 / 1000), kVertexLimit);
  }
  v.x = static_cast<i16>(p[0]);
  v.y = static_cast<i16>(p[1]);
  v.z = static_cast<i16>(p[2]);
  v.bone = 0;
  v.bone2 = 0;
  // The normal is brought to length 16384 with the integer square root, falling back to straight
  // up when it is zero; it is then turned by the frame and scaled to ±127 for the i8 fields.
  i64 unit[3] = {0, 16384, 0};
  if (normal[0] != 0 || normal[1] != 0 || normal[2] != 0) {
    const u128 sum = static_cast<u128>(static_cast<i128>(normal[0]) * normal[0]) +
                     static_cast<u128>(static_cast<i128>(normal[1]) * normal[1]) +
                     static_cast<u128>(static_cast<i128>(normal[2]) * normal[2]);
    const i128 length = static_cast<i128>(root(sum));
    for (int k = 0; k < 3; ++k)
      unit[k] = static_cast<i64>(static_cast<i128>(normal[k]) * 16384 / length);
  }
  i64 turned[3];
  for (int r = 0; r < 3; ++r) turned[r] = clampTo(row(f.m + 3 * r, unit) * 127 / 16384, 127);
  v.nx = static_cast<i8>(turned[0]);
  v.ny = static_cast<i8>(turned[1]);
  v.nz = static_cast<i8>(turned[2]);
  v.weight = 0;
  static const u8 kWhite[3] = {255, 255, 255};
  const u8* c = colour != nullptr ? colour : kWhite;
  v.r = c[0];
  v.g = c[1];
  v.b = c[2];
  v.a = 255;
  return index;
}

void Out::tri(u32 a, u32 b, u32 c) {
  // Swapping the last two corners undoes the winding reversal a mirroring frame causes, so faces
  // stay turned outward.
  if (mirrored != 0) {
    const u32 t = b;
    b = c;
    c = t;
  }
  // Triangle indices are narrowed to u16.
  if (tris != nullptr && triCount < triRoom) {
    tris[triCount] = Tri{static_cast<u16>(a), static_cast<u16>(b), static_cast<u16>(c), 0};
  }
  ++triCount;
}

void Out::flat(const i64 (*points)[3], int n, const i64 normal[3]) {
  if (n < 3) return;
  i128 c[3];
  cross(points[0], points[1], points[2], c);
  // Whether to reverse rests on the first three points alone, so a polygon is expected to be
  // convex and planar; each polygon gets vertices of its own, which shades it flat.
  const bool reversed = dotSign(c, normal) < 0;
  const u32 b = vertexCount;
  for (int k = 0; k < n; ++k) point(points[reversed ? n - 1 - k : k], normal);
  // A fan from the first vertex: 4 points give (b, b+1, b+2) and (b, b+2, b+3).
  for (u32 k = 0; k + 2 < static_cast<u32>(n); ++k) tri(b, b + 1 + k, b + 2 + k);
}

void meshAll(Out& out, const Hull& hull) {
  // Lofts whose sections, and extrudes and lathes whose points, would run past the read arrays are
  // left out; both passes skip the same ones, so the counts still match.
  for (int l = 0; l < hull.loftCount && l < kMaxLofts; ++l) {
    const Loft& loft = hull.lofts[l];
    if (loft.first + loft.count > hull.sectionCount) continue;
    begin(out, hull, loft.xf, loft.colour);
    loftMesh(out, hull, loft);
  }
  for (int p = 0; p < hull.partCount && p < kMaxParts; ++p) {
    const Part& part = hull.parts[p];
    // Cut parts add no material, so the coarse mesh leaves them out.
    if (part.cut != 0) continue;
    begin(out, hull, part.xf, part.colour);
    switch (part.shape) {
      case kBox:
        boxMesh(out, part);
        break;
      case kWedge:
        wedgeMesh(out, part);
        break;
      case kCyl:
        cylinderMesh(out, part);
        break;
      case kExtrude:
        if (part.first + part.count <= hull.pointCount) extrudeMesh(out, hull, part);
        break;
      case kLathe:
        if (part.first + part.count <= hull.pointCount) latheMesh(out, hull, part);
        break;
      case kWing:
        wingMesh(out, part);
        break;
      default:
        break;
    }
  }
}

}  // namespace vk::hulltext
