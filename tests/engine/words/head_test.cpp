// The head kind in a loaded scene: expressions, mouth, look, blinks, its plan kept and drawn,
// its levels and queries.
#include "engine/words/head.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/characters/rng.h"
#include "engine/core/frame.h"
#include "engine/core/space.h"
#include "engine/core/stats.h"
#include "engine/words/speech.h"
#include "tests/support/scenes.h"
#include "tools/writers/operations_writer.h"

namespace vk {
namespace {

using writers::nums;
using writers::text;
using writers::operator+;

// A small face: a skin square of two facets and one mirrored unlit mouth facet, with a target.
const char kFacePlan[] =
    "c skin c8c8c8\n"
    "g mouth 301818\n"
    "v 0 0 0\n"
    "v 100 0 0\n"
    "v 100 100 0\n"
    "v 0 100 0\n"
    "f 0 1 2 skin 2\n"
    "f 0 2 3 skin\n"
    "t jawOpen\n"
    "d 2 0 -50 0\n";

struct Head {
  fixtures::Scene scene;
  explicit Head(writers::Bytes props) { EXPECT_TRUE(scene.load({{"face", "head", "", props}})); }
  Entity& entity() { return *scene.find("face"); }
  HeadState& state() { return *static_cast<HeadState*>(entity().state); }
  void steps(int n) {
    for (int i = 0; i < n; ++i) scene.step();
  }
  void set(writers::Bytes props) {
    ASSERT_TRUE(scene.apply(writers::writeOperations({{writers::kSet, "face", props}})));
  }
  const char* problem() { return entity().props.text(fnv1a("problem")); }
};

// A frame and its arena, drawn by the head alone.
struct Drawn {
  std::unique_ptr<Frame> frame = std::make_unique<Frame>();
  std::vector<u8> memory = std::vector<u8>(1 << 20);
  Arena arena{memory.data(), memory.size()};
  explicit Drawn(Head& h) { headDraw(*h.scene.space, h.entity(), *frame, arena, 2); }
};

TEST(HeadKind, expressions_blend_at_their_step_and_own_weights_hold) {
  Head h(writers::names("expression", {"happy"}));
  std::vector<int> weights;
  for (int i = 0; i < 19; ++i) {
    h.steps(1);
    weights.push_back(h.state().weights[0]);
  }
  EXPECT_EQ(weights[0], 228);
  EXPECT_EQ(weights[16], 17 * 228);
  EXPECT_EQ(weights[17], 4096);
  EXPECT_EQ(weights[18], 4096);

  Head held(writers::names("expression", {"happy"}) + nums("happy", {2048}) +
            nums("sad", {writers::num(2)}));
  held.steps(60);
  EXPECT_EQ(held.state().weights[0], 2048);
  EXPECT_EQ(held.state().weights[1], 4096);  // clamped
}

TEST(HeadKind, a_held_mouth_shape_rules_the_expressions_mouth) {
  Head h(writers::names("mouth", {"oo"}) + writers::names("expression", {"angry"}) +
         nums("blinks", {0}));
  h.steps(120);
  const i16* v = h.state().shown;
  EXPECT_EQ(v[face::kMouthPucker], 3891);
  EXPECT_EQ(v[face::kJawOpen], 819);
  EXPECT_EQ(v[face::kMouthPressLeft], 0);
  EXPECT_EQ(v[face::kMouthPressRight], 0);
  EXPECT_EQ(v[face::kBrowDownLeft], 3891);            // the upper face keeps the expression
  EXPECT_EQ(v[face::kMouthFrownLeft], 3 * 1024 / 4);  // three quarters of it
}

TEST(HeadKind, look_jaw_and_named_values_set_their_values) {
  Head h(nums("lookX", {4096}) + nums("lookY", {-8192}) + nums("jaw", {2048}) +
         nums("tongueOut", {1024}) + nums("cheekPuff", {9000}) + nums("blinks", {0}));
  h.steps(100);
  const i16* v = h.state().shown;
  EXPECT_EQ(v[face::kEyeLookInRight], 4096);
  EXPECT_EQ(v[face::kEyeLookOutLeft], 4096);
  EXPECT_EQ(v[face::kEyeLookInLeft], 0);
  EXPECT_EQ(v[face::kEyeLookDownLeft], 4096);  // -2 clamped to -1
  EXPECT_EQ(v[face::kJawOpen], 2048);
  EXPECT_EQ(v[face::kTongueOut], 1024);
  EXPECT_EQ(v[face::kCheekPuff], 4096);
  i16 read[face::kValueCount];
  ASSERT_TRUE(face::valuesOf(*h.scene.space, h.entity().id, read));
  EXPECT_EQ(read[face::kJawOpen], 2048);
  EXPECT_FALSE(face::valuesOf(*h.scene.space, 12345, read));
}

TEST(HeadKind, blinks_count_down_from_the_seed_and_shut_over_nine_ticks) {
  Head h(nums("blinks", {4096}));
  Entity& e = h.entity();
  // The first countdown comes from the first step of the seed the scene gave the entity.
  Rng rng{mixSeed(1, e.id)};
  const u32 r = rng.step();
  EXPECT_EQ(e.seed, r);
  EXPECT_EQ(h.state().blinkCountdown, static_cast<i32>((r >> 8) % 240 + 60));

  // Aimed values tick by tick, around the first blink.
  HeadState& st = h.state();
  std::vector<int> shut;
  const int before = st.blinkCountdown;
  for (int i = 0; i < before + 12; ++i) {
    i16 values[face::kValueCount] = {};
    aimFace(e, st, Mouth(), values);
    if (i >= before - 1) shut.push_back(values[face::kEyeBlinkLeft]);
  }
  const std::vector<int> expected = {0, 1365, 2730, 4096, 4096, 4096, 4096, 4096, 2730, 1365, 0};
  EXPECT_EQ(std::vector<int>(shut.begin(), shut.begin() + 11), expected);
  EXPECT_GE(st.blinkCountdown, 150 - 12);

  Head still(nums("blinks", {0}) + nums("blink", {2048}));
  still.steps(400);
  EXPECT_EQ(still.state().shown[face::kEyeBlinkLeft], 2048);
  EXPECT_EQ(still.state().shown[face::kEyeBlinkRight], 2048);
}

TEST(HeadKind, a_plan_with_an_error_draws_nothing_until_fixed) {
  const std::string bad = "c skin 102030\nv 0 0 0\nf 0 0 0 hair\n";
  Head h(text("plan", bad));
  EXPECT_STREQ(h.problem(), "line 3: a facet names a colour not said yet");
  Vec3 lo, hi;
  EXPECT_FALSE(headBounds(*h.scene.space, h.entity(), lo, hi));
  EXPECT_EQ(Drawn(h).frame->instanceCount, 0);

  // A changed text is read again within 32 ticks, wherever it lies.
  h.set(text("plan", kFacePlan));
  h.steps(32);
  ASSERT_TRUE(headBounds(*h.scene.space, h.entity(), lo, hi));
  EXPECT_EQ(lo.x, -102 * 4);
  EXPECT_EQ(hi.y, 102 * 4);
  EXPECT_EQ(Drawn(h).frame->instanceCount, 1);  // lit only: the mouth was never used

  // Back to an error: the mesh is forgotten at once.
  h.set(text("plan", bad + "#"));
  h.steps(32);
  EXPECT_FALSE(headBounds(*h.scene.space, h.entity(), lo, hi));
  EXPECT_EQ(Drawn(h).frame->instanceCount, 0);
}

TEST(HeadKind, facets_draw_flat_dimmed_and_layered) {
  const std::string plan = std::string(kFacePlan) + "f 1 2 3 mouth 5\n";
  Head h(text("plan", plan) + nums("sway", {0}) + nums("dim", {4096}) + nums("bias", {3 * 4096}));
  h.steps(200);
  EXPECT_EQ(h.state().dim, 4096);
  Drawn d(h);
  ASSERT_EQ(d.frame->instanceCount, 2);
  const Instance& lit = d.frame->instances[0];
  const Instance& unlit = d.frame->instances[1];
  EXPECT_EQ(lit.flags, 0);
  EXPECT_EQ(unlit.flags, 1);
  EXPECT_EQ(lit.bias, 3);
  EXPECT_EQ(lit.roughness, 140);
  EXPECT_EQ(lit.placement, Mat34());
  // Two skin facets and their mirrors; one mouth facet and its mirror.
  EXPECT_EQ(lit.triangleCount, 4);
  EXPECT_EQ(unlit.triangleCount, 2);
  EXPECT_EQ(lit.vertices[0].r, 60);  // 200 at 30%
  EXPECT_EQ(lit.vertices[0].a, 255);
  EXPECT_EQ(lit.triangles[0].flags, 2 << 8);
  EXPECT_EQ(unlit.triangles[0].flags, 5 << 8);
  // A facet in the z = 0 plane wound counter-clockwise faces +z.
  EXPECT_EQ(lit.vertices[0].nz, 127);
  EXPECT_EQ(lit.vertices[3].nz, 127);  // its mirror faces the same way
}

TEST(HeadKind, targets_move_their_vertices_with_the_shown_values) {
  Head h(text("plan", kFacePlan) + nums("sway", {0}) + nums("jaw", {4096}) + nums("blinks", {0}));
  h.steps(60);
  Drawn d(h);
  const Instance& lit = d.frame->instances[0];
  // Vertex 2 of the first facet is plan vertex 2, moved down 50 mm (51 of 1/1024 m).
  EXPECT_EQ(lit.vertices[2].y, 102 - 51);
  EXPECT_EQ(lit.vertices[2].x, 102);
}

TEST(HeadKind, sway_turns_the_head_with_its_look) {
  auto heading = [](const Mat34& m) {
    const Vec3 f = rotate(m, {0, 0, kOne});
    return std::atan2(static_cast<double>(f.x), static_cast<double>(f.z)) * 180 / M_PI;
  };
  Head ahead(text("plan", kFacePlan) + nums("blinks", {0}));
  Head aside(text("plan", kFacePlan) + nums("blinks", {0}) + nums("lookX", {4096}));
  ahead.steps(100);
  aside.steps(100);
  const double turn = heading(Drawn(aside).frame->instances[0].placement) -
                      heading(Drawn(ahead).frame->instances[0].placement);
  EXPECT_NEAR(std::fabs(turn), 8.0, 0.1);
}

TEST(HeadKind, levels_show_the_plan_while_no_character_is_ready) {
  Head h(text("plan", kFacePlan) + writers::names("levels", {"self", "puppet"}) +
         nums("level", {4096}));
  h.steps(1);
  EXPECT_EQ(face::levelCount(*h.scene.space, h.entity().id), 2);
  EXPECT_EQ(face::levelOf(*h.scene.space, h.entity().id), 0);
  EXPECT_EQ(Drawn(h).frame->instanceCount, 1);
  face::forcedLevel = 5;
  h.steps(1);
  EXPECT_EQ(face::levelOf(*h.scene.space, h.entity().id), 0);
  face::forcedLevel = -1;

  // Without a plan there is nothing to show and nothing drawn.
  Head bare(nums("level", {0}));
  bare.steps(1);
  Vec3 lo, hi;
  EXPECT_FALSE(headBounds(*bare.scene.space, bare.entity(), lo, hi));
  EXPECT_EQ(Drawn(bare).frame->instanceCount, 0);
  EXPECT_EQ(face::levelOf(*bare.scene.space, 999), 0);
}

TEST(HeadKind, its_schema_lists_its_own_rows_then_the_face_values) {
  const schema::KindRow* row = schema::find("head");
  ASSERT_NE(row, nullptr);
  ASSERT_EQ(row->count, 81);
  const char* own[] = {
      "plan",  "levels",    "level",      "fitHeight", "expression", "expressionBlend",
      "happy", "sad",       "angry",      "surprised", "thinking",   "sleepy",
      "blink", "blinks",    "lookX",      "lookY",     "jaw",        "mouth",
      "line",  "lineCount", "speechRate", "wordTimes", "say",        "sayAt",
      "dim",   "sway",      "talking",    "problem",   "bias"};
  for (int i = 0; i < 29; ++i) EXPECT_STREQ(row->rows[i].name, own[i]) << i;
  for (int i = 0; i < face::kValueCount; ++i) {
    const schema::PropRow& value = row->rows[29 + i];
    EXPECT_STREQ(value.name, face::valueName(i)) << i;
    EXPECT_EQ(value.type, schema::kTypeNumber) << value.name;
    EXPECT_STREQ(value.defaultText, "0") << value.name;
  }
  // Choices and names are stored as name hashes.
  for (const char* p : {"expression", "mouth", "say", "levels"}) {
    EXPECT_TRUE(schema::names(fnv1a("head"), fnv1a(p))) << p;
  }
  EXPECT_FALSE(schema::names(fnv1a("head"), fnv1a("line")));
}

}  // namespace
}  // namespace vk
