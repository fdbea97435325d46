// Posing a cut-out: the view and mirror from the eye's angle and "flip", clips of its poses
// at their speed, the blend between poses, what its machine sets, and the part hierarchy.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/art/cutout_kind.h"
#include "engine/art/cutout_pose.h"
#include "engine/core/hash.h"
#include "engine/core/space.h"
#include "tests/support/scenes.h"
#include "tools/writers/operations_writer.h"
#include "tools/writers/props_writer.h"

namespace vk {
namespace cutout_pose_tests {

using writers::operator+;

// Angles are Num with kOne to a degree, so 30 degrees is 30 * kOne.
constexpr Num kDegree = kOne;

TEST(CutoutPose, the_eye_angle_chooses_view_and_mirror) {
  struct Case {
    double degrees;
    const char* view;
    bool flip;
    i32 chosen;
    u8 mirrored;
  };
  // The cases show that front turns to three-quarter at 22.5 degrees and three-quarter turns to
  // side at 67.5; a positive angle mirrors and flip turns the mirror around; a known view name
  // overrides the angle, while an unknown one such as sideways is ignored.
  const Case cases[] = {
      {30, "", false, kThreeQuarter, 1},
      {-30, "", false, kThreeQuarter, 0},
      {30, "", true, kThreeQuarter, 0},
      {-30, "", true, kThreeQuarter, 1},
      {10, "", false, kFront, 0},
      {-10, "", true, kFront, 1},
      {22.5, "", false, kThreeQuarter, 1},
      {22.49, "", false, kFront, 0},
      {67.5, "", false, kSide, 1},
      {-100, "", false, kSide, 0},
      {135, "", false, kBack, 0},
      {-179, "", true, kBack, 1},
      {30, "side", false, kSide, 0},
      {30, "threeq", true, kThreeQuarter, 1},
      {30, "sideways", false, kThreeQuarter, 1},
  };
  for (const Case& c : cases) {
    // chosen and mirrored start at values no case expects, so a call that left them unset would
    // fail.
    i32 chosen = -1;
    u8 mirrored = 9;
    viewFor(static_cast<Num>(c.degrees * kDegree), c.view[0] ? fnv1a(c.view) : 0, c.flip, chosen,
            mirrored);
    EXPECT_EQ(chosen, c.chosen) << c.degrees << " " << c.view << " " << c.flip;
    EXPECT_EQ(mirrored, c.mirrored) << c.degrees << " " << c.view << " " << c.flip;
  }
}

constexpr const char* kRig =
    "part body\nbox -0.2 0 0.2 1.8\npivot 0 1\nbox side -0.05 0 0.05 1.8\n"
    "part armR parent body\nbox 0 1 0.6 1.2\npivot 0 1.1";
// Pose a holds the arm at 0 with drawing open and b turns it 90 with drawing shut; again is the
// looping copy of ab.
constexpr const char* kPoses =
    "pose a: armR 0 open, body 0\npose b: armR 90 shut\npose turn: body 90\n"
    "clip ab: a 0, b 1\nclip again loop: a 0, b 1";

struct Posing {
  fixtures::Scene scene;
  std::unique_ptr<Posed> posed = std::make_unique<Posed>();
  explicit Posing(writers::Bytes props) {
    EXPECT_TRUE(
        scene.load({{"c", "cutout", "",
                     writers::text("rig", kRig) + writers::text("poses", kPoses) + props}}));
    scene.step();
  }
  Entity& entity() { return *scene.find("c"); }
  void set(writers::Bytes props) {
    ASSERT_TRUE(scene.apply(writers::writeOperations({{writers::kSet, "c", props}})));
  }
  void steps(int n) {
    for (int i = 0; i < n; ++i) scene.step();
  }
  // The eye is moved first because posing reads it; the result is a reference into posed, so each
  // call rewrites what earlier calls returned.
  const PosedPart& pose(int part, Vec3 eye = {0, 0, 3 * kOne}) {
    scene.space->eye.point = eye;
    poseNow(*scene.space, entity(), *static_cast<CutoutState*>(entity().state), nullptr, *posed);
    return posed->parts[part];
  }
};

TEST(CutoutPose, the_eye_round_the_figure_gives_its_angle) {
  Posing p(writers::names("pose", {"a"}));
  struct Case {
    Vec3 eye;
    i32 view;
    u8 mirrored;
  };
  const Case cases[] = {
      {{0, kOne, 3 * kOne}, kFront, 0},
      {{1536, 0, 2660}, kThreeQuarter, 1},  // 30 degrees toward +x
      {{-1536, 0, 2660}, kThreeQuarter, 0},
      {{3 * kOne, 0, 0}, kSide, 1},
      {{0, 0, -3 * kOne}, kBack, 0},
      {{2, 0, 2}, kFront, 0},  // too near to tell: 0 degrees
  };
  for (const Case& c : cases) {
    p.pose(0, c.eye);
    EXPECT_EQ(p.posed->view, c.view) << c.eye.x << "," << c.eye.z;
    EXPECT_EQ(p.posed->mirrored, c.mirrored) << c.eye.x << "," << c.eye.z;
  }
  // The last case leaves the angle at 0, the near eye that could not be told apart.
  EXPECT_EQ(p.posed->eyeAngle, 0);
}

TEST(CutoutPose, clips_play_their_poses_at_their_speed) {
  struct Case {
    const char* clip;
    int ticks;
    Num angle;
    const char* drawing;
  };
  // At clipSpeed 2, ab's span of 1 plays out in 30 ticks, 15 reaching the halfway 45 degrees;
  // again loops, so 30 ticks bring it back to a.
  const Case cases[] = {
      {"ab", 0, 0, "open"},
      {"ab", 15, 45 * kDegree, "shut"},
      {"ab", 30, 90 * kDegree, "shut"},
      {"ab", 200, 90 * kDegree, "shut"},
      {"again", 30, 0, "open"},
      {"again", 45, 45 * kDegree, "shut"},
      {"unknown", 10, 0, "open"},  // falls back to the pose blend
  };
  for (const Case& c : cases) {
    Posing p(writers::names("pose", {"a"}) + writers::nums("clipSpeed", {2 * kOne}));
    p.set(writers::names("clip", {c.clip}));
    // One step to see the clip set, then c.ticks more counted from that step's tick.
    p.steps(1 + c.ticks);
    // The clip's tick is that of the step that saw it set.
    const PosedPart& arm = p.pose(1);
    EXPECT_EQ(arm.angle, c.angle) << c.clip << " " << c.ticks;
    EXPECT_EQ(arm.poseDrawing, fnv1a(c.drawing)) << c.clip << " " << c.ticks;
  }
}

TEST(CutoutPose, a_change_of_pose_blends_over_pose_blend) {
  for (const auto& [blend, switchTick] : {std::pair{Num{0}, 0}, {kOne / 4, 8}}) {
    Posing p(writers::names("pose", {"a"}) + writers::nums("poseBlend", {blend}));
    p.set(writers::names("pose", {"b"}));
    p.steps(1);
    int seen = -1;
    // The loop stops on the first tick whose pose shows b's drawing: with poseBlend 0 that is at
    // once, and with a quarter of kOne it is tick 8.
    for (int t = 0; t < 20 && seen < 0; ++t) {
      if (p.pose(1).poseDrawing == fnv1a("shut")) seen = t;
      p.steps(1);
    }
    EXPECT_EQ(seen, switchTick) << blend;
    // Twenty more steps leave each blend fully on b's 90 degrees.
    p.steps(20);
    EXPECT_EQ(p.pose(1).angle, 90 * kDegree) << blend;
  }
}

TEST(CutoutPose, children_turn_and_move_with_their_parent) {
  Posing p(writers::names("pose", {"turn"}) +
           writers::text("animations", "animation shift 1\nbody x: 0 1, 1 1") +
           writers::text("machine", "layer l\nstate s: shift"));
  const PosedPart& body = p.pose(0);
  EXPECT_EQ(body.angle, 90 * kDegree);
  EXPECT_EQ(body.x, kOne);  // moved by the machine
  EXPECT_EQ(body.y, kOne);
  const PosedPart& arm = p.pose(1);
  // 0.1 m above the body's pivot, turned a quarter to its left.
  EXPECT_NEAR(arm.x, kOne - 410, 2);
  EXPECT_NEAR(arm.y, kOne, 2);
  EXPECT_EQ(arm.angle, 90 * kDegree);
  // Seen from the side, each part's side view places it.
  const PosedPart& side = p.pose(0, {3 * kOne, 0, 0});
  EXPECT_EQ(p.posed->view, kSide);
  // The machine's x still holds in the side view, so the body stays at kOne.
  EXPECT_EQ(side.x, kOne);
}

}  // namespace cutout_pose_tests
}  // namespace vk
