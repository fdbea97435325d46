// The panel layout on scenes built in code: sizes, sharing, placing, scrolling, crawling, grids,
// line breaking and what the tree leaves out.
#include "engine/words/ui_layout.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/engine/words/panel_scene.h"

namespace vk {
namespace ui_layout_tests {

using namespace literals;
using panel_scene::PanelScene;
using panel_scene::size;
using panel_scene::units;
using writers::EntityRow;
using writers::names;
using writers::nums;
using writers::text;
using writers::operator+;

// Checks the panel layout by loading small scenes of entity rows into a PanelScene, setting the
// space's tick, laying out from "top" and reading the placed ui::Node values. Each case in a table
// pairs a scene with a check that returns expected and actual numbers, so one loop can load, lay
// out and compare every scene. Later tests check scroll and crawl offsets, grid column counts,
// line breaking into byte ranges of a label's text, and which elements the tree drops.
struct Case {
  const char* name;
  std::vector<EntityRow> rows;
  u32 tick = 0;
  // Each expected value next to what the layout gave.
  std::function<std::vector<std::pair<i64, i64>>(PanelScene&)> check;
};

TEST(PanelLayout, sizes_shares_and_places_as_a_box_model) {
  const Case cases[] = {
      {"a column fits its padding, gap and children, centred across",
       {{"top", "panel", "",
         nums("padding", {units(10), units(20)}) + nums("gap", {units(5)}) +
             names("align", {"centre"})},
        {"a", "panel", "top", size(100, 30)},
        {"b", "panel", "top", size(50, 40)}},
       0,
       [](PanelScene& s) -> std::vector<std::pair<i64, i64>> {
         // Width 140 is the wider child's 100 plus 20 on each side, and height 95 is 30 + 5 + 40
         // plus 10 above and 10 below, so padding's first number applies vertically and its second
         // sideways. Centred across, b sits at 20 + (100 - 50) / 2 = 45, and it sits 10 + 30 + 5 =
         // 45 down.
         const ui::Node& top = *s.node("top");
         return {{top.width, units(140)},
                 {top.height, units(95)},
                 {s.node("b")->x, units(45)},
                 {s.node("b")->y, units(45)}};
       }},
      {"two pictures that grow share what a row leaves",
       {{"top", "panel", "",
         names("direction", {"row"}) + nums("gap", {units(10)}) + nums("width", {units(300)})},
        {"a", "panel", "top", size(50, 10)},
        {"b", "panel", "top", size(70, 10)},
        {"p", "picture", "top", names("image", {"gone"}) + names("width", {"grow"})},
        {"q", "picture", "top", names("image", {"gone"}) + names("width", {"grow"})}},
       0,
       [](PanelScene& s) -> std::vector<std::pair<i64, i64>> {
         // The row leaves 300 - 50 - 70 - 3 × 10 = 150 units, which the two grow pictures share
         // evenly at 75 each; q starts after a, b, p and three gaps, at 225.
         return {{s.node("p")->width, units(75)},
                 {s.node("q")->width, units(75)},
                 {s.node("q")->x, units(50 + 70 + 75 + 30)}};
       }},
      {"between spreads three children over the spare room",
       {{"top", "panel", "",
         names("direction", {"row"}) + names("justify", {"between"}) + nums("width", {units(100)})},
        {"a", "panel", "top", size(20, 10)},
        {"b", "panel", "top", size(20, 10)},
        {"c", "panel", "top", size(20, 10)}},
       0,
       [](PanelScene& s) -> std::vector<std::pair<i64, i64>> {
         // Three 20-unit children leave 40 of the 100 units, split into two gaps of 20, so they
         // start at 0, 40 and 80, and the last one ends flush with the row's end.
         return {{s.node("a")->x, 0}, {s.node("b")->x, units(40)}, {s.node("c")->x, units(80)}};
       }},
      {"between puts a single child at the start",
       {{"top", "panel", "",
         names("direction", {"row"}) + names("justify", {"between"}) + nums("width", {units(100)})},
        {"a", "panel", "top", size(20, 10)}},
       0,
       [](PanelScene& s) -> std::vector<std::pair<i64, i64>> {
         // With one child there is no gap to spread the room into, and the child stays at 0
         // instead of being centred.
         return {{s.node("a")->x, 0}};
       }},
  };
  for (const Case& c : cases) {
    PanelScene s(c.rows);
    ASSERT_TRUE(s.loaded) << c.name;
    // The tick is set before the layout because scroll and crawl offsets are read from it.
    s.space().tick = c.tick;
    s.layout("top");
    const auto pairs = c.check(s);
    for (std::size_t i = 0; i < pairs.size(); ++i) {
      EXPECT_EQ(pairs[i].first, pairs[i].second) << c.name << ", value " << i;
    }
  }
}

// A 100-unit row holding children of the given widths, with its own properties.
std::vector<EntityRow> row(writers::Bytes props, std::initializer_list<double> widths) {
  // The caller's properties come after the row's own direction and width; only four child names
  // exist, so callers pass at most four widths.
  std::vector<EntityRow> rows = {
      {"top", "panel", "", names("direction", {"row"}) + nums("width", {units(100)}) + props}};
  static const char* kNames[] = {"a", "b", "c", "d"};
  int i = 0;
  for (double w : widths) rows.push_back({kNames[i++], "panel", "top", size(w, 10)});
  return rows;
}

TEST(PanelLayout, scrolls_and_crawls_along_the_content) {
  struct Scroll {
    const char* name;
    writers::Bytes props;
    std::initializer_list<double> widths;
    u32 tick;
    Num firstX;
  };
  // Both children are 100 wide in a 100-unit row, so the content runs 200 and can scroll by at
  // most 100. Short content of 30 + 20 = 50, scrolled from the end, starts at 100 - 50 = 50.
  const Scroll cases[] = {
      {"scroll 30 moves the content back 30",
       nums("scroll", {units(30)}),
       {100, 100},
       0,
       units(-30)},
      {"scroll 500 stops at the content's end",
       nums("scroll", {units(500)}),
       {100, 100},
       0,
       units(-100)},
      {"scrolled from the end, 0 shows the end",
       names("scrollFrom", {"end"}),
       {100, 100},
       0,
       units(-100)},
      {"short content scrolled from the end sits at the end",
       names("scrollFrom", {"end"}),
       {30, 20},
       0,
       units(50)},
      {"a crawl starts at the far edge", nums("crawl", {units(60)}), {100, 100}, 0, units(100)},
      {"a crawl moves its speed in a second",
       nums("crawl", {units(60)}),
       {100, 100},
       60,
       units(40)},
      {"a crawl comes round again", nums("crawl", {units(60)}), {100, 100}, 300, units(100)},
      {"a crawl's sign does not turn it", nums("crawl", {units(-60)}), {100, 100}, 60, units(40)},
  };
  // A crawl of 60 moves 60 units in 60 ticks, from 100 to 40. After 300 ticks it is back at 100,
  // which fits a loop of 300 units: the content's 200 plus the row's 100.
  for (const Scroll& c : cases) {
    PanelScene s(row(c.props, c.widths));
    ASSERT_TRUE(s.loaded) << c.name;
    s.space().tick = c.tick;
    s.layout("top");
    EXPECT_EQ(s.node("a")->x, c.firstX) << c.name;
    // Each scrolled or crawling row clips its children, even when nothing passes its edge.
    EXPECT_EQ(s.node("a")->clipped, 1) << c.name;
  }
}

TEST(PanelLayout, grids_fill_rows_and_keep_them_even) {
  struct Grid {
    const char* name;
    writers::Bytes props;
    i32 columns;
    Num lastX, lastY;  // the fourth child
  };
  // Every case has four children 20 by 10, so a fourth child at y 10 means a second row. A cell of
  // 300 in 700 allows 2 columns of 350, so d stands at 350. A cell of 200 would allow 3 columns,
  // yet the count drops to 2 so that four children fill two even rows; with no cell, 3 columns
  // keep rows of 3 and 1. At the cap of 64 columns all four children share one row, and d stands
  // at 3 × 20 = 60.
  const Grid cases[] = {
      {"three columns give rows of 3 and 1", nums("columns", {units(3)}), 3, 0, units(10)},
      {"a cell of 300 in 700 gives two rows of two",
       nums("columns", {units(3)}) + nums("cell", {units(300)}) + nums("width", {units(700)}), 2,
       units(350), units(10)},
      {"a cell that allows three still gives two rows of two",
       nums("columns", {units(3)}) + nums("cell", {units(200)}) + nums("width", {units(700)}), 2,
       units(350), units(10)},
      {"2.5 columns read as 3", nums("columns", {units(2.5)}), 3, 0, units(10)},
      {"100 columns read as 64", nums("columns", {units(100)}), 64, units(60), 0},
  };
  for (const Grid& c : cases) {
    std::vector<EntityRow> rows = {{"top", "panel", "", c.props}};
    for (const char* n : {"a", "b", "c", "d"}) rows.push_back({n, "panel", "top", size(20, 10)});
    PanelScene s(rows);
    ASSERT_TRUE(s.loaded) << c.name;
    s.layout("top");
    EXPECT_EQ(s.node("top")->columns, c.columns) << c.name;
    EXPECT_EQ(s.node("d")->x, c.lastX) << c.name;
    EXPECT_EQ(s.node("d")->y, c.lastY) << c.name;
  }
}

TEST(PanelLayout, breaks_words_into_lines) {
  struct Words {
    const char* name;
    std::string words;
    writers::Bytes props;
    std::vector<std::string> lines;
  };
  std::string many;
  // 300 lines of "a\n" run past the 250-line cap checked below.
  for (int i = 0; i < 300; ++i) many += "a\n";
  // A width of 60 holds "aa bb" but not "aa bb cc". A word wider than the line keeps a line of its
  // own and is not split. A final newline ends the last line without opening an empty one.
  const Words cases[] = {
      {"wraps after the second word",
       "aa bb cc",
       nums("wrap", {1}) + nums("width", {units(60)}),
       {"aa bb", "cc"}},
      {"an over-wide word stays whole",
       "aaaa b",
       nums("wrap", {1}) + nums("width", {units(10)}),
       {"aaaa", "b"}},
      {"without wrap only newlines break",
       "aa bb\ncc",
       nums("width", {units(10)}),
       {"aa bb", "cc"}},
      {"two newlines make an empty line, a last one none", "a\n\nb\n", {}, {"a", "", "b"}},
      {"a newline while wrapping keeps the next line's spaces",
       "a\n b",
       nums("wrap", {1}) + nums("width", {units(100)}),
       {"a", " b"}},
  };
  for (const Words& c : cases) {
    PanelScene s({{"top", "panel"}, {"l", "label", "top", text("text", c.words) + c.props}});
    ASSERT_TRUE(s.loaded) << c.name;
    s.layout("top");
    const ui::Node& n = *s.node("l");
    ASSERT_EQ(n.lineCount, c.lines.size()) << c.name;
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
      // Lines are half-open byte ranges into the node's text, so a newline lies outside both the
      // line before it and the line after it.
      EXPECT_EQ(std::string(n.text + n.lineStarts[i], n.text + n.lineEnds[i]), c.lines[i])
          << c.name << ", line " << i;
    }
  }

