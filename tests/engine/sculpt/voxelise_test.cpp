// Voxelising meshes: a closed cube's full middle, stored faces and untouched outside, the
// majority vote over a hole, unions with what a grid holds, edge-on triangles, splitting, and
// every shortfall of scratch or room.
#include "engine/sculpt/voxelise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/core/arena.h"
#include "engine/sculpt/volume_file.h"
#include "engine/sculpt/volume_make.h"
#include "tools/writers/volume_writer.h"

namespace zoket::voxelise_tests {

using namespace vk;
using volume::Grid;
using volume::voxel::Tri3;

constexpr int kSide = 48;  // samples a side: 6 bricks of 1 m cells
constexpr Num kMiddle = 24 * kOne + 2048;

// A grid of 6 bricks a side, 1 m a cell, from the origin.
struct Made {
  std::vector<u8> memory = std::vector<u8>(1 << 20);
  Arena arena{memory.data(), memory.size()};
  Grid grid;
  explicit Made(u32 room = 216) {
    const int samples[3] = {kSide, kSide, kSide};
    EXPECT_TRUE(volume::make(grid, samples, kOne, {}, room, arena));
  }
  // Every sample's value, x fastest.
  std::vector<i8> values() const {
    std::vector<i8> out;
    for (int z = 0; z < kSide; ++z) {
      for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) out.push_back(grid.value(x, y, z));
      }
    }
    return out;
  }
};

// A 24 m cube about the grid's middle (faces at 12.5 and 36.5 cells), so no sample lies on a
// face.
struct Cube {
  writers::CubeMesh mesh = writers::cubeMesh(24 * kOne, 200, 120, 70);
  Mat34 place;
  Cube() { place.t = {kMiddle, kMiddle, kMiddle}; }
};

bool voxelise(Grid& g, const std::vector<Mesh>& meshes, const std::vector<Mat34>& places,
              u64 scratchBytes = 8 << 20) {
  std::vector<u8> scratch(scratchBytes);
  return volume::voxelise(g, meshes.data(), places.data(), static_cast<int>(meshes.size()),
                          scratch.data(), scratch.size(), nullptr, nullptr);
}

// The distance in cells from a sample to the cube's surface, negative inside.
double cubeDistance(int x, int y, int z) {
  double outside = 0, inside = -1e9;
  for (int p : {x, y, z}) {
    const double d = std::abs(p - 24.5) - 12;
    outside += d > 0 ? d * d : 0;
    inside = std::max(inside, d);
  }
  return inside > 0 ? std::sqrt(outside) : inside;
}

TEST(Voxelise, AClosedCubeIsFullInsideStoredAtItsFacesAndUntouchedOutside) {
  Made m;
  const Cube cube;
  std::vector<int> hooked;
  std::vector<u8> scratch(8 << 20);
  const Mesh mesh = cube.mesh.mesh();
  auto hook = [](void* user, Grid&, int brick) {
    static_cast<std::vector<int>*>(user)->push_back(brick);
  };
  ASSERT_TRUE(volume::voxelise(m.grid, &mesh, &cube.place, 1, scratch.data(), scratch.size(), hook,
                               &hooked));
  const u16 colour = static_cast<u16>((600 / 24) << 11 | (360 / 12) << 5 | (210 / 24));
  int full = 0, stored = 0, empty = 0;
  for (int k = 0; k < 6; ++k) {
    for (int j = 0; j < 6; ++j) {
      for (int i = 0; i < 6; ++i) {
        const u32 e = m.grid.map[volume::brickNumber(m.grid, i, j, k)];
        // Bricks 2 and 3 (cells 16 to 31) lie more than 3 cells inside every face; bricks at
        // the grid's sides more than 3 outside.
        const bool middle = i >= 2 && i <= 3 && j >= 2 && j <= 3 && k >= 2 && k <= 3;
        const bool out = i == 0 || i == 5 || j == 0 || j == 5 || k == 0 || k == 5;
        if (middle) {
          EXPECT_EQ(e, volume::kFull) << i << j << k;
        } else if (out) {
          EXPECT_EQ(e, volume::kEmpty) << i << j << k;
        } else {
          EXPECT_LT(e, volume::kFull) << i << j << k;
        }
        full += e == volume::kFull;
        empty += e == volume::kEmpty;
        stored += e < volume::kFull;
      }
    }
  }
  EXPECT_EQ(full, 8);
  EXPECT_EQ(stored, 64 - 8);
  EXPECT_EQ(empty, 216 - 64);
  EXPECT_EQ(m.grid.kept, 56u);
  EXPECT_EQ(hooked.size(), 64u);  // the full ones and the stored ones, once each
  // Stored samples hold their distance where a face is within 3 cells, else as far as a
  // stored brick holds; even samples near a face take the cube's colour.
  for (int z = 8; z < 40; ++z) {
    for (int y = 8; y < 40; ++y) {
      for (int x = 8; x < 40; ++x) {
        const double want = cubeDistance(x, y, z);
        const int v = m.grid.value(x, y, z);
        if (std::abs(want) <= 3) {
          EXPECT_NEAR(v, want * 16, 1.01) << x << "," << y << "," << z;
          if (x % 2 == 0 && y % 2 == 0 && z % 2 == 0) {
            EXPECT_EQ(m.grid.colour(x, y, z), colour) << x << "," << y << "," << z;
          }
        } else {
          EXPECT_EQ(v, want < 0 ? -127 : 127) << x << "," << y << "," << z;
        }
      }
    }
  }
}

