// What the rest of the scene asks of terrains: ground, rays, the box the camera keeps clear
// of, heights for vehicles, the water under a point, and the key others watch.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/characters/nav.h"
#include "engine/core/hash.h"
#include "engine/core/space.h"
#include "engine/look/cameras.h"
#include "engine/world/sea.h"
#include "engine/world/solid.h"
#include "engine/world/terrain.h"
#include "tests/support/scenes.h"
#include "tools/writers/heightmap_writer.h"
#include "tools/writers/operations_writer.h"

namespace zoket::terrain_queries_tests {

using namespace vk;
using namespace vk::literals;
using writers::Bytes;
using writers::EntityRow;
using writers::nums;
using writers::operator+;

// A scene of the given rows, with a pool for heightmaps.
struct Land {
  // Every test builds its own scene, so nothing carries over between tests.
  fixtures::Scene scene;

  // The second argument is passed straight to the scene as its pool size. Tests that count on
  // heightmap room going back into use shrink it.
  explicit Land(const std::vector<EntityRow>& rows, u64 poolBytes = 1 << 20)
      : scene(4 << 20, poolBytes) {
    // EXPECT rather than ASSERT: a failed load is reported, but the test goes on from the
    // constructor.
    EXPECT_TRUE(scene.load(rows));
  }
  Entity& get(const char* name) { return *scene.find(name); }
  const Space& space() { return *scene.space; }
  // Rows are first turned into operation bytes by the writer, so edits take the same path as any
  // other operations stream.
  void apply(const std::vector<writers::OpRow>& ops) {
    EXPECT_TRUE(scene.apply(writers::writeOperations(ops)));
  }
};

// A flat terrain: no hills.
Bytes flat(Bytes more = {}) {
  return nums("height", {0}, std::move(more));
}

// With solid 0, ground and ray queries ignore the terrain. Height, clearance and water queries
// still see it.
TEST(TerrainQueries, SolidZeroIsSeenButNotStoodOn) {
  Land land({{"soft", "terrain", "",
              nums("at", {0, 2 * kOne, 0}) + flat(nums("solid", {0}, nums("water", {kOne})))}});
  const Entity& e = land.get("soft");
  // The -100 m starting value marks "no ground yet". terrainGround only ever raises it, so an
  // unchanged value means this terrain offered nothing to stand on.
  Num best = -100 * kOne;
  parts::terrainGround(land.space(), e, {0, 3 * kOne, 0}, 3 * kOne, kOne, best, nullptr, nullptr);
  EXPECT_EQ(best, -100 * kOne);
  Num nearest = 100 * kOne;
  EXPECT_FALSE(parts::terrainRay(land.space(), e, {0, 10 * kOne, 0}, {0, -kOne, 0}, nearest));
  Num h = 0, distance = -1, depth = 0;
  bool wet = true;
  // The terrain sits at y = 2 m and is flat, so its height at the origin is 2 m. The 1 m water of
  // the props makes the point wet.
  EXPECT_TRUE(parts::terrainHeight(land.space(), e, {0, 0, 0}, h, &wet));
  EXPECT_EQ(h, 2 * kOne);
  EXPECT_TRUE(wet);
  EXPECT_TRUE(parts::terrainClearance(land.space(), e, {0, 10 * kOne, 0}, distance));
  Sea sea;
  Vec3 local;
  EXPECT_TRUE(parts::seaUnder(land.space(), {0, 2 * kOne, 0}, sea, local, depth));
}

// The ground top is 1 m + 3 m = 4 m. The base it rises from is at y = 1 m.
TEST(TerrainQueries, GroundAboveTheClimbIsAWallOnlyAboveItsBase) {
  // A 3 m rise (listed heights, all 3 m) standing at y = 1.
  Land land(
      {{"rise", "terrain", "",
        nums("at", {0, kOne, 0}) + nums("heights", {3 * kOne, 3 * kOne, 3 * kOne, 3 * kOne})}});
  const Entity& e = land.get("rise");
  struct Case {
    const char* name;
    Num y, clearance;
    bool wall;
  };
  // The walker's head is at y plus clearance. At y = 0 the head reaches 2 m, which is above the 1
  // m base, so the rise blocks. At y = -3 m the head only reaches -1 m, so nothing blocks.
  const std::vector<Case> cases = {
      {"a walker whose head is above the base", 0, 2 * kOne, true},
      {"one whose head stays below the base", -3 * kOne, 2 * kOne, false},
  };
  for (const Case& c : cases) {
    Num best = -100 * kOne;
    bool blocked = false;
    parts::terrainGround(land.space(), e, {0, c.y, 0}, c.y + kOne / 2, c.clearance, best, &blocked,
                         nullptr);
    EXPECT_EQ(blocked, c.wall) << c.name;
    // In both cases the 4 m top lies above the height passed as the ground limit (y + 0.5 m), so
    // it is never taken as ground.
    EXPECT_EQ(best, -100 * kOne) << c.name;
  }
  Num best = -100 * kOne;
  Vec3 normal;
  // Standing on the top at 4 m is accepted, and the flat top gives a straight-up normal.
  parts::terrainGround(land.space(), e, {0, 4 * kOne, 0}, 4 * kOne, kOne, best, nullptr, &normal);
  EXPECT_EQ(best, 4 * kOne);
  EXPECT_EQ(normal, (Vec3{0, kOne, 0}));
}

// At x = 0 both terrains are exactly 1 m high, so the second call does not beat the first on
// height. It still overwrites the normal.
TEST(TerrainQueries, OfTwoEqualGroundsTheLaterGivesTheNormal) {
  // A slope rising 2 m over its 64 m along x, 1 m high in the middle, and a flat one at 1 m.
  const Bytes slope = nums("heights", {0, 2 * kOne, 0, 2 * kOne});
  const Bytes level = nums("at", {0, kOne, 0}) + flat();
  Land land({{"slope", "terrain", "", slope}, {"level", "terrain", "", level}});
  const Entity* both[2] = {&land.get("slope"), &land.get("level")};
  for (int first = 0; first < 2; ++first) {
    Num best = -100 * kOne;
    Vec3 normal;
    parts::terrainGround(land.space(), *both[first], {0, 2 * kOne, 0}, 2 * kOne, kOne, best,
                         nullptr, &normal);
    parts::terrainGround(land.space(), *both[1 - first], {0, 2 * kOne, 0}, 2 * kOne, kOne, best,
                         nullptr, &normal);
    EXPECT_EQ(best, kOne) << first;
    // When the level terrain is asked last its flat normal is kept. When the slope is asked last
    // its normal tilts toward -x, away from the rise toward +x.
    if (first == 0) {
      EXPECT_EQ(normal, (Vec3{0, kOne, 0}));
    } else {
      EXPECT_LT(normal.x, 0);
    }
  }
}

TEST(TerrainQueries, Rays) {
  Land land({{"hill", "terrain", "", nums("height", {10 * kOne})}});
  const Entity& e = land.get("hill");
  Num h = 0;
  ASSERT_TRUE(parts::terrainHeight(land.space(), e, {0, 0, 0}, h, nullptr));
  struct Case {
    const char* name;
    Vec3 from, direction;
    // Hit codes: a value of 0 or more is an exact distance, -1 means no hit, and -2 means any hit
    // near 10 m.
    Num hit;  // -1 none, -2 any
  };
  const std::vector<Case> cases = {
      {"from under the ground", {0, h - kOne, 0}, {kOne, 0, 0}, 0},
      {"down from above", {0, h + 10 * kOne, 0}, {0, -kOne, 0}, -2},
      {"up from 10 km away", {10000 * kOne, 0, 0}, {0, kOne, 0}, -1},
      {"level above the highest ground", {-40 * kOne, 300 * kOne, 0}, {kOne, 0, 0}, -1},
  };
  for (const Case& c : cases) {
    Num nearest = 20000 * kOne;
    const bool hit = parts::terrainRay(land.space(), e, c.from, c.direction, nearest);
    EXPECT_EQ(hit, c.hit != -1) << c.name;
    if (c.hit >= 0) {
      EXPECT_EQ(nearest, c.hit) << c.name;
    } else if (c.hit == -2) {
      // From 10 m above, looking down, the hit should land about 10 m away. A tolerance of an
      // eighth of a metre allows for rounding in the ray march.
      EXPECT_NEAR(nearest, 10 * kOne, kOne / 8) << c.name;
    }
  }
  // Parallel to flat ground, just above it.
  Land level({{"flat", "terrain", "", flat()}});
  Num nearest = 1000 * kOne;
  // The ray starts one unit above flat ground and runs parallel to it. It never crosses the
  // surface, so there is no hit.
  EXPECT_FALSE(parts::terrainRay(level.space(), level.get("flat"), {-40 * kOne, 1, 0}, {kOne, 0, 0},
                                 nearest));
  // A ray from far away, nearly flat, does not wrap into a hit.
  nearest = kNumMax;
  EXPECT_FALSE(parts::terrainRay(level.space(), level.get("flat"), {-500000 * kOne, 10 * kOne, 0},
                                 {kOne, 1, 0}, nearest));
}

TEST(TerrainQueries, ClearanceIsTheDistanceToTheBox) {
  Land land({{"flat", "terrain", "", nums("at", {0, 5 * kOne, 0}) + flat()}});
  const Entity& e = land.get("flat");
  struct Case {
    const char* name;
    Vec3 p;
    Num distance;
  };
  const std::vector<Case> cases = {
      {"on it", {0, 5 * kOne, 0}, 0},
      {"20 m above", {3 * kOne, 25 * kOne, 0}, 20 * kOne},
      {"beside it", {40 * kOne, 5 * kOne, 0}, 8 * kOne},
  };
  for (const Case& c : cases) {
    Num d = -1;
    ASSERT_TRUE(parts::terrainClearance(land.space(), e, c.p, d)) << c.name;
    // A tolerance of 2 units allows for rounding in the distance.
    EXPECT_NEAR(d, c.distance, 2) << c.name;
  }
}

TEST(TerrainQueries, HeightsForVehiclesEndAtTheGrid) {
  Land land(
      {{"flat", "terrain", "", nums("at", {0, 2 * kOne, 0}) + flat()}, {"other", "group", "", {}}});
  const u32 id = land.get("flat").id;
  Num h = 0;
  // x = 32 m is the grid's last column and still has a height. One unit past it falls off the grid
  // and fails.
  EXPECT_TRUE(terrainHeightAt(land.space(), id, 32 * kOne, 0, h));
  EXPECT_EQ(h, 2 * kOne);
  EXPECT_FALSE(terrainHeightAt(land.space(), id, 32 * kOne + 1, 0, h));
  // Id 0 and ids of entities that are not terrains both fail without touching h.
  EXPECT_FALSE(terrainHeightAt(land.space(), 0, 0, 0, h));
  EXPECT_FALSE(terrainHeightAt(land.space(), land.get("other").id, 0, 0, h));
}

TEST(TerrainQueries, WaterOfAHillLake) {
  // A bowl: 4 m all round, 0 in the middle, water at 2 m.
  const Bytes bowl = nums("heights", {4 * kOne, 4 * kOne, 4 * kOne, 4 * kOne, 0, 4 * kOne, 4 * kOne,
                                      4 * kOne, 4 * kOne});
  Land land({{"lake", "terrain", "",
              nums("at", {0, 10 * kOne, 0}) + bowl + nums("water", {2 * kOne}) +
                  nums("waterClarity", {0}) + nums("foam", {10 * kOne})}});
  Sea sea;
  Vec3 local;
  Num depth = 0;
  // The bowl's origin is at 10 m and its water at 2 m, so the sea level is 12 m. The point is one
  // unit above that level, over the 0 m bottom at the centre, so the depth is 2 m and the local
  // position is taken from the terrain's origin.
  ASSERT_TRUE(parts::seaUnder(land.space(), {0, 12 * kOne + 1, 0}, sea, local, depth));
  EXPECT_EQ(depth, 2 * kOne);
  EXPECT_EQ(local, (Vec3{0, 2 * kOne + 1, 0}));
  EXPECT_EQ(sea.level, 12 * kOne);
  EXPECT_EQ(sea.clarity, 205);
  EXPECT_EQ(sea.foam, 16384);
  EXPECT_EQ(sea.windSpeed, 0);
  EXPECT_EQ(sea.waveHeight, 0);
  EXPECT_EQ(sea.depth, 2 * kOne);
  EXPECT_EQ(sea.waterColour[0], 46);
  ASSERT_TRUE(parts::seaUnder(land.space(), {30 * kOne, 12 * kOne, 0}, sea, local, depth));
  // At x = 30 m the bowl's wall rises above the water. The sea is still found there, but the depth
  // comes out negative.
  EXPECT_LT(depth, 0);
  // x = 33 m is past the grid's 32 m edge, so there is no sea under it.
  EXPECT_FALSE(parts::seaUnder(land.space(), {33 * kOne, 12 * kOne, 0}, sea, local, depth));

  bool wet = false;
  Num h = 0;
  ASSERT_TRUE(parts::terrainHeight(land.space(), land.get("lake"), {0, 0, 0}, h, &wet));
  EXPECT_TRUE(wet);

  // Shallow water still reports half a metre of depth for the waves.
  Land pond({{"pond", "terrain", "", flat(nums("water", {kOne / 8}))}});
  ASSERT_TRUE(parts::seaUnder(pond.space(), {0, 0, 0}, sea, local, depth));
  EXPECT_EQ(sea.depth, 2048);
}

TEST(TerrainQueries, TheKeyFollowsTheTerrainAndItsHeightmap) {
  // A 16-byte pool holds one small heightmap at a time. Each new put therefore frees the old one's
  // room and can reuse it.
  Land land({{"ground", "terrain", "", writers::names("heightmap", {"map"})},
             {"gone", "terrain", "", {}},
             {"other", "group", "", {}}},
            16);  // room for one small heightmap: each new version takes the old one's room
  const Space& s = land.space();
  EXPECT_EQ(parts::terrainKey(s, 0), 0u);
  EXPECT_EQ(parts::terrainKey(s, land.get("other").id), 0u);
  const u32 goneId = land.get("gone").id;
  // A terrain without a heightmap still has a nonzero key. Deleting it brings the key back to 0.
  EXPECT_NE(parts::terrainKey(s, goneId), 0u);
  land.apply({{writers::kDelete, "gone"}});
  EXPECT_EQ(parts::terrainKey(s, goneId), 0u);

  const u32 id = land.get("ground").id;
  const u32 first = parts::terrainKey(s, id);
  EXPECT_NE(first, 0u);
  land.apply({{writers::kSet, "ground", nums("at", {kOne, 0, 0})}});
  const u32 moved = parts::terrainKey(s, id);
  EXPECT_NE(moved, first);

  // The heightmap arrives, then comes again with new heights at the same address.
  const Bytes low = writers::writeHeightmap(2, 2, {64, 64, 64, 64});
  ASSERT_TRUE(land.scene.pool.put("map"_h, low.data(), low.size()));
  const u32 arrived = parts::terrainKey(s, id);
  // The key changes as soon as the heightmap lands in the pool, before any step rebuilds the mesh.
  EXPECT_NE(arrived, moved);
  land.scene.step();
  auto& st = *static_cast<terrain::TerrainState*>(land.get("ground").state);
  EXPECT_EQ(st.highest, 64);
  // New versions until one lands in the room the terrain last read.
  u16 top = 64;
  bool reused = false;
  // The loop stops once a new version's bytes sit at the exact address the terrain last read. Even
  // then the key must change and the next step must make the terrain once more, so the key does
  // not depend on the address alone.
  for (int tries = 0; tries < 8 && !reused; ++tries) {
    const u8* read = st.heightmapData;
    const u32 before = parts::terrainKey(s, id);
    top = static_cast<u16>(top + 64);
    const Bytes next = writers::writeHeightmap(2, 2, {top, top, top, top});
    ASSERT_TRUE(land.scene.pool.put("map"_h, next.data(), next.size()));
    reused = land.scene.library.find("map"_h)->bytes == read;
    EXPECT_NE(parts::terrainKey(s, id), before) << tries;
    const u32 makes = st.makes;
    land.scene.step();
    EXPECT_EQ(st.makes, makes + 1) << tries;
    EXPECT_EQ(st.highest, top) << tries;
  }
  EXPECT_TRUE(reused);
  // A heightmap that is not found: flat again.
  land.apply({{writers::kSet, "ground", writers::names("heightmap", {"missing"})}});
  land.scene.step();
  EXPECT_EQ(st.highest, 0);
}

TEST(TerrainQueries, TheCameraKeepsItsNearPlaneClear) {
  // Its own eye 20 m up, looking 40 m away.
  const EntityRow camera = {
      "eye", "camera", "",
      nums("eye", {0, 20 * kOne, 0}, nums("target", {0, 20 * kOne, -40 * kOne}))};
  Land over({{"flat", "terrain", "", flat()}, camera});
  parts::lookThroughCameras(*over.scene.space);
  // Over flat ground the eye is 20 m up, and the near plane comes out at 8192. With no terrain it
  // stays at 1024.
  EXPECT_EQ(over.scene.space->viewNear, 8192);
  Land bare({camera});
  parts::lookThroughCameras(*bare.scene.space);
  EXPECT_EQ(bare.scene.space->viewNear, 1024);
}

TEST(TerrainQueries, TheWalkGridStandsOnTheTerrain) {
  // A 4 m hill in the middle of a 16 m square.
  const Bytes hill =
      nums("size", {16 * kOne}) + nums("heights", {0, 0, 0, 0, 4 * kOne, 0, 0, 0, 0});
  Land land({{"hill", "terrain", "", hill}});
  Space& space = *land.scene.space;
  const Nav* nav = nav::grid(space);
  ASSERT_NE(nav, nullptr);
  const i32 top = nav::cellOf(*nav, {0, 0, 0});
  const Vec3 centre = nav::centreOf(*nav, top);
  // The ground is scanned from 10 m above the centre of the middle cell, which should land on the
  // 4 m hill's top, above 3 m.
  const Num ground =
      space.groundAtScan({centre.x, 10 * kOne, centre.z}, 0, nullptr, 0, nullptr, nullptr, 0);
  EXPECT_GT(ground, 3 * kOne);
  // The walk grid stores that cell's ground height in centimetres.
  EXPECT_EQ(nav->height[top], nav::centimetres(ground));

  // Unchanged, the grid is not built again; a new seed builds it at the next ask.
  const u32 stamp = nav->stamp;
  land.scene.step();
  // A step with no changes keeps the same grid stamp, so the grid was not rebuilt.
  EXPECT_EQ(nav::grid(space)->stamp, stamp);
  land.apply({{writers::kSet, "hill", nums("seed", {2 * kOne})}});
  land.scene.step();
  // Changing the seed marks the grid stale. The next nav::grid call rebuilds it with a new stamp.
  EXPECT_NE(nav::grid(space)->stamp, stamp);
}

}  // namespace zoket::terrain_queries_tests
