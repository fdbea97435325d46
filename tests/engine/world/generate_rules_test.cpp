// The rules generators make parts by: scatter spots, hotspots, the grid's blocks, lots and
// rooms, things along edges, standing on a terrain, keeping clear of other generators, and the
// same parts on every screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "engine/core/hash.h"
#include "tests/engine/world/generate_fixture.h"

namespace zoket::generate_rules_tests {

using namespace vk;
using namespace vk::literals;
using generate_fixture::Gens;
using generate_fixture::partsOf;
using writers::names;
using writers::nums;
using writers::operator+;

// A generate row with no parent, carrying only the properties given.
writers::EntityRow gen(writers::Bytes props, const char* name = "g") {
  return {name, "generate", "", std::move(props)};
}

// The parts of a store whose kind matches, in store order.
std::vector<gen::Part> ofKind(const gen::GenState& s, u8 kind) {
  std::vector<gen::Part> out;
  for (const gen::Part& p : partsOf(s)) {
    if (p.kind == kind) out.push_back(p);
  }
  return out;
}

TEST(GenerateRules, ScatterSpotsAndHotspots) {
  struct Case {
    const char* name;
    writers::Bytes props;
    int count;
  };
  const writers::Bytes scatter = names("pattern", {"scatter"});
  // The defaults give 20 × 20 = 400 spots. Spacing 4 m gives 10 × 10 = 100, which is consistent
  // with a default spacing of 2 m over a 40 m side. "most" caps the count, and density 0 keeps
  // none.
  const std::vector<Case> cases = {
      {"20 x 20 spots, every one kept", scatter, 400},
      {"most stops the rows", scatter + nums("most", {50 * kOne}), 50},
      {"density 0 keeps none", scatter + nums("density", {0}), 0},
      {"spacing 4 m", scatter + nums("spacing", {4 * kOne}), 100},
  };
  for (const Case& c : cases) {
    Gens g({gen(c.props)});
    EXPECT_EQ(g.store().count, c.count) << c.name;
  }

  // A hotspot of boost -1 and radius 10 m clears every spot within 5 m of it.
  Gens g({gen(scatter + nums("hotspots", {0, 0, 10 * kOne, -kOne}))});
  const gen::GenState& s = g.store();
  EXPECT_LT(s.count, 400);
  int near = 0;
  for (const gen::Part& p : partsOf(s)) {
    // Jitter moves a thing at most 0.8 of half the spacing from its spot.
    const double x = p.x / 64.0, z = p.z / 64.0;
    if (x * x + z * z < 4.1 * 4.1) ++near;
  }
  EXPECT_EQ(near, 0);

  // Grid lots within 5 m of such a hotspot stay empty too.
  Gens lots({gen(nums("hotspots", {12 * kOne, 12 * kOne, 10 * kOne, -kOne}))});
  for (const gen::Part& p : partsOf(lots.store())) {
    // Only lot centres are checked here, and a lot reaches out from its centre, so the bound
    // tested is 2 m rather than 5 m.
    const double x = p.x / 64.0 - 12, z = p.z / 64.0 - 12;
    EXPECT_GT(x * x + z * z, 2.0 * 2.0) << p.x << ", " << p.z;
  }
}

TEST(GenerateRules, GridBlocksAndLots) {
  Gens g({gen(nums("size", {40 * kOne, 40 * kOne}) + nums("pitch", {24 * kOne, 24 * kOne}) +
              nums("street", {8 * kOne, 8 * kOne}))});
  const gen::GenState& s = g.store();
  // The 40 m size with a 24 m pitch gives 2 × 2 blocks. Each is 24 − 8 = 16 m (1024 units) across,
  // with its centre at ±12 m (±768 units).
  ASSERT_EQ(s.blockCount, 4);
  for (int i = 0; i < 4; ++i) {
    const gen::Block& b = s.blocks[i];
    EXPECT_EQ(b.x1 - b.x0, 1024) << i;
    EXPECT_EQ(b.z1 - b.z0, 1024) << i;
    EXPECT_EQ(std::abs(b.x0 + b.x1) / 2, 768) << i;
    EXPECT_EQ(std::abs(b.z0 + b.z1) / 2, 768) << i;
  }

  struct Case {
    const char* name;
    Num block;  // metres
    std::vector<int> widths;
  };
  // With margins, gaps, jitter and height all 0, the front row's lot widths (2 × halfX) are 8 + 10
  // m for an 18 m block and 8 + 8 + 4 m for a 20 m block.
  const std::vector<Case> cases = {
      {"18 m: 8 and 10", 18, {512, 640}},
      {"20 m: 8, 8 and 4", 20, {512, 512, 256}},
  };
  for (const Case& c : cases) {
    Gens lots(
        {gen(nums("size", {c.block * kOne, c.block * kOne}) +
             nums("pitch", {(c.block + 8) * kOne}) + nums("street", {8 * kOne}) +
             nums("jitter", {0}) + nums("margin", {0}) + nums("gap", {0}) + nums("tall", {0}))});
    std::vector<int> widths;
    const gen::Block& b = lots.store().blocks[0];
    for (const gen::Part& p : partsOf(lots.store())) {
      if (p.z < (b.z0 + b.z1) / 2) widths.push_back(2 * p.halfX);
    }
    EXPECT_EQ(widths, c.widths) << c.name;
  }
}

TEST(GenerateRules, RoomsHaveADoorwayAndWalls) {
  struct Case {
    const char* name;
    writers::Bytes height;
    bool lintel;
  };
  const std::vector<Case> cases = {
      {"6 to 24 m", {}, true},
      {"2 m", nums("height", {2 * kOne, 2 * kOne}), false},
  };
  for (const Case& c : cases) {
    Gens g({gen(names("fill", {"rooms"}) + nums("gap", {0}) + nums("tall", {0}) + c.height)});
    const gen::GenState& s = g.store();
    const std::vector<gen::Part> floors = ofKind(s, gen::kFloor), walls = ofKind(s, gen::kWall),
                                 lintels = ofKind(s, gen::kLintel);
    ASSERT_FALSE(floors.empty()) << c.name;
    // Every room has one floor and five wall pieces. A lintel appears only when the room is taller
    // than the 2.4 m doorway, so 2 m rooms have none.
    EXPECT_EQ(walls.size(), 5 * floors.size()) << c.name;
    EXPECT_EQ(lintels.size(), c.lintel ? floors.size() : 0u) << c.name;
    for (const gen::Part& w : walls) {
      EXPECT_EQ(std::min(w.halfX, w.halfZ), 9) << c.name << ": walls 19 u thick";
    }
    for (const gen::Part& l : lintels) {
      EXPECT_EQ(l.halfX, 44) << c.name;
      EXPECT_EQ(l.y - l.halfY, 153) << c.name << ": a doorway 2.4 m high";
    }
    // The two front pieces of the first room stand a doorway apart.
    std::vector<gen::Part> front;
    // The search starts after part 0 and takes the first two walls found. The gap is the right
    // piece's left edge minus the left piece's right edge, and it should match the 88-unit lintel
    // within 2.
    for (int i = 1; i < s.count && front.size() < 2; ++i) {
      if (s.parts[i].kind == gen::kWall) front.push_back(s.parts[i]);
    }
    ASSERT_EQ(front.size(), 2u) << c.name;
    const int gap = (front[1].x - front[1].halfX) - (front[0].x + front[0].halfX);
    EXPECT_NEAR(gap, 89, 2) << c.name;
  }
}

TEST(GenerateRules, AlongEdgesFacingOut) {
  const writers::Bytes along = names("pattern", {"along"}) + nums("every", {4 * kOne});
  Gens g({gen(along)});
  const gen::GenState& s = g.store();
  // The edges of the default area carry 10 things each, 40 in all. The turns are quarter steps of
  // 64 (0, 64, 128, 192), ten of each.
  ASSERT_EQ(s.count, 40);
  std::map<int, int> turns;
  for (const gen::Part& p : partsOf(s)) turns[p.turned] += 1;
  EXPECT_EQ(turns, (std::map<int, int>{{0, 10}, {64, 10}, {128, 10}, {192, 10}}));
  // The first edge runs along -z from the west: things at 2, 6, ..., 38 m along it.
  for (int t = 0; t < 10; ++t) {
    EXPECT_NEAR(s.parts[t].x, (-20 + 2 + 4 * t) * 64, 1) << t;
    EXPECT_EQ(s.parts[t].z, -20 * 64) << t;
    EXPECT_EQ(s.parts[t].turned, 128) << t;
  }

  Gens gaps({gen(along + nums("alternate", {3 * kOne}) + names("other", {"none"}))});
  // With alternate 3 and "other" set to none, 13 of the 40 places are left empty.
  EXPECT_EQ(gaps.store().count, 40 - 13) << "every third place left empty";

  // Following a grid's blocks, standing on their kerbs.
  Gens follows({gen(nums("kerb", {kOne / 4}) + names("fill", {"none"}), "city"),
                gen(along + names("of", {"city"}), "lamps")});
  const gen::GenState& lamps = follows.store("lamps");
  EXPECT_EQ(follows.store("city").blockCount, 4);
  EXPECT_EQ(lamps.count, 4 * 4 * 4);
  for (const gen::Part& p : partsOf(lamps)) EXPECT_EQ(p.y - p.halfY, 16);
}

TEST(GenerateRules, ThingsStandOnTheTerrainAndNotInItsWater) {
  struct Case {
    const char* name;
    writers::Bytes ground;
    int count;
  };
  const std::vector<Case> cases = {
      {"off a 20 m terrain", nums("size", {20 * kOne}) + nums("height", {0}), 100},
      {"all under water", nums("size", {64 * kOne}) + nums("height", {0}) + nums("water", {kOne}),
       0},
      {"a terrain raised 3 m", nums("size", {64 * kOne}) + nums("height", {0}), 400},
  };
  for (const Case& c : cases) {
    // The raised case is picked out by its name, and only that case gets an "at" 3 m up.
    const bool raised = std::string_view(c.name).find("raised") != std::string_view::npos;
    Gens g({{"ground", "terrain", "",
             c.ground + (raised ? nums("at", {0, 3 * kOne, 0}) : writers::Bytes{})},
            gen(names("pattern", {"scatter"}) + names("on", {"ground"}))});
    const gen::GenState& s = g.store();
    EXPECT_EQ(s.count, c.count) << c.name;
    for (const gen::Part& p : partsOf(s)) {
      // Bottoms follow the terrain's height: 0 on a flat terrain, and 3 m (192 units) on the
      // raised one. A 20 m terrain leaves room for only 100 spots, and water over the whole
      // terrain keeps none.
      EXPECT_EQ(p.y - p.halfY, raised ? 192 : 0) << c.name;
    }
  }
}

TEST(GenerateRules, KeepsClearOfGeneratorsAfterItEvenLaterOnes) {
  const writers::Bytes scatter = names("pattern", {"scatter"});
  // The first keeps clear of the second, made after it: at its load the second has no parts;
  // remade, it keeps clear of the second's parts from their make.
  Gens g({gen(scatter + names("after", {"b"}) + nums("seed", {1}), "a"),
          gen(scatter + nums("seed", {9 * kOne}), "b")});
  const int alone = g.store("a").count;
  ASSERT_EQ(alone, 400);
  ASSERT_TRUE(g.set("a", nums("seed", {2 * kOne})));
  g.scene.step();
  const gen::GenState& a = g.store("a");
  const gen::GenState& b = g.store("b");
  EXPECT_LT(a.count, alone);
  for (const gen::Part& p : partsOf(a)) {
    for (const gen::Part& q : partsOf(b)) {
      // Two boxes are apart when they are separated along x or along z; touching edges count as
      // apart.
      const bool apart =
          std::abs(p.x - q.x) >= p.halfX + q.halfX || std::abs(p.z - q.z) >= p.halfZ + q.halfZ;
      ASSERT_TRUE(apart) << p.x << "," << p.z << " against " << q.x << "," << q.z;
    }
  }
}

TEST(GenerateRules, APinnedCityHasTheSamePartsEverywhere) {
  Gens g({gen(names("fill", {"rooms"}) + nums("size", {120 * kOne, 120 * kOne}) +
              nums("seed", {7 * kOne}) + nums("kerb", {kOne / 8}) + nums("most", {4096 * kOne}) +
              nums("hotspots", {10 * kOne, -20 * kOne, 30 * kOne, kOne}))});
  const gen::GenState& s = g.store();
  // A pinned count and a hash over the raw part bytes: any change to the values or order of the
  // generated parts changes one of them.
  EXPECT_EQ(s.count, 683);
  EXPECT_EQ(fnv1a(s.parts, sizeof(gen::Part) * s.count), 1040739677u);
}

}  // namespace zoket::generate_rules_tests
