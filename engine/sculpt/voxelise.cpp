// Voxelising in four passes over the same small triangles: count each ray column's crossings,
// fill the crossing lists, measure the samples within 3 cells of a surface into near records,
// then write the grid, deciding inside by the rays' majority. The scratch is carved into
// regions sized by the counting, each checked before use.
#include "engine/sculpt/voxelise.h"

#include <algorithm>
#include <cstdint>

namespace vk::volume {

namespace {

__extension__ typedef __int128 i128;

using voxel::Tri3;

constexpr u32 kNoRecord = 0xFFFFFFFF;

// One ray family: rays along `axis`, one through every (u, v) sample column.
struct Family {
  int axis = 0, u = 1, v = 2;
  i64 samplesU = 0, samplesV = 0;
  u64 columns = 0;
  u32* table = nullptr;  // counts, then where each column's crossings begin (columns + 1)
  i32* list = nullptr;
  u32* cursor = nullptr;
};

// Regions carved one after another from the caller's block.
struct Carver {
  u8* base;
  u64 length;
  u64 at = 0;
  void* take(u64 bytes) {
    if (at > length || bytes > length - at) return nullptr;
    void* p = base + at;
    at += bytes;
    return p;
  }
  void alignTo4() { at = (at + 3) & ~u64{3}; }
};

i64 floorCells(i64 v) {
  return v >> 12;
}

// The fixed-point quotient of the module, for any width: the remainder keeps all its bits for
// divisors below 2^19, and the divisor drops its fraction above; clamped to a Num.
template <typename W>
i64 fixedQuotient(W a, W b) {
  if (b == 0) return a < 0 ? -kNumMax : kNumMax;
  const W q = a / b, r = a % b;
  const W mag = b < 0 ? -b : b;
  const W limit = kNumMax;
  if (q > limit || q < -limit) return q < 0 ? -kNumMax : kNumMax;
  const W v = mag <= 0x7ffff ? q * 4096 + (r * 4096) / b : q * 4096 + r / (b / 4096);
  return static_cast<i64>(v < -limit ? -limit : v > limit ? limit : v);
}

// The edge values of a column's ray against the triangle's projection, and whether it meets.
struct Meeting {
  i32 e12, e20, e01;
  i64 sum() const { return i64{e12} + e20 + e01; }
};

bool meeting(const i64 U[3], const i64 V[3], i64 pu, i64 pv, Meeting& m) {
  auto edge = [&](int i, int j) {
    return low32((((U[i] - pu) * (V[j] - pv)) >> 12) - (((V[i] - pv) * (U[j] - pu)) >> 12));
  };
  m = {edge(1, 2), edge(2, 0), edge(0, 1)};
  const bool up = m.e12 >= 0 && m.e20 >= 0 && m.e01 >= 0;
  const bool down = m.e12 <= 0 && m.e20 <= 0 && m.e01 <= 0;
  return (up || down) && m.sum() != 0;  // seen edge-on, a triangle adds no crossing
}

// Calls hit(column, meeting) for every column of the family whose ray meets the triangle.
template <typename Hit>
void eachMeeting(const Tri3& t, const Family& f, Hit&& hit) {
  const i64 U[3] = {t.p[0][f.u], t.p[1][f.u], t.p[2][f.u]};
  const i64 V[3] = {t.p[0][f.v], t.p[1][f.v], t.p[2][f.v]};
  const i64 u0 = std::max<i64>(0, floorCells(std::min({U[0], U[1], U[2]})) - 1);
  const i64 u1 = std::min<i64>(f.samplesU - 1, floorCells(std::max({U[0], U[1], U[2]})) + 1);
  const i64 v0 = std::max<i64>(0, floorCells(std::min({V[0], V[1], V[2]})) - 1);
  const i64 v1 = std::min<i64>(f.samplesV - 1, floorCells(std::max({V[0], V[1], V[2]})) + 1);
  if (voxel::longestEdge(t) >= (i64{1} << 16)) {
    for (i64 cv = v0; cv <= v1; ++cv) {
      for (i64 cu = u0; cu <= u1; ++cu) {
        Meeting m;
        if (meeting(U, V, cu * 4096 + 5, cv * 4096 + 3, m)) {
          hit(static_cast<u64>(cu + f.samplesU * cv), m);
        }
      }
    }
    return;
  }
  // A small triangle's edge values along a row of columns: a step of one column moves pu by
  // 4096, which takes exactly Vj - pv from the first product shifted right by 12 and Vi - pv
  // from the second, so each value steps by Vi - Vj.
  const i64 step[3] = {V[1] - V[2], V[2] - V[0], V[0] - V[1]};
  for (i64 cv = v0; cv <= v1; ++cv) {
    const i64 pu = u0 * 4096 + 5, pv = cv * 4096 + 3;
    auto edge = [&](int i, int j) {
      return (((U[i] - pu) * (V[j] - pv)) >> 12) - (((V[i] - pv) * (U[j] - pu)) >> 12);
    };
    i64 e12 = edge(1, 2), e20 = edge(2, 0), e01 = edge(0, 1);
    for (i64 cu = u0; cu <= u1; ++cu, e12 += step[0], e20 += step[1], e01 += step[2]) {
      const Meeting m = {low32(e12), low32(e20), low32(e01)};
      const bool up = m.e12 >= 0 && m.e20 >= 0 && m.e01 >= 0;
      const bool down = m.e12 <= 0 && m.e20 <= 0 && m.e01 <= 0;
      if ((up || down) && m.sum() != 0) hit(static_cast<u64>(cu + f.samplesU * cv), m);
    }
  }
}

// The point of the triangle nearest s, by the triangle's regions in the order corner A,
// corner B, edge AB, corner C, edge AC, edge BC, then the face. W is wide enough for the
// triangle's extent: 64 bits for small ones, 128 for the rest. (Small ones are measured by
// SmallTriangle, which finds the same point for samples on whole cells.)
template <typename W>
void nearestPoint(const Tri3& t, const i64 s[3], W out[3]) {
  W a[3], ab[3], ac[3], ap[3], bp[3], cp[3];
  for (int i = 0; i < 3; ++i) {
    a[i] = t.p[0][i];
    ab[i] = W{t.p[1][i]} - t.p[0][i];
    ac[i] = W{t.p[2][i]} - t.p[0][i];
    ap[i] = W{s[i]} - t.p[0][i];
    bp[i] = W{s[i]} - t.p[1][i];
    cp[i] = W{s[i]} - t.p[2][i];
  }
  auto mul = [](W x, W y) -> W { return (x * y) >> 12; };
  auto dot = [&](const W* x, const W* y) -> W {
    return mul(x[0], y[0]) + mul(x[1], y[1]) + mul(x[2], y[2]);
  };
  auto along = [&](const W* from, const W* d, W q) {
    for (int i = 0; i < 3; ++i) out[i] = from[i] + mul(d[i], q);
  };
  auto corner = [&](int c) {
    for (int i = 0; i < 3; ++i) out[i] = t.p[c][i];
  };
  const W d1 = dot(ab, ap), d2 = dot(ac, ap);
  if (d1 <= 0 && d2 <= 0) return corner(0);
  const W d3 = dot(ab, bp), d4 = dot(ac, bp);
  if (d3 >= 0 && d4 <= d3) return corner(1);
  const W vc = mul(d1, d4) - mul(d3, d2);
  if (vc <= 0 && d1 >= 0 && d3 <= 0) return along(a, ab, fixedQuotient<W>(d1, d1 - d3));
  const W d5 = dot(ab, cp), d6 = dot(ac, cp);
  if (d6 >= 0 && d5 <= d6) return corner(2);
  const W vb = mul(d5, d2) - mul(d1, d6);
  if (vb <= 0 && d2 >= 0 && d6 <= 0) return along(a, ac, fixedQuotient<W>(d2, d2 - d6));
  const W va = mul(d3, d6) - mul(d5, d4);
  if (va <= 0 && d4 - d3 >= 0 && d5 - d6 >= 0) {
    W b[3], bc[3];
    for (int i = 0; i < 3; ++i) {
      b[i] = t.p[1][i];
      bc[i] = W{t.p[2][i]} - t.p[1][i];
    }
    return along(b, bc, fixedQuotient<W>(d4 - d3, (d4 - d3) + (d5 - d6)));
  }
  const W sum = va + vb + vc;
  const W v = fixedQuotient<W>(vb, sum), w = fixedQuotient<W>(vc, sum);
  for (int i = 0; i < 3; ++i) out[i] = a[i] + mul(ab[i], v) + mul(ac[i], w);
}

// The distance from s to the triangle when it is within 3 cells, else -1.
template <typename W>
i32 nearDistance(const Tri3& t, const i64 s[3]) {
  W p[3];
  nearestPoint<W>(t, s, p);
  Num d[3];
  for (int i = 0; i < 3; ++i) {
    const W gap = p[i] - s[i];
    // Far apart along one axis: further than the band whatever the rest.
    if (gap > 4 * voxel::kNearBand || gap < -4 * voxel::kNearBand) return -1;
    d[i] = static_cast<Num>(gap);
  }
  // Clearly past the band: the length would say so too (it is within a unit of the true one
  // here), so it is not taken.
  const i64 square = i64{d[0]} * d[0] + i64{d[1]} * d[1] + i64{d[2]} * d[2];
  if (square > i64{voxel::kNearBand + 16} * (voxel::kNearBand + 16)) return -1;
  const Num distance = length({d[0], d[1], d[2]});
  return distance > voxel::kNearBand ? -1 : distance;
}

// What a sample's record byte lets through: the largest sum of squares (each gap's square
// shifted right by 12, as `length` sums them) whose length is within the band and would make a
// byte strictly smaller, and, for the tests that pass a sample over before its nearest point is
// found, the squares of the gaps from an edge's line (within 2 of the point found on it) and
// from the plane (within 4) past which the sum would be larger. Byte 0 lets nothing through.
struct Passable {
  i64 most = -1;
  i64 line2 = 0, plane2 = 0;
};

struct Passables {
  Passable by[256];

