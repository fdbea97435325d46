// The terrain kind's grid, heights and remaking: the same properties give the same ground to
// the bit, and only a change that shapes the ground makes it again.
#include "engine/world/terrain.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/core/hash.h"
#include "tests/support/scenes.h"
#include "tools/writers/heightmap_writer.h"
#include "tools/writers/operations_writer.h"

namespace zoket::terrain_tests {

using namespace vk;
using namespace vk::literals;
using vk::terrain::Says;
using vk::terrain::TerrainState;
using writers::Bytes;
using writers::nums;
using writers::operator+;

// One terrain "ground" with the given properties, in a scene whose pool can hold assets.
struct Ground {
  // The pool and arena sizes leave room for the largest grid these tests make, 129 x 129.
  fixtures::Scene scene{4 << 20, 1 << 20};
  std::vector<Bytes> assets;

  // Each named asset goes into the pool under the hash of its name before the scene loads, so a
  // heightmap named in the properties is already there when the ground is first made.
  explicit Ground(const Bytes& props, const std::vector<std::pair<std::string, Bytes>>& put = {}) {
    for (const auto& [name, bytes] : put) {
      EXPECT_TRUE(scene.pool.put(fnv1a(name), bytes.data(), bytes.size()));
    }
    EXPECT_TRUE(scene.load({{"ground", "terrain", "", props}}));
  }
  Entity& entity() { return *scene.find("ground"); }
  // The cast holds only because the constructor loads "ground" with the kind "terrain".
  TerrainState& state() { return *static_cast<TerrainState*>(entity().state); }
  // The properties are read afresh into a new Says each time, so the answer follows the entity's
  // current properties and not the stored grid.
  Says says() {
    Says s;
    terrain::read(entity().props, s, scene.space.get());
    return s;
  }
  // Setting only changes the properties. As TerrainMake shows, any remake waits for the next step
  // of the scene.
  void set(const Bytes& props) {
    EXPECT_TRUE(scene.apply(writers::writeOperations({{writers::kSet, "ground", props}})));
  }
  // The stored height of grid point (i, j), in sixty-fourths.
  int at(int i, int j) { return state().heights[j * state().grid.across + i]; }
  // The grid is copied out, so a later remake or change to the state cannot alter what a test
  // compares.
  std::vector<i16> grid() {
    return {state().heights, state().heights + state().grid.across * state().grid.down};
  }
};

TEST(TerrainGrid, SizeAndCellGiveThePoints) {
  struct Case {
    const char* name;
    Bytes props;
    int across, down, cell;
  };
  // For example, 1024 m with at most 129 points gives 128 cells of 8 m, which is 512
  // sixty-fourths. The 3 m side at that cell then holds only 2 points. With no size, 64 m in cells
  // of 2 m (128) gives 33 points.
  const std::vector<Case> cases = {
      {"size 1 x 1 grows to 2 m", nums("size", {kOne, kOne}), 2, 2, 128},
      {"1024 x 3", nums("size", {1024 * kOne, 3 * kOne}), 129, 2, 512},
      {"one value is a square", nums("size", {40 * kOne}), 21, 21, 128},
      {"no size is 64 m", {}, 33, 33, 128},
      {"cell 0.1 becomes 0.25", nums("cell", {kOne / 10}), 129, 129, 32},
      {"1024 m with cell 1", nums("size", {1024 * kOne}, nums("cell", {kOne})), 129, 129, 512},
      {"a small cell widens", nums("size", {64 * kOne}, nums("cell", {kOne / 4})), 129, 129, 32},
  };
  for (const Case& c : cases) {
    Ground g(c.props);
    const terrain::Grid grid = terrain::gridOf(g.entity().props);
    EXPECT_EQ(grid.across, c.across) << c.name;
    EXPECT_EQ(grid.down, c.down) << c.name;
    EXPECT_EQ(grid.cell, c.cell) << c.name;
    // The grid is centred on the origin: 33 points of cell 128 give west = -(128 * 32) / 2 =
    // -2048, which is 32 m west.
    EXPECT_EQ(grid.west, -(c.cell * (c.across - 1)) / 2) << c.name;
    EXPECT_EQ(grid.north, -(c.cell * (c.down - 1)) / 2) << c.name;
    EXPECT_EQ(g.state().grid.across, c.across) << c.name;
    // Loading makes the ground exactly once.
    EXPECT_EQ(g.state().makes, 1u) << c.name;
  }
}

TEST(TerrainMake, OnlyShapingChangesRemake) {
  Ground g(nums("seed", {kOne}));
  const std::vector<i16> before = g.grid();
  // Moving and turning the ground five times must not make its heights again.
  for (int t = 0; t < 5; ++t) {
    g.set(nums("at", {t * kOne, 0, 0}, nums("turn", {t * 10 * kOne})));
    g.scene.step();
  }
  EXPECT_EQ(g.state().makes, 1u);
  g.set(nums("seed", {2 * kOne}));
  // A change to the seed shapes the ground, yet the remake still waits for the step.
  EXPECT_EQ(g.state().makes, 1u);
  g.scene.step();
  EXPECT_EQ(g.state().makes, 2u);
  EXPECT_NE(g.grid(), before);
  // A step with no further change leaves the count at two.
  g.scene.step();
  EXPECT_EQ(g.state().makes, 2u);
}

TEST(TerrainMake, WithoutArenaRoomKeepsNoGridAndDoesNotRetry) {
  // An arena with room for the scene and a small terrain's heights, not for 129 x 129.
  const auto props = [](Num side) { return nums("size", {side}, nums("cell", {kOne / 4})); };
  fixtures::Scene small;
  ASSERT_TRUE(small.load({{"ground", "terrain", "", props(2 * kOne)}}));
  // The arena is sized from what the small scene used, plus 4096 bytes. That is enough for the
  // scene but not for a 129 x 129 grid.
  fixtures::Scene scene{small.arena.position + 4096};
  ASSERT_TRUE(scene.load({{"ground", "terrain", "", props(64 * kOne)}}));
  auto& st = *static_cast<TerrainState*>(scene.find("ground")->state);
  EXPECT_EQ(st.heights, nullptr);
  EXPECT_EQ(st.makes, 0u);
  // The refused request is counted as a shortfall.
  const u32 refused = scene.arena.shortfalls;
  EXPECT_GT(refused, 0u);
  scene.step();
  scene.step();
  // Further steps make no new request, so the count of shortfalls stays where it was.
  EXPECT_EQ(scene.arena.shortfalls, refused);
  // The rules still answer.
  i32 h = -1;
  // With no heights stored, heightLocal computes the height from the properties.
  EXPECT_TRUE(
      terrain::heightLocal(*scene.space, *scene.find("ground"), {}, h, nullptr, nullptr, true));
  EXPECT_GE(h, 0);
}

TEST(TerrainHeights, TheRuleIsPinned) {
  const Bytes props = nums("seed", {kOne}, nums("height", {8 * kOne}, nums("hills", {32 * kOne})));
  Ground a(props + nums("detail", {3 * kOne}));
  Ground b(props + nums("detail", {3 * kOne}));
  ASSERT_EQ(a.state().grid.across, 33);
  ASSERT_EQ(a.state().grid.down, 33);
  const std::vector<i16> heights = a.grid();
  EXPECT_EQ(heights, b.grid());
  // The hash covers every byte of the stored heights (two per i16 point). Any change to the height
  // rule, down to one bit of one point, changes it.
  EXPECT_EQ(fnv1a(heights.data(), heights.size() * 2), 1409023455u);
  EXPECT_GT(a.state().highest, a.state().lowest);

  Ground other(nums("seed", {2 * kOne}, nums("height", {8 * kOne}, nums("hills", {32 * kOne}))) +
               nums("detail", {3 * kOne}));
  EXPECT_NE(other.grid(), heights);
}

// Each value beyond its range must give the same ground, point for point, as its limit.
TEST(TerrainHeights, OutOfRangeValuesBehaveAsTheirLimits) {
  struct Case {
    const char* name;
    Bytes given, limit;
  };
  const std::vector<Case> cases = {
      {"detail 9 is 5", nums("detail", {9 * kOne}), nums("detail", {5 * kOne})},
      {"detail 0 is 1", nums("detail", {0}), nums("detail", {kOne})},
      {"hills 0.5 m is 1 m", nums("hills", {kOne / 2}), nums("hills", {kOne})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Ground(c.given).grid(), Ground(c.limit).grid()) << c.name;
  }
}

TEST(TerrainHeights, RidgesFoldTheMiddleToTheTop) {
  // These values pin folded at its ends and middle, and with a second argument of zero.
  EXPECT_EQ(terrain::folded(2048, 4096), 4096);
  EXPECT_EQ(terrain::folded(0, 4096), 0);
  EXPECT_EQ(terrain::folded(4095, 4096), 2);
  EXPECT_EQ(terrain::folded(1024, 0), 1024);
  EXPECT_EQ(terrain::folded(1024, 2048), 1536);
  EXPECT_NE(Ground(nums("ridges", {kOne})).grid(), Ground({}).grid());
}

// A 1 m size grows to 2 m, so the grid is 2 x 2 and each map sample lands on one point, in
// sixty-fourths.
TEST(TerrainHeights, AHeightmapSpansTheGrid) {
  const Bytes map = writers::writeHeightmap(2, 2, {0, 64, 128, 192});
  Ground g(nums("size", {kOne, kOne}) + writers::names("heightmap", {"hills"}), {{"hills", map}});
  EXPECT_EQ(g.at(0, 0), 0);
  EXPECT_EQ(g.at(1, 0), 64);
  EXPECT_EQ(g.at(0, 1), 128);
  EXPECT_EQ(g.at(1, 1), 192);
  i32 h = 0;
  ASSERT_TRUE(terrain::heightLocal(*g.scene.space, g.entity(), {}, h, nullptr, nullptr, true));
  // The origin is the centre of the four points: (0 + 64 + 128 + 192) / 4 = 96 sixty-fourths = 1.5
  // m, which is 6144 in Num units.
  EXPECT_EQ(h, 6144);  // 1.5 m

  struct Case {
    const char* name;
    Bytes bytes;
  };
  Bytes wrongMagic = map;
  // This changes one byte of the file's header.
  wrongMagic[3] = '2';
  Bytes short1 = map;
  short1.pop_back();
  const std::vector<Case> bad = {
      {"4098 wide", writers::writeHeightmap(4098, 2, std::vector<u16>(4098 * 2, 640))},
      {"wrong magic", wrongMagic},
      {"one byte short", short1},
  };
  // A map that is refused leaves the ground flat, and the Says marks the heightmap as still
  // pending.
  for (const Case& c : bad) {
    Ground flat(nums("size", {kOne, kOne}) + writers::names("heightmap", {"hills"}),
                {{"hills", c.bytes}});
    EXPECT_EQ(flat.grid(), std::vector<i16>(4, 0)) << c.name;
    EXPECT_EQ(flat.says().heightmapPending, 1) << c.name;
  }
}

TEST(TerrainHeights, AMissingHeightmapIsFlatUntilItArrives) {
  // The asset "later" is not yet in the pool, so the ground is made flat.
  Ground g(writers::names("heightmap", {"later"}));
  EXPECT_EQ(g.state().highest, 0);
  const Bytes map = writers::writeHeightmap(2, 2, {640, 640, 640, 640});
  // Once the asset arrives, one step remakes the ground (makes goes to 2) from the map's heights.
  ASSERT_TRUE(g.scene.pool.put("later"_h, map.data(), map.size()));
  g.scene.step();
  EXPECT_EQ(g.state().makes, 2u);
  EXPECT_EQ(g.state().lowest, 640);
  EXPECT_EQ(g.state().highest, 640);
}

TEST(TerrainHeights, ListedHeightsPlateauAndEdge) {
  const Bytes six = nums("heights", {0, kOne, 2 * kOne, 3 * kOne, 4 * kOne, 5 * kOne});
  Ground threeAcross(six + nums("across", {3 * kOne}));
  // With "across" 3, the six heights form 2 rows. Without it, the reader chooses 2 across and 3
  // rows.
  EXPECT_EQ(threeAcross.says().across, 3);
  EXPECT_EQ(threeAcross.says().heightsCount / threeAcross.says().across, 2);
  Ground square(six);
  EXPECT_EQ(square.says().across, 2);
  EXPECT_EQ(square.says().heightsCount / square.says().across, 3);
  // The north-west and south-east corners take the list's first and last values.
  EXPECT_EQ(threeAcross.at(0, 0), 0);
  // The last listed height, 5 m, is 5 * 64 sixty-fourths at the far corner of the 33 x 33 grid.
  EXPECT_EQ(threeAcross.at(32, 32), 5 * 64);

  Ground capped(nums("height", {8 * kOne}, nums("plateau", {4 * kOne})));
  // The plateau caps the ground at 4 m (256 sixty-fourths). A height well above it is held at
  // exactly that value.
  EXPECT_LE(capped.state().highest, 256);
  EXPECT_EQ(Ground(nums("plateau", {4 * kOne}, nums("height", {20 * kOne}))).state().highest, 256);

  // With an edge of 32 m on this 64 m ground, every point on all four borders falls to zero.
  Ground fallen(nums("height", {8 * kOne}, nums("edge", {32 * kOne})));
  for (int k = 0; k < 33; ++k) {
    EXPECT_EQ(fallen.at(0, k), 0) << k;
    EXPECT_EQ(fallen.at(32, k), 0) << k;
    EXPECT_EQ(fallen.at(k, 0), 0) << k;
    EXPECT_EQ(fallen.at(k, 32), 0) << k;
  }
}

TEST(TerrainHeights, PathsEaseTheGroundLevel) {
  // A straight path along x at a given distance north of the row through z = 0; grid point
  // (16, 16) sits at the origin.
  struct Case {
    const char* name;
    Num offset;
    int kind;  // 0 the path's height, 1 between, 2 the natural ground
  };
  const std::vector<Case> cases = {
      {"0.4 m off", kOne * 4 / 10, 0}, {"3 m off", 3 * kOne, 1}, {"4.6 m off", kOne * 46 / 10, 2}};
  for (const Case& c : cases) {
    Ground g(nums("height", {40 * kOne}, nums("hills", {8 * kOne})) +
             nums("paths", {-20 * kOne, -c.offset, 20 * kOne, -c.offset}) +
             nums("pathWidth", {3 * kOne}));
    // The path's level is the mean of the natural ground at five points along the path, spaced a
    // full path width apart around the nearest point.
    const Says s = g.says();
    const i32 natural = terrain::shaped(s, 0, 0);
    i32 r = 0, px = 0, pz = 0, dx = 0, dz = 0;
    ASSERT_TRUE(terrain::nearestPath(s, 0, 0, r, px, pz, dx, dz)) << c.name;
    // The path runs along x, so its direction is one whole unit (4096) in x and none in z.
    EXPECT_EQ(dx, 4096) << c.name;
    EXPECT_EQ(dz, 0) << c.name;
    i32 sum = 0;
    // The five samples step along x, the path's direction, by twice the half width.
    for (int k = -2; k <= 2; ++k) sum += terrain::shaped(s, px + k * 2 * s.pathHalfWidth, pz);
    const i32 path = sum / 5;
    ASSERT_NE(path, natural) << c.name;
    // Grid point (16, 16) is the origin. Which case applies is chosen by its distance from the
    // path, with a path 3 m wide.
    const i32 h = terrain::sampleAt(s, 16, 16);
    if (c.kind == 0) {
      EXPECT_EQ(h, path) << c.name;
    } else if (c.kind == 2) {
      EXPECT_EQ(h, natural) << c.name;
    } else {
      EXPECT_GT(h, std::min(path, natural)) << c.name;
      EXPECT_LT(h, std::max(path, natural)) << c.name;
    }
  }
}

TEST(TerrainHeights, FarPathPointsDoNotOverflow) {
  // A segment kilometres long, asked about far from it: the nearest point is its end.
  Says s;
  s.pathCount = 2;
  // These coordinates reach 2^26, so a product of two of them needs more than 32 bits.
  s.pathX[0] = -(1 << 25);
  s.pathZ[0] = 0;
  s.pathX[1] = 1 << 25;
  s.pathZ[1] = 1 << 24;
  i32 r = 0, px = 0, pz = 0, dx = 0, dz = 0;
  ASSERT_TRUE(terrain::nearestPath(s, -(1 << 26), -(1 << 25), r, px, pz, dx, dz));
  EXPECT_EQ(px, -(1 << 25));
  EXPECT_EQ(pz, 0);
  // Two path points left at their defaults yield no nearest point.
  Says none;
  none.pathCount = 2;
  EXPECT_FALSE(terrain::nearestPath(none, 0, 0, r, px, pz, dx, dz));
}

// On a 10 m ground, points exactly 5 m east or south are still on the grid. One unit further east,
// south or west is off it, both with and without the stored heights.
TEST(TerrainHeights, TheGridEndsAtItsEastAndSouthEdges) {
  Ground g(nums("size", {kOne * 10}));
  const Num edge = 5 * kOne;
  for (bool current : {false, true}) {
    i32 h = 0, sx = 0, sz = 0;
    EXPECT_TRUE(
        terrain::heightLocal(*g.scene.space, g.entity(), {edge, 0, edge}, h, &sx, &sz, current));
    EXPECT_FALSE(terrain::heightLocal(*g.scene.space, g.entity(), {edge + 1, 0, 0}, h, nullptr,
                                      nullptr, current));
    EXPECT_FALSE(terrain::heightLocal(*g.scene.space, g.entity(), {0, 0, edge + 1}, h, nullptr,
                                      nullptr, current));
    EXPECT_FALSE(terrain::heightLocal(*g.scene.space, g.entity(), {-edge - 1, 0, 0}, h, nullptr,
                                      nullptr, current));
  }
}

TEST(TerrainHeights, StoredGridAndRulesAgree) {
  std::vector<u16> bumps(5 * 4);
  // The bumps are a fixed pattern below 1500, so the heightmap case is the same on every run.
  for (size_t k = 0; k < bumps.size(); ++k) bumps[k] = static_cast<u16>((k * 397) % 1500);
  struct Case {
    const char* name;
    Bytes props;
  };
  const std::vector<Case> cases = {
      {"rule with ridges and a path",
       nums("height", {30 * kOne}, nums("ridges", {kOne / 2})) +
           nums("paths", {-10 * kOne, 3 * kOne, 10 * kOne, -7 * kOne})},
      {"heightmap", writers::names("heightmap", {"bumps"})},
  };
  for (const Case& c : cases) {
    Ground g(c.props, {{"bumps", writers::writeHeightmap(5, 4, bumps)}});
    ASSERT_GT(g.state().highest, 0) << c.name;
    // The odd steps (3 m + 77 and 5 m + 13 units) place most samples between grid points, so both
    // ways of interpolating are tested.
    for (Num x = -32 * kOne; x <= 32 * kOne; x += 3 * kOne + 77) {
      for (Num z = -32 * kOne; z <= 32 * kOne; z += 5 * kOne + 13) {
        i32 stored = 0, fresh = 0, sx = 0, sz = 0, fx = 0, fz = 0;
        ASSERT_TRUE(
            terrain::heightLocal(*g.scene.space, g.entity(), {x, 0, z}, stored, &sx, &sz, true));
        // A state without a grid answers from the properties.
        i16* kept = g.state().heights;
        g.state().heights = nullptr;
        ASSERT_TRUE(
            terrain::heightLocal(*g.scene.space, g.entity(), {x, 0, z}, fresh, &fx, &fz, true));
        // The grid is put back before the next sample, so only the second query runs without it.
        g.state().heights = kept;
        EXPECT_EQ(stored, fresh) << c.name << " at " << x << ", " << z;
        EXPECT_EQ(sx, fx) << c.name;
        EXPECT_EQ(sz, fz) << c.name;
      }
    }
  }
}

TEST(TerrainHeights, HostileHeightmapsAreReadWithinTheirBytes) {
  // Random bytes, and valid files changed, cut short or lengthened, each in a block exactly
  // its length so that the sanitizers see any read past it.
  std::mt19937 random(20261215);
  const auto byte = [&] { return static_cast<u8>(random() & 0xFF); };
  int taken = 0;
  for (int n = 0; n < 12000; ++n) {
    Bytes file;
    // The four forms take turns: random bytes, a valid file with three bytes overwritten, a file
    // cut short, and a file lengthened.
    const int form = n % 4;
    if (form == 0) {
      file.resize(random() % 64);
      for (u8& b : file) b = byte();
    } else {
      const u16 w = static_cast<u16>(2 + random() % 9), d = static_cast<u16>(2 + random() % 9);
      std::vector<u16> heights(static_cast<size_t>(w) * d);
      for (u16& h : heights) h = static_cast<u16>(random());
      file = writers::writeHeightmap(w, d, heights);
      if (form == 1) {
        for (int k = 0; k < 3; ++k) file[random() % file.size()] = byte();
      } else if (form == 2) {
        file.resize(random() % file.size());
      } else {
        file.resize(file.size() + random() % 8, byte());
      }
    }
    // The copy is exactly the file's length on the heap, and an empty file is passed as nullptr.
    const std::unique_ptr<u8[]> exact(new u8[file.size()]);
    std::copy(file.begin(), file.end(), exact.get());
    Says s;
    if (!terrain::heightmapOf(file.empty() ? nullptr : exact.get(), file.size(), s.heightmap,
                              s.heightmapWidth, s.heightmapDepth)) {
      continue;
    }
    taken += 1;
    // An accepted map must fit in its bytes: an 8-byte header plus two bytes per sample.
    ASSERT_LE(8u + 2u * s.heightmapWidth * s.heightmapDepth, file.size()) << n;
    // There are 129 points of cell 512, starting at -32768, so the grid spans 128 * 512 = 65536
    // units, matching spanX and spanZ.
    s.grid = {129, 129, 512, -32768, -32768};
    s.spanX = s.spanZ = 65536;
    for (i32 z = -32768; z <= 32768; z += 8192) {
      for (i32 x = -32768; x <= 32768; x += 8192) {
        const i32 h = terrain::shaped(s, x, z);
        ASSERT_GE(h, 0);
        ASSERT_LE(h, terrain::kMaxHeight);
      }
    }
  }
  // Many inputs must be accepted, so that shaped is actually exercised on maps.
  EXPECT_GT(taken, 3000);
}

}  // namespace zoket::terrain_tests
