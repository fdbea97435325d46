// What other kinds ask of a character: its figure for framing, the box above a cut, its bust,
// the box of its bounds hook and how it moves; and that a character its head does not show
// answers none of them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/characters/character.h"
#include "engine/characters/figure.h"
#include "engine/core/frame.h"
#include "engine/core/hash.h"
#include "engine/core/kinds.h"
#include "tests/engine/characters/acting_scene.h"

namespace vk::figure_tests {
namespace {

using acting_scene::Acting;
using parts::kFigureEyes;
using parts::kFigureHead;
using parts::kFigureHips;
using parts::kFigureKnees;
using parts::kFigureShoulders;
using writers::names;
using writers::num;
using writers::nums;
using writers::operator+;

using Bones = std::initializer_list<writers::NamedBone>;

// Bones with a box each, then bones without one.
writers::ModelSpec bodyOf(Bones boxed, Bones bare = {}) {
  writers::ModelSpec spec;
  writers::addBones(spec, boxed);
  writers::addPieces(spec, 200, 200, 200, 100);
  writers::addBones(spec, bare);
  return spec;
}

TEST(CharacterFigure, points_and_bits_by_the_bones_found) {
  struct Case {
    const char* name;
    writers::ModelSpec spec;
    u8 found;
    Vec3 shoulders;
  };
  // Boxes run 100/1024 m about each boxed bone, so the posed box of a body of one bone at
  // 1000 spans 900 to 1100 (in 1/1024 m).
  const std::vector<Case> cases = {
      {"a head bone above the box is no head",
       bodyOf({{"hips", "", 0, 1000, 0}}, {{"head", "hips", 0, 800, 0}}),
       kFigureHips,
       {}},
      {"a head bone inside the box is the head",
       bodyOf({{"hips", "", 0, 1000, 0}}, {{"head", "hips", 0, 50, 0}}),
       kFigureHips | kFigureHead,
       {}},
      {"three shoulders average by the truncated reciprocal",
       bodyOf({{"chest", "", 0, 1000, 0}}, {{"upper_arm_l", "chest", 0, 0, 0},
                                            {"upper_arm_r", "chest", 0, 0, 0},
                                            {"LeftArm", "chest", 0, 0, 0}}),
       kFigureShoulders,
       // 3 x 4000 x 1365 >> 12 is 3999, where a third would be 4000.
       {0, 3999, 0}},
      {"hips at the shoulders clear both",
       bodyOf({{"hips", "", 0, 1000, 0}},
              {{"upper_arm_l", "hips", 0, 0, 0}, {"shin_l", "hips", 0, -50, 0}}),
       kFigureKnees,
       {}},
      {"hips below the shoulders keep both",
       bodyOf({{"hips", "", 0, 1000, 0}},
              {{"upper_arm_l", "hips", 0, 50, 0}, {"eye_l", "hips", 0, 60, 0}}),
       kFigureHips | kFigureShoulders | kFigureEyes,
       {0, 4200, 0}},
  };
  for (const Case& c : cases) {
    Acting a(c.spec, {});
    a.scene.step();
    parts::Figure f;
    ASSERT_TRUE(parts::characterFigure(a.hero(), f)) << c.name;
    EXPECT_EQ(f.found, c.found) << c.name;
    EXPECT_EQ(f.top, (Vec3{0, 4400, 0})) << c.name;
    EXPECT_EQ(f.base, (Vec3{0, 3600, 0})) << c.name;
    if ((c.found & kFigureShoulders) != 0) {
      EXPECT_EQ(f.shoulders, c.shoulders) << c.name;
    }
  }
}

// A cube of half size `half` (1/1024 m) about the bone.
void cube(writers::ModelSpec& spec, int bone, i16 half) {
  writers::ModelSpec one;
  one.bones.resize(1);
  writers::addPieces(one, 200, 200, 200, half);
  for (vk::Vertex v : one.vertices) {
    v.bone = static_cast<u8>(bone);
    spec.vertices.push_back(v);
  }
  const auto first = static_cast<u16>(spec.vertices.size() - one.vertices.size());
  for (vk::Tri t : one.triangles) {
    t.a = static_cast<u16>(t.a + first);
    t.b = static_cast<u16>(t.b + first);
    t.c = static_cast<u16>(t.c + first);
    spec.triangles.push_back(t);
  }
}

TEST(CharacterAbove, the_box_of_the_vertices_at_or_above_a_height) {
  // A wide cube low, 0.4 m either side of 0.6 m up, and a narrow one high, 0.15 m either
  // side of 1.55 m up (in 1/1024 m as the model holds them).
  writers::ModelSpec spec = bodyOf({}, {{"low", "", 0, 614, 0}, {"high", "", 0, 1587, 0}});
  cube(spec, 0, 410);
  cube(spec, 1, 154);
  Acting a(spec, {});
  a.scene.step();
  Vec3 lo, hi;
  ASSERT_TRUE(parts::characterAbove(a.hero(), num(1.5), lo, hi));
  EXPECT_EQ(lo, (Vec3{-4 * 154, num(1.5), -4 * 154}));
  EXPECT_EQ(hi, (Vec3{4 * 154, 4 * (1587 + 154), 4 * 154}));
  ASSERT_TRUE(parts::characterAbove(a.hero(), 0, lo, hi));
  EXPECT_EQ(lo, (Vec3{-4 * 410, 0, -4 * 410}));
  EXPECT_FALSE(parts::characterAbove(a.hero(), num(1.8), lo, hi));
}

TEST(CharacterServices, an_unshown_level_is_neither_framed_bounded_nor_drawn) {
  Acting a(acting_scene::crewWithPieces(), {});
  a.scene.step();
  Vec3 lo, hi;
  parts::Figure f;
  auto frame = std::make_unique<Frame>();
  std::vector<u8> memory(1 << 20);
  Arena arena(memory.data(), memory.size());
  const Kind* kind = findKind(fnv1a("character"));
  ASSERT_NE(kind, nullptr);
  ASSERT_NE(kind->draw, nullptr);
  ASSERT_NE(kind->bounds, nullptr);

  const i16 face[kFaceValues] = {};
  for (bool shown : {true, false}) {
    parts::characterFace(a.hero(), face, shown);
    EXPECT_EQ(a.state().faceGiven, 1);
    clearFrame(*frame);
    kind->draw(a.space(), a.hero(), *frame, arena, 2);
    EXPECT_EQ(frame->instanceCount, shown ? 1 : 0) << shown;
    EXPECT_EQ(parts::characterFigure(a.hero(), f), shown);
    EXPECT_EQ(parts::characterAbove(a.hero(), num(1), lo, hi), shown);
    EXPECT_EQ(kind->bounds(a.space(), a.hero(), lo, hi), shown);
  }
}

TEST(CharacterBust, the_box_of_the_bust_once_posed) {
  writers::ModelSpec spec = acting_scene::crewWithPieces();
  Acting whole(spec, {});
  Acting bust(spec, names("bust", {"head"}));
  Vec3 lo, hi, blo, bhi;
  EXPECT_FALSE(parts::characterBust(whole.hero(), lo, hi));  // not posed yet
  whole.scene.step();
  bust.scene.step();
  ASSERT_TRUE(parts::characterBust(whole.hero(), lo, hi));
  ASSERT_TRUE(parts::characterBust(bust.hero(), blo, bhi));
  // The whole body's rest box, and only the head's when the rest collapses to it.
  EXPECT_LT(lo.y, num(0.1));
  EXPECT_GT(blo.y, num(1.2));
  EXPECT_LT(bhi.y - blo.y, num(0.5));
}

TEST(CharacterMotion, a_running_walker_and_anything_else) {
  const std::vector<writers::EntityRow> ground = {
      {"ground",
       "shape",
       {},
       names("shape", {"box"}) + nums("size", {num(60), num(0.2), num(60)}) +
           nums("at", {0, num(-0.1), 0}) + nums("ground", {num(1)})}};
  Acting runner(writers::crewSpec(), nums("goTo", {num(25), 0, 0}) + nums("goRun", {num(1)}),
                ground);
  Acting stander(writers::crewSpec(), {}, ground);
  Acting head(writers::mopSpec(), {});
  for (int t = 0; t < 90; ++t) {
    runner.scene.step();
    stander.scene.step();
  }
  bool running = false, airborne = true;
  Vec3 facing;
  ASSERT_TRUE(parts::characterMotion(runner.hero(), running, airborne, facing));
  EXPECT_TRUE(running);
  EXPECT_FALSE(airborne);
  EXPECT_EQ(facing, runner.state().walk.facing);
  EXPECT_GT(facing.x, 4000);
  ASSERT_TRUE(parts::characterMotion(stander.hero(), running, airborne, facing));
  EXPECT_FALSE(running);
  // No legs, and not a character at all.
  EXPECT_FALSE(parts::characterMotion(head.hero(), running, airborne, facing));
  EXPECT_FALSE(parts::characterMotion(*runner.scene.find("ground"), running, airborne, facing));
  parts::Figure f;
  Vec3 lo, hi;
  EXPECT_FALSE(parts::characterFigure(*runner.scene.find("ground"), f));
  EXPECT_FALSE(parts::characterAbove(*runner.scene.find("ground"), 0, lo, hi));
}

}  // namespace
}  // namespace vk::figure_tests