  Passables() {
    // The length is the square root of the sum, which grows with it: the largest sum whose
    // root is at most `top` is found by halving.
    auto largest = [](i64 top) {
      i64 lo = 0, hi = 1 << 16;  // sqrt(0) = 0; the root of 2^16 is 16384, past the band
      while (lo < hi) {
        const i64 mid = (lo + hi + 1) / 2;
        if (sqrt(static_cast<Num>(mid)) <= top) {
          lo = mid;
        } else {
          hi = mid - 1;
        }
      }
      return lo;
    };
    for (int r = 1; r < 256; ++r) {
      if (r > 49) {  // from 49 on, every length within the band is fewer sixteenths
        by[r] = by[49];
        continue;
      }
      // Sixteenths (16 d + 2048) >> 12 below r: d at most 256 r - 129.
      const i64 top = std::min<i64>(voxel::kNearBand, 256 * i64{r} - 129);
      Passable& p = by[r];
      p.most = largest(top);
      // Each shifted square drops less than 1, so a sum above `most` follows from a gap of
      // at least sqrt(4096 (most + 3)).
      const u64 square = 4096 * static_cast<u64>(p.most + 3);
      u64 root = isqrt64(square);
      while (root * root < square) ++root;
      const i64 g = static_cast<i64>(root);
      p.line2 = (g + 2) * (g + 2);
      p.plane2 = (g + 4) * (g + 4);
    }
  }
};

// The quotient of the module for a dividend from 0 to below the divisor, as the closest-point
// test mostly meets it: narrower divisions, the same result.
i64 partQuotient(i64 a, i64 b) {
  if (a >= 0 && a < b) {
    if (b <= 0x7ffff) return (static_cast<u32>(a) << 12) / static_cast<u32>(b);
    return static_cast<i64>(static_cast<u64>(a) / static_cast<u64>(b >> 12));
  }
  return fixedQuotient<i64>(a, b);
}

i128 square3(const i64 v[3]) {
  return i128{v[0]} * v[0] + i128{v[1]} * v[1] + i128{v[2]} * v[2];
}

// The squared length of a x b.
i128 crossSquare(const i64 a[3], const i64 b[3]) {
  const i64 c[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                    a[0] * b[1] - a[1] * b[0]};
  return square3(c);
}

// A triangle whose edges are below 16 cells, measured against samples on whole cells: every
// product of the closest-point test fits 64 bits, and each of its dot products, e . (S - c) with
// every term shifted right by 12, is e . X + sum((-e c) >> 12) for the sample's whole-cell
// coordinates X, since 4096 e X loses nothing to the shift. So the test's six dot products are
// two sums per sample plus constants, and it gives the same point as nearestPoint<i64>.
struct SmallTriangle {
  const Tri3& t;
  i64 ab[3], ac[3], bc[3];
  i64 kab[3], kac[3];  // constants of ab . (S - A), ab . (S - B), ab . (S - C); the same for ac
  i64 n[3];            // the normal ab x ac
  i128 normal2;        // its squared length
  i128 ab2, ac2, bc2;  // the edges' squared lengths

