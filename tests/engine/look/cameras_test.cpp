// The camera kind: aiming and rolling, which camera a scene is seen through, the hand's sway,
// the picture settings and focus it gives each draw, and its bars and iris as geometry.
#include "engine/look/cameras.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/frame.h"
#include "engine/core/hash.h"
#include "engine/core/kinds.h"
#include "engine/core/schema.h"
#include "engine/core/space.h"
#include "tests/support/cards.h"
#include "tests/support/scenes.h"
#include "tests/support/units.h"

namespace vk {
namespace {

using namespace literals;
using writers::names;
using writers::num;
using writers::nums;
using writers::operator+;

// An at record for the point in metres, followed by any further records.
writers::Bytes placedAt(double x, double y, double z, writers::Bytes more = {}) {
  return nums("at", {num(x), num(y), num(z)}) + more;
}

// A scene of the rows, shown on a 16:9 screen.
struct CameraScene {
  fixtures::Cards cards;
  fixtures::Scene scene;
  fixtures::FrameFixture f;

  // The aspect is set only after a successful load, on the space that the load made.
  bool load(const std::vector<writers::EntityRow>& rows) {
    if (!scene.load(rows)) return false;
    scene.space->aspect = 7282;
    return true;
  }
  Space& space() { return *scene.space; }
  // Reads a camera's state block; the name must exist and be a camera, since neither the find nor
  // the cast is checked.
  CameraState& state(std::string_view name) {
    return *static_cast<CameraState*>(scene.find(name)->state);
  }
  // Clears the frame first, so each draw is checked on its own. Mode 2 is the modern look and
  // modes 0 and 1 are the lower looks, as the bars test names them.
  void draw(int mode = 2) {
    f.clear();
    scene.space->draw(*f.frame, f.arena, mode);
  }
};

Num absolute(Num v) {
  return v < 0 ? -v : v;
}

// Rolls of 0, 360, 400 and -400 all leave lookAt's axes as they are. A quarter roll either way
// swaps right and up, with one of them negated, and turns the translation's x and y the same way;
// the back axis and t.z never change.
TEST(CameraLook, a_roll_turns_the_picture_about_the_view) {
  const Vec3 eye = {num(1), num(2), num(3)}, target = {num(4), num(1), num(-2)};
  const Mat34 level = lookAt(eye, target);
  const Vec3 right = {level.m[0], level.m[1], level.m[2]};
  const Vec3 up = {level.m[3], level.m[4], level.m[5]};
  struct Case {
    double roll;
    Vec3 right, up;
    Vec3 t;
  };
  const Case cases[] = {
      {0, right, up, level.t},
      {360, right, up, level.t},
      {400, right, up, level.t},
      {-400, right, up, level.t},
      {90, {-up.x, -up.y, -up.z}, right, {-level.t.y, level.t.x, level.t.z}},
      {-90, up, {-right.x, -right.y, -right.z}, {level.t.y, -level.t.x, level.t.z}},
  };
  for (const Case& c : cases) {
    writers::Bytes props = nums("roll", {num(c.roll)});
    // Props over the writer's bytes with no spare capacity; the bytes must outlive it.
    Props p;
    p.bytes = props.data();
    p.used = p.capacity = static_cast<u16>(props.size());
    const Mat34 m = cameraLook(p, eye, target);
    EXPECT_EQ((Vec3{m.m[0], m.m[1], m.m[2]}), c.right) << c.roll;
    EXPECT_EQ((Vec3{m.m[3], m.m[4], m.m[5]}), c.up) << c.roll;
    EXPECT_EQ((Vec3{m.m[6], m.m[7], m.m[8]}), (Vec3{level.m[6], level.m[7], level.m[8]}))
        << c.roll << ": the back axis stays";
    EXPECT_EQ(m.t, c.t) << c.roll;
  }
}

// With no eye, a camera looks 1 m along its own -z and ignores its target; with an eye, both the
// eye and its default target are placed by the camera's turn and position. A follow moves the view
// onto the followed entity, or onto the steered one for "steered"; a follow that names nobody
// keeps the camera's own place.
TEST(CameraAim, without_an_eye_it_looks_along_its_own_minus_z) {
  CameraScene s;
  const writers::Bytes turned = nums("turn", {num(90)});
  ASSERT_TRUE(s.load({
      {"bare", "camera", {}, placedAt(1, 2, 3, nums("target", {num(9), num(9), num(9)}))},
      {"turned", "camera", {}, placedAt(1, 2, 3, turned)},
      {"own", "camera", {}, placedAt(1, 2, 3, nums("eye", {0, num(1), num(2)}) + turned)},
      {"hero", "card", {}, placedAt(10, 0, 0)},
      {"steering", "camera", {}, placedAt(0, 0, 0, names("follow", {"steered"}))},
      {"nobody", "camera", {}, placedAt(0, 0, 0, names("follow", {"nobody"}))},
      {"follower", "camera", {}, placedAt(0, 0, 0, names("follow", {"hero"}))},
  }));
  Space& space = s.space();
  // steered is set by hand so that the steering camera has hero at x 10 to follow.
  space.steered = writers::id("hero");
  // Each call also checks that the camera has a placement, then asks cameraAim for its eye and
  // target.
  auto aim = [&](const char* name, Vec3& eye, Vec3& target) {
    const Entity& camera = *s.scene.find(name);
    Mat34 placement;
    EXPECT_TRUE(space.placed(camera, placement)) << name;
    return cameraAim(space, camera, placement, eye, target);
  };
  Vec3 eye, target;
  EXPECT_TRUE(aim("bare", eye, target));
  EXPECT_EQ(eye, (Vec3{num(1), num(2), num(3)}));
  EXPECT_EQ(target, (Vec3{num(1), num(2), num(2)})) << "its target is not read";

  ASSERT_TRUE(aim("turned", eye, target));
  EXPECT_EQ(eye, (Vec3{num(1), num(2), num(3)}));
  EXPECT_NEAR(absolute(target.x - eye.x), kOne, 4) << "a quarter turn looks along x";
  EXPECT_NEAR(target.z, eye.z, 4);

  // Its own eye and target turn and move with it.
  ASSERT_TRUE(aim("own", eye, target));
  // The eye (0, 1, 2) under a quarter turn lies 2 m along x from the camera at (1, 2, 3), at
  // height 2 + 1 = 3. The default target sits 1 m above the camera's own position.
  EXPECT_NEAR(eye.y, num(3), 4);
  EXPECT_NEAR(absolute(eye.x - num(1)), num(2), 4);
  EXPECT_NEAR(eye.z, num(3), 4);
  EXPECT_EQ(target.y, num(3)) << "its default target, a metre up";
  EXPECT_EQ(target.x, num(1));

  struct Case {
    const char* name;
    Num shift;
  };
  for (const Case& c : {Case{"steering", num(10)}, Case{"follower", num(10)}, Case{"nobody", 0}}) {
    ASSERT_TRUE(aim(c.name, eye, target));
    EXPECT_EQ(eye, (Vec3{c.shift, 0, 0})) << c.name;
    EXPECT_EQ(target, (Vec3{c.shift, 0, -kOne})) << c.name;
  }
}

// Cameras are taken in row order and the last placed one sets the eye, so second wins at x 2; the
// camera under the hidden box is skipped. The eye's half width also sets screenScaleX, and its
// target sets lookPoint.
TEST(CameraChoice, the_last_placed_camera_sets_the_eye_and_an_outside_view_wins) {
  CameraScene s;
  ASSERT_TRUE(s.load({
      {"first", "camera", {}, placedAt(1, 0, 0)},
      // A long lens: a narrower view than the outside view's.
      {"second", "camera", {}, placedAt(2, 0, 0, nums("focal", {num(3)}))},
      {"box", "card", {}, nums("hidden", {num(1)})},
      {"hiddenCamera", "camera", "box", placedAt(3, 0, 0)},
      {"pinned", "card", {}, nums("pin", {num(1), num(1)})},
  }));
  Space& space = s.space();
  parts::lookThroughCameras(space);
  EXPECT_EQ(space.eye.point, (Vec3{num(2), 0, 0})) << "the later camera; the hidden one skipped";
  EXPECT_EQ(space.eye.target, (Vec3{num(2), 0, -kOne}));
  EXPECT_GT(space.eye.halfWidth, 0);
  EXPECT_EQ(space.screenScaleX, space.eye.halfWidth);
  EXPECT_EQ(space.lookPoint, space.eye.target);

  // The tick looks through the cameras before it counts.
  s.scene.step();
  EXPECT_EQ(space.eye.point, (Vec3{num(2), 0, 0}));

  // Once the outside view is on, it overrides the cameras: the eye moves to its point even though
  // second is still placed.
  space.outside.on = 1;
  space.outside.view = lookAt({0, 0, num(10)}, {});
  parts::lookThroughCameras(space);
  EXPECT_EQ(space.eye.point, (Vec3{0, 0, num(10)}));
  // Its half extents are those at a metre, and what is pinned to the screen follows them.
  EXPECT_EQ(space.eye.halfHeight, space.screenScaleY);
  EXPECT_EQ(space.eye.halfWidth, space.screenScaleX);
  Mat34 pinned;
  ASSERT_TRUE(space.placed(*s.scene.find("pinned"), pinned));
  // The pin (1, 1) puts the card at the picture's corner 1 m in front of the eye at z 10, hence at
  // z 9.
  EXPECT_EQ(pinned.t, (Vec3{space.screenScaleX, space.screenScaleY, num(9)}));
}

TEST(CameraView, the_hand_sways_the_eye_never_the_target) {
  CameraScene s;
  ASSERT_TRUE(s.load({
      {"still", "camera", {}, placedAt(0, 0, 0)},
      {"held", "camera", {}, placedAt(0, 0, 0, nums("sway", {num(0.5)}))},
  }));
  Space& space = s.space();
  Entity& still = *s.scene.find("still");
  Entity& held = *s.scene.find("held");
  space.drawPlacement = Mat34{};
  // Sets the tick by hand and returns the eye that cameraView leaves in the space. Each call
  // overwrites that eye, so it is copied out.
  auto viewAt = [&](u32 tick, Entity& camera) {
    space.tick = tick;
    cameraView(space, camera, nullptr);
    return space.eye;
  };
  // The sway depends on the tick in such a way that adding 65536 changes nothing, even when the
  // addition wraps past the top of u32, as it does from 0xFFFFFFF0.
  const u32 ticks[] = {0, 1000, 77777, 0xFFFFFFF0u};
  for (u32 t : ticks) {
    const Space::Eye calm = viewAt(t, still);
    const Space::Eye swayed = viewAt(t, held);
    EXPECT_EQ(swayed.target, calm.target) << t;
    EXPECT_NE(swayed.point, calm.point) << t;
    // With sway 0.5, the eye moves at most 0.5 m across and 0.3 m up, and never along z.
    EXPECT_EQ(swayed.point.z, 0) << t << ": across and up, never along the view";
    EXPECT_LE(absolute(swayed.point.x), num(0.5)) << t;
    EXPECT_LE(absolute(swayed.point.y), num(0.3)) << t;
    EXPECT_EQ(viewAt(t + 65536, held).point, swayed.point) << t << ": the drifts repeat";
  }
}

TEST(CameraView, a_framing_places_the_eye_at_its_distance_from_its_target) {
  CameraScene s;
  ASSERT_TRUE(s.load({
      {"framer", "camera", {}, placedAt(0, 0, 0, names("subjects", {"someone"}))},
      {"plain", "camera", {}, placedAt(0, 0, 0)},
  }));
  Space& space = s.space();
  // The framing state is set by hand. The framer puts its eye 4 m back from the target along its
  // own -z, from (1, 0, -8) to (1, 0, -4), and its half height is the 4 m distance over 7094 /
  // 3072.
  for (const char* name : {"framer", "plain"}) {
    CameraState& state = s.state(name);
    state.framed = 1;
    state.framedTarget = {num(1), 0, num(-8)};
    state.framedDistance = num(4);
  }
  space.drawPlacement = Mat34{};
  cameraView(space, *s.scene.find("framer"), nullptr);
  EXPECT_EQ(space.eye.target, (Vec3{num(1), 0, num(-8)}));
  EXPECT_EQ(space.eye.point, (Vec3{num(1), 0, num(-4)})) << "along its own -z";
  EXPECT_EQ(space.eye.halfHeight, divNum(num(4), divNum(7094, 3072)));

  // Without subjects the framing counts only when it chose its own direction.
  cameraView(space, *s.scene.find("plain"), nullptr);
  EXPECT_EQ(space.eye.target, (Vec3{0, 0, -kOne}));
  CameraState& own = s.state("plain");
  // Once the plain camera owns a direction, +x here, its framing applies: 4 m back from (1, 0, -8)
  // along x is (-3, 0, -8), and the framed focal replaces the camera's own.
  own.ownDirection = 1;
  own.direction = {kOne, 0, 0};
  own.framedFocal = num(3);
  cameraView(space, *s.scene.find("plain"), nullptr);
  EXPECT_EQ(space.eye.point, (Vec3{num(-3), 0, num(-8)}));
  EXPECT_EQ(space.eye.focal, num(3));
}

// Both the kind's make and each step set shotIndex to -1 and irisAmount to 0, over values written
// by hand. The rest pins the kind's table entry and schema: 680 state bytes, 512 spare, 38 camera
// rows and 11 shot rows taken from kShot.
TEST(CameraKind, make_and_step_start_the_state_afresh) {
  CameraScene s;
  ASSERT_TRUE(s.load({{"camera", "camera"}}));
  CameraState& state = s.state("camera");
  EXPECT_EQ(state.shotIndex, -1);
  EXPECT_EQ(state.irisAmount, 0);
  state.irisAmount = 200;
  state.shotIndex = 3;
  s.scene.step();
  EXPECT_EQ(state.shotIndex, -1);
  EXPECT_EQ(state.irisAmount, 0);

  const Kind* row = findKind("camera"_h);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->stateBytes, 680u);
  EXPECT_EQ(row->spare, 512);
  const schema::KindRow* described = schema::find("camera");
  ASSERT_NE(described, nullptr);
  EXPECT_STREQ(described->help, "Where the scene is seen from, held by a hand that barely moves");
  EXPECT_EQ(described->count, 38);
  EXPECT_TRUE(schema::names("camera"_h, "follow"_h));
  EXPECT_TRUE(schema::names("camera"_h, "fit"_h));
  EXPECT_FALSE(schema::names("camera"_h, "focal"_h));
  EXPECT_TRUE(schema::names("camera"_h, "framing"_h));
  EXPECT_TRUE(schema::names("camera"_h, "transition"_h));
  const schema::KindRow* shot = schema::find("shot");
  ASSERT_NE(shot, nullptr);
  EXPECT_EQ(shot->count, 11);
  EXPECT_EQ(shot->rows, schema::kShot);
  EXPECT_TRUE(schema::names("shot"_h, "by"_h));
  EXPECT_FALSE(schema::names("shot"_h, "seconds"_h));
}

TEST(CameraDraw, picture_settings_are_read_clamped_and_defaulted) {
  struct Case {
    const char* name;
    writers::Bytes props;
    Num Frame::*field;
    int index;  // for the triples: -1 checks all three
    Num expected;
  };
  // The frame's fields are preset to 1, so each default must be written by the draw rather than
  // left over. Read off the cases: grain caps at 1, saturation at 3, contrast floors at 0.2 (819),
  // bars of 0.19 become 0 and 20 becomes 10, and aperture floors at 0.
  const Case cases[] = {
      {"grain 2", nums("grain", {num(2)}), &Frame::grain, 0, 4096},
      {"saturation 5", nums("saturation", {num(5)}), &Frame::saturation, 0, 12288},
      {"contrast 0", nums("contrast", {0}), &Frame::contrast, 0, 819},
      {"bars 0.19", nums("bars", {num(0.19)}), &Frame::bars, 0, 0},
      {"bars 20", nums("bars", {num(20)}), &Frame::bars, 0, 40960},
      {"aperture -1", nums("aperture", {num(-1)}), &Frame::aperture, 0, 0},
      {"no properties: saturation", {}, &Frame::saturation, 0, kOne},
      {"no properties: contrast", {}, &Frame::contrast, 0, kOne},
      {"no properties: grain", {}, &Frame::grain, 0, 0},
      {"no properties: bars", {}, &Frame::bars, 0, 0},
  };
  for (const Case& c : cases) {
    CameraScene s;
    ASSERT_TRUE(s.load({{"camera", "camera", {}, c.props}})) << c.name;
    s.f.frame->grain = s.f.frame->saturation = s.f.frame->contrast = 1;
    s.draw();
    EXPECT_EQ(s.f.frame.get()->*c.field, c.expected) << c.name;
  }
}

TEST(CameraDraw, grade_triples_take_one_value_for_all_or_three) {
  struct Case {
    const char* name;
    writers::Bytes props;
    Num lift[3], gamma[3], gain[3];
  };
  // One value sets all three channels and exactly three values set one each. Two values use the
  // first for all, and from four on only the first three count. Lift caps at 0.5 (2048), gamma
  // floors at 0.2 (819), and gain stays between 0 and 4.
  const Case cases[] = {
      {"none", {}, {0, 0, 0}, {kOne, kOne, kOne}, {kOne, kOne, kOne}},
      {"lift [1]",
       nums("lift", {num(1)}),
       {2048, 2048, 2048},
       {kOne, kOne, kOne},
       {kOne, kOne, kOne}},
      {"gamma [0.1, 2]: the first for all",
       nums("gamma", {num(0.1), num(2)}),
       {0, 0, 0},
       {819, 819, 819},
       {kOne, kOne, kOne}},
      {"gain of three and more",
       nums("gain", {num(0.5), num(9), num(-1), num(3)}),
       {0, 0, 0},
       {kOne, kOne, kOne},
       {2048, 4 * kOne, 0}},
  };
  for (const Case& c : cases) {
    CameraScene s;
    ASSERT_TRUE(s.load({{"camera", "camera", {}, c.props}})) << c.name;
    s.draw();
    const Frame& frame = *s.f.frame;
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(frame.lift[k], c.lift[k]) << c.name << " " << k;
      EXPECT_EQ(frame.gamma[k], c.gamma[k]) << c.name << " " << k;
      EXPECT_EQ(frame.gain[k], c.gain[k]) << c.name << " " << k;
    }
  }
}

