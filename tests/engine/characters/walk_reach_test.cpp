// Leg reach: a leg bent toward targets beyond, at and inside its reach, the shortest turn
// between two directions, and feet set on uneven ground under where the clip put them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/characters/walk.h"
#include "engine/core/space.h"
#include "tests/engine/characters/walk_rig.h"
#include "tests/support/scenes.h"
#include "tools/writers/props_writer.h"

namespace vk::walk_reach_tests {
namespace {

using walk_rig::biped;
using walk_rig::Rig;
using writers::EntityRow;
using writers::nums;
using writers::operator+;

constexpr Num kM = kOne;

TEST(Onto, turns_one_direction_onto_another) {
  struct Case {
    const char* what;
    Vec3 a, b;
  };
  const Case cases[] = {
      {"a quarter turn", {kOne, 0, 0}, {0, kOne, 0}},
      {"a small turn", {0, 0, kOne}, normalize({300, 0, kOne})},
      {"the same", {0, kOne, 0}, {0, kOne, 0}},
      {"opposite, level", {kOne, 0, 0}, {-kOne, 0, 0}},
      {"opposite, upright", {0, kOne, 0}, {0, -kOne, 0}},
  };
  for (const Case& c : cases) {
    const Quat q = onto(c.a, c.b);
    const Vec3 got = turned(q, c.a);
    EXPECT_NEAR(got.x, c.b.x, 12) << c.what;
    EXPECT_NEAR(got.y, c.b.y, 12) << c.what;
    EXPECT_NEAR(got.z, c.b.z, 12) << c.what;
    if (c.a.x == -c.b.x && c.a.y == -c.b.y && c.a.z == -c.b.z) {
      EXPECT_EQ(q.w, 0) << c.what << ": a half turn";
      EXPECT_EQ(c.a.x * q.x + c.a.y * q.y + c.a.z * q.z, 0) << c.what << ": about a perpendicular";
    }
  }
}

bool samePose(const Pose& a, const Pose& b) {
  return a.count == b.count && std::memcmp(a.bones, b.bones, sizeof(Mat34) * a.count) == 0;
}

// The left leg of the biped bent toward a model-space target; the foot's distance from the
// hip afterwards, and its direction.
struct Bent {
  bool moved;
  Num reach;
  Vec3 direction;
};

Bent bend(const Rig& rig, const Walk& walk, Vec3 target, Pose& pose) {
  LocalPose local = rig.rest;
  pose = rig.restModel;
  Quat turns[kMaxBones];
  modelTurns(rig.model, local, turns);
  Quat shin;
  const Walk::Leg& leg = walk.legs[0];
  const bool moved = bendLeg(leg, rig.model, pose, target, turns, local, shin);
  toModel(rig.model, local, pose);
  const Vec3 d = wrapSub(pose.bones[leg.footBone].t, pose.bones[leg.thighBone].t);
  // Measured exactly: the engine's length drops the low bits of short vectors.
  const double exact = std::sqrt(double(d.x) * d.x + double(d.y) * d.y + double(d.z) * d.z);
  return {moved, static_cast<Num>(std::lround(exact)), normalize(d)};
}

TEST(BendLeg, reaches_as_far_as_the_leg_allows_and_folds_no_flatter) {
  Rig rig(biped());
  Walk walk;
  ASSERT_TRUE(walk.find(rig.model, rig.rest, rig.restModel));
  const Walk::Leg& leg = walk.legs[0];
  const Vec3 hip = rig.restModel.bones[leg.thighBone].t;
  const Num whole = leg.thighLength + leg.shinLength;
  Pose pose;

  const Vec3 far = {hip.x + 2 * kM, hip.y - 3 * kM, hip.z + kM};
  const Bent out = bend(rig, walk, far, pose);
  EXPECT_TRUE(out.moved);
  EXPECT_NEAR(out.reach, whole * 4092 / 4096, 12) << "0.1 % short of straight";
  const Vec3 toward = normalize(wrapSub(far, hip));
  EXPECT_NEAR(out.direction.x, toward.x, 16);
  EXPECT_NEAR(out.direction.y, toward.y, 16);
  EXPECT_NEAR(out.direction.z, toward.z, 16);

  const Vec3 near = {hip.x, hip.y - 100, hip.z + 50};
  const Bent in = bend(rig, walk, near, pose);
  const Num folded = std::abs(leg.thighLength - leg.shinLength) + whole * 82 / 4096;
  // The fold's own sums square numbers well under a unit of 1/4096 and lose their low bits.
  EXPECT_NEAR(in.reach, folded, 24) << "the knee folds only so far";
  EXPECT_GT(in.reach, 40);

  const Vec3 within = {hip.x + 2, hip.y - 2, hip.z};
  const Bent none = bend(rig, walk, within, pose);
  EXPECT_FALSE(none.moved);
  EXPECT_TRUE(samePose(pose, rig.restModel));

  // A target in reach: the foot gets there, the knee bent forward.
  const Vec3 inReach = {hip.x, hip.y - 3000, hip.z + 600};
  const Bent got = bend(rig, walk, inReach, pose);
  EXPECT_NEAR(got.reach, length(wrapSub(inReach, hip)), 12);
  EXPECT_GT(pose.bones[leg.shinBone].t.z, inReach.z / 2);
}

// A grounded biped standing at `y` in the scene, its clip the rest pose.
struct Standing {
  fixtures::Scene scene;
  Rig rig{biped()};
  Walk walk;
  LocalPose local;
  Pose pose;
  Mat34 placement;

