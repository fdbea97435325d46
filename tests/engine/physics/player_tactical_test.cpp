// The tactical mover: its speeds, its stop, its jumps with their fatigue and hop cap, its
// crouch on the ground, in the air and under a ceiling, steps down and ledges, and its eye.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "engine/physics/player.h"
#include "tests/engine/physics/play_fixture.h"

namespace vk::player_tactical_tests {
namespace {

using play_fixture::box;
using play_fixture::Played;
using play_fixture::thing;
using writers::num;
using writers::nums;
using writers::operator+;

constexpr u16 kUp = 0x1, kJump = 0x10, kWalk = 0x200, kCrouch = 0x4000;

// Flat ground 40 m across and a tactical thing on it at the origin, facing +z.
Played flat(writers::Bytes more = {}) {
  return Played({box("floor", 0, -0.5, 0, 40, 1, 40), thing("tactical", 0, 0, 0, more)});
}

TEST(Tactical, reach_its_speed_walking_and_crouched) {
  struct Case {
    const char* name;
    u16 held;
    double speed;
  };
  const Case cases[] = {
      {"running", kUp, 6.35},
      {"walking", kUp | kWalk, 3.30},
      {"crouched", kUp | kCrouch, 2.11},
  };
  for (const Case& c : cases) {
    Played p = flat();
    ASSERT_TRUE(p.ok);
    p.pad.buttons = c.held;
    p.ticks(60);
    EXPECT_NEAR(p.speed(), num(c.speed), num(0.01)) << c.name;
    EXPECT_GT(p.at().z, num(1)) << c.name;
    EXPECT_EQ(p.s.padMoved, writers::id("hero"));
  }
}

TEST(Tactical, stop_within_33_ticks_of_letting_go) {
  Played p = flat();
  ASSERT_TRUE(p.ok);
  p.pad.buttons = kUp;
  p.ticks(60);
  ASSERT_NEAR(p.speed(), num(6.35), num(0.01));
  p.pad.buttons = 0;
  int ticks = 0;
  Num last = p.speed();
  while (p.speed() > 0 && ticks < 100) {
    p.tick();
    ++ticks;
    // Friction takes a share above the stopping speed and a fixed step below it.
    if (last > 7803) {
      EXPECT_NEAR(last - p.speed(), last * 272 / 4096, 3) << ticks;
    }
    last = p.speed();
  }
  EXPECT_NEAR(ticks, 33, 1);
}

// The highest the thing's feet reach in a jump pressed on the first tick and held for
// `held` ticks.
Num peak(Played& p, int held) {
  Num top = 0;
  p.tick(kJump);
  for (int t = 1; t < 90; ++t) {
    p.pad.buttons = t < held ? kJump : 0;
    p.tick();
    top = std::max(top, p.at().y);
  }
  return top;
}

TEST(Tactical, jump_as_high_tapped_or_held) {
  for (int held : {1, 60}) {
    Played p = flat();
    ASSERT_TRUE(p.ok);
    p.tick();
    EXPECT_NEAR(peak(p, held), num(1.15), num(0.02)) << held;
    EXPECT_EQ(p.s.grounded, 1);
  }
}

TEST(Tactical, jump_lower_half_a_second_after_a_jump) {
  // A low jump lands within the half second.
  Played p = flat(nums("jumpHeight", {num(0.5)}));
  ASSERT_TRUE(p.ok);
  p.tick();
  p.tick(kJump);
  const Num first = p.s.riseSpeed + 1381;
  for (int t = 1; t < 30; ++t) p.tick();
  ASSERT_EQ(p.s.grounded, 1);
  p.tick(kJump);
  const Num second = p.s.riseSpeed + 1381;
  EXPECT_EQ(p.s.stamina, 79);
  EXPECT_NEAR(second * 4096 / first, 4096 - 13 * 49, 4);
}

TEST(Tactical, cut_a_hop_faster_than_the_cap) {
  Played p = flat();
  ASSERT_TRUE(p.ok);
  p.tick();
  p.s.velocity = {num(9), 0, num(2)};
  p.tick(kJump);
  EXPECT_EQ(p.s.grounded, 0);
  EXPECT_NEAR(p.speed(), num(0.96 * 6.35), num(0.01));
  // Below the cap a jump keeps the speed.
  Played q = flat();
  q.tick();
  q.s.velocity = {num(7), 0, 0};
  q.tick(kJump);
  EXPECT_EQ(q.speed(), num(7));
}

TEST(Tactical, tuck_up_in_the_air_and_crouch_slowly_on_the_ground) {
  // In the air: the body rises by the step at once.
  Num y[2];
  for (int crouch = 0; crouch < 2; ++crouch) {
    Played p = flat();
    ASSERT_TRUE(p.ok);
    p.tick();
    p.tick(kJump);
    p.ticks(5);
    p.pad.buttons = crouch != 0 ? kCrouch : 0;
    p.tick();
    y[crouch] = p.at().y;
    EXPECT_EQ(p.s.ducked, crouch);
  }
  EXPECT_EQ(y[1] - y[0], 1872);

  // On the ground: the hull stays tall for 24 ticks, then lowers.
  Played g = flat();
  ASSERT_TRUE(g.ok);
  g.pad.buttons = kCrouch;
  for (int t = 1; t <= 25; ++t) {
    g.tick();
    ASSERT_EQ(g.s.bodyCount, 1);
    EXPECT_EQ(g.s.bodies[0].height, t <= 24 ? 7492 : 3744) << t;
  }
  // Fully crouched, the eye is at 0.762 m.
  Played e({{"camera", "camera"}, box("floor", 0, -0.5, 0, 40, 1, 40), thing("tactical", 0, 0, 0)});
  e.pad.buttons = kCrouch;
  e.ticks(30);
  EXPECT_EQ(e.s.playerEye.y - e.at().y, 3120);
}

TEST(Tactical, stay_crouched_under_a_low_ceiling) {
  for (const bool ceiling : {false, true}) {
    Played p({box("floor", 0, -0.5, 0, 40, 1, 40),
              box("ceiling", 0, ceiling ? 2.2 : 12, 0, 6, 2, 6), thing("tactical", 0, 0, 0)});
    ASSERT_TRUE(p.ok);
    p.pad.buttons = kCrouch;
    p.ticks(30);
    ASSERT_EQ(p.s.duck, 4096);
    p.pad.buttons = 0;
    p.ticks(30);
    EXPECT_EQ(p.s.duck, ceiling ? 4096 : 0) << ceiling;
  }
}

TEST(Tactical, follow_a_small_step_down_and_fall_off_a_ledge) {
  for (const double drop : {0.4, 1.0}) {
    Played p({box("ledge", 0, drop / 2, -5, 10, drop, 10), thing("tactical", 0, drop, -1)});
    ASSERT_TRUE(p.ok);
    p.pad.buttons = kUp;
    bool fell = false;
    for (int t = 0; t < 60; ++t) {
      p.tick();
      fell = fell || p.s.grounded == 0;
    }
    EXPECT_GT(p.at().z, num(1)) << drop;
    EXPECT_EQ(p.at().y, 0) << drop;
    EXPECT_EQ(fell, drop > 0.5) << drop;
  }
}

TEST(Tactical, slide_along_a_wall_it_meets_at_a_slant_and_stop_square_on) {
  // A wall 3 m ahead across x.
  for (const double yaw : {0.0, 30.0}) {
    Played p({box("floor", 0, -0.5, 0, 40, 1, 40), box("wall", 0, 2, 3.5, 40, 4, 1),
              thing("tactical", 0, 0, 0, nums("turn", {num(yaw)}))});
    ASSERT_TRUE(p.ok);
    p.pad.buttons = kUp;
    p.ticks(90);
    const Vec3 a = p.at();
    p.tick();
    const Vec3 b = p.at();
    EXPECT_LT(a.z, num(3 - 0.406 + 0.01)) << yaw;
    EXPECT_GT(a.z, num(3 - 0.406 - 0.1)) << yaw;
    if (yaw == 0) {
      EXPECT_EQ(a, b);
    } else {
      EXPECT_GT(b.x, a.x) << "slides along the wall";
    }
  }
}

}  // namespace
}  // namespace vk::player_tactical_tests
