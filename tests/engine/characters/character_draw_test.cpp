// The character's draw as the scene's draw calls it: one skinned instance per model part, with
// the acted pose, the rest pose, its bone count and nudge; a full frame; the body hidden from
// the player's own first-person view; and the look it has before its first step.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/characters/character.h"
#include "engine/core/frame.h"
#include "engine/core/stats.h"
#include "tests/engine/characters/acting_scene.h"
#include "tests/support/scenes.h"

namespace vk::character_draw_tests {
namespace {

using acting_scene::Acting;
using writers::names;
using writers::num;
using writers::nums;
using writers::operator+;

struct Drawing {
  std::unique_ptr<Frame> frame = std::make_unique<Frame>();
  std::vector<u8> memory = std::vector<u8>(1 << 20);

  // The scene drawn into a cleared frame; the instances the character added.
  int draw(Space& space, int mode = 2) {
    clearFrame(*frame);
    Arena arena(memory.data(), memory.size());
    space.draw(*frame, arena, mode);
    return frame->instanceCount;
  }
};

TEST(CharacterDraw, one_skinned_instance_per_part_with_the_acted_pose) {
  for (const char* bias : {"", "5"}) {
    const writers::Bytes more =
        std::string(bias).empty() ? writers::Bytes{} : nums("bias", {num(5)});
    Acting a(acting_scene::crewWithPieces(), nums("at", {num(1), 0, 0}) + more);
    a.scene.step();
    Drawing d;
    ASSERT_EQ(d.draw(a.space()), 1) << bias;
    const Instance& in = d.frame->instances[0];
    const CharacterState& s = a.state();
    EXPECT_EQ(in.vertexCount, 22 * 8);
    EXPECT_EQ(in.boneCount, 22);
    EXPECT_EQ(in.bind, s.restPose.bones);
    // Standing idle, the acting works on its own copy of the pose.
    EXPECT_EQ(in.bones, s.craft.out.bones);
    EXPECT_EQ(in.bias, std::string(bias).empty() ? -16 : 5);
    EXPECT_EQ(in.placement.t, (Vec3{num(1), 0, 0}));
    EXPECT_EQ(s.craft.lastTick, static_cast<i32>(a.space().tick));
  }
}

TEST(CharacterDraw, nothing_to_act_skins_the_ticks_own_pose) {
  Acting a(acting_scene::crewWithPieces(), nums("acting", {0}));
  a.scene.step();
  Drawing d;
  ASSERT_EQ(d.draw(a.space()), 1);
  EXPECT_EQ(d.frame->instances[0].bones, a.state().pose.bones);
  EXPECT_EQ(a.state().craft.lastTick, -1);
}

TEST(CharacterDraw, a_full_frame_counts_the_part_and_still_acts) {
  Acting a(acting_scene::crewWithPieces(), {});
  a.scene.step();
  Drawing d;
  clearFrame(*d.frame);
  d.frame->instanceCount = kMaxInstances;
  const u32 before = stats.instancesShort;
  Arena arena(d.memory.data(), d.memory.size());
  characterDraw(a.space(), a.hero(), *d.frame, arena, 2);
  EXPECT_EQ(stats.instancesShort, before + 1);
  EXPECT_EQ(a.state().craft.lastTick, static_cast<i32>(a.space().tick));
}

TEST(CharacterDraw, hidden_from_its_own_first_person_view) {
  struct Case {
    const char* preset;
    int instances;
  };
  for (const Case& c : {Case{"first-person", 0}, Case{"tactical", 0}, Case{"third-person", 1}}) {
    Acting a(acting_scene::crewWithPieces(), names("player", {c.preset}), {{"camera", "camera"}});
    a.scene.step();
    a.scene.step();
    ASSERT_EQ(a.space().played, a.hero().id) << c.preset;
    Drawing d;
    d.draw(a.space());
    // The first-person presets add their crosshair, which is no skinned body.
    int bodies = 0;
    for (int i = 0; i < d.frame->instanceCount; ++i)
      bodies += d.frame->instances[i].bones != nullptr;
    EXPECT_EQ(bodies, c.instances) << c.preset;
  }
}

TEST(CharacterDraw, before_its_first_step_it_already_looks) {
  // The camera looks down from high on the right: the head turns up toward it.
  Acting looking(acting_scene::crewWithPieces(), names("look", {"camera"}),
                 {{"camera",
                   "camera",
                   {},
                   nums("eye", {num(3), num(4), num(3)}) + nums("target", {0, num(1), 0})}});
  Acting still(acting_scene::crewWithPieces(), {},
               {{"camera",
                 "camera",
                 {},
                 nums("eye", {num(3), num(4), num(3)}) + nums("target", {0, num(1), 0})}});
  ASSERT_EQ(looking.state().posed, 0);
  Drawing d;
  d.draw(looking.space());
  d.draw(still.space());
  const int head = looking.state().model.findBone(fnv1a("head"));
  const Mat34& turned = looking.state().pose.bones[head];
  const Mat34& ahead = still.state().pose.bones[head];
  // The head's forward (+z) column now leans right and up.
  EXPECT_GT(turned.m[2], ahead.m[2] + 400);
  EXPECT_GT(turned.m[5], ahead.m[5] + 400);
  EXPECT_EQ(turned.t, ahead.t);
}

TEST(CharacterDraw, a_level_acts_out_the_line_its_head_says) {
  // The head shows the character as its only level and says a line letter by letter.
  fixtures::Scene scene{1 << 21, 1 << 18};
  const writers::Bytes model = writers::writeModel(acting_scene::crewWithPieces());
  ASSERT_TRUE(scene.pool.put(fnv1a("crew"), model.data(), model.size()));
  ASSERT_TRUE(scene.load(
      {{"face",
        "head",
        {},
        writers::text("line", "Hello there. How are you today?") + names("levels", {"crew"})},
       {"crew", "character", "face", names("model", {"crew"})}}));
  Entity& crew = *scene.find("crew");
  const u32 head = scene.find("face")->id;
  Drawing d;
  for (int t = 0; t < 40; ++t) {
    scene.step();
    d.draw(*scene.space);
  }
  const CharacterState& s = *static_cast<const CharacterState*>(crew.state);
  EXPECT_EQ(s.faceGiven, 1);
  EXPECT_EQ(s.craft.line, head);
  EXPECT_GT(s.craft.read, 3);
  EXPECT_GT(s.craft.talk, 1024);
  EXPECT_LT(s.craft.sinceBeat, 40);
}

}  // namespace
}  // namespace vk::character_draw_tests
