// The panel kind in loaded scenes: which panels keep state, where buttons are, and what the
// draw adds to the frame: boxes, ring, words, carets and pictures with their colours and biases.
#include "engine/words/ui_panel.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/core/mesh_builder.h"
#include "tests/engine/words/panel_scene.h"

namespace vk {
namespace ui_panel_tests {

using namespace literals;
using panel_scene::PanelScene;
using panel_scene::size;
using panel_scene::units;
using writers::EntityRow;
using writers::names;
using writers::nums;
using writers::text;
using writers::operator+;

// Shown at once from the scene's first tick.
writers::Bytes shownNow() {
  // Checks the panel kind through loaded scenes: which panels get a PanelState at load, what a
  // step records about buttons and focus, and which instances a draw adds to the frame. Tests step
  // the scene before reading button or focus state, and they set the space's tick or pressed tick
  // before a draw, because colours, fades and the caret are read from those ticks. withBias finds
  // a drawn layer by its depth bias.
  return nums("appear", {-10 * kOne});
}

writers::Bytes fill(int r, int g, int b) {
  // Each colour channel is scaled by kOne, the same as every other number in a record.
  return nums("fill", {r * kOne, g * kOne, b * kOne});
}

TEST(PanelKind, only_top_panels_keep_state) {
  std::vector<EntityRow> rows = {{"top", "panel"},
                                 {"inner", "panel", "top"},
                                 {"g", "group", "top"},
                                 {"grouped", "panel", "g"}};
  // Nine groups lift a panel out of the one above.
  std::vector<std::string> groups;
  // Nine nested groups cut lifted off from top, so it counts as a top panel of its own and gets
  // its own state.
  for (int i = 0; i < 9; ++i) groups.push_back("deep" + std::to_string(i));
  for (int i = 0; i < 9; ++i) {
    rows.push_back({groups[i], "group", i == 0 ? std::string_view("top") : groups[i - 1]});
  }
  rows.push_back({"lifted", "panel", groups.back()});
  PanelScene s(rows);
  ASSERT_TRUE(s.loaded);
  EXPECT_NE(s.state("top"), nullptr);
  EXPECT_EQ(s.state("inner"), nullptr);
  EXPECT_EQ(s.state("grouped"), nullptr);
  EXPECT_NE(s.state("lifted"), nullptr);
  s.draw();
  // The 3 are top, inner and grouped; the nine groups and lifted add nothing to top's count.
  EXPECT_EQ(s.state("top")->count, 3) << "the top panel records what is in it";
  EXPECT_EQ(s.state("lifted")->count, 1);
}

TEST(PanelKind, records_button_centres_from_its_anchor) {
  struct Anchor {
    const char* anchor;
    Num x, y;
  };
  // The button grows to fill the 200 by 100 panel, so its centre is the panel's centre. With a
  // centred anchor that centre is recorded at 0, 0, and a bottom-left anchor moves the same centre
  // to 1200, 600.
  for (const Anchor& c : {Anchor{"bottom-left", 1200, 600}, Anchor{"centre", 0, 0}}) {
    PanelScene s(
        {{"top", "panel", "", names("anchor", {c.anchor}) + size(200, 100)},
         {"b", "panel", "top",
          names("action", {"go"}) + names("width", {"grow"}) + names("height", {"grow"})}});
    ASSERT_TRUE(s.loaded);
    // Button positions are recorded by the step; no draw is needed.
    s.scene.step();
    const PanelState& st = *s.state("top");
    ASSERT_EQ(st.buttons, 1) << c.anchor;
    EXPECT_EQ(st.buttonIds[0], writers::id("b"));
    EXPECT_EQ(st.buttonX[0], c.x) << c.anchor;
    EXPECT_EQ(st.buttonY[0], c.y) << c.anchor;
  }

  std::vector<std::string> buttons;
  for (int i = 0; i < 65; ++i) buttons.push_back("b" + std::to_string(i));
  std::vector<EntityRow> rows = {{"top", "panel"}};
  for (const std::string& b : buttons) rows.push_back({b, "panel", "top", names("action", {"go"})});
  PanelScene many(rows);
  many.scene.step();
  // Buttons are kept in scene order up to 64, so b63 fills the last slot and b64 is dropped.
  EXPECT_EQ(many.state("top")->buttons, 64) << "the 65th button is not recorded";
  EXPECT_EQ(many.state("top")->buttonIds[63], writers::id(buttons[63]));
}

// The instances of a draw with the given bias, or null.
const Instance* withBias(const Frame& f, int bias) {
  // Returns the first instance in frame order with that bias.
  for (int i = 0; i < f.instanceCount; ++i) {
    if (f.instances[i].bias == bias) return &f.instances[i];
  }
  return nullptr;
}

TEST(PanelKind, draws_boxes_only_with_a_look_and_the_ring_round_the_focus) {
  PanelScene s({{"top", "panel", "", shownNow()},
                {"b", "panel", "top", names("action", {"go"}) + size(50, 20)}});
  ASSERT_TRUE(s.loaded);
  // The step moves focus to the only button, which the ring then marks.
  s.scene.step();
  ASSERT_EQ(s.space().focusedPanel, writers::id("b"));
  const Frame& f = s.draw();
  ASSERT_EQ(f.instanceCount, 1) << "no fill, no material: no box, only the ring";
  // The ring lies one below the top panel's bias, as the 10 and 9 do in the bias test.
  EXPECT_EQ(f.instances[0].bias, -1);
  EXPECT_EQ(f.instances[0].vertexCount, 37);
  EXPECT_EQ(f.instances[0].vertices[0].r, 255);
  EXPECT_EQ(f.instances[0].vertices[0].g, 244);
  EXPECT_EQ(f.instances[0].vertices[0].b, 225);
}

TEST(PanelKind, lightens_the_pressed_focus_for_twelve_ticks) {
  PanelScene s({{"top", "panel", "", shownNow()},
                {"b", "panel", "top", names("action", {"go"}) + size(50, 20) + fill(200, 40, 40)}});
  ASSERT_TRUE(s.loaded);
  s.scene.step();
  // A press at tick 100 lightens the box for ticks 100 to 111. Each channel moves halfway to 255
  // and is truncated, so 200 becomes 227 and 40 becomes 147.
  s.space().pressed.tick = 100;
  struct Tick {
    u32 tick;
    u8 red, green;
  };
  for (const Tick& t :
       {Tick{99, 200, 40}, Tick{100, 227, 147}, Tick{111, 227, 147}, Tick{112, 200, 40}}) {
    s.space().tick = t.tick;
    // The button sits at depth 1, and its box is drawn two below the top panel's bias.
    const Instance* box = withBias(s.draw(), -2);
    ASSERT_NE(box, nullptr) << t.tick;
    EXPECT_EQ(box->vertices[0].r, t.red) << "tick " << t.tick;
    EXPECT_EQ(box->vertices[0].g, t.green) << "tick " << t.tick;
  }
}

TEST(PanelKind, fades_its_colours_and_uses_fewer_corners_in_the_low_mode) {
  PanelScene s({{"top", "panel", "", size(50, 20) + fill(200, 100, 50)}});
  ASSERT_TRUE(s.loaded);
  s.space().tick = 15;  // a quarter second into the half second it takes to come up
  const Frame& half = s.draw();
  ASSERT_EQ(half.instanceCount, 1);
  // Halfway through the fade each channel is halved: 200, 100, 50 become 100, 50, 25.
  EXPECT_EQ(half.instances[0].vertices[0].r, 100);
  EXPECT_EQ(half.instances[0].vertices[0].g, 50);
  EXPECT_EQ(half.instances[0].vertices[0].b, 25);
  EXPECT_EQ(half.instances[0].flags & kUnlit, kUnlit);
  // The mode sets the corner detail: 13 vertices are a centre plus four corners of 3 points, and
  // 21 are a centre plus four corners of 5.
  EXPECT_EQ(s.draw(0).instances[0].vertexCount, 13) << "two segments a corner";
  EXPECT_EQ(s.draw(1).instances[0].vertexCount, 21);
}

TEST(PanelKind, blinks_the_caret_of_an_active_field) {
  PanelScene s({{"top", "panel", "", shownNow()},
                {"f", "field", "top", nums("active", {1}) + text("placeholder", "abc")}});
  ASSERT_TRUE(s.loaded);
  for (u32 tick : {0u, 29u, 30u, 59u, 60u, 89u, 90u}) {
    s.space().tick = tick;
    const Frame& f = s.draw();
    // The caret is on for 30 ticks and off for 30, and it starts on at tick 0.
    const bool on = (tick / 30) % 2 == 0;
    ASSERT_EQ(f.instanceCount, on ? 1 : 0)
        << "tick " << tick << ": the caret alone, no placeholder";
    if (on) {
      EXPECT_EQ(f.instances[0].triangleCount, 2) << tick;
    }
  }
}

TEST(PanelKind, gives_each_layer_its_bias) {
  writers::Bytes picture = {'V', 'K', 'I', '1'};
  for (int v : {2, 2, 0, 0}) writers::putU16(picture, static_cast<std::uint16_t>(v));
  for (int i = 0; i < 12; ++i) picture.push_back(90);
  PanelScene s({{"top", "panel", "", shownNow() + nums("bias", {10 * kOne}) + fill(10, 10, 10)},
                {"b", "panel", "top", names("action", {"go"}) + fill(20, 20, 20)},
                {"l", "label", "b", text("text", "ab")},
                {"f", "field", "b", nums("active", {1})},
                {"p", "picture", "b", names("image", {"pic"}) + size(20, 20)}});
  // The bytes are added to the library under the name that the picture's image property gives.
  s.scene.library.add("pic"_h, picture.data(), picture.size());
  ASSERT_TRUE(s.loaded);
  s.scene.step();
  const Frame& f = s.draw();
  // The deepest element lies at depth 2: words and carets at 10 - 2 x 2 - 4, pictures 2 above.
  struct Layer {
    const char* what;
    int bias;
  };
  for (const Layer& l : {Layer{"top box", 10}, Layer{"ring", 9}, Layer{"button box", 8},
                         Layer{"words and caret", 2}, Layer{"picture", 4}}) {
    const Instance* in = withBias(f, l.bias);
    ASSERT_NE(in, nullptr) << l.what;
    EXPECT_EQ(in->flags & kUnlit, kUnlit) << l.what;
  }
  int wordsAndCaret = 0;
  for (int i = 0; i < f.instanceCount; ++i) wordsAndCaret += f.instances[i].bias == 2 ? 1 : 0;
  EXPECT_EQ(wordsAndCaret, 2);
  // The six instances are the top box, ring, button box, words, caret and picture; the words and
  // the caret share bias 2.
  EXPECT_EQ(f.instanceCount, 6);
}

}  // namespace ui_panel_tests
}  // namespace vk
