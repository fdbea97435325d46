// Drawing a scene into a frame: the scene light, placement of what hooks add, skies, the
// giving-way groups and the outside view.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/frame.h"
#include "engine/core/hash.h"
#include "engine/core/space.h"
#include "engine/look/cameras.h"
#include "tests/support/cards.h"
#include "tests/support/scenes.h"

namespace {

using namespace vk;
using namespace vk::literals;
using writers::num;
using writers::putNames;
using writers::putNums;

// Checks how Space::draw turns a loaded scene into a frame: the Draw fixture loads rows through
// fixtures::Scene and draws into a cleared FrameFixture. Lights are read during the draw, so the
// last light sets pose rate and style, and daylight comes from a light or else from the scene's
// moment. Kind hooks draw each entity at its own placement, and the frame instance is then moved
// by the entity's offset, except skies, which draw with the identity. Giving-way groups and the
// outside view set through seeFromOutside are checked for what they leave in the frame and in the
// Space's remembered state.
writers::Bytes at(double x, double y, double z) {
  writers::Bytes b;
  putNums(b, "at", {num(x), num(y), num(z)});
  return b;
}

class Draw : public ::testing::Test {
 protected:
  fixtures::Cards cards;
  fixtures::Scene scene;
  // Frame and arena shared by every draw here; each test clears it before a draw so one draw's
  // instances are not counted with the next's.
  fixtures::FrameFixture f;

