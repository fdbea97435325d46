// Giving way: ranking and placing labels on the screen, remembering what showed, groups
// behind the camera or without a box, and the mesh box cache.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "engine/core/frame.h"
#include "engine/core/hash.h"
#include "engine/core/parts.h"
#include "engine/core/space.h"
#include "tests/support/cards.h"
#include "tests/support/scenes.h"

namespace {

using namespace vk;
using namespace vk::literals;
using writers::num;
using writers::putNums;

// A 1 m card label at (x, y, z) with a "giveWay" priority; the camera looks down -z from 0.
writers::Bytes label(double x, double y, double z, double priority) {
  // The bytes carry only the two property records; the "card" kind named in each scene row is what
  // turns them into a drawn label.
  writers::Bytes b;
  putNums(b, "at", {num(x), num(y), num(z)});
  putNums(b, "giveWay", {num(priority)});
  return b;
}

// Fixture for the giving-way tests. `cards` exposes the card kind's `drawn` list and `onDraw`
// hook, `scene` owns the Space, and `f` supplies the frame and arena the Space draws into.
class GiveWay : public ::testing::Test {
 protected:
  fixtures::Cards cards;
  fixtures::Scene scene;
  fixtures::FrameFixture f;

  void draw() {
    // Clearing first means `instanceCount` and `instances` describe only this draw, not anything
    // left from the previous frame.
    f.clear();
    scene.space->draw(*f.frame, f.arena, 2);
  }
  // The groups the scene remembers as shown in the frame just drawn.
  std::vector<u32> shown() const {
    // `shownLast` is a plain array of `shownLastCount` ids. Copying it into a vector lets
    // EXPECT_EQ compare it whole. The tests build their expected lists sorted, so the Space must
    // remember ids in ascending order.
    std::vector<u32> ids(scene.space->shownLast,
                         scene.space->shownLast + scene.space->shownLastCount);
    return ids;
  }
  void move(std::string_view name, double x, double y, double z) {
    const Num v[3] = {num(x), num(y), num(z)};
    // An ASSERT inside a void helper returns only from the helper, so the test body keeps running
    // after a failed set.
    ASSERT_TRUE(scene.space->set(writers::id(name), "at"_h, v, 3));
  }
};

// Both labels have priority 1, sit at the same depth and are 0.3 m apart, so they overlap and only
// one can show. The tie goes to the smaller id. `first` and `second` come from the hashes, so the
// test holds whichever name hashes lower.
TEST_F(GiveWay, of_two_new_equal_labels_the_smaller_id_shows_and_then_keeps_its_place) {
  const u32 a = writers::id("north"), b = writers::id("south");
  const std::string_view first = a < b ? "north" : "south";
  const std::string_view second = a < b ? "south" : "north";
  ASSERT_TRUE(scene.load(
      {{"north", "card", {}, label(0, 0, -5, 1)}, {"south", "card", {}, label(0.3, 0, -5, 1)}}));
  draw();
  ASSERT_EQ(f.frame->instanceCount, 1);
  EXPECT_EQ(shown(), std::vector<u32>{writers::id(first)});
  // The winner's exact placement is kept so the next frame can be checked for any movement at all.
  const Vec3 kept = f.frame->instances[0].placement.t;
  EXPECT_EQ(kept.x, first == "north" ? 0 : num(0.3));

  // The other comes slightly nearer: the label shown last frame stays all the same.
  move(second, second == "north" ? 0 : 0.3, 0, -4.9);
  draw();
  ASSERT_EQ(f.frame->instanceCount, 1);
  EXPECT_EQ(shown(), std::vector<u32>{writers::id(first)});
  EXPECT_EQ(f.frame->instances[0].placement.t, kept);
}

TEST_F(GiveWay, a_label_shown_last_frame_stays_until_covered_by_a_quarter_of_its_height) {
  // At 5 m a 1 m card is about 1419 screen units high, so a quarter is about 354; the
  // higher-priority label overlaps the lower one by 0.1 m, about 142 units, or by 0.3 m.
  struct Case {
    const char* name;
    bool shownBefore;
    double overlap;
    bool stays;
  };
  // Each case loads its own scene, so `shownLast` starts empty unless it is written by hand below.
  const Case cases[] = {
      {"shown last frame, slightly covered", true, 0.1, true},
      {"shown last frame, covered by a third", true, 0.3, false},
      {"new, slightly covered", false, 0.1, false},
  };
  for (const Case& c : cases) {
    fixtures::Scene one;
    // High sits 0.2 m to the side and `1 - overlap` m up. With 1 m tall cards its lower edge
    // covers low by exactly `overlap`. For example, 0.3 gives y 0.7, a cover of about 426 units,
    // which is past the quarter of about 354.
    ASSERT_TRUE(one.load({{"low", "card", {}, label(0, 0, -5, 1)},
                          {"high", "card", {}, label(0.2, 1 - c.overlap, -5, 2)}}));
    if (c.shownBefore) {
      // Writing `shownLast` directly makes low count as shown last frame without drawing an
      // earlier frame.
      one.space->shownLast[0] = writers::id("low");
      one.space->shownLastCount = 1;
    }
    f.clear();
    one.space->draw(*f.frame, f.arena, 2);
    std::vector<u32> expected = {writers::id("high")};
    // High always shows because of its priority 2. Low joins it only when it keeps its place. The
    // list is then sorted to match the ascending order `shownLast` holds.
    if (c.stays) expected.push_back(writers::id("low"));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(
        std::vector<u32>(one.space->shownLast, one.space->shownLast + one.space->shownLastCount),
        expected)
        << c.name;
    EXPECT_EQ(f.frame->instanceCount, c.stays ? 2 : 1) << c.name;
  }
}

// Far outranks near by priority (3 against 1) even though it is twice as far away. Free is 5 m to
// the side and overlaps nothing, so it shows despite priority 0.
TEST_F(GiveWay, a_higher_priority_wins_over_a_nearer_label) {
  ASSERT_TRUE(scene.load({{"near", "card", {}, label(0, 0, -3, 1)},
                          {"far", "card", {}, label(0, 0, -6, 3)},
                          {"free", "card", {}, label(5, 0, -5, 0)}}));
  draw();
  std::vector<u32> expected = {writers::id("far"), writers::id("free")};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(shown(), expected);
  EXPECT_EQ(f.frame->instanceCount, 2);
}

// Before and after are plain cards with no giveWay, so they are drawn but never ranked or
// remembered. Small (priority 1) lies 0.1 m from big (priority 5) and loses. Its child smallChild
// is removed with it.
TEST_F(GiveWay, a_hidden_group_takes_its_descendants_and_the_rest_close_up_in_order) {
  writers::Bytes child;
  putNums(child, "at", {0, num(0.1), 0});
  writers::Bytes plainCard;
  putNums(plainCard, "at", {0, 0, num(-5)});
  ASSERT_TRUE(scene.load({{"before", "card", {}, plainCard},
                          {"big", "card", {}, label(0, 0, -5, 5)},
                          {"small", "card", {}, label(0.1, 0, -5, 1)},
                          {"smallChild", "card", "small", child},
                          {"after", "card", {}, plainCard}}));
  draw();
  ASSERT_EQ(f.frame->instanceCount, 3);
  // The card kind was asked to draw all five entities. Hiding therefore removes instances after
  // drawing, and the three that remain keep their draw order.
  EXPECT_EQ(cards.drawn.size(), 5u);
  EXPECT_EQ(f.frame->instances[0].placement.t.x, 0);
  EXPECT_EQ(f.frame->instances[1].placement.t.x, 0) << "the big label";
  EXPECT_EQ(f.frame->instances[2].placement.t.x, 0) << "the card after the hidden group";
  EXPECT_EQ(shown(), std::vector<u32>{writers::id("big")});
}

TEST_F(GiveWay, a_group_behind_the_camera_is_drawn_and_takes_no_part) {
  // Behind sits at z +5, behind a camera looking down -z. Its priority 9 would beat ahead, but it
  // is left out of the ranking: both are drawn and only ahead is remembered.
  ASSERT_TRUE(scene.load(
      {{"ahead", "card", {}, label(0, 0, -5, 1)}, {"behind", "card", {}, label(0, 0, 5, 9)}}));
  draw();
  EXPECT_EQ(f.frame->instanceCount, 2);
  EXPECT_EQ(shown(), std::vector<u32>{writers::id("ahead")});
}

TEST_F(GiveWay, a_group_without_vertices_or_a_cached_box_is_drawn_and_not_remembered) {
  ASSERT_TRUE(scene.load(
      {{"empty", "card", {}, label(0, 0, -5, 9)}, {"other", "card", {}, label(0, 0, -5, 1)}}));
  const u32 empty = writers::id("empty");
  // The hook nulls the vertices of the instance `empty` just appended. That instance also has no
  // key, so no box can be measured for it. It is still drawn, and `other` at the same spot shows
  // despite its lower priority.
  cards.onDraw = [empty](Space&, Entity& e, Frame& frame, Arena&) {
    if (e.id == empty) frame.instances[frame.instanceCount - 1].vertices = nullptr;
  };
  draw();
  EXPECT_EQ(f.frame->instanceCount, 2);
  EXPECT_EQ(shown(), std::vector<u32>{writers::id("other")});
}

TEST_F(GiveWay, a_kept_mesh_is_measured_once_and_found_by_its_key) {
  ASSERT_TRUE(scene.load({{"a", "card"}}));
  Space& s = *scene.space;
  const u8 white[3] = {255, 255, 255};
  Instance in;
  // A plain 2 by 1 card gives a box centred on the origin. Its x runs -1024 to 1024 and its y
  // reaches 512, half as far, matching the halved height.
  ASSERT_TRUE(parts::plain(num(2), num(1), white, f.arena, in));
  i16 low[3], high[3];
  ASSERT_TRUE(s.boxOf(in, low, high));
  EXPECT_EQ(low[0], -1024);
  EXPECT_EQ(high[1], 512);

  Instance keyed = in;
  // With a key set, the measured box is stored under that key. After the vertices are dropped, the
  // key alone still finds the box and returns the same x extent.
  keyed.key = 0xBEEF;
  ASSERT_TRUE(s.boxOf(keyed, low, high));
  keyed.vertices = nullptr;
  i16 again[3], againHigh[3];
  ASSERT_TRUE(s.boxOf(keyed, again, againHigh)) << "a kept mesh without vertices is known";
  EXPECT_EQ(againHigh[0], 1024);

  // A default Instance has neither vertices nor a measured key, and key 0xF00D was never stored,
  // so both lookups fail.
  Instance unkeyed;
  EXPECT_FALSE(s.boxOf(unkeyed, low, high));
  unkeyed.key = 0xF00D;
  EXPECT_FALSE(s.boxOf(unkeyed, low, high));
}

TEST_F(GiveWay, without_room_to_work_nothing_gives_way) {
  ASSERT_TRUE(
      scene.load({{"a", "card", {}, label(0, 0, -5, 1)}, {"b", "card", {}, label(0, 0, -5, 1)}}));
  // Room for the ranges and the two cards, not for the group records.
  fixtures::FrameFixture small(16384 + 2 * 128 + 4096);
  scene.space->draw(*small.frame, small.arena, 2);
  EXPECT_EQ(small.frame->instanceCount, 2);
  EXPECT_GE(small.arena.shortfalls, 1u);
}

}  // namespace