  explicit SmallTriangle(const Tri3& tri) : t(tri) {
    for (int i = 0; i < 3; ++i) {
      ab[i] = i64{t.p[1][i]} - t.p[0][i];
      ac[i] = i64{t.p[2][i]} - t.p[0][i];
      bc[i] = i64{t.p[2][i]} - t.p[1][i];
    }
    for (int c = 0; c < 3; ++c) {
      kab[c] = kac[c] = 0;
      for (int i = 0; i < 3; ++i) {
        kab[c] += (-ab[i] * t.p[c][i]) >> 12;
        kac[c] += (-ac[i] * t.p[c][i]) >> 12;
      }
    }
    n[0] = ab[1] * ac[2] - ab[2] * ac[1];
    n[1] = ab[2] * ac[0] - ab[0] * ac[2];
    n[2] = ab[0] * ac[1] - ab[1] * ac[0];
    normal2 = square3(n);
    ab2 = square3(ab);
    ac2 = square3(ac);
    bc2 = square3(bc);
  }

  // The gap from the sample at whole cells x to the triangle's nearest point, as nearestPoint
  // finds it, or false when the point is sure to be too far to pass: the band (`p` of a sample
  // without a distance), then what `held()` gives the sample, asked only when needed.
  template <typename Held>
  bool gap(const i64 x[3], const Passable& p, Held&& held, i64 out[3]) const {
    auto mul = [](i64 a, i64 b) -> i64 { return (a * b) >> 12; };
    const i64 s[3] = {x[0] * 4096, x[1] * 4096, x[2] * 4096};
    const i64 lab = ab[0] * x[0] + ab[1] * x[1] + ab[2] * x[2];
    const i64 lac = ac[0] * x[0] + ac[1] * x[1] + ac[2] * x[2];
    auto corner = [&](int c) {
      for (int i = 0; i < 3; ++i) out[i] = t.p[c][i] - s[i];
      return true;
    };
    // A point on the line from corner c along e, within 1 of it in each coordinate: the
    // sample is passed over when it is far enough from the line.
    auto along = [&](int c, const i64* e, const i128& e2, i64 num, i64 den) {
      i64 cs[3];
      for (int i = 0; i < 3; ++i) cs[i] = s[i] - t.p[c][i];
      if (e2 > 0) {
        const i128 cross = crossSquare(cs, e);
        if (cross >= i128{p.line2} * e2 || cross >= i128{held().line2} * e2) return false;
      }
      const i64 q = partQuotient(num, den);
      for (int i = 0; i < 3; ++i) out[i] = -cs[i] + mul(e[i], q);
      return true;
    };
    const i64 d1 = lab + kab[0], d2 = lac + kac[0];
    if (d1 <= 0 && d2 <= 0) return corner(0);
    const i64 d3 = lab + kab[1], d4 = lac + kac[1];
    if (d3 >= 0 && d4 <= d3) return corner(1);
    const i64 vc = mul(d1, d4) - mul(d3, d2);
    if (vc <= 0 && d1 >= 0 && d3 <= 0) return along(0, ab, ab2, d1, d1 - d3);
    const i64 d5 = lab + kab[2], d6 = lac + kac[2];
    if (d6 >= 0 && d5 <= d6) return corner(2);
    const i64 vb = mul(d5, d2) - mul(d1, d6);
    if (vb <= 0 && d2 >= 0 && d6 <= 0) return along(0, ac, ac2, d2, d2 - d6);
    const i64 va = mul(d3, d6) - mul(d5, d4);
    if (va <= 0 && d4 - d3 >= 0 && d5 - d6 >= 0) {
      return along(1, bc, bc2, d4 - d3, (d4 - d3) + (d5 - d6));
    }
    // The face: the point found lies within 2 of the plane in each coordinate.
    i64 as[3];
    for (int i = 0; i < 3; ++i) as[i] = s[i] - t.p[0][i];
    const i64 plane = n[0] * as[0] + n[1] * as[1] + n[2] * as[2];
    if (normal2 > 0) {
      const i128 square = i128{plane} * plane;
      if (square >= i128{held().plane2} * normal2) {
        return false;
      }
    }
    const i64 sum = va + vb + vc;
    const i64 v = partQuotient(vb, sum), w = partQuotient(vc, sum);
    for (int i = 0; i < 3; ++i) out[i] = -as[i] + mul(ab[i], v) + mul(ac[i], w);
    return true;
  }
};

struct Voxeliser {
  Grid& grid;
  const Mesh* meshes;
  const Mat34* places;
  int count;
  i64 samples[3];
  Family families[3];

