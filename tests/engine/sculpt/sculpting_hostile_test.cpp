// Hostile inputs to sculpting, voxelising and the GLB export, from fixed seeds: random grids,
// shapes, boxes and blends (on made grids and on grids opened from changed files), meshes of
// random triangles (degenerate, huge, off the grid, with indices past their vertices) and
// random pieces to export. Under the sanitizers any read or write out of bounds fails the run;
// guard bytes after every block catch writes that stay inside the test's own memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "engine/core/arena.h"
#include "engine/sculpt/volume_file.h"
#include "engine/sculpt/volume_glb.h"
#include "engine/sculpt/volume_make.h"
#include "engine/sculpt/voxelise.h"
#include "tools/writers/volume_writer.h"

namespace zoket::sculpting_hostile_tests {

using namespace vk;
using volume::Grid;

constexpr u8 kGuard = 0xA5;
constexpr u64 kGuardBytes = 64;

// A number from a few hostile kinds: small, any, an extreme, or 0.
Num anyNum(std::mt19937& random, Num small) {
  switch (random() % 8) {
    case 0:
      return 0;
    case 1:
      return static_cast<Num>(random());
    case 2:
      return random() % 2 == 0 ? kNumMax : -kNumMax - 1;
    default:
      return static_cast<Num>(random() % (2 * u32(small) + 1)) - small;
  }
}

Vec3 anyVec(std::mt19937& random, Num small) {
  return {anyNum(random, small), anyNum(random, small), anyNum(random, small)};
}

// Fields: a ball, a box, one value everywhere, or values from the point's bits.
struct Shape {
  int kind;
  Vec3 centre;
  Num size;
  u8 rgb[3];
};
Num shapeField(const void* context, Vec3 p, u8* colour) {
  const Shape& s = *static_cast<const Shape*>(context);
  if (colour != nullptr) {
    if (colour[0] != 0 || colour[1] != 0 || colour[2] != 0) ADD_FAILURE() << "colour not cleared";
    for (int i = 0; i < 3; ++i) colour[i] = s.rgb[i];
  }
  const Vec3 d = wrapSub(p, s.centre);
  switch (s.kind) {
    case 0:
      return wrapSub(length(d), s.size);
    case 1: {
      const i64 m = std::max({i64{d.x < 0 ? -i64{d.x} : d.x}, i64{d.y < 0 ? -i64{d.y} : d.y},
                              i64{d.z < 0 ? -i64{d.z} : d.z}});
      return static_cast<Num>(clamp64(m - s.size, -kNumMax, kNumMax));
    }
    case 2:
      return s.size;
    default:
      return static_cast<Num>(static_cast<u32>(p.x) * 2654435761u ^
                              static_cast<u32>(wrapAdd(p.y, p.z)));
  }
}

bool guarded(const std::vector<u8>& memory, u64 from) {
  // Through a pointer: the vector's calls a byte, unoptimised in a test, were a seventh of the
  // random voxelising test's time under the sanitizers.
  const u8* bytes = memory.data();
  for (u64 i = from, end = memory.size(); i < end; ++i) {
    if (bytes[i] != kGuard) return false;
  }
  return true;
}

int sculptOnce(std::mt19937& random, Grid& g) {
  Shape shape{static_cast<int>(random() % 4), anyVec(random, 40000), anyNum(random, 30000), {}};
  for (u8& c : shape.rgb) c = static_cast<u8>(random());
  const Vec3 lo = anyVec(random, 50000), hi = anyVec(random, 50000);
  const int mode =
      random() % 16 == 0 ? static_cast<int>(random() % 7) - 2 : static_cast<int>(random() % 3);
  const Num blend = random() % 2 == 0 ? 0 : anyNum(random, 20000);
  int calls = 0;
  auto hook = [](void* user, Grid&, int) { ++*static_cast<int*>(user); };
  const int changed = volume::fieldInto(g, shapeField, &shape, lo, hi, mode, blend, hook, &calls);
  EXPECT_GE(changed, -1);
  EXPECT_LE(changed, static_cast<int>(g.bricks()));
  if (changed >= 0) {
    EXPECT_EQ(calls, changed);
  }
  return changed;
}

TEST(SculptingHostile, SculptingRandomShapesStaysInsideTheGrid) {
  std::mt19937 random(7401);
  std::vector<u8> memory(2 * (8 * 4 + 8 * 640) + kGuardBytes);
  for (int i = 0; i < 100000; ++i) {
    std::fill(memory.begin(), memory.end(), kGuard);
    Arena arena(memory.data(), memory.size() - kGuardBytes);
    Grid g;
    const int samples[3] = {static_cast<int>(random() % 20) - 2, static_cast<int>(random() % 17),
                            static_cast<int>(random() % 17)};
    const Num cell =
        random() % 8 == 0 ? anyNum(random, 100) : 20 + static_cast<Num>(random() % 4000);
    const u32 room = random() % 10;
    if (!volume::make(g, samples, cell, anyVec(random, 60000), room, arena)) continue;
    const u64 used = arena.position;
    for (int n = 1 + static_cast<int>(random() % 3); n > 0; --n) sculptOnce(random, g);
    ASSERT_LE(g.kept, g.room) << i;
    ASSERT_TRUE(guarded(memory, used)) << i;
  }
}

TEST(SculptingHostile, SculptingOpenedChangedFilesStoresNothing) {
  writers::SphereGrid sphere;
  writers::sphereGrid(sphere, 2, 1024);
  const writers::Bytes good[2] = {writers::volumeFile(sphere.grid, false),
                                  writers::volumeFile(sphere.grid, true)};
  std::mt19937 random(7402);
  std::vector<u8> memory(1 << 16);
  int opened = 0, refused = 0;
  for (int i = 0; i < 100000; ++i) {
    writers::Bytes file = good[random() % 2];
    for (u32 n = random() % 4; n > 0; --n) {
      const u64 at = random() % 2 == 0 ? random() % 64 : random() % file.size();
      file[at] = static_cast<u8>(random());
    }
    const writers::Bytes before = file;
    Arena arena(memory.data(), memory.size());
    Grid g;
    if (!volume::open(file.data(), file.size(), g, arena, nullptr)) continue;
    ++opened;
    const u32 kept = g.kept;
    if (sculptOnce(random, g) < 0) ++refused;
    ASSERT_EQ(g.kept, kept) << i;
    ASSERT_EQ(file, before) << i;  // bricks read in place are never written
  }
  EXPECT_GT(opened, 1000);
  EXPECT_GT(refused, 0);
}

// A mesh of random triangles over random vertices.
struct RandomMesh {
  std::vector<Vertex> vertices;
  std::vector<Tri> triangles;
  Mesh mesh;
  RandomMesh(std::mt19937& random, i16 reach) {
    vertices.resize(random() % 9);
    for (Vertex& v : vertices) {
      const bool huge = random() % 8 == 0;
      v.x = static_cast<i16>(huge ? random() : random() % (2u * reach + 1) - reach);
      v.y = static_cast<i16>(huge ? random() : random() % (2u * reach + 1) - reach);
      v.z = static_cast<i16>(huge ? random() : random() % (2u * reach + 1) - reach);
      v.r = static_cast<u8>(random());
      v.g = static_cast<u8>(random());
      v.b = static_cast<u8>(random());
    }
    triangles.resize(random() % 7);
    const u32 span = static_cast<u32>(vertices.size()) + 3;
    for (Tri& t : triangles) {
      t.a = static_cast<u16>(random() % 16 == 0 ? random() : random() % span);
      t.b = static_cast<u16>(random() % span);
      t.c = static_cast<u16>(random() % 4 == 0 ? t.a : random() % span);  // degenerate
    }
    mesh.vertices = vertices.empty() ? nullptr : vertices.data();
    mesh.triangles = triangles.empty() ? nullptr : triangles.data();
    mesh.vertexCount = static_cast<u16>(vertices.size());
    mesh.triangleCount = static_cast<u16>(triangles.size());
  }
};

// A placement: mostly a turn, sometimes any matrix of small numbers or none; `far` lets the
// translation and matrix take any value (which can throw corners anywhere in the Num range).
Mat34 anyPlace(std::mt19937& random, bool far) {
  Mat34 m;
  const u32 kind = random() % 6;
  if (kind <= 2) {
    m = compose(yaw(static_cast<Angle>(random())) * roll(static_cast<Angle>(random())), {});
  } else if (kind == 3) {
    for (Num& v : m.m)
      v = far ? anyNum(random, 3 * kOne) : static_cast<Num>(random() % 24577) - 12288;
  }
  m.t = far ? anyVec(random, 20000)
            : Vec3{static_cast<Num>(random() % 160001) - 80000,
                   static_cast<Num>(random() % 160001) - 80000,
                   static_cast<Num>(random() % 160001) - 80000};
  return m;
}

TEST(SculptingHostile, VoxelisingRandomTrianglesStaysInsideGridAndScratch) {
  std::mt19937 random(7403);
  std::vector<u8> memory(8 * (4 + 640) + kGuardBytes);
  std::vector<u8> scratch;
  int written = 0;
  for (int i = 0; i < 100000; ++i) {
    std::fill(memory.begin(), memory.end(), kGuard);
    Arena arena(memory.data(), memory.size() - kGuardBytes);
    Grid g;
    const int samples[3] = {static_cast<int>(1 + random() % 16),
                            static_cast<int>(1 + random() % 16),
                            static_cast<int>(1 + random() % 16)};
    // Now and then a cell or placement that throws the triangles far beyond the grid, a few
    // passing through it: walking those is slow (their pieces along every ray through the grid
    // are split to 12 cells), so they are rare here.
    const bool far = random() % 256 == 0;
    const Num cell = far ? anyNum(random, 64) : 60 + static_cast<Num>(random() % 4000);
    const Vec3 origin = {static_cast<Num>(random() % 32001) - 16000,
                         static_cast<Num>(random() % 32001) - 16000,
                         static_cast<Num>(random() % 32001) - 16000};
    if (!volume::make(g, samples, cell, origin, random() % 9, arena)) continue;
    const u64 used = arena.position;
    std::vector<RandomMesh> meshes;
    std::vector<Mesh> list;
    std::vector<Mat34> places;
    for (u32 n = 1 + random() % 3; n > 0; --n) {
      meshes.emplace_back(random, static_cast<i16>(1 + random() % 8000));
      places.push_back(anyPlace(random, far));
    }
    for (const RandomMesh& m : meshes) list.push_back(m.mesh);
    const u64 room = volume::voxelRoom(g, random() % 64);
    const u64 length = random() % 4 == 0 ? random() % room : room;
    scratch.assign(length + kGuardBytes, kGuard);
    const bool ok = volume::voxelise(g, list.data(), places.data(), static_cast<int>(list.size()),
                                     scratch.data(), length, nullptr, nullptr);
    written += ok;
    ASSERT_LE(g.kept, g.room) << i;
    ASSERT_TRUE(guarded(memory, used)) << i;
    ASSERT_TRUE(guarded(scratch, length)) << i;
  }
  EXPECT_GT(written, 10000);
}

TEST(SculptingHostile, ExportingRandomPiecesGivesNothingOrExactlyTheFile) {
  std::mt19937 random(7404);
  int files = 0;
  std::vector<u8> out;
  for (int i = 0; i < 100000; ++i) {
    std::vector<RandomMesh> meshes;
    std::vector<volume::Part> parts;
    const int count = static_cast<int>(random() % 4);
    for (int n = 0; n < count; ++n) {
      meshes.emplace_back(random, static_cast<i16>(1 + random() % 32000));
      for (Vertex& v : meshes.back().vertices) {
        v.nx = static_cast<i8>(random());
        v.ny = static_cast<i8>(random());
        v.nz = static_cast<i8>(random());
      }
    }
    for (const RandomMesh& m : meshes) parts.push_back({m.mesh, anyPlace(random, true)});
    u64 need = 28 + volume::kGlbTextBytes;
    for (const volume::Part& p : parts) {
      need += 28 * u64{p.mesh.vertexCount} + 12 * u64{p.mesh.triangleCount};
    }
    const u64 length = random() % 3 == 0 ? random() % need : need;
    out.assign(length + kGuardBytes, kGuard);
    const u64 n = volume::glb(parts.data(), count, out.data(), length);
    ASSERT_LE(n, length) << i;
    ASSERT_TRUE(guarded(out, n)) << i;  // nothing written when it gives 0
    if (n == 0) continue;
    ++files;
    const u32 stated = u32{out[8]} | u32{out[9]} << 8 | u32{out[10]} << 16 | u32{out[11]} << 24;
    ASSERT_EQ(stated, n) << i;
    const u32 j = u32{out[12]} | u32{out[13]} << 8 | u32{out[14]} << 16 | u32{out[15]} << 24;
    const u64 b =
        u32{out[20 + j]} | u32{out[21 + j]} << 8 | u32{out[22 + j]} << 16 | u32{out[23 + j]} << 24;
    ASSERT_EQ(28 + j + b, n) << i;
  }
  EXPECT_GT(files, 1000);  // most draw an index past their piece
}

}  // namespace zoket::sculpting_hostile_tests
