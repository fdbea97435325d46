// The menu kind in a loaded scene: moving the choice, the glide, choosing an item, and the
// mode's larger sizes.
#include "engine/words/menu.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/core/frame.h"
#include "engine/core/mesh_builder.h"
#include "engine/core/space.h"
#include "tests/engine/words/small_font.h"
#include "tests/support/scenes.h"

namespace vk {
namespace {

using namespace literals;
using writers::names;
using writers::nums;
using writers::texts;
using writers::operator+;

// Loads one menu entity over a small font of 'a' at 500 units and 'b' at 600, which is added to
// the library under "font". The menu is driven by press bits passed to each step; the bits are
// distinct powers of two, so presses can be combined. MenuScene steps 60 ticks by default so the
// menu is fully shown before any press, and a settle of 0 starts from the load. The tests read
// MenuState for the choice and the glide and the space's goRequest for select, and call menuDraw
// directly for the mesh.
constexpr u16 kUpPress = 1, kDownPress = 2, kLeftPress = 4, kRightPress = 8, kSelectPress = 16;

struct MenuScene {
  smallfont::Built font = smallfont::build({{'a', 500}, {'b', 600}});
  fixtures::Scene scene;
  explicit MenuScene(writers::Bytes props, int settle = 60) {
    scene.library.add("font"_h, font.data(), font.bytes);
    EXPECT_TRUE(scene.load({{"menu", "menu", "", props}}));
    steps(settle);
  }
  Entity& entity() { return *scene.find("menu"); }
  MenuState& state() { return *static_cast<MenuState*>(entity().state); }
  void steps(int n, u16 pressed = 0) {
    for (int i = 0; i < n; ++i) scene.step(pressed);
  }
};

TEST(MenuKind, moves_along_eight_categories_each_keeping_its_own_item) {
  MenuScene m(texts("categories", {"a", "a", "a", "a", "a", "a", "a", "a", "a"}) +
              texts("items0", {"a", "b", "a"}) + texts("items1", {"b"}));
  // Nine categories are given, but ten presses right stop at index 7, so only eight are reachable.
  for (int i = 0; i < 10; ++i) m.steps(1, kRightPress);
  EXPECT_EQ(m.state().category, 7) << "a ninth category is not reached";
  for (int i = 0; i < 10; ++i) m.steps(1, kLeftPress);
  EXPECT_EQ(m.state().category, 0);
  m.steps(1, kDownPress);
  m.steps(1, kDownPress);
  m.steps(1, kDownPress);
  EXPECT_EQ(m.state().item[0], 2) << "down stops at the last item";
  m.steps(1, kRightPress);
  m.steps(1, kDownPress);
  EXPECT_EQ(m.state().item[1], 0) << "one item: down stays";
  m.steps(1, kLeftPress);
  EXPECT_EQ(m.state().item[0], 2) << "the category kept its item";
  m.steps(1, kUpPress);
  EXPECT_EQ(m.state().item[0], 1);
}

TEST(MenuKind, glides_a_fixed_share_each_tick_and_ignores_presses_while_fading) {
  MenuScene m(texts("categories", {"a", "b"}) + texts("items0", {"a", "b"}));
  m.steps(1, kRightPress);
  // Each tick covers 737/4096 of the gap left to 4096, taken down. The gap of 4096 gives 737, then
  // 3359 * 737 / 4096 = 604.4 gives 1341, then 2755 * 737 / 4096 = 495.7 gives 1836.
  const Num expected[] = {737, 1341, 1836};
  EXPECT_EQ(m.state().categoryScroll, expected[0]);
  m.steps(1);
  EXPECT_EQ(m.state().categoryScroll, expected[1]);
  m.steps(1);
  EXPECT_EQ(m.state().categoryScroll, expected[2]);
  m.steps(57);
  // Taken down, a gap of 5 moves by 5 * 737 / 4096 = 0.9, that is 0, so the glide stops at 4091.
  EXPECT_EQ(m.state().categoryScroll, 4091);

  // A left press and 80 quiet steps bring the category back to 0 before the item glide is
  // measured.
  m.steps(1, kLeftPress);
  m.steps(80);
  m.steps(1, kDownPress);
  // Items glide by 819/4096 of the remaining gap: 819, then 819 + 3277 * 819 / 4096 = 1474, then
  // 1474 + 524 = 1998.
  EXPECT_EQ(m.state().itemScroll[0], 819);
  m.steps(1);
  EXPECT_EQ(m.state().itemScroll[0], 1474);
  m.steps(1);
  EXPECT_EQ(m.state().itemScroll[0], 1998);

  // Half shown or less: presses do nothing, the glide goes on.
  MenuScene fading(texts("categories", {"a", "b"}) + nums("fadeIn", {2 * kOne}), 0);
  fading.steps(60, kRightPress);  // shown reaches one half on the last of these
  EXPECT_EQ(fading.state().category, 0);
  fading.steps(1, kRightPress);
  EXPECT_EQ(fading.state().category, 1);
  // With until at one and a short fadeOut, the menu is on its way out once the 60 settling steps
  // end. A right press then neither moves the category nor starts a glide.
  MenuScene going(texts("categories", {"a", "b"}) + nums("until", {kOne}) + nums("fadeOut", {41}));
  going.steps(1, kRightPress);
  EXPECT_EQ(going.state().category, 0);
  EXPECT_EQ(going.state().categoryScroll, 0);
}

TEST(MenuKind, select_hands_on_the_chosen_items_action_only) {
  struct Case {
    const char* name;
    writers::Bytes props;
    u16 before;  // pressed on the tick before select
    u32 request;
  };
  // Select requests only the action at the chosen item's index in the current category's actions.
  // An item past the end of the actions, a category with no items, or a move to a category without
  // actions all leave the request at 0.
  const Case cases[] = {
      {"the first item",
       texts("categories", {"a"}) + texts("items0", {"a", "b"}) + names("actions0", {"one", "two"}),
       0, "one"_h},
      {"the second item",
       texts("categories", {"a"}) + texts("items0", {"a", "b"}) + names("actions0", {"one", "two"}),
       kDownPress, "two"_h},
      {"past the actions",
       texts("categories", {"a"}) + texts("items0", {"a", "b"}) + names("actions0", {"one"}),
       kDownPress, 0},
      {"no items", texts("categories", {"a"}) + names("actions0", {"one"}), 0, 0},
      {"another category's actions",
       texts("categories", {"a", "b"}) + texts("items1", {"a"}) + names("actions0", {"one"}),
       kRightPress, 0},
  };
  for (const Case& c : cases) {
    MenuScene m(c.props);
    m.steps(1, c.before);
    // Cleared so the check sees only what the select step requests.
    m.scene.space->goRequest = 0;
    m.steps(1, kSelectPress);
    EXPECT_EQ(m.scene.space->goRequest, c.request) << c.name;
  }
}

TEST(MenuKind, draws_one_glowing_mesh_larger_in_mode_zero) {
  MenuScene m(texts("categories", {"a", "b"}) + texts("items0", {"a", "b", "a"}) +
              nums("bias", {3 * kOne}));
  for (int mode : {0, 2}) {
    auto frame = std::make_unique<Frame>();
    clearFrame(*frame);
    std::vector<u8> memory(1 << 16);
    Arena arena(memory.data(), memory.size());
    menuDraw(*m.scene.space, m.entity(), *frame, arena, mode);
    ASSERT_EQ(frame->instanceCount, 1) << mode;
    const Instance& in = frame->instances[0];
    EXPECT_EQ(in.flags, kUnlit | kAdditive);
    EXPECT_EQ(in.bias, 3);
    ASSERT_EQ(in.vertexCount, 20) << "two categories and three items of four points";
    // Mode 0 scales positions and sizes by 5530/4096, about 1.35; mode 2 by 1.
    const i64 k = mode == 0 ? 5530 : 4096;
    // The second category starts a gap along; the chosen category is full bright.
    EXPECT_NEAR(in.vertices[4].x * 4, (2540 * k) >> 12, 4) << mode;
    EXPECT_EQ(in.vertices[0].r, 235);
    EXPECT_LT(in.vertices[4].r, 235 / 2 + 2);
    // The chosen item 1.3 gaps below the row, 1.15 times the item size tall.
    const i64 itemGap = (696 * k) >> 12, itemSize = (348 * k) >> 12;
    EXPECT_NEAR(in.vertices[8].y * 4, -((5325 * itemGap) >> 12), 4) << mode;
    EXPECT_NEAR(in.vertices[8].x * 4, 82, 4) << mode;
    // In mode 2 the item size is 348, so the chosen item's height is (348 * 4710 >> 12) * 700 /
    // 1000 = 400 * 0.7 = 280.
    EXPECT_NEAR((in.vertices[10].y - in.vertices[8].y) * 4,
                (((itemSize * 4710) >> 12) * 700) / 1000, 8)
        << mode;
  }
}

}  // namespace
}  // namespace vk