  // Every small triangle of every mesh, in order, that the pass can use: that meets some
  // family's columns for the crossings, that comes within 3 cells of the grid for the near band.
  template <typename Take>
  void eachTriangle(bool near, Take&& take) const {
    for (int m = 0; m < count; ++m) {
      const Mesh& mesh = meshes[m];
      if (!usable(mesh)) continue;
      for (u32 i = 0; i < mesh.triangleCount; ++i) {
        voxel::eachSmall(
            triangle(mesh, places[m], mesh.triangles[i]),
            [this, near](const Tri3& t) { return near ? nearGrid(t) : meetsColumns(t); }, take);
      }
    }
  }

  // Whether any piece within the triangle's box could add a crossing: its columns in some
  // family meet the grid's. A huge triangle is then split only where it passes the grid's
  // columns, not over all its area.
  bool meetsColumns(const Tri3& t) const {
    i64 lo[3], hi[3];
    box(t, lo, hi);
    auto columns = [&](int a) {  // the column range along a is not empty
      return floorCells(hi[a]) + 1 >= 0 && floorCells(lo[a]) - 1 <= samples[a] - 1;
    };
    for (const Family& f : families) {
      if (columns(f.u) && columns(f.v)) return true;
    }
    return false;
  }

  // Whether any piece within the triangle's box could measure a sample: its samples within 3
  // cells meet the grid. Only the pieces near the grid are split, however far the crossings of
  // a huge triangle run along the rays.
  bool nearGrid(const Tri3& t) const {
    i64 lo[3], hi[3];
    box(t, lo, hi);
    for (int a = 0; a < 3; ++a) {
      if (floorCells(hi[a] + voxel::kNearBand) + 1 < 0) return false;
      if (floorCells(lo[a] - voxel::kNearBand) > samples[a] - 1) return false;
    }
    return true;
  }

