#include "engine/sculpt/volume_mesh.h"

#include <gtest/gtest.h>

#include <map>
#include <tuple>
#include <vector>

#include "engine/core/arena.h"
#include "tests/support/block.h"
#include "tools/writers/volume_writer.h"

namespace zoket::volume_mesh_tests {

using namespace vk;
using volume::Grid;
using volume::Meshes;

// Memory for the tables, the meshes and the work area.
struct Room {
  std::vector<u8> tables = std::vector<u8>(1 << 20);
  fixtures::Block meshes;
  std::vector<u8> work = std::vector<u8>(volume::kScratchBytes);
  Arena tableArena{tables.data(), tables.size()};
  Arena meshArena;
  explicit Room(u64 meshBytes = 64 << 20)
      : meshes(meshBytes), meshArena(meshes.data(), meshes.size()) {}
};

// A grid of `bricks` a side, every brick empty but those listed full.
struct Blocks {
  Grid grid;
  std::vector<u32> map;
  Blocks(int bricks, std::vector<int> full = {}) {
    map.assign(static_cast<size_t>(bricks) * bricks * bricks, volume::kEmpty);
    for (int n : full) map[static_cast<size_t>(n)] = volume::kFull;
    grid.bricksX = grid.bricksY = grid.bricksZ = bricks;
    grid.map = map.data();
    grid.cellSize = 410;
  }
};

using Point = std::tuple<int, int, int>;

Point at(const Vertex& v) {
  return {v.x, v.y, v.z};
}

// Every chunk's triangles (and the coarse mesh's when asked) as corner positions.
std::vector<std::array<Point, 3>> faces(const Meshes& m, bool coarse) {
  std::vector<std::array<Point, 3>> out;
  auto add = [&](const volume::Chunk& c) {
    for (u32 i = 0; i < c.triangleCount; ++i) {
      const Tri& t = c.triangles[i];
      out.push_back({at(c.vertices[t.a]), at(c.vertices[t.b]), at(c.vertices[t.c])});
    }
  };
  if (coarse) {
    add(m.coarse);
  } else {
    for (i64 i = 0; i < m.chunkCount(); ++i) add(m.chunks[i]);
  }
  return out;
}

// True when every directed edge is met once by its reverse: a closed, consistently wound mesh.
bool closed(const std::vector<std::array<Point, 3>>& tris) {
  std::map<std::pair<Point, Point>, int> edges;
  for (const auto& t : tris) {
    for (int i = 0; i < 3; ++i) edges[{t[i], t[(i + 1) % 3]}] += 1;
  }
  for (const auto& [edge, n] : edges) {
    const auto back = edges.find({edge.second, edge.first});
    if (n != 1 || back == edges.end() || back->second != 1) return false;
  }
  return !tris.empty();
}

TEST(VolumeMesh, ChunkSizeAndCountsFollowTheLargestSide) {
  struct Case {
    int bricks;
    int size;
    int perSide;
  };
  for (const Case c : {Case{1, 32, 1}, Case{24, 32, 6}, Case{25, 64, 4}, Case{48, 64, 6}}) {
    Blocks b(c.bricks);
    Room room(0);
    Meshes m;
    ASSERT_TRUE(m.begin(b.grid, room.tableArena, &room.meshArena, nullptr, 0, room.work.data()))
        << c.bricks;
    EXPECT_EQ(m.chunkSize, c.size) << c.bricks;
    EXPECT_EQ(m.countX, c.perSide) << c.bricks;
    EXPECT_EQ(m.countZ, c.perSide) << c.bricks;
    EXPECT_TRUE(m.remakeAll(b.grid, true)) << c.bricks;  // all empty
    EXPECT_EQ(m.made, 0) << c.bricks;
    EXPECT_TRUE(faces(m, false).empty());
    EXPECT_EQ(m.coarse.triangleCount, 0u);
  }
  // The coarse mesh of 48 bricks (384 cells) samples every 16 cells, 24 samples a side.
  Blocks big(48);
  Room room(0);
  Meshes m;
  ASSERT_TRUE(m.begin(big.grid, room.tableArena, nullptr, nullptr, 0, room.work.data()));
  ASSERT_TRUE(m.makeCoarse(big.grid));
  EXPECT_EQ(m.coarse.min[0], -16 * 410);
  EXPECT_EQ(m.coarse.max[1], 24 * 16 * 410);
  // Without a work area or table room it cannot begin.
  Meshes none;
  EXPECT_FALSE(none.begin(big.grid, room.tableArena, nullptr, nullptr, 0, nullptr));
  u8 little[64];
  Arena small(little, sizeof little);
  EXPECT_FALSE(none.begin(big.grid, small, nullptr, nullptr, 0, room.work.data()));
  EXPECT_EQ(small.shortfalls, 1u);
}

TEST(VolumeMesh, FullBricksMeshClosedWithFacesHalfwayToTheCellsBeyond) {
  // Bricks (3, 3, 3) and (4, 3, 3) full: cells 24 to 39 along x, across the seam of two
  // 32-cell chunks.
  Blocks b(8, {3 + 8 * (3 + 8 * 3), 4 + 8 * (3 + 8 * 3)});
  Room room;
  Meshes m;
  ASSERT_TRUE(m.begin(b.grid, room.tableArena, &room.meshArena, nullptr, 0, room.work.data()));
  ASSERT_TRUE(m.remakeAll(b.grid, true));
  const auto tris = faces(m, false);
  EXPECT_TRUE(closed(tris));
  EXPECT_GT(m.chunks[0].triangleCount, 0u);
  EXPECT_GT(m.chunks[1].triangleCount, 0u);
  // The flat part of each face lies halfway between the last cell inside and the first
  // outside: x at 23.5 or 39.5 cells, y and z at 23.5 or 31.5, with the other two coordinates
  // at cell middles. The rest are edge and corner vertices within a third of a cell of them.
  auto place = [](int halves) { return ((410 * halves * 2048) >> 12) >> 2; };  // vertex units
  auto plane = [&](int v, int lowHalves, int highHalves) {
    return v == place(lowHalves) || v == place(highHalves);
  };
  auto middle = [&](int v) {
    for (int h = 47; h <= 79; h += 2) {
      if (v == place(h)) return true;
    }
    return false;
  };
  int flat = 0;
  for (i64 i = 0; i < m.chunkCount(); ++i) {
    const volume::Chunk& c = m.chunks[i];
    for (u32 k = 0; k < c.vertexCount; ++k) {
      const Vertex& v = c.vertices[k];
      flat += (plane(v.x, 47, 79) && middle(v.y) && middle(v.z)) ||
              (plane(v.y, 47, 63) && middle(v.x) && middle(v.z)) ||
              (plane(v.z, 47, 63) && middle(v.x) && middle(v.y));
      EXPECT_TRUE(v.x >= place(47) && v.x <= place(79) && v.y >= place(47) && v.y <= place(63))
          << v.x << " " << v.y << " " << v.z;
      EXPECT_EQ(v.a, 255);
    }
  }
  // Each 32-cell chunk also makes the cells one beyond its side, so the seam's cell 31
  // is made by both: 4 x 7 more.
  EXPECT_EQ(flat, 2 * 7 * 7 + 4 * 15 * 7 + 4 * 7);
  EXPECT_TRUE(closed(faces(m, true)));
}

TEST(VolumeMesh, AChangeRemakesOnlyTheChunksItReaches) {
  writers::SphereGrid sphere;
  writers::sphereGrid(sphere, 8, 4096);
  Room room;
  Meshes m;
  ASSERT_TRUE(m.begin(sphere.grid, room.tableArena, &room.meshArena, nullptr, 0, room.work.data()));
  ASSERT_TRUE(m.remakeAll(sphere.grid, true));
  ASSERT_EQ(m.chunkCount(), 8);
  for (int i = 0; i < 8; ++i) ASSERT_GT(m.chunks[i].triangleCount, 0u) << i;
  EXPECT_TRUE(closed(faces(m, false)));
  EXPECT_TRUE(closed(faces(m, true)));
  struct Case {
    i32 brick[3];
    std::vector<int> remade;
  };
  const std::vector<Case> cases = {{{0, 0, 0}, {0}},
                                   {{3, 0, 0}, {0, 1}},
                                   {{5, 5, 5}, {7}},
                                   {{3, 3, 3}, {0, 1, 2, 3, 4, 5, 6, 7}}};
  for (const Case& c : cases) {
    u32 before[8];
    for (int i = 0; i < 8; ++i) before[i] = m.chunks[i].stamp;
    const u32 coarse = m.coarse.stamp;
    ASSERT_TRUE(m.remake(sphere.grid, c.brick, c.brick, false));
    std::vector<int> remade;
    for (int i = 0; i < 8; ++i) {
      if (m.chunks[i].stamp != before[i]) remade.push_back(i);
      EXPECT_NE(m.chunks[i].stamp, 0u);
    }
    EXPECT_EQ(remade, c.remade) << c.brick[0] << " " << c.brick[1] << " " << c.brick[2];
    EXPECT_EQ(m.coarse.stamp, coarse);
  }
}

TEST(VolumeMesh, SphereMeshesFaceOutwardAndHashTheSameInEveryTree) {
  writers::SphereGrid sphere;
  writers::sphereGrid(sphere, 6, 2048);
  Room room;
  Meshes m;
  ASSERT_TRUE(m.begin(sphere.grid, room.tableArena, &room.meshArena, nullptr, 0, room.work.data()));
  ASSERT_TRUE(m.remakeAll(sphere.grid, true));
  u64 hash = 0xcbf29ce484222325ull;
  auto fold = [&](const void* p, u64 n) {
    const u8* b = static_cast<const u8*>(p);
    for (u64 i = 0; i < n; ++i) hash = (hash ^ b[i]) * 0x100000001b3ull;
  };
  int vertices = 0;
  for (i64 i = 0; i < m.chunkCount(); ++i) {
    const volume::Chunk& c = m.chunks[i];
    fold(c.vertices, u64{c.vertexCount} * sizeof(Vertex));
    fold(c.triangles, u64{c.triangleCount} * sizeof(Tri));
    for (u32 k = 0; k < c.vertexCount; ++k, ++vertices) {
      const Vertex& v = c.vertices[k];
      ASSERT_GT(v.x * v.nx + v.y * v.ny + v.z * v.nz, 0) << i << " " << k;
    }
  }
  EXPECT_GT(vertices, 1000);
  EXPECT_EQ(hash, 16278684669230295409ull);
}

TEST(VolumeMesh, TwoHalvesCompactAndKeepTheSameMeshes) {
  writers::SphereGrid sphere;
  writers::sphereGrid(sphere, 8, 4096);
  Room arena;
  Meshes wanted;
  ASSERT_TRUE(
      wanted.begin(sphere.grid, arena.tableArena, &arena.meshArena, nullptr, 0, arena.work.data()));
  ASSERT_TRUE(wanted.remakeAll(sphere.grid, true));
  const auto expected = faces(wanted, false);
  const u64 whole = arena.meshArena.position;

  // Halves that each hold the whole volume once and a little more: the second remake must
  // move what it keeps to the other half.
  std::vector<u8> buffer(2 * (whole + 4096));
  Room tables(0);
  Meshes m;
  ASSERT_TRUE(m.begin(sphere.grid, tables.tableArena, nullptr, buffer.data(), buffer.size(),
                      tables.work.data()));
  EXPECT_EQ(m.halfSize, whole + 4096);
  ASSERT_TRUE(m.remakeAll(sphere.grid, true));
  EXPECT_EQ(m.current, 0);
  ASSERT_TRUE(m.remakeAll(sphere.grid, true));
  EXPECT_EQ(m.current, 1);
  EXPECT_EQ(faces(m, false), expected);
  EXPECT_TRUE(closed(faces(m, true)));

  // Halves too small for everything: what does not fit stays empty and the remake says so.
  std::vector<u8> small(whole);
  Meshes tight;
  ASSERT_TRUE(tight.begin(sphere.grid, tables.tableArena, nullptr, small.data(), small.size(),
                          tables.work.data()));
  EXPECT_FALSE(tight.remakeAll(sphere.grid, true));
  EXPECT_LT(faces(tight, false).size(), expected.size());

  // An arena that runs short counts it and leaves the chunk empty.
  Room poor(1024);
  Meshes starved;
  ASSERT_TRUE(
      starved.begin(sphere.grid, poor.tableArena, &poor.meshArena, nullptr, 0, poor.work.data()));
  EXPECT_FALSE(starved.remakeAll(sphere.grid, false));
  EXPECT_GT(poor.meshArena.shortfalls, 0u);
  EXPECT_EQ(starved.chunks[0].triangleCount, 0u);
}

}  // namespace zoket::volume_mesh_tests