  PanelScene s({{"top", "panel"}, {"l", "label", "top", text("text", many)}});
  s.layout("top");
  EXPECT_EQ(s.node("l")->lineCount, 250) << "lines past 250 are dropped";
  // Height grows by 24 units for each kept line, so the dropped lines add nothing.
  EXPECT_EQ(s.node("l")->height, units(24 * 250));
}

TEST(PanelLayout, the_longest_label_a_scene_holds_lays_out_within_its_text) {
  // An entity's properties hold under 64 KiB, so no text reaches the layout's 65,535-byte
  // limit; the longest one is laid out and, under the address sanitizer, read no further.
  std::string words;
  while (words.size() < 65400) words += "ab ";
  // "ab " repeated 21,800 times is exactly 65,400 bytes, which wraps at width 30 into far more
  // than 250 lines.
  PanelScene s({{"top", "panel"},
                {"l", "label", "top",
                 text("text", words) + nums("wrap", {1}) + nums("width", {units(30)})}});
  ASSERT_TRUE(s.loaded);
  s.layout("top");
  const ui::Node& n = *s.node("l");
  // textBytes equals the whole string, so none of the text was cut even though the lines stop at
  // 250.
  EXPECT_EQ(n.textBytes, words.size());
  EXPECT_EQ(n.lineCount, 250);
  // The last kept line holds "ab" without the space that follows it.
  EXPECT_EQ(std::string(n.text + n.lineStarts[249], n.text + n.lineEnds[249]), "ab");
}

TEST(PanelLayout, leaves_out_what_takes_no_room_and_looks_through_groups) {
  // Five nodes remain: top, a, in, gone and b. The group g takes no node, hid takes its child
  // under along with it, and bare drops out. b then starts after a's 10, in's 20 and the missing
  // picture's 200, with no gap because none is set, so the picture's height of 150 is 0.75 of that
  // 200.
  std::vector<EntityRow> rows = {
      {"top", "panel", "", names("direction", {"row"})},
      {"a", "panel", "top", size(10, 10)},
      {"g", "group", "top"},
      {"in", "panel", "g", size(20, 10)},
      {"hid", "panel", "top", size(30, 10) + nums("hidden", {1})},
      {"under", "panel", "hid", size(30, 10)},
      {"bare", "picture", "top"},
      {"gone", "picture", "top", names("image", {"gone"})},
      {"b", "panel", "top", size(40, 10)},
  };
  PanelScene s(rows);
  ASSERT_TRUE(s.loaded);
  s.layout("top");
  EXPECT_EQ(s.tree->count, 5);
  EXPECT_EQ(s.node("in")->x, units(10)) << "what is in a group takes the group's place";
  EXPECT_EQ(s.node("hid"), nullptr);
  EXPECT_EQ(s.node("under"), nullptr);
  EXPECT_EQ(s.node("bare"), nullptr) << "a picture with no image takes no room";
  EXPECT_EQ(s.node("gone")->height, units(150)) << "a missing picture is 0.75 as high as wide";
  EXPECT_EQ(s.node("b")->x, units(10 + 20 + 200));
}

TEST(PanelLayout, groups_deeper_than_eight_contribute_nothing) {
  for (int depth : {1, 8, 9}) {
    std::vector<EntityRow> rows = {{"top", "panel"}};
    std::vector<std::string> groupNames;
    for (int i = 0; i < depth; ++i) groupNames.push_back("g" + std::to_string(i));
    for (int i = 0; i < depth; ++i) {
      rows.push_back(
          {groupNames[i], "group", i == 0 ? std::string_view("top") : groupNames[i - 1]});
    }
    rows.push_back({"deep", "panel", groupNames.back(), size(10, 10)});
    PanelScene s(rows);
    ASSERT_TRUE(s.loaded);
    s.layout("top");
    EXPECT_EQ(s.node("deep") != nullptr, depth <= 8) << depth << " groups";
  }
}

TEST(PanelLayout, the_1025th_element_is_left_out) {
  // 1,100 children plus top pass the tree's 1,024 nodes. Top takes one node, so e0 to e1022 fit
  // and e1023 onward are dropped.
  std::vector<std::string> names(1100);
  std::vector<EntityRow> rows = {{"top", "panel"}};
  for (std::size_t i = 0; i < names.size(); ++i) {
    names[i] = "e" + std::to_string(i);
    rows.push_back({names[i], "panel", "top", size(1, 1)});
  }
  PanelScene s(rows);
  ASSERT_TRUE(s.loaded);
  s.layout("top");
  EXPECT_EQ(s.tree->count, 1024);
  EXPECT_NE(s.node(names[1022]), nullptr);
  EXPECT_EQ(s.node(names[1023]), nullptr);
  // Without a direction the children stack downward with no gap, so 1,023 kept children, each one
  // unit high, give a height of 1,023.
  EXPECT_EQ(s.node("top")->height, units(1023));
}

}  // namespace ui_layout_tests
}  // namespace vk
