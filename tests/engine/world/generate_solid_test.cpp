// Generated parts as solids: what stands on them and what they block, rays that meet them,
// the scene's pick, and the walk grid round box buildings.
#include <gtest/gtest.h>

#include "engine/characters/nav.h"
#include "engine/core/hash.h"
#include "engine/core/pick.h"
#include "engine/world/solid.h"
#include "tests/engine/world/generate_fixture.h"

namespace zoket::generate_solid_tests {

using namespace vk;
using namespace vk::literals;
using generate_fixture::Gens;
using writers::names;
using writers::nums;
using writers::operator+;

// A generator whose parts are set by hand: a 10 u kerb 4 m square, a 3 m wall beside it, and
// a box turned an eighth of a turn.
struct Solid {
  // Every query in these tests reads from this generator's entity, through the scene's space.
  Gens g;
  explicit Solid(writers::Bytes props = {})
      : g({{"g", "generate", "", names("fill", {"none"}, std::move(props))}}) {
    // One part unit is 64 Num, as the cases below multiply by 64. The kerb's top is therefore (5 +
    // 5) * 64 = 640, and its edge is at 128 * 64. The wall spans x from 240 * 64 to 272 * 64 and
    // is (96 + 96) * 64 high.
    g.fill({gen::part(0, 5, 0, 128, 5, 128, 0, 254, gen::kKerb, 0),
            gen::part(256, 96, 0, 16, 96, 128, 0, 0, gen::kWall, 0),
            gen::part(-512, 32, 0, 64, 32, 16, 0, 0, gen::kThing, 32)});
  }
  // Looks at (x, z) from y up to y + reach. height starts at from, so the result stays at from
  // unless a part's top there reaches it or rises above it.
  Num ground(Num x, Num z, Num y, Num reach, Num from = 0, bool* blocked = nullptr,
             Vec3* normal = nullptr) {
    // Starting at from lets a test stand in for a ground height already found elsewhere, as the
    // 700 check below does.
    Num height = from;
    parts::generatedGround(*g.scene.space, g.entity(), {x, y, z}, wrapAdd(y, reach), 2 * kOne,
                           height, blocked, normal);
    return height;
  }
};

TEST(GenerateSolid, GroundStandsOnPartsAndWallsBlock) {
  Solid s;
  const Num reach = kOne / 4;
  struct Case {
    const char* name;
    Num x, z, reach;
    Num height;
    bool blocked;
  };
  // Each case starts at -kOne, so -kOne means nothing was stood on. The wall's top, 192 * 64, is
  // beyond y + reach, so it reports blocked instead of ground. The turned box needs a reach of 2
  // kOne to get from 0 up to its top at 64 * 64.
  const Case cases[] = {
      {"the kerb's middle", 0, 0, reach, 640, false},
      {"exactly on its edge", 128 * 64, 128 * 64, reach, 640, false},
      {"just past its edge", 128 * 64 + 64, 0, reach, -kOne, false},
      {"a 3 m wall blocks", 256 * 64, 0, reach, -kOne, true},
      {"the turned box's long end", -512 * 64 + 2500, -2500, 2 * kOne, 64 * 64, false},
      {"across the turned box's short side", -512 * 64 + 2500, 2500, 2 * kOne, -kOne, false},
  };
  for (const Case& c : cases) {
    bool blocked = false;
    Vec3 normal;
    EXPECT_EQ(s.ground(c.x, c.z, 0, c.reach, -kOne, &blocked, &normal), c.height) << c.name;
    EXPECT_EQ(blocked, c.blocked) << c.name;
  }

  // A top equal to the height found so far still sets the normal.
  Vec3 normal = {1, 2, 3};
  EXPECT_EQ(s.ground(0, 0, 0, reach, 640, nullptr, &normal), 640);
  EXPECT_EQ(normal, (Vec3{0, kOne, 0}));
  // A higher ground found elsewhere stays.
  EXPECT_EQ(s.ground(0, 0, 0, reach, 700), 700);

  // Props given to Solid are added after fill none, in the same row.
  Solid off(nums("solid", {0}));
  EXPECT_EQ(off.ground(0, 0, 0, reach, -kOne), -kOne) << "solid 0 is never ground";
}

TEST(GenerateSolid, RaysMeetTheNearestPart) {
  Solid s;
  const Space& space = *s.g.scene.space;
  struct Case {
    const char* name;
    Vec3 from, direction;
    bool hit;
    Num distance;
    int part;
  };
  // Down onto the kerb is 10 kOne minus its top, 640. Into the wall is 2 kOne to x = 0, then 240 *
  // 64 to the near face. The slanted direction {3, 0, kOne} runs nearly along z. From inside the
  // slab it meets the wall's end face at z = -128 * 64. From x = 300 * 64, which is past the far
  // face at 272 * 64, it never enters the wall.
  const Case cases[] = {
      {"down onto the kerb", {0, 10 * kOne, 0}, {0, -kOne, 0}, true, 10 * kOne - 640, 0},
      {"along x into the wall", {-2 * kOne, kOne, 0}, {kOne, 0, 0}, true, 2 * kOne + 240 * 64, 1},
      {"from inside the wall", {256 * 64, kOne, 0}, {kOne, 0, 0}, true, 0, 1},
      {"parallel to the wall's face, inside its slab",
       {256 * 64, kOne, -4 * kOne},
       {3, 0, kOne},
       true,
       4 * kOne - 128 * 64,
       1},
      {"parallel to the wall's face, beside its slab",
       {300 * 64, kOne, -4 * kOne},
       {3, 0, kOne},
       false,
       0,
       -1},
      {"over everything", {-20 * kOne, 20 * kOne, 0}, {kOne, 0, 0}, false, 0, -1},
  };
  for (const Case& c : cases) {
    // best starts as the farthest distance allowed and is lowered to each nearer hit. part stays
    // -1 when nothing is met.
    Num best = 40 * kOne;
    int part = -1;
    EXPECT_EQ(parts::generatedRay(space, s.g.entity(), c.from, c.direction, best, part), c.hit)
        << c.name;
    EXPECT_EQ(part, c.part) << c.name;
    if (c.hit) {
      EXPECT_NEAR(best, c.distance, 8) << c.name;
    }
  }
}

TEST(GenerateSolid, ATurnedGeneratorTurnsItsSolidParts) {
  Solid s(nums("turn", {90 * kOne}));
  // The wall at +x in its own frame stands at -z in the world.
  bool blocked = false;
  s.ground(0, -256 * 64, 0, kOne / 4, -kOne, &blocked);
  EXPECT_TRUE(blocked);
  blocked = false;
  // The spot where the unturned wall would stand is now empty.
  s.ground(256 * 64, 0, 0, kOne / 4, -kOne, &blocked);
  EXPECT_FALSE(blocked);
  Num best = 40 * kOne;
  int part = -1;
  // A ray from the origin toward -z meets the turned wall, part 1.
  EXPECT_TRUE(
      parts::generatedRay(*s.g.scene.space, s.g.entity(), {0, kOne, 0}, {0, 0, -kOne}, best, part));
  EXPECT_EQ(part, 1);
}

TEST(GenerateSolid, PickAndTheScenesQueriesReportThePart) {
  // One thing, at the origin.
  Gens g({{"camera", "camera", "", nums("at", {0, 10 * kOne, 0}) + nums("tilt", {-90 * kOne})},
          {"g", "generate", "",
           names("pattern", {"scatter"}) + nums("size", {2 * kOne, 2 * kOne}) +
               nums("jitter", {0}) + nums("each", {kOne, kOne, kOne})}});
  // One step runs the generator, so its part exists before the queries.
  g.scene.step();
  Space& space = *g.scene.space;
  int part = -1;
  Num distance = 0;
  const u32 hit =
      space.ray({0, 10 * kOne, 0}, {0, -kOne, 0}, 40 * kOne, 0, &distance, nullptr, &part);
  const gen::GenState& s = g.store();
  EXPECT_EQ(hit, g.entity().id);
  ASSERT_EQ(part, 0);
  // The ray stops at the part's top, (y + halfY) * 64, having started 10 kOne above the origin.
  EXPECT_EQ(distance, 10 * kOne - (s.parts[part].y + s.parts[part].halfY) * 64);
  Pick pick;
  // The camera is 10 kOne up and tilted -90, so it looks straight down. Screen point (0, 0)
  // therefore picks the thing at the origin.
  ASSERT_TRUE(space.pick(0, 0, kOne, pick));
  EXPECT_EQ(pick.id, g.entity().id);
  EXPECT_EQ(pick.part, part);
  // Ground found from above is the thing's top, kOne here.
  EXPECT_EQ(space.groundAt({0, 10 * kOne, 0}, 0, nullptr, 0, nullptr, nullptr, 0), kOne);
}

TEST(GenerateSolid, TheWalkGridBlocksRoundBuildingsAndRebuildsOnARemake) {
  Gens g({{"g", "generate", "", nums("height", {6 * kOne, 6 * kOne})}});
  Space& space = *g.scene.space;
  Nav* nav = nav::grid(space);
  ASSERT_NE(nav, nullptr);
  const gen::Part& p = g.store().parts[0];
  // A point 40 part units outside the building's -x face, level with its centre in z.
  const Vec3 beside = {(p.x - p.halfX - 40) * 64, 0, p.z * 64};
  // The cell is still blocked even though the point lies outside the part's own box.
  EXPECT_EQ(nav->blocked[nav::cellOf(*nav, beside)], 1);
  const Vec3 street = {0, 0, 0};
  EXPECT_EQ(nav->blocked[nav::cellOf(*nav, street)], 0);
  // The stamp is kept so the grid rebuilt after the reseed can be told apart.
  const u32 stamp = nav->stamp;
  ASSERT_TRUE(g.set("g", nums("seed", {4 * kOne})));
  g.scene.step();
  nav = nav::grid(space);
  ASSERT_NE(nav, nullptr);
  EXPECT_NE(nav->stamp, stamp);
}

}  // namespace zoket::generate_solid_tests
