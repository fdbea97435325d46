// The "line" kind: samples along its runs, two edge points a sample set on the ground, and
// pieces of a strip no wider than 60 m on any axis that join without a gap.
//
// Points may lie anywhere a Num reaches, so runs, samples and edge points are formed in 64 bits
// and held to the Num range before they are stored.
#include "engine/world/line_kind.h"

#include "engine/core/arena.h"
#include "engine/core/frame.h"
#include "engine/core/hash.h"
#include "engine/core/look_rows.h"
#include "engine/core/parts.h"
#include "engine/core/props.h"
#include "engine/core/space.h"
#include "engine/world/terrain.h"

namespace vk::schema {

// The help text the schema shows for the "line" kind.
const char kLineHelp[] =
    "A strip through a list of points that lies on a terrain's ground: a piste, a track, a "
    "trail or a route. Without a terrain it lies flat.";

// Each row gives a property's name, its type, the kind an entity value must have, its shown
// default and its help text.
constexpr PropRow kLineBefore[] = {
    {"points", kTypeNumbers, 0, 2, "", "",
     "[x, z] points in metres, a straight run from each to the next (at most 127)."},
    {"on", kTypeEntity, 0, 0, "terrain", "its parent", "The terrain whose ground it lies on."},
    {"width", kTypeNumber, 0, 0, "", "1", "Metres wide, 0.01 to 16."},
    {"lift", kTypeNumber, 0, 0, "", "0.1", "Metres above the ground, -8 to 64."},
    {"colour", kTypeColour, 0, 0, "", "230 40 40", "The strip's colour, lit as the ground is."},
    {"material", kTypeEntity, 0, 0, "material", "", "A material (an entity of that kind)."},
};

const std::array<PropRow, kLineRows> kLine = joinRows(std::to_array(kLineBefore), laidLook("1"));

}  // namespace vk::schema

