// A character's tick: walking to "goTo" round walls, the steering switch, the motion states
// and their clips, once clips, idles, the walk and run mix, the body it registers, its look and
// its bust.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/characters/character.h"
#include "engine/core/hash.h"
#include "engine/core/pad.h"
#include "engine/core/space.h"
#include "tests/engine/characters/walk_rig.h"
#include "tests/support/scenes.h"
#include "tools/writers/character_models.h"
#include "tools/writers/props_writer.h"

namespace vk::character_step_tests {
namespace {

using namespace literals;
using writers::EntityRow;
using writers::names;
using writers::nums;
using writers::operator+;

constexpr Num kM = kOne;

EntityRow box(const char* name, Num x, Num y, Num z, Num sx, Num sy, Num sz) {
  return {
      name, "shape", {}, nums("ground", {kM}) + nums("size", {sx, sy, sz}) + nums("at", {x, y, z})};
}

// A 20 m floor with its top at 0, what the test adds, and "crew" in the pool.
struct World {
  fixtures::Scene scene{1 << 22, 1 << 18};

  explicit World(std::vector<EntityRow> rows, bool floor = true) {
    const writers::Bytes crew = writers::writeModel(writers::crewSpec());
    EXPECT_TRUE(scene.pool.put("crew"_h, crew.data(), crew.size()));
    if (floor) rows.insert(rows.begin(), box("floor", 0, -410, 0, 20 * kM, 819, 20 * kM));
    EXPECT_TRUE(scene.load(rows));
  }
  Entity& entity(std::string_view name) { return *scene.find(name); }
  CharacterState& state(std::string_view name) {
    return *static_cast<CharacterState*>(entity(name).state);
  }
  Vec3 at(std::string_view name) { return entity(name).props.vec3("at"_h, {-1, -1, -1}); }
  void set(std::string_view name, u32 key, std::vector<Num> values) {
    EXPECT_TRUE(
        scene.space->set(entity(name).id, key, values.data(), static_cast<int>(values.size())));
  }
  void step(int ticks = 1, u16 pressed = 0) {
    for (int i = 0; i < ticks; ++i) scene.step(pressed);
  }
};

EntityRow crewAt(const char* name, Num x, Num z, writers::Bytes more = {}) {
  return {name, "character", {}, names("model", {"crew"}) + nums("at", {x, 0, z}) + more};
}

i32 clipOf(const CharacterState& s, const char* name) {
  return clipNamed(s.model, fnv1a(name));
}

TEST(CharacterStep, walks_to_its_goal_and_arriving_clears_goStuck) {
  World w({crewAt("hero", 0, 0, nums("goTo", {2 * kM, 0, kM}))});
  const CharacterState& s = w.state("hero");
  w.step(30);
  EXPECT_EQ(s.motion, kMoving);
  EXPECT_EQ(s.now.clip, clipOf(s, "walk"));
  EXPECT_EQ(s.now.mixClip, clipOf(s, "run"));
  w.step(400);
  const Vec3 at = w.at("hero");
  EXPECT_NEAR(at.x, 2 * kM, 206);
  EXPECT_NEAR(at.z, kM, 206);
  EXPECT_EQ(s.motion, kStanding);

  // A goal within 0.05 m counts as reached: a stuck mark goes.
  w.state("hero").goStuck = 1;
  w.set("hero", "goStuck"_h, {kOne});
  w.step();
  EXPECT_EQ(s.goStuck, 0);
  EXPECT_EQ(w.entity("hero").props.num("goStuck"_h, -1), 0);
}

TEST(CharacterStep, a_goal_inside_a_closed_ring_is_marked_stuck) {
  // Four 1 m walls round the goal at (4, 0, 0).
  World w({box("n", 4 * kM, kM / 2, -2 * kM, 4 * kM, kM, 410),
           box("s", 4 * kM, kM / 2, 2 * kM, 4 * kM, kM, 410),
           box("e", 6 * kM, kM / 2, 0, 410, kM, 4 * kM),
           box("w", 2 * kM, kM / 2, 0, 410, kM, 4 * kM),
           crewAt("hero", -4 * kM, 0, nums("goTo", {4 * kM, 0, 0}))});
  w.step(5);
  EXPECT_EQ(w.state("hero").goStuck, 1);
  EXPECT_EQ(w.entity("hero").props.num("goStuck"_h, -1), kOne);
}

TEST(CharacterStep, walks_round_a_ring_of_walls_through_its_gap_to_the_goal) {
  // 1 m walls round (4, 0, 0), the gap on the far side from the character.
  World w({box("west", 2 * kM + kM / 2, kM / 2, 0, 819, kM, 13 * kM / 4),
           box("north", 4 * kM, kM / 2, -3 * kM / 2, 13 * kM / 4, kM, 819),
           box("south", 4 * kM, kM / 2, 3 * kM / 2, 13 * kM / 4, kM, 819),
           box("east1", 5 * kM + kM / 2, kM / 2, -kM, 819, kM, kM + 410),
           box("east2", 5 * kM + kM / 2, kM / 2, kM, 819, kM, kM + 410),
           crewAt("hero", -4 * kM, 0, nums("goTo", {4 * kM, 0, 0}) + nums("control", {kOne}))});
  w.step(900);
  EXPECT_EQ(w.entity("hero").props.num("goStuck"_h, 0), 0);
  const Vec3 at = w.at("hero");
  EXPECT_NEAR(at.x, 4 * kM, 206);
  EXPECT_NEAR(at.z, 0, 206);
}

TEST(CharacterStep, a_jump_plays_its_clip_fitted_to_the_time_in_the_air_then_lands) {
  World w({crewAt("hero", 0, 0, nums("goTo", {0, 0, 0}))});
  const CharacterState& s = w.state("hero");
  w.step(5);
  w.set("hero", "goJump"_h, {kOne});
  int t = 0;
  while (s.motion != kJumping && t < 5) {
    w.step();
    ++t;
  }
  ASSERT_EQ(s.motion, kJumping);
  ASSERT_EQ(s.now.clip, clipOf(s, "jump-start"));
  const ModelAnim& anim = s.model.anim(s.now.clip);
  const Num air = s.walk.airTime();
  ASSERT_GE(air, 411);
  const i64 fitted = std::clamp<i64>(i64{anim.frames} * kOne / anim.fps * kOne / air, 3072, 10240);
  EXPECT_EQ(s.now.speed, fitted);
  // The same count again is no new jump; it comes down and lands on its jump clip's heels.
  for (int k = 0; k < 200 && s.airborneTicks != 0; ++k) w.step();
  EXPECT_EQ(s.motion, kLanding) << "it went up";
  EXPECT_EQ(s.now.clip, clipOf(s, "jump-land"));
}

TEST(CharacterStep, running_mixes_the_run_clip_fully_at_the_run_speed) {
  World w({crewAt("hero", -8 * kM, 0, nums("goTo", {8 * kM, 0, 0}) + nums("goRun", {kOne}))});
  w.step(120);
  const CharacterState& s = w.state("hero");
  ASSERT_EQ(s.motion, kMoving);
  // The walker's level speed settles a few units below the run speed.
  EXPECT_NEAR(s.now.mix, kOne, 8);
  EXPECT_NEAR(s.now.speed, kOne, 41);
}

TEST(CharacterStep, falls_only_after_16_ticks_in_the_air_and_lands_after_a_long_drop) {
  // Dropped from 3 m without a jump: about 47 ticks in the air.
  World w({{"hero",
            "character",
            {},
            names("model", {"crew"}) + nums("at", {0, 3 * kM, 0}) + nums("goTo", {0, 0, 0})}});
  const CharacterState& s = w.state("hero");
  int airborne = 0;
  for (int t = 0; t < 200; ++t) {
    w.step();
    if (s.airborneTicks == 0) break;
    airborne = s.airborneTicks;
    EXPECT_EQ(s.motion == kFalling, airborne >= 16) << "tick " << airborne << " in the air";
  }
  ASSERT_GT(airborne, 16);
  EXPECT_EQ(s.motion, kLanding);
  EXPECT_EQ(s.now.clip, clipOf(s, "jump-land"));
}

TEST(CharacterStep, a_landing_is_cut_short_by_moving_after_12_ticks_else_plays_out) {
  // Dropped from 3 m with the clips at half speed, so the landing clip would take 26 ticks.
  struct Case {
    const char* what;
    Num goX;  // where it goes; straight below is standing
    bool cut;
  };
  const Case cases[] = {{"walking on after the drop", 8 * kM, true}, {"standing", 0, false}};
  for (const Case& c : cases) {
    World w({{"hero",
              "character",
              {},
              names("model", {"crew"}) + nums("at", {0, 3 * kM, 0}) + nums("goTo", {c.goX, 0, 0}) +
                  nums("speed", {kOne / 2})}});
    const CharacterState& s = w.state("hero");
    for (int t = 0; t < 200 && s.motion != kLanding; ++t) w.step();
    ASSERT_EQ(s.motion, kLanding) << c.what;
    int ticks = 1;
    for (; ticks < 100 && s.motion == kLanding; ++ticks) w.step();
    if (c.cut) {
      EXPECT_EQ(ticks, 13) << c.what << ": 12 ticks of landing, then moving";
      EXPECT_EQ(s.motion, kMoving) << c.what;
      EXPECT_EQ(s.now.clip, clipOf(s, "walk")) << c.what;
    } else {
      EXPECT_GT(ticks, 20) << c.what << ": the clip plays to its end";
      EXPECT_EQ(s.motion, kStanding) << c.what;
    }
  }
}

// A character played through a preset plays its once clip to the end while the pad walks it,
// then goes back to moving.
TEST(CharacterStep, a_played_character_plays_its_once_clip_while_walking) {
  World w({crewAt("hero", 0, 0, names("player", {"third-person"}) + names("once", {"jump-land"}))});
  Space& space = *w.scene.space;
  const CharacterState& s = w.state("hero");
  const ModelAnim& land = s.model.anim(clipOf(s, "jump-land"));
  int onceTicks = 0;
  for (int t = 1; t <= 40; ++t) {
    Pad pad;
    pad.buttons = kPadUp;
    space.step(pad, t == 1 ? kPadUp : 0, space.moment);
    if (s.motion != kOnce) break;
    ++onceTicks;
    EXPECT_EQ(s.now.clip, clipOf(s, "jump-land")) << "tick " << t;
  }
  EXPECT_EQ(space.steered, w.entity("hero").id);
  EXPECT_EQ(space.played, w.entity("hero").id);
  // 6 frames at 24 a second take 13 ticks to reach the last frame.
  EXPECT_EQ(land.frames, 6);
  EXPECT_EQ(onceTicks, 13);
  EXPECT_EQ(s.motion, kMoving) << "the once ends into the walk";
  const Vec3 at = w.at("hero");
  EXPECT_GT(std::abs(at.x) + std::abs(at.z), kM / 4) << "the pad walked it during the once";
}

TEST(CharacterStep, once_clips_restart_on_a_new_count_only_and_hold_when_asked) {
  World again({crewAt("hero", 0, 0, names("once", {"walk"}) + nums("onceHold", {kOne}))});
  const CharacterState& a = again.state("hero");
  const i32 sit = clipOf(a, "walk");
  again.step();
  ASSERT_EQ(a.motion, kOnce);
  ASSERT_EQ(a.now.clip, sit);
  const Num oneTick = a.now.time;
  EXPECT_GT(oneTick, 0);
  again.step(5);
  EXPECT_EQ(a.now.time, 6 * oneTick);

  // The same "once" and count again change nothing; a new count starts it over with a blend.
  const Num before = a.now.time;
  again.set("hero", "onces"_h, {0});
  again.step();
  EXPECT_EQ(a.now.time, before + oneTick) << "the same count";
  again.set("hero", "onces"_h, {kOne});
  again.step();
  EXPECT_EQ(a.now.time, oneTick) << "a new count";
  EXPECT_EQ(a.blendLeft, a.blendTicks - 1);

  // Held near the end of a 32-bit clock, it stops at its end and stays done.
  CharacterState& h = again.state("hero");
  h.now.time = kNumMax - 10;
  again.step();
  const Num frames = h.model.anim(sit).frames;
  EXPECT_EQ(h.now.time, frames * kOne);
  EXPECT_EQ(h.now.done, 1);
  EXPECT_EQ(h.motion, kOnce);
  again.step(3);
  EXPECT_EQ(h.now.time, frames * kOne);
  EXPECT_EQ(h.motion, kOnce) << "onceHold keeps the once";
}

TEST(CharacterStep, a_clip_change_during_a_blend_starts_from_the_frozen_blended_pose) {
  World w({crewAt("hero", 0, 0, names("clip", {"happy"}) + nums("blend", {kOne}))});
  CharacterState& s = w.state("hero");
  w.step(3);
  // The standing clip counts as changed: a one-second blend starts, and is changed again
  // part-way through.
  s.lastClip = -2;
  w.step(10);
  ASSERT_GT(s.blendLeft, 0);
  const LocalPose blended = s.clipPose;
  s.lastClip = -3;
  w.step();
  EXPECT_EQ(s.fromLive, 0);
  const int n = s.model.boneCount();
  for (int b = 0; b < n; ++b) {
    EXPECT_EQ(s.fromPose.rotations[b], blended.rotations[b]) << "bone " << b;
    EXPECT_EQ(s.fromPose.translations[b], blended.translations[b]) << "bone " << b;
  }
}

TEST(CharacterStep, an_idle_is_picked_on_the_first_standing_tick_and_again_in_time) {
  auto run = [](std::vector<std::pair<int, i32>>& picks, std::vector<int>& blinks) {
    World w({crewAt("hero", 0, 0,
                    names("idles", {"happy", "sad"}) + nums("idleEvery", {kOne / 2, kOne}) +
                        nums("blinkEvery", {kOne / 4, kOne / 2}))});
    const CharacterState& s = w.state("hero");
    for (int t = 1; t <= 240; ++t) {
      const i32 wait = s.idleWait;
      w.step();
      if (t == 1) {
        EXPECT_GE(s.now.clip, 0) << "the first tick picks";
        EXPECT_GE(s.idleWait, 30);
        EXPECT_LE(s.idleWait, 60);
      }
      if (s.idleWait > wait || t == 1) picks.push_back({t, s.now.clip});
      if (s.blinkLeft == 9) blinks.push_back(t);
    }
  };
  std::vector<std::pair<int, i32>> first, second;
  std::vector<int> firstBlinks, secondBlinks;
  run(first, firstBlinks);
  run(second, secondBlinks);
  EXPECT_GE(firstBlinks.size(), 4u);
  EXPECT_EQ(firstBlinks, secondBlinks) << "the same blink ticks on every run";
  EXPECT_GE(first.size(), 4u);
  for (std::size_t i = 1; i < first.size(); ++i)
    EXPECT_LE(first[i].first - first[i - 1].first, 60) << "pick " << i;
  EXPECT_EQ(first, second);
}

TEST(CharacterStep, l1_on_two_controlled_characters_switches_once_in_entity_order) {
  World w({crewAt("a", -2 * kM, 0, nums("control", {kOne})), crewAt("idle", 0, 0),
           crewAt("b", 2 * kM, 0, nums("control", {kOne}))});
  Space& space = *w.scene.space;
  w.step();
  EXPECT_EQ(space.steered, w.entity("a").id) << "the first controllable one is taken";
  w.step(1, 0x100);
  EXPECT_EQ(space.steered, w.entity("b").id) << "one switch, past the uncontrolled one";
  w.step(1, 0x100);
  EXPECT_EQ(space.steered, w.entity("a").id) << "wrapping round";
  w.step();
  EXPECT_EQ(space.steered, w.entity("a").id);
}

TEST(CharacterStep, one_not_steered_registers_a_round_body) {
  World w({crewAt("hero", kM, 2 * kM)});
  w.step();
  const Space& space = *w.scene.space;
  const CharacterState& s = w.state("hero");
  bool found = false;
  for (int i = 0; i < space.bodyCount; ++i) {
    if (space.bodies[i].id != w.entity("hero").id) continue;
    found = true;
    EXPECT_EQ(space.bodies[i].radius, (s.walk.reachAhead + s.walk.halfWidth) / 2);
    EXPECT_EQ(space.bodies[i].height, 2 * s.walk.hipHeight);
  }
  EXPECT_TRUE(found);
}

TEST(CharacterStep, a_bust_keeps_its_bone_and_what_hangs_from_it) {
  World w({crewAt("hero", 0, 0, names("bust", {"head"}))});
  w.step();
  const CharacterState& s = w.state("hero");
  const Model& model = s.model;
  const int head = model.findBone("head"_h);
  const Vec3 at = s.pose.bones[head].t;
  for (int b = 0; b < model.boneCount(); ++b) {
    int up = b;
    while (up >= 0 && up != head) up = model.bone(up).parent;
    const Mat34& m = s.pose.bones[b];
    if (up == head) {
      EXPECT_NE(m.m[0] | m.m[4] | m.m[8], 0) << "kept bone " << b;
    } else {
      for (Num v : m.m) EXPECT_EQ(v, 0) << "bone " << b;
      EXPECT_EQ(m.t, at) << "bone " << b;
    }
  }
}

TEST(CharacterStep, its_look_turns_the_head_smoothly_and_not_at_all_straight_behind) {
  World w({crewAt("hero", 0, 0, nums("look", {0, 1600 * 4, -10 * kM}))});
  CharacterState& s = w.state("hero");
  w.step();
  EXPECT_EQ(s.gaze, Quat{}) << "straight behind";

  w.set("hero", "look"_h, {10 * kM, 1600 * 4, 10 * kM});
  const int head = s.model.findBone("head"_h);
  const Quat target = characterGaze(*w.scene.space, w.entity("hero"), s, head);
  ASSERT_NE(target, Quat{});
  w.step();
  EXPECT_EQ(s.gaze, nlerp(Quat{}, target, 246)) << "a sixteenth of the way a tick";

  // The camera inside the head gives no turn; a little way off, it does.
  World looking({crewAt("hero", 0, 0, names("look", {"camera"}))});
  looking.step();
  CharacterState& l = looking.state("hero");
  Space& space = *looking.scene.space;
  space.eye.point = l.pose.bones[head].t;
  EXPECT_EQ(characterGaze(space, looking.entity("hero"), l, head), Quat{});
  space.eye.point.x += kOne;
  EXPECT_NE(characterGaze(space, looking.entity("hero"), l, head), Quat{});
}

// The engine's side of the program's walking picture: the same scene, right held on the pad
// for the first 90 of 120 ticks. The walker ends on the ground, its "at" below its body by
// the hip drop, and two runs end in the same place.
TEST(CharacterStep, walks_right_under_the_pad_the_same_way_twice) {
  Num ends[2] = {};
  for (Num& end : ends) {
    fixtures::Scene scene{1 << 22, 1 << 18};
    const walk_rig::Rig biped(walk_rig::biped());
    ASSERT_TRUE(scene.pool.put("biped"_h, biped.bytes.data(), biped.bytes.size()));
    ASSERT_TRUE(scene.load(std::vector<EntityRow>{
        box("ground", 0, -410, 0, 20 * kM, 819, 20 * kM),
        {"box", "shape", {}, nums("size", {1229, 1229, 1229}) + nums("at", {0, 2048, -2 * kM})},
        {"camera",
         "camera",
         {},
         nums("eye", {0, 6144, 6 * kM}) + nums("target", {0, 3686, 0}) +
             names("follow", {"steered"})},
        {"walker", "character", {}, names("model", {"biped"}) + nums("control", {kOne})},
    }));
    // Held on the pad's buttons, pressed on the first tick only, as the keyboard gives it.
    for (int t = 1; t <= 120; ++t) {
      Pad pad;
      pad.buttons = t <= 90 ? kPadRight : 0;
      scene.space->step(pad, t == 1 ? kPadRight : 0, scene.space->moment);
    }
    const Entity& walker = *scene.find("walker");
    const CharacterState& s = *static_cast<const CharacterState*>(walker.state);
    const Vec3 at = walker.props.vec3("at"_h, {});
    EXPECT_EQ(at.y, 0 - s.walk.hipDrop);
    EXPECT_GT(at.x, kM) << "it walked right";
    end = at.x;
  }
  EXPECT_EQ(ends[0], ends[1]);
}

}  // namespace
}  // namespace vk::character_step_tests