TEST(CameraDraw, focus_is_the_target_the_given_distance_or_a_things_depth) {
  struct Case {
    const char* name;
    writers::Bytes props;
    Num focus;
  };
  // The target (0, 3, -4) is 5 m from an eye at the origin. focusOn uses the entity's depth along
  // the view, so near at (7, 5, -6) gives 6, not its full distance. Depth is floored at 205 (0.05
  // m) and capped at 40960000 (10000 m), and an unknown name falls back to the target.
  const writers::Bytes eye = nums("eye", {0, 0, 0}) + nums("target", {0, num(3), num(-4)});
  // Without an eye it looks along -z from the origin.
  const Case cases[] = {
      {"no focus: the distance to the target", eye, num(5)},
      {"focus", eye + nums("focus", {num(2.5)}), num(2.5)},
      {"focus 0: the least", nums("focus", {0}), 205},
      {"focusOn: its depth in front", names("focusOn", {"near"}), num(6)},
      {"focusOn wins over focus", names("focusOn", {"near"}) + nums("focus", {kOne}), num(6)},
      {"focusOn behind the eye: the least", names("focusOn", {"behind"}), 205},
      {"focusOn far off: the most", names("focusOn", {"far"}), 40960000},
      {"focusOn nothing: ignored", eye + names("focusOn", {"nobody"}), num(5)},
  };
  for (const Case& c : cases) {
    CameraScene s;
    ASSERT_TRUE(s.load({{"camera", "camera", {}, c.props},
                        {"near", "card", {}, placedAt(7, 5, -6)},
                        {"behind", "card", {}, placedAt(0, 0, 2)},
                        {"far", "card", {}, placedAt(0, 0, -20000)}}))
        << c.name;
    s.draw();
    EXPECT_EQ(s.f.frame->focusDistance, c.focus) << c.name;
  }
}

