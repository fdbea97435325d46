// The world's tick: once a tick, falling, the speed and world bounds, still timers and
// sleeping together, waking through a sleeping pile, and bodies whose owners are hidden or
// gone. Nothing pushes yet, so these are what integration, timing and waking show alone.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/core/hash.h"
#include "engine/core/space.h"
#include "engine/physics/rigid_world.h"
#include "tests/support/scenes.h"
#include "tests/support/units.h"
#include "tools/writers/operations_writer.h"
#include "tools/writers/props_writer.h"

namespace vk::rigid {
namespace {

using namespace literals;
using writers::num;

// Each test gets a fresh scene with two entities, owner and other, and adds its bodies through add
// on the scene's space.
struct Stepping : ::testing::Test {
  fixtures::Scene scene;
  u32 owner = writers::id("owner");
  u32 other = writers::id("other");

  void SetUp() override { ASSERT_TRUE(scene.load({{"owner", "group"}, {"other", "group"}})); }
  World& world() { return *scene.space->rigid; }
  Body& body(int i) { return world().bodies[i]; }
  // Raises the space's tick before each step. As the first test checks, a second step on the same
  // tick leaves every body byte for byte as it was.
  void tick(int ticks = 1) {
    for (int i = 0; i < ticks; ++i) {
      ++scene.space->tick;
      step(*scene.space);
    }
  }
  BodyNow read(int index) {
    BodyNow out;
    EXPECT_TRUE(now(*scene.space, index, out));
    return out;
  }
  // Only the first size value is set. sleeps = 1 lets the ball fall asleep; tests that need a body
  // that never sleeps clear it afterwards.
  BodyDef ball(Vec3 at, Vec3 gravity = {}) {
    BodyDef def;
    def.shape = kBall;
    def.size = {kM, 0, 0};
    def.position = at;
    def.gravity = gravity;
    def.sleeps = 1;
    return def;
  }
};

TEST_F(Stepping, the_world_steps_once_a_tick) {
  const int b = add(*scene.space, owner, 0, ball({0, 10 * kM, 0}, {0, num(-9.8), 0}));
  tick();
  const Body once = body(b);
  step(*scene.space);
  // memcmp over the whole Body catches any change, timers and flags included, not just the
  // position.
  EXPECT_EQ(std::memcmp(&once, &body(b), sizeof(Body)), 0);
  EXPECT_EQ(world().tick, scene.space->tick);
  tick();
  EXPECT_LT(body(b).vel.y, once.vel.y);
}

TEST_F(Stepping, a_falling_ball_gains_its_gravity_a_substep_at_a_time) {
  const int b = add(*scene.space, owner, 0, ball({0, 10 * kM, 0}, {0, num(-9.8), 0}));
  tick();
  // Body velocity is kept at the internal scale, and read() reports a sixteenth of it: -4 * 2676 =
  // -10704 internally reads out as -669.
  EXPECT_EQ(body(b).vel.y, -4 * 2676);
  const BodyNow after = read(b);
  EXPECT_EQ(after.velocity.y, -669);
  EXPECT_EQ(after.position.y, 10 * kM - 7);
  EXPECT_EQ(after.asleep, 0);
}

TEST_F(Stepping, speeds_are_held_to_60_and_the_world_to_1500_m) {
  BodyDef fast = ball({0, 100 * kM, 0});
  fast.velocity = {100 * kM, 0, -100 * kM};
  fast.spin = {0, 200 * kM, 0};
  const int a = add(*scene.space, owner, 0, fast);
  BodyDef edge = ball({num(1499.9), 100 * kM, 0});
  edge.velocity = {60 * kM, 0, 0};
  edge.spin = {kM, 0, 0};
  const int b = add(*scene.space, owner, 0, edge);
  tick();
  const BodyNow held = read(a);
  // Each velocity component and the spin is held on its own. 100 m/s on x and -100 on z both come
  // out at 60, rather than the vector being scaled to length 60.
  EXPECT_EQ(held.velocity, (Vec3{60 * kM, 0, -60 * kM}));
  EXPECT_EQ(held.spin.y, 60 * kM);
  // Starting 0.1 m inside the 1500 m edge at 60 m/s, the ball passes the bound within the tick. It
  // is held at exactly 1500 m, loses all velocity and spin, and is put to sleep.
  const BodyNow stopped = read(b);
  EXPECT_EQ(stopped.position.x, 1500 * kM);
  EXPECT_EQ(stopped.velocity, Vec3{});
  EXPECT_EQ(stopped.spin, Vec3{});
  EXPECT_EQ(stopped.asleep, 1);
  tick();
  EXPECT_EQ(read(b).position.x, 1500 * kM) << "and stays";
}

TEST_F(Stepping, a_still_body_sleeps_in_its_31st_still_tick) {
  const int b = add(*scene.space, owner, 0, ball({0, 10 * kM, 0}));
  BodyDef restless = ball({20 * kM, 10 * kM, 0});
  restless.sleeps = 0;
  const int r = add(*scene.space, owner, 0, restless);
  tick(30);
  EXPECT_EQ(read(b).asleep, 0);
  // The still timer grows by 1092 for each still tick. After 30 ticks it is 30 * 1092 and the ball
  // is still awake; it sleeps only in tick 31.
  EXPECT_EQ(body(b).still, 30 * 1092);
  tick();
  EXPECT_EQ(read(b).asleep, 1);
  // Once the sleeping ball stops, only the restless one counts as moving.
  EXPECT_EQ(counts(*scene.space).moving, 1);
  EXPECT_EQ(read(r).asleep, 0) << "one that may not sleep";
  EXPECT_EQ(body(r).still, 0);
}

TEST_F(Stepping, touching_bodies_sleep_together_and_a_restless_partner_keeps_them_up) {
  const int first = add(*scene.space, owner, 0, ball({0, 10 * kM, 0}));
  tick(10);
  // first has already been still for 10 ticks when later is added with centres kM - 100 apart on
  // x.
  const int later = add(*scene.space, owner, 0, ball({kM - 100, 10 * kM, 0}));
  int asleepAt[2] = {0, 0};
  for (int t = 1; t <= 60; ++t) {
    tick();
    if (asleepAt[0] == 0 && read(first).asleep != 0) asleepAt[0] = t;
    if (asleepAt[1] == 0 && read(later).asleep != 0) asleepAt[1] = t;
  }
  // Alone, first would have slept at t = 21 here. Both sleeping at t = 31 means the touching pair
  // sleeps on the later body's count.
  EXPECT_EQ(asleepAt[0], 31);
  EXPECT_EQ(asleepAt[1], 31);

  BodyDef restless = ball({20 * kM, 10 * kM, 0});
  restless.sleeps = 0;
  add(*scene.space, owner, 0, restless);
  // beside overlaps the restless ball in the same way. It stays awake through 60 ticks even though
  // it is itself allowed to sleep.
  const int beside = add(*scene.space, owner, 0, ball({21 * kM - 100, 10 * kM, 0}));
  tick(60);
  EXPECT_EQ(read(beside).asleep, 0) << "touching a body that may not sleep";
}

TEST_F(Stepping, a_moving_body_wakes_a_sleeping_pile_through_its_boxes) {
  BodyDef box;
  box.size = {kM, kM, kM};
  // asleep = 1 starts each box asleep. low and high are 1 m apart vertically, and away is 10 m off
  // on x.
  box.asleep = 1;
  box.position = {0, 10 * kM, 0};
  const int low = add(*scene.space, owner, 0, box);
  box.position = {0, 11 * kM, 0};
  const int high = add(*scene.space, owner, 0, box);
  box.position = {10 * kM, 10 * kM, 0};
  const int away = add(*scene.space, owner, 0, box);
  tick(5);
  EXPECT_EQ(counts(*scene.space).moving, 0) << "a pile stays asleep";
  // A ball just made (still 0) touches the top box only.
  add(*scene.space, owner, 0, ball({0, 12 * kM, 0}));
  // The new ball at y = 12 m overlaps only high, yet low wakes too. away, touching neither, stays
  // asleep.
  tick();
  EXPECT_EQ(read(high).asleep, 0);
  EXPECT_EQ(read(low).asleep, 0) << "woken through the top box's bounds";
  EXPECT_EQ(read(away).asleep, 1);
}

TEST_F(Stepping, a_hidden_owner_freezes_its_body_until_shown) {
  BodyDef def = ball({0, 10 * kM, 0});
  def.velocity = {kM, 0, 0};
  const int b = add(*scene.space, owner, 0, def);
  tick();
  const BodyNow before = read(b);
  const Num hidden[1] = {kM};
  // A nonzero hidden value takes the body out of play at the next step: its position freezes,
  // kOutOfPlay is set, and it stops counting as moving.
  ASSERT_TRUE(scene.space->set(owner, "hidden"_h, hidden, 1));
  tick(10);
  EXPECT_EQ(read(b).position, before.position);
  EXPECT_NE(body(b).flags & kOutOfPlay, 0);
  EXPECT_EQ(counts(*scene.space).moving, 0);
  const Num shown[1] = {0};
  ASSERT_TRUE(scene.space->set(owner, "hidden"_h, shown, 1));
  tick();
  // Shown again, the body resumes with the velocity it had before hiding; hiding did not zero it.
  EXPECT_EQ(read(b).velocity, before.velocity);
  EXPECT_GT(read(b).position.x, before.position.x);
}

TEST_F(Stepping, a_deleted_owner_loses_its_bodies_and_joints_at_the_next_step) {
  const int kept = add(*scene.space, other, 0, ball({0, 10 * kM, 0}));
  const int gone = add(*scene.space, owner, 0, ball({5 * kM, 10 * kM, 0}));
  Joint fixed;
  fixed.type = kJointFixed;
  // The joint belongs to other, whose body stays, yet it goes together with the deleted owner's
  // body.
  ASSERT_TRUE(join(*scene.space, kept, gone, fixed, other));
  tick();
  // Deleting the entity leaves the world untouched until the next step, as the count just after
  // shows.
  ASSERT_TRUE(scene.apply(writers::writeOperations({{.op = writers::kDelete, .entity = "owner"}})));
  EXPECT_EQ(counts(*scene.space).bodies, 2) << "until the step";
  tick();
  const Counts c = counts(*scene.space);
  EXPECT_EQ(c.bodies, 1);
  EXPECT_EQ(c.joints, 0);
  // kept is in slot 0 and gone in slot 1, so freeing gone lowers bodyCount to 1.
  EXPECT_EQ(world().bodyCount, kept + 1);
  BodyNow out;
  EXPECT_FALSE(now(*scene.space, gone, out));
}

}  // namespace
}  // namespace vk::rigid