  static void box(const Tri3& t, i64 lo[3], i64 hi[3]) {
    for (int a = 0; a < 3; ++a) {
      lo[a] = std::min({i64{t.p[0][a]}, i64{t.p[1][a]}, i64{t.p[2][a]}});
      hi[a] = std::max({i64{t.p[0][a]}, i64{t.p[1][a]}, i64{t.p[2][a]}});
    }
  }

  static bool usable(const Mesh& m) {
    return m.triangleCount > 0 && m.vertexCount > 0 && m.vertices != nullptr &&
           m.triangles != nullptr;
  }

  Tri3 triangle(const Mesh& mesh, const Mat34& place, const Tri& tri) const {
    Tri3 t{};
    const u16 at[3] = {tri.a, tri.b, tri.c};
    u32 r = 0, g = 0, b = 0;
    for (int c = 0; c < 3; ++c) {
      // An index past the mesh reads its first vertex.
      const Vertex& v = mesh.vertices[at[c] < mesh.vertexCount ? at[c] : 0];
      const Vec3 p = grid.toGrid(apply(place, {v.x * 4, v.y * 4, v.z * 4}));
      t.p[c][0] = p.x;
      t.p[c][1] = p.y;
      t.p[c][2] = p.z;
      r += v.r;
      g += v.g;
      b += v.b;
    }
    t.colour = static_cast<u16>((r / 24) << 11 | (g / 12) << 5 | (b / 24));
    return t;
  }

  // The votes of the three families for every sample of brick (i, j, k), at x + 8y + 64z: as
  // `inside` counts them, each column's crossings found once and then walked along the brick.
  void brickVotes(i32 i, i32 j, i32 k, u8 votes[512]) const {
    std::fill(votes, votes + 512, u8{0});
    const i64 base[3] = {i64{i} * 8, i64{j} * 8, i64{k} * 8};
    for (const Family& f : families) {
      const int shiftAxis = 3 * f.axis, shiftU = 3 * f.u, shiftV = 3 * f.v;
      for (int b = 0; b < 8; ++b) {
        for (int a = 0; a < 8; ++a) {
          const u64 c = static_cast<u64>(base[f.u] + a + f.samplesU * (base[f.v] + b));
          const i32* at = f.list + f.table[c];
          const i32* end = f.list + f.table[c + 1];
          const i64 from = base[f.axis] * 4096;
          at = std::lower_bound(at, end, from, [](i32 x, i64 p) { return i64{x} < p; });
          i64 below = at - (f.list + f.table[c]);
          for (int w = 0; w < 8; ++w) {
            const i64 position = (base[f.axis] + w) * 4096;
            while (at < end && i64{*at} < position) {
              ++at;
              ++below;
            }
            votes[w << shiftAxis | a << shiftU | b << shiftV] += static_cast<u8>(below & 1);
          }
        }
      }
    }
  }

