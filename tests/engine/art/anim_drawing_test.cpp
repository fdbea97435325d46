// A drawing hosting an animation machine: its texts read when they change, their problems in
// "problem", the pose drawn onto its parts and falling back when the machine lets go, and the
// held tick of a lower pose rate.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/art/drawing_kind.h"
#include "engine/core/arena.h"
#include "engine/core/frame.h"
#include "engine/core/hash.h"
#include "engine/core/pick.h"
#include "tests/support/scenes.h"
#include "tools/writers/operations_writer.h"
#include "tools/writers/props_writer.h"

namespace vk::anim {
namespace anim_drawing_tests {

using writers::operator+;

constexpr const char* kArt = "view 0 0 128 128\npart arm\nrect 45 10 10 50 fill #00ff00 as bar\n";
constexpr const char* kTurn = "animation turn 1 once\narm angle: 0 0, 1 90\n";

struct Animated {
  fixtures::Scene scene{4 << 20};
  std::vector<u8> memory = std::vector<u8>(4 << 20);

  explicit Animated(const std::string& machine, const std::string& animations = kTurn) {
    EXPECT_TRUE(scene.load({{"d", "drawing", "",
                             writers::text("art", kArt) + writers::text("animations", animations) +
                                 writers::text("machine", machine)}}));
  }
  Entity& entity() { return *scene.find("d"); }
  Space& space() { return *scene.space; }
  void set(writers::Bytes props) {
    ASSERT_TRUE(scene.apply(writers::writeOperations({{writers::kSet, "d", props}})));
  }
  std::string text(const char* name) {
    const char* p = entity().props.text(fnv1a(name));
    return p ? p : "";
  }
  // Draws a frame, which poses the machine, and gives the arm's rotation then.
  Num drawnRotation() {
    auto frame = std::make_unique<Frame>();
    Arena arena{memory.data(), memory.size()};
    drawingDraw(space(), entity(), *frame, arena, 2);
    Num r = -1;
    EXPECT_TRUE(drawing::get(space(), entity(), fnv1a("arm"), fnv1a("rotation"), r));
    return r;
  }
};

TEST(AnimDrawing, turns_its_part_as_the_machine_plays) {
  Animated d("layer l\nstate s: turn\n");
  for (int i = 0; i < 31; ++i) d.scene.step();
  EXPECT_EQ(d.text("problem"), "");
  EXPECT_EQ(d.text("states"), "l s");
  EXPECT_NEAR(d.drawnRotation(), 46 * kOne + kOne / 2, 64);  // 31 ticks of 60 turn it 46.5 degrees
  for (int i = 0; i < 60; ++i) d.scene.step();
  EXPECT_EQ(d.drawnRotation(), 90 * kOne);  // once: it holds its last key
  // A machine that stops touching the part leaves it to the drawing's own value.
  d.set(writers::text("machine", "layer l\nstate s\n"));
  d.scene.step();
  EXPECT_EQ(d.drawnRotation(), 0);
}

TEST(AnimDrawing, problems_name_their_text_and_clear_once_mended) {
  Animated d("layer l\nstate s: walk\n");
  d.scene.step();
  EXPECT_EQ(d.text("problem"), "machine, line 2: a state names an animation it hasn't");
  d.set(writers::text("machine", "layer l\nstate s: turn\n"));
  d.scene.step();
  EXPECT_EQ(d.text("problem"), "");
  d.set(writers::text("animations", "animation turn 1\nleg angle: 0 0"));
  d.scene.step();
  EXPECT_EQ(d.text("problem"), "animations, line 2: names a part it hasn't");
}

TEST(AnimDrawing, a_lower_pose_rate_holds_the_pose_while_the_machine_runs) {
  Animated d("layer l\nstate s: turn\n");
  d.space().poseRate = 12;
  std::vector<Num> drawn;
  for (int i = 0; i < 11; ++i) {
    d.scene.step();
    drawn.push_back(d.drawnRotation());
  }
  // The held tick moves every 5 ticks; the pose follows it.
  int changes = 0;
  for (size_t i = 1; i < drawn.size(); ++i) changes += drawn[i] != drawn[i - 1];
  EXPECT_EQ(changes, 2);
  EXPECT_LT(drawn.front(), drawn.back());
}

TEST(AnimDrawing, answers_a_touch_as_one_whole) {
  fixtures::Scene scene{4 << 20};
  ASSERT_TRUE(scene.load({{"d", "drawing", "",
                           writers::text("art", kArt) + writers::text("animations", kTurn) +
                               writers::nums("at", {0, 0, -2 * kOne}) +
                               writers::text("machine",
                                             "flag whole; flag arm\non press self: whole\n"
                                             "on press arm: arm\nlayer l\nstate s: turn\n")}}));
  Space& space = *scene.space;
  Entity& e = *scene.find("d");
  const auto tick = [&](u8 fingers, i32 x) {
    space.eye.point = {0, 0, 0};
    space.eye.right = {kOne, 0, 0};
    space.eye.up = {0, kOne, 0};
    space.eye.back = {0, 0, kOne};
    space.touch.fingers = fingers;
    space.touch.x = x;
    space.touch.y = 0;
    scene.step();
  };
  tick(0, 0);
  tick(1, 4000);  // pressed beside the drawing
  tick(0, 4000);
  EXPECT_EQ(e.props.num(fnv1a("whole"), -1), 0);
  tick(1, 0);
  tick(0, 0);
  EXPECT_EQ(e.props.num(fnv1a("whole"), -1), kOne);
  EXPECT_EQ(e.props.num(fnv1a("arm"), -1), 0);  // a named part never answers
}

TEST(AnimDrawing, answers_a_touch_on_what_hangs_below_it) {
  // A drawing nearer the eye hangs below the animated one through a chain of plain entities;
  // the pick reports eight ancestors, so the animated drawing answers down to that depth. The
  // animated one stands at the world's origin, so that the leaf is placed alike at every depth.
  for (const auto& [depth, answers] : {std::pair{1, true}, {8, true}, {9, false}}) {
    fixtures::Kinds kinds;
    fixtures::Scene scene{4 << 20};
    std::vector<writers::EntityRow> rows = {
        {"d", "drawing", "",
         writers::text("art", kArt) + writers::text("animations", kTurn) +
             writers::text("machine",
                           "flag whole\non press self: whole\nlayer l\nstate s: turn\n")}};
    std::vector<std::string> names = {"d"};
    names.reserve(16);  // the rows keep views of these names
    for (int i = 1; i < depth; ++i) {
      names.push_back("g" + std::to_string(i));
      rows.push_back({names.back(), "fixture-bare", names[names.size() - 2]});
    }
    rows.push_back({"leaf", "drawing", names.back(),
                    writers::text("art", "view 0 0 128 128\nrect 0 0 128 128 fill #ff0000\n") +
                        writers::nums("at", {0, 0, kOne / 2})});
    ASSERT_TRUE(scene.load(rows)) << depth;
    Space& space = *scene.space;
    for (const u8 fingers : {0, 1, 0}) {
      space.eye.point = {0, 0, 2 * kOne};
      space.eye.right = {kOne, 0, 0};
      space.eye.up = {0, kOne, 0};
      space.eye.back = {0, 0, kOne};
      space.touch.fingers = fingers;
      space.touch.x = 0;
      space.touch.y = 0;
      scene.step();
    }
    Pick pick;
    ASSERT_TRUE(space.pick(0, 0, space.aspect, pick)) << depth;
    EXPECT_EQ(pick.id, writers::id("leaf")) << depth;
    EXPECT_EQ(scene.find("d")->props.num(fnv1a("whole"), -1), answers ? kOne : 0) << depth;
  }
}

}  // namespace anim_drawing_tests
}  // namespace vk::anim
