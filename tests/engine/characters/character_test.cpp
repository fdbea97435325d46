// The character kind's making: binding its model, starting in its clip, its legs, speeds, walk
// phases, expression clips and bust; what leaves it not ready; the clip services; and binding
// the model again when received assets change.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/characters/character.h"
#include "engine/characters/figure.h"
#include "engine/core/hash.h"
#include "engine/core/schema.h"
#include "engine/core/space.h"
#include "tests/support/scenes.h"
#include "tools/writers/bundle_writer.h"
#include "tools/writers/character_models.h"
#include "tools/writers/props_writer.h"

namespace vk::character_tests {
namespace {

using namespace literals;
using writers::names;
using writers::nums;
using writers::operator+;

// A scene whose pool holds the given models, with one character "hero" made from them.
struct Made {
  fixtures::Scene scene{1 << 20, 1 << 18};

  // Each asset goes into the pool under the FNV-1a hash of its name, and only then is the one
  // "character" entity loaded from the props. A failed put or load is reported, not fatal, so the
  // cases that expect a character that is not ready still go on to their checks.
  Made(const std::vector<writers::AssetRow>& assets, writers::Bytes props) {
    for (const writers::AssetRow& a : assets)
      EXPECT_TRUE(scene.pool.put(fnv1a(a.name), a.bytes.data(), a.bytes.size())) << a.name;
    EXPECT_TRUE(scene.load({{"hero", "character", {}, std::move(props)}}));
  }
  // Dereferences the lookup without a check; it relies on the load above having made "hero".
  Entity& hero() { return *scene.find("hero"); }
  // The entity's state is read as a CharacterState, which holds only for an entity of the
  // character kind.
  CharacterState& state() { return *static_cast<CharacterState*>(hero().state); }
};

// The two strides are the only inputs that vary. The speed test and the stride test show their
// effect: a clip measures 4 × stride × 24, so 51 gives 4896 and 119 gives 11424.
writers::Bytes crew(int walkStride = 51, int runStride = 119) {
  return writers::writeModel(writers::crewSpec(walkStride, runStride));
}

// The model bound on its own, for the clip services.
struct Bound {
  // Declared before the model, so the bytes are filled before the model opens them and stay alive
  // as long as the model does.
  writers::Bytes bytes;
  Model model;
  Walk walk;

