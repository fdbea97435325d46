// The terrain's colours and meshes, made once a make: squares of up to 16 x 16 cells at a fine
// and a coarse level with skirts down their sides, water where the ground dips under it, side
// pieces below tall edges and two meshes of the whole region for when it is far away.
//
// The routine runs twice, first counting vertices and triangles, then writing them into arrays
// grown between the passes; every per-vertex number (height, normal, colour, water colour and
// alpha) is settled here, so drawing only picks ranges.
#include <cstring>

#include "engine/core/arena.h"
#include "engine/core/hash.h"
#include "engine/core/props.h"
#include "engine/core/space.h"
#include "engine/look/pictures.h"
#include "engine/look/sea.h"
#include "engine/world/sea.h"
#include "engine/world/terrain.h"

namespace vk::terrain {

using namespace literals;

namespace {

// layOut uses this twice: a square's skirt bottom lies at most this far below its highest point,
// and edge squares get their side pieces in slices counted by this height.
constexpr i32 kSkirtReach = 3968;     // 62 m: how far a square's skirts reach below its top
// mesh never lets the deepest-water span fall below this, so the alpha divisors `deepest` and
// `tenth` stay well above zero.
constexpr i32 kLeastDeepest = 32;     // sixty-fourths
// Caps the wave rise that mesh takes from the summed wave amplitudes, before it adds its extra 2.
constexpr i32 kMostRise = 512;        // sixty-fourths of waves above the level
// The point spacing when the sea has no waves, and the cap on the spacing taken from the
// wavelength; deepStep only doubles while its spacing stays within it.
constexpr i32 kWaterSpacing = 204;    // sixty-fourths between water points at most
// Coarse water always uses this step, whatever the depth or the cell size.
constexpr i32 kCoarseWaterStep = 16;  // quarter cells: four cells
// At most this many shapes are remembered per level; further fully submerged shapes build their
// own triangles.
constexpr int kSharedWater = 4;       // fully submerged shapes whose triangles are shared
// Below this half extent a whole mesh's positions are stored unscaled: at 16 units per
// sixty-fourth, ±32767 holds about 32 m, so 30 m leaves room.
constexpr i32 kWholeReach = 1920;     // 30 m: past this half extent a whole mesh is shrunk
// Sizes every column, row and `same` array; listed stops stepping one short of it so the final
// `last` still fits.
constexpr int kMostListed = 130;      // points in one row of a level
// 16 cells × 4 quarters + 1 endpoint; run's ground table is this squared, which is enough because
// squareCells never gives more than 16 cells.
constexpr int kMostQuarters = 65;     // quarter-cell points along a square of 16 cells

// Clamps in 64 bits first, so a value outside the i32 range cannot wrap when narrowed.
i32 terrainMeshClampI(i64 v, i64 lo, i64 hi) {
  return static_cast<i32>(clamp64(v, lo, hi));
}

// Clamps to ±32767, leaving -32768 unused so positions stay symmetric about zero.
i16 position(i64 v) {
  return static_cast<i16>(clamp64(v, -32767, 32767));
}

// Takes a 4096ths value to a signed byte: 4096 becomes 127, 2048 becomes 63, and anything past
// ±4096 stops at ±127.
i8 normalPart(i32 v) {
  return static_cast<i8>(clamp64((static_cast<i64>(v) * 127) >> 12, -127, 127));
}

// Heights are row-major, `across` per row; no bounds are checked, so callers keep i in [0, across)
// and j in [0, down).
i32 heightAt(const TerrainState& st, i32 i, i32 j) {
  return st.heights[j * st.grid.across + i];
}

// The slope (Num) along one axis at a grid point from its neighbours, one-sided at the edges.
i32 slopeAlong(i32 before, i32 here, i32 after, bool first, bool last, i32 cell) {
  if (first && last) return 0;
  if (first) return static_cast<i32>(static_cast<i64>(after - here) * 4096 / cell);
  if (last) return static_cast<i32>(static_cast<i64>(here - before) * 4096 / cell);
  return static_cast<i32>(static_cast<i64>(after - before) * 4096 / (2 * static_cast<i64>(cell)));
}

// The columns first, first + step, ... below last, then last; how many.
int listed(i32 first, i32 last, i32 step, i32* out) {
  // Example: first 0, last 10, step 4 writes 0, 4, 8, 10 and returns 4; first equal to last writes
  // just last. The loop stops before last, so last is never listed twice, and at most kMostListed
  // values are written.
  int n = 0;
  for (i32 v = first; v < last && n < kMostListed - 1; v += step) out[n++] = v;
  out[n++] = last;
  return n;
}

// One fully submerged square's water triangles, kept for later squares of the same shape.
struct SharedWater {
  // Water triangles index from their own square's first water vertex, so a later square whose
  // points form the same columns × rows grid can reuse this triangle range unchanged.
  int columns = 0, rows = 0;
  u32 start = 0, count = 0;
};

// Builds every square's, side piece's and whole mesh's vertices and triangles. run is called once
// with write false to count and once with write true to fill the arrays; both passes take the same
// branches, so the ranges they record match.
struct Maker {
  TerrainState& st;
  const Says& says;
  const Colours& colours;
  // While false, vertex and triangle only advance the counters, and colours, normals and water
  // colours stay zero.
  bool write = false;
  bool textured = false;
  // Also the index the next vertex or triangle gets, since both are handed out in order.
  u32 vertices = 0, triangles = 0;  // written or counted so far

  // Water.
  i32 water = -1, rise = 0;
  // Both are depths × 64: deepest scales alpha below the water, tenth (about a tenth of deepest,
  // at least 41) scales the fade above it.
  i64 deepest = 0, tenth = 0;  // Num
  // Steps are in quarter cells; fine water uses deepStep for a square whose highest point lies
  // below deepLine, else startStep.
  i32 deepLine = 0, startStep = 4, deepStep = 4;
  const Sea* sea = nullptr;
  // Indexed by level, fine then coarse, with sharedCount giving how many entries of each are
  // filled.
  SharedWater shared[2][kSharedWater];
  int sharedCount[2] = {0, 0};

  // Per grid point, while writing: colours and normals worked out once (null: on the fly).
  u8* pointColours = nullptr;
  i8* pointNormals = nullptr;
  // Water colour and alpha by depth, from `depthLeast` up, worked out once (null: on the fly).
  u8* depthColours = nullptr;
  i32 depthLeast = 0, depthCount = 0;

  Maker(TerrainState& s, const Says& sa, const Colours& c) : st(s), says(sa), colours(c) {}

  // Reads the per-point table when mesh built one, otherwise works the colour out with colourAt.
  void colour(i32 i, i32 j, u8 rgb[3]) const {
    if (pointColours != nullptr) {
      std::memcpy(rgb, pointColours + 3 * (j * st.grid.across + i), 3);
      return;
    }
    colourAt(colours, says, st, i, j, rgb);
  }

