// One drawing shape's mesh: the cell size, the fill and stroke passes with their retries at a
// coarser tolerance, vertex colours from the paints and bones from the bound bones, and the
// finished mesh moved down over the scratch it was built in.
#include <cstring>

#include "engine/art/geometry.h"
#include "engine/core/arena.h"
#include "engine/core/mesh_builder.h"
#include "engine/core/stats.h"

namespace vk::drawing {

namespace {

// The smallest grid cell that bones or gradients may ask for, so a tiny bone or a short gradient
// cannot cut the shape into an unbounded number of cells.
constexpr Num kLeastCell = 410;   // 0.1 board unit
constexpr Num kLeastReach = 205;  // 0.05
// Bone lengths are capped at 100 board units, so a shape whose bound bones are all longer still
// gets a bone cell of a quarter of that, 25 units.
constexpr i64 kLongestBone = 100 * i64{kOne};
// A mesh over this many vertices is given up as nothing to draw; the count stays within the u16
// vertex indices the triangles use.
constexpr u32 kMaxMeshVertices = 65000;
constexpr u32 kStampBasis = 0xa4e9993bu;

i64 boneLength(const ArtNode& n) {
  const i64 l = hypot64(i64{n.tipX} - n.originX, i64{n.tipY} - n.originY);
  return l > kLongestBone ? kLongestBone : l;
}

// The shortest of the shape's bound bones, or kLongestBone when none is shorter; each node index
// is taken modulo kMaxNodes so it stays below the table's size.
i64 shortestBound(const DrawingState& s, const Shape& shape) {
  i64 shortest = kLongestBone;
  for (int i = 0; i < shape.boundBoneCount; ++i) {
    const i64 l = boneLength(s.nodes[shape.boundBones[i] % kMaxNodes]);
    if (l < shortest) shortest = l;
  }
  return shortest;
}

// A 64-bit value held to 2^30 in size, so sums of two squares fit.
i64 held(i64 v) {
  // With both values at most 2^30, each square is at most 2^60 and a sum of two at most 2^61,
  // which fits in an i64.
  constexpr i64 kMost = i64{1} << 30;
  return v > kMost ? kMost : v < -kMost ? -kMost : v;
}

// A running 32-bit hash: bytes feeds the low `count` bytes of v, lowest first, each xored in and
// then multiplied by the 32-bit FNV prime; num feeds an i32's four bytes and byte one.
struct Stamp {
  u32 h = kStampBasis;
  void bytes(u64 v, int count) {
    for (int i = 0; i < count; ++i) h = (h ^ static_cast<u8>(v >> (8 * i))) * 16777619u;
  }
  void num(i32 v) { bytes(static_cast<u32>(v), 4); }
  void byte(u8 v) { bytes(v, 1); }
  // Stops are hashed only while their index stays below kMaxStops, so a paint whose stops run past
  // the table hashes just those in range.
  void paint(const DrawingState& s, const Paint& p) {
    byte(p.kind);
    for (u8 c : p.colour) byte(c);
    num(p.a), num(p.b), num(p.c), num(p.d);
    num(p.stopCount);
    for (int i = 0; i < p.stopCount && p.firstStop + i < kMaxStops; ++i) {
      const Stop& st = s.stops[p.firstStop + i];
      num(st.position);
      for (u8 c : st.colour) byte(c);
    }
  }
  // Points, then segment kinds and points; an arc's radii, rotation and flags are added only when
  // its index is within the arc table.
  void outline(const DrawingState& s, const Shape& shape) {
    for (int i = 0; i < shape.pointCount && shape.firstPoint + i < kMaxPoints; ++i)
      num(s.pointX[shape.firstPoint + i]), num(s.pointY[shape.firstPoint + i]);
    for (int i = 0; i < shape.segmentCount && shape.firstSegment + i < kMaxSegments; ++i) {
      const Segment& seg = s.segments[shape.firstSegment + i];
      byte(seg.kind);
      num(seg.point);
      if (seg.kind == kArc && seg.arc < kMaxArcs) {
        const Arc& a = s.arcs[seg.arc];
        num(a.rx), num(a.ry), num(a.rotation), byte(a.large), byte(a.sweep);
      }
    }
  }
};

}  // namespace

// The smaller of a bone cell (a quarter of the shortest bound bone) and a gradient cell (an eighth
// of a linear gradient's length, a sixth of a radial's radius), each at least kLeastCell, then
// raised to a 48th of the box's larger side. Example: bone 40 units gives 10, a 200-unit linear
// gradient 25, so 10; a box 960 units wide raises it to 20.
Num cellSize(const DrawingState& s, const Shape& shape, const Paint& fill) {
  i64 cell = 0;
  if (shape.boundBoneCount > 0) {
    cell = shortestBound(s, shape) / 4;
    if (cell < kLeastCell) cell = kLeastCell;
  }
  if (fill.kind == kPaintLinear || fill.kind == kPaintRadial) {
    i64 g = fill.kind == kPaintLinear ? hypot64(i64{fill.c} - fill.a, i64{fill.d} - fill.b) / 8
                                      : (fill.c < 0 ? 0 : fill.c) / 6;
    if (g < kLeastCell) g = kLeastCell;
    cell = cell == 0 || g < cell ? g : cell;
  }
  // Neither bones nor a gradient ask for cells: the fill is not cut into a grid.
  if (cell == 0) return 0;
  const i64 w = i64{shape.box[2]} - shape.box[0], h = i64{shape.box[3]} - shape.box[1];
  const i64 e = (w > h ? w : h) / 48;
  return toNum(cell > e ? cell : e);
}

// The paint's own colour stays when it is not a gradient or has no stops; otherwise u is the place
// along it in 1/4096: the projection of p onto the line from (a, b) to (c, d), or the distance
// from (a, b) over the radius c.
void paintColour(const DrawingState& s, const Paint& paint, Pt p, u8 rgb[3]) {
  for (int i = 0; i < 3; ++i) rgb[i] = paint.colour[i];
  if ((paint.kind != kPaintLinear && paint.kind != kPaintRadial) || paint.stopCount == 0) return;
  i64 u = 0;
  if (paint.kind == kPaintLinear) {
    const i64 dx = held(i64{paint.c} - paint.a), dy = held(i64{paint.d} - paint.b);
    const i64 px = held(i64{p.x} - paint.a), py = held(i64{p.y} - paint.b);
    const i64 len2 = dx * dx + dy * dy;
    if (len2 > 0) {
      // The projection in 1/4096 of the length: numerator and denominator brought to a size
      // whose quotient cannot overflow.
      i64 dot = px * dx + py * dy, den = len2;
      while (dot > (i64{1} << 50) || dot < -(i64{1} << 50)) dot /= 2, den /= 2;
      u = den > 0 ? dot * kOne / den : 0;
    }
  } else if (paint.c > 0) {
    u = hypot64(i64{p.x} - paint.a, i64{p.y} - paint.b) * kOne / paint.c;
  }
  u = u < 0 ? 0 : u > kOne ? kOne : u;
  const int first = paint.firstStop, count = paint.stopCount;
  // Stops running past the table leave the paint's own colour.
  if (first + count > kMaxStops) return;
  const Stop* st = s.stops + first;
  // The first stop pair whose upper position reaches u is blended. Example: black at 0 and 255 at
  // kOne with u = kOne/4 gives t = 1024 and 255 * 1024 >> 12 = 63. At or before a lower stop its
  // colour is taken exactly; past every stop, the last stop's colour.
  for (int i = 0; i + 1 < count; ++i) {
    if (st[i + 1].position < u) continue;
    const i64 d = u - st[i].position;
    if (d <= 0) {
      for (int c = 0; c < 3; ++c) rgb[c] = st[i].colour[c];
      return;
    }
    const i64 span = i64{st[i + 1].position} - st[i].position;
    // Two stops at the same position give t = kOne, the upper stop's colour.
    const i64 t = span > 0 ? d * kOne / span : kOne;
    for (int c = 0; c < 3; ++c) {
      const i64 v = st[i].colour[c] + ((i64{st[i + 1].colour[c]} - st[i].colour[c]) * t >> 12);
      rgb[c] = static_cast<u8>(v < 0 ? 0 : v > 255 ? 255 : v);
    }
    return;
  }
  for (int c = 0; c < 3; ++c) rgb[c] = st[count - 1].colour[c];
}

// Without bound bones both bones are the shape's part, weight 0. Otherwise each bone is scored by
// the squared distance from p to the nearest point of its segment, origin to tip, plus the squared
// reach; the two lowest become a and b.
void pointBones(const DrawingState& s, const Shape& shape, Pt p, u8& a, u8& b, u8& weight) {
  weight = 0;
  if (shape.boundBoneCount == 0) {
    a = b = shape.part;
    return;
  }
  // The reach is the shape's own, else a quarter of the shortest bound bone, at least kLeastReach;
  // it keeps weights finite at distance 0.
  i64 reach = shape.reach > 0 ? shape.reach : shortestBound(s, shape) / 4;
  if (reach < kLeastReach) reach = kLeastReach;
  reach = held(reach);
  // A bone's weight is 1 / (d² + r²)²: the larger weight is the smaller d² + r².
  i64 distA = -1, distB = -1;  // -1: no weight yet
  // With a single bound bone the loop leaves a and b both on it, distB stays -1 and the weight
  // stays 0.
  a = b = shape.boundBones[0];
  for (int j = 0; j < shape.boundBoneCount && j < kMaxBoundBones; ++j) {
    const ArtNode& bone = s.nodes[shape.boundBones[j] % kMaxNodes];
    const i64 ox = bone.originX, oy = bone.originY;
    const i64 tx = held(bone.tipX - ox), ty = held(bone.tipY - oy);
    const i64 px = held(p.x - ox), py = held(p.y - oy);
    const i64 len2 = tx * tx + ty * ty;
    i64 qx = 0, qy = 0;
    if (len2 > 0) {
      i64 dot = px * tx + py * ty, den = len2;
      while (dot > (i64{1} << 50) || dot < -(i64{1} << 50)) dot /= 2, den /= 2;
      i64 t = den > 0 ? dot * kOne / den : 0;
      t = t < 0 ? 0 : t > kOne ? kOne : t;
      qx = tx * t >> 12;
      qy = ty * t >> 12;
    }
    const i64 dx = held(px - qx), dy = held(py - qy);
    const i64 dist = (dx * dx + dy * dy) / 2 + reach * reach / 2;  // halves keep it in 62 bits
    const u8 index = shape.boundBones[j];
    // A new nearest bone pushes the old nearest down to b; on a tie the earlier bone keeps its
    // place.
    if (distA < 0 || dist < distA) {
      b = a, distB = distA;
      a = index, distA = dist;
    } else if (distB < 0 || dist < distB) {
      b = index, distB = dist;
    }
  }
  // a == b when the same bone is bound twice: no blend.
  if (distB < 0 || a == b) return;
  // 255 wB / (wA + wB) = 255 dA² / (dA² + dB²), with the distances scaled so the squares fit.
  i64 da = distA, db = distB;
  while (da >= (i64{1} << 27) || db >= (i64{1} << 27)) da >>= 1, db >>= 1;
  // Both distances were shifted alike, so their ratio holds and the squares sum below 2^55.
  // Example: dA = 1, dB = 3 gives 255 / 10 = 25, so b gets about a tenth.
  const i64 den = da * da + db * db;
  const i64 w = den > 0 ? 255 * da * da / den : 0;
  weight = static_cast<u8>(w > 255 ? 255 : w);
}

// The stamp covers each input the mesh reads: outline, paints and their stops, width, trim,
// tolerance, z, cell, stroke style, the part origin vertices are placed from, bound bones' ends
// and, when clipped, the map and every outline of the clip part; 0 is turned into 1.
u32 meshStamp(const MeshJob& job) {
  const DrawingState& s = *job.state;
  const Shape& shape = *job.shape;
  Stamp st;
  st.outline(s, shape);
  st.paint(s, job.fill);
  st.paint(s, job.stroke);
  st.num(job.width), st.num(job.trimStart), st.num(job.trimEnd), st.num(job.trimOffset);
  st.num(job.tolerance);
  // The z is hashed as its low 32 bits.
  st.num(static_cast<i32>(static_cast<i64>(job.order) * job.layerStep));
  st.num(cellSize(s, shape, job.fill));
  st.num(shape.miterLimit);
  const ArtNode& part = s.nodes[shape.part % kMaxNodes];
  st.num(part.originX), st.num(part.originY);
  st.byte(shape.join), st.byte(shape.cap), st.byte(shape.evenOdd), st.byte(shape.part);
  st.byte(shape.boundBoneCount), st.byte(job.mode);
  for (int i = 0; i < shape.boundBoneCount && i < kMaxBoundBones; ++i) {
    const ArtNode& bone = s.nodes[shape.boundBones[i] % kMaxNodes];
    st.byte(shape.boundBones[i]);
    st.num(bone.originX), st.num(bone.originY), st.num(bone.tipX), st.num(bone.tipY);
    st.num(shape.reach);
  }
  if (job.clipped) {
    const Affine& m = job.clip;
    st.num(m.a), st.num(m.b), st.num(m.c), st.num(m.d), st.num(m.tx), st.num(m.ty);
    for (int i = 0; i < s.shapeCount; ++i)
      if (s.shapes[i].part == shape.clip) st.outline(s, s.shapes[i]);
  }
  return st.h == 0 ? 1 : st.h;
}

// Every shape of the clip part is flattened into the same second outline, replacing the one
// before, so its edges are added before the next shape is flattened.
void addClipEdges(Work& w, const DrawingState& s, int clipPart, Num tolerance, const Affine& map) {
  for (int i = 0; i < s.shapeCount; ++i) {
    if (s.shapes[i].part != clipPart) continue;
    flatten(s, s.shapes[i], tolerance, w.clipOutline());
    addEdges(w, w.clipOutline(), true, &map);
  }
}

// Up to four attempts at tolerances t, 2t, 4t, 8t, stopping at the first with no overflow; after
// the fourth, that attempt's pieces are used as they stand.
MeshResult buildMesh(Arena& arena, const MeshJob& job, Dyn& out) {
  const DrawingState& s = *job.state;
  const Shape& shape = *job.shape;
  const u64 start = arena.mark();
  Work* work = takeWork(arena);
  if (!work) {
    ++stats.meshRoomShort;
    return MeshResult::kStop;
  }
  Work& w = *work;
  const Num cell = cellSize(s, shape, job.fill);
  const bool trimmed = job.trimStart > 0 || job.trimEnd < kOne;
  // At least 1, so doubling always coarsens.
  i64 tolerance = job.tolerance < 1 ? 1 : job.tolerance;
  for (int attempt = 0; attempt < 4; ++attempt, tolerance *= 2) {
    const Num t = toNum(tolerance);
    w.clear();
    flatten(s, shape, t, w.outline());
    // No subpaths: neither pass runs, no triangles result and the shape yields kNothing.
    const bool hasOutline = w.outline().subpathCount > 0;
    if (job.fill.kind != kPaintNone && hasOutline) {
      addEdges(w, w.outline(), false);
      if (job.clipped) addClipEdges(w, s, shape.clip, t, job.clip);
      fillEdges(w, shape.evenOdd != 0, job.clipped, cell, kPieceFill);
    }
    if (job.stroke.kind != kPaintNone && hasOutline) {
      // The fill's edges are dropped so the stroke's clip sweep sees only stroke and clip edges;
      // the fill's pieces stay.
      w.edgeCount = 0;
      // The stroke is at least 2t wide, so half is at least t. Example: t = 4 with width 0 strokes
      // at 8, half 4.
      const i64 least = 2 * i64{t};
      const i64 width = job.width > least ? job.width : least;
      Stroker st(w);
      st.half = toNum(width / 2);
      st.join = shape.join;
      st.cap = shape.cap;
      st.miterLimit = shape.miterLimit;
      st.tolerance = t;
      // A clipped stroke is added as edges and then filled within the clip by the non-zero rule as
      // stroke pieces; an unclipped one adds its pieces directly.
      st.mode = job.clipped ? 1 : 0;
      st.cell = shape.boundBoneCount > 0 ? cell : 0;
      const Flat* line = &w.outline();
      if (trimmed) {
        trim(w.outline(), job.trimStart, job.trimEnd, job.trimOffset, w.trimmed());
        line = &w.trimmed();
      }
      st.stroke(*line);
      if (job.clipped) {
        addClipEdges(w, s, shape.clip, t, job.clip);
        fillEdges(w, false, true, 0, kPieceStroke);
      }
    }
    if (!w.overflowed()) break;
  }

  // A fan of n points gives n - 2 triangles; pieces under 3 points are skipped here and in the
  // write below, so the counts match.
  u32 vertices = 0, triangles = 0;
  for (u32 i = 0; i < w.pieceCount; ++i) {
    if (w.pieces[i].count < 3) continue;
    vertices += w.pieces[i].count;
    triangles += w.pieces[i].count - 2u;
  }
  // An empty or oversized mesh gives back the scratch and lets the next shape draw.
  if (triangles == 0 || vertices > kMaxMeshVertices) {
    arena.reset(start);
    return MeshResult::kNothing;
  }
  Dyn built;
  if (!built.begin(arena, static_cast<int>(vertices), static_cast<int>(triangles))) {
    arena.reset(start);
    return MeshResult::kStop;
  }
  const i64 z = static_cast<i64>(job.order) * job.layerStep;
  for (u32 i = 0; i < w.pieceCount; ++i) {
    const Piece& piece = w.pieces[i];
    if (piece.count < 3) continue;
    const bool stroke = piece.tag == kPieceStroke;
    const Paint& paint = stroke ? job.stroke : job.fill;
    // Stroke pieces sit half a layer step above the fill, between this shape's fill and the next
    // shape.
    const Num pz = toNum(z + (stroke ? job.layerStep / 2 : 0));
    const u16 first = built.vertexCount;
    for (int k = 0; k < piece.count; ++k) {
      const Pt p = w.piecePoints[piece.first + k];
      u8 rgb[3], a, b, weight;
      paintColour(s, paint, p, rgb);
      pointBones(s, shape, p, a, b, weight);
      // Positions are made relative to the first bone's origin.
      const ArtNode& origin = s.nodes[a % kMaxNodes];
      const u16 at =
          built.point({toNum(i64{p.x} - origin.originX), toNum(i64{p.y} - origin.originY), pz},
                      {0, 0, kOne}, rgb[0], rgb[1], rgb[2]);
      Vertex& v = built.vertices[at];
      v.bone = a;
      v.bone2 = b;
      v.weight = a == b ? 0 : weight;
    }
    for (int k = 1; k + 1 < piece.count; ++k)
      built.tri(first, static_cast<u16>(first + k), static_cast<u16>(first + k + 1));
  }

  // The mesh moves down over the scratch: only it stays in the arena.
  const Vertex* fromVertices = built.vertices;
  const Tri* fromFaces = built.faces;
  const u16 vertexCount = built.vertexCount, faceCount = built.faceCount;
  // The scratch is given back and the final arrays taken from where it began; they may overlap the
  // built copy higher up, which is why memmove moves it.
  arena.reset(start);
  if (!out.begin(arena, vertexCount, faceCount)) return MeshResult::kStop;
  std::memmove(out.vertices, fromVertices, sizeof(Vertex) * vertexCount);
  std::memmove(out.faces, fromFaces, sizeof(Tri) * faceCount);
  out.vertexCount = vertexCount;
  out.faceCount = faceCount;
  return MeshResult::kMesh;
}

}  // namespace vk::drawing
