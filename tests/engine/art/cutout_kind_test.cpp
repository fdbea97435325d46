// The cut-out kind in a loaded scene: its texts read again when any changes, the first problem
// in "problem", the pose and clip it keeps track of, its machine stepped and naming its sounds,
// its face from a head or its own blinks at the pose rate, and its bounds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/art/cutout_kind.h"
#include "engine/art/machines.h"
#include "engine/core/arena.h"
#include "engine/core/hash.h"
#include "engine/core/space.h"
#include "engine/words/face.h"
#include "tests/support/scenes.h"
#include "tools/writers/operations_writer.h"
#include "tools/writers/props_writer.h"

namespace vk {
namespace cutout_kind_tests {

using writers::operator+;

// Two parts, with armR a child of body, and a clip that runs from pose up at 0 to pose down at 1;
// the tests below count on two parts, two poses and a clip named wave.
constexpr const char* kRig =
    "part body\nbox -0.3 0 0.1 1.8\npart armR parent body\nbox 0 1 0.6 1.2";
constexpr const char* kPoses = "pose up: armR 90\npose down: armR -90\nclip wave: up 0, down 1";

// The cut-out is always the first row and is named c, so every helper reaches it by name; state()
// casts the entity's state to CutoutState, which holds only because c is loaded as a cutout.
struct Puppet {
  fixtures::Scene scene;
  explicit Puppet(writers::Bytes props, std::vector<writers::EntityRow> more = {}) {
    more.insert(more.begin(), {"c", "cutout", "", props});
    EXPECT_TRUE(scene.load(more));
  }
  Entity& entity() { return *scene.find("c"); }
  CutoutState& state() { return *static_cast<CutoutState*>(entity().state); }
  Space& space() { return *scene.space; }
  void steps(int n) {
    for (int i = 0; i < n; ++i) scene.step();
  }
  // The new props are set at once, but the kind reads them only on a later step, which is why each
  // test steps after set.
  void set(writers::Bytes props) {
    ASSERT_TRUE(scene.apply(writers::writeOperations({{writers::kSet, "c", props}})));
  }
  // A missing text and an empty one both give "", so a test can expect "" for no problem either
  // way.
  std::string text(const char* name) {
    const char* t = entity().props.text(fnv1a(name));
    return t ? t : "";
  }
};

writers::Bytes rigged(const char* rig = kRig, const char* poses = kPoses) {
  return writers::text("rig", rig) + writers::text("poses", poses);
}

TEST(CutoutKind, texts_read_again_when_any_changes_and_problems_name_their_text) {
  Puppet p(rigged() + writers::text("animations", "animation swing 1\narmR angle: 0 0, 1 90") +
           writers::text("machine", "layer l\nstate s: swing"));
  p.steps(1);
  EXPECT_EQ(p.text("problem"), "");
  EXPECT_EQ(p.state().rig.partCount, 2);
  EXPECT_EQ(p.state().rig.poseCount, 2);
  EXPECT_TRUE(p.state().machineReady);
  EXPECT_EQ(p.text("state"), "s");
  // Changing only the machine reads the rig and poses again too.
  p.state().rig.partCount = 0;
  // With partCount zeroed by hand, only a fresh reading of the rig can bring it back to 2.
  p.set(writers::text("machine", "layer l\nstate t: swing"));
  p.steps(1);
  EXPECT_EQ(p.state().rig.partCount, 2);
  EXPECT_EQ(p.text("state"), "t");
  struct Case {
    const char* rig;
    const char* poses;
    const char* machine;
    const char* problem;
  };
  // The cases run in order on one puppet, each replacing all three texts; the last, all good,
  // shows the problem going back to empty once they read.
  const Case cases[] = {
      {kRig, kPoses, "layer l\nstate s: walk",
       "machine, line 2: a state names an animation it hasn't"},
      // A rig's problem keeps the poses and the machine unread.
      {"part a", "pose x: leg 1", "layer l\nstate s: walk",
       "rig: every part a box (in front, at least)"},
      {kRig, "pose x: leg 1", "layer l\nstate s: walk",
       "poses, line 1: names a part the rig hasn't"},
      {kRig, kPoses, "layer l\nstate s: swing", ""},
  };
  for (const Case& c : cases) {
    p.set(writers::text("rig", c.rig) + writers::text("poses", c.poses) +
          writers::text("machine", c.machine));
    p.steps(1);
    EXPECT_EQ(p.text("problem"), c.problem) << c.machine;
    // The machine is ready exactly when there is no problem, so every failing case must leave it
    // unready.
    EXPECT_EQ(p.state().machineReady, c.problem[0] == 0) << c.machine;
  }
}

TEST(CutoutKind, keeps_track_of_its_pose_and_clip) {
  Puppet p(rigged() + writers::names("pose", {"up"}));
  p.steps(3);
  EXPECT_EQ(p.state().pose, fnv1a("up"));
  // Three steps with no change of pose since loading leave previousPose equal to pose and poseTick
  // at 0.
  EXPECT_EQ(p.state().previousPose, fnv1a("up"));
  EXPECT_EQ(p.state().poseTick, 0u);
  p.set(writers::names("pose", {"down"}) + writers::names("clip", {"wave"}));
  p.steps(1);
  // The tick of the step that saw the change is the tick both pose and clip record.
  const u32 set = p.space().tick;
  EXPECT_EQ(p.state().pose, fnv1a("down"));
  EXPECT_EQ(p.state().previousPose, fnv1a("up"));
  EXPECT_EQ(p.state().poseTick, set);
  EXPECT_EQ(p.state().clipTick, set);
  // The clip it already plays set again does not restart it; another and back again does.
  p.steps(5);
  p.set(writers::names("clip", {"wave"}));
  p.steps(1);
  EXPECT_EQ(p.state().clipTick, set);
  // other is not a clip in kPoses, yet leaving wave for it and then coming back still restarts
  // wave at the current tick.
  p.set(writers::names("clip", {"other"}));
  p.steps(1);
  p.set(writers::names("clip", {"wave"}));
  p.steps(1);
  EXPECT_EQ(p.state().clipTick, p.space().tick);
}

TEST(CutoutKind, with_no_face_it_blinks_by_itself_at_a_period_of_its_own) {
  Puppet p(rigged(), {{"d", "cutout", "", rigged()}});
  std::vector<u32> periods[2];
  int shut[2] = {};
  u32 last[2] = {};
  for (int i = 0; i < 900; ++i) {
    p.steps(1);
    for (int k = 0; k < 2; ++k) {
      const auto& s = *static_cast<CutoutState*>(p.scene.find(k ? "d" : "c")->state);
      if (!s.eyesShut) continue;
      ++shut[k];
      // A shut tick that does not follow the previous one starts a new blink; taking last[k] - 5
      // as the start of the previous blink assumes blinks six ticks long, so each period runs from
      // start to start.
      if (last[k] != 0 && last[k] + 1 != p.space().tick)
        periods[k].push_back(p.space().tick - (last[k] - 5));
      last[k] = p.space().tick;
    }
  }
  for (int k = 0; k < 2; ++k) {
    ASSERT_GE(periods[k].size(), 2u) << k;
    // The first period falls in 180 to 299 ticks and the second matches it, so each cut-out keeps
    // one fixed period.
    EXPECT_GE(periods[k][0], 180u) << k;
    EXPECT_LE(periods[k][0], 299u) << k;
    EXPECT_EQ(periods[k][1], periods[k][0]) << k;
    EXPECT_GE(shut[k], 6 * 3) << k;
  }
  EXPECT_NE(periods[0][0], periods[1][0]);  // each its own, by its id
  // With blinks set to 0, 700 ticks, more than twice the longest period, pass without the eyes
  // ever shutting.
  Puppet still(rigged() + writers::nums("blinks", {0}));
  for (int i = 0; i < 700; ++i) {
    still.steps(1);
    ASSERT_FALSE(still.state().eyesShut) << i;
  }
}

TEST(CutoutKind, at_a_pose_rate_of_twelve_its_face_changes_only_every_fifth_tick) {
  Puppet p(rigged());
  p.space().poseRate = 12;
  std::vector<u32> changes;
  u8 was = 0;
  for (int i = 0; i < 1200; ++i) {
    p.steps(1);
    if (p.state().eyesShut != was) changes.push_back(p.space().tick);
    was = p.state().eyesShut;
    // faceTick and every change of the eyes land on multiples of 5, so the face is reworked only
    // on those ticks.
    EXPECT_EQ(p.state().faceTick % 5, 0) << p.space().tick;
  }
  ASSERT_GE(changes.size(), 2u);
  for (const u32 t : changes) EXPECT_EQ(t % 5, 0u) << t;
}

TEST(CutoutKind, a_heads_face_gives_its_mouth_and_eyes) {
  struct Case {
    writers::Bytes head;
    u8 mouth;
    u8 shut;
  };
  const Case cases[] = {
      {writers::nums("jaw", {1229}), face::shape::ee, 0},
      {writers::nums("jaw", {1638}), face::shape::aa, 0},
      {writers::nums("jaw", {0}), face::shape::rest, 0},
      {writers::nums("tongueOut", {2000}), face::shape::th, 0},
  };
  for (const Case& c : cases) {
    // The head's own blinks are 0, so its eyes never shut and every case expects shut 0; a jaw of
    // 1229 or 1638 is 0.3 or 0.4 m in the same units as the rig.
    Puppet p(rigged() + writers::names("face", {"h"}),
             {{"h", "head", "", c.head + writers::nums("blinks", {0})}});
    p.steps(100);
    EXPECT_EQ(p.state().mouth, c.mouth) << int(c.mouth);
    EXPECT_EQ(p.state().eyesShut, c.shut) << int(c.mouth);
    EXPECT_EQ(p.state().expression, 0) << int(c.mouth);
  }
}

TEST(CutoutKind, bounds_run_symmetric_round_its_front_boxes) {
  Puppet p(writers::text("rig", "part body\nbox -0.3 0 0.1 1.8\nbox side -2 0 2 3"));
  Vec3 low, high;
  // Before the first step the rig is still unread, so there are no bounds.
  EXPECT_FALSE(cutoutBounds(p.space(), p.entity(), low, high));  // not read yet
  p.steps(1);
  ASSERT_TRUE(cutoutBounds(p.space(), p.entity(), low, high));
  // The side box, 2 m wide, is left out; x and z both spread to the widest reach of the front box,
  // 0.3 m, which rounds to 1229, and the height of 1.8 m rounds to 7373.
  EXPECT_EQ(low, (Vec3{-1229, 0, -1229}));
  EXPECT_EQ(high, (Vec3{1229, 7373, 1229}));
}

TEST(CutoutKind, with_no_room_for_its_machine_it_says_so_and_poses_still_play) {
  // An arena with no room left once the scene is in.
  Puppet p(rigged() + writers::names("pose", {"up"}) +
           writers::text("animations", "animation swing 1\nevent 0 sound chirp") +
           writers::text("machine", "layer l\nstate s: swing"));
  Arena& arena = *p.space().arena;
  // Taking the arena's whole room leaves nothing for the machine when it is read on the next step.
  arena.take(arena.room(), 1);
  p.steps(2);
  EXPECT_EQ(p.text("problem"), "machine: no room for it in this scene");
  EXPECT_FALSE(p.state().machineReady);
  EXPECT_EQ(p.state().pose, fnv1a("up"));
  EXPECT_FALSE(parts::machineNames(p.entity(), fnv1a("chirp")));
  // With room, its ready machine names the sounds it plays.
  Puppet roomy(rigged() + writers::text("animations", "animation swing 1\nevent 0 sound chirp") +
               writers::text("machine", "layer l\nstate s: swing"));
  roomy.steps(1);
  EXPECT_TRUE(parts::machineNames(roomy.entity(), fnv1a("chirp")));
  // Only sounds count as names the machine has: chirp is one, but the animation swing is not.
  EXPECT_FALSE(parts::machineNames(roomy.entity(), fnv1a("swing")));
}

}  // namespace cutout_kind_tests
}  // namespace vk