  // Without a table, takes both slopes with slopeAlong, builds the vector from wrapNeg of each
  // slope with kOne as its up part, normalises it and packs each part with normalPart.
  void normal(i32 i, i32 j, i8 out[3]) const {
    if (pointNormals != nullptr) {
      std::memcpy(out, pointNormals + 3 * (j * st.grid.across + i), 3);
      return;
    }
    const Grid& g = st.grid;
    const i32 h = heightAt(st, i, j);
    const i32 sx = slopeAlong(i > 0 ? heightAt(st, i - 1, j) : h, h,
                              i + 1 < g.across ? heightAt(st, i + 1, j) : h, i == 0,
                              i + 1 == g.across, g.cell);
    const i32 sz =
        slopeAlong(j > 0 ? heightAt(st, i, j - 1) : h, h,
                   j + 1 < g.down ? heightAt(st, i, j + 1) : h, j == 0, j + 1 == g.down, g.cell);
    const Vec3 n = normalize({wrapNeg(sx), kOne, wrapNeg(sz)});
    out[0] = normalPart(n.x);
    out[1] = normalPart(n.y);
    out[2] = normalPart(n.z);
  }

  // The side colour of a ground colour.
  void sideColour(const u8 ground[3], u8 out[3]) const {
    for (int c = 0; c < 3; ++c) {
      out[c] = colours.sidesSet != 0 ? colours.sides[c] : static_cast<u8>((ground[c] * 3) >> 2);
    }
  }

  // Returns the new vertex's index; its texture coordinate takes two entries per vertex and is
  // filled only when textured.
  u32 vertex(i64 x, i64 y, i64 z, const i8 n[3], const u8 rgb[3], u8 alpha, u32 uv) {
    if (write) {
      Vertex& v = st.vertices[vertices];
      v = Vertex{};
      v.x = position(x);
      v.y = position(y);
      v.z = position(z);
      v.nx = n[0];
      v.ny = n[1];
      v.nz = n[2];
      v.r = rgb[0];
      v.g = rgb[1];
      v.b = rgb[2];
      v.a = alpha;
      if (textured) std::memcpy(st.textureCoordinates + 2 * vertices, &uv, 4);
    }
    return vertices++;
  }

  // Indices are stored in 16 bits, which is why every caller counts them from the start of its own
  // range rather than from the array's start.
  void triangle(u32 a, u32 b, u32 c) {
    if (write) {
      Tri& t = st.triangles[triangles];
      t.a = static_cast<u16>(a);
      t.b = static_cast<u16>(b);
      t.c = static_cast<u16>(c);
      t.flags = 0;
    }
    triangles += 1;
  }

  // The texture coordinates of grid point (i, j), packed u then v.
  u32 uvAt(i32 i, i32 j) const {
    if (!textured) return 0;
    const i64 w = st.drapeTextureWidth, h = st.drapeTextureHeight;
    const i64 across = st.grid.across - 1, down = st.grid.down - 1;
    const i64 u = ((i * (w - 1) * 2 + across) * 4096) / (w * across * 2);
    const i64 v = ((j * (h - 1) * 2 + down) * 4096) / (h * down * 2);
    return static_cast<u32>(u & 0xFFFF) | (static_cast<u32>(v & 0xFFFF) << 16);
  }

  // The ground at quarter-cell point (q, p), on the same triangles as the height queries.
  i32 groundAt(i32 q, i32 p) const {
    const Grid& g = st.grid;
    const i32 c = terrainMeshClampI(q >> 2, 0, g.across - 2),
              r = terrainMeshClampI(p >> 2, 0, g.down - 2);
    const i32 a = terrainMeshClampI(q - 4 * c, 0, 4), b = terrainMeshClampI(p - 4 * r, 0, 4);
    const i64 h00 = heightAt(st, c, r), h10 = heightAt(st, c + 1, r);
    const i64 h01 = heightAt(st, c, r + 1), h11 = heightAt(st, c + 1, r + 1);
    const i64 hb = a >= b ? h10 : h01;
    const i64 most = a > b ? a : b, least = a < b ? a : b;
    return static_cast<i32>(h00 + ((hb - h00) * most + least * (h11 - hb)) / 4);
  }

  // A water vertex's colour and alpha by the depth of water over the ground there.
  void waterColour(i32 depth, u8 rgb[3], u8& alpha) const {
    if (depthColours != nullptr && depth >= depthLeast && depth - depthLeast < depthCount) {
      const u8* at = depthColours + 4 * (depth - depthLeast);
      std::memcpy(rgb, at, 3);
      alpha = at[3];
      return;
    }
    const i64 clarity = sea->clarity > 0 ? sea->clarity : 1;
    const i64 t = clamp64(static_cast<i64>(depth) * 64 * 4096 / clarity, 0, 32768);
    i64 k = 0;
    if (t != 0) k = 4096 - 16777216 / (t + t * t / 8192 + 4096);
    for (int c = 0; c < 3; ++c) {
      const i64 shallow = sea->shallowColour[c], deep = sea->waterColour[c];
      rgb[c] = static_cast<u8>(clamp64(shallow + (((deep - shallow) * k) >> 12), 0, 255));
    }
    if (depth >= 0) {
      const i64 share = clamp64(static_cast<i64>(depth) * 64 * 4096 / deepest, 0, 4096);
      alpha =
          static_cast<u8>(32 + ((static_cast<i64>(vk::sqrt(static_cast<Num>(share))) * 223) >> 12));
    } else {
      const i64 fade = static_cast<i64>(-static_cast<i64>(depth)) * 64 * 32 / tenth;
      alpha = static_cast<u8>(32 - (fade < 32 ? fade : 32));
    }
  }

