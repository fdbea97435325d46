// Surface nets over a volume grid's own distances, chunk by chunk. A chunk owns the edges that
// start at its own samples and makes the vertices of the cells one beyond on either side, so
// neighbouring chunks meet without gaps or doubled faces.
#include "engine/sculpt/volume_mesh.h"

#include <cstring>

#include "engine/core/arena.h"

namespace vk::volume {

namespace {

// Shared by every Meshes and moved on by makeOne, so no two meshes made in a run share a serial.
u32 meshSerial = 0;  // numbers the meshes made, for their stamps
constexpr u32 kNoVertex = 0xFFFFFFFF;

Num toNum(i64 v) {
  // Clamps to the full Num range, -kNumMax - 1 included.
  return static_cast<Num>(clamp64(v, -kNumMax - 1, kNumMax));
}

// Fills the (n + 4)^3 samples of the block, from -2 to n + 1 along each axis.
void sample(const Grid& g, const i32 o[3], i32 n, i32 step, i8* s) {
  // side covers samples -2..n+1, one more than the cells need on each side, so the normals'
  // central differences can read one beyond a vertex's corners.
  const i64 side = n + 4;
  const i64 cells[3] = {i64{g.bricksX} * 8, i64{g.bricksY} * 8, i64{g.bricksZ} * 8};
  const bool any = g.bricks() != 0;
  i8* out = s;
  for (i64 k = -2; k < n + 2; ++k) {
    const i64 z = o[2] + i64{step} * k;
    for (i64 j = -2; j < n + 2; ++j, out += side) {
      const i64 y = o[1] + i64{step} * j;
      // Rows past the grid, and every row of a grid with no bricks, read as outside, so surfaces
      // close at the grid's edge.
      if (!any || z < 0 || z >= cells[2] || y < 0 || y >= cells[1]) {
        std::memset(out, kOutside, static_cast<size_t>(side));
        continue;
      }
      // The brick row and the in-brick y, z offset are worked out once for each row; only x
      // changes along it.
      const u64 row = u64(g.bricksX) * (u64(y >> 3) + u64(g.bricksY) * u64(z >> 3));
      const u32 inBrick = static_cast<u32>((y & 7) << 3 | (z & 7) << 6);
      for (i64 i = 0; i < side; ++i) {
        const i64 x = o[0] + i64{step} * (i - 2);
        i8 v = kOutside;
        if (x >= 0 && x < cells[0]) {
          const u32 m = g.map[row + u64(x >> 3)];
          if (m == kFull) {
            v = -kOutside;
          } else if (m != kEmpty) {
            v = static_cast<i8>(
                g.store[u64(m) * kBrickBytes + (inBrick | static_cast<u32>(x & 7))]);
          }
        }
        out[i] = v;
      }
    }
  }
}

// The twelve edges of a cell as pairs of corner numbers (bit 0 x, bit 1 y, bit 2 z).
constexpr int kEdges[12][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3},
                               {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};

}  // namespace

// Called twice by makeOne: first with null vertices and triangles to count them, then with buffers
// of those sizes. Scratch holds the samples, then one u32 vertex number per cell. Returns false
// when a limit dropped vertices or faces; the counts then cover only what fitted.
bool meshChunk(const Grid& grid, const i32 origin[3], i32 n, i32 step, u8* scratch,
               Vertex* vertices, u32 vertexRoom, Tri* triangles, u32 triangleRoom, u32& vertexCount,
               u32& triangleCount) {
  vertexCount = 0;
  triangleCount = 0;
  if (n <= 0 || step <= 0 || scratch == nullptr) return true;
  const i64 side = n + 4;
  i8* s = reinterpret_cast<i8*>(scratch);
  sample(grid, origin, n, step, s);
  auto at = [&](i64 i, i64 j, i64 k) { return s[(i + 2) + side * ((j + 2) + side * (k + 2))]; };

  bool inside = false, outside = false;
  // When every sample around the block has the same sign, no cell can hold a vertex and nothing is
  // made.
  for (i64 k = -1; k <= n && !(inside && outside); ++k) {
    for (i64 j = -1; j <= n; ++j) {
      for (i64 i = -1; i <= n; ++i) {
        if (at(i, j, k) < 0) {
          inside = true;
        } else {
          outside = true;
        }
      }
    }
  }
  if (!inside || !outside) return true;

  // The sample bytes are rounded up to 4 so the vertex table is aligned: n = 33 gives 37³ = 50653
  // bytes, rounded to 50656.
  const u64 sampleBytes = (u64(side * side * side) + 3) & ~u64{3};
  u32* number = reinterpret_cast<u32*>(scratch + sampleBytes);
  // Cells run from -1 to n - 1 on each axis, n + 1 cells a side, and cell i spans samples i and i
  // + 1.
  const i64 cside = n + 1;
  auto cellAt = [&](i64 i, i64 j, i64 k) -> u32& {
    return number[(i + 1) + cside * ((j + 1) + cside * (k + 1))];
  };
  const u32 vertexLimit = vertexRoom < kMostMeshVertices ? vertexRoom : kMostMeshVertices;
  bool ok = true;
  const i64 cell = grid.cellSize;
  const i64 gridOrigin[3] = {grid.originX, grid.originY, grid.originZ};

  for (i64 k = -1; k < n; ++k) {
    for (i64 j = -1; j < n; ++j) {
      for (i64 i = -1; i < n; ++i) {
        i32 v[8];
        bool neg = false, pos = false;
        for (int c = 0; c < 8; ++c) {
          v[c] = at(i + (c & 1), j + (c >> 1 & 1), k + (c >> 2));
          if (v[c] < 0) {
            neg = true;
          } else {
            pos = true;
          }
        }
        u32& slot = cellAt(i, j, k);
        // Every slot the face pass reads is written here first, kNoVertex for cells without a
        // vertex, so nothing left in the scratch from an earlier call survives.
        slot = kNoVertex;
        if (!neg || !pos) continue;
        // Past the limit a crossing cell gets no vertex, and every face that needs it is dropped
        // later.
        if (vertexCount >= vertexLimit) {
          ok = false;
          continue;
        }
        slot = vertexCount++;
        // A counting pass needs only the slot numbers.
        if (vertices == nullptr) continue;
        // Its place: the mean of the crossings on the edges whose ends differ in sign.
        i64 sum[3] = {0, 0, 0};
        i64 crossings = 0;
        for (const auto& e : kEdges) {
          const i32 a = v[e[0]], b = v[e[1]];
          if ((a < 0) == (b < 0)) continue;
          // The edge's zero crossing as a fraction of the edge: a = -8 and b = 24 give -8 × 4096 /
          // -32 = 1024, a quarter of the way from corner e[0]; the signs differ, so a - b is never
          // 0.
          const i64 t = i64{a} * 4096 / (a - b);
          const int diff = e[0] ^ e[1];
          // The edge's own axis takes t; each other axis takes 0 or 4096 by the corner's bit.
          for (int axis = 0; axis < 3; ++axis) {
            if ((diff >> axis & 1) != 0) {
              sum[axis] += t;
            } else if ((e[0] >> axis & 1) != 0) {
              sum[axis] += 4096;
            }
          }
          ++crossings;
        }
        const i64 c[3] = {i, j, k};
        i64 f[3];
        i64 p[3];
        for (int axis = 0; axis < 3; ++axis) {
          // A cell with both signs has at least one such edge, so crossings is never 0; f is the
          // vertex's place in its cell, 0..4096.
          f[axis] = sum[axis] / crossings;
          // The place in metres: the grid origin, plus the chunk's origin and the cell's offset,
          // both scaled by the cell size, with the in-cell offset also scaled by step.
          p[axis] = gridOrigin[axis] + ((cell * step * (c[axis] * 4096 + f[axis])) >> 12) +
                    i64{origin[axis]} * cell;
        }
        // Its normal: the corners' central differences, weighted by the vertex's place.
        i64 nsum[3] = {0, 0, 0};
        // Each corner's weight is trilinear in f: f = (4096, 0, 0) puts all the weight on corner
        // 1.
        for (int q = 0; q < 8; ++q) {
          const i64 x = i + (q & 1), y = j + (q >> 1 & 1), z = k + (q >> 2);
          const i64 wx = (q & 1) != 0 ? f[0] : 4096 - f[0];
          const i64 wy = (q >> 1 & 1) != 0 ? f[1] : 4096 - f[1];
          const i64 wz = (q >> 2) != 0 ? f[2] : 4096 - f[2];
          const i64 w = (((wx * wy) >> 12) * wz) >> 12;
          nsum[0] += (i64{at(x + 1, y, z)} - at(x - 1, y, z)) * w;
          nsum[1] += (i64{at(x, y + 1, z)} - at(x, y - 1, z)) * w;
          nsum[2] += (i64{at(x, y, z + 1)} - at(x, y, z - 1)) * w;
        }
        const i64 mag = (nsum[0] < 0 ? -nsum[0] : nsum[0]) + (nsum[1] < 0 ? -nsum[1] : nsum[1]) +
                        (nsum[2] < 0 ? -nsum[2] : nsum[2]);
        // A sum this small gives no usable direction, so the vertex points straight up.
        const Vec3 normal = mag < 42 ? Vec3{0, kOne, 0}
                                     : normalize({toNum(nsum[0]), toNum(nsum[1]), toNum(nsum[2])});
        u8 rgb[3];
        i32 cc[3];
        for (int axis = 0; axis < 3; ++axis) {
          // The vertex's grid cell, rounded, for its colour; colour() clamps it into the grid.
          cc[axis] = toNum(origin[axis] + ((step * (c[axis] * 4096 + f[axis]) + 2048) >> 12));
        }
        widen(grid.colour(cc[0], cc[1], cc[2]), rgb);
        Vertex& out = vertices[slot];
        out = Vertex{};
        // p is in 4096ths of a metre, so shifting by 2 keeps 1024 steps a metre and the i16 range
        // covers about ±32 metres.
        out.x = static_cast<i16>(clamp64(p[0] >> 2, -32767, 32767));
        out.y = static_cast<i16>(clamp64(p[1] >> 2, -32767, 32767));
        out.z = static_cast<i16>(clamp64(p[2] >> 2, -32767, 32767));
        // Unit normal components of 4096 map to 127.
        out.nx = static_cast<i8>(clamp64((i64{normal.x} * 127) >> 12, -127, 127));
        out.ny = static_cast<i8>(clamp64((i64{normal.y} * 127) >> 12, -127, 127));
        out.nz = static_cast<i8>(clamp64((i64{normal.z} * 127) >> 12, -127, 127));
        out.r = rgb[0];
        out.g = rgb[1];
        out.b = rgb[2];
        out.a = 255;
      }
    }
  }

  const u32 triangleLimit = triangleRoom < kMostMeshVertices ? triangleRoom : kMostMeshVertices;
  // Each edge from a sample in 0..n-1 to its neighbour along one axis is owned by this chunk; a
  // sign change across it makes a quad of the four cells that share the edge.
  for (i64 k = 0; k < n; ++k) {
    for (i64 j = 0; j < n; ++j) {
      for (i64 i = 0; i < n; ++i) {
        const bool in = at(i, j, k) < 0;
        for (int a = 0; a < 3; ++a) {
          const i64 ea[3] = {a == 0, a == 1, a == 2};
          if ((at(i + ea[0], j + ea[1], k + ea[2]) < 0) == in) continue;
          const int b = (a + 1) % 3, c = (a + 2) % 3;
          i64 eb[3] = {0, 0, 0}, ec[3] = {0, 0, 0};
          eb[b] = 1;
          ec[c] = 1;
          // The quad's cells are this cell and its neighbours at -b, -c and -b-c; all four are in
          // the table, since the indices reach only -1.
          const u32 q0 = cellAt(i - eb[0] - ec[0], j - eb[1] - ec[1], k - eb[2] - ec[2]);
          const u32 q1 = cellAt(i - ec[0], j - ec[1], k - ec[2]);
          const u32 q2 = cellAt(i, j, k);
          const u32 q3 = cellAt(i - eb[0], j - eb[1], k - eb[2]);
          if (q0 == kNoVertex || q1 == kNoVertex || q2 == kNoVertex || q3 == kNoVertex) continue;
          // A quad is added whole or not at all.
          if (triangleCount + 2 > triangleLimit) {
            ok = false;
            continue;
          }
          if (triangles != nullptr) {
            auto tri = [](u32 x, u32 y, u32 z) {
              return Tri{static_cast<u16>(x), static_cast<u16>(y), static_cast<u16>(z), 0};
            };
            // The two windings mirror each other, chosen by whether the edge's start is inside.
            triangles[triangleCount] = in ? tri(q0, q1, q2) : tri(q0, q3, q2);
            triangles[triangleCount + 1] = in ? tri(q0, q2, q3) : tri(q0, q2, q1);
          }
          triangleCount += 2;
        }
      }
    }
  }
  return ok;
}

bool Meshes::begin(const Grid& grid, Arena& tables, Arena* meshes, u8* buffer, u64 bufferSize,
                   u8* work) {
  const i64 cells[3] = {i64{grid.bricksX} * 8, i64{grid.bricksY} * 8, i64{grid.bricksZ} * 8};
  i64 largest = 0;
  for (i64 c : cells) largest = c > largest ? c : largest;
  // Chunks are 32 cells when the longest side is at most 192 cells, else 64: 48 bricks (384 cells)
  // gives 64-cell chunks, 6 a side.
  chunkSize = largest <= 192 ? 32 : 64;
  i64 count[3];
  for (int a = 0; a < 3; ++a) count[a] = cells[a] > 0 ? (cells[a] + chunkSize - 1) / chunkSize : 0;
  countX = static_cast<i32>(count[0]);
  countY = static_cast<i32>(count[1]);
  countZ = static_cast<i32>(count[2]);
  const u64 total = u64(count[0]) * u64(count[1]) * u64(count[2]);
  chunks = tables.make<Chunk>(total);
  // Both tables come from the same arena; parts is asked for only when the chunks were made.
  parts = chunks != nullptr ? tables.make<VolumePart>(total) : nullptr;
  scratch = work;
  if (chunks == nullptr || parts == nullptr || scratch == nullptr) return false;
  for (u64 i = 0; i < total; ++i) {
    chunks[i] = Chunk{};
    parts[i] = VolumePart{};
  }
  coarse = Chunk{};
  coarsePart = VolumePart{};
  meshArena = meshes;
  halves[0] = halves[1] = nullptr;
  halfSize = 0;
  used = 0;
  current = 0;
  // Without a mesh arena, the buffer is split into two 16-aligned halves, so compact can copy from
  // one into the other; with neither, take always fails.
  if (meshes == nullptr && buffer != nullptr) {
    halfSize = (bufferSize / 2) & ~u64{15};
    halves[0] = buffer;
    halves[1] = buffer + halfSize;
  }
  return true;
}

bool Meshes::remake(const Grid& grid, const i32 low[3], const i32 high[3], bool coarseToo) {
  bool ok = true;
  if (chunks != nullptr) {
    const i32 counts[3] = {countX, countY, countZ};
    i64 from[3], to[3];
    for (int a = 0; a < 3; ++a) {
      // The changed bricks' cells are widened by 2 below and 10 above, then turned into chunks:
      // bricks 3..4 with 32-cell chunks give chunks (24 - 2) / 32 = 0 to (32 + 10) / 32 = 1.
      from[a] = clamp64((i64{low[a]} * 8 - 2) / chunkSize, 0, counts[a] - 1);
      to[a] = clamp64((i64{high[a]} * 8 + 10) / chunkSize, 0, counts[a] - 1);
    }
    for (i64 z = from[2]; z <= to[2]; ++z) {
      for (i64 y = from[1]; y <= to[1]; ++y) {
        for (i64 x = from[0]; x <= to[0]; ++x) {
          const i64 index = x + (y + z * countY) * countX;
          const i32 o[3] = {static_cast<i32>(x * chunkSize), static_cast<i32>(y * chunkSize),
                            static_cast<i32>(z * chunkSize)};
          // makeOne is called before the &&, so one failed chunk does not stop the rest from being
          // remade.
          ok = makeOne(*this, grid, chunks[index], o, chunkSize, 1, static_cast<i32>(index)) && ok;
        }
      }
    }
  }
  // Without chunk tables the coarse mesh is the only one, so it is always remade.
  if (coarseToo || chunks == nullptr) ok = makeCoarse(grid) && ok;
  return ok;
}

bool Meshes::remakeAll(const Grid& grid, bool coarseToo) {
  const i32 low[3] = {0, 0, 0};
  const i32 high[3] = {grid.bricksX - 1, grid.bricksY - 1, grid.bricksZ - 1};
  return remake(grid, low, high, coarseToo);
}

bool Meshes::makeCoarse(const Grid& grid) {
  i64 s = grid.bricksX;
  if (grid.bricksY > s) s = grid.bricksY;
  if (grid.bricksZ > s) s = grid.bricksZ;
  s *= 8;
  // The coarse mesh samples every d-th cell so that about 24 samples cover the longest side: 384
  // cells give d = 16 and n = 24, and 100 cells give d = 5 and n = 20.
  const i64 d = (s + 23) / 24 > 1 ? (s + 23) / 24 : 1;
  const i64 n = (s + d - 1) / d;
  const i32 o[3] = {0, 0, 0};
  // Index -2 marks the coarse mesh, so compact moves every chunk and skips only the coarse one.
  return makeOne(*this, grid, coarse, o, static_cast<i32>(n), static_cast<i32>(d), -2);
}

void* Meshes::take(u64 bytes) {
  // The guard stops the 16-byte round-up from wrapping to a small size.
  if (bytes > ~u64{0} - 15) return nullptr;
  bytes = (bytes + 15) & ~u64{15};
  if (meshArena != nullptr) return meshArena->take(bytes, 16);
  // Memory is handed out from the current half until it is full; nothing is freed until compact.
  if (halves[current] == nullptr || bytes > halfSize - used) return nullptr;
  void* p = halves[current] + used;
  used += bytes;
  return p;
}

bool Meshes::compact(i32 keep) {
  // Compaction works only with the two halves; with a mesh arena it returns false and makeOne
  // gives up.
  if (meshArena != nullptr || halves[0] == nullptr || halves[1] == nullptr) return false;
  const i32 other = 1 - current;
  u8* to = halves[other];
  u64 put = 0;
  auto move = [&](Chunk& c) {
    if (c.triangleCount == 0) {
      c.vertices = nullptr;
      c.triangles = nullptr;
      c.vertexCount = c.triangleCount = 0;
      return;
    }
    const u64 vb = u64(c.vertexCount) * sizeof(Vertex);
    const u64 tb = (u64(c.triangleCount) * sizeof(Tri) + 8) & ~u64{15};
    // A mesh that no longer fits in the other half loses its vertices and triangles, and its
    // counts become 0.
    if (vb + tb > halfSize - put) {
      c.vertices = nullptr;
      c.triangles = nullptr;
      c.vertexCount = c.triangleCount = 0;
      return;
    }
    std::memcpy(to + put, c.vertices, vb);
    std::memcpy(to + put + vb, c.triangles, u64(c.triangleCount) * sizeof(Tri));
    c.vertices = reinterpret_cast<const Vertex*>(to + put);
    c.triangles = reinterpret_cast<const Tri*>(to + put + vb);
    put += vb + tb;
  };
  const i64 total = chunks != nullptr ? chunkCount() : 0;
  for (i64 i = 0; i < total; ++i) {
    // The chunk being remade is skipped; makeOne has already cleared its mesh.
    if (i != keep) move(chunks[i]);
  }
  if (keep != -2) move(coarse);
  // Every kept mesh now lies packed at the start of the other half, which becomes current.
  current = other;
  used = put;
  return true;
}

bool makeOne(Meshes& meshes, const Grid& grid, Chunk& chunk, const i32 o[3], i32 n, i32 step,
             i32 index) {
  chunk.vertices = nullptr;
  chunk.triangles = nullptr;
  chunk.vertexCount = chunk.triangleCount = 0;
  u32 vertices = 0, triangles = 0;
  // The counting pass runs with the largest limits; its result is not checked, so counts cut short
  // at a limit are still used.
  meshChunk(grid, o, n, step, meshes.scratch, nullptr, kMostMeshVertices, nullptr,
            kMostMeshVertices, vertices, triangles);
  const i64 origin[3] = {grid.originX, grid.originY, grid.originZ};
  for (int a = 0; a < 3; ++a) {
    // The bounds span one step below the chunk's origin to n steps above it, in metres.
    chunk.min[a] = toNum(origin[a] + (i64{o[a]} - step) * grid.cellSize);
    chunk.max[a] = toNum(origin[a] + (i64{o[a]} + i64{n} * step) * grid.cellSize);
  }
  // A chunk with no triangles needs no memory and keeps null pointers.
  if (triangles == 0) return true;
  // Vertices and triangles share one 16-aligned block, the triangles right after the vertices.
  const u64 bytes = (u64(triangles) * sizeof(Tri) + u64(vertices) * sizeof(Vertex) + 8) & ~u64{15};
  void* room = meshes.take(bytes);
  // When memory runs out, one compaction is tried, keeping this chunk out, and the request is made
  // once more.
  if (room == nullptr && meshes.compact(index)) room = meshes.take(bytes);
  // On failure the chunk stays empty, with null pointers and zero counts.
  if (room == nullptr) return false;
  Vertex* v = static_cast<Vertex*>(room);
  Tri* t = reinterpret_cast<Tri*>(v + vertices);
  u32 vc = 0, tc = 0;
  meshChunk(grid, o, n, step, meshes.scratch, v, vertices, t, triangles, vc, tc);
  chunk.vertices = v;
  chunk.triangles = t;
  chunk.vertexCount = vc;
  chunk.triangleCount = tc;
  meshSerial += 1;
  // The serial is mixed by multiplying by an odd constant and xoring in the triangle count; a zero
  // result becomes 1, so a made mesh's stamp is never 0.
  u32 stamp = meshSerial * 0x9e3779b1u ^ tc;
  chunk.stamp = stamp == 0 ? 1 : stamp;
  meshes.made += 1;
  return true;
}

}  // namespace vk::volume
