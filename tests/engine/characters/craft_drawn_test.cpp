// The acting's frame: ticks, not frames (two views of one tick, gaps caught up or started
// afresh), the pose left alone when nothing acts, hands put to rest on the thighs, and the
// shortest turn between two directions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/characters/craft_drawn.h"
#include "tests/engine/characters/acting_scene.h"

namespace vk::craft_drawn_tests {
namespace {

using acting_scene::Acting;
using acting_scene::samePose;
using writers::names;
using writers::num;
using writers::nums;
using writers::operator+;

craft::Speech speaking() {
  craft::Speech s;
  s.speaking = 1;
  s.level = 3000;
  s.seed = 77;
  return s;
}

TEST(CraftDrawn, two_views_of_one_tick_move_once_and_repeat_the_pose) {
  Acting a(writers::crewSpec(), {});
  for (u32 t = 0; t < 6; ++t) a.drawn(t, speaking());
  const Pose first = a.drawn(6, speaking());
  const craft::State after = a.craft();
  const Pose& second = a.drawn(6, speaking());
  EXPECT_TRUE(samePose(first, second, 22));
  EXPECT_EQ(a.craft().talk, after.talk);
  EXPECT_EQ(a.craft().randomCounter, after.randomCounter);
  EXPECT_EQ(a.craft().sinceBeat, after.sinceBeat);
  // The tick's motion did move on once.
  EXPECT_GT(after.talk, 0);
}

TEST(CraftDrawn, a_gap_of_thirty_ticks_is_caught_up_and_longer_starts_afresh) {
  Acting every(writers::crewSpec(), {});
  Acting gapped(writers::crewSpec(), {});
  for (u32 t = 0; t <= 10; ++t) {
    every.drawn(t, speaking());
    gapped.drawn(t, speaking());
  }
  for (u32 t = 11; t <= 40; ++t) every.drawn(t, speaking());
  const Pose& caught = gapped.drawn(40, speaking());
  EXPECT_TRUE(samePose(caught, every.craft().out, 22));
  EXPECT_EQ(gapped.craft().talk, every.craft().talk);
  EXPECT_EQ(gapped.craft().randomCounter, every.craft().randomCounter);
  EXPECT_EQ(gapped.craft().eyeGoalX, every.craft().eyeGoalX);

  const u32 id = gapped.hero().id;
  gapped.drawn(71, speaking());
  EXPECT_EQ(gapped.craft().randomCounter, id * 0x85ebca77u);
  EXPECT_EQ(gapped.craft().untilDart, 30);
  EXPECT_EQ(gapped.craft().lastTick, 71);
  // A tick that went backwards starts afresh too.
  every.drawn(45, speaking());
  every.drawn(44, speaking());
  EXPECT_EQ(every.craft().randomCounter, id * 0x85ebca77u);

  // The scene's tick wraps round after years: 22 ticks on is still 22 ticks on.
  Acting old(writers::crewSpec(), {});
  for (u32 t = 0xfffffff0u; t != 0xfffffffau; ++t) old.drawn(t, speaking());
  const Num talk = old.craft().talk;
  old.drawn(12, speaking());
  EXPECT_EQ(old.craft().lastTick, 12);
  EXPECT_GT(old.craft().talk, talk);
  EXPECT_NE(old.craft().randomCounter, old.hero().id * 0x85ebca77u);
}

TEST(CraftDrawn, nothing_to_do_gives_the_pose_itself_and_starts_afresh_after) {
  Acting a(writers::crewSpec(), nums("acting", {0}) + nums("springs", {0}));
  a.drawn(0);
  const Pose& same = a.drawn(1);
  EXPECT_EQ(&same, &a.state().pose);
  EXPECT_EQ(a.craft().lastTick, -1);
  // Once it has something to do, it starts afresh.
  ASSERT_TRUE(a.space().set(a.hero().id, fnv1a("acting"), std::vector<Num>{kOne}.data(), 1));
  a.craft().randomCounter = 5;
  const Pose& acted = a.drawn(2);
  EXPECT_EQ(&acted, &a.craft().out);
  EXPECT_EQ(a.craft().lastTick, 2);
  EXPECT_EQ(a.craft().randomCounter, a.hero().id * 0x85ebca77u);
}

// Where a palm goes on a level thigh: 0.76 of the way along it and a little above.
Vec3 onThigh(const Pose& p, int thigh, int shin) {
  const Vec3 a = p.bones[thigh].t, b = p.bones[shin].t;
  return wrapAdd(
      a, {mulNum(b.x - a.x, 3113), mulNum(b.y - a.y, 3113) + num(0.1), mulNum(b.z - a.z, 3113)});
}

// Sitting: both thighs turned level and forward, the shins hanging from the knees.
void sit(const Model& model, Pose& pose) {
  for (const char* thigh : {"thigh_l", "thigh_r"})
    craft::turnAbout(model, pose, model.findBone(fnv1a(thigh)), pitch(-16384));
  for (const char* shin : {"shin_l", "shin_r"})
    craft::turnAbout(model, pose, model.findBone(fnv1a(shin)), pitch(16384));
}

TEST(CraftDrawn, seated_hands_rest_on_the_thighs_of_the_sides_that_have_them) {
  struct Case {
    const char* name;
    const char* renamed;  // a bone given another name, or none
    bool left, right;
  };
  const Case cases[] = {{"both hands", "", true, true},
                        {"no left hand", "hand_l", false, true},
                        {"no left thigh", "thigh_l", false, true}};
  for (const Case& c : cases) {
    writers::ModelSpec spec = writers::crewSpec();
    for (writers::ModelBone& b : spec.bones)
      if (b.name == c.renamed) b.name = "other";
    Acting a(spec, nums("acting", {0}) + names("restHand", {"both"}));
    const Model& m = a.state().model;
    Pose& pose = a.state().pose;
    sit(m, pose);
    craft::Doing seated;
    seated.seated = 1;
    const Pose& out = a.drawn(3, {}, nullptr, seated);
    ASSERT_NE(&out, &pose) << c.name;
    EXPECT_EQ(a.craft().lastTick, -1) << c.name;
    for (int side = 0; side < 2; ++side) {
      const bool rests = side == 0 ? c.left : c.right;
      const int hand = m.findBone(fnv1a(side == 0 ? "hand_l" : "hand_r"));
      const int thigh = m.findBone(fnv1a(side == 0 ? "thigh_l" : "thigh_r"));
      const int shin = m.findBone(fnv1a(side == 0 ? "shin_l" : "shin_r"));
      if (!rests) {
        if (hand >= 0) {
          EXPECT_EQ(out.bones[hand], pose.bones[hand]) << c.name;
        }
        continue;
      }
      ASSERT_GE(hand, 0);
      const Num before = length(wrapSub(pose.bones[hand].t, onThigh(pose, thigh, shin)));
      const Num after = length(wrapSub(out.bones[hand].t, onThigh(out, thigh, shin)));
      EXPECT_GT(before, num(0.25)) << c.name << side;
      EXPECT_LT(after, num(0.04)) << c.name << side;
      // Without vertices on the thigh the lift is 0.18 of its length.
      EXPECT_EQ(a.craft().restingHandLift[side], mulNum(737, 1760)) << c.name << side;
    }
  }
  // Standing, the same setting rests nothing.
  Acting standing(writers::crewSpec(), nums("acting", {0}) + names("restHand", {"both"}));
  EXPECT_EQ(&standing.drawn(3), &standing.state().pose);
}

TEST(CraftArc, the_shortest_turn_and_none_for_opposites) {
  const Vec3 x = {kOne, 0, 0}, y = {0, kOne, 0};
  EXPECT_EQ(craft::arc(x, {-kOne, 0, 0}), Quat{});
  EXPECT_EQ(craft::arc(y, {0, -kOne, 0}), Quat{});
  EXPECT_EQ(craft::arc(x, x), Quat{});
  const Quat q = craft::arc(x, y);
  EXPECT_EQ(q.x, 0);
  EXPECT_EQ(q.y, 0);
  EXPECT_NEAR(q.z, 2896, 1);
  EXPECT_NEAR(q.w, 2896, 1);
}

}  // namespace
}  // namespace vk::craft_drawn_tests
