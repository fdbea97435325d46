// Meshing a build: 16 m tiles of bevelled box faces with their strips and pads, and slopes,
// cylinders, balls and cones whole; and drawing it, nearest tiles first, with its debris.
#include <cstring>

#include "engine/core/arena.h"
#include "engine/core/frame.h"
#include "engine/core/hash.h"
#include "engine/core/mesh_builder.h"
#include "engine/core/parts.h"
#include "engine/core/props.h"
#include "engine/core/space.h"
#include "engine/look/helpers.h"
#include "engine/physics/rigid_world.h"
#include "engine/shapes/build.h"

namespace vk::build {

using namespace literals;

namespace {

// The six directions: normal, tangent, bitangent.
constexpr i8 kWay[6][9] = {
    {1, 0, 0, 0, 0, -1, 0, 1, 0}, {-1, 0, 0, 0, 0, 1, 0, 1, 0}, {0, 1, 0, 1, 0, 0, 0, 0, -1},
    {0, -1, 0, 1, 0, 0, 0, 0, 1}, {0, 0, 1, 1, 0, 0, 0, 1, 0},  {0, 0, -1, -1, 0, 0, 0, 1, 0},
};

// Maps an axis-aligned direction to its row in kWay by testing x, then y, then z. The zero vector
// falls through to 5 (-z). For example, (0,-1,0) gives 3.
int wayIndex(int x, int y, int z) {
  return x > 0 ? 0 : x < 0 ? 1 : y > 0 ? 2 : y < 0 ? 3 : z > 0 ? 4 : 5;
}

// Clamps to ±32767 so that a point farther than that from its tile centre saturates instead of
// wrapping when it is narrowed to i16. The result is never -32768.
i16 coordinate(i64 v) {
  return static_cast<i16>(v < -32767 ? -32767 : v > 32767 ? 32767 : v);
}
// Clamps a normal component to ±127 before it is narrowed to i8.
i8 normalOf(i64 v) {
  return static_cast<i8>(v < -127 ? -127 : v > 127 ? 127 : v);
}

struct P3 {
  i64 x = 0, y = 0, z = 0;
};

// Where one pass puts vertices and triangles: the counting pass only counts them.
struct Emit {
  // The counting pass and the writing pass run the same shape code. With writing false, only the
  // tile counters advance. With writing true, vertices and triangles go into the ranges that the
  // counting pass reserved for each tile.
  State& s;
  bool writing = false;
  Tile* tile = nullptr;
  u16 base = 0;  // the current shape's first vertex within its tile
  u8 colour[3] = {0, 0, 0};

