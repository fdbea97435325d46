// Loose parts: at rest they stay put, a jump drags them no further than their length, the
// "springs" share scales only what is shown, the settings' coefficients, and a part the kind
// hides is left alone.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/characters/craft_private.h"
#include "tests/engine/characters/acting_scene.h"

namespace vk::craft_springs_tests {
namespace {

using acting_scene::Acting;
using acting_scene::samePose;
using writers::names;
using writers::num;
using writers::nums;
using writers::operator+;

// A placement moved x along the x axis.
Mat34 at(Num x) {
  Mat34 m;
  m.t = {x, 0, 0};
  return m;
}

// The current tip of each found spring, in spring order.
std::vector<Vec3> tips(const craft::State& s) {
  std::vector<Vec3> out;
  for (int i = 0; i < s.springCount; ++i) out.push_back(s.springs[i].tipNow);
  return out;
}

TEST(CraftSprings, standing_still_without_gravity_every_part_stays_at_rest) {
  // Gravity is off, and acting is off so nothing else moves the pose.
  Acting a(writers::mopSpec(), nums("springGravity", {0}) + nums("acting", {0}));
  ASSERT_GE(a.craft().springCount, 8);
  a.drawn(0);
  const std::vector<Vec3> rest = tips(a.craft());
  for (u32 t = 1; t <= 60; ++t) {
    const Pose& out = a.drawn(t);
    // The drawn pose matches the animated one on every bone for 60 ticks.
    ASSERT_TRUE(samePose(out, a.state().pose, a.state().pose.count)) << t;
  }
  // Unit directions round to within a unit of where they started.
  const std::vector<Vec3> now = tips(a.craft());
  ASSERT_EQ(now.size(), rest.size());
  for (std::size_t i = 0; i < now.size(); ++i) {
    // Each tip is still within one unit of its start on every axis.
    EXPECT_LE(std::abs(now[i].x - rest[i].x), 1) << i;
    EXPECT_LE(std::abs(now[i].y - rest[i].y), 1) << i;
    EXPECT_LE(std::abs(now[i].z - rest[i].z), 1) << i;
  }
}

TEST(CraftSprings, a_jump_drags_a_part_no_further_than_its_length) {
  // The same jump sideways of 10 m and of 100 m, and none.
  std::vector<std::vector<Vec3>> after;
  // A jump of 0, 10 m or 100 m sideways on tick 6, after five still ticks.
  for (Num jump : {0, num(10), num(100)}) {
    Acting a(writers::mopSpec(), nums("acting", {0}));
    for (u32 t = 0; t <= 5; ++t) a.drawn(t);
    a.drawn(6, {}, nullptr, {}, at(jump));
    after.push_back(tips(a.craft()));
  }
  // The jump moves the tips, but 10 m and 100 m leave them the same, because the drag is held to
  // the part's length.
  EXPECT_NE(after[0], after[1]);
  EXPECT_EQ(after[1], after[2]);
}

// The angle (radians) the bone's part turned from the animated pose to the drawn one.
double turnedBy(const Pose& from, const Pose& to, const craft::Spring& sp) {
  // Turns the rest tip by the bone's animated and drawn transforms to get two directions to
  // compare.
  const Vec3 a = rotate(from.bones[sp.bone], sp.restTip), b = rotate(to.bones[sp.bone], sp.restTip);
  const double ab = double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z;
  const double aa = double(a.x) * a.x + double(a.y) * a.y + double(a.z) * a.z;
  const double bb = double(b.x) * b.x + double(b.y) * b.y + double(b.z) * b.z;
  // The cosine is capped at 1.0 so rounding cannot push acos out of its domain.
  return std::acos(std::min(1.0, ab / std::sqrt(aa * bb)));
}

TEST(CraftSprings, a_share_of_the_swing_is_shown_and_the_swing_runs_the_same) {
  std::vector<Vec3> simulated[2];
  double turned[2] = {};
  for (int k = 0; k < 2; ++k) {
    // The first run shows the full swing and the second shows half.
    Acting a(writers::mopSpec(), nums("acting", {0}) + nums("springs", {k == 0 ? kOne : 2048}));
    const Pose* out = nullptr;
    // The placement moves 0.04 per tick over ticks 0 to 8.
    for (u32 t = 0; t <= 8; ++t) out = &a.drawn(t, {}, nullptr, {}, at(num(0.04) * Num(t)));
    simulated[k] = tips(a.craft());
    turned[k] = turnedBy(a.state().pose, *out, a.craft().springs[0]);
  }
  // Identical tips show that the share scales only what is drawn, not the simulation.
  EXPECT_EQ(simulated[0], simulated[1]);
  ASSERT_GT(turned[0], 0.05);
  // Half the share turns the first part about half as far.
  EXPECT_NEAR(turned[1] / turned[0], 0.5, 0.05);
}

TEST(CraftSprings, coefficients_from_the_settings_else_the_sort) {
  struct Case {
    const char* name;
    writers::Bytes props;
    u8 sort;
    Num pull, keep, gravity;
  };
  const std::vector<Case> cases = {
      {"stiff and fully damped", nums("springStiffness", {kOne}) + nums("springDamping", {kOne}),
       craft::kHairLike, 1679, 2048, 1024},
      {"hair by its sort", {}, craft::kHairLike, 532, 3482, 1024},
      {"below 0 takes the sort's", nums("springStiffness", {-1}), craft::kEarLike, 1269, 3277, 0},
      {"cloth falls more", nums("springGravity", {num(2)}), craft::kCloth, 286, 3584, 8192},
      {"held within 0..1", nums("springStiffness", {num(3)}) + nums("springDamping", {num(-2)}),
       craft::kJiggle, 1679, kOne, 0},
  };
  for (const Case& c : cases) {
    // The Props are built over a copy of the case's bytes.
    std::vector<u8> bytes = c.props;
    const Props props{bytes.data(), static_cast<u16>(bytes.size()), static_cast<u16>(bytes.size())};
    // A stiffness of 3 gives the same pull (1679) as 1. A damping of -2 is held to the low end and
    // gives a keep of kOne, against 2048 for damping 1.
    const craft::SpringTuning t = craft::springTuning(props, c.sort);
    EXPECT_EQ(t.pull, c.pull) << c.name;
    EXPECT_EQ(t.keep, c.keep) << c.name;
    EXPECT_EQ(t.gravity, c.gravity) << c.name;
  }
}

TEST(CraftSprings, a_part_the_kind_hides_is_skipped) {
  // Only the ear and what hangs from it are shown: the hair bones collapse to nothing.
  Acting a(writers::mopSpec(), names("bust", {"ear_l"}) + nums("acting", {0}));
  // One scene step creates the character state before the springs are searched.
  a.scene.step();
  const CharacterState& s = a.state();
  int hidden = -1, ear = -1;
  // Finds the spring slots of ear_l and of tail.
  for (int i = 0; i < a.craft().springCount; ++i) {
    const int bone = a.craft().springs[i].bone;
    if (bone == s.model.findBone(fnv1a("ear_l"))) ear = i;
    if (bone == s.model.findBone(fnv1a("tail"))) hidden = i;
  }
  ASSERT_GE(ear, 0);
  ASSERT_GE(hidden, 0);
  // The placement moves 0.05 per tick over ticks 0 to 6.
  for (u32 t = 0; t <= 6; ++t) a.drawn(t, {}, nullptr, {}, at(num(0.05) * Num(t)));
  const craft::Spring& h = a.craft().springs[hidden];
  // The hidden tail's tips stay zero, so it was never simulated, while the ear's were.
  EXPECT_EQ(h.tipNow, Vec3{});
  EXPECT_EQ(h.tipBefore, Vec3{});
  EXPECT_NE(a.craft().springs[ear].tipNow, Vec3{});
  const Mat34& drawnTail = a.craft().out.bones[h.bone];
  // The drawn tail is left exactly as animated.
  EXPECT_EQ(drawnTail, s.pose.bones[h.bone]);
}

}  // namespace
}  // namespace vk::craft_springs_tests
