// The played thing: its presets, its look, which entity is played, and the simple mover on
// ground, off edges, into walls and on a turning platform; also the rules movers and
// scripts' moves share: the steepest walkable slope and degrees as angles.
#include "engine/physics/player.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/physics/carriers.h"
#include "tests/engine/physics/play_fixture.h"
#include "tools/writers/props_writer.h"

namespace vk::player {
namespace {

using namespace literals;
using play_fixture::box;
using play_fixture::Played;
using play_fixture::thing;
using writers::names;
using writers::num;
using writers::nums;
using writers::operator+;

TEST(Player, turn_the_steepest_slope_into_its_cosine) {
  struct Case {
    double steepest;  // degrees; below 0: absent
    Num cosine;
  };
  const Case cases[] = {
      {-1, cos(degrees(num(50)))},
      {0, cos(degrees(kOne))},
      {1, cos(degrees(kOne))},
      {60, 2048},
      {88.99, cos(degrees(num(88.99)))},
      {89, 0},
      {120, 0},
  };
  for (const Case& c : cases) {
    writers::Bytes b;
    if (c.steepest >= 0) writers::putNums(b, "steepest", {num(c.steepest)});
    Props props;
    props.bytes = b.data();
    props.used = props.capacity = static_cast<u16>(b.size());
    EXPECT_NEAR(steepestUp(props), c.cosine, c.steepest == 60 ? 2 : 0) << c.steepest;
  }
  EXPECT_GT(cos(degrees(num(50))), 2600);
  EXPECT_LT(cos(degrees(num(50))), 2660);
}

TEST(Player, turn_degrees_into_angles_rounded_down) {
  struct Case {
    Num degrees;
    Angle angle;
  };
  const Case cases[] = {
      // 745654 / 2^24 is a hair under 65536 / 360, so whole quarter turns fall one short.
      {0, 0},
      {num(90), 16383},
      {num(180), 32767},
      {num(360), 65535},
      {num(-90), 49152},
      {num(1), 182},
      {num(0.7), 127},
      {num(3600), 65535},
      {2147483647, static_cast<Angle>(((i64{2147483647} * 745654) >> 24) & 0xFFFF)},
  };
  for (const Case& c : cases) EXPECT_EQ(degrees(c.degrees), c.angle) << c.degrees;
}

TEST(Player, name_the_six_presets_and_nothing_else) {
  const std::vector<std::pair<const char*, Preset>> cases = {
      {"first-person", kPlayFirstPerson},
      {"third-person", kPlayThirdPerson},
      {"platformer", kPlayPlatformer},
      {"top-down", kPlayTopDown},
      {"driving", kPlayDriving},
      {"tactical", kPlayTactical},
      {"none", kPlayNone},
      {"walking", kPlayNone},
  };
  for (const auto& [word, preset] : cases) {
    const writers::Bytes b = names("player", {word});
    Props props;
    props.bytes = const_cast<u8*>(b.data());
    props.used = props.capacity = static_cast<u16>(b.size());
    EXPECT_EQ(presetOf(props), preset) << word;
  }
  EXPECT_EQ(presetOf(Props{}), kPlayNone);
}

TEST(Player, tune_a_walker_for_its_preset) {
  struct Case {
    const char* preset;  // null: none
    double airControl;   // below 0: not given
    Num jumpHeight, perTick;
  };
  const Case cases[] = {
      {"platformer", -1, mulNum(num(0.9), 5734), mulNum(2458, 819)},
      {"third-person", -1, 0, mulNum(1229, 819)},
      {"first-person", 2, 0, 819},
      {"top-down", -0.5, 0, mulNum(1229, 819)},
      {nullptr, 1, 0, 82},
  };
  for (const Case& c : cases) {
    writers::Bytes b;
    if (c.preset != nullptr) writers::putNames(b, "player", {c.preset});
    if (c.airControl >= 0) writers::putNums(b, "airControl", {num(c.airControl)});
    writers::putNums(b, "steepest", {num(60)});
    Props props;
    props.bytes = b.data();
    props.used = props.capacity = static_cast<u16>(b.size());
    Walk walk;
    walk.hipHeight = num(0.9);
    tune(walk, props);
    const std::string name = c.preset != nullptr ? c.preset : "none";
    EXPECT_EQ(walk.jumpHeight, c.jumpHeight) << name;
    EXPECT_EQ(walk.airControl, c.perTick) << name;
    EXPECT_EQ(walk.steepestCos, steepestUp(props)) << name;
  }
}

TEST(Player, direct_a_played_character_by_its_preset) {
  Space scene;
  scene.lookYaw = num(90);
  scene.heading = num(180);
  struct Case {
    Preset preset;
    Num a, s;
    u16 held, pressed;
    Vec3 move;
    u8 running, jump;
    bool faces;
  };
  const Case cases[] = {
      // The look turns the stick: forward is +x at a yaw of 90.
      {kPlayThirdPerson, kOne, 0, 0, 0x10, {kOne, 0, cos(degrees(num(90)))}, 1, 1, false},
      {kPlayThirdPerson,
       2048,
       0,
       0x200,
       0,
       {2048, 0, mulNum(cos(degrees(num(90))), 2048)},
       1,
       0,
       false},
      // Standing, a first-person character turns to its look.
      {kPlayFirstPerson, 0, 0, 0, 0, {}, 0, 0, true},
      {kPlayPlatformer, kOne, -kOne, 0, 0, {-kOne, 0, 0}, 1, 0, false},
      {kPlayTopDown, kOne, 0, 0, 0, {0, 0, -kOne}, 1, 0, false},
      // Driving: along the heading, backing at most half, never jumping.
      {kPlayDriving,
       -kOne,
       0,
       0,
       0x10,
       {mulNum(sin(degrees(num(180))), -2048), 0, 2048},
       0,
       0,
       false},
      {kPlayDriving, 2049, 0, 0, 0, {mulNum(sin(degrees(num(180))), 2049), 0, -2049}, 1, 0, false},
  };
  for (const Case& c : cases) {
    scene.pad.buttons = static_cast<u16>(c.held | c.pressed);
    Walk::Intent intent;
    intent.faceDir = {1, 0, 1};
    Entity e;
    direct(scene, e, c.preset, c.a, c.s, c.pressed, intent);
    const std::string name = std::to_string(int{c.preset}) + " " + std::to_string(c.a);
    EXPECT_NEAR(intent.move.x, c.move.x, 1) << name;
    EXPECT_NEAR(intent.move.z, c.move.z, 1) << name;
    EXPECT_EQ(intent.running, c.running) << name;
    EXPECT_EQ(intent.jumpPressed, c.jump) << name;
    EXPECT_EQ(intent.jumpHeld, c.pressed != 0 ? 1 : 0) << name;
    const Vec3 face =
        c.faces ? Vec3{sin(degrees(num(90))), 0, cos(degrees(num(90)))} : Vec3{1, 0, 1};
    EXPECT_EQ(intent.faceDir, face) << name;
  }
}

TEST(Player, fold_the_yaw_and_stop_the_pitch_by_preset) {
  struct Case {
    const char* preset;
    double turn;
    i8 rightY;  // held for two seconds
    double yaw, pitch;
  };
  const Case cases[] = {
      {"first-person", 370, 0, 10, 0},
      {"first-person", -370, 0, -10, 0},
      {"first-person", 300, 0, 300, 0},
      {"first-person", 0, 127, 0, 85},
      {"first-person", 0, -127, 0, -85},
      {"third-person", 0, 0, 0, -12},
      {"third-person", 0, 127, 0, 25},
      {"third-person", 0, -127, 0, -70},
      {"tactical", 0, 127, 0, 89},
      {"tactical", 0, -127, 0, -89},
      // No look: the yaw stays as it was taken from the turn.
      {"platformer", 370, 127, 370, 0},
  };
  for (const Case& c : cases) {
    Played p({box("floor", 0, -0.5, 0, 40, 1, 40),
              thing(c.preset, 0, 0, 0, nums("turn", {num(c.turn)}))});
    ASSERT_TRUE(p.ok);
    p.tick();
    if (c.rightY == 0) {
      EXPECT_EQ(p.s.lookPitch, num(c.pitch)) << c.preset << " " << c.turn;
    }
    p.pad.rightY = c.rightY;
    p.ticks(120);
    EXPECT_EQ(p.s.lookYaw, num(c.yaw)) << c.preset << " " << c.turn;
    EXPECT_EQ(p.s.lookPitch, num(c.pitch)) << c.preset << " " << int{c.rightY};
  }
}

TEST(Player, turn_the_look_by_the_stick_and_the_tactical_pointer) {
  Played p({thing("tactical", 0, 0, 0, nums("sensitivity", {num(2.5)}))});
  ASSERT_TRUE(p.ok);
  p.tick();  // now tactical, the pad keeps the pointer
  p.pad.mouseX = 4;
  p.pad.mouseY = -2;
  p.tick();
  const Num k = 10240 * 90 >> 14;
  EXPECT_EQ(p.s.lookYaw, -4 * k);
  EXPECT_EQ(p.s.lookPitch, -2 * k);

  // The right stick turns a first-person look at lookSpeed degrees a second.
  Played f({thing("first-person", 0, 0, 0)});
  f.pad.rightX = 127;
  f.ticks(60);
  EXPECT_NEAR(f.s.lookYaw, num(-140), num(1));
}

TEST(Player, play_the_first_valid_thing_and_follow_the_steered_character) {
  Played p({thing("third-person", 0, 0, 0, {}, "character"),
            {"second", "character", {}, names("player", {"first-person"})},
            {"plain", "group", {}, names("player", {"walking"})}});
  ASSERT_TRUE(p.ok);
  const u32 hero = writers::id("hero"), second = writers::id("second");
  p.tick();
  EXPECT_EQ(p.s.played, hero);
  EXPECT_EQ(p.s.playMode, kPlayThirdPerson);
  EXPECT_EQ(p.s.lookPitch, num(-12));
  // Another character steered takes over on the next tick, and its preset starts afresh.
  p.s.steered = second;
  p.tick();
  EXPECT_EQ(p.s.played, second);
  EXPECT_EQ(p.s.playMode, kPlayFirstPerson);
  EXPECT_EQ(p.s.lookPitch, 0);
  // When it stops being valid the first live one is played again.
  p.s.steered = 0;
  p.scene.find("second")->live = 0;
  p.tick();
  EXPECT_EQ(p.s.played, hero);
  p.hero().live = 0;
  p.s.lookYaw = num(33);
  p.s.grounded = 0;
  p.tick();
  EXPECT_EQ(p.s.played, 0u);
  EXPECT_EQ(p.s.playMode, kPlayNone);
  EXPECT_EQ(p.s.lookYaw, 0);
  EXPECT_EQ(p.s.grounded, 1);
}

TEST(Player, leave_the_cameras_alone_with_nothing_played) {
  Played p({{"camera", "camera", {}, nums("eye", {0, num(2), num(5)}) + nums("target", {0, 0, 0})},
            {"thing", "group", {}, nums("at", {num(1), 0, 0})}});
  ASSERT_TRUE(p.ok);
  p.ticks(2);
  const Vec3 eye = p.s.eye.point;
  p.ticks(2);
  EXPECT_EQ(p.s.eye.point, eye);
  EXPECT_EQ(p.s.followingCamera, 0u);
  EXPECT_EQ(p.s.cameraSet, 0);
}

TEST(Player, start_a_new_scene_with_a_reset_block_and_no_old_bodies) {
  Played p({box("floor", 0, -0.5, 0, 40, 1, 40), thing("top-down", 0, 0, 0)});
  ASSERT_TRUE(p.ok);
  p.pad.buttons = 0x1;
  p.ticks(3);
  ASSERT_EQ(p.s.played, writers::id("hero"));
  ASSERT_EQ(p.s.bodyCount, 1);
  ASSERT_TRUE(p.scene.load({{"other", "group"}}));
  EXPECT_EQ(p.s.played, 0u);
  EXPECT_EQ(p.s.padMoved, 0u);
  EXPECT_EQ(p.s.playMode, kPlayNone);
  EXPECT_EQ(p.s.velocity, Vec3{});
  EXPECT_EQ(p.s.bodyCount, 0);
  EXPECT_EQ(p.s.bodyBeforeCount, 0);
}

TEST(Player, move_a_thing_in_a_group_by_its_own_at_and_draw_it_moved_with_the_group) {
  Played p(
      {box("step", 0, 0.5, 0, 2, 1, 2),
       {"moved", "group", {}, nums("at", {num(10), 0, 0})},
       {"hero", "group", "moved", names("player", {"first-person"}) + nums("at", {0, num(1.2), 0})},
       {"camera", "camera"}});
  ASSERT_TRUE(p.ok);
  p.ticks(30);
  // The box under its own "at", not under where it is drawn.
  EXPECT_EQ(p.at().y, num(1));
  EXPECT_EQ(p.s.playerEye.x, num(10));
  EXPECT_EQ(p.s.playerEye.y, num(1) + 6554);
}

// Walks a platformer right off the edge of a 1 m block toward a block 10 cm lower and
// presses jump `late` ticks after leaving the edge; gives whether a jump began and on which
// tick after the edge.
int jumpAfterEdge(int late) {
  Played p({box("high", -5, 0.5, 0, 10, 1, 4), box("low", 6, 0.45, 0, 10, 0.9, 4),
            thing("platformer", -0.5, 1, 0)});
  EXPECT_TRUE(p.ok);
  p.pad.buttons = 0x8;
  int left = -1;
  for (int t = 0; t < 200; ++t) {
    const u16 press = left >= 0 && t - left == late ? 0x10 : 0;
    p.tick(press);
    if (left < 0 && p.s.grounded == 0) left = t;
    if (p.s.jumping != 0) return t - left;
  }
  return -1;
}

TEST(Player, jump_just_after_an_edge_and_remember_a_late_press) {
  // Within 5 ticks of leaving the edge a press still jumps, at once.
  EXPECT_EQ(jumpAfterEdge(3), 3);
  // 7 ticks after, the press is remembered and the jump comes on landing.
  const int late = jumpAfterEdge(7);
  EXPECT_GT(late, 7);
  EXPECT_LE(late, 15);
}

TEST(Player, drive_back_slower_brake_harder_and_never_steer_standing) {
  Played p({box("floor", 0, -0.5, 0, 400, 1, 400), thing("driving", 0, 0, 0)});
  ASSERT_TRUE(p.ok);
  p.pad.buttons = 0x8;  // steering alone
  p.ticks(10);
  EXPECT_EQ(p.s.heading, 0);
  EXPECT_EQ(p.at(), (Vec3{}));

  p.pad.buttons = 0x1;
  p.tick();
  const Num gained = p.s.driveSpeed;
  p.ticks(5);
  const Num before = p.s.driveSpeed;
  p.pad.buttons = 0x2;
  p.tick();
  // Braking takes twice the acceleration's step (the drag of a tick aside).
  EXPECT_NEAR(before - p.s.driveSpeed, 2 * gained, 60);

  p.ticks(600);
  EXPECT_EQ(p.s.driveSpeed, -(57344 * 1434 >> 12));
  // Backing, right steers the other way.
  const Num heading = p.s.heading;
  p.pad.buttons = 0x2 | 0x8;
  p.tick();
  EXPECT_GT(p.s.heading, heading);
}

TEST(Player, slide_along_a_wall_or_bounce_off_it) {
  // Top-down: up is -z. A wall 2 m ahead across x.
  Played p({box("floor", 0, -0.5, 0, 40, 1, 40), box("wall", 0, 2, -3, 40, 4, 1),
            thing("top-down", 0, 0, 0)});
  ASSERT_TRUE(p.ok);
  p.pad.buttons = 0x1 | 0x8;
  p.ticks(120);
  const Vec3 stopped = p.at();
  EXPECT_GT(stopped.z, num(-2.5));
  EXPECT_LT(stopped.z, num(-2));
  p.tick();
  EXPECT_EQ(p.at().z, stopped.z);
  EXPECT_GT(p.at().x, stopped.x);

  // A driven thing stopped on both axes, in a corner, comes back at a fifth of its speed.
  Played d({box("floor", 0, -0.5, 0, 40, 1, 40), box("wall", 0, 2, 6, 40, 4, 1),
            box("side", 6, 2, 0, 1, 4, 40), thing("driving", 0, 0, 0, nums("turn", {num(45)}))});
  ASSERT_TRUE(d.ok);
  d.pad.buttons = 0x1;
  Num last = 0;
  for (int t = 0; t < 300 && d.s.driveSpeed >= 0; ++t) {
    last = d.s.driveSpeed;
    d.tick();
  }
  ASSERT_LT(d.s.driveSpeed, 0);
  EXPECT_NEAR(d.s.driveSpeed, -(last * 819 >> 12), 120);
}

TEST(Player, climb_a_slope_only_when_it_is_not_too_steep) {
  struct Case {
    double steepest;
    bool climbs;
  };
  const Case cases[] = {{30, false}, {89, true}, {60, true}};
  for (const Case& c : cases) {
    // A ramp rising 40 degrees toward +x from x = 2.
    Played p(
        {box("floor", 0, -0.5, 0, 40, 1, 40),
         box("ramp", 2 + 3 * 0.766, 3 * 0.643 - 0.05, 0, 6, 0.1, 4, nums("turn", {0, 0, num(40)})),
         thing("platformer", 0, 0, 0, nums("steepest", {num(c.steepest)}))});
    ASSERT_TRUE(p.ok);
    p.pad.buttons = 0x8;
    p.ticks(90);
    EXPECT_EQ(p.at().y > num(0.5), c.climbs) << c.steepest << " at " << p.at().x << "," << p.at().y;
  }
}

TEST(Player, face_the_way_a_platformer_moves_and_keep_its_turn_standing) {
  Played p(
      {box("floor", 0, -0.5, 0, 40, 1, 40), thing("platformer", 0, 0, 0, nums("turn", {num(30)}))});
  ASSERT_TRUE(p.ok);
  p.ticks(20);
  EXPECT_EQ(p.turn(), num(30));
  p.pad.buttons = 0x4;  // left: -x
  p.ticks(20);
  EXPECT_NEAR(p.turn(), num(-90), 64);
  p.pad.buttons = 0;
  p.ticks(60);
  EXPECT_NEAR(p.turn(), num(-90), 64);
  EXPECT_EQ(p.speed(), 0);
}

TEST(Player, carry_a_mover_round_with_its_turning_platform) {
  Played p({box("platform", 0, 0.5, 0, 6, 1, 6), thing("top-down", 2, 1, 0)});
  ASSERT_TRUE(p.ok);
  p.ticks(2);
  ASSERT_EQ(p.at(), (Vec3{num(2), num(1), 0}));
  const Num turn[1] = {num(10)};
  p.s.set(writers::id("platform"), "turn"_h, turn, 1);
  p.tick();
  // Turned 10 degrees about the platform's centre: +z toward +x.
  const Angle a = toAngle(num(10));
  const Vec3 want = {mulNum(num(2), cos(a)), num(1), -mulNum(num(2), sin(a))};
  EXPECT_NEAR(p.at().x, want.x, 8);
  EXPECT_NEAR(p.at().z, want.z, 8);
}

}  // namespace
}  // namespace vk::player
