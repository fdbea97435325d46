// Behaviours: the random spread, wandering and its pauses, patrols, sight behind walls,
// chasing, guarding, catching, following, fleeing with and without a walk grid, and a
// settled character that writes nothing. A stand-in walker moves "at" toward "goTo" each
// tick, as the character kind will.
#include <gtest/gtest.h>

#include <vector>

#include "engine/characters/behave.h"
#include "engine/characters/nav.h"
#include "engine/characters/rng.h"
#include "engine/core/hash.h"
#include "engine/core/space.h"
#include "tests/support/scenes.h"
#include "tools/writers/props_writer.h"

namespace vk::behave_tests {
namespace {

using namespace literals;
using writers::Bytes;
using writers::EntityRow;
using writers::names;
using writers::nums;
using writers::operator+;

constexpr Num kM = kOne;
constexpr Num kClimb = 1843;

// A box-shaped shape with a "ground" value of kM, centred at height sy / 2 so its bottom rests on
// y = 0; the flee test builds its corridor from two of these.
EntityRow groundBox(std::string_view name, Num x, Num z, Num sx, Num sy, Num sz) {
  return {name,
          "shape",
          {},
          nums("ground", {kM}) + nums("size", {sx, sy, sz}) + nums("at", {x, sy / 2, z})};
}

// Runs the character "me" through nav::behave, with memory keeping the behaviour's state from tick
// to tick, and acts as a walker that moves "at" toward "goTo".
struct Acting {
  fixtures::Kinds kinds;
  fixtures::Scene scene;
  Behave memory;
  Num speed = kM / 10;  // a stand-in walker's step a tick; twice that running
  bool frozen = false;
  std::vector<Vec3> goTos;  // every "goTo" value it moved to, as it changed

  explicit Acting(std::vector<EntityRow> rows) { EXPECT_TRUE(scene.load(rows)); }
  Entity& me() { return *scene.find("me"); }
  // A missing property reads as the zero vector here and as -1 in num, so a test can tell a
  // property that was never written.
  Vec3 vec(std::string_view name, u32 key) { return scene.find(name)->props.vec3(key, {}); }
  Num num(u32 key) { return me().props.num(key, -1); }
  void put(std::string_view name, u32 key, Vec3 v) {
    const Num values[3] = {v.x, v.y, v.z};
    ASSERT_TRUE(scene.space->set(writers::id(name), key, values, 3));
  }
  void put(u32 key, Num v) { ASSERT_TRUE(scene.space->set(me().id, key, &v, 1)); }