TEST(Voxelise, AHoleIsOutvotedByTheOtherTwoFamilies) {
  Made closed, holed;
  const Cube cube;
  ASSERT_TRUE(voxelise(closed.grid, {cube.mesh.mesh()}, {cube.place}));
  for (int drop = 0; drop < 12; ++drop) {
    writers::CubeMesh open = cube.mesh;
    open.triangles.erase(open.triangles.begin() + drop);
    Made h;
    ASSERT_TRUE(voxelise(h.grid, {open.mesh()}, {cube.place})) << drop;
    const std::vector<i8> a = closed.values(), b = h.values();
    for (size_t n = 0; n < a.size(); ++n) {
      ASSERT_EQ(a[n] < 0, b[n] < 0) << "without triangle " << drop << " at sample " << n;
    }
    for (int k = 2; k <= 3; ++k) {
      EXPECT_EQ(h.grid.map[volume::brickNumber(h.grid, k, k, k)], volume::kFull) << drop;
    }
  }
}

Num ballField(const void*, Vec3 p, u8* colour) {
  if (colour != nullptr) colour[0] = 255;
  return length(wrapSub(p, {6 * kOne, 6 * kOne, 6 * kOne})) - 4 * kOne;
}

TEST(Voxelise, AddsToWhatTheGridHolds) {
  Made m;
  ASSERT_GT(volume::fieldInto(m.grid, ballField, nullptr, {0, 0, 0},
                              {12 * kOne, 12 * kOne, 12 * kOne}, 0, 0, nullptr, nullptr),
            0);
  const std::vector<i8> ball = m.values();
  const u16 red = m.grid.colour(6, 6, 2);
  Made cubeOnly;
  const Cube cube;
  ASSERT_TRUE(voxelise(cubeOnly.grid, {cube.mesh.mesh()}, {cube.place}));
  ASSERT_TRUE(voxelise(m.grid, {cube.mesh.mesh()}, {cube.place}));
  const std::vector<i8> both = m.values(), alone = cubeOnly.values();
  for (size_t n = 0; n < both.size(); ++n) {
    ASSERT_EQ(both[n], std::min(ball[n], alone[n])) << n;
  }
  EXPECT_EQ(m.grid.colour(6, 6, 2), red);  // the ball's paint stays where the cube is not
  EXPECT_LT(m.grid.value(6, 6, 6), 0);
}