  // Three skirt vertices a point along one side and four triangles between neighbours.
  // `points` lists grid points as (i, j); `band` is how far the ground's colour reaches down.
  void skirt(const i32* is, const i32* js, int n, u8 side, i32 bottom, i32 band, u32 first, i64 cx,
             i64 cy, i64 cz, int shrinkBy) {
    static const i8 kOut[4][3] = {{-127, 0, 0}, {127, 0, 0}, {0, 0, -127}, {0, 0, 127}};
    const int s = side == kWest ? 0 : side == kEast ? 1 : side == kNorth ? 2 : 3;
    const u32 start = vertices;
    for (int k = 0; k < n; ++k) {
      const i32 i = is[k], j = js[k];
      const i32 h = heightAt(st, i, j);
      u8 rgb[3] = {0, 0, 0}, low[3] = {0, 0, 0};
      i8 nn[3] = {0, 0, 0};
      if (write) {
        colour(i, j, rgb);
        normal(i, j, nn);
        sideColour(rgb, low);
      }
      const i32 x = st.grid.west + i * st.grid.cell, z = st.grid.north + j * st.grid.cell;
      const i32 lower = h - band;
      const i32 mid = (bottom < h ? bottom : h) > lower ? (bottom < h ? bottom : h) : lower;
      const u32 uv = uvAt(i, j);
      vertex(place(x - cx, shrinkBy), place(h - cy, shrinkBy), place(z - cz, shrinkBy), nn, rgb,
             255, uv);
      vertex(place(x - cx, shrinkBy), place(mid - cy, shrinkBy), place(z - cz, shrinkBy), kOut[s],
             low, 255, uv);
      vertex(place(x - cx, shrinkBy), place(bottom - cy, shrinkBy), place(z - cz, shrinkBy),
             kOut[s], low, 255, uv);
    }
    const bool outward = side == kNorth || side == kEast;
    for (int k = 0; k + 1 < n; ++k) {
      const u32 a = start + 3 * static_cast<u32>(k) - first;
      if (outward) {
        triangle(a, a + 3, a + 1);
        triangle(a + 3, a + 4, a + 1);
        triangle(a + 1, a + 4, a + 2);
        triangle(a + 4, a + 5, a + 2);
      } else {
        triangle(a, a + 1, a + 3);
        triangle(a + 3, a + 1, a + 4);
        triangle(a + 1, a + 2, a + 4);
        triangle(a + 4, a + 2, a + 5);
      }
    }
  }

  // A position relative to a centre, in 1/1024 m; a whole mesh that is shrunk stores it
  // scaled down by its divisor.
  static i64 place(i64 sixtyFourths, int shrinkBy) {
    if (shrinkBy <= 0) return sixtyFourths * 16;
    return ((sixtyFourths * 64 * (4096 / shrinkBy)) >> 12) >> 2;
  }

  // Rows of grid points about a centre, with skirts down to `bottom` on its four sides.
  struct Patch {
    const i32* cols;
    int nc;
    const i32* rows;
    int nr;
    i64 cx, cy, cz;
    int by;  // the shrink divisor of a shrunk whole mesh, else 0
    i32 bottom, band;
  };

  // The grid vertices and triangles of a patch, then its skirts along its north row, south
  // row, west column and east column; gives the grid's vertex count and triangle count.
  u32 ground(const Patch& p, u32& gridTriangles) {
    const Grid& g = st.grid;
    const u32 first = vertices, firstTriangle = triangles;
    for (int r = 0; r < p.nr; ++r) {
      for (int c = 0; c < p.nc; ++c) {
        const i32 i = p.cols[c], j = p.rows[r];
        u8 rgb[3] = {0, 0, 0};
        i8 nn[3] = {0, 0, 0};
        if (write) {
          colour(i, j, rgb);
          normal(i, j, nn);
        }
        vertex(place(g.west + i * g.cell - p.cx, p.by), place(heightAt(st, i, j) - p.cy, p.by),
               place(g.north + j * g.cell - p.cz, p.by), nn, rgb, 255, uvAt(i, j));
      }
    }
    const u32 gridVertices = vertices - first;
    quads(p.nc, p.nr, 0);
    gridTriangles = triangles - firstTriangle;
    // Repeats the fixed row or column so skirt can walk each side as (i, j) pairs.
    i32 same[kMostListed];
    for (int k = 0; k < p.nc; ++k) same[k] = p.rows[0];
    skirt(p.cols, same, p.nc, kNorth, p.bottom, p.band, first, p.cx, p.cy, p.cz, p.by);
    for (int k = 0; k < p.nc; ++k) same[k] = p.rows[p.nr - 1];
    skirt(p.cols, same, p.nc, kSouth, p.bottom, p.band, first, p.cx, p.cy, p.cz, p.by);
    for (int k = 0; k < p.nr; ++k) same[k] = p.cols[0];
    skirt(same, p.rows, p.nr, kWest, p.bottom, p.band, first, p.cx, p.cy, p.cz, p.by);
    for (int k = 0; k < p.nr; ++k) same[k] = p.cols[p.nc - 1];
    skirt(same, p.rows, p.nr, kEast, p.bottom, p.band, first, p.cx, p.cy, p.cz, p.by);
    return gridVertices;
  }

  // Fine uses every grid point, coarse every coarseStep-th; listed always adds the last row and
  // column, so both levels meet the neighbouring squares on the border they share. The band is
  // four cells, at least 32.
  void level(TerrainSquare& sq, int lv) {
    const i32 step = lv == kFine ? 1 : st.coarseStep;
    i32 cols[kMostListed], rows[kMostListed];
    const int nc = listed(sq.firstColumn, sq.lastColumn, step, cols);
    const int nr = listed(sq.firstRow, sq.lastRow, step, rows);
    const u32 first = vertices;
    sq.vertexStart[lv] = first;
    sq.triangleStart[lv] = triangles;
    const i32 band = 4 * st.grid.cell > 32 ? 4 * st.grid.cell : 32;
    const Patch patch = {cols,       nc, rows,           nr,  sq.centreX, sq.centreY,
                         sq.centreZ, 0,  sq.skirtBottom, band};
    u32 gridTriangles = 0;
    sq.gridVertexCount[lv] = ground(patch, gridTriangles);
    sq.vertexCount[lv] = vertices - first;
    sq.triangleCount[lv] = triangles - sq.triangleStart[lv];
    sq.skirtTriangleCount[lv] = sq.triangleCount[lv] - gridTriangles;
  }

  // Two triangles a quad over a columns x rows list of vertices starting at `base`, split
  // along the same diagonal as the height queries.
  void quads(int nc, int nr, u32 base) {
    for (int r = 0; r + 1 < nr; ++r) {
      for (int c = 0; c + 1 < nc; ++c) quad(nc, r, c, base);
    }
  }

  // a and b are neighbours in one row, d and e in the next; both triangles share the a–e diagonal,
  // as groundAt's split does.
  void quad(int nc, int r, int c, u32 base) {
    const u32 a = base + static_cast<u32>(r * nc + c), b = a + 1;
    const u32 d = a + static_cast<u32>(nc), e = d + 1;
    triangle(a, e, b);
    triangle(a, d, e);
  }