  Standing(std::vector<EntityRow> rows, Num y) {
    EXPECT_TRUE(scene.load(rows));
    EXPECT_TRUE(walk.find(rig.model, rig.rest, rig.restModel));
    walk.grounded = 1;
    walk.position = {0, y, 0};
    local = rig.rest;
    pose = rig.restModel;
    placement = compose({}, walk.position);
  }
  void meet() { walk.meet(*scene.space, rig.model, local, pose, placement); }
};

EntityRow box(const char* name, Num x, Num top, Num width) {
  return {
      name,
      "shape",
      {},
      nums("ground", {kM}) + nums("size", {width, 819, 2 * kM}) + nums("at", {x, top - 410, 0})};
}

TEST(WalkMeet, sets_the_clips_feet_on_the_ground_under_them) {
  // Flat ground: nothing to do, the pose is not touched.
  Standing flat({}, 0);
  flat.meet();
  EXPECT_TRUE(samePose(flat.pose, flat.rig.restModel));
  EXPECT_EQ(std::memcmp(&flat.local, &flat.rig.rest, sizeof(LocalPose)), 0);

  // Standing 10 cm up on a box under the right foot only: the body drops for the left.
  Standing lower({box("under right", -kM, 410, 2 * kM)}, 410);
  lower.meet();
  EXPECT_EQ(lower.local.translations[0].y, lower.rig.rest.translations[0].y - 410);
  const Walk::Leg& left = lower.walk.legs[0];
  const Walk::Leg& right = lower.walk.legs[1];
  EXPECT_NEAR(lower.pose.bones[left.footBone].t.y, left.restFoot.y - 410, 12)
      << "the left foot reaches its ground";
  EXPECT_NEAR(lower.pose.bones[right.footBone].t.y, right.restFoot.y, 12) << "the right stays";

  // One foot on a 10 cm step: that foot is raised and the body stays.
  Standing step({box("step under left", kM, 410, 2 * kM - 200)}, 0);
  step.meet();
  EXPECT_EQ(step.local.translations[0], step.rig.rest.translations[0]);
  EXPECT_NEAR(step.pose.bones[left.footBone].t.y, left.restFoot.y + 410, 12);
  EXPECT_NEAR(step.pose.bones[right.footBone].t.y, right.restFoot.y, 12);
}

TEST(WalkReach, bends_the_legs_to_the_feet_in_the_world) {
  Rig rig(biped());
  Walk walk;
  ASSERT_TRUE(walk.find(rig.model, rig.rest, rig.restModel));
  LocalPose local = rig.rest;
  Pose pose = rig.restModel;
  const Mat34 placement = compose(facingAlong({kOne, 0, 0}), {3 * kM, 0, -2 * kM});
  walk.legs[0].footAt = apply(placement, {400, 600, 500});
  walk.legs[1].footAt =
      apply(placement, wrapAdd(rig.restModel.bones[walk.legs[1].footBone].t, {0, 0, -300}));
  walk.reach(rig.model, local, pose, placement);
  for (int i = 0; i < 2; ++i) {
    const Vec3 got = apply(placement, pose.bones[walk.legs[i].footBone].t);
    EXPECT_NEAR(got.x, walk.legs[i].footAt.x, 16) << "leg " << i;
    EXPECT_NEAR(got.y, walk.legs[i].footAt.y, 16) << "leg " << i;
    EXPECT_NEAR(got.z, walk.legs[i].footAt.z, 16) << "leg " << i;
    // On level ground the foot keeps its rest attitude in the model.
    const Mat34& foot = pose.bones[walk.legs[i].footBone];
    EXPECT_NEAR(foot.m[0], kOne, 16) << "leg " << i;
    EXPECT_NEAR(foot.m[4], kOne, 16) << "leg " << i;
    EXPECT_NEAR(foot.m[8], kOne, 16) << "leg " << i;
  }
}

}  // namespace
}  // namespace vk::walk_reach_tests
