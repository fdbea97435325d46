// What cut-outs hold: the tip of a posed, bent or mirrored part, the layers in front or
// behind, entities riding held ones, the limits of the list and of the walk up the hierarchy,
// and placement outside a draw.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/art/cutout_kind.h"
#include "engine/core/arena.h"
#include "engine/core/hash.h"
#include "engine/core/space.h"
#include "tests/support/scenes.h"
#include "tools/writers/props_writer.h"

namespace vk {
namespace cutout_hold_tests {

using writers::operator+;

// The arm hangs down from its pivot at its top: its tip is the middle of its bottom edge.
constexpr const char* kRig =
    "part body\nbox -0.2 0 0.2 1.8\npivot 0 1\n"
    "part armR parent body bend\nbox 0 1 0.1 1.6\npivot 0.05 1.6";
constexpr const char* kPoses = "pose rest:\npose up: armR 90\npose bent: armR bend 90";
constexpr Num kTipX = 205, kTipY = kOne, kLayer = 82;

struct Holding {
  fixtures::Kinds kinds;
  fixtures::Scene scene;
  std::vector<u8> memory = std::vector<u8>(1 << 18);
  Arena arena{memory.data(), memory.size()};

  Holding(const char* pose, std::vector<std::string> holds, writers::Bytes more = {},
          std::vector<writers::EntityRow> rows = {{"cup", "fixture-bare", "", {}}}) {
    // The holds as one record of texts, each ended by a zero.
    std::string joined;
    for (const std::string& h : holds) joined += h + '\0';
    joined.pop_back();
    const writers::Bytes props = writers::text("rig", kRig) + writers::text("poses", kPoses) +
                                 writers::names("pose", {pose}) + writers::nums("billboard", {0}) +
                                 writers::text("holds", joined) + more;
    rows.insert(rows.begin(), {"c", "cutout", "", props});
    EXPECT_TRUE(scene.load(rows));
    scene.step();
    scene.space->eye.point = {0, 0, 3 * kOne};
    scene.space->holdAll(arena);
  }
  // Where a held entity is drawn; false when it is not held.
  bool at(const char* name, Mat34& m) const { return scene.space->heldBy(*scene.find(name), m); }
};

TEST(CutoutHold, the_held_entity_sits_upright_at_the_tip_and_turns_with_it) {
  struct Case {
    const char* pose;
    const char* hold;
    Vec3 at;
    Vec3 right;  // where the held entity's +x points
  };
  const Case cases[] = {
      {"rest", "armR cup", {kTipX, kTipY, kLayer}, {kOne, 0, 0}},
      // Turned a quarter left, the arm points along +x.
      {"up", "armR cup", {kTipX + 2458, 1600 * kOne / 1000, kLayer}, {0, kOne, 0}},
      // Bent a quarter over its 0.6 m, the tip comes 0.6 / 1.56 along and across.
      {"bent", "armR, cup", {kTipX + 1575, 6554 - 1575, kLayer}, {0, kOne, 0}},
      {"rest", "armR cup depth -1", {kTipX, kTipY, -kLayer}, {kOne, 0, 0}},
      {"rest", "armR cup depth 2.5 # in front", {kTipX, kTipY, 205}, {kOne, 0, 0}},
  };
  for (const Case& c : cases) {
    Holding h(c.pose, {c.hold});
    Mat34 m;
    ASSERT_TRUE(h.at("cup", m)) << c.pose << " " << c.hold;
    EXPECT_NEAR(m.t.x, c.at.x, 8) << c.pose << " " << c.hold;
    EXPECT_NEAR(m.t.y, c.at.y, 8) << c.pose << " " << c.hold;
    EXPECT_NEAR(m.t.z, c.at.z, 1) << c.pose << " " << c.hold;
    const Vec3 right = rotate(m, {kOne, 0, 0});
    EXPECT_NEAR(right.x, c.right.x, 4) << c.pose << " " << c.hold;
    EXPECT_NEAR(right.y, c.right.y, 4) << c.pose << " " << c.hold;
  }
}

TEST(CutoutHold, mirrored_the_held_entity_moves_across_without_turning_over) {
  Holding h("up", {"armR cup"}, writers::nums("flip", {kOne}));
  Mat34 m;
  ASSERT_TRUE(h.at("cup", m));
  EXPECT_NEAR(m.t.x, -(kTipX + 2458), 8);
  const Vec3 right = rotate(m, {kOne, 0, 0}), up = rotate(m, {0, kOne, 0});
  EXPECT_NEAR(right.y, -kOne, 4);  // turned the other way
  // Not turned over: x, y and z keep their handedness.
  const i64 cross = static_cast<i64>(right.x) * up.y - static_cast<i64>(right.y) * up.x;
  EXPECT_GT(cross, 0);
}

TEST(CutoutHold, what_hangs_below_a_held_entity_rides_it_eight_levels_down) {
  std::vector<writers::EntityRow> rows = {{"tray", "fixture-bare", "", {}}};
  std::vector<std::string> names = {"tray"};
  names.reserve(16);  // the rows keep views of these names
  for (int i = 1; i <= 9; ++i) {
    names.push_back("l" + std::to_string(i));
    rows.push_back({names.back(), "fixture-bare", names[names.size() - 2],
                    writers::nums("at", {0, kOne / 10, 0})});
  }
  Holding h("rest", {"armR tray"}, {}, rows);
  Mat34 tray, eighth, ninth;
  ASSERT_TRUE(h.at("tray", tray));
  ASSERT_TRUE(h.at("l8", eighth));
  EXPECT_NEAR(eighth.t.y, tray.t.y + 8 * 410, 8);
  EXPECT_NEAR(eighth.t.x, tray.t.x, 1);
  EXPECT_FALSE(h.at("l9", ninth));
}

TEST(CutoutHold, the_list_keeps_sixteen_and_a_cutout_never_holds_itself) {
  std::vector<std::string> holds;
  std::vector<writers::EntityRow> rows;
  std::vector<std::string> names;
  names.reserve(20);
  for (int i = 0; i < 17; ++i) {
    names.push_back("cup" + std::to_string(i));
    holds.push_back("armR " + names.back());
    rows.push_back({names.back(), "fixture-bare", "", {}});
  }
  holds.insert(holds.begin(), {"armR c", "leg cup0", "armR"});
  Holding h("rest", holds, {}, rows);
  EXPECT_EQ(h.scene.space->heldCount, 16);
  Mat34 m;
  EXPECT_FALSE(h.at("c", m));  // its own id
  EXPECT_TRUE(h.at("cup14", m));
  EXPECT_FALSE(h.at("cup15", m));
  // Outside a draw, an entity's placement is its own.
  EXPECT_TRUE(h.scene.space->placed(*h.scene.find("cup0"), m));
  EXPECT_EQ(m.t, (Vec3{0, 0, 0}));
}

}  // namespace cutout_hold_tests
}  // namespace vk
