// Standing and walking: the idle level easing out and back, breaths repeating by the id, the
// walk's bob and sway from the swinging leg, and the looks kept to the cartoon style.
#include <gtest/gtest.h>

#include <string>

#include "engine/characters/craft_private.h"
#include "engine/characters/walk.h"
#include "tests/engine/characters/acting_scene.h"

namespace vk::craft_moves_tests {
namespace {

using acting_scene::Acting;
using acting_scene::samePose;
using writers::num;
using writers::nums;
using writers::operator+;

// Finds the bone by the fnv1a hash of its name in the acting's model.
int bone(Acting& a, const char* name) {
  return a.state().model.findBone(fnv1a(name));
}

// Two legs with their feet on either side, the walker going at its walking speed.
Walk walking() {
  // The feet sit mirrored at ±410 on x. Velocity along z equals walkSpeed, so the walker goes
  // exactly at its walking speed, and no leg swings until a test sets one.
  Walk w;
  w.legCount = 2;
  w.legs[0].restFoot = {410, 0, 0};
  w.legs[1].restFoot = {-410, 0, 0};
  w.walkSpeed = 2 * kOne;
  w.velocity = {0, 0, 2 * kOne};
  return w;
}

TEST(CraftMoves, the_idle_level_fades_while_speaking_and_comes_back) {
  Acting a(writers::crewSpec(), {});
  a.drawn(0);
  // After the first drawn tick the idle level is full.
  ASSERT_EQ(a.craft().idleLevel, kOne);
  // Idle, the chest breathes away from the animated pose.
  const int chest = bone(a, "chest");
  const Pose& idle = a.drawn(40);
  // By tick 40 breathing has moved the chest away from the animated pose.
  EXPECT_FALSE(idle.bones[chest] == a.state().pose.bones[chest]);

  craft::Speech speaking;
  speaking.speaking = 1;
  speaking.level = 3000;
  Num before = a.craft().idleLevel;
  // While speaking, the idle level falls on every tick. At tick 145 it is still above 41, and by
  // 146 it is at or below 41.
  for (u32 t = 41; t <= 146; ++t) {
    a.drawn(t, speaking);
    EXPECT_LT(a.craft().idleLevel, before) << "tick " << t;
    before = a.craft().idleLevel;
    if (t == 145) {
      EXPECT_GT(before, 41);
    }
  }
  EXPECT_LE(a.craft().idleLevel, 41);
  // Quiet again, it rises back toward 1.
  for (u32 t = 147; t <= 160; ++t) a.drawn(t);
  // After 14 quiet ticks the level is back above 1000.
  EXPECT_GT(a.craft().idleLevel, 1000);
}

TEST(CraftMoves, breaths_last_230_to_279_ticks_by_the_id_and_repeat) {
  i32 least = 1000, most = 0;
  // Over ids 1 to 1000 the breath length covers exactly 230 to 279 ticks, and neighbouring ids 7
  // and 8 differ.
  for (u32 id = 1; id <= 1000; ++id) {
    least = std::min(least, craft::breathTicks(id));
    most = std::max(most, craft::breathTicks(id));
  }
  EXPECT_EQ(least, 230);
  EXPECT_EQ(most, 279);
  EXPECT_NE(craft::breathTicks(7), craft::breathTicks(8));

  // Without a weight shift the drawn pose comes round again after one breath, not before.
  Acting a(writers::crewSpec(), {});
  const u32 period = static_cast<u32>(craft::breathTicks(a.hero().id));
  a.drawn(0);
  // Pushing the next weight shift far off leaves breathing as the only thing that changes the idle
  // pose.
  a.craft().untilShift = 100000;
  // Poses at tick 10, one tick short of a breath later, and exactly one breath later.
  Pose at[3];
  for (u32 t = 1; t <= period + 10; ++t) {
    const Pose& p = a.drawn(t);
    if (t == 10) at[0] = p;
    if (t == period + 9) at[1] = p;
    if (t == period + 10) at[2] = p;
  }
  // Only the pose one full period later matches tick 10.
  EXPECT_FALSE(samePose(at[0], at[1], 22));
  EXPECT_TRUE(samePose(at[0], at[2], 22));
}

TEST(CraftMoves, the_weight_shifts_from_side_to_side_by_the_counter) {
  Acting a(writers::crewSpec(), {});
  a.drawn(0);
  // The countdown to the first shift, as set by tick 0.
  const i32 first = a.craft().untilShift;
  bool left = false, right = false;
  for (u32 t = 1; t < 2000; ++t) {
    a.drawn(t);
    left = left || a.craft().weightShift < -1000;
    right = right || a.craft().weightShift > 1000;
    // Until the countdown runs out, the goal stays in the middle.
    if (t + 1 == static_cast<u32>(first)) {
      EXPECT_EQ(a.craft().shiftGoal, 0);
    }
    // On the shift tick the goal jumps to one side and the countdown reloads to 300 to 599 ticks.
    if (t == static_cast<u32>(first)) {
      // The first shift is from the middle to one side, 0.6 to 1.0 of the way.
      EXPECT_GE(a.craft().shiftGoal, 2458);
      EXPECT_LE(a.craft().shiftGoal, kOne);
      EXPECT_GE(a.craft().untilShift, 300);
      EXPECT_LT(a.craft().untilShift, 600);
    }
  }
  // Within 2000 ticks the weight went past ±1000 on both sides.
  EXPECT_TRUE(left);
  EXPECT_TRUE(right);
}

TEST(CraftMoves, the_bob_and_sway_follow_the_swinging_leg) {
  struct Case {
    const char* name;
    int swinging;  // the leg in the air, or -1 for both feet down
    i32 swingTick, swingTicks;
    Num bobAtLeast, bobAtMost;  // of the hip height
    Num swayGoal;
  };
  // The sway goal starts at 1000 and keeps it while no leg swings.
  const Case cases[] = {{"both feet down", -1, 0, 10, -49, -49, 1000},
                        {"left foot half way", 1, 5, 10, 225 - 49 - 1, 225 - 49, 0},
                        {"right foot landing", 0, 10, 10, -50, -48, -kOne},
                        {"left foot lifting", 1, 0, 0, -50, -48, -kOne}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // squash, smear and hitHold are turned off so only bob and sway move the pose.
    Acting a(writers::crewSpec(), nums("squash", {0}) + nums("smear", {0}) + nums("hitHold", {0}));
    a.space().lightStyle = fnv1a("cartoon");
    Walk w = walking();
    // A swinging value of -1 leaves both feet down.
    if (c.swinging >= 0) {
      w.legs[c.swinging].swinging = 1;
      w.legs[c.swinging].swingTick = c.swingTick;
      w.legs[c.swinging].swingTicks = c.swingTicks;
    }
    const craft::Doing doing{&w, 1, 0, 0};
    a.drawn(0, {}, nullptr, doing);
    // swayGoal is set to 1000 after tick 0, so the expected goal shows whether tick 1 changed it.
    // With both feet down it stays 1000.
    a.craft().swayGoal = 1000;
    const Pose& p = a.drawn(1, {}, nullptr, doing);
    // The bob bounds are shares of the hip height, so the hip height must be positive.
    const Num hip = a.state().walk.hipHeight;
    ASSERT_GT(hip, 0);
    const Pose& in = a.state().pose;
    // The bob is the drawn minus the animated height, checked on spine and head within the case's
    // share of hip ±1.
    for (const char* moved : {"spine", "head"}) {
      const int b = bone(a, moved);
      const Num bob = p.bones[b].t.y - in.bones[b].t.y;
      EXPECT_GE(bob, mulNum(c.bobAtLeast, hip) - 1) << moved;
      EXPECT_LE(bob, mulNum(c.bobAtMost, hip) + 1) << moved;
    }
    // The hips are never moved by the bob.
    EXPECT_TRUE(p.bones[bone(a, "hips")] == in.bones[bone(a, "hips")]);
    EXPECT_EQ(a.craft().swayGoal, c.swayGoal);
    // In one tick sway reaches 1434 shares of its goal; for example, a goal of -kOne gives a sway
    // of -1434.
    EXPECT_EQ(a.craft().sway, mulNum(1434, c.swayGoal));
  }
}

TEST(CraftMoves, the_walk_looks_belong_to_the_cartoon_style_with_walk_by_look) {
  struct Case {
    const char* name;
    const char* style;
    Num walkByLook;
    bool looks;
  };
  const Case cases[] = {{"cartoon", "cartoon", kOne, true},
                        {"cartoon, walkByLook 0", "cartoon", 0, false},
                        {"painted", "painted", kOne, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Smear and hitHold are off, and the style and walkByLook decide whether the walk looks show.
    Acting a(writers::crewSpec(), nums("squash", {kOne}) + nums("smear", {0}) +
                                      nums("hitHold", {0}) + nums("walkByLook", {c.walkByLook}));
    a.space().lightStyle = fnv1a(c.style);
    Walk w = walking();
    const craft::Doing doing{&w, 1, 0, 0};
    // A step with the right foot, then it comes down.
    w.legs[0].swinging = 1;
    w.legs[0].swingTick = 8;
    w.legs[0].swingTicks = 10;
    a.drawn(0, {}, nullptr, doing);
    const Pose swung = a.drawn(1, {}, nullptr, doing);
    // The foot comes down on tick 2.
    w.legs[0].swinging = 0;
    a.drawn(2, {}, nullptr, doing);
    const Pose& in = a.state().pose;
    const bool moved = !samePose(swung, in, 22);
    EXPECT_EQ(moved, c.looks);
    for (const char* arm : {"upper_arm_l", "upper_arm_r"})
      EXPECT_EQ(swung.bones[bone(a, arm)] == in.bones[bone(a, arm)], !c.looks) << arm;
    // A landing clears the stepping legs. With looks on, squashSpeed is then the kick of -205
    // times the spring's damping of 3031 from rest.
    EXPECT_EQ(a.craft().steppingLegs, 0);
    // The kick of 0.05, then one tick of the squash's spring from rest.
    EXPECT_EQ(a.craft().squashSpeed, c.looks ? mulNum(-205, 3031) : 0);
  }
}

TEST(CraftMoves, a_foot_down_on_a_fresh_start_or_without_a_walk_kicks_nothing) {
  Acting a(writers::crewSpec(), nums("smear", {0}) + nums("hitHold", {0}));
  a.space().lightStyle = fnv1a("cartoon");
  Walk w = walking();
  // legs[1] is swinging on tick 0, so that tick records stepping legs.
  w.legs[1].swinging = 1;
  const craft::Doing doing{&w, 1, 0, 0};
  a.drawn(0, {}, nullptr, doing);
  // After a walked tick steppingLegs equals the walk's legCount of 2.
  EXPECT_EQ(a.craft().steppingLegs, 2);
  // Not walked this tick: the legs are forgotten, so the next walked tick lands nothing.
  a.drawn(1);
  // A tick drawn without a Doing clears the remembered legs.
  EXPECT_EQ(a.craft().steppingLegs, 0);
  w.legs[1].swinging = 0;
  a.drawn(2, {}, nullptr, doing);
  // The leg lands on tick 2, but with no legs remembered there is no kick.
  EXPECT_EQ(a.craft().squashSpeed, 0);
}

// A placement at (x, y, 0) with the default turn.
Mat34 at(Num x, Num y) {
  Mat34 m;
  m.t = {x, y, 0};
  return m;
}

TEST(CraftMoves, a_fall_lands_in_a_squash_that_bounces_back_within_its_bounds) {
  // smear, hitHold and acting are off, so only the squash reacts.
  Acting a(writers::crewSpec(), nums("smear", {0}) + nums("hitHold", {0}) + nums("acting", {0}));
  a.space().lightStyle = fnv1a("cartoon");
  Num y = 10 * kOne;
  a.drawn(0, {}, nullptr, {}, at(0, y));
  // y falls 410 each tick for 10 ticks.
  for (u32 t = 1; t <= 10; ++t) a.drawn(t, {}, nullptr, {}, at(0, y -= 410));  // 6 m/s
  EXPECT_GT(a.craft().squash, 0);  // stretched along the fall
  const Num speed = a.craft().squashSpeed, squash = a.craft().squash;
  a.drawn(11, {}, nullptr, {}, at(0, y));
  // On the landing tick the new speed is (old speed - 1638 + 901 × -squash), scaled by 3031: a
  // landing kick plus a pull toward 0, damped once.
  EXPECT_EQ(a.craft().squashSpeed, mulNum(speed - 1638 + mulNum(901, -squash), 3031));
  Num least = kOne, most = -kOne;
  for (u32 t = 12; t <= 100; ++t) {
    a.drawn(t, {}, nullptr, {}, at(0, y));
    least = std::min(least, a.craft().squash);
    most = std::max(most, a.craft().squash);
  }
  // Over ticks 12 to 100 it squashes below -205 but not below -1638, never stretches past 1843,
  // and ends within 12 of rest.
  EXPECT_LT(least, -205);
  EXPECT_GE(least, -1638);
  EXPECT_LE(most, 1843);
  EXPECT_LE(std::abs(a.craft().squash), 12);  // settled again

  // Gliding level at 2 m/s stretches nothing.
  Acting glide(writers::crewSpec(), nums("acting", {0}));
  glide.space().lightStyle = fnv1a("cartoon");
  for (u32 t = 0; t <= 40; ++t) {
    // Moving 137 per tick along x only leaves squash at 0 and the pose untouched.
    const Pose& p = glide.drawn(t, {}, nullptr, {}, at(137 * static_cast<Num>(t), 0));
    EXPECT_EQ(glide.craft().squash, 0) << "tick " << t;
    EXPECT_TRUE(samePose(p, glide.state().pose, 22)) << "tick " << t;
  }
}

TEST(CraftMoves, a_hand_stopped_short_holds_the_pose_then_rests_before_another) {
  // hitHold is set to 0.1, and acting is off so idle gestures do not disturb the hand.
  Acting a(writers::crewSpec(), nums("hitHold", {num(0.1)}) + nums("acting", {0}));
  const int hand = bone(a, "hand_r");
  Pose& in = a.state().pose;
  a.drawn(0);
  // Full speed (12 m/s) for a few ticks, then stopped in one.
  auto punch = [&](u32 from, u32 to) {
    // Moves the animated hand 820 along x on each tick from `from` to `to - 1`.
    for (u32 t = from; t < to; ++t) {
      in.bones[hand].t.x += 820;
      a.drawn(t);
    }
  };
  punch(1, 5);
  // Tick 5 has no move, so the sudden stop freezes the drawn pose and starts a 36-tick cooldown.
  const Pose frozen = a.drawn(5);
  EXPECT_EQ(a.craft().hitHoldCooldown, 36);
  // The slow drift does not end the hold. Ticks 6 to 10 stay frozen and tick 11 is released.
  for (u32 t = 6; t <= 11; ++t) {
    in.bones[hand].t.x += 20;  // slowly on
    const Pose& p = a.drawn(t);
    EXPECT_EQ(samePose(p, frozen, 22), t <= 10) << "tick " << t;
  }
  // This stop falls inside the cooldown, so no hold starts.
  punch(12, 20);
  a.drawn(20);
  EXPECT_EQ(a.craft().hitHoldLeft, 0);  // resting
  // Tick 41 is 36 ticks after tick 5, so this stop holds again with 5 ticks left.
  punch(21, 41);
  a.drawn(41);
  EXPECT_EQ(a.craft().hitHoldLeft, 5);  // 36 ticks after the first
}

TEST(CraftMoves, smears_start_above_4_m_s_without_a_hip_height) {
  struct Case {
    const char* name;
    Num perTick;
    bool smeared;
  };
  const Case cases[] = {{"3.9 m/s", 266, false}, {"4.2 m/s", 287, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // smear is full and acting is off, so the hand's speed is the only thing under test.
    Acting a(writers::crewSpec(), nums("smear", {kOne}) + nums("acting", {0}));
    CharacterState& s = a.state();
    const int hand = bone(a, "hand_r");
    // An empty placement keeps the whole character still, so only the hand moves.
    a.space().drawPlacement = {};
    for (u32 t = 0; t <= 3; ++t) {
      a.space().tick = t;
      s.pose.bones[hand].t.x += c.perTick;
      // craft::drawn is called directly with the tick set by hand, the hero, the model, the
      // animated and rest poses, and the craft state.
      const Pose& p = craft::drawn(a.space(), a.hero(), s.model, s.pose, s.restPose, s.craft, {},
                                   nullptr, 0, {});
      // Only the fourth tick is checked, after three ticks of speed.
      if (t < 3) continue;
      // 287 per tick smears the hand and 266 does not. The forearm below is never touched.
      EXPECT_EQ(p.bones[hand] == s.pose.bones[hand], !c.smeared);
      EXPECT_TRUE(p.bones[bone(a, "forearm_r")] == s.pose.bones[bone(a, "forearm_r")]);
    }
  }
}

TEST(CraftMoves, the_paper_walk_changes_pose_only_on_a_foot_down_then_pops) {
  Acting a(writers::crewSpec(), nums("acting", {0}));
  // In the paper style the pose changes only when a foot comes down.
  a.space().lightStyle = fnv1a("paper");
  Walk w = walking();
  const craft::Doing doing{&w, 1, 0, 0};
  Pose& in = a.state().pose;
  const int head = bone(a, "head");
  // The pop is 102 shares of the hip height.
  const Num pop = mulNum(102, a.state().walk.hipHeight);
  // legs[0] swings on ticks 0 to 5 and lands on tick 6.
  w.legs[0].swinging = 1;
  for (u32 t = 0; t <= 5; ++t) a.drawn(t, {}, nullptr, doing);
  w.legs[0].swinging = 0;
  Pose landed;
  for (u32 t = 6; t <= 14; ++t) {
    // The animated head moves every tick, so a held drawn pose shows up as a lag.
    in.bones[head].t.z += 40;  // the clips move on every tick
    const Pose& p = a.drawn(t, {}, nullptr, doing);
    // Keeps the animated pose from the landing tick.
    if (t == 6) landed = in;
    // Through tick 14 the drawn head keeps the landing pose's z. It is raised by the pop for ticks
    // 6 to 9, then drops back.
    EXPECT_EQ(p.bones[head].t.z, landed.bones[head].t.z) << "tick " << t;
    EXPECT_EQ(p.bones[head].t.y, landed.bones[head].t.y + (t < 10 ? pop : 0)) << "tick " << t;
  }
  // The next foot down takes the pose of its tick.
  w.legs[1].swinging = 1;
  // legs[1] swings on tick 15 and lands on tick 16.
  a.drawn(15, {}, nullptr, doing);
  w.legs[1].swinging = 0;
  const Pose& p = a.drawn(16, {}, nullptr, doing);
  // The new landing takes that tick's animated pose.
  EXPECT_EQ(p.bones[head].t.z, in.bones[head].t.z);
}

}  // namespace
}  // namespace vk::craft_moves_tests
