// The frame mesh builder and its clipping to a rectangle. Every addition tests its room before
// it writes, so nothing lands outside the memory taken at `begin`.
#include "engine/core/mesh_builder.h"

#include <cstring>

#include "engine/core/stats.h"

namespace vk {

i16 meshCoordinate(Num v) {
  const i32 q = v >> 2;  // toward minus infinity
  return static_cast<i16>(q < -32767 ? -32767 : q > 32767 ? 32767 : q);
}

i8 meshNormal(Num n) {
  const i64 q = (static_cast<i64>(n) * 127) >> 12;
  return static_cast<i8>(q < -127 ? -127 : q > 127 ? 127 : q);
}

namespace {

constexpr i8 kUp = 127;

Vertex vertexAt(Vec3 p, u8 r, u8 g, u8 b) {
  Vertex v;
  v.x = meshCoordinate(p.x);
  v.y = meshCoordinate(p.y);
  v.z = meshCoordinate(p.z);
  v.ny = kUp;
  v.r = r;
  v.g = g;
  v.b = b;
  v.a = 255;
  return v;
}

// Sizes outside what 16-bit indices can address are refused like a request that did not
// fit, so the room always describes memory that was really taken.
void* request(Arena& arena, int count, u64 recordBytes) {
  if (count < 0 || count > kMaxDynRoom) {
    ++arena.shortfalls;
    if (count > 0) arena.bytesShort += static_cast<u64>(count) * recordBytes;
    return nullptr;
  }
  return arena.take(static_cast<u64>(count) * recordBytes, 2);
}

i16 coordinate(const Vertex& v, int axis) {
  return axis == 0 ? v.x : v.y;
}

// P + (Q - P) * t / 4096, the division truncating toward zero.
i32 between(i32 p, i32 q, i32 t) {
  return p + (q - p) * t / 4096;
}

// Where the edge P to Q crosses the line `axis` = bound: positions, normals and colours
// interpolated, the bones and weight taken from P.
Vertex crossing(const Vertex& p, const Vertex& q, int axis, i16 bound) {
  const i32 pc = coordinate(p, axis), qc = coordinate(q, axis);
  const i32 t = ((bound - pc) * 4096) / (qc - pc);
  Vertex v = p;
  v.x = static_cast<i16>(between(p.x, q.x, t));
  v.y = static_cast<i16>(between(p.y, q.y, t));
  v.z = static_cast<i16>(between(p.z, q.z, t));
  v.nx = static_cast<i8>(between(p.nx, q.nx, t));
  v.ny = static_cast<i8>(between(p.ny, q.ny, t));
  v.nz = static_cast<i8>(between(p.nz, q.nz, t));
  v.r = static_cast<u8>(between(p.r, q.r, t));
  v.g = static_cast<u8>(between(p.g, q.g, t));
  v.b = static_cast<u8>(between(p.b, q.b, t));
  v.a = static_cast<u8>(between(p.a, q.a, t));
  return v;
}

// One Sutherland-Hodgman step against an axis-aligned line; a vertex on the line is inside.
int cutBy(const Vertex* from, int count, Vertex* to, int axis, i16 bound, bool keepLow) {
  int out = 0;
  for (int i = 0; i < count; ++i) {
    const Vertex& p = from[i];
    const Vertex& q = from[(i + 1) % count];
    const i16 pc = coordinate(p, axis), qc = coordinate(q, axis);
    const bool pIn = keepLow ? pc <= bound : pc >= bound;
    const bool qIn = keepLow ? qc <= bound : qc >= bound;
    if (pIn) to[out++] = p;
    if (pIn != qIn && pc != qc) to[out++] = crossing(p, q, axis, bound);
  }
  return out;
}

}  // namespace

bool Dyn::begin(Arena& arena, int vertexRoomWanted, int faceRoomWanted) {
  vertexCount = 0;
  faceCount = 0;
  vertices = static_cast<Vertex*>(request(arena, vertexRoomWanted, sizeof(Vertex)));
  faces = static_cast<Tri*>(request(arena, faceRoomWanted, sizeof(Tri)));
  vertexRoom = vertices != nullptr ? static_cast<u16>(vertexRoomWanted) : 0;
  faceRoom = faces != nullptr ? static_cast<u16>(faceRoomWanted) : 0;
  if (vertices == nullptr || faces == nullptr) {
    ++stats.meshRoomShort;
    return false;
  }
  return true;
}

u16 Dyn::point(Vec3 p, u8 r, u8 g, u8 b) {
  if (vertexCount >= vertexRoom) return 0;
  vertices[vertexCount] = vertexAt(p, r, g, b);
  return vertexCount++;
}

u16 Dyn::point(Vec3 p, Vec3 normal, u8 r, u8 g, u8 b) {
  if (vertexCount >= vertexRoom) return 0;
  Vertex v = vertexAt(p, r, g, b);
  v.nx = meshNormal(normal.x);
  v.ny = meshNormal(normal.y);
  v.nz = meshNormal(normal.z);
  vertices[vertexCount] = v;
  return vertexCount++;
}

void Dyn::face(u16 a, u16 b, u16 c) {
  if (faceCount >= faceRoom) return;
  faces[faceCount++] = {a, b, c, 0};
}

void Dyn::tri(u16 a, u16 b, u16 c) {
  if (faceCount >= faceRoom) return;
  faces[faceCount++] = {a, b, c, kTwoSided};
}

void Dyn::tri(Vec3 a, Vec3 b, Vec3 c, u8 r, u8 g, u8 blue) {
  if (vertexCount + 3 > vertexRoom) return;
  const u16 first = vertexCount;
  point(a, r, g, blue);
  point(b, r, g, blue);
  point(c, r, g, blue);
  tri(first, static_cast<u16>(first + 1), static_cast<u16>(first + 2));
}

void Dyn::quad(Vec3 a, Vec3 b, Vec3 c, Vec3 d, const u8* colour1, const u8* colour2) {
  if (vertexCount + 4 > vertexRoom) return;
  const u16 first = vertexCount;
  point(a, colour1[0], colour1[1], colour1[2]);
  point(b, colour1[0], colour1[1], colour1[2]);
  point(c, colour2[0], colour2[1], colour2[2]);
  point(d, colour2[0], colour2[1], colour2[2]);
  tri(first, static_cast<u16>(first + 1), static_cast<u16>(first + 2));
  tri(first, static_cast<u16>(first + 2), static_cast<u16>(first + 3));
}

u16 Dyn::glow(Vec3 centre, Vec3 u, Vec3 v, u8 r, u8 g, u8 b, int rim) {
  // Only 4 and 8 have rim points; anything else adds nothing.
  if (rim != 4 && rim != 8) return vertexCount;
  if (vertexCount + rim >= vertexRoom || faceCount + rim > faceRoom) return vertexCount;

  // 181/256 is about 1/sqrt(2), so the diagonals reach as far as u and v.
  auto k = [](Num x) { return low32((static_cast<i64>(x) * 181) >> 8); };
  const Vec3 ku = {k(u.x), k(u.y), k(u.z)}, kv = {k(v.x), k(v.y), k(v.z)};
  const Vec3 d1 = wrapAdd(ku, kv), d2 = wrapSub(kv, ku);
  const Vec3 zero;
  const Vec3 neg[4] = {wrapSub(zero, u), wrapSub(zero, d1), wrapSub(zero, v), wrapSub(zero, d2)};
  const Vec3 four[4] = {u, v, neg[0], neg[2]};
  const Vec3 eight[8] = {u, d1, v, d2, neg[0], neg[1], neg[2], neg[3]};
  const Vec3* offsets = rim == 4 ? four : eight;

  const u16 c = point(centre, r, g, b);
  for (int i = 0; i < rim; ++i) point(wrapAdd(centre, offsets[i]), 0, 0, 0);
  for (int i = 1; i < rim; ++i) tri(c, static_cast<u16>(c + i), static_cast<u16>(c + i + 1));
  tri(c, static_cast<u16>(c + rim), static_cast<u16>(c + 1));
  return c;
}

bool Dyn::clip(u16 first, Num x0, Num y0, Num x1, Num y1) {
  if (first >= faceCount) return true;
  const i16 lo[2] = {meshCoordinate(x0), meshCoordinate(y0)};
  const i16 hi[2] = {meshCoordinate(x1), meshCoordinate(y1)};
  const int end = faceCount;
  bool fitted = true;

  for (int i = first; i < end; ++i) {
    const Tri t = faces[i];
    // Indices are not checked as triangles are added; one past the vertices written cannot
    // be read, let alone drawn, so it is dropped.
    if (t.a >= vertexCount || t.b >= vertexCount || t.c >= vertexCount) continue;
    const Vertex* v[3] = {&vertices[t.a], &vertices[t.b], &vertices[t.c]};

    // Wholly beyond one edge: dropped.
    bool beyond = false, crosses = false;
    for (int axis = 0; axis < 2; ++axis) {
      int below = 0, above = 0;
      for (const Vertex* p : v) {
        below += coordinate(*p, axis) < lo[axis];
        above += coordinate(*p, axis) > hi[axis];
      }
      beyond = beyond || below == 3 || above == 3;
      crosses = crosses || below > 0 || above > 0;
    }
    if (beyond) continue;

    // Wholly inside: kept as it is.
    if (!crosses) {
      if (faceCount < faceRoom) {
        faces[faceCount++] = t;
      } else {
        fitted = false;
      }
      continue;
    }

    // Across an edge: cut into a convex polygon of at most seven vertices, made a fan.
    Vertex a[8], b[8];
    for (int k = 0; k < 3; ++k) a[k] = *v[k];
    int n = cutBy(a, 3, b, 0, lo[0], false);
    n = cutBy(b, n, a, 0, hi[0], true);
    n = cutBy(a, n, b, 1, lo[1], false);
    n = cutBy(b, n, a, 1, hi[1], true);
    if (n < 3) continue;
    if (vertexCount + n > vertexRoom || faceCount + n - 2 > faceRoom) {
      fitted = false;
      continue;
    }
    const u16 base = vertexCount;
    for (int k = 0; k < n; ++k) vertices[vertexCount++] = a[k];
    for (int k = 1; k <= n - 2; ++k) {
      faces[faceCount++] = {base, static_cast<u16>(base + k), static_cast<u16>(base + k + 1),
                            t.flags};
    }
  }

  // What was kept or made replaces the range; the vertices of the old triangles stay behind
  // unreferenced.
  const int made = faceCount - end;
  std::memmove(faces + first, faces + end, static_cast<std::size_t>(made) * sizeof(Tri));
  faceCount = static_cast<u16>(first + made);
  return fitted;
}

}  // namespace vk
