// The walker: legs found by bone names, the body's facing, placing and outside moves, jumps
// and falls, going round other walkers, sliding along walls, steep slopes, and the feet.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/characters/walk.h"
#include "engine/core/hash.h"
#include "engine/core/space.h"
#include "tests/engine/characters/walk_rig.h"
#include "tests/support/scenes.h"
#include "tools/writers/props_writer.h"

namespace vk::walk_tests {
namespace {

using walk_rig::addLeg;
using walk_rig::biped;
using walk_rig::Bone;
using walk_rig::Rig;
using writers::EntityRow;
using writers::nums;
using writers::operator+;

TEST(WalkFind, finds_legs_by_their_names_and_measures_the_body) {
  std::vector<Bone> fourLegs = biped();
  addLeg(fourLegs, "hips", "thigh.L", "shin.L", "foot.L", 200, 400);
  addLeg(fourLegs, "hips", "thigh.R", "shin.R", "foot.R", -200, 400);

  std::vector<Bone> hexapod = {{"", "body", 0, 300, 0}};
  for (const char* name : {"leg0l", "leg0r", "leg1l", "leg1r", "leg2l", "leg2r", "legm"}) {
    const std::string n = name;
    const i16 side = n.back() == 'r' ? -150 : 150;
    addLeg(hexapod, "body", n + "_hip", n + "_knee", n + "_foot", side, 140);
  }

  std::vector<Bone> straight = {{"", "hips", 0, 922, 0},
                                {"hips", "thigh_l", 100, 0, 0},
                                {"thigh_l", "shin_l", 0, -440, 0},
                                {"shin_l", "foot_l", 0, -440, 0}};

  std::vector<Bone> tiny = {{"", "hips", 0, 5, 0}};
  addLeg(tiny, "hips", "thigh_l", "shin_l", "foot_l", 1, 2);

  std::vector<Bone> unchained = biped();
  unchained[5].parent = "hips";  // shin_r hangs from the hips, not its thigh

  std::vector<Bone> nine = biped();
  addLeg(nine, "hips", "thigh.L", "shin.L", "foot.L", 200, 400);
  addLeg(nine, "hips", "thigh.R", "shin.R", "foot.R", -200, 400);
  for (const char* name : {"leg0l", "leg0r", "leg1l", "leg1r", "leg2l"}) {
    const std::string n = name;
    addLeg(nine, "hips", n + "_hip", n + "_knee", n + "_foot", 50, 400);
  }

  struct Case {
    const char* what;
    std::vector<Bone> bones;
    std::vector<int> groups;
    Num hipHeight;
  };
  const Case cases[] = {
      {"biped", biped(), {0, 1}, 922 * 4},
      {"biped with dotted names too", fourLegs, {0, 1, 0, 1}, 922 * 4},
      {"hexapod with a middle leg", hexapod, {0, 1, 1, 0, 0, 1, 0}, 300 * 4},
      {"straight leg", straight, {0}, 922 * 4},
      {"a rig 2 cm tall", tiny, {0}, 205},
      {"a shin that is not its thigh's child", unchained, {0}, 922 * 4},
      {"a ninth leg", nine, {0, 1, 0, 1, 0, 1, 1, 0}, 922 * 4},
      {"no legs", {{"", "hips", 0, 922, 0}}, {}, 205},
  };
  for (const Case& c : cases) {
    Rig rig(c.bones);
    Walk walk;
    EXPECT_EQ(walk.find(rig.model, rig.rest, rig.restModel), !c.groups.empty()) << c.what;
    ASSERT_EQ(walk.legCount, static_cast<i32>(c.groups.size())) << c.what;
    for (std::size_t i = 0; i < c.groups.size(); ++i) {
      EXPECT_EQ(walk.legs[i].group, c.groups[i]) << c.what << " leg " << i;
    }
    EXPECT_EQ(walk.hipHeight, c.hipHeight) << c.what;
    EXPECT_GE(walk.reachAhead, walk.hipHeight * 819 / 4096) << c.what;
    EXPECT_GE(walk.halfWidth, walk.hipHeight * 819 / 4096) << c.what;
  }

  Rig bent(biped());
  Walk walk;
  ASSERT_TRUE(walk.find(bent.model, bent.rest, bent.restModel));
  const Walk::Leg& left = walk.legs[0];
  EXPECT_EQ(bent.model.bone(left.thighBone).name, fnv1a("thigh_l"));
  EXPECT_EQ(bent.model.bone(left.footBone).name, fnv1a("foot_l"));
  EXPECT_EQ(left.restFoot, (Vec3{400, 42 * 4, 0}));
  EXPECT_NEAR(left.thighLength, 1762, 2);
  EXPECT_NEAR(left.shinLength, 1762, 2);
  EXPECT_GT(left.kneeDir.z, 4000) << "the knee points forward, the way it is bent";
  EXPECT_EQ(left.landNormal, (Vec3{0, kOne, 0}));
  EXPECT_EQ(left.swingTicks, 1);

  Rig line(straight);
  ASSERT_TRUE(walk.find(line.model, line.rest, line.restModel));
  EXPECT_EQ(walk.legs[0].kneeDir, (Vec3{0, 0, kOne}));
  Rig small(tiny);
  ASSERT_TRUE(walk.find(small.model, small.rest, small.restModel));
  // 0.2 of the least hip height, rounded down.
  EXPECT_EQ(walk.reachAhead, 80) << "the knee, 2 cm ahead";
  EXPECT_EQ(walk.halfWidth, 40);
}

TEST(WalkFacing, turns_plus_z_onto_the_level_direction) {
  struct Case {
    const char* what;
    Vec3 d;
  };
  const Case cases[] = {{"ahead", {0, 0, kOne}},      {"right", {kOne, 0, 0}},
                        {"left", {-kOne, 0, 0}},      {"behind", {0, 0, -kOne}},
                        {"tilted", {300, 900, -700}}, {"long", {9000, 0, 12000}}};
  for (const Case& c : cases) {
    const Quat q = facingAlong(c.d);
    EXPECT_EQ(q.x, 0) << c.what;
    EXPECT_EQ(q.z, 0) << c.what;
    const Vec3 want = normalize({c.d.x, 0, c.d.z});
    const Vec3 got = turned(q, {0, 0, kOne});
    // Facing nearly backward, the half-angle's small cosine loses bits to the square root.
    EXPECT_NEAR(got.x, want.x, 80) << c.what;
    EXPECT_NEAR(got.y, 0, 80) << c.what;
    EXPECT_NEAR(got.z, want.z, 80) << c.what;
  }
  EXPECT_EQ(facingAlong({}), (Quat{0, 0, 0, kOne}));
  EXPECT_EQ(facingAlong({0, kOne, 0}), (Quat{0, 0, 0, kOne}));
}

}  // namespace
}  // namespace vk::walk_tests
