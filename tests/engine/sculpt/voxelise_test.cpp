// Voxelising meshes: a closed cube's full middle, stored faces and untouched outside, the
// majority vote over a hole, unions with what a grid holds, edge-on triangles, splitting, and
// every shortfall of scratch or room.
#include "engine/sculpt/voxelise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <string_view>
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

// ---- Every bit of the result, pinned ----------------------------------------------------

namespace bits {

// A scene to voxelise: a grid of any shape and place, what it holds first, the meshes laid into
// it and the scratch given.
struct Scene {
  std::vector<u8> memory;
  Grid grid;
  std::vector<std::vector<Vertex>> vertices;
  std::vector<std::vector<Tri>> triangles;
  std::vector<Mat34> places;
  u64 scratch = 8 << 20;

  Scene(int bx, int by, int bz, Num cell, Vec3 origin, u32 room)
      : memory(u64(bx) * by * bz * 4 + u64{room} * 640 + 64) {
    Arena arena(memory.data(), memory.size());
    const int samples[3] = {bx * 8, by * 8, bz * 8};
    EXPECT_TRUE(volume::make(grid, samples, cell, origin, room, arena));
  }
  // A new mesh, placed; vertices and triangles are added to the last one.
  void mesh(const Mat34& place = Mat34{}) {
    vertices.emplace_back();
    triangles.emplace_back();
    places.push_back(place);
  }
  u16 vertex(Vec3 metres, u8 r, u8 g, u8 b) {
    Vertex v;
    v.x = static_cast<i16>(metres.x / 4);
    v.y = static_cast<i16>(metres.y / 4);
    v.z = static_cast<i16>(metres.z / 4);
    v.r = r;
    v.g = g;
    v.b = b;
    vertices.back().push_back(v);
    return static_cast<u16>(vertices.back().size() - 1);
  }
  void triangle(u16 a, u16 b, u16 c) { triangles.back().push_back({a, b, c, 0}); }
  void triangle(Vec3 a, Vec3 b, Vec3 c, u8 r, u8 g, u8 bl) {
    triangle(vertex(a, r, g, bl), vertex(b, g, bl, r), vertex(c, bl, r, g));
  }

  // FNV-1a 64 of the answer, the grid's map and store, its counters and dirty box, and the
  // bricks handed to the before hook.
  u64 hash() {
    std::vector<Mesh> list;
    for (size_t m = 0; m < vertices.size(); ++m) {
      Mesh mesh;
      mesh.vertices = vertices[m].empty() ? nullptr : vertices[m].data();
      mesh.triangles = triangles[m].empty() ? nullptr : triangles[m].data();
      mesh.vertexCount = static_cast<u16>(vertices[m].size());
      mesh.triangleCount = static_cast<u16>(triangles[m].size());
      list.push_back(mesh);
    }
    std::vector<u8> block(scratch);
    std::vector<int> hooked;
    auto hook = [](void* user, Grid&, int brick) {
      static_cast<std::vector<int>*>(user)->push_back(brick);
    };
    const bool ok =
        volume::voxelise(grid, list.data(), places.data(), static_cast<int>(list.size()),
                         block.data(), block.size(), hook, &hooked);
    std::string bytes(1, ok ? '1' : '0');
    auto add = [&](const void* p, size_t n) { bytes.append(static_cast<const char*>(p), n); };
    add(memory.data(), memory.size());
    add(&grid.kept, sizeof grid.kept);
    add(&grid.counter, sizeof grid.counter);
    add(grid.dirtyMin, sizeof grid.dirtyMin);
    add(grid.dirtyMax, sizeof grid.dirtyMax);
    add(hooked.data(), hooked.size() * sizeof(int));
    return fnv1a64(bytes);
  }
};

Num ball(const void*, Vec3 p, u8* colour) {
  if (colour != nullptr) {
    colour[0] = 40;
    colour[1] = 200;
    colour[2] = 90;
  }
  return length(wrapSub(p, {kOne / 2, kOne / 3, kOne / 4})) - kOne / 2;
}

// A lumpy ball of `n` x `n` quads about `centre`, `radius` metres give or take a tenth.
void lumpy(Scene& s, int n, Vec3 centre, Num radius) {
  s.mesh();
  for (int i = 0; i <= n; ++i) {
    const Angle down = static_cast<Angle>(32768 * i / n);
    for (int j = 0; j <= n; ++j) {
      const Angle round = static_cast<Angle>(65536 * j / n);
      const Num r = radius + mulNum(radius / 10, sin(static_cast<Angle>(5 * round + 3 * down)));
      const Num ring = mulNum(r, sin(down));
      s.vertex({centre.x + mulNum(ring, cos(round)), centre.y + mulNum(r, cos(down)),
                centre.z + mulNum(ring, sin(round))},
               static_cast<u8>(i * 5), static_cast<u8>(j * 5), static_cast<u8>(i + j));
    }
  }
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      const u16 a = static_cast<u16>(i * (n + 1) + j), b = static_cast<u16>(a + n + 1);
      s.triangle(a, static_cast<u16>(a + 1), b);
      s.triangle(static_cast<u16>(a + 1), static_cast<u16>(b + 1), b);
    }
  }
}

