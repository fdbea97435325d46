// Drawing a terrain: from the eye's distance, either one of the two whole meshes or the squares
// nearest first, each fine or coarse, with skirts only where a neighbour is drawn otherwise.
// Nothing is computed per vertex: every instance hands over ranges the make prepared.
//
// The drape's texture lies in the asset pool; it is shown only while the pool is as it was at
// the make, since a dropped asset's bytes may already hold something else.
#include <cstring>

#include "engine/core/arena.h"
#include "engine/core/frame.h"
#include "engine/core/hash.h"
#include "engine/core/library.h"
#include "engine/core/parts.h"
#include "engine/core/props.h"
#include "engine/core/space.h"
#include "engine/look/sea.h"
#include "engine/world/sea.h"
#include "engine/world/terrain.h"

namespace vk::terrain {

using namespace literals;

namespace {

// Only the first 1024 squares are ever considered, so each index fits the u16 `order` entries and
// the three per-square arrays below can live on the stack.
constexpr int kMostDrawnSquares = 1024;
// At detail 0 the square loop stops once more than this many triangles have been handed over. The
// check runs before each square, so the total can pass it by one square's ground, water and side
// pieces.
constexpr u32 kLoTierTriangles = 2400;

// Role tags of the cache keys.
constexpr u32 kGroundRole = 1;
// The role enters the cache key because ground and skirts share the same first vertex. Role and
// triangle count are what separate their keys.
constexpr u32 kSkirtRole = 2;
constexpr u32 kWaterRole = 3;
constexpr u32 kSideRole = 4;

// The marks of a square: the first two index a square's levels (kFine, kCoarse). kSkipped means
// the square lies too far to be drawn at all.
enum Mark : u8 { kFineMark = 0, kCoarseMark = 1, kSkipped = 2 };

// Settings shared by every instance of one draw. `handed` sums the triangles handed over, and
// `full` stays set once the frame refuses an instance.
struct Drawer {
  Space& space;
  Entity& e;
  Frame& frame;
  const TerrainState& st;
  int detail = 0;
  parts::Look look;
  u8 flags = 0;
  i16 bias = 0;
  const TextureSet* textures = nullptr;
  const Sea* sea = nullptr;
  u8 waterOpacity = 204;
  u32 handed = 0;  // triangles handed over
  bool full = false;

  Drawer(Space& s, Entity& en, Frame& f, const TerrainState& t)
      : space(s), e(en), frame(f), st(t) {}

  // The key is FNV-1a over 20 little-endian bytes: the first vertex's address (8), then makes,
  // role and triangle count (4 each). It is then chained with the shape hash and pool generation,
  // and 0 is turned into 1, so it is never 0.
  u32 keyOf(const Vertex* first, u32 role, u32 triangles) const {
    u8 bytes[20];
    const u64 address = reinterpret_cast<std::uintptr_t>(first);
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<u8>(address >> (8 * i));
    const u32 words[3] = {st.makes, role, triangles};
    for (int w = 0; w < 3; ++w) {
      for (int i = 0; i < 4; ++i) bytes[8 + 4 * w + i] = static_cast<u8>(words[w] >> (8 * i));
    }
    u32 key = fnv1a(bytes, sizeof bytes);
    // A scene loaded again into the same arena puts a new ground at the same address with the
    // same makes: its shape and the pool it was made from tell the two apart.
    u8 more[8];
    for (int i = 0; i < 4; ++i) more[i] = static_cast<u8>(st.shapeHash >> (8 * i));
    for (int i = 0; i < 4; ++i) more[4 + i] = static_cast<u8>(st.generation >> (8 * i));
    key = fnv1a(more, sizeof more, key);
    return key == 0 ? 1 : key;
  }

  // One instance of a range; null (and the draw stops) when the frame is full.
  Instance* add(u32 vertexStart, u32 vertexCount, u32 triangleStart, u32 triangleCount, Vec3 at,
                u32 role, bool textured) {
    // Once one instance has failed, no later call asks the frame again.
    if (full) return nullptr;
    Instance* in = addInstance(frame);
    if (in == nullptr) {
      full = true;
      return nullptr;
    }
    in->vertices = st.vertices + vertexStart;
    in->triangles = st.triangles + triangleStart;
    // Counts are narrowed to u16 here.
    in->vertexCount = static_cast<u16>(vertexCount);
    in->triangleCount = static_cast<u16>(triangleCount);
    in->placement.t = at;
    in->flags = flags;
    in->bias = bias;
    parts::material(look, *in);
    // The surface is looked up only when detail is not 0.
    if (detail != 0) parts::surface(space, look, *in);
    if (textured) {
      in->textures = textures;
      // Texture coordinates are two u16 per vertex, so a range's first pair sits at 2 x
      // vertexStart.
      in->uv = st.textureCoordinates + 2 * static_cast<u64>(vertexStart);
    }
    // The key is built from the offset pointer, so each range gets its own key.
    in->key = keyOf(in->vertices, role, triangleCount);
    handed += triangleCount;
    return in;
  }