  // Water points sit on a quarter-cell lattice over the square, listed as the ground is so the
  // last row and column are kept. x and z go straight to 1/1024 m: q quarter cells are q × cell /
  // 4 sixty-fourths, and ×16 gives q × cell × 4. A fully submerged square may reuse a remembered
  // triangle range; otherwise a quad is kept only if some quarter-cell point under it lies below
  // water plus rise.
  void squareWater(TerrainSquare& sq, int lv, const i32* grounds) {
    const i32 step =
        lv == kCoarse ? kCoarseWaterStep : (sq.highest < deepLine ? deepStep : startStep);
    i32 qs[kMostListed], ps[kMostListed];
    const int nc = listed(4 * sq.firstColumn, 4 * sq.lastColumn, step, qs);
    const int nr = listed(4 * sq.firstRow, 4 * sq.lastRow, step, ps);
    const i32 across = 4 * (sq.lastColumn - sq.firstColumn) + 1;
    // The table holds one entry per quarter-cell point of this square, row by row, so it must have
    // been filled by run for this same square.
    const auto groundOf = [&](i32 q, i32 p) {
      if (grounds != nullptr) {
        return grounds[(p - 4 * sq.firstRow) * across + (q - 4 * sq.firstColumn)];
      }
      return groundAt(q, p);
    };
    const u32 first = vertices;
    sq.waterVertexStart[lv] = first;
    const Grid& g = st.grid;
    static const i8 kUp[3] = {0, 127, 0};
    for (int r = 0; r < nr; ++r) {
      for (int c = 0; c < nc; ++c) {
        u8 rgb[3] = {0, 0, 0}, alpha = 0;
        if (write) waterColour(water - groundOf(qs[c], ps[r]), rgb, alpha);
        const i64 x = static_cast<i64>(g.west) * 16 + static_cast<i64>(qs[c]) * g.cell * 4;
        const i64 z = static_cast<i64>(g.north) * 16 + static_cast<i64>(ps[r]) * g.cell * 4;
        // The water stands at its own level: the ground's centre can lie too far below it.
        vertex(x - static_cast<i64>(sq.centreX) * 16, 0, z - static_cast<i64>(sq.centreZ) * 16, kUp,
               rgb, alpha, 0);
      }
    }
    sq.waterVertexCount[lv] = vertices - first;
    // When the whole square lies under the waves every quad is drawn, so its triangles depend only
    // on nc and nr.
    const bool whole = sq.highest < water + rise;
    if (whole) {
      for (int k = 0; k < sharedCount[lv]; ++k) {
        const SharedWater& w = shared[lv][k];
        if (w.columns == nc && w.rows == nr) {
          sq.waterTriangleStart[lv] = w.start;
          sq.waterTriangleCount[lv] = w.count;
          return;
        }
      }
    }
    sq.waterTriangleStart[lv] = triangles;
    for (int r = 0; r + 1 < nr; ++r) {
      for (int c = 0; c + 1 < nc; ++c) {
        if (!whole) {
          i32 lowest = 2147483647;
          // Scans every quarter-cell point of the quad, corners included, so a dip between listed
          // points still keeps the quad.
          for (i32 p = ps[r]; p <= ps[r + 1]; ++p) {
            for (i32 q = qs[c]; q <= qs[c + 1]; ++q) {
              const i32 h = groundOf(q, p);
              if (h < lowest) lowest = h;
            }
          }
          if (lowest >= water + rise) continue;
        }
        quad(nc, r, c, 0);
      }
    }
    sq.waterTriangleCount[lv] = triangles - sq.waterTriangleStart[lv];
    // Only whole squares are remembered, since a partly dry square drops quads by its own ground.
    if (whole && sharedCount[lv] < kSharedWater) {
      shared[lv][sharedCount[lv]++] = {nc, nr, sq.waterTriangleStart[lv],
                                       sq.waterTriangleCount[lv]};
    }
  }

  // The side colour of an edge: the sides colour, or the average of its ground's, darkened.
  void edgeColour(const TerrainSquare& sq, u8 side, u8 out[3]) const {
    if (colours.sidesSet != 0) {
      std::memcpy(out, colours.sides, 3);
      return;
    }
    u32 sum[3] = {0, 0, 0};
    u32 n = 0;
    const bool acrossX = side == kNorth || side == kSouth;
    const i32 from = acrossX ? sq.firstColumn : sq.firstRow;
    const i32 to = acrossX ? sq.lastColumn : sq.lastRow;
    for (i32 k = from; k <= to; ++k) {
      const i32 i = acrossX ? k : (side == kWest ? sq.firstColumn : sq.lastColumn);
      const i32 j = acrossX ? (side == kNorth ? sq.firstRow : sq.lastRow) : k;
      u8 rgb[3];
      colour(i, j, rgb);
      for (int c = 0; c < 3; ++c) sum[c] += (rgb[c] * 3u) >> 2;
      n += 1;
    }
    for (int c = 0; c < 3; ++c) out[c] = static_cast<u8>(sum[c] / (n > 0 ? n : 1));
  }

  // The starts are set even with no pieces, leaving an empty range at the current position; kSides
  // are bits tested against sideBits, so only edges on the region's border get pieces.
  void sidePieces(TerrainSquare& sq) {
    sq.sideVertexStart = vertices;
    sq.sideTriangleStart = triangles;
    if (sq.sidePieces == 0) return;
    static const u8 kSides[4] = {kWest, kEast, kNorth, kSouth};
    for (const u8 side : kSides) {
      if ((sq.sideBits & side) == 0) continue;
      u8 rgb[3] = {0, 0, 0};
      if (write) edgeColour(sq, side, rgb);
      for (int k = 0; k < sq.sidePieces; ++k) piece(sq, side, k, rgb);
    }
  }

  // Positions are relative to the piece's own centre and never shrunk; pieceShape keeps each slice
  // at most kSkirtReach tall, so half its height × 16 stays under 32767.
  void piece(const TerrainSquare& sq, u8 side, int k, const u8 rgb[3]) {
    static const i8 kOut[4][3] = {{-127, 0, 0}, {127, 0, 0}, {0, 0, -127}, {0, 0, 127}};
    i32 ax = 0, az = 0, bx = 0, bz = 0, top = 0, bottom = 0;
    pieceShape(st.grid, sq, side, k, ax, az, bx, bz, top, bottom);
    const i64 cx = (static_cast<i64>(ax) + bx) / 2, cz = (static_cast<i64>(az) + bz) / 2;
    const i64 cy = (static_cast<i64>(top) + bottom) / 2;
    const int s = side == kWest ? 0 : side == kEast ? 1 : side == kNorth ? 2 : 3;
    vertex((ax - cx) * 16, (top - cy) * 16, (az - cz) * 16, kOut[s], rgb, 255, 0);
    vertex((ax - cx) * 16, (bottom - cy) * 16, (az - cz) * 16, kOut[s], rgb, 255, 0);
    vertex((bx - cx) * 16, (top - cy) * 16, (bz - cz) * 16, kOut[s], rgb, 255, 0);
    vertex((bx - cx) * 16, (bottom - cy) * 16, (bz - cz) * 16, kOut[s], rgb, 255, 0);
    // Indices count from the piece's own first vertex: each piece is drawn alone.
    if (side == kNorth || side == kEast) {
      triangle(0, 2, 1);
      triangle(2, 3, 1);
    } else {
      triangle(0, 1, 2);
      triangle(2, 1, 3);
    }
  }