  // The rest pose is built first in local form and then in model form, because finding the legs
  // needs both.
  explicit Bound(const writers::ModelSpec& spec) : bytes(writers::writeModel(spec)) {
    EXPECT_TRUE(model.open(bytes.data(), bytes.size()));
    LocalPose rest;
    Pose restModel;
    restLocal(model, rest);
    toModel(model, rest, restModel);
    walk.find(model, rest, restModel);
  }
};

// Compares only the first boneCount entries, and exactly, so two poses sampled the same way must
// agree bit for bit.
bool sameLocal(const Model& model, const LocalPose& a, const LocalPose& b) {
  for (int i = 0; i < model.boneCount(); ++i)
    if (a.rotations[i] != b.rotations[i] || a.translations[i] != b.translations[i]) return false;
  return true;
}

TEST(CharacterMake, crew_is_ready_with_its_clips_legs_and_bones) {
  Made m({{"crew", crew()}}, names("model", {"crew"}) + names("bust", {"head"}));
  const CharacterState& s = m.state();
  // A fatal check: every read below assumes a bound model.
  ASSERT_EQ(s.ready, 1);
  EXPECT_TRUE(parts::characterReady(m.hero()));
  EXPECT_EQ(s.model.boneCount(), 22);
  EXPECT_EQ(s.pose.count, 22);
  EXPECT_EQ(s.restPose.count, 22);
  EXPECT_EQ(parts::characterSize(m.hero()), 3686);
  EXPECT_EQ(s.walker, 1);
  EXPECT_EQ(s.walk.legCount, 2);
  EXPECT_EQ(s.legsByClip, 0);
  EXPECT_EQ(s.blinkWait, 180);  // 3 s before the first blink
  EXPECT_EQ(s.blinkClip, 5);
  EXPECT_EQ(s.sitClip, 6);
  // No "clip" prop is given, so nothing has played and nothing is playing.
  EXPECT_EQ(s.lastClip, -1);
  EXPECT_EQ(s.now.clip, -1);
  EXPECT_EQ(s.bustBone, s.model.findBone("head"_h));
  // Only the first two expression slots find a clip in this model; the other four stay -1.
  const i32 expressions[kExpressions] = {7, 8, -1, -1, -1, -1};
  for (int k = 0; k < kExpressions; ++k) EXPECT_EQ(s.expressionClips[k], expressions[k]) << k;
  EXPECT_EQ(s.craft.found, 1);
  EXPECT_EQ(s.craft.head, s.model.findBone("head"_h));
  // Its frame 5 of 24 has the first foot farthest ahead, tied with frame 6: the earlier wins.
  EXPECT_EQ(s.walkPhase, 5 * kOne / 24);
  EXPECT_EQ(s.runPhase, 5 * kOne / 24);
  // The defaults of the rest of the state.
  EXPECT_EQ(s.now.speed, kOne);
  EXPECT_EQ(s.idleBlend, 1638);
  EXPECT_EQ(s.shown, 1);
  EXPECT_EQ(s.expressionTicks, 1);
  EXPECT_EQ(s.blendTicks, 1);

  // Without "bust" no bone is chosen. Since the default 180 ticks stand for 3 s, the 1 s low end
  // of this blinkEvery range gives a first wait of 60.
  Made bare({{"crew", crew()}}, names("model", {"crew"}) + nums("blinkEvery", {kOne, 2 * kOne}));
  EXPECT_EQ(bare.state().bustBone, -1);
  EXPECT_EQ(bare.state().blinkWait, 60);
}

TEST(CharacterMake, walk_and_run_speeds_come_from_the_clips_or_the_hip_height) {
  struct Case {
    const char* what;
    int walkStride, runStride;
    bool byClip;
    writers::Bytes extra;
    Num walk, run;
    Num near;  // how far from the figure each may lie
  };
  // Example rows: a walk stride of 10 measures 4 × 10 × 24 = 960, under the 0.3 m/s floor, so the
  // walk falls back to the hip-height 5897 while the run keeps its clip's 11424. A run stride of
  // 40 measures 3840, under the walk's 4896, so the run falls back to 14006. The first row allows
  // each value to lie 1% (49) from the figure: the measured 4896 and 11424 sit within 49 of 4915
  // and 11468.
  const std::vector<Case> cases = {
      {"clips at 1.2 and 2.8 m/s", 51, 119, true, {}, 4915, 11468, 4915 / 100},
      {"planted legs take the hip height", 51, 119, false, {}, 5897, 14006, 0},
      {"a walk slower than 0.3 m/s", 10, 119, true, {}, 5897, 11424, 0},
      {"a run slower than the walk", 51, 40, true, {}, 4896, 14006, 0},
      {"given speeds", 51, 119, true, nums("walkSpeed", {kOne}) + nums("runSpeed", {3 * kOne}),
       kOne, 3 * kOne, 0},
      {"a given walk speed sets the run's floor", 10, 40, true, nums("walkSpeed", {4 * kOne}),
       4 * kOne, 8 * kOne, 0},
  };
  for (const Case& c : cases) {
    writers::Bytes props = names("model", {"crew"}) + c.extra;
    // Only with "legs" set to "clip" are the speeds measured from the clips; otherwise both come
    // from the hip height whatever the strides.
    if (c.byClip) props = props + names("legs", {"clip"});
    Made m({{"crew", crew(c.walkStride, c.runStride)}}, props);
    const CharacterState& s = m.state();
    ASSERT_EQ(s.ready, 1) << c.what;
    EXPECT_EQ(s.legsByClip, c.byClip ? 1 : 0) << c.what;
    // The walk's own flag must mirror the state's, since the stride measures read it.
    EXPECT_EQ(s.walk.legsClip, s.legsByClip) << c.what;
    EXPECT_NEAR(s.walk.walkSpeed, c.walk, c.near) << c.what;
    EXPECT_NEAR(s.walk.runSpeed, c.run, c.near) << c.what;
  }
}

TEST(CharacterMake, a_clip_starts_at_its_first_frame_without_a_blend) {
  Made m({{"crew", crew()}}, names("model", {"crew"}) + names("clip", {"sit"}) +
                                 nums("speed", {kOne / 2}) + nums("goJump", {3 * kOne}));
  const CharacterState& s = m.state();
  ASSERT_EQ(s.ready, 1);
  EXPECT_EQ(s.lastClip, 6);
  EXPECT_EQ(s.now.clip, 6);
  EXPECT_EQ(s.now.speed, kOne / 2);
  EXPECT_EQ(s.blendLeft, 0);
  // A goJump of 3 × kOne is kept as a whole count of 3.
  EXPECT_EQ(s.goJumps, 3);
  LocalPose sit;
  // Frame 0 with no fraction is the clip's first frame.
  sampleLocal(s.model, 6, 0, 0, sit);
  // The local, clip and from poses all hold that frame, so with no blend left, no mixing can move
  // the pose off it.
  EXPECT_TRUE(sameLocal(s.model, s.localPose, sit));
  EXPECT_TRUE(sameLocal(s.model, s.clipPose, sit));
  EXPECT_TRUE(sameLocal(s.model, s.fromPose, sit));
  Pose posed;
  toModel(s.model, sit, posed);
  // The model-space pose is compared byte for byte across all 22 bones.
  EXPECT_EQ(std::memcmp(posed.bones, s.pose.bones, sizeof(Mat34) * 22), 0);
  EXPECT_NE(s.pose.bones[0].t, s.restPose.bones[0].t);  // sitting lowers the hips
}

TEST(CharacterMake, what_cannot_be_bound_leaves_it_not_ready) {
  writers::ModelSpec boneless = writers::crewSpec();
  // The clips are cleared with the bones, so the model lacks bones and has no clips keyed to them.
  boneless.bones.clear();
  boneless.anims.clear();
  struct Case {
    const char* what;
    std::vector<writers::AssetRow> assets;
    writers::Bytes props;
  };
  const std::vector<Case> cases = {
      {"no such asset", {{"crew", crew()}}, names("model", {"nobody"})},
      {"no model named", {{"crew", crew()}}, {}},
      {"a file that does not open",
       {{"crew", {'V', 'K', 'M', '1', 0, 0, 0, 0}}},
       names("model", {"crew"})},
      {"no bones", {{"crew", writers::writeModel(boneless)}}, names("model", {"crew"})},
  };
  // A character that never bound is not ready, has no size, and characterKeep gives up on it at
  // once.
  for (const Case& c : cases) {
    Made m(c.assets, c.props);
    EXPECT_EQ(m.state().ready, 0) << c.what;
    EXPECT_FALSE(parts::characterReady(m.hero())) << c.what;
    EXPECT_EQ(parts::characterSize(m.hero()), 0) << c.what;
    EXPECT_FALSE(characterKeep(*m.scene.space, m.hero())) << c.what;
  }

  // A model without legs is ready but has no size; an entity of another kind has neither.
  Made stub({{"stub", writers::writeModel(writers::stubSpec())}}, names("model", {"stub"}));
  EXPECT_TRUE(parts::characterReady(stub.hero()));
  EXPECT_EQ(parts::characterSize(stub.hero()), 0);
  // With no legs, the forward phase is 0, as forwardAt gives for a legless Walk.
  EXPECT_EQ(stub.state().walkPhase, 0);
  // An entity of another kind shows that the size and ready queries answer 0 and false instead of
  // reading its state as a character's.
  fixtures::Scene other;
  ASSERT_TRUE(other.load({{"box", "shape", {}, nums("size", {kOne, kOne, kOne})}}));
  EXPECT_EQ(parts::characterSize(*other.find("box")), 0);
  EXPECT_FALSE(parts::characterReady(*other.find("box")));
}

TEST(CharacterClips, clips_are_found_by_the_hash_of_their_whole_stored_name) {
  Bound many(writers::manySpec());
  // A hash of 0 matches no clip.
  EXPECT_EQ(clipNamed(many.model, 0), -1);
  EXPECT_EQ(clipNamed(many.model, fnv1a(writers::kManySixteen)), 7);
  // The hash of the first 15 characters misses the 16-character clip, so the whole stored name is
  // hashed.
  EXPECT_EQ(clipNamed(many.model, fnv1a(std::string(writers::kManySixteen, 15))), -1);
  EXPECT_EQ(clipNamed(many.model, "blink"_h), 5);  // the first of two
  EXPECT_EQ(clipNamed(many.model, "pose3"_h), 3);
  EXPECT_EQ(clipNamed(many.model, "nothing"_h), -1);
  Bound stub(writers::stubSpec());
  // A model with no clip of that name gives -1, not an error.
  EXPECT_EQ(clipNamed(stub.model, "blink"_h), -1);

  // The character takes the first blink, the acting the last.
  Made m({{"many", writers::writeModel(writers::manySpec())}}, names("model", {"many"}));
  EXPECT_EQ(m.state().blinkClip, 5);
  // The two lookups differ on a model holding two clips named "blink": the character keeps index
  // 5, the acting keeps 200.
  EXPECT_EQ(m.state().craft.blinkClip, 200);
}

TEST(CharacterClips, stride_speed_and_forward_phase_measure_the_planted_foot) {
  writers::ModelSpec spec = writers::crewSpec();
  // A three-frame clip: too short to measure.
  writers::ModelAnim shortClip = spec.anims[0];
  shortClip.name = "short";
  shortClip.frames = 3;
  shortClip.keys.resize(3 * spec.bones.size());
  spec.anims.push_back(shortClip);
  Bound b(spec);
  const i32 walk = clipNamed(b.model, "walk"_h), run = clipNamed(b.model, "run"_h);
  EXPECT_EQ(strideSpeed(b.model, b.walk, walk), 4 * 51 * 24);
  EXPECT_EQ(strideSpeed(b.model, b.walk, run), 4 * 119 * 24);
  // A clip too short, no clip, and a clip whose feet do not travel all measure 0, which lets the
  // speed rules fall back.
  EXPECT_EQ(strideSpeed(b.model, b.walk, clipNamed(b.model, "short"_h)), 0);
  EXPECT_EQ(strideSpeed(b.model, b.walk, -1), 0);
  EXPECT_EQ(strideSpeed(b.model, b.walk, clipNamed(b.model, "blink"_h)), 0);
  // The same phase the character stores as walkPhase: frame 5 of 24.
  EXPECT_EQ(forwardAt(b.model, b.walk, walk), 5 * kOne / 24);
  EXPECT_EQ(forwardAt(b.model, b.walk, -1), 0);
  const Walk legless;
  // A default Walk has no legs, so both measures give 0 for any clip.
  EXPECT_EQ(strideSpeed(b.model, legless, walk), 0);
  EXPECT_EQ(forwardAt(b.model, legless, walk), 0);
}

TEST(CharacterClips, playing_samples_loop_hold_and_mix) {
  Bound b(writers::crewSpec());
  const Model& model = b.model;
  const i32 walk = 0, run = 1;
  const int thigh = model.findBone("thigh_l"_h);
  LocalPose out, expected;

  // Looped: 25.5 frames into 24 is halfway from frame 1 to 2.
  Playing looped;
  looped.clip = walk;
  // 25.5 frames wrap once round the 24-frame cycle to 1.5, which is frame 1 plus half.
  looped.time = 25 * kOne + kOne / 2;
  samplePlaying(model, looped, out);
  sampleLocal(model, walk, 1, kOne / 2, expected);
  EXPECT_TRUE(sameLocal(model, out, expected));

  // Once, past its end: held at its last frame.
  Playing once = looped;
  once.once = 1;
  once.time = 100 * kOne;
  samplePlaying(model, once, out);
  // A once clip past its end holds frame 23, the last of its 24.
  sampleLocal(model, walk, 23, 0, expected);
  EXPECT_TRUE(sameLocal(model, out, expected));

  // No clip, or one the model lacks: the rest.
  restLocal(model, expected);
  // -1 means no clip; 9 and 500 lie past the model's clips. All three give the rest pose.
  for (i32 clip : {-1, 9, 500}) {
    Playing none;
    none.clip = clip;
    samplePlaying(model, none, out);
    EXPECT_TRUE(sameLocal(model, out, expected)) << clip;
  }

  // The run mixed by half lies halfway between the two clips at the same point of the cycle.
  Playing mixed;
  mixed.clip = walk;
  mixed.mixClip = run;
  mixed.mix = kOne / 2;
  mixed.time = 3 * kOne;
  samplePlaying(model, mixed, out);
  LocalPose a, c;
  sampleLocal(model, walk, 3, 0, a);
  sampleLocal(model, run, 3, 0, c);
  const Num halfway = (a.translations[thigh].z + c.translations[thigh].z) / 2;
  EXPECT_NE(a.translations[thigh].z, c.translations[thigh].z);
  // Allows 1 for rounding in the mix.
  EXPECT_NEAR(out.translations[thigh].z, halfway, 1);

  // A phase offset of half a cycle mixes the run's frame 15.
  mixed.mixPhase = kOne / 2;
  samplePlaying(model, mixed, out);
  sampleLocal(model, run, 15, 0, c);
  EXPECT_NEAR(out.translations[thigh].z, (a.translations[thigh].z + c.translations[thigh].z) / 2,
              1);
}

TEST(CharacterKeep, received_assets_rebind_remake_or_end_the_character) {
  Made m({{"crew", crew()}}, names("model", {"crew"}));
  // With keep answering false for every asset, nothing is held back, so the filler below can drop
  // crew from the pool.
  m.scene.pool.keep = [](void*, u32) { return false; };
  Space& space = *m.scene.space;
  CharacterState& s = m.state();
  ASSERT_TRUE(characterCurrent(s));
  // A byte snapshot of the pose, to show that a take not touching crew leaves the pose as it was.
  std::vector<u8> before(sizeof(Pose));
  std::memcpy(before.data(), &s.pose, sizeof(Pose));

  // An unrelated asset: the same bytes at the same place change nothing.
  const writers::Bytes other = writers::writeBundle({{"other", {1, 2, 3, 4}}});
  // Any successful take, even an unrelated one, clears characterCurrent. characterKeep then sets
  // it again without remaking the character.
  ASSERT_EQ(m.scene.pool.take(other.data(), other.size()), 0);
  EXPECT_FALSE(characterCurrent(s));
  EXPECT_TRUE(characterKeep(space, m.hero()));
  EXPECT_TRUE(characterCurrent(s));
  EXPECT_EQ(std::memcmp(before.data(), &s.pose, sizeof(Pose)), 0);
  EXPECT_EQ(s.model.boneCount(), 22);

  // Another crew: made again from it.
  const writers::Bytes replaced =
      writers::writeBundle({{"crew", writers::writeModel(writers::stubSpec())}});
  ASSERT_EQ(m.scene.pool.take(replaced.data(), replaced.size()), 0);
  EXPECT_FALSE(characterCurrent(s));
  EXPECT_TRUE(characterKeep(space, m.hero()));
  EXPECT_EQ(s.model.boneCount(), 1);
  EXPECT_EQ(s.walker, 0);
  EXPECT_EQ(parts::characterSize(m.hero()), 0);

  // Crew dropped to make room: the character is done for good.
  const writers::Bytes filler =
      writers::writeBundle({{"filler", writers::Bytes(m.scene.pool.capacity - 64, 7)}});
  ASSERT_EQ(m.scene.pool.take(filler.data(), filler.size()), 0);
  ASSERT_EQ(m.scene.library.find("crew"_h), nullptr);
  EXPECT_FALSE(characterCurrent(s));
  // Losing its model ends the character: it is no longer ready, and keep answers false.
  EXPECT_FALSE(characterKeep(space, m.hero()));
  EXPECT_EQ(s.ready, 0);
  EXPECT_FALSE(parts::characterReady(m.hero()));
  const writers::Bytes back = writers::writeBundle({{"crew", crew()}});
  ASSERT_EQ(m.scene.pool.take(back.data(), back.size()), 0);
  // Even with crew back in the pool, an ended character is not remade.
  EXPECT_FALSE(characterKeep(space, m.hero()));
  EXPECT_EQ(s.ready, 0);
}

TEST(CharacterSchema, its_rows_are_listed_in_order) {
  const schema::KindRow* row = schema::find("character");
  ASSERT_NE(row, nullptr);
  ASSERT_EQ(row->count, 65);
  const char* order[] = {"model",
                         "clip",
                         "idles",
                         "idleEvery",
                         "blend",
                         "speed",
                         "look",
                         "lookBone",
                         "lookAmount",
                         "breathe",
                         "breatheBy",
                         "breatheEvery",
                         "blink",
                         "blinkBy",
                         "blinkEvery",
                         "expression",
                         "expressionBlend",
                         "say",
                         "sayAt",
                         "mouthBone",
                         "mouthBy",
                         "bust",
                         "uneasy",
                         "control",
                         "goTo",
                         "legs",
                         "goRun",
                         "goJump",
                         "face",
                         "once",
                         "onces",
                         "onceHold",
                         "goSpeed",
                         "goStuck",
                         "behave",
                         "target",
                         "route",
                         "sees",
                         "near",
                         "range",
                         "pause",
                         "seen",
                         "caught",
                         "walkSpeed",
                         "runSpeed",
                         "walkClip",
                         "runClip",
                         "jumpClip",
                         "fallClip",
                         "landClip",
                         "moveBlend",
                         "plant",
                         "springs",
                         "springBones",
                         "springStiffness",
                         "springDamping",
                         "springGravity",
                         "acting",
                         "restHand",
                         "squash",
                         "smear",
                         "hitHold",
                         "walkByLook",
                         "footsteps",
                         "bias"};
  // Ties the list's length at compile time to the 65 checked at run time.
  static_assert(sizeof(order) / sizeof(order[0]) == 65);
  for (int i = 0; i < 65; ++i) EXPECT_STREQ(row->rows[i].name, order[i]) << i;
  // Choices and names are stored as hashes; the shared "control" is the kind's own flag.
  for (const char* p : {"model", "clip", "idles", "legs", "springBones", "walkClip", "footsteps"})
    EXPECT_TRUE(schema::names("character"_h, fnv1a(p))) << p;
  // "at" is not one of the kind's rows at all, so it must answer false as well.
  for (const char* p : {"control", "goTo", "walkSpeed", "sayAt", "at"})
    EXPECT_FALSE(schema::names("character"_h, fnv1a(p))) << p;
}

}  // namespace
}  // namespace vk::character_tests
