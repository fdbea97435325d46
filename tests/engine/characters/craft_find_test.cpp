// Finding the acting's body: loose parts by their names and by "springBones", what blocks them,
// their rest tips, the head, arms and eyes, the blink clip, and finding again when
// "springBones" changes without touching what the acting remembers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/characters/craft.h"
#include "engine/core/hash.h"
#include "engine/core/props.h"
#include "tests/engine/characters/walk_rig.h"
#include "tools/writers/character_models.h"

namespace vk::craft_find_tests {
namespace {

using namespace craft;
using walk_rig::Bone;

// A model bound from a spec with its rest pose, and properties to find it with.
struct Bound {
  // Holds the written model; the constructor opens the Model over these bytes with bytes.data()
  // and bytes.size().
  writers::Bytes bytes;
  Model model;
  Pose rest;
  // Holds the property records; props is built from this buffer's pointer and size, so propBytes
  // must stay alive and unchanged while props is used.
  writers::Bytes propBytes;
  Props props;
  State state;

  // Writes the spec, opens it, computes the rest pose, then runs find once so state holds what
  // find made of it; records defaults to empty, giving find no properties. EXPECT_TRUE records a
  // failed open but lets construction go on.
  explicit Bound(const writers::ModelSpec& spec, writers::Bytes records = {})
      : bytes(writers::writeModel(spec)), propBytes(std::move(records)) {
    EXPECT_TRUE(model.open(bytes.data(), bytes.size()));
    restPose(model, rest);
    // The byte count is cast to u16 and passed for both size fields.
    props = {propBytes.data(), static_cast<u16>(propBytes.size()),
             static_cast<u16>(propBytes.size())};
    // find is given the rest pose computed just above, so restPose must run first.
    find(model, rest, props, state);
  }
  // Looks the bone up by the fnv1a hash of its name; callers assert the index is not negative
  // where a missing bone would matter.
  int bone(const char* name) const { return model.findBone(fnv1a(name)); }
  // The spring of a bone, or null.
  const Spring* spring(int bone) const {
    // Scans only the first springCount entries and returns the first whose bone matches.
    for (int i = 0; i < state.springCount; ++i)
      if (state.springs[i].bone == bone) return &state.springs[i];
    // Null means find gave this bone no spring, which the tests check with EXPECT_EQ against
    // nullptr.
    return nullptr;
  }
};

// Builds a spec in list order. Each parent is resolved by name among bones already added, so a
// parent must come before its children. An empty or unknown parent leaves the ModelBone's default
// parent. If two earlier bones share a name, the later one wins because the loop never breaks.
writers::ModelSpec specOf(const std::vector<Bone>& bones) {
  writers::ModelSpec spec;
  for (const Bone& b : bones) {
    writers::ModelBone mb;
    mb.name = b.name;
    for (std::size_t i = 0; i < spec.bones.size(); ++i)
      if (spec.bones[i].name == b.parent) mb.parent = static_cast<int>(i);
    // Only translations are copied, so every bone keeps the default rotation, which the rest tip
    // cases rely on.
    mb.translation[0] = b.x;
    mb.translation[1] = b.y;
    mb.translation[2] = b.z;
    spec.bones.push_back(mb);
  }
  return spec;
}

// Put in a case's sort column when the bone must get no spring at all.
constexpr int kNone = -1;

TEST(CraftFind, loose_parts_are_found_by_word_side_number_and_prefix) {
  // ear_l is found only because springBones lists it, and it comes out ear-like rather than
  // hair-like.
  Bound mop(writers::mopSpec(), writers::names("springBones", {"ear_l"}));
  struct Case {
    const char* name;
    int sort;
  };
  // Hair with a side marker passes in any separator, case or order ("hairL", "left_hair",
  // "hair.L.001"). Hair without a side ("hair_07"), with a doubled side ("hair_l_l"), all in
  // capitals, or with the side glued in front ("Lhair") fails. "tail" passes but "tail_end" does
  // not.
  const Case cases[] = {
      {"Hair_L_02", kHairLike}, {"hair.L.001", kHairLike}, {"hair_01_l", kHairLike},
      {"hairL", kHairLike},     {"left_hair", kHairLike},  {"LeftHair", kHairLike},
      {"Ponytail3", kHairLike}, {"Lhair", kNone},          {"hair_07", kNone},
      {"HAIR", kNone},          {"hair_l_l", kNone},       {"tail", kHairLike},
      {"tail_end", kNone},      {"ear_l", kEarLike},       {"head", kNone},
  };
  for (const Case& c : cases) {
    const int b = mop.bone(c.name);
    // ASSERT stops the case if mopSpec lacks the bone, rather than searching springs for index -1.
    ASSERT_GE(b, 0) << c.name;
    const Spring* s = mop.spring(b);
    if (c.sort == kNone) {
      EXPECT_EQ(s, nullptr) << c.name;
    } else {
      ASSERT_NE(s, nullptr) << c.name;
      EXPECT_EQ(s->sort, c.sort) << c.name;
    }
  }
  // The nine cases with a sort account for all 9 springs, so no other mop bone is loose.
  EXPECT_EQ(mop.state.springCount, 9);
  // In bone order.
  for (int i = 1; i < mop.state.springCount; ++i)
    EXPECT_LT(mop.state.springs[i - 1].bone, mop.state.springs[i].bone);
}

// The bones' parents are hips, belly, spine, flap and skirt, so spine and chest hang below belly.
// "skirt" is found by its word and flap only by springBones.
TEST(CraftFind,
     named_bones_hang_loose_with_all_below_them_unless_something_structural_hangs_there) {
  // A flap named in springBones matches no word: it and its tip are hair-like. The belly would
  // jiggle, but the spine and chest hang from it.
  Bound b(specOf({{"", "hips", 0, 900, 0},
                  {"hips", "belly", 0, 100, 40},
                  {"belly", "spine", 0, 100, 0},
                  {"spine", "chest", 0, 150, 0},
                  {"hips", "flap", 0, -50, -80},
                  {"flap", "flap_tip", 0, -120, 0},
                  {"hips", "skirt", 0, -40, 0}}),
          writers::names("springBones", {"flap"}));
  // belly gets no spring even though its name would jiggle, because structural bones hang from it.
  // spine is not loose either.
  EXPECT_EQ(b.spring(b.bone("belly")), nullptr);
  EXPECT_EQ(b.spring(b.bone("spine")), nullptr);
  ASSERT_NE(b.spring(b.bone("flap")), nullptr);
  EXPECT_EQ(b.spring(b.bone("flap"))->sort, kHairLike);
  ASSERT_NE(b.spring(b.bone("flap_tip")), nullptr);
  EXPECT_EQ(b.spring(b.bone("flap_tip"))->sort, kHairLike);
  ASSERT_NE(b.spring(b.bone("skirt")), nullptr);
  EXPECT_EQ(b.spring(b.bone("skirt"))->sort, kCloth);
  // Three springs: flap, flap_tip and skirt.
  EXPECT_EQ(b.state.springCount, 3);
}

TEST(CraftFind, only_the_first_loose_parts_get_springs_and_the_last_blink_clip_is_kept) {
  Bound many(writers::manySpec());
  // The spring count stops at kMostSprings however many loose bones manySpec has.
  ASSERT_EQ(many.state.springCount, kMostSprings);
  // Springs fill from bone 1 upward with no gaps, so the first kMostSprings loose bones in bone
  // order are the ones kept.
  for (int i = 0; i < kMostSprings; ++i) EXPECT_EQ(many.state.springs[i].bone, i + 1);
  // "blink" is at 5 and at 200: the last, past what a byte counts.
  EXPECT_EQ(many.state.blinkClip, 200);
}

TEST(CraftFind, rest_tips_point_to_the_child_else_on_from_the_parent_else_down) {
  struct Case {
    const char* what;
    std::vector<Bone> bones;
    const char* loose;
    // Each case's loose bone is unturned, so its rest tip in its own terms equals this model-space
    // vector.
    Vec3 tip;  // model space, as the rest length measures it
  };
  // Case two: hair_end is only 3 from hair, so the tip carries on along head to hair, which is -z.
  // Its length gives z = (-200*2458)>>12 = -491600>>12 = -121, because the shift floors. Cases
  // three and four have no usable parent direction and fall back to (0, -205, 0).
  const std::vector<Case> cases = {
      {"to the first child",
       {{"", "head", 0, 1600, 0},
        {"head", "hair", 0, 0, -50},
        {"hair", "hair_end", 0, -100, 0},
        {"hair", "other", 100, 0, 0}},
       "hair",
       {0, -400, 0}},
      {"a child too near: on from the parent",
       {{"", "head", 0, 1600, 0}, {"head", "hair", 0, 0, -50}, {"hair", "hair_end", 0, 3, 0}},
       "hair",
       {0, 0, (-200 * 2458) >> 12}},
      {"a root with no child: straight down", {{"", "tail", 0, 500, 0}}, "tail", {0, -205, 0}},
      {"a parent too near: straight down",
       {{"", "head", 0, 1600, 0}, {"head", "tail", 0, 4, 0}},
       "tail",
       {0, -205, 0}},
  };
  for (const Case& c : cases) {
    Bound b(specOf(c.bones));
    const Spring* s = b.spring(b.bone(c.loose));
    ASSERT_NE(s, nullptr) << c.what;
    EXPECT_EQ(s->restTip, c.tip) << c.what;  // unturned bones: their terms are the model's
    // restLength is the length of the same tip, so the two fields must agree.
    EXPECT_EQ(s->restLength, length(c.tip)) << c.what;
  }

  // A bone turned a quarter about y keeps its tip in its own terms.
  writers::ModelSpec turned = specOf(
      {{"", "head", 0, 1600, 0}, {"head", "tail", 0, 0, -50}, {"tail", "tail_end", 0, 0, -100}});
  // The y and fourth rotation terms are set equal to give the quarter turn named above.
  turned.bones[1].rotation[1] = 2896;
  turned.bones[1].rotation[3] = 2896;
  Bound t(turned);
  // Index 1 is tail, the second bone in spec order.
  const Spring* s = t.spring(1);
  ASSERT_NE(s, nullptr);
  // Turning restTip by tail's rest transform should land on the model-space vector to tail_end,
  // within 4 units of rounding.
  const Vec3 world = rotate(t.rest.bones[1], s->restTip);
  const Vec3 tip = wrapSub(t.rest.bones[2].t, t.rest.bones[1].t);
  EXPECT_NEAR(world.x, tip.x, 4);
  EXPECT_NEAR(world.y, tip.y, 4);
  EXPECT_NEAR(world.z, tip.z, 4);
  // The stored tip differs from that vector, which shows it is kept in the bone's own turned
  // terms.
  EXPECT_NE(s->restTip, tip);
}

TEST(CraftFind, the_body_is_found_by_its_lists_and_a_forearm_needs_a_hand) {
  Bound crew(writers::crewSpec());
  const State& s = crew.state;
  // found is set to 1 by find.
  EXPECT_EQ(s.found, 1);
  EXPECT_EQ(s.head, crew.bone("head"));
  EXPECT_EQ(s.neck, crew.bone("neck"));
  EXPECT_EQ(s.chest, crew.bone("chest"));
  EXPECT_EQ(s.spine, crew.bone("spine"));
  EXPECT_EQ(s.upperArms[0], crew.bone("upper_arm_l"));
  EXPECT_EQ(s.upperArms[1], crew.bone("upper_arm_r"));
  EXPECT_EQ(s.forearms[0], crew.bone("forearm_l"));
  EXPECT_EQ(s.forearms[1], crew.bone("forearm_r"));
  EXPECT_EQ(s.eyes[0], crew.bone("eye_l"));
  EXPECT_EQ(s.eyes[1], crew.bone("eye_r"));
  EXPECT_EQ(s.blinkClip, 5);
  // crewSpec has no loose parts, and its blink clip sits at index 5.
  EXPECT_EQ(s.springCount, 0);
  // -kOne means the resting hand lift has not yet been measured for this body.
  EXPECT_EQ(s.restingHandLift[0], -kOne);
  EXPECT_EQ(s.restingHandLift[1], -kOne);

  // The look bone names the head; a list's earlier name wins over a later one.
  Bound looked(writers::crewSpec(), writers::names("lookBone", {"jaw"}));
  // A lookBone entry overrides the head found by name.
  EXPECT_EQ(looked.state.head, looked.bone("jaw"));
  Bound mixed(specOf({{"", "Spine", 0, 900, 0},
                      {"Spine", "spine2", 0, 100, 0},
                      {"spine2", "LeftArm", 100, 0, 0},
                      {"LeftArm", "LeftForeArm", 200, 0, 0},
                      {"spine2", "RightArm", -100, 0, 0},
                      {"RightArm", "RightForeArm", -200, 0, 0},
                      {"RightForeArm", "RightHand", -200, 0, 0}}));
  // Both "Spine" and "spine2" could name the chest. The earlier name in the chest list wins, and
  // the spine list then takes "Spine".
  EXPECT_EQ(mixed.state.chest, mixed.bone("spine2"));
  EXPECT_EQ(mixed.state.spine, mixed.bone("Spine"));
  EXPECT_EQ(mixed.state.upperArms[0], mixed.bone("LeftArm"));
  // A forearm is kept only if a hand hangs below it: RightForeArm has RightHand, and LeftForeArm
  // has nothing.
  EXPECT_EQ(mixed.state.forearms[0], -1);  // no hand below it
  EXPECT_EQ(mixed.state.forearms[1], mixed.bone("RightForeArm"));
}

TEST(CraftFind, a_model_with_no_names_it_knows_has_no_body) {
  Bound stub(writers::stubSpec());
  const State& s = stub.state;
  // find still marks the state found when it recognises no names, so it is not run again.
  EXPECT_EQ(s.found, 1);
  // Every body slot is an i8 and stays -1.
  for (i8 b : {s.head, s.neck, s.chest, s.spine, s.upperArms[0], s.upperArms[1], s.forearms[0],
               s.forearms[1], s.eyes[0], s.eyes[1]})
    EXPECT_EQ(b, -1);
  EXPECT_EQ(s.springCount, 0);
  EXPECT_EQ(s.blinkClip, -1);
}

TEST(CraftFind, a_changed_spring_list_finds_again_and_keeps_the_motion_memory) {
  Bound mop(writers::mopSpec());
  // With no springBones list the signature is 0, and matching props are not stale.
  EXPECT_EQ(mop.state.springSignature, 0u);
  EXPECT_FALSE(stale(mop.state, mop.props));
  State fresh;
  // A State never passed to find counts as stale even against the same props.
  EXPECT_TRUE(stale(fresh, mop.props));
  const int before = mop.state.springCount;

  State& s = mop.state;
  // These motion fields are set by hand so the test can check that finding again leaves them
  // alone.
  s.lastTick = 42;
  s.talk = 1000;
  s.anchors[0] = {1, 2, 3};
  s.sinceBeat = 7;
  s.out.count = 3;
  s.restingHandLift[0] = 500;

  // Neither name matches by word, as the first test shows, so each adds a spring only because it
  // is listed.
  writers::Bytes listed = writers::names("springBones", {"Lhair", "HAIR"});
  Props props{listed.data(), static_cast<u16>(listed.size()), static_cast<u16>(listed.size())};
  ASSERT_TRUE(stale(s, props));
  find(mop.model, mop.rest, props, s);
  EXPECT_FALSE(stale(s, props));
  // The signature starts at 0; for each listed name in order it xors in the name's fnv1a hash and
  // then multiplies by the FNV prime.
  const u32 fold = ((0u ^ fnv1a("Lhair")) * kFnv32Prime ^ fnv1a("HAIR")) * kFnv32Prime;
  EXPECT_EQ(s.springSignature, fold);
  // Two more springs than before: Lhair and HAIR.
  EXPECT_EQ(s.springCount, before + 2);
  EXPECT_EQ(s.lastTick, 42);
  EXPECT_EQ(s.talk, 1000);
  EXPECT_EQ(s.anchors[0], (Vec3{1, 2, 3}));
  EXPECT_EQ(s.sinceBeat, 7);
  EXPECT_EQ(s.out.count, 3);
  // restingHandLift went from 500 back to -kOne, because a new body needs it measured again.
  EXPECT_EQ(s.restingHandLift[0], -kOne);  // measured again after a new body
}

TEST(CraftFind, a_fresh_record_starts_with_nothing_found_and_its_clocks_far_back) {
  const State s;
  EXPECT_EQ(s.found, 0);
  EXPECT_EQ(s.head, -1);
  // 0xFF in a spring's bone marks an empty slot.
  EXPECT_EQ(s.springs[0].bone, 0xFF);
  // The counters start at -1 or 999, so nothing counts as having happened recently.
  EXPECT_EQ(s.lastTick, -1);
  EXPECT_EQ(s.squashAxis, (Vec3{0, kOne, 0}));
  EXPECT_EQ(s.sinceBeat, 999);
  EXPECT_EQ(s.beatSpacing, 999);
  EXPECT_EQ(s.nodTime, 999);
  EXPECT_EQ(s.blinkTime, 999);
  EXPECT_EQ(s.look, Quat());
  EXPECT_EQ(s.out.count, 0);
  // The output pose has at least 48 bone slots, all starting as default matrices.
  EXPECT_EQ(s.out.bones[47], Mat34());
}

}  // namespace
}  // namespace vk::craft_find_tests