namespace vk::line {

using namespace literals;

namespace {

// The limits below are in Num units, where 4096 is a metre: 41 is about 0.01 m, 65536 is 16 m, and
// the lift runs from -8 m to 64 m.
constexpr Num kLeastHalfWidth = 41;
constexpr Num kMostWidth = 65536;
constexpr Num kLeastLift = -32768;
constexpr Num kMostLift = 262144;
constexpr Num kFlatStep = 102400;   // 25 m
constexpr Num kPieceSpan = 245760;  // 60 m
// 100000 m. The running bounds start just inside this reach, inverted, so the first edge point
// moves them.
constexpr i64 kBoundsReach = 100000 * static_cast<i64>(kOne);

LineState* stateOf(const Entity& e) {
  return static_cast<LineState*>(e.state);
}

// Clamps a 64-bit value to the Num range, -kNumMax - 1 to kNumMax.
Num held(i64 v) {
  return static_cast<Num>(clamp64(v, -kNumMax - 1, kNumMax));
}

// The unit direction of (x, z), y = 0, however long; zero stays zero.
Vec3 unitXZ(i64 x, i64 z) {
  // Both parts are halved together until each fits ±2^29, so normalize takes Num inputs and the
  // direction is kept up to rounding.
  while (x > (1 << 29) || x < -(1 << 29) || z > (1 << 29) || z < -(1 << 29)) {
    x /= 2;
    z /= 2;
  }
  if (x == 0 && z == 0) return {0, 0, 0};
  const Vec3 d = normalize({static_cast<Num>(x), 0, static_cast<Num>(z)});
  return {d.x, 0, d.z};
}

// The terrain's watch key, or 0 when there is no terrain. lineStep compares it with the key stored
// at the last make.
u32 keyOf(const Entity* terrain) {
  return terrain != nullptr ? terrain::watchKey(*terrain) : 0;
}

// Where the line's working lists are taken and given back.
struct Working {
  // Scratch lists for one make only. They are taken after the arena mark and given back by
  // resetting to it.
  Vec3* samples = nullptr;
  Vec3* edges = nullptr;    // two a sample
  Vec3* normals = nullptr;  // two a sample
};

// The existing arrays are reused whenever both have room. Otherwise the new size is 1.5 times the
// old room, or the need if that is larger. On failure both arrays and both rooms are cleared
// together, so they never disagree.
bool grown(Arena& arena, LineState& s, u64 need) {
  if (need <= s.vertexRoom && need <= s.triangleRoom && s.vertices != nullptr &&
      s.triangles != nullptr) {
    return true;
  }
  const u64 room = s.vertexRoom;
  u64 size = room + room / 2;
  if (size < need) size = need;
  s.vertices = static_cast<Vertex*>(arena.take(size * sizeof(Vertex), 2));
  s.triangles =
      s.vertices != nullptr ? static_cast<Tri*>(arena.take(size * sizeof(Tri), 2)) : nullptr;
  if (s.vertices == nullptr || s.triangles == nullptr) {
    s.vertices = nullptr;
    s.triangles = nullptr;
    s.vertexRoom = s.triangleRoom = 0;
    return false;
  }
  s.vertexRoom = s.triangleRoom = static_cast<u32>(size);
  return true;
}

void make(Space& space, Entity& e, LineState& s) {
  const Entity* ground = terrainOf(space, e);
  // These three values are recorded before any early return, so lineStep stops remaking a line
  // that cannot be drawn. The makes count also goes into the draw key.
  s.shapeHash = terrain::shapeHash(e.props);
  s.terrainId = ground != nullptr ? ground->id : 0;
  s.terrainKey = keyOf(ground);
  s.makes += 1;
  s.pieceCount = 0;

  const Prop* points = e.props.find("points"_h);
  // At least two points, that is four values, are needed. Otherwise pieceCount stays 0, so nothing
  // is drawn and lineBounds is false.
  if (points == nullptr || points->type != kPropNumbers || points->count < 4) return;
  // The count of values is read modulo 256, as its low byte.
  int pointCount = points->count / 2;
  // Points past kMaxPoints are ignored.
  if (pointCount > kMaxPoints) pointCount = kMaxPoints;
  const Num* xz = points->nums();

  // The width is clamped before halving: a default of 1 m (4096) gives a half of 2048.
  const i64 half = clamp64(e.props.num("width"_h, kOne), kLeastHalfWidth, kMostWidth) / 2;
  const Num lift = static_cast<Num>(clamp64(e.props.num("lift"_h, 410), kLeastLift, kMostLift));

  Mat34 into, back;
  bool onGround = false;
  // into maps line-local points into the terrain's frame, and back maps them the other way. Both
  // need the terrain and the line to be placed; otherwise the strip lies flat at y 0.
  if (ground != nullptr) {
    Mat34 terrainAt, lineAt;
    if (space.placed(*ground, terrainAt) && space.placed(e, lineAt)) {
      into = inverse(terrainAt) * lineAt;
      back = inverse(lineAt) * terrainAt;
      onGround = true;
    }
  }

  i64 step = kFlatStep;
  if (ground != nullptr) {
    const auto* ts = static_cast<const terrain::TerrainState*>(ground->state);
    i32 cell = 0;
    if (ts != nullptr && ts->heights != nullptr) {
      cell = ts->grid.cell;
    } else {
      const TraceKind trace(ground->kind);
      cell = terrain::gridOf(ground->props).cell;
    }
    // The sample step is 16 terrain cells, clamped to 205..8192 (about 0.05 m to 2 m). With no
    // terrain the step is 25 m.
    step = clamp64(static_cast<i64>(cell) * 16, 205, 8192);
  }

  // Without an arena the line is left with no pieces.
  if (space.arena == nullptr) return;
  Arena& arena = *space.arena;

  // Samples: counted first, so the arrays are sized before anything is written.
  const auto runSteps = [&](int k) -> i64 {
    // The differences are taken in 64 bits, because two far-apart Num points can differ by more
    // than a Num holds.
    const i64 dx = static_cast<i64>(xz[2 * k + 2]) - xz[2 * k];
    const i64 dz = static_cast<i64>(xz[2 * k + 3]) - xz[2 * k + 1];
    i64 longest = 0;
    if (dx > kNumMax || dx < -kNumMax || dz > kNumMax || dz < -kNumMax) {
      // A run longer than a Num reaches: its length in 64 bits, on the same scale.
      longest =
          static_cast<i64>(isqrt64(static_cast<u64>((dx >> 8) * (dx >> 8) + (dz >> 8) * (dz >> 8))))
          << 8;
    } else {
      longest = length({static_cast<Num>(dx), 0, static_cast<Num>(dz)});
    }
    const i64 q = longest > kNumMax ? (longest * 4096) / step
                                    : divNum64(static_cast<Num>(longest), static_cast<Num>(step));
    // q carries 12 fraction bits on both branches, so q >> 12 is the number of whole steps. A 100
    // m run at a 25 m step gives q = 4 × 4096, so it returns 4.
    return clamp64(q >> 12, 0, kMaxSamples - 1);
  };
  i64 samples = 1;
  for (int k = 0; k + 1 < pointCount && samples < kMaxSamples; ++k) {
    // The first point is one sample. Each run then adds its steps plus one, which is its end
    // point.
    samples += runSteps(k) + 1;
  }
  if (samples > kMaxSamples) samples = kMaxSamples;
  // A strip needs at least two samples.
  if (samples < 2) return;

  // There are two vertices a sample, plus two more for each piece, because each piece repeats the
  // sample where the last one ended. The triangle room is sized the same way.
  const u64 need = 2 * static_cast<u64>(samples + (samples < kMaxPieces ? samples : kMaxPieces));
  if (!grown(arena, s, need)) return;
  // The piece array is taken once at its full size, before the mark, and is reused by later makes.
  if (s.pieces == nullptr) {
    s.pieces = static_cast<LinePiece*>(arena.take(sizeof(LinePiece) * kMaxPieces, 4));
    if (s.pieces == nullptr) return;
  }
  // Everything taken after this mark is scratch. Vertices, triangles and pieces were taken before
  // it, so they survive both resets.
  const u64 mark = arena.mark();
  Working w;
  w.samples = static_cast<Vec3*>(arena.take(sizeof(Vec3) * static_cast<u64>(samples), 4));
  w.edges = static_cast<Vec3*>(arena.take(sizeof(Vec3) * 2 * static_cast<u64>(samples), 4));
  w.normals = static_cast<Vec3*>(arena.take(sizeof(Vec3) * 2 * static_cast<u64>(samples), 4));
  if (w.samples == nullptr || w.edges == nullptr || w.normals == nullptr) {
    arena.reset(mark);
    return;
  }

  i64 n = 0;
  w.samples[n++] = {xz[0], 0, xz[1]};
  for (int k = 0; k + 1 < pointCount && n < samples; ++k) {
    const i64 runs = runSteps(k);
    const i64 ax = xz[2 * k], az = xz[2 * k + 1];
    const i64 dx = static_cast<i64>(xz[2 * k + 2]) - ax, dz = static_cast<i64>(xz[2 * k + 3]) - az;
    for (i64 m = 1; m <= runs + 1 && n < samples; ++m) {
      // f is the fraction along the run in 1/4096ths. With runs 4, m = 1..5 gives 819, 1638, 2457,
      // 3276 and 4096, so each run ends exactly on its end point and the next run does not repeat
      // it.
      const i64 f = m * 4096 / (runs + 1);
      w.samples[n++] = {held(ax + ((dx * f) >> 12)), 0, held(az + ((dz * f) >> 12))};
    }
  }

  // Edge points, on the ground when there is one.
  i64 low[3] = {kBoundsReach, kBoundsReach, kBoundsReach};
  i64 high[3] = {-kBoundsReach, -kBoundsReach, -kBoundsReach};
  for (i64 k = 0; k < n; ++k) {
    const Vec3 p = w.samples[k];
    const Vec3 prev = w.samples[k > 0 ? k - 1 : 0];
    const Vec3 next = w.samples[k + 1 < n ? k + 1 : n - 1];
    Vec3 a, b;
    if (k == 0) {
      // The two end samples use the direction of their one run. An inner sample averages its
      // incoming and outgoing runs, so the edges mitre at each turn.
      a = b = unitXZ(static_cast<i64>(next.x) - p.x, static_cast<i64>(next.z) - p.z);
    } else if (k + 1 == n) {
      a = b = unitXZ(static_cast<i64>(p.x) - prev.x, static_cast<i64>(p.z) - prev.z);
    } else {
      a = unitXZ(static_cast<i64>(p.x) - prev.x, static_cast<i64>(p.z) - prev.z);
      b = unitXZ(static_cast<i64>(next.x) - p.x, static_cast<i64>(next.z) - p.z);
    }
    const Vec3 sum = {a.x + b.x, 0, a.z + b.z};
    // Where the line turns back on itself the two directions cancel: the next run's holds.
    const Vec3 d = length(sum) <= 2047 ? b : unitXZ(sum.x, sum.z);
    // The edges sit half the width to either side, along (-d.z, d.x), the direction turned a
    // quarter in the ground plane.
    const Vec3 edge[2] = {
        {held(p.x - ((half * d.z) >> 12)), p.y, held(p.z + ((half * d.x) >> 12))},
        {held(p.x + ((half * d.z) >> 12)), p.y, held(p.z - ((half * d.x) >> 12))}};
    for (int side = 0; side < 2; ++side) {
      Vec3 q = edge[side];
      Vec3 up = {0, kOne, 0};
      if (onGround) {
        const Vec3 there = apply(into, q);
        i32 height = 0, sx = 0, sz = 0;
        // The height is sampled in the terrain's frame and raised by the lift. The point and its
        // normal, built from the slopes, are then carried back into the line's frame. A failed
        // lookup drops the point to y 0 and keeps the upward normal.
        if (terrain::heightLocal(space, *ground, there, height, &sx, &sz, false)) {
          q = apply(back, {there.x, wrapAdd(height, lift), there.z});
          up = normalize(rotate(back, {wrapNeg(sx), kOne, wrapNeg(sz)}));
        } else {
          q.y = 0;
        }
      }
      w.edges[2 * k + side] = q;
      w.normals[2 * k + side] = up;
      // The bounds grow only from edge points, which include the ground height and the lift.
      const Num c[3] = {q.x, q.y, q.z};
      for (int axis = 0; axis < 3; ++axis) {
        if (c[axis] < low[axis]) low[axis] = c[axis];
        if (c[axis] > high[axis]) high[axis] = c[axis];
      }
    }
  }

  // Pieces: each as many samples as keep its box within 60 m, at least two, the next
  // starting on this one's last sample.
  parts::Look look;
  look.colour[0] = 230;
  look.colour[1] = 40;
  look.colour[2] = 40;
  // The default colour, 230 40 40, matches the schema's default; parts::look may replace it from
  // the properties.
  parts::look(space, e, "colour"_h, 15, look);
  u32 vertices = 0, triangles = 0;
  i64 start = 0;
  u32 pieces = 0;
  // When kMaxPieces is reached, samples past the last piece are not meshed.
  while (start + 1 < n && pieces < kMaxPieces) {
    i64 box[2][3];
    const auto widen = [&](i64 k) {
      for (int side = 0; side < 2; ++side) {
        const Vec3 q = w.edges[2 * k + side];
        const i64 c[3] = {q.x, q.y, q.z};
        for (int axis = 0; axis < 3; ++axis) {
          if (c[axis] < box[0][axis]) box[0][axis] = c[axis];
          if (c[axis] > box[1][axis]) box[1][axis] = c[axis];
        }
      }
    };
    // The box starts inverted so that the first widen sets it.
    for (int axis = 0; axis < 3; ++axis) {
      box[0][axis] = INT64_MAX;
      box[1][axis] = INT64_MIN;
    }
    // A piece always takes its first two samples, even when they alone span more than 60 m.
    widen(start);
    widen(start + 1);
    i64 end = start + 1;
    while (end + 1 < n) {
      // The box is saved before widening, so a sample that breaks the 60 m span can be undone and
      // ends the piece.
      i64 trial[2][3];
      for (int m = 0; m < 2; ++m) {
        for (int axis = 0; axis < 3; ++axis) trial[m][axis] = box[m][axis];
      }
      widen(end + 1);
      bool fits = true;
      for (int axis = 0; axis < 3; ++axis) fits = fits && box[1][axis] - box[0][axis] <= kPieceSpan;
      if (!fits) {
        for (int m = 0; m < 2; ++m) {
          for (int axis = 0; axis < 3; ++axis) box[m][axis] = trial[m][axis];
        }
        break;
      }
      end += 1;
    }
    LinePiece& piece = s.pieces[pieces];
    piece.vertexStart = vertices;
    piece.triangleStart = triangles;
    // Vertices are stored relative to this centre, which is the midpoint of the piece's box.
    piece.centreX = static_cast<i32>((box[0][0] + box[1][0]) >> 1);
    piece.centreY = static_cast<i32>((box[0][1] + box[1][1]) >> 1);
    piece.centreZ = static_cast<i32>((box[0][2] + box[1][2]) >> 1);
    const i64 centre[3] = {piece.centreX, piece.centreY, piece.centreZ};
    for (i64 k = start; k <= end; ++k) {
      for (int side = 0; side < 2; ++side) {
        const Vec3 q = w.edges[2 * k + side];
        const Vec3 up = w.normals[2 * k + side];
        Vertex& v = s.vertices[vertices++];
        v = Vertex{};
        // Offsets are stored in quarter units. A piece spans at most 60 m, so an offset is at most
        // 30 m = 122880, which becomes 30720 and fits an i16.
        v.x = static_cast<i16>(clamp64((q.x - centre[0]) >> 2, -32767, 32767));
        v.y = static_cast<i16>(clamp64((q.y - centre[1]) >> 2, -32767, 32767));
        v.z = static_cast<i16>(clamp64((q.z - centre[2]) >> 2, -32767, 32767));
        // A 12-bit unit normal is rescaled to ±127.
        v.nx = static_cast<i8>(clamp64((static_cast<i64>(up.x) * 127) >> 12, -127, 127));
        v.ny = static_cast<i8>(clamp64((static_cast<i64>(up.y) * 127) >> 12, -127, 127));
        v.nz = static_cast<i8>(clamp64((static_cast<i64>(up.z) * 127) >> 12, -127, 127));
        v.r = look.colour[0];
        v.g = look.colour[1];
        v.b = look.colour[2];
        v.a = 255;
      }
    }
    // Indices count from the piece's first vertex. When the upward part of the cross product is
    // negative, b and c swap, so every triangle winds the same way seen from above.
    const auto faceUp = [&](u32 a, u32 b, u32 c) {
      const Vec3 pa = w.edges[2 * start + a], pb = w.edges[2 * start + b];
      const Vec3 pc = w.edges[2 * start + c];
      const i64 ux = static_cast<i64>(pb.x) - pa.x, uz = static_cast<i64>(pb.z) - pa.z;
      const i64 vx = static_cast<i64>(pc.x) - pa.x, vz = static_cast<i64>(pc.z) - pa.z;
      // The upward part of (b - a) x (c - a), in 128 bits as points reach far.
      __extension__ typedef __int128 i128;
      const i128 up = static_cast<i128>(uz) * vx - static_cast<i128>(ux) * vz;
      Tri& t = s.triangles[triangles++];
      t = Tri{};
      t.a = static_cast<u16>(a);
      t.b = static_cast<u16>(up < 0 ? c : b);
      t.c = static_cast<u16>(up < 0 ? b : c);
    };
    // Each gap between samples makes two triangles: left k, right k, left k+1, and right k, right
    // k+1, left k+1.
    for (i64 k = start; k < end; ++k) {
      const u32 j = static_cast<u32>(2 * (k - start));
      faceUp(j, j + 1, j + 2);
      faceUp(j + 1, j + 3, j + 2);
    }
    piece.vertexCount = static_cast<u16>(vertices - piece.vertexStart);
    piece.triangleCount = static_cast<u16>(triangles - piece.triangleStart);
    pieces += 1;
    // The next piece starts on this piece's last sample, so neighbouring pieces share their
    // joining edge and leave no gap.
    start = end;
  }
  // Only the scratch lists are given back here.
  arena.reset(mark);

  s.minimumX = static_cast<i32>(low[0]);
  s.minimumY = static_cast<i32>(low[1]);
  s.minimumZ = static_cast<i32>(low[2]);
  s.maximumX = static_cast<i32>(high[0]);
  s.maximumY = static_cast<i32>(high[1]);
  s.maximumZ = static_cast<i32>(high[2]);
  s.pieceCount = pieces;
}

}  // namespace

const Entity* terrainOf(const Space& space, const Entity& e) {
  // The "on" property wins, and the parent is used only when "on" is unset. Either must be a live
  // terrain, or the line lies flat.
  u32 id = e.props.name("on"_h, 0);
  if (id == 0) id = e.parent;
  if (id == 0) return nullptr;
  const Entity* t = space.find(id);
  if (t == nullptr || t->live == 0 || t->kind != "terrain"_h) return nullptr;
  return t;
}

void lineMake(Space& space, Entity& e) {
  // A line with no state is never made.
  if (e.state == nullptr) return;
  make(space, e, *stateOf(e));
}

void lineStep(Space& space, Entity& e, u16) {
  LineState* s = stateOf(e);
  if (s == nullptr) return;
  const Entity* ground = terrainOf(space, e);
  const u32 id = ground != nullptr ? ground->id : 0;
  // The line is remade only when its shape properties, its terrain or the terrain's watch key have
  // changed since the last make.
  if (s->shapeHash != terrain::shapeHash(e.props) || s->terrainId != id ||
      s->terrainKey != keyOf(ground)) {
    make(space, e, *s);
  }
}

void lineDraw(Space& space, Entity& e, Frame& frame, Arena&, int detail) {
  const LineState* s = stateOf(e);
  // Nothing is drawn until a make has produced at least one piece.
  if (s == nullptr || s->pieceCount == 0 || s->pieces == nullptr) return;
  parts::Look look;
  look.colour[0] = 230;
  look.colour[1] = 40;
  look.colour[2] = 40;
  parts::look(space, e, "colour"_h, 15, look);
  const u8 flags =
      static_cast<u8>((look.additive != 0 ? kAdditive : 0) | (look.unlit != 0 ? kUnlit : 0));
  // bias defaults to 1 and is clamped to the i16 range.
  const i16 bias = static_cast<i16>(clamp64(e.props.integer("bias"_h, 1), -32768, 32767));
  for (u32 k = 0; k < s->pieceCount; ++k) {
    const LinePiece& piece = s->pieces[k];
    if (piece.triangleCount == 0) continue;
    Instance* in = addInstance(frame);
    // Drawing stops at the first instance the frame cannot give.
    if (in == nullptr) return;
    in->vertices = s->vertices + piece.vertexStart;
    in->triangles = s->triangles + piece.triangleStart;
    in->vertexCount = piece.vertexCount;
    in->triangleCount = piece.triangleCount;
    in->placement.t = {piece.centreX, piece.centreY, piece.centreZ};
    in->flags = flags;
    in->bias = bias;
    // The surface step runs only at nonzero detail; material is applied at every detail.
    if (detail != 0) parts::surface(space, look, *in);
    parts::material(look, *in);
    u8 bytes[20];
    // The key hashes 20 bytes: the vertex address in 8 bytes, then makes, shapeHash and terrainKey
    // in 4 bytes each.
    const u64 address = reinterpret_cast<std::uintptr_t>(in->vertices);
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<u8>(address >> (8 * i));
    // The line's own shape and its ground's key as well: a scene loaded again into the same
    // arena puts a new line at the same address with the same makes.
    const u32 words[3] = {s->makes, s->shapeHash, s->terrainKey};
    for (int w = 0; w < 3; ++w) {
      for (int i = 0; i < 4; ++i) bytes[8 + 4 * w + i] = static_cast<u8>(words[w] >> (8 * i));
    }
    const u32 key = fnv1a(bytes, sizeof bytes);
    // A hash of 0 is never used as a key; it becomes 1.
    in->key = key == 0 ? 1 : key;
  }
}

bool lineBounds(const Space&, const Entity& e, Vec3& minimum, Vec3& maximum) {
  const LineState* s = stateOf(e);
  // No bounds are reported until a make has produced a piece.
  if (s == nullptr || s->pieceCount == 0) return false;
  minimum = {s->minimumX, s->minimumY, s->minimumZ};
  maximum = {s->maximumX, s->maximumY, s->maximumZ};
  return true;
}

}  // namespace vk::line