// Shot state written by hand passes straight into the frame: the fade colour and amount make up
// veil, the dissolve fills crossfade and keep, and the wipe's kind, progress and variation fill
// wipe, wipeProgress and seed.
TEST(CameraDraw, shot_changes_reach_the_frame) {
  CameraScene s;
  ASSERT_TRUE(s.load({{"camera", "camera"}}));
  CameraState& state = s.state("camera");
  const u8 colour[3] = {10, 20, 30};
  std::memcpy(state.fadeColour, colour, 3);
  state.fadeAmount = 51;
  state.dissolveAmount = 7;
  state.dissolveHold = 3;
  state.wipeKind = 2;
  state.wipeProgress = 99;
  state.wipeVariation = 5;
  s.f.clear();
  // A fade already on the frame is scaled down by the veil's amount rather than replaced.
  s.f.frame->fade = 200;
  s.space().draw(*s.f.frame, s.f.arena, 2);
  const Frame& frame = *s.f.frame;
  EXPECT_EQ(frame.veil[0], 10);
  EXPECT_EQ(frame.veil[1], 20);
  EXPECT_EQ(frame.veil[2], 30);
  EXPECT_EQ(frame.veil[3], 51);
  EXPECT_EQ(frame.crossfade, 7);
  EXPECT_EQ(frame.keep, 3);
  EXPECT_EQ(frame.wipe, 2);
  EXPECT_EQ(frame.wipeProgress, 99);
  EXPECT_EQ(frame.seed, 5);
  EXPECT_EQ(frame.fade, 160) << "(255 - 51) x 200 / 255";
}

