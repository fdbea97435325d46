// The player camera: where each preset puts the eye, how it backs off walls, how it is
// smoothed and eased after a replay's jump, which camera follows; the crosshair; and the
// phone layout the played preset asks for.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/frame.h"
#include "engine/physics/player.h"
#include "engine/suite/controls.h"
#include "tests/engine/physics/play_fixture.h"

namespace vk::player_camera_tests {
namespace {

using namespace literals;
using play_fixture::box;
using play_fixture::Played;
using play_fixture::thing;
using writers::names;
using writers::num;
using writers::nums;
using writers::operator+;

// A camera with no properties, so it follows nothing else and can become the following camera.
const writers::EntityRow kCamera = {"camera", "camera"};

// The platformer's view is scaled by 6963: the target sits at 3/4 of it, and the eye sits 6 times
// it behind along +z and about 1.84 m up.
TEST(PlayerCamera, sit_a_platformer_camera_six_heights_back_and_a_little_up) {
  Played p({kCamera, thing("platformer", 0, 0, 0)});
  ASSERT_TRUE(p.ok);
  p.tick();
  ASSERT_EQ(p.s.followingCamera, writers::id("camera"));
  ASSERT_EQ(p.s.cameraSet, 1);
  const Vec3 e = p.s.playerEye, t = p.s.playerTarget;
  EXPECT_EQ(t, (Vec3{0, 6963 * 3 / 4, 0}));
  EXPECT_EQ(e.z - t.z, 6 * 6963);  // 10.2 m
  EXPECT_EQ(e.x, t.x);
  EXPECT_NEAR(e.y - t.y, num(1.84), num(0.01));
}

TEST(PlayerCamera, keep_a_third_person_camera_out_of_a_wall_behind) {
  struct Case {
    double wall;  // metres behind the pivot along the look
    double distance;
  };
  // The pulled-in distance grows with the wall's distance and stops at 4.42 m, which is the
  // distance with the wall 40 m away.
  const Case cases[] = {{0.5, 0.4}, {3, 2.75}, {40, 4.42}};
  for (const Case& c : cases) {
    // The look is 12 degrees down along +z, so behind is up and toward -z.
    const double face = -c.wall * 0.9781;
    // The box is 1 m deep with its centre 0.5 m past face, so its near side is at z = face.
    Played p({kCamera, thing("third-person", 0, 0, 0), box("wall", 0, 0, face - 0.5, 10, 20, 1)});
    ASSERT_TRUE(p.ok);
    p.tick();
    const Vec3 back = wrapSub(p.s.playerEye, p.s.playerTarget);
    EXPECT_NEAR(length(back), num(c.distance), num(0.02)) << c.wall;
    EXPECT_LT(back.z, 0) << c.wall;
    // The third-person target sits 3277/4096 (0.8) of 6963 up.
    EXPECT_EQ(p.s.playerTarget, (Vec3{0, mulNum(6963, 3277), 0}));
  }
}

TEST(PlayerCamera, set_a_first_person_eye_at_once_and_smooth_a_third_person_one) {
  Played p({kCamera, thing("third-person", 0, 0, 0)});
  ASSERT_TRUE(p.ok);
  p.ticks(3);
  const u32 hero = writers::id("hero");
  // Switching to first-person sets the eye at (0, 6554, 0) in a single tick, with no smoothing.
  ASSERT_TRUE(p.s.setName(hero, "player"_h, fnv1a("first-person")));
  p.tick();
  EXPECT_EQ(p.s.playerEye, (Vec3{0, 6554, 0}));
  p.tick();
  // The camera looks through it from the next tick on.
  EXPECT_EQ(p.s.eye.point, p.s.playerEye);

  ASSERT_TRUE(p.s.setName(hero, "player"_h, fnv1a("third-person")));
  p.tick();
  const Vec3 eye = p.s.playerEye, target = p.s.playerTarget;
  // Moved 2 m along x, the thing's camera belongs 2 m along: the eye goes 0.35 of the way a
  // tick, the target half.
  p.setAt(2, 0, 0);
  const Vec3 step = {num(2), 0, 0};
  Vec3 e = eye, t = target;
  for (int i = 0; i < 3; ++i) {
    p.tick();
    // Each tick closes 1434/4096 of the gap for the eye and 2048/4096 for the target, toward the
    // old place moved 2 m.
    e.x += mulNum(eye.x + step.x - e.x, 1434);
    t.x += mulNum(target.x + step.x - t.x, 2048);
    EXPECT_EQ(p.s.playerEye, e) << i;
    EXPECT_EQ(p.s.playerTarget, t) << i;
  }
}

// Going by the cases, a camera following the rock is skipped, and the first free camera in row
// order is taken. A camera following the hero, or one following steered, is taken as well. view
// returns true only for the chosen camera.
TEST(PlayerCamera, follow_with_the_first_camera_that_follows_nothing_else) {
  struct Case {
    std::vector<writers::EntityRow> cameras;
    const char* following;  // null: none
  };
  const Case cases[] = {
      {{{"other", "camera", {}, names("follow", {"rock"})}}, nullptr},
      {{{"other", "camera", {}, names("follow", {"rock"})},
        {"free", "camera"},
        {"second", "camera"}},
       "free"},
      {{{"mine", "camera", {}, names("follow", {"hero"})}, {"free", "camera"}}, "mine"},
      {{{"steering", "camera", {}, names("follow", {"steered"})}}, "steering"},
  };
  for (const Case& c : cases) {
    std::vector<writers::EntityRow> rows = c.cameras;
    rows.push_back({"rock", "group", {}, nums("at", {num(5), 0, 0})});
    rows.push_back(thing("first-person", 0, 0, 0));
    Played p(rows);
    ASSERT_TRUE(p.ok);
    p.ticks(2);
    // When no camera should follow, the expected id is 0.
    const u32 want = c.following != nullptr ? writers::id(c.following) : 0;
    EXPECT_EQ(p.s.followingCamera, want) << c.cameras.size();
    Vec3 eye{1, 2, 3}, target;
    for (const writers::EntityRow& r : c.cameras) {
      EXPECT_EQ(player::view(p.s, writers::id(r.name), eye, target), writers::id(r.name) == want);
    }
  }
  // "playerCamera" "none": nothing follows.
  Played none({kCamera, thing("first-person", 0, 0, 0, names("playerCamera", {"none"}))});
  none.ticks(2);
  EXPECT_EQ(none.s.followingCamera, 0u);
  EXPECT_EQ(none.s.cameraSet, 0);
}

TEST(PlayerCamera, ease_the_eye_in_after_a_jump_only_for_the_played_thing) {
  Played p({kCamera, thing("third-person", 0, 0, 0)});
  ASSERT_TRUE(p.ok);
  p.ticks(2);
  const u32 camera = writers::id("camera");
  Space::KeptPlace kept[1];
  Space::Blend b;
  b.records = kept;
  b.capacity = 1;
  p.s.keepForBlend(b);
  // The block's camera goes with the kept placements.
  EXPECT_EQ(b.eye, p.s.playerEye);
  EXPECT_EQ(b.target, p.s.playerTarget);
  EXPECT_EQ(b.played, writers::id("hero"));
  EXPECT_EQ(b.placed, 1);

  // The blend applies while drawing is set and blend points at b.
  b.tick = p.s.tick;
  b.amount = 1024;
  b.eye = wrapAdd(p.s.playerEye, Vec3{num(1), 0, 0});
  b.target = wrapAdd(p.s.playerTarget, Vec3{0, num(2), 0});
  p.s.blend = &b;
  p.s.drawing = 1;
  Vec3 eye, target;
  ASSERT_TRUE(player::view(p.s, camera, eye, target));
  EXPECT_EQ(eye, wrapAdd(p.s.playerEye, Vec3{num(0.75), 0, 0}));
  EXPECT_EQ(target, wrapAdd(p.s.playerTarget, Vec3{0, num(1.5), 0}));

  // Kept for another played entity, or four metres away: the eye as it is.
  for (const auto& [played, away] : {std::pair{writers::id("other"), 1.0}, {b.played, 4.0}}) {
    b.played = played;
    b.eye = wrapAdd(p.s.playerEye, Vec3{num(away), 0, 0});
    ASSERT_TRUE(player::view(p.s, camera, eye, target));
    EXPECT_EQ(eye, p.s.playerEye) << away;
    EXPECT_EQ(target, p.s.playerTarget) << away;
    b.played = writers::id("hero");
  }
  // b lives on this test's stack, so the space must not be left pointing at it.
  p.s.blend = nullptr;
  p.s.drawing = 0;
}

// Each preset loads a fresh scene, and the arena is rebuilt over the same memory. first-person and
// tactical draw one mark of 8 vertices and 4 triangles, 1442 units from the eye; the other presets
// draw nothing.
TEST(PlayerCamera, draw_a_crosshair_for_the_first_person_presets_only) {
  auto frame = std::make_unique<Frame>();
  std::vector<u8> memory(1 << 16);
  for (const char* preset : {"first-person", "tactical", "third-person", "top-down"}) {
    Played p({kCamera, thing(preset, 0, 0, 0)});
    ASSERT_TRUE(p.ok);
    p.ticks(2);
    clearFrame(*frame);
    Arena arena(memory.data(), memory.size());
    player::draw(p.s, *frame, arena);
    const bool marks = std::string(preset) == "first-person" || std::string(preset) == "tactical";
    ASSERT_EQ(frame->instanceCount, marks ? 1 : 0) << preset;
    if (!marks) continue;
    const Instance& in = frame->instances[0];
    EXPECT_EQ(in.vertexCount, 8);
    EXPECT_EQ(in.triangleCount, 4);
    EXPECT_EQ(in.flags, 1);
    EXPECT_EQ(in.bias, -32000);
    EXPECT_EQ(in.opacity, 255);
    EXPECT_NEAR(length(wrapSub(in.placement.t, p.s.eye.point)), 1442, 2);
    EXPECT_EQ(in.vertices[0].r, 235);
    EXPECT_EQ(in.vertices[0].b, 230);
  }
}

// The aiming presets ask for two sticks, the moving ones for one, and walking for none.
TEST(PlayerCamera, ask_the_phone_for_the_played_preset_s_sticks) {
  struct Case {
    const char* preset;
    const char* layout;  // null: none
  };
  const Case cases[] = {
      {"first-person", "twin-stick"}, {"third-person", "twin-stick"}, {"tactical", "twin-stick"},
      {"platformer", "stick"},        {"top-down", "stick"},          {"driving", "stick"},
      {"walking", nullptr},
  };
  for (const Case& c : cases) {
    Played p({thing(c.preset, 0, 0, 0)});
    ASSERT_TRUE(p.ok);
    p.tick();
    const char* got = player::layout(p.s);
    EXPECT_EQ(got == nullptr ? std::string("none") : std::string(got),
              c.layout == nullptr ? std::string("none") : std::string(c.layout))
        << c.preset;
  }

  // describe writes the layout, hold and a Jump label on pad button a into text as JSON.
  Played p({kCamera, thing("first-person", 0, 0, 0)});
  p.tick();
  char text[512];
  vk::controls::describe(&p.s, text, sizeof text);
  EXPECT_STREQ(
      text,
      "{\"layout\":\"twin-stick\",\"hold\":1,\"buttons\":[{\"pad\":\"a\",\"label\":\"Jump\"}]}");
}

}  // namespace
}  // namespace vk::player_camera_tests