  // Writing is also suppressed for tiles marked tooBig, which get no room in the arrays.
  bool on() const { return writing && tile->tooBig == 0; }
  // Later triangle indices are relative to base. Shapes that emit several separate pieces reset
  // base themselves before each piece.
  void begin(Tile& t) {
    tile = &t;
    base = static_cast<u16>(t.vertexCount);
  }
  // Vertex i of the current shape, relative to the tile's centre.
  void vertex(P3 p, i64 nx, i64 ny, i64 nz) {
    if (on()) {
      // The slot is the tile's first reserved index plus its running count. mesh zeroes the counts
      // between passes, so the writing pass walks exactly the reserved range.
      Vertex& v = s.vertices[tile->firstVertex + tile->vertexCount];
      v = {};
      v.x = coordinate(p.x - tile->centre[0]);
      v.y = coordinate(p.y - tile->centre[1]);
      v.z = coordinate(p.z - tile->centre[2]);
      v.nx = normalOf(nx);
      v.ny = normalOf(ny);
      v.nz = normalOf(nz);
      v.r = colour[0];
      v.g = colour[1];
      v.b = colour[2];
      v.a = 255;
    }
    // The count advances even when nothing is written. This lets the counting pass size the tile,
    // and a tooBig tile keeps counting until mesh zeroes it again.
    tile->vertexCount += 1;
  }
  void tri(int a, int b, int c) {
    if (on()) {
      Tri& t = s.triangles[tile->firstTriangle + tile->triangleCount];
      t = {};
      // Indices are u16, so base plus the offset must stay below 65536. The kMeshRoom cap in mesh
      // keeps each tile within that.
      t.a = static_cast<u16>(base + a);
      t.b = static_cast<u16>(base + b);
      t.c = static_cast<u16>(base + c);
    }
    tile->triangleCount += 1;
  }
  // A triangle turned to face `out`, counter-clockwise seen from there.
  void facing(int a, int b, int c, P3 pa, P3 pb, P3 pc, P3 out) {
    // Takes the cross product of the two edges and its dot product with out. If they disagree, b
    // and c are swapped. For example, pa=(0,0,0), pb=(1,0,0), pc=(0,0,1) gives cross (0,-1,0);
    // with out=(0,127,0) the dot is -127, so the triangle is emitted as a,c,b.
    const P3 u = {pb.x - pa.x, pb.y - pa.y, pb.z - pa.z};
    const P3 v = {pc.x - pa.x, pc.y - pa.y, pc.z - pa.z};
    const i64 cx = u.y * v.z - u.z * v.y, cy = u.z * v.x - u.x * v.z, cz = u.x * v.y - u.y * v.x;
    const i64 dot = cx * out.x + cy * out.y + cz * out.z;
    if (dot < 0)
      tri(a, c, b);
    else
      tri(a, b, c);
  }
};

// Lays the build out as cols × rows tiles of kTileSpan, starting at minX·unit, minZ·unit. Tiles
// are indexed row by row along z.
struct Grid {
  i64 unit = 0;
  i64 minX = 0, minZ = 0;
  int cols = 1, rows = 1;
  int tileOf(i64 x, i64 z) const {
    // Column and row are clamped, so points outside the grid land in the edge tiles. With cols=3,
    // column 1 and row 0 give index 1.
    i64 c = (x - minX * unit) / kTileSpan, r = (z - minZ * unit) / kTileSpan;
    c = c < 0 ? 0 : c >= cols ? cols - 1 : c;
    r = r < 0 ? 0 : r >= rows ? rows - 1 : r;
    return static_cast<int>(r * cols + c);
  }
};

// Emits the box faces of every cell of block index that ownerAt still gives to that block. Each
// face is a quad inset by g on its exposed edges, with optional bevel strips and, on top faces, an
// optional raised pad.
void boxCells(Emit& out, const Entity& e, const State& s, const Grid& grid, int index, int pads) {
  const Piece& p = s.blocks[index];
  const i64 unit = s.unit, h = unit / 2, g = unit / 12;
  colourOf(e, s, p, out.colour);
  for (i32 z = p.z; z < p.z + p.d; ++z) {
    for (i32 y = p.y; y < p.y + p.h; ++y) {
      for (i32 x = p.x; x < p.x + p.w; ++x) {
        // Cells inside the block's box that are now owned by another block, or by none, produce
        // nothing.
        if (ownerAt(s, x, y, z) != index) continue;
        const P3 c = {x * unit + h, y * unit + h, z * unit + h};
        // The tile is chosen by the cell centre, so all faces of a cell go to one tile.
        Tile& tile = s.tiles[grid.tileOf(c.x, c.z)];
        for (int k = 0; k < 6; ++k) {
          const i8* n = kWay[k];
          const i8* t = kWay[k] + 3;
          const i8* b = kWay[k] + 6;
          // Row 3 of kWay is -y, so undersides at or below the ground row are never emitted.
          if (k == 3 && y <= s.ground) continue;
          const int beside = ownerAt(s, x + n[0], y + n[1], z + n[2]);
          // Only a neighbouring box block hides a face. Faces against slopes, cylinders, balls,
          // cones or empty cells are kept.
          if (beside >= 0 && s.blocks[beside].shape == kBoxBlock) continue;
          // Edges toward +t, -t, +b, -b.
          int dir[4][3];
          for (int a = 0; a < 3; ++a) {
            dir[0][a] = t[a];
            dir[1][a] = -t[a];
            dir[2][a] = b[a];
            dir[3][a] = -b[a];
          }
          bool exposed[4], strip[4];
          bool anyStrip = false;
          for (int m = 0; m < 4; ++m) {
            const int o = storedOwner(s, x + dir[m][0], y + dir[m][1], z + dir[m][2]);
            const int alive = ownerAt(s, x + dir[m][0], y + dir[m][1], z + dir[m][2]);
            // An edge counts as exposed unless both storedOwner and ownerAt report this block in
            // the side cell.
            exposed[m] = !(o == index && alive == index);
            // When the side cell has no live owner, the strip lies on the convex edge shared with
            // this cell's own face toward that side. Only the face with the lower kWay index emits
            // it, so it is drawn once. For example, the top face (2) leaves its +x edge to the +x
            // face (0).
            strip[m] = exposed[m] && (alive >= 0 || k < wayIndex(dir[m][0], dir[m][1], dir[m][2]));
            anyStrip = anyStrip || strip[m];
          }
          out.begin(tile);
          // Corners: (-t,-b), (+t,-b), (+t,+b), (-t,+b), with the edges on their sides.
          const int ts[4] = {-1, 1, 1, -1}, bs[4] = {-1, -1, 1, 1};
          const int tEdge[4] = {1, 0, 0, 1}, bEdge[4] = {3, 3, 2, 2};
          for (int q = 0; q < 4; ++q) {
            // Each exposed edge pulls the quad in by g to leave room for its strip. With
            // unit=1200, h=600 and g=100, a corner with both edges exposed sits 500 along t and b
            // from the face centre.
            const i64 pt = h - (exposed[tEdge[q]] ? g : 0), pb = h - (exposed[bEdge[q]] ? g : 0);
            const P3 at = {c.x + h * n[0] + ts[q] * pt * t[0] + bs[q] * pb * b[0],
                           c.y + h * n[1] + ts[q] * pt * t[1] + bs[q] * pb * b[1],
                           c.z + h * n[2] + ts[q] * pt * t[2] + bs[q] * pb * b[2]};
            out.vertex(at, n[0] * 127, n[1] * 127, n[2] * 127);
          }
          // Every kWay row has t × b = n. Corners 0..3 therefore already run counter-clockwise
          // seen from outside, and no facing check is needed.
          out.tri(0, 1, 2);
          out.tri(0, 2, 3);
          if (anyStrip) {
            for (int q = 0; q < 4; ++q) {
              const bool et = exposed[tEdge[q]], eb = exposed[bEdge[q]];
              // The outer corners lie on the cell's edges at ±h along t and b. They are sunk to
              // h-g along n when either adjacent edge is exposed, so the strips slant from the
              // inset quad down to the cell edge.
              const i64 sink = h - (et || eb ? g : 0);
              const P3 at = {c.x + ts[q] * h * t[0] + bs[q] * h * b[0] + sink * n[0],
                             c.y + ts[q] * h * t[1] + bs[q] * h * b[1] + sink * n[1],
                             c.z + ts[q] * h * t[2] + bs[q] * h * b[2] + sink * n[2]};
              i64 nv[3];
              for (int a = 0; a < 3; ++a) {
                const i64 dt = ts[q] * t[a], db = bs[q] * b[a];
                // A corner with both edges bevelled gets 73 on three axes, and one with a single
                // bevelled edge gets 90 on two axes. Both stay near length 127 split evenly
                // between the axes.
                if (et && eb)
                  nv[a] = 73 * n[a] + 73 * dt + 73 * db;
                else if (et)
                  nv[a] = 90 * n[a] + 90 * dt;
                else if (eb)
                  nv[a] = 90 * n[a] + 90 * db;
                else
                  nv[a] = 127 * n[a];
              }
              out.vertex(at, nv[0], nv[1], nv[2]);
            }
            // Quad corners 0..3, outer corners 4..7; two triangles for each edge's strip.
            constexpr int kStrip[4][6] = {
                {5, 6, 2, 5, 2, 1}, {7, 4, 0, 7, 0, 3}, {6, 7, 3, 6, 3, 2}, {4, 5, 1, 4, 1, 0}};
            for (int m = 0; m < 4; ++m) {
              if (!strip[m]) continue;
              out.tri(kStrip[m][0], kStrip[m][1], kStrip[m][2]);
              out.tri(kStrip[m][3], kStrip[m][4], kStrip[m][5]);
            }
          }
          // On top faces with pads enabled, this adds a raised pad: a ring at radius a on the face
          // and a smaller ring at a2, lifted by rise. For example, h=600 gives a=375 and a2=281.
          if (k == 2 && pads != 0) {
            const i64 top = c.y + h, a = (5 * h) / 8, a2 = (3 * a) / 4, rise = unit / 14;
            // The pad's vertices follow the face's own, so base moves past them.
            out.base = static_cast<u16>(tile.vertexCount);
            out.vertex({c.x, top, c.z + a}, 0, 105, 70);
            out.vertex({c.x, top + rise, c.z + a2}, 0, 127, 0);
            out.vertex({c.x + a, top, c.z}, 70, 105, 0);
            out.vertex({c.x + a2, top + rise, c.z}, 0, 127, 0);
            out.vertex({c.x, top, c.z - a}, 0, 105, -70);
            out.vertex({c.x, top + rise, c.z - a2}, 0, 127, 0);
            out.vertex({c.x - a, top, c.z}, -70, 105, 0);
            out.vertex({c.x - a2, top + rise, c.z}, 0, 127, 0);
            // The first two triangles cap the raised square (1,3,5,7). Each later pair is one
            // sloped side from an outer vertex pair to the inner pair above it.
            constexpr int kPad[10][3] = {{1, 3, 5}, {1, 5, 7}, {0, 2, 3}, {0, 3, 1}, {2, 4, 5},
                                         {2, 5, 3}, {4, 6, 7}, {4, 7, 5}, {6, 0, 1}, {6, 1, 7}};
            for (const auto& f : kPad) out.tri(f[0], f[1], f[2]);
          }
        }
      }
    }
  }
}

// A factor of 4096 counts as one. The right shift rounds toward negative infinity.
i64 mul12(i64 a, i64 b) {
  return (a * b) >> 12;
}

// Builds a wedge inside the half extents rx, ry, rz that rises toward dir: way&3 gives 0 for -z, 1
// for +x, 2 for +z and 3 for -x. It emits a sloped top, an upright high end, a bottom and two
// triangular sides, each wound by facing.
void slope(Emit& out, const P3& c, i64 rx, i64 ry, i64 rz, int way) {
  const int dx[4] = {0, 1, 0, -1}, dz[4] = {-1, 0, 1, 0};
  const P3 dir = {dx[way & 3], 0, dz[way & 3]};
  const P3 across = {dir.z != 0 ? 1 : 0, 0, dir.x != 0 ? 1 : 0};
  const i64 run = dir.x != 0 ? rx : rz, side = dir.x != 0 ? rz : rx;
  auto at = [&](int along, int up, int aside) {
    return P3{c.x + along * run * dir.x + aside * side * across.x, c.y + up * ry,
              c.z + along * run * dir.z + aside * side * across.z};
  };
  const P3 lowL = at(-1, -1, -1), lowR = at(-1, -1, 1);
  const P3 highBotL = at(1, -1, -1), highBotR = at(1, -1, 1);
  const P3 highTopL = at(1, 1, -1), highTopR = at(1, 1, 1);
  // Both squares are shifted right by 4, so s is a quarter of the slope length, matching the ry>>2
  // and run>>2 below. For example, run=ry=600 gives ss=45000 and s=212, so flat=89 and y=89, which
  // is about 127/√2.
  const u64 ss = (static_cast<u64>(run * run) + static_cast<u64>(ry * ry)) >> 4;
  const i64 s = static_cast<i64>(isqrt64(ss));
  P3 sloped = {0, 127, 0};
  // When run and ry are both zero, s is 0 and the normal stays straight up.
  if (s != 0) {
    const i64 flat = ((ry >> 2) * 127) / s;
    sloped = {-dir.x * flat, ((run >> 2) * 127) / s, -dir.z * flat};
  }
  auto quad = [&](P3 a, P3 b, P3 cc, P3 d, P3 normal) {
    out.base = static_cast<u16>(out.tile->vertexCount);
    for (const P3& p : {a, b, cc, d}) out.vertex(p, normal.x, normal.y, normal.z);
    out.facing(0, 1, 2, a, b, cc, normal);
    out.facing(0, 2, 3, a, cc, d, normal);
  };
  quad(lowL, lowR, highTopR, highTopL, sloped);
  quad(highBotL, highBotR, highTopR, highTopL, {dir.x * 127, 0, dir.z * 127});
  quad(lowL, lowR, highBotR, highBotL, {0, -127, 0});
  for (int sideSign : {-1, 1}) {
    const P3 normal = {sideSign * 127 * across.x, 0, sideSign * 127 * across.z};
    const P3 a = sideSign < 0 ? lowL : lowR, b = sideSign < 0 ? highBotL : highBotR,
             cc = sideSign < 0 ? highTopL : highTopR;
    out.base = static_cast<u16>(out.tile->vertexCount);
    out.vertex(a, normal.x, normal.y, normal.z);
    out.vertex(b, normal.x, normal.y, normal.z);
    out.vertex(cc, normal.x, normal.y, normal.z);
    out.facing(0, 1, 2, a, b, cc, normal);
  }
}

// Returns k twelfths of a turn, with 65536 as a full turn. For example, twelfth(3)=16384=0x4000,
// the quarter-turn offset that turns vk::sin into a cosine below.
Angle twelfth(int k) {
  return static_cast<Angle>((k * 65536) / 12);
}

// Builds a 12-sided prism along axis. The other two extents give the elliptic radii, and
// radii[axis] is half its length. Each segment adds a side quad with per-edge normals and one
// triangle for each end cap.
void cylinder(Emit& out, const P3& c, i64 rx, i64 ry, i64 rz, int axis) {
  const i64 radii[3] = {rx, ry, rz};
  const int a0 = axis == 0 ? 1 : 0;  // takes the cosine
  const int a1 = axis == 2 ? 1 : 2;  // takes the sine
  const i64 half = radii[axis];
  auto point = [&](i64 along, i64 cosv, i64 sinv) {
    i64 v[3] = {c.x, c.y, c.z};
    v[axis] += along;
    v[a0] += mul12(radii[a0], cosv);
    v[a1] += mul12(radii[a1], sinv);
    return P3{v[0], v[1], v[2]};
  };
  for (int k = 0; k < 12; ++k) {
    const i64 c0 = vk::sin(twelfth(k) + 0x4000), s0 = vk::sin(twelfth(k));
    const i64 c1 = vk::sin(twelfth(k + 1) + 0x4000), s1 = vk::sin(twelfth(k + 1));
    const P3 lo0 = point(-half, c0, s0), lo1 = point(-half, c1, s1);
    const P3 hi0 = point(half, c0, s0), hi1 = point(half, c1, s1);
    auto across = [&](i64 cv, i64 sv) {
      i64 v[3] = {0, 0, 0};
      v[a0] = mul12(cv, 127);
      v[a1] = mul12(sv, 127);
      return P3{v[0], v[1], v[2]};
    };
    const P3 n0 = across(c0, s0), n1 = across(c1, s1);
    // This is the outward direction at the segment's middle angle, (2k+1)/24 of a turn, and serves
    // as the facing reference for the side quad.
    const P3 mid =
        across(vk::sin(twelfth(2 * k + 1) / 2 + 0x4000), vk::sin(twelfth(2 * k + 1) / 2));
    out.base = static_cast<u16>(out.tile->vertexCount);
    out.vertex(lo0, n0.x, n0.y, n0.z);
    out.vertex(lo1, n1.x, n1.y, n1.z);
    out.vertex(hi1, n1.x, n1.y, n1.z);
    out.vertex(hi0, n0.x, n0.y, n0.z);
    out.facing(0, 1, 2, lo0, lo1, hi1, mid);
    out.facing(0, 2, 3, lo0, hi1, hi0, mid);
    for (int end : {-1, 1}) {
      i64 nv[3] = {0, 0, 0};
      nv[axis] = 127 * end;
      const P3 normal = {nv[0], nv[1], nv[2]};
      const P3 centre = point(end * half, 0, 0);
      const P3 r0 = end < 0 ? lo0 : hi0, r1 = end < 0 ? lo1 : hi1;
      out.base = static_cast<u16>(out.tile->vertexCount);
      out.vertex(centre, normal.x, normal.y, normal.z);
      out.vertex(r0, normal.x, normal.y, normal.z);
      out.vertex(r1, normal.x, normal.y, normal.z);
      out.facing(0, 1, 2, centre, r0, r1, normal);
    }
  }
}

// Builds a sphere of 7 latitude rows (i=0..6, a half turn from top pole to bottom pole) by 13
// columns (j=0..12, with the seam column repeated). Vertex i·13+j gives 91 vertices and 120
// triangles with fixed winding.
void ball(Emit& out, const P3& c, i64 rx, i64 ry, i64 rz) {
  out.base = static_cast<u16>(out.tile->vertexCount);
  for (int i = 0; i <= 6; ++i) {
    const i64 sp = vk::sin(twelfth(i)), cp = vk::sin(twelfth(i) + 0x4000);
    for (int j = 0; j <= 12; ++j) {
      const i64 st = vk::sin(twelfth(j)), ct = vk::sin(twelfth(j) + 0x4000);
      const P3 p = {c.x + mul12(mul12(rx, st), sp), c.y + mul12(ry, cp),
                    c.z + mul12(mul12(rz, ct), sp)};
      out.vertex(p, mul12(mul12(st, sp), 127), mul12(cp, 127), mul12(mul12(ct, sp), 127));
    }
  }
  // Row 0 is 13 copies of the top pole, since sp is 0 there. Each fan triangle uses one copy and
  // two vertices of row 1.
  for (int j = 0; j < 12; ++j) out.tri(1 + j, 13 + j, 14 + j);
  for (int ring = 1; ring <= 4; ++ring) {
    const int p = ring * 13;
    for (int j = 0; j < 12; ++j) {
      out.tri(p + j, p + 13 + j, p + 1 + j);
      out.tri(p + 1 + j, p + 13 + j, p + 14 + j);
    }
  }
  // Rows 5 (index 65) and 6 (index 78, the bottom pole) close the sphere.
  for (int j = 0; j < 12; ++j) out.tri(65 + j, 78 + j, 66 + j);
}

// Builds a cone with its apex at c.y+ry over an elliptic base at c.y-ry in 12 segments. Each
// segment adds a side triangle with horizontal normals and a downward base triangle.
void cone(Emit& out, const P3& c, i64 rx, i64 ry, i64 rz) {
  const P3 apex = {c.x, c.y + ry, c.z};
  const P3 base = {c.x, c.y - ry, c.z};
  for (int k = 0; k < 12; ++k) {
    const i64 c0 = vk::sin(twelfth(k) + 0x4000), s0 = vk::sin(twelfth(k));
    const i64 c1 = vk::sin(twelfth(k + 1) + 0x4000), s1 = vk::sin(twelfth(k + 1));
    const P3 p0 = {c.x + mul12(rx, c0), c.y - ry, c.z + mul12(rz, s0)};
    const P3 p1 = {c.x + mul12(rx, c1), c.y - ry, c.z + mul12(rz, s1)};
    out.base = static_cast<u16>(out.tile->vertexCount);
    out.vertex(apex, mul12(c1, 127), 0, mul12(s1, 127));
    out.vertex(p1, mul12(c1, 127), 0, mul12(s1, 127));
    out.vertex(p0, mul12(c0, 127), 0, mul12(s0, 127));
    out.tri(0, 1, 2);
    out.base = static_cast<u16>(out.tile->vertexCount);
    out.vertex(base, 0, -127, 0);
    out.vertex(p0, 0, -127, 0);
    out.vertex(p1, 0, -127, 0);
    out.facing(0, 1, 2, base, p0, p1, {0, -1, 0});
  }
}

// Walks the live blocks in index order. Both passes must see the same blocks, props and order, or
// the writing pass would overrun the ranges counted by the first.
void pass(Emit& out, const Entity& e, const State& s, const Grid& grid, int pads) {
  const i64 unit = s.unit;
  for (int i = 0; i < s.blockCount; ++i) {
    const Piece& p = s.blocks[i];
    if (p.alive == 0) continue;
    if (p.shape == kBoxBlock) {
      boxCells(out, e, s, grid, i, pads);
      continue;
    }
    // A non-box shape goes whole into the tile of its centre and is fitted to its block's box.
    const i64 rx = (p.w * unit) / 2, ry = (p.h * unit) / 2, rz = (p.d * unit) / 2;
    const P3 c = {p.x * unit + rx, p.y * unit + ry, p.z * unit + rz};
    out.begin(s.tiles[grid.tileOf(c.x, c.z)]);
    colourOf(e, s, p, out.colour);
    switch (p.shape) {
      case kSlope:
        slope(out, c, rx, ry, rz, p.way);
        break;
      case kCylinder:
        // A way above 2 puts the cylinder's axis on y.
        cylinder(out, c, rx, ry, rz, p.way > 2 ? 1 : p.way);
        break;
      case kBall:
        ball(out, c, rx, ry, rz);
        break;
      // Any shape that is not a box, slope, cylinder or ball is drawn as a cone.
      default:
        cone(out, c, rx, ry, rz);
        break;
    }
  }
}

u32 meshHashOf(const Entity& e, const State& s) {
  // Hashes madeFrom, then the first smashesApplied·4 words of the "smash" numbers, clipped to the
  // words present. The length is in bytes, hence the factor 4.
  u32 hash = fnv1a(&s.madeFrom, 4);
  const Prop* p = e.props.find("smash"_h);
  if (p != nullptr && p->type == kPropNumbers) {
    const u64 words = p->words();
    const u64 used = u64{s.smashesApplied} * 4;
    hash = fnv1a(p->nums(), 4 * (used < words ? used : words), hash);
  }
  return hash;
}

}  // namespace

void mesh(Space& space, Entity& e, State& s) {
  // Cleared first, so every early return leaves nothing to draw.
  s.tileCount = 0;
  s.meshHash = meshHashOf(e, s);
  bool any = false;
  for (int i = 0; i < s.blockCount && !any; ++i) any = s.blocks[i].alive != 0;
  if (!any || space.arena == nullptr) return;
  Arena& arena = *space.arena;
  Grid grid;
  grid.unit = s.unit;
  grid.minX = s.minX;
  grid.minZ = s.minZ;
  // Converts a cell extent into a tile count of 1..kMaxTileSide. For example, an extent spanning
  // 2.5 tile spans gives n=2 and three tiles.
  auto span = [&](i64 lo, i64 hi) {
    i64 n = ((hi - lo) * grid.unit) / kTileSpan;
    n = n < 0 ? 0 : n > kMaxTileSide - 1 ? kMaxTileSide - 1 : n;
    return static_cast<int>(n + 1);
  };
  grid.cols = span(s.minX, s.maxX);
  grid.rows = span(s.minZ, s.maxZ);
  const int count = grid.cols * grid.rows;
  // The tile array only grows. A failed take returns with tileCount 0.
  if (count > s.tileCapacity) {
    auto* tiles = static_cast<Tile*>(arena.take(sizeof(Tile) * count, 4));
    if (tiles == nullptr) return;
    s.tiles = tiles;
    s.tileCapacity = static_cast<u16>(count);
  }
  for (int i = 0; i < count; ++i) {
    Tile& t = s.tiles[i];
    t = {};
    t.centre[0] = static_cast<i32>((i % grid.cols) * i64{kTileSpan} + s.minX * grid.unit + 8192);
    t.centre[2] = static_cast<i32>((i / grid.cols) * i64{kTileSpan} + s.minZ * grid.unit + 8192);
    t.centre[1] = static_cast<i32>(grid.unit * (s.minY + s.maxY) / 2);
    t.minY = static_cast<i32>(grid.unit * s.minY);
    t.maxY = static_cast<i32>(grid.unit * s.maxY);
  }
  const int pads = e.props.integer("pads"_h, 1);
  Emit counting{s};
  pass(counting, e, s, grid, pads);
  u64 vertices = 0, triangles = 0;
  for (int i = 0; i < count; ++i) {
    Tile& t = s.tiles[i];
    // An overfull tile is marked tooBig and reserves no room. This keeps every tile within
    // kMeshRoom, so its u16 indices stay valid.
    if (t.vertexCount > kMeshRoom || t.triangleCount > kMeshRoom) {
      t.tooBig = 1;
      t.vertexCount = t.triangleCount = 0;
    }
    t.firstVertex = static_cast<u32>(vertices);
    t.firstTriangle = static_cast<u32>(triangles);
    vertices += t.vertexCount;
    triangles += t.triangleCount;
  }
  if (vertices > s.vertexCapacity || triangles > s.triangleCapacity) {
    // The arrays grow to the larger of what is needed and twice the old capacity, which reduces
    // how often they must be reallocated.
    const u64 vRoom = vertices > 2u * s.vertexCapacity ? vertices : 2u * s.vertexCapacity;
    const u64 tRoom = triangles > 2u * s.triangleCapacity ? triangles : 2u * s.triangleCapacity;
    auto* v = static_cast<Vertex*>(arena.take(sizeof(Vertex) * vRoom, 2));
    auto* t = v != nullptr ? static_cast<Tri*>(arena.take(sizeof(Tri) * tRoom, 2)) : nullptr;
    if (t == nullptr) return;
    s.vertices = v;
    s.triangles = t;
    s.vertexCapacity = static_cast<u32>(vRoom);
    s.triangleCapacity = static_cast<u32>(tRoom);
  }
  // Counts restart, so the writing pass begins at each tile's first index.
  for (int i = 0; i < count; ++i) s.tiles[i].vertexCount = s.tiles[i].triangleCount = 0;
  Emit writing{s, true};
  pass(writing, e, s, grid, pads);
  for (int i = 0; i < count; ++i) {
    Tile& t = s.tiles[i];
    // Emit still counted during the writing pass for tooBig tiles, so their counts are zeroed
    // again.
    if (t.tooBig != 0) t.vertexCount = t.triangleCount = 0;
  }
  s.tileCount = static_cast<i16>(count);
}

namespace {

// Builds an instance key from the address of the tile's first vertex plus makes, smashesApplied,
// the triangle count and meshHash. A hash of 0 is mapped to 1, so the key is never 0.
u32 stampOf(const State& s, const Tile& t) {
  const Vertex* first = s.vertices + t.firstVertex;
  const u64 address = reinterpret_cast<uintptr_t>(first);
  u8 bytes[24];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<u8>(address >> (8 * i));
  const u32 words[4] = {s.makes, s.smashesApplied, t.triangleCount, s.meshHash};
  for (int w = 0; w < 4; ++w) {
    for (int i = 0; i < 4; ++i) bytes[8 + 4 * w + i] = static_cast<u8>(words[w] >> (8 * i));
  }
  const u32 stamp = fnv1a(bytes, sizeof bytes);
  return stamp == 0 ? 1 : stamp;
}

Mat34 spinAbout(int axis, Angle angle) {
  const Num c = vk::sin(angle + 0x4000), s = vk::sin(angle);
  Mat34 m;
  // a and b are the two axes other than axis, in the same order cylinder uses.
  const int a = axis == 0 ? 1 : 0, b = axis == 2 ? 1 : 2;
  m.m[a * 3 + a] = c;
  m.m[a * 3 + b] = -s;
  m.m[b * 3 + a] = s;
  m.m[b * 3 + b] = c;
  return m;
}

}  // namespace

void buildDraw(Space& space, Entity& e, Frame& frame, Arena& arena, int mode) {
  if (e.state == nullptr) return;
  State& s = *static_cast<State*>(e.state);
  parts::Look look;
  parts::look(space, e, 0, 15, look);
  const u8 flags = static_cast<u8>((look.unlit != 0 ? 1 : 0) | (look.additive != 0 ? 2 : 0));
  const i16 bias = static_cast<i16>(e.props.integer("bias"_h, 0));
  const Vec3 eye = apply(inverse(space.drawPlacement), space.eye.point);
  const i64 viewer[3] = {eye.x / 4, eye.y / 4, eye.z / 4};
  const i64 reach = ((i64{frame.far} >> 2) + 32768) >> 10;  // whole metres, as the distances

  int order[kMaxTileSide * kMaxTileSide];
  u32 distance[kMaxTileSide * kMaxTileSide];
  int shown = 0;
  for (int i = 0; i < s.tileCount; ++i) {
    const Tile& t = s.tiles[i];
    if (t.vertexCount == 0) continue;
    u64 sum = 0;
    for (int a = 0; a < 3; ++a) {
      // Each axis difference is shifted right by 10, and the sum is clamped so it fits the u32
      // isqrt.
      const i64 d = (t.centre[a] - viewer[a]) >> 10;
      sum += static_cast<u64>(d * d);
      if (sum > 0x3fffffff) sum = 0x3fffffff;
    }
    const u32 dist = isqrt(static_cast<u32>(sum));
    if (dist > reach) continue;
    // An insertion sort by distance puts the nearest tile first. Equal distances keep tile order.
    int at = shown++;
    while (at > 0 && distance[at - 1] > dist) {
      distance[at] = distance[at - 1];
      order[at] = order[at - 1];
      --at;
    }
    distance[at] = dist;
    order[at] = i;
  }
  u32 drawn = 0;
  for (int k = 0; k < shown; ++k) {
    // In mode 0, drawing stops once the triangle total passes kLowDetailTriangles, but the nearest
    // tile is always drawn.
    if (mode == 0 && k > 0 && drawn > static_cast<u32>(kLowDetailTriangles)) break;
    const Tile& t = s.tiles[order[k]];
    Instance* in = addInstance(frame);
    if (in == nullptr) break;
    in->vertices = s.vertices + t.firstVertex;
    in->triangles = s.triangles + t.firstTriangle;
    in->vertexCount = static_cast<u16>(t.vertexCount);
    in->triangleCount = static_cast<u16>(t.triangleCount);
    in->placement = Mat34{};
    in->placement.t = {t.centre[0] * 4, t.centre[1] * 4, t.centre[2] * 4};
    in->flags = flags;
    in->bias = bias;
    in->key = stampOf(s, t);
    if (mode != 0) parts::surface(space, look, *in);
    parts::material(look, *in);
    drawn += t.triangleCount;
  }

  if (s.debrisCount == 0) return;
  Dyn dyn;
  // Each flyer needs 24 points and 12 faces: six faces of four corners and two triangles each.
  if (!dyn.begin(arena, 24 * s.debrisCount, 12 * s.debrisCount)) return;
  int thrown = 0, kept = 0;
  lifetimes(e, thrown, kept);
  Mat34 placement;
  const bool placed = space.placed(e, placement);
  const Mat34 back = inverse(placement);
  for (int i = 0; i < s.debrisCount; ++i) {
    const Flyer& f = s.debris[i];
    const int life = f.body >= 0 ? kept : thrown;
    // During its last 30 ticks a flyer shrinks linearly. For example, life=120 and age=105 give
    // scale 2048, which is half size. A life of 0 never shrinks.
    const i64 scale = life != 0 && f.age > life - 30 ? ((life - f.age) * i64{4096}) / 30 : 4096;
    const i64 half[3] = {f.half[0] * 4 * scale / 4096, f.half[1] * 4 * scale / 4096,
                         f.half[2] * 4 * scale / 4096};
    Mat34 pose = spinAbout(f.axis, f.angle);
    pose.t = {f.position[0], f.position[1], f.position[2]};
    rigid::BodyNow now;
    // A flyer with a body takes its pose from the rigid world, brought into the build's frame by
    // the inverse placement.
    if (f.body >= 0 && placed && rigid::now(space, f.body, now)) {
      pose = back * compose(now.rotation, now.position);
    }
    for (const auto& w : kWay) {
      Vec3 corners[4];
      const int ts[4] = {-1, 1, 1, -1}, bs[4] = {-1, -1, 1, 1};
      for (int q = 0; q < 4; ++q) {
        i64 v[3];
        // Corners follow the same (-t,-b), (+t,-b), (+t,+b), (-t,+b) order as the block faces,
        // scaled per axis by half.
        for (int a = 0; a < 3; ++a) v[a] = (w[a] + ts[q] * w[3 + a] + bs[q] * w[6 + a]) * half[a];
        corners[q] =
            apply(pose, {static_cast<Num>(v[0]), static_cast<Num>(v[1]), static_cast<Num>(v[2])});
      }
      const Vec3 normal = rotate(pose, {w[0] * kOne, w[1] * kOne, w[2] * kOne});
      const u16 a = dyn.point(corners[0], normal, f.colour[0], f.colour[1], f.colour[2]);
      const u16 b = dyn.point(corners[1], normal, f.colour[0], f.colour[1], f.colour[2]);
      const u16 c = dyn.point(corners[2], normal, f.colour[0], f.colour[1], f.colour[2]);
      const u16 d = dyn.point(corners[3], normal, f.colour[0], f.colour[1], f.colour[2]);
      dyn.face(a, b, c);
      dyn.face(a, c, d);
    }
  }
  Instance* in = parts::addDyn(frame, dyn, flags, bias);
  if (in != nullptr) parts::material(look, *in);
}

}  // namespace vk::build