  // Whether grid position q (whole cells) is inside by two or three of the families.
  bool inside(const i64 q[3]) const {
    int votes = 0;
    for (const Family& f : families) {
      const u64 c = static_cast<u64>(q[f.u] + f.samplesU * q[f.v]);
      const i32* begin = f.list + f.table[c];
      const i32* end = f.list + f.table[c + 1];
      const i64 position = q[f.axis] * 4096;
      const i64 below =
          std::lower_bound(begin, end, position, [](i32 x, i64 p) { return i64{x} < p; }) - begin;
      votes += static_cast<int>(below & 1);
    }
    return votes >= 2;
  }
};

}  // namespace

namespace voxel {

bool meets(const i64 U[3], const i64 V[3], i64 pu, i64 pv) {
  Meeting m;
  return meeting(U, V, pu, pv, m);
}

i64 longestEdge(const Tri3& t, int* edge) {
  i64 best = -1;
  for (int e = 0; e < 3; ++e) {
    const int a = e, b = (e + 1) % 3;
    i64 measure = 0;
    for (int axis = 0; axis < 3; ++axis) {
      const i64 d = i64{t.p[b][axis]} - t.p[a][axis];
      measure = std::max(measure, d < 0 ? -d : d);
    }
    if (measure > best) {
      best = measure;
      if (edge != nullptr) *edge = e;
    }
  }
  return best;
}

}  // namespace voxel

u64 voxelRoom(const Grid& grid, u32 n) {
  const u64 bx = grid.bricksX > 0 ? u64(grid.bricksX) : 0;
  const u64 by = grid.bricksY > 0 ? u64(grid.bricksY) : 0;
  const u64 bz = grid.bricksZ > 0 ? u64(grid.bricksZ) : 0;
  return 256 * (bx * by + bx * bz + by * bz) + 4 * bx * by * bz + 3840 * u64{n} + 1048588;
}

bool voxelise(Grid& grid, const Mesh* meshes, const Mat34* places, int count, u8* scratch,
              u64 scratchLength, Before before, void* user) {
  if (count < 1 || meshes == nullptr || places == nullptr || scratch == nullptr) return false;
  if (grid.bricks() == 0) return false;
  bool any = false;
  for (int m = 0; m < count && !any; ++m) any = Voxeliser::usable(meshes[m]);
  if (!any) return false;

  Voxeliser vx{grid, meshes, places, count, {}, {}};
  const i32 bricks[3] = {grid.bricksX, grid.bricksY, grid.bricksZ};
  for (int a = 0; a < 3; ++a) vx.samples[a] = i64{bricks[a]} * 8;
  const int axes[3][3] = {{0, 1, 2}, {1, 0, 2}, {2, 0, 1}};
  // Regions are laid from the block's first 4-aligned byte.
  const u64 skew = (4 - (reinterpret_cast<std::uintptr_t>(scratch) & 3)) & 3;
  if (skew > scratchLength) return false;
  Carver carve{scratch + skew, scratchLength - skew};

  // Column tables.
  for (int i = 0; i < 3; ++i) {
    Family& f = vx.families[i];
    f.axis = axes[i][0];
    f.u = axes[i][1];
    f.v = axes[i][2];
    f.samplesU = vx.samples[f.u];
    f.samplesV = vx.samples[f.v];
    f.columns = static_cast<u64>(f.samplesU * f.samplesV);
    f.table = static_cast<u32*>(carve.take(4 * (f.columns + 1)));
    if (f.table == nullptr) return false;
    std::fill(f.table, f.table + f.columns + 1, 0u);
  }

  // Pass 1: count each column's crossings.
  vx.eachTriangle(false, [&](const Tri3& t) {
    for (Family& f : vx.families) {
      eachMeeting(t, f, [&](u64 c, const Meeting&) { f.table[c + 1] += 1; });
    }
  });
  u64 totals[3];
  for (int i = 0; i < 3; ++i) {
    Family& f = vx.families[i];
    u64 sum = 0;
    for (u64 c = 1; c <= f.columns; ++c) {
      sum += f.table[c];
      if (sum >= 0xFFFFFFFF) return false;
      f.table[c] = static_cast<u32>(sum);
    }
    totals[i] = sum;
  }
  for (int i = 0; i < 3; ++i) {
    vx.families[i].list = static_cast<i32*>(carve.take(4 * (totals[i] + 1)));
    if (vx.families[i].list == nullptr) return false;
  }
  carve.alignTo4();
  for (Family& f : vx.families) {
    f.cursor = static_cast<u32*>(carve.take(4 * f.columns));
    if (f.cursor == nullptr) return false;
    std::fill(f.cursor, f.cursor + f.columns, 0u);
  }

  // Pass 2: the crossings themselves, then each column's in order.
  vx.eachTriangle(false, [&](const Tri3& t) {
    for (Family& f : vx.families) {
      eachMeeting(t, f, [&](u64 c, const Meeting& m) {
        const u32 start = f.table[c], room = f.table[c + 1] - start;
        if (f.cursor[c] >= room) return;
        const i64 d0 = t.p[0][f.axis], d1 = t.p[1][f.axis], d2 = t.p[2][f.axis];
        const i64 weighted =
            ((i64{m.e12} * d0) >> 12) + ((i64{m.e20} * d1) >> 12) + ((i64{m.e01} * d2) >> 12);
        f.list[start + f.cursor[c]++] = static_cast<i32>(quotient(weighted, m.sum()));
      });
    }
  });
  for (Family& f : vx.families) {
    for (u64 c = 0; c < f.columns; ++c) std::sort(f.list + f.table[c], f.list + f.table[c + 1]);
  }

  // Pass 3: distances and colours of the samples within 3 cells of a surface.
  const u64 brickCount = grid.bricks();
  u32* nearIndex = static_cast<u32*>(carve.take(4 * brickCount));
  if (nearIndex == nullptr) return false;
  std::fill(nearIndex, nearIndex + brickCount, kNoRecord);
  u8* records = carve.base + carve.at;
  u32 recordCount = 0;
  bool outOfRoom = false;
  const Passables passables;
  const Passable& unheld = passables.by[voxel::kNoTriangle];  // a sample without a distance
  const u64 rowBricks = u64(grid.bricksX), columnBricks = u64(grid.bricksY);
  // Takes the distance for the sample at whole cells (x, y, z), within the band: its brick's
  // record is made when it has none; false when there is no room for it.
  auto take = [&](i64 x, i64 y, i64 z, i32 distance, u16 colour) {
    const u64 brick = brickNumber(grid, static_cast<i32>(x >> 3), static_cast<i32>(y >> 3),
                                  static_cast<i32>(z >> 3));
    if (nearIndex[brick] == kNoRecord) {
      u8* record = static_cast<u8*>(carve.take(voxel::kNearBytes));
      if (record == nullptr) return false;
      std::fill(record, record + 512, voxel::kNoTriangle);
      std::fill(record + 512, record + voxel::kNearBytes, u8{0});
      nearIndex[brick] = recordCount++;
    }
    u8* record = records + u64{nearIndex[brick]} * voxel::kNearBytes;
    const int sample = static_cast<int>((x & 7) | (y & 7) << 3 | (z & 7) << 6);
    const u8 sixteenths = static_cast<u8>(std::max(0, (16 * distance + 2048) >> 12));
    if (sixteenths < record[sample]) {
      record[sample] = sixteenths;
      u16* colours = reinterpret_cast<u16*>(record + 512);
      colours[sample] = colour;
    }
    return true;
  };
  vx.eachTriangle(true, [&](const Tri3& t) {
    if (outOfRoom) return;
    i64 lo[3], hi[3];
    for (int a = 0; a < 3; ++a) {
      const i64 low = std::min({i64{t.p[0][a]}, i64{t.p[1][a]}, i64{t.p[2][a]}});
      const i64 high = std::max({i64{t.p[0][a]}, i64{t.p[1][a]}, i64{t.p[2][a]}});
      lo[a] = std::max<i64>(0, floorCells(low - voxel::kNearBand));
      hi[a] = std::min<i64>(vx.samples[a] - 1, floorCells(high + voxel::kNearBand) + 1);
    }
    // Small triangles keep every product of the closest-point test within 64 bits.
    if (voxel::longestEdge(t) >= (i64{1} << 16)) {
      for (i64 z = lo[2]; z <= hi[2]; ++z) {
        for (i64 y = lo[1]; y <= hi[1]; ++y) {
          for (i64 x = lo[0]; x <= hi[0]; ++x) {
            const i64 s[3] = {x * 4096, y * 4096, z * 4096};
            const i32 distance = nearDistance<i128>(t, s);
            if (distance < 0) continue;
            if (!take(x, y, z, distance, t.colour)) {
              outOfRoom = true;
              return;
            }
          }
        }
      }
      return;
    }
    const SmallTriangle small(t);
    // Whichever part of the triangle holds its nearest point, the point found lies within 4 of
    // the plane (a corner on it, a point on an edge within 1 in each coordinate, a point of the
    // face within 2), so a sample further from the plane than what passes the band, and 4 more,
    // is passed over unmeasured: that changes nothing. Along each row such samples leave one
    // run of x, found from a bound at least the plane value's limit and then tested one by one.
    // (A triangle without a normal has every sample on its plane.)
    const i64* n = small.n;
    const i128 reach = i128{unheld.plane2} * small.normal2;
    int shift = 0;
    while ((small.normal2 >> (2 * shift)) > i128{~u64{0}}) ++shift;
    const u64 part = static_cast<u64>(small.normal2 >> (2 * shift));
    u64 root = isqrt64(part);
    while (i128{root} * root > part) --root;
    while (i128{root + 1} * (root + 1) <= part) ++root;
    u64 bandRoot = isqrt64(static_cast<u64>(unheld.plane2));
    while (bandRoot * bandRoot < static_cast<u64>(unheld.plane2)) ++bandRoot;
    const i64 limit = static_cast<i64>(bandRoot) * static_cast<i64>((root + 1) << shift);
    // Below this the plane value is sure to pass: root << shift is at most the normal's length.
    const u64 bandFloor =
        bandRoot * bandRoot == static_cast<u64>(unheld.plane2) ? bandRoot : bandRoot - 1;
    const i64 sure = static_cast<i64>(bandFloor) * static_cast<i64>(root << shift);
    const i64 step = 4096 * n[0];
    for (i64 z = lo[2]; z <= hi[2]; ++z) {
      for (i64 y = lo[1]; y <= hi[1]; ++y) {
        // plane(x) = rest + step (x - lo[0]), every term measured from near the triangle so
        // that none outgrows 64 bits.
        const i64 rest = n[0] * (lo[0] * 4096 - t.p[0][0]) + n[1] * (y * 4096 - t.p[0][1]) +
                         n[2] * (z * 4096 - t.p[0][2]);
        i64 first = lo[0], last = hi[0];
        if (step == 0) {
          if (rest > limit || rest < -limit) continue;
        } else {
          const i64 a = step > 0 ? -limit - rest : limit - rest;
          const i64 b = step > 0 ? limit - rest : -limit - rest;
          const i64 m = step > 0 ? step : -step;
          const i64 from = step > 0 ? a : -a, to = step > 0 ? b : -b;
          // from <= m (x - lo[0]) <= to
          const i64 ceilFrom = from >= 0 ? (from + m - 1) / m : -((-from) / m);
          const i64 floorTo = to >= 0 ? to / m : -((-to + m - 1) / m);
          first = std::max(first, lo[0] + ceilFrom);
          last = std::min(last, lo[0] + floorTo);
        }
        // The bricks along the row, and the record of the last one asked.
        const u64 row = rowBricks * (u64(y >> 3) + columnBricks * u64(z >> 3));
        const int within = static_cast<int>((y & 7) << 3 | (z & 7) << 6);
        for (i64 x = first; x <= last; ++x) {
          const i64 plane = rest + step * (x - lo[0]);
          if ((plane >= sure || plane <= -sure) && reach > 0 && i128{plane} * plane >= reach) {
            continue;
          }
          const Passable* pass = nullptr;
          auto held = [&]() -> const Passable& {
            if (pass == nullptr) {
              const u32 index = nearIndex[row + u64(x >> 3)];
              pass =
                  &passables.by[index == kNoRecord ? voxel::kNoTriangle
                                                   : records[u64{index} * voxel::kNearBytes +
                                                             static_cast<u64>(within | (x & 7))]];
            }
            return *pass;
          };
          const i64 at[3] = {x, y, z};
          i64 gap[3];
          if (!small.gap(at, unheld, held, gap)) continue;
          // As nearDistance measures it; sums past the record's byte or the band are passed
          // over before the root.
          bool far = false;
          for (int i = 0; i < 3; ++i) {
            far |= gap[i] > 4 * voxel::kNearBand || gap[i] < -4 * voxel::kNearBand;
          }
          if (far) continue;
          const i64 square = gap[0] * gap[0] + gap[1] * gap[1] + gap[2] * gap[2];
          if (square > i64{voxel::kNearBand + 16} * (voxel::kNearBand + 16)) continue;
          const i32 sum =
              wrapAdd(wrapAdd(low32((gap[0] * gap[0]) >> 12), low32((gap[1] * gap[1]) >> 12)),
                      low32((gap[2] * gap[2]) >> 12));
          if (sum > unheld.most || sum > held().most) continue;
          const Num distance = sqrt(sum);
          if (distance > voxel::kNearBand) continue;
          if (!take(x, y, z, distance, t.colour)) {
            outOfRoom = true;
            return;
          }
        }
      }
    }
  });
  if (outOfRoom) return false;

  // Pass 4: the grid.
  for (i32 k = 0; k < grid.bricksZ; ++k) {
    for (i32 j = 0; j < grid.bricksY; ++j) {
      for (i32 i = 0; i < grid.bricksX; ++i) {
        const u64 number = brickNumber(grid, i, j, k);
        if (nearIndex[number] == kNoRecord) {
          const i64 q[3] = {i64{i} * 8 + 3, i64{j} * 8 + 3, i64{k} * 8 + 3};
          if (grid.map[number] == kFull || !vx.inside(q)) continue;
          if (before != nullptr) before(user, grid, static_cast<int>(number));
          grid.map[number] = kFull;
          grid.changed(i, j, k);
          continue;
        }
        if (before != nullptr) before(user, grid, static_cast<int>(number));
        const u32 index = grid.writable(i, j, k);
        if (index == kEmpty) return false;
        u8* brick = grid.store + u64{index} * kBrickBytes;
        const u8* record = records + u64{nearIndex[number]} * voxel::kNearBytes;
        const u16* colours = reinterpret_cast<const u16*>(record + 512);
        u8 votes[512];
        vx.brickVotes(i, j, k, votes);
        for (int z = 0; z < 8; ++z) {
          for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
              const int sample = x | y << 3 | z << 6;
              const u8 byte = record[sample];
              int d = byte > 127 ? 127 : byte;
              if (votes[sample] >= 2) d = -d;
              if (d >= static_cast<i8>(brick[sample])) continue;
              brick[sample] = static_cast<u8>(static_cast<i8>(d));
              if (((x | y | z) & 1) != 0 || byte == voxel::kNoTriangle) continue;
              u8* at = brick + kColourOffset + 2 * (x >> 1 | (y >> 1) << 2 | (z >> 1) << 4);
              at[0] = static_cast<u8>(colours[sample]);
              at[1] = static_cast<u8>(colours[sample] >> 8);
            }
          }
        }
        grid.changed(i, j, k);
      }
    }
  }
  return true;
}

}  // namespace vk::volume