  // Ground of a range: textured grid and untextured skirts, or all in one.
  void ground(u32 vertexStart, u32 vertexCount, u32 triangleStart, u32 triangleCount,
              u32 skirtTriangles, bool skirts, Vec3 at, const Mat34* scale) {
    // In each range the grid triangles come first and the skirt triangles follow them; the skirt
    // instance below starts at triangleStart + gridTriangles.
    const u32 gridTriangles = triangleCount - skirtTriangles;
    Instance* in = nullptr;
    // With a texture, skirts get their own untextured instance. Without one, a single instance
    // covers the grid, plus the skirts only when they are wanted.
    if (textures != nullptr) {
      in = add(vertexStart, vertexCount, triangleStart, gridTriangles, at, kGroundRole, true);
      // The whole placement replaces the translation `add` set.
      if (in != nullptr && scale != nullptr) in->placement = *scale;
      if (skirts && skirtTriangles > 0) {
        in = add(vertexStart, vertexCount, triangleStart + gridTriangles, skirtTriangles, at,
                 kSkirtRole, false);
        if (in != nullptr && scale != nullptr) in->placement = *scale;
      }
      return;
    }
    in = add(vertexStart, vertexCount, triangleStart, skirts ? triangleCount : gridTriangles, at,
             kGroundRole, false);
    if (in != nullptr && scale != nullptr) in->placement = *scale;
  }