// A vertex of an instance where the frame's camera sees it, in metres x 4096.
Vec3 seen(const Frame& frame, const Instance& in, int i) {
  // Vertex coordinates are multiplied by 4 to reach 4096 a metre, then taken through the
  // instance's placement and the frame's view.
  const Vertex& v = in.vertices[i];
  return apply(frame.view, apply(in.placement, {v.x * 4, v.y * 4, v.z * 4}));
}

// Bars are drawn as an 8-vertex, 4-triangle instance only in modes 0 and 1, and only when the
// screen is wider than the bars' 2.39 ratio. The frame's bars value is written in every mode.
TEST(CameraDraw, bars_are_geometry_in_the_lower_looks_only) {
  const writers::Bytes props =
      nums("turn", {num(90)}) + nums("bars", {num(2.39)}) + nums("sway", {num(0.2)});
  struct Case {
    const char* name;
    int mode;
    Num aspect;
    int instances;
  };
  const Case cases[] = {
      {"PS1 look at 16:9", 0, 7282, 1},
      {"Dreamcast look at 4:3", 1, 5461, 1},
      {"modern look", 2, 7282, 0},
      {"a screen of the bars' shape", 0, num(2.39), 0},
      {"a screen a little wider", 0, num(2.39) + 60, 1},
  };
  for (const Case& c : cases) {
    CameraScene s;
    ASSERT_TRUE(s.load({{"camera", "camera", {}, placedAt(5, 2, -3, props)}})) << c.name;
    s.space().aspect = c.aspect;
    s.space().tick = 321;
    s.draw(c.mode);
    const Frame& frame = *s.f.frame;
    EXPECT_EQ(frame.bars, num(2.39)) << c.name;
    ASSERT_EQ(frame.instanceCount, c.instances) << c.name;
    if (c.instances == 0) continue;
    const Instance& in = frame.instances[0];
    EXPECT_EQ(in.vertexCount, 8) << c.name;
    EXPECT_EQ(in.triangleCount, 4) << c.name;
    EXPECT_EQ(in.flags, 1) << c.name;
    EXPECT_EQ(in.bias, -64) << c.name;
    // In front of the eye at 0.368 m, above and below the kept picture, none in it.
    const Num hh = divNum(mulNum(s.space().eye.halfHeight, 1507),
                          length(wrapSub(s.space().eye.target, s.space().eye.point)));
    const Num hw = mulNum(hh, c.aspect);
    const Num kept = divNum(hw, num(2.39));
    for (int i = 0; i < 8; ++i) {
      const Vec3 p = seen(frame, in, i);
      EXPECT_NEAR(p.z, -1507, 8) << c.name << " " << i;
      EXPECT_GE(absolute(p.y), kept - 8) << c.name << " " << i;
    }
  }
}

