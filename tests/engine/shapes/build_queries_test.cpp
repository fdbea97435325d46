// What other code asks of a build: ground over its columns and slopes, rays through its cells,
// its blocks one by one, its sockets, its stamp, and smashing it from a script.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/hash.h"
#include "engine/core/props.h"
#include "engine/core/space.h"
#include "engine/shapes/build.h"
#include "engine/shapes/sockets.h"
#include "tests/support/scenes.h"
#include "tools/writers/scene_writer.h"

namespace vk::build::query_tests {

namespace {

// Loads a scene with one entity named b of the given kind, writing the plan text and any extra
// props into that entity's one record, and keeps e pointing at it for the queries below.
struct Asked {
  fixtures::Scene scene{16 << 20};
  Entity* e = nullptr;

  explicit Asked(const std::string& plan, const writers::Bytes& more = {},
                 const char* kind = "build") {
    EXPECT_TRUE(scene.load(writers::writeScene(
        {{"b", kind, "", writers::operator+(writers::text("plan", plan), more)}})));
    e = scene.find("b");
  }
  // The ground under (x, z) in metres, from the height given.
  Num ground(double x, double y, double z, Num most, Num head, Num from, bool* wall = nullptr,
             Vec3* normal = nullptr) const {
    // The height is passed in and out: builtGround changes it only when it finds ground better
    // than what it holds, so from acts as the best height found so far.
    Num height = from;
    parts::builtGround(*scene.space, *e, {writers::num(x), writers::num(y), writers::num(z)}, most,
                       head, height, wall, normal);
    return height;
  }
};

// A start far below any block, so getting it back unchanged means no ground was found.
constexpr Num kBelow = -1000000;

TEST(BuildQueries, GroundIsTheHighestBlockTopNotAboveTheMost) {
  // Three layers at x 0; a gap at x 1; one layer at x 2. Cells of 1 m.
  Asked a("unit 1\nc r ff0000\nbox 0 0 0 1 3 1 r\nbox 2 0 0 1 1 1 r\n");
  EXPECT_EQ(a.ground(1.5, 5, 0.5, 100 * kOne, 0, kBelow), kBelow) << "over the gap";
  EXPECT_EQ(a.ground(0.5, 5, 0.5, 100 * kOne, 0, kBelow), 3 * kOne);
  // With most just over 2 m, the 3 m top of the column is out of reach, so the ground is the 2 m
  // layer top under it.
  EXPECT_EQ(a.ground(0.5, 5, 0.5, 2 * kOne + 100, 0, kBelow), 2 * kOne);
  EXPECT_EQ(a.ground(0.5, 5, 0.5, 100 * kOne, 0, 4 * kOne), 4 * kOne) << "a better height stays";
  bool wall = false;
  // Standing at 0.5 m with a 2 m head, the ground is the 1 m top, and the layer starting at 1 m
  // falls within the head, so wall is set.
  EXPECT_EQ(a.ground(0.5, 0.5, 0.5, kOne, 2 * kOne, kBelow, &wall), kOne);
  EXPECT_TRUE(wall) << "the second layer starts below the head";
  wall = false;
  // With a head of a quarter metre, the layer starting at 1 m is not reached, so wall stays false.
  a.ground(0.5, 0.5, 0.5, kOne, kOne / 4, kBelow, &wall);
  EXPECT_FALSE(wall);
  EXPECT_EQ(a.ground(-0.5, 5, 0.5, 100 * kOne, 0, kBelow), kBelow) << "outside the build";

  // solid 0 takes the build out of ground queries but not out of rays.
  Asked off("unit 1\nc r ff0000\nbox 0 0 0 1 3 1 r\n", writers::nums("solid", {0}));
  EXPECT_EQ(off.ground(0.5, 5, 0.5, 100 * kOne, 0, kBelow), kBelow);
  Num best = 100 * kOne;
  int block = -1;
  EXPECT_TRUE(parts::builtRay(*off.scene.space, *off.e,
                              {writers::num(0.5), 10 * kOne, writers::num(0.5)}, {0, -kOne, 0},
                              best, block))
      << "rays meet it all the same";
}

TEST(BuildQueries, ASlopeRisesAcrossItsBlock) {
  // A slope 4 m long and 2 m high rising toward +x: at x 1 its top is 2 × 1/4 = 0.5 m, and at x 3
  // it is 2 × 3/4 = 1.5 m.
  Asked a("unit 1\nc r ff0000\nslope 0 0 0 4 2 1 r e\n");
  Vec3 normal;
  const Num quarter = a.ground(1, 5, 0.5, 100 * kOne, 0, kBelow, nullptr, &normal);
  const Num three = a.ground(3, 5, 0.5, 100 * kOne, 0, kBelow);
  EXPECT_EQ(quarter, kOne / 2);
  EXPECT_EQ(three, 3 * kOne / 2);
  EXPECT_LT(normal.x, 0) << "leaning toward -x";
  EXPECT_GT(normal.y, 0);
  EXPECT_EQ(normal.z, 0);
}

TEST(BuildQueries, RaysMeetTheFirstOwnedCell) {
  Asked a("unit 1\nc r ff0000\nbox 0 0 0 1 1 1 r\nbox 3 0 0 1 1 1 r\n");
  const Space& s = *a.scene.space;
  // best is the limit passed in, and distance is what it must become on a hit; on a miss best must
  // come back untouched and block must stay -1.
  struct Case {
    const char* what;
    Vec3 from, dir;
    Num best;
    bool hit;
    Num distance;
    int block;
  } cases[] = {
      {"from inside a block", {kOne / 2, kOne / 2, kOne / 2}, {kOne, 0, 0}, 100 * kOne, true, 0, 0},
      {"along x from outside",
       {-2 * kOne, kOne / 2, kOne / 2},
       {kOne, 0, 0},
       100 * kOne,
       true,
       2 * kOne,
       0},
      {"back along x",
       {10 * kOne, kOne / 2, kOne / 2},
       {-kOne, 0, 0},
       100 * kOne,
       true,
       6 * kOne,
       1},
      {"down onto the second",
       {3 * kOne + 100, 5 * kOne, kOne / 2},
       {0, -kOne, 0},
       100 * kOne,
       true,
       4 * kOne,
       1},
      {"through the gap", {2 * kOne, 5 * kOne, kOne / 2}, {0, -kOne, 0}, 100 * kOne, false, 0, -1},
      {"parallel and outside",
       {-2 * kOne, 3 * kOne, kOne / 2},
       {kOne, 0, 0},
       100 * kOne,
       false,
       0,
       -1},
      {"farther than best", {-2 * kOne, kOne / 2, kOne / 2}, {kOne, 0, 0}, kOne, false, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Num best = c.best;
    int block = -1;
    EXPECT_EQ(parts::builtRay(s, *a.e, c.from, c.dir, best, block), c.hit);
    EXPECT_EQ(block, c.block);
    // Example: going back along x from 10 m meets block 1's face at x 4, so the distance is 6 m.
    EXPECT_EQ(best, c.hit ? c.distance : c.best);
  }
}

TEST(BuildQueries, BlocksOneByOneAndTheirSockets) {
  // Cells default to 0.25 m, or 1024 units, so block 0, which is 2 × 1 × 1 cells, has its centre
  // at {1024, 512, 512} and a size of {2048, 1024, 1024}.
  Asked a(
      "c r ff0000\nbox 0 0 0 2 1 1 r\nbox 4 0 0 1 1 1 r\nsocket gun 1.5 2 0 left for hardpoint\n");
  const Space& s = *a.scene.space;
  const u32 id = a.e->id;
  EXPECT_EQ(builtCount(s, id), 2);
  // Id 0 and an id that names no entity both give -1.
  EXPECT_EQ(builtCount(s, 0), -1);
  EXPECT_EQ(builtCount(s, 12345), -1);
  Vec3 centre, size;
  // gone starts at 7, so reading 0 proves builtPart wrote it.
  int gone = 7;
  ASSERT_TRUE(builtPart(s, id, 0, centre, size, gone));
  EXPECT_EQ(centre, (Vec3{1024, 512, 512}));
  EXPECT_EQ(size, (Vec3{2048, 1024, 1024}));
  EXPECT_EQ(gone, 0);
  EXPECT_FALSE(builtPart(s, id, 2, centre, size, gone));
  EXPECT_FALSE(builtPart(s, id, -1, centre, size, gone));

  const u32 before = parts::builtStamp(*a.e);
  EXPECT_NE(before, 0u);
  // The smash point at x 4.5 cells lies inside block 1; the stamp changes only after a step.
  ASSERT_TRUE(smashBuilt(*a.scene.space, id, {4 * 1024 + 512, 512, 512}, 100));
  a.scene.step();
  EXPECT_NE(parts::builtStamp(*a.e), before);
  EXPECT_EQ(builtCount(s, id), 2) << "a knocked-out block keeps its index";
  ASSERT_TRUE(builtPart(s, id, 1, centre, size, gone));
  // A knocked-out block reports a zero size and gone as -1.
  EXPECT_EQ(size, (Vec3{0, 0, 0}));
  EXPECT_EQ(gone, -1);

  parts::LocalSocket out[2];
  // Even with room for none, the call returns how many sockets there are.
  EXPECT_EQ(parts::builtLocalSockets(*a.e, out, 0), 1);
  ASSERT_EQ(parts::builtLocalSockets(*a.e, out, 2), 1);
  EXPECT_EQ(out[0].name, fnv1a("gun"));
  EXPECT_EQ(out[0].role, fnv1a("hardpoint"));
  EXPECT_EQ(out[0].position, (Vec3{1536, 2048, 0})) << "1.5 cells of 0.25 m";
  // The word left turns forward from its default to -x.
  EXPECT_EQ(out[0].forward, (Vec3{-kOne, 0, 0}));
  EXPECT_EQ(out[0].up, (Vec3{0, kOne, 0}));
}

TEST(BuildQueries, SmashListsHaveTheirLimits) {
  const struct {
    const char* kind;
    int most;
  } cases[] = {{"build", kMaxSmashes}, {"clay", kMaxClaySmashes}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    Asked a("", {}, c.kind);
    for (int i = 0; i < c.most; ++i) {
      ASSERT_TRUE(smashBuilt(*a.scene.space, a.e->id, {i * kOne, 0, 0}, kOne)) << i;
    }
    // One smash past the limit is refused.
    EXPECT_FALSE(smashBuilt(*a.scene.space, a.e->id, {0, 0, 0}, kOne));
    const Prop* smash = a.e->props.find(fnv1a("smash"));
    ASSERT_NE(smash, nullptr);
    // Each smash takes four numbers, and the first number of the last smash is its x, (most - 1) ×
    // kOne.
    EXPECT_EQ(smash->words(), 4u * c.most);
    EXPECT_EQ(smash->nums()[4 * (c.most - 1)], (c.most - 1) * kOne);
  }
}

TEST(BuildQueries, ASmashOnAFullBufferIsRefusedAndChangesNothing) {
  Asked a("c r ff0000\nbox 0 0 0 1 1 1 r\n");
  ASSERT_TRUE(smashBuilt(*a.scene.space, a.e->id, {0, 0, 0}, kOne));
  // Fill what is left of the buffer with one record.
  const u32 room = a.e->props.capacity - a.e->props.used;
  writers::Bytes pad;
  std::vector<u32> zeros((room - 8) / 4, 0);
  writers::putRecord(pad, fnv1a("pad"), kPropNumbers, zeros.data(), static_cast<u32>(zeros.size()));
  ASSERT_TRUE(a.e->props.set(*reinterpret_cast<const Prop*>(pad.data())));
  // The refused smash leaves the list as it was: one smash at x 0.
  EXPECT_FALSE(smashBuilt(*a.scene.space, a.e->id, {kOne, 0, 0}, kOne));
  const Prop* smash = a.e->props.find(fnv1a("smash"));
  ASSERT_NE(smash, nullptr);
  EXPECT_EQ(smash->words(), 4u);
  EXPECT_EQ(smash->nums()[0], 0);
}

TEST(BuildQueries, AnythingButABuildIsRefused) {
  // A clay entity gets the same answers from every query as an entity that is not a build: height
  // unchanged, no ray hit, stamp 0, and -1 counts.
  Asked a("box 0 0 0 1 1 1 r", {}, "clay");
  Num height = kBelow, best = kOne;
  int block = -1;
  parts::builtGround(*a.scene.space, *a.e, {0, 0, 0}, kOne, 0, height, nullptr, nullptr);
  EXPECT_EQ(height, kBelow);
  EXPECT_FALSE(parts::builtRay(*a.scene.space, *a.e, {0, 0, 0}, {kOne, 0, 0}, best, block));
  EXPECT_EQ(parts::builtStamp(*a.e), 0u);
  EXPECT_EQ(parts::builtLocalSockets(*a.e, nullptr, 0), -1);
  EXPECT_EQ(builtCount(*a.scene.space, a.e->id), -1);
}

}  // namespace

}  // namespace vk::build::query_tests