TEST(Voxelise, ATriangleSeenEdgeOnMeetsNoRay) {
  // Corners in 20.12; the ray passes through (pu, pv).
  struct Case {
    const char* name;
    i64 U[3], V[3];
    i64 pu, pv;
    bool meets;
  };
  const Case cases[] = {
      {"face-on, ray inside", {0, 8192, 0}, {0, 0, 8192}, 2053, 2051, true},
      {"face-on, wound the other way", {0, 0, 8192}, {0, 8192, 0}, 2053, 2051, true},
      {"face-on, ray outside", {0, 8192, 0}, {0, 0, 8192}, 8197, 8195, false},
      {"edge-on, ray on its line", {4101, 4101, 4101}, {0, 4096, 8192}, 4101, 2051, false},
      {"edge-on, ray beside its line", {4101, 4101, 4101}, {0, 4096, 8192}, 4096, 2051, false},
      {"a point", {5, 5, 5}, {3, 3, 3}, 5, 3, false},
      {"ray on an edge", {0, 8192, 0}, {0, 0, 8192}, 2048, 0, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(volume::voxel::meets(c.U, c.V, c.pu, c.pv), c.meets) << c.name;
}

Tri3 tri3(i32 a0, i32 a1, i32 a2, i32 b0, i32 b1, i32 b2, i32 c0, i32 c1, i32 c2) {
  return {{{a0, a1, a2}, {b0, b1, b2}, {c0, c1, c2}}, 0x1234};
}

TEST(Voxelise, LongTrianglesAreSplitUntilTheStackIsFull) {
  const Tri3 hundred = tri3(0, 0, 0, 100 * kOne, 0, 0, 0, 100 * kOne, 0);
  std::vector<Tri3> pieces;
  volume::voxel::eachSmall(
      hundred, [](const Tri3&) { return true; }, [&](const Tri3& t) { pieces.push_back(t); });
  ASSERT_GT(pieces.size(), 64u);
  i64 area = 0;
  for (const Tri3& t : pieces) {
    EXPECT_LE(volume::voxel::longestEdge(t), 12 * kOne);
    EXPECT_EQ(t.colour, 0x1234);
    const i64 ux = t.p[1][0] - t.p[0][0], uy = t.p[1][1] - t.p[0][1];
    const i64 vx = t.p[2][0] - t.p[0][0], vy = t.p[2][1] - t.p[0][1];
    area += std::abs(ux * vy - uy * vx);
  }
  // The pieces cover the triangle once (midpoints are whole, 100 cells halve evenly).
  EXPECT_EQ(area, i64{100 * kOne} * (100 * kOne));

  // On a stack of 4, a piece popped from a full stack is handled as it is: every piece is
  // still handed over once, some of them long.
  std::vector<Tri3> shallow;
  volume::voxel::eachSmall<4>(
      hundred, [](const Tri3&) { return true; }, [&](const Tri3& t) { shallow.push_back(t); });
  i64 shallowArea = 0, long_ = 0;
  for (const Tri3& t : shallow) {
    const i64 ux = t.p[1][0] - t.p[0][0], uy = t.p[1][1] - t.p[0][1];
    const i64 vx = t.p[2][0] - t.p[0][0], vy = t.p[2][1] - t.p[0][1];
    shallowArea += std::abs(ux * vy - uy * vx);
    long_ += volume::voxel::longestEdge(t) > 12 * kOne;
  }
  EXPECT_EQ(shallowArea, area);
  EXPECT_GT(long_, 0);
  EXPECT_LT(shallow.size(), pieces.size());

  // The largest triangle there can be still comes down to 12 cells where it is walked.
  const Tri3 huge = tri3(-kNumMax, -kNumMax, 0, kNumMax, -kNumMax, 0, 0, kNumMax, 0);
  u64 count = 0, longOnes = 0;
  volume::voxel::eachSmall(
      huge,
      [](const Tri3& t) {
        for (int c = 0; c < 3; ++c) {
          if (std::abs(i64{t.p[c][0]}) < 64 * kOne && std::abs(i64{t.p[c][1]}) < 64 * kOne) {
            return true;
          }
        }
        return volume::voxel::longestEdge(t) > (i64{1} << 26);
      },
      [&](const Tri3& t) {
        ++count;
        longOnes += volume::voxel::longestEdge(t) > 12 * kOne;
      });
  EXPECT_GT(count, 0u);
  EXPECT_EQ(longOnes, 0u);
}

TEST(Voxelise, RefusesWithTheGridUntouched) {
  const Cube cube;
  const Mesh mesh = cube.mesh.mesh();
  Made probe;
  // The three column tables: (48 x 48 + 1) u32 each.
  const u64 table = 4 * (kSide * kSide + 1);
  std::vector<u8> scratch(16 << 20);
  struct Case {
    std::string name;
    u64 bytes;
  };
  const Case cases[] = {
      {"one byte short of the first table", table - 1},
      {"one byte short of the three tables", 3 * table - 1},
      {"room for the tables and no more", 3 * table},
      {"short of the near records", 3 * table * 2 + 4 * 216 + 40 * 1536},
  };
  for (const Case& c : cases) {
    Made m;
    const std::vector<u8> before = m.memory;
    EXPECT_FALSE(
        volume::voxelise(m.grid, &mesh, &cube.place, 1, scratch.data(), c.bytes, nullptr, nullptr))
        << c.name;
    EXPECT_EQ(m.memory, before) << c.name;
  }
  Made m;
  const std::vector<u8> before = m.memory;
  EXPECT_FALSE(volume::voxelise(m.grid, &mesh, &cube.place, 0, scratch.data(), scratch.size(),
                                nullptr, nullptr));
  EXPECT_FALSE(
      volume::voxelise(m.grid, &mesh, &cube.place, 1, nullptr, scratch.size(), nullptr, nullptr));
  Mesh bare = mesh;
  bare.triangleCount = 0;
  EXPECT_FALSE(volume::voxelise(m.grid, &bare, &cube.place, 1, scratch.data(), scratch.size(),
                                nullptr, nullptr));
  EXPECT_EQ(m.memory, before);
  // The allowance, worked out: 6 bricks a side and 10 units.
  EXPECT_EQ(volume::voxelRoom(m.grid, 10), 256u * 108 + 4 * 216 + 38400 + 1048588);
  // Scratch handed over at an odd address is used from its first aligned byte.
  EXPECT_TRUE(volume::voxelise(m.grid, &mesh, &cube.place, 1, scratch.data() + 1,
                               scratch.size() - 1, nullptr, nullptr));
  EXPECT_EQ(m.grid.kept, 56u);
}

TEST(Voxelise, AGridWithoutRoomStopsAtTheFirstNearBrick) {
  writers::MadeGrid made;
  ASSERT_TRUE(writers::cubeGrid(made, 6, kOne / 4, 5 * kOne));
  const writers::Bytes file = writers::volumeFile(made.grid, false);
  ASSERT_FALSE(file.empty());
  std::vector<u8> memory(1 << 16);
  Arena arena(memory.data(), memory.size());
  Grid g;
  ASSERT_TRUE(volume::open(file.data(), file.size(), g, arena, nullptr));
  ASSERT_EQ(g.room, 0u);
  const writers::Bytes bytes = file;
  // A small cube at the grid's first corner: its first near brick is brick 0.
  const writers::CubeMesh small = writers::cubeMesh(kOne, 1, 2, 3);
  const Mesh mesh = small.mesh();
  Mat34 place;
  place.t = {g.originX + 8 * g.cellSize, g.originY + 8 * g.cellSize, g.originZ + 8 * g.cellSize};
  std::vector<int> hooked;
  auto hook = [](void* user, Grid&, int brick) {
    static_cast<std::vector<int>*>(user)->push_back(brick);
  };
  std::vector<u8> scratch(4 << 20);
  EXPECT_FALSE(
      volume::voxelise(g, &mesh, &place, 1, scratch.data(), scratch.size(), hook, &hooked));
  EXPECT_EQ(hooked, (std::vector<int>{0}));
  EXPECT_EQ(file, bytes);
}

TEST(Voxelise, IndicesPastTheMeshReadItsFirstVertex) {
  // Every triangle's third corner named past the mesh reads the mesh's first vertex.
  const writers::CubeMesh cube = writers::cubeMesh(24 * kOne, 200, 120, 70);
  writers::CubeMesh broken = cube;
  for (Tri& t : broken.triangles) t.c = 999;
  Made m, same;
  const Cube place;
  ASSERT_TRUE(voxelise(m.grid, {broken.mesh()}, {place.place}));
  writers::CubeMesh lines = cube;
  for (Tri& t : lines.triangles) t.c = 0;
  ASSERT_TRUE(voxelise(same.grid, {lines.mesh()}, {place.place}));
  EXPECT_EQ(m.values(), same.values());
  EXPECT_NE(m.values(), Made().values());
}

}  // namespace zoket::voxelise_tests