  // w 0 steps about larger / 32 cells, at least 4; w 1 about larger / 8, at least 16. Example:
  // larger 513 gives step 16 (33 points a row) for w 0 and 64 (9 points) for w 1. Unlike squares,
  // water vertices stand at the water level relative to centreY, and a quad is kept when any grid
  // point under it lies below water plus rise.
  void whole(int w, i32 lowestSkirt) {
    WholeMesh& m = st.whole[w];
    const Grid& g = st.grid;
    const i32 larger = g.across > g.down ? g.across : g.down;
    const i32 step = w == 0 ? ((larger + 30) / 32 > 4 ? (larger + 30) / 32 : 4)
                            : ((larger + 6) / 8 > 16 ? (larger + 6) / 8 : 16);
    i32 cols[kMostListed], rows[kMostListed];
    const int nc = listed(0, g.across - 1, step, cols);
    const int nr = listed(0, g.down - 1, step, rows);
    const i32 spanX = g.cell * (g.across - 1), spanZ = g.cell * (g.down - 1);
    i32 top = st.highest;
    if (water != -1 && water + rise > top) top = water + rise;
    m.step = step;
    m.centreX = g.west + spanX / 2;
    m.centreZ = g.north + spanZ / 2;
    // The centre lies midway across the region and midway between the lowest skirt and the top,
    // which is water plus rise when that is higher than the ground.
    m.centreY = (top + lowestSkirt) / 2;
    const i32 span = spanX > spanZ ? spanX : spanZ;
    const i32 half = span / 2 > (top - lowestSkirt) / 2 ? span / 2 : (top - lowestSkirt) / 2;
    // About half / 1984 rounded up, so shrunk positions stay under about 31 m: half 5000 gives
    // 7047 / 1984 = 3. It is only applied, as `by`, past kWholeReach.
    m.shrink = (half + 2047) / 1984 > 1 ? (half + 2047) / 1984 : 1;
    const int by = half > kWholeReach ? m.shrink : 0;
    const u32 first = vertices;
    m.vertexStart = static_cast<i32>(first);
    m.triangleStart = static_cast<i32>(triangles);
    const i32 band = 4 * g.cell * step > 32 ? 4 * g.cell * step : 32;
    const Patch patch = {cols,      nc,        rows, nr,          m.centreX,
                         m.centreY, m.centreZ, by,   lowestSkirt, band};
    u32 gridTriangles = 0;
    m.gridVertexCount = static_cast<i32>(ground(patch, gridTriangles));
    m.vertexCount = static_cast<i32>(vertices - first);
    m.triangleCount = static_cast<i32>(triangles) - m.triangleStart;
    m.skirtTriangleCount = m.triangleCount - static_cast<i32>(gridTriangles);

    m.waterVertexStart = static_cast<i32>(vertices);
    m.waterTriangleStart = static_cast<i32>(triangles);
    m.waterVertexCount = 0;
    m.waterTriangleCount = 0;
    if (water == -1 || st.lowest >= water + rise) return;
    static const i8 kUp[3] = {0, 127, 0};
    for (int r = 0; r < nr; ++r) {
      for (int c = 0; c < nc; ++c) {
        const i32 i = cols[c], j = rows[r];
        u8 rgb[3] = {0, 0, 0}, alpha = 0;
        if (write) waterColour(water - heightAt(st, i, j), rgb, alpha);
        vertex(place(g.west + i * g.cell - m.centreX, by), place(water - m.centreY, by),
               place(g.north + j * g.cell - m.centreZ, by), kUp, rgb, alpha, 0);
      }
    }
    m.waterVertexCount = static_cast<i32>(vertices) - m.waterVertexStart;
    for (int r = 0; r + 1 < nr; ++r) {
      for (int c = 0; c + 1 < nc; ++c) {
        i32 lowest = 2147483647;
        for (i32 j = rows[r]; j <= rows[r + 1]; ++j) {
          for (i32 i = cols[c]; i <= cols[c + 1]; ++i) {
            const i32 h = heightAt(st, i, j);
            if (h < lowest) lowest = h;
          }
        }
        if (lowest < water + rise) quad(nc, r, c, 0);
      }
    }
    m.waterTriangleCount = static_cast<i32>(triangles) - m.waterTriangleStart;
  }