// Random triangles with corners `reach` metres about `centre`: some degenerate, some thin.
void scatter(Scene& s, std::mt19937& random, int count, Vec3 centre, Num reach) {
  s.mesh();
  auto any = [&] { return static_cast<Num>(random() % (2 * u32(reach) + 1)) - reach; };
  for (int i = 0; i < count; ++i) {
    const Vec3 a{centre.x + any(), centre.y + any(), centre.z + any()};
    Vec3 b{centre.x + any(), centre.y + any(), centre.z + any()};
    Vec3 c{centre.x + any(), centre.y + any(), centre.z + any()};
    switch (random() % 6) {
      case 0:  // a needle: c just off the line ab
        c = {(a.x + b.x) / 2 + 3, (a.y + b.y) / 2, (a.z + b.z) / 2 - 5};
        break;
      case 1:  // two corners at one place
        c = a;
        break;
      case 2:  // flat in x
        b.x = a.x;
        c.x = a.x;
        break;
      default:
        break;
    }
    s.triangle(a, b, c, static_cast<u8>(random()), static_cast<u8>(random()),
               static_cast<u8>(random()));
  }
}

}  // namespace bits

TEST(Voxelise, EveryBitOfTheResultIsPinned) {
  using bits::Scene;
  struct Case {
    const char* name;
    u64 hash;
    std::function<u64()> run;
  };
  const Case cases[] = {
      {"a lumpy ball of 5,000 triangles, as the benchmark's", 6269752905339413109u,
       [] {
         Scene s(16, 16, 16, 82, {-5207, -5207, -5207}, 4096);
         bits::lumpy(s, 50, {0, 0, 0}, kOne);
         return s.hash();
       }},
      {"a turned cube on a ball, in a grid of three sizes", 194622792854135160u,
       [] {
         Scene s(5, 4, 3, 300, {-3000, -2500, -1500}, 60);
         EXPECT_GT(volume::fieldInto(s.grid, bits::ball, nullptr, {-kOne, -kOne, -kOne},
                                     {kOne, kOne, kOne}, 0, 500, nullptr, nullptr),
                   0);
         const writers::CubeMesh cube = writers::cubeMesh(5000, 200, 30, 250);
         s.mesh(compose(yaw(5000) * pitch(3000) * roll(900), {1000, 500, 800}));
         s.vertices.back() = cube.vertices;
         s.triangles.back() = cube.triangles;
         return s.hash();
       }},
      {"random, thin, flat and degenerate triangles", 16122684785065069196u,
       [] {
         Scene s(6, 6, 6, 150, {-3600, -3600, -3600}, 216);
         std::mt19937 random(9011);
         bits::scatter(s, random, 200, {0, 0, 0}, 4000);
         return s.hash();
       }},
      {"triangles flat on sample planes and along the rays", 9123706930972544938u,
       [] {
         Scene s(4, 4, 4, kOne / 8, {0, 0, 0}, 64);
         s.mesh();
         const Num c = kOne / 8;  // a cell
         // On the plane x = 10 cells, corners on whole cells; the same in y and z.
         s.triangle({10 * c, 2 * c, 2 * c}, {10 * c, 20 * c, 3 * c}, {10 * c, 4 * c, 25 * c}, 1, 2,
                    3);
         s.triangle({3 * c, 12 * c, 5 * c}, {22 * c, 12 * c, 6 * c}, {7 * c, 12 * c, 28 * c}, 4, 5,
                    6);
         s.triangle({5 * c, 2 * c, 16 * c}, {29 * c, 8 * c, 16 * c}, {9 * c, 30 * c, 16 * c}, 7, 8,
                    9);
         // Seen edge-on by two families; a line; a point.
         s.triangle({16 * c, 16 * c, 4 * c}, {16 * c, 16 * c, 28 * c}, {20 * c, 20 * c, 9 * c}, 10,
                    11, 12);
         s.triangle({4 * c, 4 * c, 4 * c}, {28 * c, 28 * c, 28 * c}, {16 * c, 16 * c, 16 * c}, 13,
                    14, 15);
         s.triangle({9 * c, 9 * c, 9 * c}, {9 * c, 9 * c, 9 * c}, {9 * c, 9 * c, 9 * c}, 16, 17,
                    18);
         // Twice over in other colours: the first to reach a distance keeps its colour.
         s.triangle({10 * c, 2 * c, 2 * c}, {10 * c, 20 * c, 3 * c}, {10 * c, 4 * c, 25 * c}, 90,
                    91, 92);
         return s.hash();
       }},
      {"huge triangles through the grid and beyond it", 8650405754611903701u,
       [] {
         Scene s(4, 4, 4, 100, {-1600, -1600, -1600}, 64);
         Mat34 grow;
         for (Num& v : grow.m) v *= 64;  // corners some 470 m out
         s.mesh(grow);
         s.triangle({-30000, -30000, 100}, {30000, -30000, 200}, {0, 30000, -100}, 250, 0, 0);
         s.triangle({-30000, 20, -30000}, {30000, 10, -29000}, {500, -40, 30000}, 0, 250, 0);
         s.mesh();
         s.triangle({-30000, -1500, -30000}, {30000, 1500, -30000}, {0, 0, 30000}, 0, 0, 250);
         s.triangle({-3000, -3000, 5000}, {3000, -3000, 5000}, {0, 3000, 5000}, 9, 9, 9);
         return s.hash();
       }},
      {"meshes overlapping, empty, and naming vertices they lack", 15424914987451386842u,
       [] {
         Scene s(6, 5, 4, 120, {-2900, -2400, -1900}, 120);
         bits::lumpy(s, 12, {0, 0, 0}, 1500);
         s.mesh();  // none
         bits::lumpy(s, 9, {600, 300, -200}, 1200);
         for (Tri& t : s.triangles.back()) t.c = static_cast<u16>(t.c + 97);
         s.places.back() = compose(yaw(12000), {100, -200, 50});
         bits::lumpy(s, 12, {0, 0, 0}, 1500);  // the first again, in the same place
         return s.hash();
       }},
      {"too little scratch for the near records", 6486495530263748808u,
       [] {
         Scene s(6, 6, 6, 150, {-3600, -3600, -3600}, 216);
         bits::lumpy(s, 20, {0, 0, 0}, 2500);
         s.scratch = 150000;
         return s.hash();
       }},
      {"too little room to store the bricks", 224083991020815606u,
       [] {
         Scene s(6, 6, 6, 150, {-3600, -3600, -3600}, 30);
         bits::lumpy(s, 20, {0, 0, 0}, 2500);
         return s.hash();
       }},
  };
  for (const Case& c : cases) EXPECT_EQ(c.run(), c.hash) << c.name;
}

}  // namespace zoket::voxelise_tests