  void water(u32 vertexStart, u32 vertexCount, u32 triangleStart, u32 triangleCount, Vec3 at,
             const Mat34* scale) {
    // A range without water hands nothing over.
    if (triangleCount == 0) return;
    Instance* in =
        add(vertexStart, vertexCount, triangleStart, triangleCount, at, kWaterRole, false);
    if (in == nullptr) return;
    if (scale != nullptr) in->placement = *scale;
    in->sea = sea;
    in->waterOpacity = waterOpacity;
    // The renderer reads neither of those: the opacity says it too.
    in->opacity = waterOpacity;
  }
};

// How far v lies outside [lo, hi], 0 inside: v = 10, lo = 20, hi = 30 gives 10.
i64 outside(i64 v, i64 lo, i64 hi) {
  return v < lo ? lo - v : v > hi ? v - hi : 0;
}

}  // namespace

void terrainDraw(Space& space, Entity& e, Frame& frame, Arena& frameArena, int detail) {
  const auto* stp = static_cast<const TerrainState*>(e.state);
  if (stp == nullptr) return;
  const TerrainState& st = *stp;
  // A terrain whose mesh could not be built draws nothing.
  if (st.squareCount <= 0 || st.vertices == nullptr || st.triangles == nullptr) return;
  const Grid& g = st.grid;

  Drawer d(space, e, frame, st);
  d.detail = detail;
  parts::look(space, e, 0, 15, d.look);
  d.flags =
      static_cast<u8>((d.look.additive != 0 ? kAdditive : 0) | (d.look.unlit != 0 ? kUnlit : 0));
  // The bias is clamped to the i16 range before narrowing.
  d.bias = static_cast<i16>(clamp64(e.props.integer("bias"_h, 0), -32768, 32767));
  // Num opacity over 16 gives 0..255: the default 3277 >> 4 is 204, the same as Drawer's default.
  d.waterOpacity = static_cast<u8>(clamp64(e.props.num("waterOpacity"_h, 3277) >> 4, 0, 255));

  // Without a library the generation counts as 0.
  const bool poolAsMade =
      (space.library != nullptr ? space.library->generation() : 0) == st.generation;
  const bool texture = poolAsMade && st.drapeTexture != nullptr && st.textureCoordinates != nullptr;
  // The texture set is taken from the frame arena so it lives as long as the frame. If the arena
  // has no room, the ground is drawn untextured.
  if (detail != 0 && texture) {
    auto* set = static_cast<TextureSet*>(frameArena.take(sizeof(TextureSet), 8));
    if (set != nullptr) {
      *set = TextureSet{};
      set->slots[kColourMap] = {st.drapeTexture, st.drapeTextureWidth, st.drapeTextureHeight};
      set->clamp = 1;
      d.textures = set;
    }
  }
  if (detail != 0 && st.water != -1) {
    auto* sea = static_cast<Sea*>(frameArena.take(sizeof(Sea), 8));
    if (sea != nullptr) {
      *sea = Sea{};
      parts::seaOf(e.props, *sea);
      sea->time = space.tick;
      sea->level = wrapAdd(st.water * 64, space.drawPlacement.t.y);
      // Depth is at least 32 sixty-fourths: water 100 over lowest 90 gives 10, raised to 32, so a
      // depth of 2048.
      const i32 deepest = st.water - st.lowest > 32 ? st.water - st.lowest : 32;
      sea->depth = deepest * 64;
      sea->placement = space.drawPlacement;
      Colours colours = coloursOf(e.props, g, st.water);
      std::memcpy(sea->seabedColour, colours.palette, 3);
      // The seabed picture is given only while the pool is as made. Its extent is the grid's west
      // and north corner and spans, in Num.
      if (poolAsMade && st.drapeTexture != nullptr) {
        sea->seabedPixels = st.drapeTexture;
        sea->seabedWidth = st.drapeTextureWidth;
        sea->seabedHeight = st.drapeTextureHeight;
        sea->extent[0] = g.west * 64;
        sea->extent[1] = g.north * 64;
        sea->extent[2] = g.cell * (g.across - 1) * 64;
        sea->extent[3] = g.cell * (g.down - 1) * 64;
      }
      d.sea = sea;
    }
  }

  // The eye in the terrain's frame, in sixty-fourths.
  const Vec3 eyeNum = apply(inverse(space.drawPlacement), space.eye.point);
  const i64 ex = eyeNum.x >> 6, ey = eyeNum.y >> 6, ez = eyeNum.z >> 6;
  const i64 spanX = static_cast<i64>(g.cell) * (g.across - 1);
  const i64 spanZ = static_cast<i64>(g.cell) * (g.down - 1);
  // Per axis, the eye's distance outside the terrain's box, in sixty-fourths, then cut to whole
  // metres. 640 sixty-fourths west of it, and inside in y and z, gives 10, a root of 10, and a
  // distance of 640.
  const i64 bx = outside(ex, g.west, g.west + spanX) >> 6;
  const i64 by = outside(ey, st.lowest, st.highest) >> 6;
  const i64 bz = outside(ez, g.north, g.north + spanZ) >> 6;
  const i64 distance =
      static_cast<i64>(isqrt64(static_cast<u64>(bx * bx + by * by + bz * bz))) * 64;
  // Past the frame's far distance, in sixty-fourths, nothing is drawn.
  const i64 view = frame.far >> 6;
  if (distance > view) return;

  const i64 squareWidth = static_cast<i64>(squareCells(g.cell)) * g.cell;
  // The default far of 196608 Num is 3072 sixty-fourths (48 m), clamped to 0..131072. At detail 0
  // it is one square's width, so only squares that near are fine.
  const i64 far = detail != 0 ? clamp64(e.props.num("far"_h, 196608) >> 6, 0, 131072) : squareWidth;

  const WholeMesh& w0 = st.whole[0];
  const WholeMesh& w1 = st.whole[1];
  // The second whole mesh needs the larger of far x step / 4 and step x cell x 500. With step 4
  // and cell 128 that is at least 256000 sixty-fourths. When both meshes qualify, the second is
  // used.
  const bool first = w0.triangleCount > 0 && distance > far;
  const i64 farther = far * w1.step / 4;
  const i64 pixels = static_cast<i64>(w1.step) * g.cell * 500;
  const bool second = w1.triangleCount > 0 && distance > (farther > pixels ? farther : pixels);
  if (first || second) {
    const WholeMesh& w = second ? w1 : w0;
    Mat34 scale;
    // The scale is shrink on the diagonal with the mesh's centre as translation; it becomes each
    // instance's whole placement.
    scale.m[0] = scale.m[4] = scale.m[8] = wrapMul(w.shrink, kOne);
    scale.t = {w.centreX * 64, w.centreY * 64, w.centreZ * 64};
    d.ground(static_cast<u32>(w.vertexStart), static_cast<u32>(w.vertexCount),
             static_cast<u32>(w.triangleStart), static_cast<u32>(w.triangleCount),
             static_cast<u32>(w.skirtTriangleCount), true, scale.t, &scale);
    d.water(static_cast<u32>(w.waterVertexStart), static_cast<u32>(w.waterVertexCount),
            static_cast<u32>(w.waterTriangleStart), static_cast<u32>(w.waterTriangleCount), scale.t,
            &scale);
    return;
  }

  const int count = st.squareCount < kMostDrawnSquares ? st.squareCount : kMostDrawnSquares;
  u8 marks[kMostDrawnSquares];
  i64 distances[kMostDrawnSquares];
  u16 order[kMostDrawnSquares];
  int drawn = 0;
  for (int s = 0; s < count; ++s) {
    const TerrainSquare& sq = st.squares[s];
    // The offsets are cut to whole metres before squaring, and the sum is capped at 0x3FFFFFFF, so
    // the product and the root stay small.
    const i64 dx = (ex - sq.centreX) >> 6, dy = (ey - sq.centreY) >> 6, dz = (ez - sq.centreZ) >> 6;
    i64 sum = dx * dx + dy * dy + dz * dz;
    if (sum > 0x3FFFFFFF) sum = 0x3FFFFFFF;
    const i64 metres = static_cast<i64>(isqrt64(static_cast<u64>(sum))) * 64;
    distances[s] = metres;
    // The margin of one square's width keeps a square drawn when its centre lies just past view
    // but part of it may not.
    marks[s] = metres > view + squareWidth ? kSkipped : metres > far ? kCoarseMark : kFineMark;
    if (marks[s] == kSkipped) continue;
    // Nearest first; equal distances keep the squares' order.
    int at = drawn;
    while (at > 0 && distances[order[at - 1]] > metres) {
      order[at] = order[at - 1];
      --at;
    }
    order[at] = static_cast<u16>(s);
    drawn += 1;
  }

  // Squares lie in rows of squaresAcross, so the row count follows from the total.
  const i32 across = st.squaresAcross > 0 ? st.squaresAcross : 1;
  const i32 down = st.squareCount / across;
  for (int n = 0; n < drawn && !d.full; ++n) {
    if (detail == 0 && d.handed > kLoTierTriangles) break;
    const int s = order[n];
    const TerrainSquare& sq = st.squares[s];
    const int lv = marks[s] == kCoarseMark ? kCoarse : kFine;
    const i32 column = s % across, row = s / across;
    // Skirts always show on the region's edges. They are added where any neighbour has another
    // mark, a skipped one included.
    bool skirts = sq.sideBits != 0;
    const auto differs = [&](i32 c, i32 r) {
      // Neighbours off the grid, or past the considered count, never differ.
      if (c < 0 || r < 0 || c >= across || r >= down) return false;
      const int t = r * across + c;
      return t < count && marks[t] != marks[s];
    };
    if (differs(column - 1, row) || differs(column + 1, row) || differs(column, row - 1) ||
        differs(column, row + 1)) {
      skirts = true;
    }
    const Vec3 at = {sq.centreX * 64, sq.centreY * 64, sq.centreZ * 64};
    d.ground(sq.vertexStart[lv], sq.vertexCount[lv], sq.triangleStart[lv], sq.triangleCount[lv],
             sq.skirtTriangleCount[lv], skirts, at, nullptr);
    // At detail 0 water always uses the coarse level, even under a fine square.
    const int wl = (marks[s] == kCoarseMark || detail == 0) ? kCoarse : kFine;
    d.water(sq.waterVertexStart[wl], sq.waterVertexCount[wl], sq.waterTriangleStart[wl],
            sq.waterTriangleCount[wl], {sq.centreX * 64, st.water * 64, sq.centreZ * 64}, nullptr);
    if (sq.sidePieces == 0) continue;
    // Pieces are numbered across the sides in the order west, east, north, south, counting only
    // sides whose bit is set. Each piece has 4 vertices and 2 triangles, hence 4 x piece and 2 x
    // piece.
    u32 piece = 0;
    static const u8 kSides[4] = {kWest, kEast, kNorth, kSouth};
    for (const u8 side : kSides) {
      if ((sq.sideBits & side) == 0) continue;
      for (int k = 0; k < sq.sidePieces; ++k, ++piece) {
        i32 ax = 0, az = 0, bx2 = 0, bz2 = 0, top = 0, bottom = 0;
        pieceShape(g, sq, side, k, ax, az, bx2, bz2, top, bottom);
        // The piece is placed at the midpoint of its two end points and of its top and bottom, in
        // Num.
        const Vec3 centre = {static_cast<Num>((static_cast<i64>(ax) + bx2) / 2 * 64),
                             static_cast<Num>((static_cast<i64>(top) + bottom) / 2 * 64),
                             static_cast<Num>((static_cast<i64>(az) + bz2) / 2 * 64)};
        d.add(sq.sideVertexStart + 4 * piece, 4, sq.sideTriangleStart + 2 * piece, 2, centre,
              kSideRole, false);
      }
    }
  }
}

}  // namespace vk::terrain