TEST(CameraDraw, a_wide_screen_gets_bars_at_its_sides) {
  CameraScene s;
  ASSERT_TRUE(s.load({{"camera", "camera", {}, nums("bars", {num(1)})}}));
  s.draw(1);
  const Frame& frame = *s.f.frame;
  ASSERT_EQ(frame.instanceCount, 1);
  // A bars ratio of 1 on a 16:9 screen keeps a square picture, so the bars sit left and right,
  // each vertex at least the half height out along x. The eye-to-target distance is 1 m, hence the
  // division by kOne.
  const Num hh = divNum(mulNum(s.space().eye.halfHeight, 1507), kOne);
  for (int i = 0; i < 8; ++i) {
    const Vec3 p = seen(frame, frame.instances[0], i);
    EXPECT_GE(absolute(p.x), hh - 8) << i << ": a square picture keeps as wide as it is high";
  }
}

TEST(CameraDraw, an_iris_closes_on_its_centre) {
  // An amount of 228 draws the fully closed quad of 4 vertices and 2 triangles; 128 draws a ring
  // of 256 vertices whose inner circle is every vertex with i % 4 of 0 or 3. The centre is where
  // the named entity projects at the iris's depth of 1442, so 1 m across at 5 m is 1442 / 5; an
  // unknown name closes on the middle of the picture.
  struct Case {
    const char* name;
    u8 amount;
    const char* centre;
    int vertices, triangles;
    Vec3 middle;  // where it closes, in camera terms at the iris's depth
  };
  // The box's middle at 0.8 of its height is 0.3 m up, 5 m ahead and 1 m across.
  const Case cases[] = {
      {"closed", 228, "", 4, 2, {0, 0, -1442}},
      {"open by half", 128, "", 256, 128, {0, 0, -1442}},
      {"on a box", 128, "box", 256, 128, {1442 / 5, divNum(mulNum(num(0.3), 1442), num(5)), -1442}},
      {"on a card's origin", 128, "card", 256, 128, {1442 / 5, 0, -1442}},
      {"on nothing", 128, "nobody", 256, 128, {0, 0, -1442}},
  };
  for (const Case& c : cases) {
    CameraScene s;
    ASSERT_TRUE(s.load({{"camera", "camera", {}, placedAt(0, 0, 0)},
                        {"box", "card-box", {}, placedAt(1, 0, -5)},
                        {"card", "card", {}, placedAt(1, 0, -5)}}))
        << c.name;
    s.f.clear();
    // Drawn as the scene draws the camera, then the cards after it.
    Entity& camera = *s.scene.find("camera");
    CameraState& state = s.state("camera");
    state.irisAmount = c.amount;
    state.irisCentre = writers::id(c.centre);
    // cameraDraw is called directly here, so drawPlacement is set by hand first.
    s.space().drawPlacement = Mat34{};
    cameraDraw(s.space(), camera, *s.f.frame, s.f.arena, 2);
    const Frame& frame = *s.f.frame;
    ASSERT_EQ(frame.instanceCount, 1) << c.name;
    const Instance& in = frame.instances[0];
    EXPECT_EQ(in.vertexCount, c.vertices) << c.name;
    EXPECT_EQ(in.triangleCount, c.triangles) << c.name;
    EXPECT_EQ(in.flags, 1) << c.name;
    EXPECT_EQ(in.bias, -64) << c.name;
    i64 sum[3] = {};
    int n = 0;
    for (int i = 0; i < in.vertexCount; ++i) {
      const Vec3 p = seen(frame, in, i);
      EXPECT_NEAR(p.z, -1442, 8) << c.name;
      // The inner circle's points, or the closed quad's corners.
      if (c.vertices == 4 || i % 4 == 0 || i % 4 == 3) {
        sum[0] += p.x;
        sum[1] += p.y;
        sum[2] += p.z;
        ++n;
      }
    }
    // Averaging the inner points, or the quad's corners, finds where the iris closes. Only x and y
    // are compared, since z was checked for each vertex.
    EXPECT_NEAR(sum[0] / n, c.middle.x, 6) << c.name;
    EXPECT_NEAR(sum[1] / n, c.middle.y, 6) << c.name;
  }
}

TEST(CameraDraw, a_camera_waiting_for_its_shots_gives_way_to_one_that_is_not) {
  CameraScene s;
  ASSERT_TRUE(s.load(
      {{"first", "camera", {}, placedAt(1, 0, 0)}, {"later", "camera", {}, placedAt(2, 0, 0)}}));
  // While later waits, it does not draw, so the frame's view is first's, even though
  // lookThroughCameras still takes later's eye. Once both wait, the last placed camera draws after
  // all.
  s.state("later").waiting = 1;
  s.draw();
  EXPECT_EQ(s.f.frame->view, lookAt({num(1), 0, 0}, {num(1), 0, -kOne}));
  parts::lookThroughCameras(s.space());
  EXPECT_EQ(s.space().eye.point, (Vec3{num(2), 0, 0})) << "the tick still looks through it";

  // Alone, a waiting camera draws.
  s.state("first").waiting = 1;
  s.draw();
  EXPECT_EQ(s.f.frame->view, lookAt({num(2), 0, 0}, {num(2), 0, -kOne}));
}

}  // namespace
}  // namespace vk