  void tick() {
    scene.step();
    // memory carries the aim, pauses and pursuit between calls, so one Behave must last for the
    // whole run.
    nav::behave(*scene.space, me(), memory, kClimb, 2 * kM);
    const Vec3 to = vec("me", "goTo"_h);
    // Only changes are recorded, so a settled character adds nothing to goTos.
    if (goTos.empty() || goTos.back() != to) goTos.push_back(to);
    // Frozen, the character never moves, which keeps aims out of reach for the give-up tests.
    if (frozen) return;
    Vec3 at = vec("me", "at"_h);
    const Num step = num("goRun"_h) > 0 ? 2 * speed : speed;
    // The walker moves in x and z only, and y is kept.
    const Vec3 d = {to.x - at.x, 0, to.z - at.z};
    const Num len = vk::length(d);
    // Within one step it lands exactly on goTo, so an arrival compares equal.
    if (len <= step) {
      at = {to.x, at.y, to.z};
    } else {
      // The products are formed in i64 before dividing by the length, so the move is about step
      // along d: for d = (3 m, 0) and step kM / 10 = 409, x moves by 409.
      at.x += static_cast<Num>(i64{d.x} * step / len);
      at.z += static_cast<Num>(i64{d.z} * step / len);
    }
    put("me", "at"_h, at);
  }
  void ticks(int n) {
    for (int i = 0; i < n; ++i) tick();
  }
};

// A character doing that about "prey", standing at the origin.
Bytes character(std::string_view behave) {
  return names("behave", {behave}) + names("target", {"prey"}) + nums("at", {0, 0, 0});
}

// Over 100000 seeds, spread(4096) stays within -4096..4094 yet passes 3900 at both ends, and
// seedOf gave no 0 for these seeds.
TEST(Behave, spreads_draws_within_the_amount) {
  Num least = 0, most = 0;
  for (u32 seed = 1; seed <= 100000; ++seed) {
    Rng r{Rng::seedOf(seed, seed * 7)};
    ASSERT_NE(Rng::seedOf(seed, 0), 0u);
    const Num v = r.spread(4096);
    least = v < least ? v : least;
    most = v > most ? v : most;
  }
  EXPECT_GE(least, -4096);
  EXPECT_LE(most, 4094);
  EXPECT_LT(least, -3900);
  EXPECT_GT(most, 3900);
}

TEST(Behave, wanders_home_with_no_range_and_pauses_between) {
  // With range 0 there is nowhere to wander but home, and home is where it stands at its first
  // tick, (1 m, 0, 0), not the row's origin, since it is moved before ticking.
  Acting run({{"me", "fixture", {}, character("wander") + nums("range", {0})}});
  run.put("me", "at"_h, {kM, 0, 0});
  int pauses = 0;
  bool pausing = false;
  for (int i = 0; i < 2000; ++i) {
    run.tick();
    if (run.memory.hasAim == 1) {
      EXPECT_EQ(run.memory.aim, (Vec3{kM, 0, 0}));
    }
    // A pause is counted once, on the tick pauseLeft turns positive.
    if (run.memory.pauseLeft > 0 && !pausing) ++pauses;
    pausing = run.memory.pauseLeft > 0;
  }
  EXPECT_GE(pauses, 5);
  for (const Vec3& v : run.goTos) EXPECT_EQ(v, (Vec3{kM, 0, 0}));
}

TEST(Behave, wanders_the_same_way_each_run) {
  // Two fresh scenes give the same goTo sequence, so wandering is repeatable, and each aim stays
  // within 6 m of the origin on both axes.
  auto wander = [] {
    Acting run({{"me", "fixture", {}, character("wander")}});
    run.ticks(3000);
    return run.goTos;
  };
  const std::vector<Vec3> first = wander();
  EXPECT_EQ(wander(), first);
  EXPECT_GT(first.size(), 10u);
  for (const Vec3& v : first) {
    EXPECT_LE(v.x < 0 ? -v.x : v.x, 6 * kM);
    EXPECT_LE(v.z < 0 ? -v.z : v.z, 6 * kM);
  }
}

TEST(Behave, patrols_to_one_point_and_follows_it_when_moved) {
  // A one-point route 3 m off: at 0.1 m a tick that is about 30 ticks, well under 200.
  Acting run({{"me", "fixture", {}, character("patrol") + nums("route", {3 * kM, 0, 0})}});
  run.ticks(200);
  EXPECT_EQ(run.vec("me", "at"_h), (Vec3{3 * kM, 0, 0}));
  const size_t settled = run.goTos.size();
  run.ticks(100);
  // Once it has arrived, it writes no new goTo.
  EXPECT_EQ(run.goTos.size(), settled);
  EXPECT_EQ(run.vec("me", "at"_h), (Vec3{3 * kM, 0, 0}));

  const Num moved[3] = {0, 0, 4 * kM};
  // Changing "route" mid-run redirects it within five ticks.
  ASSERT_TRUE(run.scene.space->set(run.me().id, "route"_h, moved, 3));
  run.ticks(5);
  EXPECT_EQ(run.vec("me", "goTo"_h), (Vec3{0, 0, 4 * kM}));
  run.ticks(200);
  EXPECT_EQ(run.vec("me", "at"_h), (Vec3{0, 0, 4 * kM}));
}

TEST(Behave, gives_up_a_stuck_aim_and_pauses_after_a_long_walk) {
  struct Case {
    const char* what;
    bool stuck;
    u32 pausesAfter;
  };
  // pausesAfter counts ticks after the one that took the aim. Frozen, it never arrives, so with
  // goStuck set it gives up on the 61st, and otherwise on the 601st for walking too long.
  const Case cases[] = {{"stuck", true, 61}, {"walking too long", false, 601}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Acting run({{"me", "fixture", {}, character("wander") + nums("range", {20 * kM})}});
    run.frozen = true;
    // goStuck is set to kOne before the first tick and stays set.
    if (c.stuck) run.put("goStuck"_h, kOne);
    run.tick();
    ASSERT_EQ(run.memory.hasAim, 1);
    for (u32 t = 1; t < c.pausesAfter; ++t) {
      run.tick();
      ASSERT_EQ(run.memory.pauseLeft, 0) << "tick " << t;
    }
    run.tick();
    EXPECT_GT(run.memory.pauseLeft, 0);
    EXPECT_EQ(run.memory.hasAim, 0);
  }
}

TEST(Behave, loses_sight_behind_a_wall_and_goes_home) {
  // A 2 m wall across z = 2 hides the target once it steps behind it.
  struct Case {
    const char* what;
    bool frozen;
  };
  // Frozen, it can't reach where it last saw the prey and gives up only after the wait; moving, it
  // reaches that spot and gives up there.
  for (const Case c : {Case{"reaching where it last saw", false}, Case{"after 300 ticks", true}}) {
    SCOPED_TRACE(c.what);
    Acting run({
        {"me", "fixture", {}, character("chase") + nums("sees", {5 * kM})},
        {"prey", "fixture", {}, nums("at", {2 * kM, 0, 0})},
        {"wall", "shape", {}, nums("size", {6 * kM, 2 * kM, kM / 2}) + nums("at", {0, kM, 2 * kM})},
    });
    run.frozen = c.frozen;
    run.put("near"_h, kM / 2);
    run.tick();
    // The prey, 2 m off in the open and within sees of 5 m, is seen, aimed at and run toward.
    EXPECT_EQ(run.num("seen"_h), kOne);
    EXPECT_EQ(run.vec("me", "goTo"_h), (Vec3{2 * kM, 0, 0}));
    EXPECT_EQ(run.num("goRun"_h), kOne);
    // (0, 0, 4 m) lies behind the wall, which spans z = 1.75..2.25 m and y = 0..2 m, so the line
    // of sight is cut.
    run.put("prey", "at"_h, {0, 0, 4 * kM});
    run.tick();
    EXPECT_EQ(run.num("seen"_h), 0);
    // After losing sight it keeps pursuing toward where it last saw the prey.
    EXPECT_EQ(run.memory.pursuing, 1);
    if (c.frozen) {
      // Where it last saw is 2 m off; frozen, it never gets there.
      run.ticks(299);
      EXPECT_EQ(run.memory.pursuing, 1);
      run.tick();
      EXPECT_EQ(run.memory.pursuing, 0);
      EXPECT_EQ(run.vec("me", "goTo"_h), (Vec3{0, 0, 0}));
    } else {
      run.ticks(40);
      EXPECT_EQ(run.memory.pursuing, 0);
      run.ticks(60);
      // Back at its post, standing where it came within half a metre.
      EXPECT_LE(nav::across(run.vec("me", "at"_h), {0, 0, 0}), 2049 + run.speed);
      EXPECT_EQ(run.vec("me", "goTo"_h), run.vec("me", "at"_h));
    }
  }
}

TEST(Behave, guards_only_within_range_of_its_post) {
  Acting run({
      {"me", "fixture", {}, character("guard") + nums("range", {5 * kM})},
      {"prey", "fixture", {}, nums("at", {3 * kM, 0, 0})},
  });
  run.frozen = true;
  run.tick();
  EXPECT_EQ(run.memory.pursuing, 1);
  EXPECT_EQ(run.vec("me", "goTo"_h), (Vec3{3 * kM, 0, 0}));
  // 7 m is beyond the 5 m range around its post at the origin, so it stops pursuing and heads
  // home, yet it still sees the prey and turns to face it.
  run.put("prey", "at"_h, {7 * kM, 0, 0});
  run.tick();
  EXPECT_EQ(run.memory.pursuing, 0);
  EXPECT_EQ(run.num("seen"_h), kOne);
  EXPECT_EQ(run.vec("me", "goTo"_h), (Vec3{0, 0, 0}));
  EXPECT_EQ(run.vec("me", "face"_h), (Vec3{7 * kM, 0, 0}));
}

TEST(Behave, catches_within_near) {
  struct Case {
    const char* what;
    const char* behave;
    Num distance;
    bool pursuedBefore;
    Num caught;
  };
  // A chaser catches whenever the prey is within near; a guard catches only if it was already
  // pursuing before this tick.
  const Case cases[] = {
      {"a chaser within near", "chase", kM, false, kOne},
      {"a chaser beyond near", "chase", 2 * kM, false, 0},
      {"a guard within near, pursuing", "guard", kM, true, kOne},
      {"a guard within near, not yet pursuing", "guard", kM, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Acting run({
        {"me", "fixture", {}, character(c.behave)},
        {"prey", "fixture", {}, nums("at", {c.distance, 0, 0})},
    });
    run.frozen = true;
    // memory.pursuing is set directly, as if an earlier tick had started the pursuit.
    run.memory.pursuing = c.pursuedBefore ? 1 : 0;
    run.tick();
    EXPECT_EQ(run.num("caught"_h), c.caught);
  }
}

TEST(Behave, follows_running_far_walking_nearer_and_standing_near) {
  struct Case {
    const char* what;
    Num distance;
    Vec3 goTo;
    Num run;
  };
  // A far target is run to, a nearer one walked to with goRun never written, so num gives -1, and
  // within near goTo stays at its own spot, the origin.
  const Case cases[] = {
      {"beyond 3 x near + 2 m", 9 * kM, {9 * kM, 0, 0}, kOne},
      {"nearer", 5 * kM, {5 * kM, 0, 0}, -1},  // never set running
      {"within near", 3 * kM / 2, {0, 0, 0}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Acting run({
        {"me", "fixture", {}, character("follow")},
        {"prey", "fixture", {}, nums("at", {c.distance, 0, 0})},
    });
    run.frozen = true;
    run.tick();
    EXPECT_EQ(run.vec("me", "goTo"_h), c.goTo);
    EXPECT_EQ(run.num("goRun"_h), c.run);
  }
}

TEST(Behave, flees_along_a_corridor_or_straight_away_without_a_grid) {
  // The threat stands behind and to one side; straight away runs into the corridor's wall.
  const EntityRow threat = {"prey", "fixture", {}, nums("at", {-kM, 0, -kM})};
  {
    Acting run({{"me", "fixture", {}, character("flee")}, threat});
    run.frozen = true;
    run.tick();
    const Vec3 to = run.vec("me", "goTo"_h);
    EXPECT_NEAR(to.x, 11585, 8);  // 4 m along (0.71, 0.71)
    EXPECT_NEAR(to.z, 11585, 8);
    EXPECT_EQ(run.num("goRun"_h), kOne);
  }
  {
    // Two 20 m walls along x at z = ±2.5 m form a corridor; 4 m along the diagonal would reach z
    // of about 2.83 m, past the left wall, so it flees 4 m along x instead.
    Acting run({
        {"me", "fixture", {}, character("flee")},
        threat,
        groundBox("left", 0, 5 * kM / 2, 20 * kM, kM, kM / 2),
        groundBox("right", 0, -5 * kM / 2, 20 * kM, kM, kM / 2),
    });
    run.frozen = true;
    run.tick();
    const Vec3 to = run.vec("me", "goTo"_h);
    EXPECT_NEAR(to.x, 4 * kM, 8);
    EXPECT_NEAR(to.z, 0, 8);
  }
}

TEST(Behave, settled_writes_nothing) {
  Acting run({
      {"me", "fixture", {}, character("follow")},
      {"prey", "fixture", {}, nums("at", {kM, 0, 0})},
  });
  // Frozen, the walker writes nothing, so any change in the bytes could only come from the
  // behaviour.
  run.frozen = true;
  run.tick();
  // Nudged within what the behaviour lets pass: a write would put them back.
  run.put("me", "goTo"_h, {kM / 10, 0, 0});
  const Entity& me = run.me();
  // Every byte of its properties is compared, before and after 100 ticks.
  const std::vector<u8> before(me.props.bytes, me.props.bytes + me.props.used);
  run.ticks(100);
  const std::vector<u8> after(me.props.bytes, me.props.bytes + me.props.used);
  EXPECT_EQ(before, after);
}

}  // namespace
}  // namespace vk::behave_tests
