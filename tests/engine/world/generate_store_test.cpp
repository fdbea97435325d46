// The store of generated parts: the record's clamps, growth, the bucket index, the queries
// scripts and the walk grid make of generators and builds, and the stamp.
#include <gtest/gtest.h>

#include "engine/core/hash.h"
#include "engine/world/levels.h"
#include "engine/world/solid.h"
#include "tests/engine/world/generate_fixture.h"

namespace zoket::generate_store_tests {

using namespace vk;
using namespace vk::literals;
using generate_fixture::Gens;
using writers::names;
using writers::nums;
using writers::operator+;

// A generator that makes nothing: a grid of empty blocks without kerbs.
writers::EntityRow empty(const char* name = "g", writers::Bytes more = {}) {
  // Extra props follow fill none in the same row.
  return {name, "generate", "", names("fill", {"none"}, std::move(more))};
}

// Positions and halves clamp to -32767..32767, so -40000 becomes -32767 and 40000 becomes 32767. A
// negative half such as -5 passes unchanged.
TEST(GenerateStore, PartsClampTheirNumbersAndKeepTheirBytes) {
  const gen::Part p = gen::part(-40000, 40000, -32767, 32767, 5, -5, 2, 254, 3, 17);
  EXPECT_EQ(p.x, -32767);
  EXPECT_EQ(p.y, 32767);
  EXPECT_EQ(p.z, -32767);
  EXPECT_EQ(p.halfX, 32767);
  EXPECT_EQ(p.halfY, 5);
  EXPECT_EQ(p.halfZ, -5);
  EXPECT_EQ(p.shape, 2);
  EXPECT_EQ(p.colour, 254);
  EXPECT_EQ(p.kind, 3) << "kind comes before turned among the arguments";
  EXPECT_EQ(p.turned, 17);
}

TEST(GenerateStore, RoomSetsWantedAndGrows) {
  struct Case {
    const char* name;
    i32 first;  // 0: the store as made
    i32 n;
    u16 wanted, room;
  };
  // From the store as made, n of 0 or 1 leaves room at 1024. wanted is at least 1 and at most
  // 4096. Growth takes the larger of n and twice the old room, capped at 4096. So 100 grows to 200
  // for 150, while 3000 would double to 6000 and stops at 4096.
  const Case cases[] = {
      {"0 wants 1", 0, 0, 1, 1024},
      {"1 wants 1", 0, 1, 1, 1024},
      {"5000 wants 4096", 0, 5000, 4096, 4096},
      {"100 to 150 doubles", 100, 150, 150, 200},
      {"3000 to 3500 stops at 4096", 3000, 3500, 3500, 4096},
      {"within room keeps the arrays", 100, 60, 60, 100},
  };
  for (const Case& c : cases) {
    Gens g({empty()});
    gen::GenState& s = g.store();
    if (c.first != 0) {
      // A fresh store makes the first call set room to exactly first, as the 100 → 200 case shows.
      s = gen::GenState{};
      ASSERT_TRUE(gen::room(*g.scene.space, s, c.first)) << c.name;
    }
    const gen::Part* before = s.parts;
    ASSERT_TRUE(gen::room(*g.scene.space, s, c.n)) << c.name;
    EXPECT_EQ(s.wanted, c.wanted) << c.name;
    EXPECT_EQ(s.room, c.room) << c.name;
    // No growth was needed, so the same array must still be in use.
    if (c.n <= c.first) {
      EXPECT_EQ(s.parts, before) << c.name;
    }
  }
}

TEST(GenerateStore, IndexCellsBoundsAndRadius) {
  struct Case {
    const char* name;
    std::vector<gen::Part> parts;
    i32 cell, originX, originZ, radius;
  };
  // A flat part centred at (x, z) with equal x and z halves.
  const auto at = [](i32 x, i32 z, i32 half = 1, u8 turned = 0) {
    return gen::part(x, 0, z, half, 1, half, 0, 0, 0, turned);
  };
  // Bounds run from the lowest x - half to the highest x + half. Parts at 0 and 1020 with half 1
  // span -1..1021, which is 1022 units, and the cell stays 64. One unit more gives 65, and a 4096
  // span gives 257. A turned part counts with a reach of 141 for halves 100 and 40.
  const std::vector<Case> cases = {
      {"empty", {}, 64, 0, 0, 0},
      {"span 1022", {at(0, 0), at(1020, 0)}, 64, -1, -1, 1},
      {"span 1023", {at(0, 0), at(1021, 0)}, 65, -1, -1, 1},
      {"span 4096", {at(0, 0), at(0, 4094)}, 257, -1, -1, 1},
      {"a turned part's footprint",
       {gen::part(0, 0, 0, 100, 1, 40, 0, 0, 0, 9)},
       64,
       -141,
       -141,
       141},
  };
  for (const Case& c : cases) {
    Gens g({empty()});
    gen::GenState& s = g.store();
    ASSERT_TRUE(gen::room(*g.scene.space, s, 8));
    // Count is reset so only this case's parts are indexed.
    s.count = 0;
    for (const gen::Part& p : c.parts) s.parts[s.count++] = p;
    gen::index(s);
    EXPECT_EQ(s.cell, c.cell) << c.name;
    EXPECT_EQ(s.originX, c.originX) << c.name;
    EXPECT_EQ(s.originZ, c.originZ) << c.name;
    EXPECT_EQ(s.radius, c.radius) << c.name;
    // Every part lies in exactly one bucket list, in rising order.
    std::vector<int> seen(s.count, 0);
    // Each head starts a list chained through next until kEnd.
    for (u16 head : s.heads) {
      int last = -1;
      for (u16 i = head; i != gen::kEnd; i = s.next[i]) {
        ASSERT_LT(i, s.count) << c.name;
        EXPECT_GT(static_cast<int>(i), last) << c.name;
        last = i;
        seen[i] += 1;
      }
    }
    for (int n : seen) EXPECT_EQ(n, 1) << c.name;
    // Only the empty case checks ground, since no part lists exist to stand on.
    if (c.parts.empty()) {
      Num height = -kOne;
      parts::generatedGround(*g.scene.space, g.entity(), {0, 0, 0}, kOne, kOne, height, nullptr,
                             nullptr);
      EXPECT_EQ(height, -kOne) << "an empty store is no ground";
    }
  }
}

TEST(GenerateStore, ScriptsListAGeneratorsPartsInTheWorld) {
  // The generator is placed at x = 10 kOne and turned a quarter. Part 0 lies 64 part units along
  // the generator's own x, which ends up at -z in the world.
  Gens g({{"g", "generate", "", nums("at", {10 * kOne, 0, 0}) + nums("turn", {90 * kOne})}});
  g.fill({gen::part(64, 32, 0, 64, 32, 16, 0, 0, 3, 0), gen::part(0, 0, 0, 1, 1, 1, 0, 0, 0, 0)});
  const Space& s = *g.scene.space;
  const u32 id = g.entity().id;
  EXPECT_EQ(generatedCount(s, id), 2);
  Vec3 centre, size;
  int kind = -1;
  ASSERT_TRUE(generatedPart(s, id, 0, centre, size, kind));
  EXPECT_NEAR(centre.x, 10 * kOne, 2);
  EXPECT_EQ(centre.y, 32 * 64);
  EXPECT_NEAR(centre.z, -kOne * 64 * 64 / kOne, 2) << "turned a quarter about up";
  // The size is the full extent, half * 2 * 64, so halfX 64 becomes 64 * 128.
  EXPECT_EQ(size, (Vec3{64 * 128, 32 * 128, 16 * 128})) << "along the part's own axes";
  EXPECT_EQ(kind, 3);
  // Valid indices are 0 to count - 1.
  EXPECT_FALSE(generatedPart(s, id, 2, centre, size, kind)) << "i equal to count";
  EXPECT_FALSE(generatedPart(s, id, -1, centre, size, kind));
  // Ids with no generated parts answer 0.
  EXPECT_EQ(generatedCount(s, 0), 0);
  EXPECT_EQ(generatedCount(s, 12345), 0);
}

TEST(GenerateStore, BuildsAndOtherKindsAnswerThroughTheSameQueries) {
  // The scene gets an arena of 16 << 20 bytes. The c line names colour r for the two boxes that
  // follow.
  fixtures::Scene scene(16 << 20);
  ASSERT_TRUE(
      scene.load({{"b", "build", "",
                   writers::text("plan", "c r ff0000\nbox 0 0 0 2 1 1 r\nbox 4 0 0 1 1 1 r\n")},
                  {"empty", "build", "", writers::text("plan", "")},
                  {"cam", "camera", "", {}}}));
  const Space& s = *scene.space;
  EXPECT_EQ(generatedCount(s, scene.find("b")->id), 2);
  EXPECT_EQ(generatedCount(s, scene.find("empty")->id), 0);
  EXPECT_EQ(generatedCount(s, scene.find("cam")->id), 0);
  Vec3 centre, size;
  // kind starts at 7, so reading 0 proves the call wrote it.
  int kind = 7;
  ASSERT_TRUE(generatedPart(s, scene.find("b")->id, 0, centre, size, kind));
  // Plan units read as 1024 Num here. The box at corner 0 with size 2, 1, 1 has centre 0 + 2048 /
  // 2 = 1024 on x.
  EXPECT_EQ(centre, (Vec3{1024, 512, 512}));
  EXPECT_EQ(size, (Vec3{2048, 1024, 1024}));
  EXPECT_EQ(kind, 0);
  EXPECT_FALSE(generatedPart(s, scene.find("cam")->id, 0, centre, size, kind));
}

TEST(GenerateStore, TheStampFollowsEveryFinish) {
  Gens g({empty()});
  const gen::GenState& s = g.store();
  ASSERT_EQ(s.count, 0);
  ASSERT_EQ(s.finishes, 1u);
  EXPECT_EQ(parts::generatedStamp(g.entity()), 0x9e3779b1u ^ s.madeFrom);
  // The same parts made again still change the stamp.
  const u32 first = parts::generatedStamp(g.entity());
  // fill none makes no parts, so the reseed remakes the same empty store. Only finishes and the
  // stamp tell the two makes apart.
  ASSERT_TRUE(g.set("g", nums("seed", {2 * kOne})));
  g.scene.step();
  EXPECT_EQ(s.finishes, 2u);
  EXPECT_NE(parts::generatedStamp(g.entity()), first);
}

TEST(GenerateStore, ARefusedGrowthKeepsTheOldPartsDrawnAndSolid) {
  // The arena is 1 << 20 bytes, and a scatter of at most 10 makes 10 parts.
  Gens g({{"g", "generate", "", nums("most", {10 * kOne}, names("pattern", {"scatter"}))}},
         1 << 20);
  const gen::GenState& s = g.store();
  ASSERT_EQ(s.count, 10);
  const gen::Part first = s.parts[0];
  // Leave the arena too little for 4096 parts.
  Arena& arena = *g.scene.space->arena;
  // Everything but 1024 bytes of the arena is taken.
  ASSERT_NE(arena.take(arena.room() - 1024, 1), nullptr);
  const u32 shortBefore = arena.shortfalls;
  // Asking for 4096 parts needs growth that the arena cannot give.
  ASSERT_TRUE(g.set("g", nums("most", {4096 * kOne})));
  g.scene.step();
  // The refusal is counted as a shortfall, and the store keeps its count, wanted and finish count.
  // The first make's chunks and draw instances stay.
  EXPECT_GT(arena.shortfalls, shortBefore);
  EXPECT_EQ(s.count, 10);
  EXPECT_EQ(s.wanted, 10);
  EXPECT_EQ(s.finishes, 1u);
  EXPECT_GT(s.chunkCount, 0);
  EXPECT_GT(g.draw().instanceCount, 0);
  Num height = -kOne;
  // Searching from 0 upward over the first part's centre still finds its top.
  parts::generatedGround(*g.scene.space, g.entity(), {first.x * 64, 0, first.z * 64}, 8 * kOne,
                         kOne, height, nullptr, nullptr);
  EXPECT_EQ(height, (first.y + first.halfY) * 64);
}

}  // namespace zoket::generate_store_tests