  // Detail defaults to 2; the hook test passes 1 and expects the card hook to receive 1.
  void draw(int detail = 2) {
    f.clear();
    scene.space->draw(*f.frame, f.arena, detail);
  }
};

TEST_F(Draw, the_last_light_sets_the_pose_rate_and_style) {
  struct Case {
    const char* name;
    std::vector<std::function<void(writers::Bytes&)>> lights;
    i32 rate;
    u32 style;
  };
  // Each case builds its light rows from these makers: steps writes a one-number "steps" record,
  // paper a "style" name record.
  auto steps = [](double v) { return [v](writers::Bytes& b) { putNums(b, "steps", {num(v)}); }; };
  auto paper = [](writers::Bytes& b) { putNames(b, "style", {"paper"}); };
  // The last light alone counts. Per the table, 90 comes out as 60 and 0.5 as 0, the paper style
  // brings a rate of 12, and a plain light after it puts the style back to 0.
  const Case cases[] = {
      {"steps 0.5 then 90", {steps(0.5), steps(90)}, 60, 0},
      {"steps 90 then 0.5", {steps(90), steps(0.5)}, 0, 0},
      {"paper", {paper}, 12, "paper"_h},
      {"paper then a plain light", {paper, steps(7)}, 7, 0},
      {"no light", {}, 0, 0},
  };
  for (const Case& c : cases) {
    std::vector<writers::EntityRow> rows;
    std::vector<std::string> names;
    for (size_t i = 0; i < c.lights.size(); ++i) names.push_back("light" + std::to_string(i));
    for (size_t i = 0; i < c.lights.size(); ++i) {
      writers::Bytes p;
      c.lights[i](p);
      rows.push_back({names[i], "light", {}, p});
    }
    fixtures::Scene one;
    ASSERT_TRUE(one.load(rows)) << c.name;
    // poseRate is set to 99 before the draw, so the no-light case shows that the draw resets it to
    // 0 rather than leaving it.
    one.space->poseRate = 99;
    f.clear();
    one.space->draw(*f.frame, f.arena, 2);
    EXPECT_EQ(one.space->poseRate, c.rate) << c.name;
    EXPECT_EQ(one.space->lightStyle, c.style) << c.name;
  }
}

TEST_F(Draw, daylight_comes_from_the_light_or_the_moment) {
  writers::Bytes p;
  putNums(p, "daylight", {num(3)});
  // A daylight of 3 is above 1, so the drawn daylight is held at kOne.
  ASSERT_TRUE(scene.load({{"sun", "light", {}, p}}));
  draw();
  EXPECT_EQ(scene.space->drawnDaylight, kOne) << "clamped to 1";
  fixtures::Scene dark;
  ASSERT_TRUE(dark.load({{"lamp", "light"}}));
  // The lamp has no daylight record, so the draw takes the scene moment's daylight unchanged.
  dark.space->moment.daylight = 1234;
  dark.space->draw(*f.frame, f.arena, 2);
  EXPECT_EQ(dark.space->drawnDaylight, 1234);
}

TEST_F(Draw, hooks_draw_in_their_own_space_and_are_placed_after) {
  // The child sits 2 up inside a parent at x 1 and has an offset of 3 on z; the sky hangs off the
  // same parent with the same offset.
  writers::Bytes child = at(0, 2, 0);
  putNums(child, "offset", {0, 0, num(3)});
  writers::Bytes sky;
  putNums(sky, "offset", {0, 0, num(3)});
  ASSERT_TRUE(scene.load({{"parent", "card", {}, at(1, 0, 0)},
                          {"child", "card", "parent", child},
                          {"sky", "card-sky", "parent", sky}}));
  draw(1);
  ASSERT_EQ(f.frame->instanceCount, 3);
  // Instances follow slot order. The child's instance is the parent's x 1 plus its own y 2, and
  // then the offset: (1, 2, 3).
  EXPECT_EQ(f.frame->instances[0].placement.t, (Vec3{num(1), 0, 0}));
  EXPECT_EQ(f.frame->instances[1].placement.t, (Vec3{num(1), num(2), num(3)}));
  EXPECT_EQ(f.frame->instances[2].placement.t, (Vec3{0, 0, num(3)})) << "skies are not moved";

  // The hook sees the placement before the offset is added, which is why the child's z is still 0.
  ASSERT_EQ(cards.drawn.size(), 3u);
  EXPECT_EQ(cards.drawn[1].placement.t, (Vec3{num(1), num(2), 0}));
  EXPECT_EQ(cards.drawn[2].placement, Mat34{}) << "skies draw with the identity";
  EXPECT_EQ(cards.drawn[1].traceKind, fixtures::kCard);
  EXPECT_EQ(cards.drawn[2].traceKind, fixtures::kSkyCard);
  EXPECT_EQ(cards.drawn[1].detail, 1);
  // After the draw, the trace kind and the drawing flag are both back to zero, so nothing from a
  // hook stays set.
  EXPECT_EQ(propTrace.kind, 0u);
  EXPECT_EQ(scene.space->drawing, 0);
}

TEST_F(Draw, hidden_entities_and_kinds_without_hooks_draw_nothing) {
  writers::Bytes hidden;
  putNums(hidden, "hidden", {num(1)});
  // The hidden record keeps "shy" out and the group kind has no draw hook, so only "seen" reaches
  // the card hook.
  ASSERT_TRUE(scene.load({{"shy", "card", {}, hidden}, {"group", "group"}, {"seen", "card"}}));
  draw();
  ASSERT_EQ(cards.drawn.size(), 1u);
  EXPECT_EQ(cards.drawn[0].id, writers::id("seen"));
}

// A chain of "group" entities, the first with "giveWay", and a card `depth` levels below it.
std::vector<writers::EntityRow> chain(int depth, std::vector<std::string>& names) {
  names.clear();
  for (int i = 0; i < depth; ++i) names.push_back("level" + std::to_string(i));
  std::vector<writers::EntityRow> rows;
  writers::Bytes top = at(0, 0, -5);
  putNums(top, "giveWay", {num(1)});
  // Only the top level carries giveWay. With depth 1 the card's parent is this top level itself,
  // so depth counts the levels from the card up to it.
  rows.push_back({names[0], "group", {}, top});
  for (int i = 1; i < depth; ++i) rows.push_back({names[i], "group", names[i - 1]});
  // The card hangs off the last level; names.back() needs depth to be at least 1.
  rows.push_back({"label", "card", names.back()});
  return rows;
}

TEST_F(Draw, a_group_is_the_nearest_giving_way_ancestor_within_eight) {
  struct Case {
    int depth;  // levels from the card up to the entity with "giveWay"
    bool grouped;
  };
  // Depth 8 is the farthest ancestor that is still found; at depth 9 the card is drawn but belongs
  // to no group.
  const Case cases[] = {{1, true}, {8, true}, {9, false}};
  for (const Case& c : cases) {
    std::vector<std::string> names;
    fixtures::Scene one;
    ASSERT_TRUE(one.load(chain(c.depth, names))) << c.depth;
    f.clear();
    one.space->draw(*f.frame, f.arena, 2);
    EXPECT_EQ(f.frame->instanceCount, 1) << c.depth;
    // A group that took part in giving way and was shown is remembered under its id.
    EXPECT_EQ(one.space->shownLastCount, c.grouped ? 1 : 0) << c.depth;
    if (c.grouped) {
      EXPECT_EQ(one.space->shownLast[0], writers::id("level0")) << c.depth;
    }
  }
}

TEST_F(Draw, without_giving_way_every_instance_stays_and_the_shown_list_empties) {
  writers::Bytes p = at(0, 0, -5);
  // Each card asks for 3 copies, so the two cards give six instances, and with no giveWay anywhere
  // all six stay.
  putNums(p, "copies", {num(3)});
  ASSERT_TRUE(scene.load({{"a", "card", {}, p}, {"b", "card", {}, p}}));
  // A stale shown entry is planted so the draw can be seen to empty the list.
  scene.space->shownLast[0] = 7;
  scene.space->shownLastCount = 1;
  draw();
  EXPECT_EQ(f.frame->instanceCount, 6);
  EXPECT_EQ(scene.space->shownLastCount, 0);
}

TEST_F(Draw, no_room_for_ranges_turns_giving_way_off) {
  writers::Bytes p = at(0, 0, -5);
  putNums(p, "giveWay", {num(1)});
  ASSERT_TRUE(scene.load({{"a", "card", {}, p}, {"b", "card", {}, p}}));
  scene.space->shownLastCount = 1;
  // An arena of 8192 bytes has no room for the group ranges. The draw then counts a shortfall,
  // keeps both overlapping labels and empties the shown list.
  fixtures::FrameFixture small(8192);
  scene.space->draw(*small.frame, small.arena, 2);
  EXPECT_EQ(small.frame->instanceCount, 2) << "both overlapping labels stay";
  EXPECT_EQ(scene.space->shownLastCount, 0);
  EXPECT_GE(small.arena.shortfalls, 1u);
}

// Builds an outside view that is on and looks from 10 on z toward the origin.
Space::Outside outsideView() {
  Space::Outside o;
  o.on = 1;
  o.view = lookAt({0, 0, num(10)}, {});
  return o;
}

TEST_F(Draw, the_outside_view_sets_the_eye_and_its_scales) {
  ASSERT_TRUE(scene.load({{"a", "card"}}));
  Space& s = *scene.space;
  s.outside = outsideView();
  s.outside.focal = 7094;
  s.outside.nearDistance = 10;
  s.aspect = 7282;
  // With no frame given, the call changes only the Space's screen scales, eye and look point.
  s.seeFromOutside(nullptr);
  EXPECT_EQ(s.screenScaleY, 1773);
  EXPECT_EQ(s.screenScaleX, 3152);
  EXPECT_EQ(s.eye.point, (Vec3{0, 0, num(10)}));
  EXPECT_EQ(s.eye.back, (Vec3{0, 0, kOne}));
  EXPECT_EQ(s.lookPoint, (Vec3{0, 0, num(9)})) << "one unit ahead";
  EXPECT_EQ(s.eye.nearDistance, 41);
  EXPECT_EQ(s.eye.focal, 7094);

  // These frame values are planted so the call with a frame can be seen to overwrite them.
  f.frame->grain = 5;
  f.frame->gamma[1] = 1;
  f.frame->streakColour[0] = 0;
  s.seeFromOutside(f.frame.get());
  EXPECT_EQ(f.frame->view, s.outside.view);
  EXPECT_EQ(f.frame->near, 10) << "the frame takes the near distance as given";
  EXPECT_EQ(f.frame->far, 262144);
  EXPECT_EQ(f.frame->grain, 0);
  EXPECT_EQ(f.frame->gamma[1], kOne);
  EXPECT_EQ(f.frame->streakColour[0], 150);

  // With the view off, the call leaves the zeroed eye point as it is.
  s.outside.on = 0;
  s.eye.point = {};
  s.seeFromOutside(nullptr);
  EXPECT_EQ(s.eye.point, Vec3{}) << "an outside view that is off changes nothing";
}

TEST_F(Draw, the_outside_view_wins_over_the_cameras_each_tick) {
  ASSERT_TRUE(scene.load({{"a", "card"}}));
  scene.space->outside = outsideView();
  // The eye is the outside view's even after the cameras are looked through.
  parts::lookThroughCameras(*scene.space);
  EXPECT_EQ(scene.space->eye.point, (Vec3{0, 0, num(10)}));
}

TEST_F(Draw, a_bare_outside_view_drops_sky_fog_and_occlusion_and_tints_the_light) {
  ASSERT_TRUE(scene.load({{"sky", "card-sky"}, {"card", "card"}}));
  Space& s = *scene.space;
  s.outside = outsideView();
  // outsideView leaves bare at its default, and the red tint is set to 128.
  s.outside.tint[0] = 128;
  f.clear();
  f.frame->fog = 100;
  f.frame->occlusion = 100;
  f.frame->sunColour[0] = 200;
  // The sky is skipped, fog and occlusion are zeroed, and the light is tinted: a sun red of 200
  // becomes 100.
  s.draw(*f.frame, f.arena, 2);
  EXPECT_EQ(f.frame->instanceCount, 1) << "the sky is not drawn";
  EXPECT_EQ(f.frame->backdrop, 0);
  EXPECT_EQ(f.frame->fog, 0);
  EXPECT_EQ(f.frame->occlusion, 0);
  EXPECT_EQ(f.frame->ambient[0], 55);
  EXPECT_EQ(f.frame->ambient[1], 110);
  EXPECT_EQ(f.frame->sunColour[0], 100);
  EXPECT_EQ(f.frame->view, s.outside.view);

  // Not bare: the sky draws, the backdrop is on, and with the clamped strength the ambient values
  // come out twice those of the bare draw.
  s.outside.bare = 0;
  s.outside.tintStrength = 3 * kOne;  // clamped to 2
  f.clear();
  s.draw(*f.frame, f.arena, 2);
  EXPECT_EQ(f.frame->instanceCount, 2);
  EXPECT_EQ(f.frame->backdrop, 1);
  EXPECT_EQ(f.frame->ambient[0], 110);
  EXPECT_EQ(f.frame->ambient[1], 220);
}

}  // namespace
