// The build kind in a scene: making, telling the first mistake, smashing by the `smash` list,
// what falls, debris and its lifetimes, rigid loose pieces, and the same debris on every
// screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/hash.h"
#include "engine/core/space.h"
#include "engine/core/stats.h"
#include "engine/physics/rigid_world.h"
#include "engine/shapes/build.h"
#include "engine/shapes/sockets.h"
#include "tests/support/scenes.h"
#include "tools/writers/scene_writer.h"

namespace vk::build::kind_tests {

namespace {

using writers::Bytes;

// A list of spheres as a `smash` record.
Bytes spheres(const std::vector<Num>& values) {
  Bytes out;
  writers::putRecord(out, fnv1a("smash"), kPropNumbers, values.data(),
                     static_cast<u32>(values.size()));
  return out;
}

// A scene of one build, "b", at the origin.
struct Built {
  fixtures::Scene scene{32 << 20};
  Entity* e = nullptr;

  explicit Built(const std::string& plan, const Bytes& more = {}, u32 seed = 1) {
    const bool loaded =
        scene.load(writers::writeScene(
                       {{"b", "build", "", writers::operator+(writers::text("plan", plan), more)}}),
                   0, seed);
    EXPECT_TRUE(loaded);
    e = scene.find("b");
  }
  State& state() const { return *static_cast<State*>(e->state); }
  const Piece& block(int i) const { return state().blocks[i]; }
  void steps(int n) {
    for (int i = 0; i < n; ++i) scene.step();
  }
  // Adds a sphere in metres, as a script's smash does.
  bool smash(double x, double y, double z, double r) {
    return smashBuilt(*scene.space, e->id, {writers::num(x), writers::num(y), writers::num(z)},
                      writers::num(r));
  }
  std::string problem() const {
    const char* text = e->props.text(fnv1a("problem"), 0);
    return text == nullptr ? "" : text;
  }
};

// A column of one block holding up an overhang of another.
constexpr const char* kOverhang = "c r ff0000\nbox 0 0 0 1 3 1 r\nbox 1 2 0 3 1 1 r\n";

TEST(BuildKind, MakesItsBlocksAndTellsItsFirstMistake) {
  Built b("c r ff0000\nbox 0 0 0 2 1 1 r\nbox 0 0 0 1 1 1 q\n");
  ASSERT_NE(b.e, nullptr);
  EXPECT_EQ(b.state().blockCount, 2);
  EXPECT_EQ(b.state().makes, 1u);
  EXPECT_EQ(b.problem(), "line 3: no such colour (c name ffffff first)");
  Vec3 low, high;
  ASSERT_TRUE(buildBounds(*b.scene.space, *b.e, low, high));
  EXPECT_EQ(high, (Vec3{2 * 1024, 1024, 1024}));
  // Fixing the plan remakes it and clears the problem to a blank.
  ASSERT_TRUE(b.scene.space->setText(b.e->id, fnv1a("plan"), "c r ff0000\nbox 0 0 0 1 1 1 r"));
  b.steps(1);
  EXPECT_EQ(b.state().makes, 2u);
  EXPECT_EQ(b.problem(), " ");
  // Moving it does not.
  ASSERT_TRUE(
      b.e->props.set(*reinterpret_cast<const Prop*>(writers::nums("at", {kOne, 0, 0}).data())));
  b.steps(1);
  EXPECT_EQ(b.state().makes, 2u);

  Built empty("");
  EXPECT_FALSE(buildBounds(*empty.scene.space, *empty.e, low, high));
  EXPECT_EQ(empty.problem(), "");
  ASSERT_TRUE(empty.smash(0, 0, 0, 1));
  empty.steps(1);
  EXPECT_EQ(empty.state().smashesApplied, 1u);
}

TEST(BuildKind, ASphereTouchingACornerKnocksItOut) {
  // The box spans 0 to 256/1024 m; the sphere's centre lies (-300, -400, 0)/1024 from its corner.
  for (const auto& [radius, gone] : {std::pair{2000, true}, std::pair{1996, false}}) {
    Built b("c r ff0000\nbox 0 0 0 1 1 1 r", spheres({-1200, -1600, 0, radius}));
    EXPECT_EQ(b.block(0).alive == 0, gone) << radius;
    EXPECT_EQ(b.state().smashesApplied, 1u);
    EXPECT_EQ(b.state().debrisCount, 0) << "what a make applies sends nothing flying";
  }
}

TEST(BuildKind, WhatIsNoLongerJoinedToTheGroundFalls) {
  // Smashing the column drops the overhang as one group.
  Built falls(kOverhang);
  ASSERT_TRUE(falls.smash(0.125, 0.1, 0.125, 0.05));
  falls.steps(1);
  EXPECT_EQ(falls.block(0).alive, 0);
  EXPECT_EQ(falls.block(1).alive, 0);
  ASSERT_EQ(falls.state().debrisCount, 2);
  EXPECT_EQ(falls.state().debris[0].group, 0) << "the column is thrown";
  const u8 group = falls.state().debris[1].group;
  EXPECT_NE(group, 0) << "the overhang falls as a group";
  EXPECT_EQ(falls.state().debris[1].velocity[0], 0);
  // It lands as one and scatters.
  int landed = 0;
  for (int t = 0; t < 120 && landed == 0; ++t) {
    falls.steps(1);
    if (falls.state().debrisCount > 1 && falls.state().debris[1].group == 0) landed = t;
  }
  EXPECT_GT(landed, 0);

  Built stays(kOverhang, writers::nums("fall", {0}));
  ASSERT_TRUE(stays.smash(0.125, 0.1, 0.125, 0.05));
  stays.steps(1);
  EXPECT_EQ(stays.block(0).alive, 0);
  EXPECT_EQ(stays.block(1).alive, 1);

  // A platform that floats in the plan and touches nothing smashed stays up.
  Built floating("c r ff0000\nbox 0 0 0 1 1 1 r\nbox 5 0 0 1 1 1 r\nbox 5 3 0 2 1 1 r\n");
  ASSERT_TRUE(floating.smash(0.125, 0.125, 0.125, 0.05));
  floating.steps(1);
  EXPECT_EQ(floating.block(0).alive, 0);
  EXPECT_EQ(floating.block(1).alive, 1);
  EXPECT_EQ(floating.block(2).alive, 1);
}

TEST(BuildKind, ClearingTheListClosesEveryHole) {
  Built b(kOverhang);
  ASSERT_TRUE(b.smash(0.125, 0.1, 0.125, 0.05));
  b.steps(2);
  ASSERT_GT(b.state().debrisCount, 0);
  ASSERT_TRUE(b.e->props.set(*reinterpret_cast<const Prop*>(spheres({}).data())));
  b.steps(1);
  EXPECT_EQ(b.block(0).alive, 1);
  EXPECT_EQ(b.block(1).alive, 1);
  EXPECT_EQ(b.state().debrisCount, 0);
  EXPECT_EQ(b.state().makes, 2u);
}

TEST(BuildKind, LingerSetsHowLongDebrisLasts) {
  const struct {
    Bytes linger;
    int thrown, rigid;
  } cases[] = {
      {{}, 240, 0},
      {writers::nums("linger", {writers::num(0.5)}), 30, 30},
      {writers::nums("linger", {writers::num(100)}), 1800, 1800},
      {writers::nums("linger", {writers::num(4)}), 240, 240},
  };
  for (const auto& c : cases) {
    Built b("", c.linger);
    int thrown = 0, rigid = 0;
    lifetimes(*b.e, thrown, rigid);
    EXPECT_EQ(thrown, c.thrown);
    EXPECT_EQ(rigid, c.rigid);
  }
}

TEST(BuildKind, LongSmashListsAreReadWhole) {
  // A row of 300 single blocks; sphere i knocks out block i.
  std::vector<Num> values;
  for (int i = 0; i < 300; ++i) {
    values.insert(values.end(), {i * 1024 + 512, 512, 512, 100});
  }
  const std::string row = "c r ff0000\nrep 300 1 0 0\nbox 0 0 0 1 1 1 r\nend\n";
  Built many(row, spheres(values));
  EXPECT_EQ(many.state().smashesApplied, 256u);
  for (int i = 0; i < 300; ++i) ASSERT_EQ(many.block(i).alive, i < 256 ? 0 : 1) << i;

  values.resize(70 * 4);
  Built seventy(row, spheres(values));
  seventy.steps(5);
  EXPECT_EQ(seventy.state().makes, 1u) << "70 spheres are no shorter list than applied";
  EXPECT_EQ(seventy.state().smashesApplied, 70u);
  EXPECT_EQ(seventy.block(69).alive, 0);
  EXPECT_EQ(seventy.block(70).alive, 1);
}

u32 debrisHash(const State& s) {
  return fnv1a(s.debris, sizeof(Flyer) * s.debrisCount);
}

TEST(BuildKind, TheSameSmashesFlyAlikeOnEveryScreen) {
  const std::string plan = "c r ff0000\nfill -4 0 0 8 6 2 r\nbox 0 6 0 1 3 1 r\n";
  Built one(plan, {}, 7), two(plan, {}, 7);
  for (Built* b : {&one, &two}) {
    b->steps(3);
    ASSERT_TRUE(b->smash(0, 1, 0.2, 0.6));
    b->steps(20);
    ASSERT_TRUE(b->smash(0.5, 0.5, 0, 0.4));
    b->steps(77);
  }
  ASSERT_EQ(one.scene.space->tick, 100u);
  ASSERT_GT(one.state().debrisCount, 0);
  EXPECT_EQ(one.state().debrisCount, two.state().debrisCount);
  EXPECT_EQ(debrisHash(one.state()), debrisHash(two.state()));
  EXPECT_EQ(one.e->seed, two.e->seed);
}

TEST(BuildKind, DebrisIsGoneAfterItsLifetime) {
  Built b("c r ff0000\nbox 0 0 0 1 1 1 r\nbox 4 0 0 1 1 1 r\n");
  ASSERT_TRUE(b.smash(0.125, 0.125, 0.125, 0.05));
  b.steps(240);
  EXPECT_EQ(b.state().debrisCount, 1);
  b.steps(1);
  EXPECT_EQ(b.state().debrisCount, 0);
  EXPECT_EQ(b.block(1).alive, 1);
}

TEST(BuildKind, FullDebrisIsCounted) {
  Built b("c r ff0000\nfill 0 0 0 20 1 20 r 1\n");
  const u32 before = stats.debrisShort;
  ASSERT_TRUE(b.smash(2.5, 0, 2.5, 10));
  b.steps(1);
  EXPECT_EQ(b.state().debrisCount, kMaxDebris);
  EXPECT_EQ(stats.debrisShort - before, 400u - kMaxDebris);
}

TEST(BuildKind, RigidLoosePiecesComeToRest) {
  // A ball on the column is thrown; the overhang comes loose as rigid bodies.
  const std::string plan = std::string(kOverhang) + "ball 0 3 0 1 1 1 r\n";
  Built b(plan, writers::nums("rigid", {kOne}));
  ASSERT_TRUE(b.smash(0.125, 0.8, 0.125, 0.1));
  b.steps(1);
  const State& s = b.state();
  int rigidCount = 0, thrown = 0;
  for (int i = 0; i < s.debrisCount; ++i) {
    if (s.debris[i].body >= 0)
      ++rigidCount;
    else if (s.debris[i].group == 0)
      ++thrown;
  }
  EXPECT_EQ(rigidCount, 1) << "the overhang";
  EXPECT_EQ(thrown, 2) << "the column and the ball";
  b.steps(400);
  // Thrown pieces are gone; the rigid one stays, at rest on what is under it.
  ASSERT_EQ(s.debrisCount, 1);
  rigid::BodyNow now;
  ASSERT_TRUE(rigid::now(*b.scene.space, s.debris[0].body, now));
  EXPECT_LT(now.velocity.y < 0 ? -now.velocity.y : now.velocity.y, 410);
  EXPECT_LT(now.position.y, 3 * 1024);

  // With the world full the loose pieces stay debris.
  Built full(plan, writers::nums("rigid", {kOne}));
  rigid::BodyDef def;
  def.size = {kOne, kOne, kOne};
  def.fixed = 1;
  int added = 0;
  while (rigid::add(*full.scene.space, 1, 0, def) >= 0) ++added;
  ASSERT_EQ(added, 256);
  ASSERT_TRUE(full.smash(0.125, 0.8, 0.125, 0.1));
  full.steps(1);
  for (int i = 0; i < full.state().debrisCount; ++i) EXPECT_LT(full.state().debris[i].body, 0);
}

}  // namespace

}  // namespace vk::build::kind_tests