  // One pass over every square and both whole meshes.
  void run() {
    vertices = 0;
    triangles = 0;
    sharedCount[0] = sharedCount[1] = 0;
    i32 lowestSkirt = 2147483647;
    i32 grounds[kMostQuarters * kMostQuarters];
    for (i32 s = 0; s < st.squareCount; ++s) {
      TerrainSquare& sq = st.squares[s];
      if (sq.skirtBottom < lowestSkirt) lowestSkirt = sq.skirtBottom;
      level(sq, kFine);
      level(sq, kCoarse);
      for (int lv = 0; lv < 2; ++lv) {
        sq.waterVertexStart[lv] = vertices;
        sq.waterTriangleStart[lv] = triangles;
        sq.waterVertexCount[lv] = sq.waterTriangleCount[lv] = 0;
      }
      // Water is built only where the square's lowest point lies below water plus rise.
      if (water != -1 && sq.lowest < water + rise) {
        const bool whole = sq.highest < water + rise;
        // A partly dry square asks each quad's lowest quarter-cell point: the ground there is
        // worked out once for the square.
        const i32* table = nullptr;
        if (!whole) {
          const i32 across = 4 * (sq.lastColumn - sq.firstColumn) + 1;
          const i32 down = 4 * (sq.lastRow - sq.firstRow) + 1;
          for (i32 p = 0; p < down; ++p) {
            for (i32 q = 0; q < across; ++q) {
              grounds[p * across + q] = groundAt(4 * sq.firstColumn + q, 4 * sq.firstRow + p);
            }
          }
          table = grounds;
        }
        squareWater(sq, kFine, table);
        squareWater(sq, kCoarse, table);
      }
      sidePieces(sq);
    }
    if (lowestSkirt == 2147483647) lowestSkirt = 0;
    whole(0, lowestSkirt);
    whole(1, lowestSkirt);
  }
};

// Lays out the squares: their spans, heights, skirts, centres and side pieces.
void layOut(TerrainState& st) {
  const Grid& g = st.grid;
  const i32 k = squareCells(g.cell);
  for (i32 s = 0; s < st.squareCount; ++s) {
    TerrainSquare& sq = st.squares[s];
    sq = TerrainSquare{};
    sq.firstColumn = k * (s % st.squaresAcross);
    sq.firstRow = k * (s / st.squaresAcross);
    sq.lastColumn = sq.firstColumn + k < g.across - 1 ? sq.firstColumn + k : g.across - 1;
    sq.lastRow = sq.firstRow + k < g.down - 1 ? sq.firstRow + k : g.down - 1;
    sq.lowest = 2147483647;
    sq.highest = -2147483647;
    for (i32 j = sq.firstRow; j <= sq.lastRow; ++j) {
      for (i32 i = sq.firstColumn; i <= sq.lastColumn; ++i) {
        const i32 h = heightAt(st, i, j);
        if (h < sq.lowest) sq.lowest = h;
        if (h > sq.highest) sq.highest = h;
      }
    }
    const i32 floor = sq.lowest < 0 ? sq.lowest : 0;
    sq.skirtBottom = sq.highest - kSkirtReach > floor ? sq.highest - kSkirtReach : floor;
    sq.centreX = g.cell * (sq.firstColumn + sq.lastColumn) / 2 + g.west;
    sq.centreZ = g.cell * (sq.firstRow + sq.lastRow) / 2 + g.north;
    sq.centreY = (sq.highest + sq.skirtBottom) / 2;
    sq.onWest = sq.firstColumn == 0;
    sq.onEast = sq.lastColumn == g.across - 1;
    sq.onNorth = sq.firstRow == 0;
    sq.onSouth = sq.lastRow == g.down - 1;
    sq.sideBits = static_cast<u8>((sq.onWest ? kWest : 0) | (sq.onEast ? kEast : 0) |
                                  (sq.onNorth ? kNorth : 0) | (sq.onSouth ? kSouth : 0));
    // Edge squares topping kSkirtReach get ceil(skirtBottom / kSkirtReach) side pieces: a skirt
    // bottom of 5000 gives 2. Their skirt bottom is then above 0, so the count is at least one.
    if (sq.sideBits != 0 && sq.highest > kSkirtReach) {
      sq.sidePieces = static_cast<u8>((sq.skirtBottom + kSkirtReach - 1) / kSkirtReach);
    }
  }
}

// Grows an array of `room` records to hold `need`: max(2 x room, need). False when the arena
// cannot give it (the arena counts that).
template <typename T>
bool grow(Arena* arena, T*& array, u32& room, u64 need, u64 each) {
  u64 size = 2 * static_cast<u64>(room);
  if (size < need) size = need;
  void* taken = nullptr;
  if (arena != nullptr) {
    // A need past what a u32 room can count asks the arena for more than it has.
    taken = size > 0xFFFFFFFFu ? arena->take(~u64{0}, 2) : arena->take(size * each, 2);
  }
  if (taken == nullptr) {
    array = nullptr;
    room = 0;
    return false;
  }
  array = static_cast<T*>(taken);
  room = static_cast<u32>(size);
  return true;
}

// Zeroes the square count and the whole meshes' triangle counts so nothing draws; the vertex and
// triangle arrays are left as they are.
void leaveUndrawn(TerrainState& st) {
  st.squareCount = 0;
  for (WholeMesh& w : st.whole) w.triangleCount = w.waterTriangleCount = 0;
}

}  // namespace

// The edge runs north to south on the west and east sides and west to east on the north and south
// sides. Slices stack down from the skirt bottom, each ceil(skirtBottom / sidePieces) tall, the
// last cut at 0: a skirt bottom of 5000 in 2 pieces gives 5000–2500 and 2500–0. sidePieces must be
// above zero.
void pieceShape(const Grid& g, const TerrainSquare& sq, u8 side, int k, i32& ax, i32& az, i32& bx,
                i32& bz, i32& top, i32& bottom) {
  const i32 west = g.west + sq.firstColumn * g.cell, east = g.west + sq.lastColumn * g.cell;
  const i32 north = g.north + sq.firstRow * g.cell, south = g.north + sq.lastRow * g.cell;
  ax = side == kEast ? east : west;
  bx = side == kWest ? west : east;
  az = side == kSouth ? south : north;
  bz = side == kNorth ? north : south;
  const i32 p = (sq.skirtBottom + sq.sidePieces - 1) / sq.sidePieces;
  top = sq.skirtBottom - k * p;
  bottom = sq.skirtBottom - (k + 1) * p;
  if (bottom < 0) bottom = 0;
}

// 2048 / cell rounded down to a multiple of 4, kept within 4 to 16: cell 64 gives 32, so 16; cell
// 192 gives 10, so 8; cell 1000 gives 4. A cell of 0 or less is taken as 1.
i32 squareCells(i32 cell) {
  const i32 k = (2048 / (cell > 0 ? cell : 1)) & ~3;
  return k < 4 ? 4 : k > 16 ? 16 : k;
}

// Fails under 12 bytes or when readPicture fails; a texture smaller than 2 × 2 is dropped, and the
// drape then colours from its grid alone.
bool drapeOf(const u8* bytes, u64 length, Drape& out) {
  parts::PictureBytes p;
  if (length < 12 || !parts::readPicture(bytes, length, p)) return false;
  out.grid = p.grid;
  out.gridWidth = p.gridWidth;
  out.gridHeight = p.gridHeight;
  const bool texture = p.texture != nullptr && p.textureWidth >= 2 && p.textureHeight >= 2;
  out.texture = texture ? p.texture : nullptr;
  out.textureWidth = texture ? p.textureWidth : 0;
  out.textureHeight = texture ? p.textureHeight : 0;
  return true;
}

// Palette values are 4096ths shifted to 0–255, up to four groups in the order colourAt picks them:
// sand, grass, rock, snow. The rock limit is compared with a height change over two cells: the
// default 3687 with cell 64 gives 3687 × 128 >> 12 = 115. Sand reaches 32 above the water by
// default, or the sand value above it; without water there is sand only if the prop is present,
// and -1 turns it off.
Colours coloursOf(const Props& props, const Grid& grid, i32 water) {
  Colours c;
  const Prop* palette = props.find("palette"_h);
  if (palette != nullptr && palette->type == kPropNumbers) {
    const u32 values = palette->words();
    const u32 groups = values / 3 < 4 ? values / 3 : 4;
    for (u32 k = 0; k < groups * 3; ++k) {
      c.palette[k] = static_cast<u8>(clamp64(palette->nums()[k] >> 12, 0, 255));
    }
  }
  props.rgb("pathColour"_h, c.path);
  const auto colour = [&](u32 key, u8* out, u8& flag) {
    const Prop* r = props.find(key);
    if (r == nullptr || r->type != kPropNumbers || r->count < 3) return;
    props.rgb(key, out);
    flag = 1;
  };
  colour("colour"_h, c.one, c.oneColour);
  colour("sides"_h, c.sides, c.sidesSet);
  const Prop* snow = props.find("snow"_h);
  if (snow != nullptr) {
    c.snow = snow->type == kPropNumbers && snow->count >= 1
                 ? terrainMeshClampI(snow->nums()[0] >> 6, 0, kMaxHeight)
                 : 0;
  }
  const i64 rock = clamp64(props.num("rock"_h, 3687), 0, 65536);
  c.rockLimit = static_cast<i32>((rock * 2 * grid.cell) >> 12);
  const Prop* sand = props.find("sand"_h);
  i32 d = water != -1 ? 32 : 0;
  if (sand != nullptr) {
    d = sand->type == kPropNumbers && sand->count >= 1
            ? terrainMeshClampI(sand->nums()[0] >> 6, 0, kMaxHeight)
            : 0;
  }
  if (water != -1) {
    c.sand = water + d;
  } else {
    c.sand = sand != nullptr ? d : -1;
  }
  c.vary = terrainMeshClampI(props.num("vary"_h, 246), 0, 2048);
  return c;
}

// A drape samples bilinearly with 8-bit fractions whose four weights sum to 65536, +0x8000
// rounding, and returns at once, so paths and variation never touch it. Otherwise the group is
// rock when the two-cell rise exceeds rockLimit, then snow, then grass above the sand line, else
// sand; a path within pathHalfWidth takes the path colour. Last, a per-point hash scales by 4096 ±
// vary: the default 246 gives about 0.94 to 1.06.
void colourAt(const Colours& c, const Says& says, const TerrainState& st, i32 i, i32 j, u8 rgb[3]) {
  const Grid& g = st.grid;
  if (c.drape != nullptr) {
    const Drape& d = *c.drape;
    const bool texture = d.texture != nullptr;
    const u8* texels = texture ? d.texture : d.grid;
    const i64 w = texture ? d.textureWidth : d.gridWidth;
    const i64 h = texture ? d.textureHeight : d.gridHeight;
    const i64 stride = texture ? 4 : 3;
    const i64 e = static_cast<i64>(i) * (w - 1) * 256 / (g.across - 1 > 1 ? g.across - 1 : 1);
    const i64 f = static_cast<i64>(j) * (h - 1) * 256 / (g.down - 1 > 1 ? g.down - 1 : 1);
    const i64 u = clamp64(e >> 8, 0, w - 1), fu = e & 255;
    const i64 v = clamp64(f >> 8, 0, h - 1), fv = f & 255;
    const i64 u1 = u + 1 < w - 1 ? u + 1 : w - 1, v1 = v + 1 < h - 1 ? v + 1 : h - 1;
    const u8* t00 = texels + (v * w + u) * stride;
    const u8* t10 = texels + (v * w + u1) * stride;
    const u8* t01 = texels + (v1 * w + u) * stride;
    const u8* t11 = texels + (v1 * w + u1) * stride;
    const i64 w00 = (256 - fu) * (256 - fv), w10 = fu * (256 - fv);
    const i64 w01 = (256 - fu) * fv, w11 = fu * fv;
    for (int k = 0; k < 3; ++k) {
      const i64 sum = t00[k] * w00 + t10[k] * w10 + t01[k] * w01 + t11[k] * w11;
      const i64 value = (sum + 0x8000) >> 16;
      rgb[k] = static_cast<u8>(value > 255 ? 255 : value);
    }
    return;
  }

  u8 base[3];
  if (c.oneColour != 0) {
    std::memcpy(base, c.one, 3);
  } else {
    const i32 h = heightAt(st, i, j);
    // Doubles the one-sided differences so all three cases measure the change over two cells.
    const auto rise = [&](i32 before, i32 after, bool first, bool last) -> i64 {
      if (first && last) return 0;
      if (first) return 2 * static_cast<i64>(after - h);
      if (last) return 2 * static_cast<i64>(h - before);
      return static_cast<i64>(after) - before;
    };
    const i64 dx = rise(i > 0 ? heightAt(st, i - 1, j) : h,
                        i + 1 < g.across ? heightAt(st, i + 1, j) : h, i == 0, i + 1 == g.across);
    const i64 dz = rise(j > 0 ? heightAt(st, i, j - 1) : h,
                        j + 1 < g.down ? heightAt(st, i, j + 1) : h, j == 0, j + 1 == g.down);
    const i64 limit = c.rockLimit;
    int group = 1;  // grass
    if (dx * dx + dz * dz > limit * limit) {
      group = 2;
    } else if (c.snow != -1 && h >= c.snow) {
      group = 3;
    } else if (c.sand == -1 || h > c.sand) {
      group = 1;
    } else {
      group = 0;
    }
    std::memcpy(base, c.palette + 3 * group, 3);
  }
  if (says.pathCount >= 2) {
    i32 r = 0, px = 0, pz = 0, dx = 0, dz = 0;
    const i32 x = g.west + i * g.cell, z = g.north + j * g.cell;
    if (nearestPath(says, x, z, r, px, pz, dx, dz) && r <= says.pathHalfWidth) {
      std::memcpy(base, c.path, 3);
    }
  }
  const u32 spread = static_cast<u32>(2 * c.vary + 1);
  const i64 factor = static_cast<i64>(pointHash(0x5A11E, i, j) % spread) - c.vary + 4096;
  for (int k = 0; k < 3; ++k) rgb[k] = static_cast<u8>(clamp64((base[k] * factor) >> 12, 0, 255));
}

// Sets up colours, drape and water numbers, lays out the squares, counts with one run, grows the
// arrays, then fills them with a second run; when the arena cannot give room, the terrain is left
// undrawn rather than half built.
void mesh(Space& space, Entity& e, TerrainState& st, const Says& says) {
  st.squareCount = 0;
  Colours colours = coloursOf(e.props, st.grid, st.water);
  Drape drape;
  st.drapeTexture = nullptr;
  st.drapeTextureWidth = st.drapeTextureHeight = 0;
  if (drapeOf(st.drapeData, st.drapeLength, drape)) {
    colours.drape = &drape;
    st.drapeTexture = drape.texture;
    st.drapeTextureWidth = drape.textureWidth;
    st.drapeTextureHeight = drape.textureHeight;
  }

  Sea sea;
  parts::seaOf(e.props, sea);
  Maker m(st, says, colours);
  m.sea = &sea;
  m.water = st.water;
  // Rise is 0 without water, 2 over a calm sea, else the summed wave amplitudes shifted down by
  // six, capped at kMostRise, plus 2.
  if (st.water == -1) {
    m.rise = 0;
  } else if (sea.count == 0) {
    m.rise = 2;
  } else {
    i64 sum = 0;
    for (int k = 0; k < sea.count; ++k) sum += sea.waves[k].amplitude;
    m.rise = terrainMeshClampI(sum >> 6, 0, kMostRise) + 2;
  }
  st.waterRise = m.rise;
  const i32 deepest = st.water - st.lowest > kLeastDeepest ? st.water - st.lowest : kLeastDeepest;
  m.deepest = static_cast<i64>(deepest) * 64;
  m.tenth = (m.deepest * 410) >> 12 > 41 ? (m.deepest * 410) >> 12 : 41;
  const i32 clear = sea.clarity >> 6 < 4096 ? sea.clarity >> 6 : 4096;
  // Squares topping out below this, more than the clarity (capped at 4096) plus 384 under the
  // water, get the sparser deepStep.
  m.deepLine = st.water - clear - 384;
  const i32 spacing = sea.count == 0
                          ? kWaterSpacing
                          : terrainMeshClampI((sea.waveLength / 10) >> 6, 0, kWaterSpacing);
  const i32 cell = st.grid.cell;
  // Steps are quarter cells: cells under 192 start at 4 (one cell), under 384 at 2, else 1.
  // deepStep doubles, to at most 16, while step × cell / 2 stays within spacing: cell 64, spacing
  // 204 goes 4 to 8 and stops, since 8 × 32 = 256.
  m.startStep = cell < 192 ? 4 : cell < 384 ? 2 : 1;
  m.deepStep = m.startStep;
  while (m.deepStep <= 8 && static_cast<i64>(m.deepStep) * cell / 2 <= spacing) m.deepStep *= 2;

  const i32 k = squareCells(cell);
  // Squares per row and column are (points − 2 + k) / k: 129 points with k 16 give 8 squares
  // covering 128 cells.
  st.squaresAcross = (st.grid.across + k - 2) / k;
  const i32 down = (st.grid.down + k - 2) / k;
  const i32 count = st.squaresAcross * down;
  // The square array is only replaced when too small; nothing is copied since layOut rewrites
  // every square.
  if (count > st.squareRoom || st.squares == nullptr) {
    void* room = space.arena != nullptr
                     ? space.arena->take(static_cast<u64>(count) * sizeof(TerrainSquare), 4)
                     : nullptr;
    if (room == nullptr) {
      st.squares = nullptr;
      st.squareRoom = 0;
      leaveUndrawn(st);
      return;
    }
    st.squares = static_cast<TerrainSquare*>(room);
    st.squareRoom = count;
  }
  st.squareCount = count;
  layOut(st);

  // Counting.
  m.write = false;
  m.textured = st.drapeTexture != nullptr;
  m.run();
  const u64 needVertices = m.vertices, needTriangles = m.triangles;
  // Grows only when too small or unset; the vertex array is grown before the triangle array, and
  // if either fails the terrain is left undrawn.
  if (needVertices > st.vertexRoom || needTriangles > st.triangleRoom || st.vertices == nullptr ||
      st.triangles == nullptr) {
    if (!grow(space.arena, st.vertices, st.vertexRoom, needVertices, sizeof(Vertex)) ||
        !grow(space.arena, st.triangles, st.triangleRoom, needTriangles, sizeof(Tri))) {
      leaveUndrawn(st);
      return;
    }
  }
  if (m.textured && (needVertices > st.textureCoordinateRoom || st.textureCoordinates == nullptr) &&
      !grow(space.arena, st.textureCoordinates, st.textureCoordinateRoom, needVertices, 4)) {
    // Without room for coordinates the texture goes; its colours still colour the vertices.
    st.drapeTexture = nullptr;
    st.drapeTextureWidth = st.drapeTextureHeight = 0;
    m.textured = false;
  }

  // Writing, with each point's colour and normal worked out once when the arena has room.
  Arena* arena = space.arena;
  // The mark is taken after the arrays are grown, so the reset at the end frees only the temporary
  // tables.
  const u64 mark = arena != nullptr ? arena->mark() : 0;
  const u64 points = static_cast<u64>(st.grid.across) * static_cast<u64>(st.grid.down);
  // Both tables are taken only when room covers them with 64 to spare; if either take fails, both
  // are dropped and values are worked out on the fly.
  if (arena != nullptr && arena->room() > points * 6 + 64) {
    m.pointColours = static_cast<u8*>(arena->take(points * 3, 1));
    m.pointNormals = static_cast<i8*>(arena->take(points * 3, 1));
  }
  if (m.pointColours != nullptr && m.pointNormals != nullptr) {
    u8* colourTable = m.pointColours;
    i8* normalTable = m.pointNormals;
    // Cleared while filling so colour and normal compute the values instead of reading the tables
    // being filled.
    m.pointColours = nullptr;
    m.pointNormals = nullptr;
    for (i32 j = 0; j < st.grid.down; ++j) {
      for (i32 i = 0; i < st.grid.across; ++i) {
        const i32 at = 3 * (j * st.grid.across + i);
        m.colour(i, j, colourTable + at);
        m.normal(i, j, normalTable + at);
      }
    }
    m.pointColours = colourTable;
    m.pointNormals = normalTable;
  } else {
    m.pointColours = nullptr;
    m.pointNormals = nullptr;
  }
  // Every water point's ground lies between the lowest and highest point: its colour and
  // alpha are one of that many.
  if (st.water != -1 && arena != nullptr) {
    const i64 count = static_cast<i64>(st.highest) - st.lowest + 1;
    if (count > 0 && arena->room() > static_cast<u64>(count) * 4 + 64) {
      u8* table = static_cast<u8*>(arena->take(static_cast<u64>(count) * 4, 1));
      if (table != nullptr) {
        // Entry k holds depth water − highest + k, so ground anywhere from highest down to lowest
        // finds its entry.
        m.depthLeast = st.water - st.highest;
        for (i64 k = 0; k < count; ++k) {
          u8 alpha = 0;
          m.waterColour(static_cast<i32>(m.depthLeast + k), table + 4 * k, alpha);
          table[4 * k + 3] = alpha;
        }
        m.depthColours = table;
        m.depthCount = static_cast<i32>(count);
      }
    }
  }
  m.write = true;
  m.run();
  // Only the temporary tables go; the vertex, triangle and coordinate arrays were taken before the
  // mark.
  if (arena != nullptr) arena->reset(mark);
}

u32 watchKey(const Entity& e) {
  // Gives 0 for a missing or dead entity or one of another kind.
  if (e.state == nullptr || e.live == 0 || e.kind != "terrain"_h) return 0;
  const TerrainState& st = *static_cast<const TerrainState*>(e.state);
  // Mixes the make count, multiplied with wrapping, into the shape hash, so the key takes in both.
  return wrapMul(static_cast<i32>(st.makes), static_cast<i32>(0x9E3779B1u)) ^ st.shapeHash;
}

}  // namespace vk::terrain
