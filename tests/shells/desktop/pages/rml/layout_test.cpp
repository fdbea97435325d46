// Pages laid out and drawn: block boxes, flex rows, alignment, absolute boxes, tables, centred
// text, units, and a rounded clip, measured in the raster's pixels and the boxes' places.
#include <gtest/gtest.h>

#include <array>

#include "tests/shells/desktop/pages/rml/page_fixture.h"

namespace Rml::layout_tests {
namespace {

using page_fixture::page;

// Where an element sits and how big it is: x and y from its absolute offset, w and h from its box
// size. In the flex cases a negative h means the height is not checked.
struct Placed {
  float x, y, w, h;
};
Placed placed(Element* e) {
  const Vector2f at = e->GetAbsoluteOffset();
  return {at.x, at.y, e->GetBox().size.x, e->GetBox().size.y};
}

// A 100 x 50 box with a 10 px margin covers columns 10 to 109 and rows 10 to 59. The probes take
// its two far corners and one pixel past three of its edges, where alpha 0 means nothing was
// drawn.
TEST(PageLayout, a_block_with_a_margin_fills_its_box) {
  page_fixture::Engine engine;
  ASSERT_NE(engine.load(
                page(R"(<div style="width:100px;height:50px;margin:10px;background:#f00"></div>)")),
            nullptr);
  engine.frame();
  EXPECT_EQ(engine.at(10, 10), (std::array<int, 4>{255, 0, 0, 255}));
  // 109 = 10 + 100 - 1 and 59 = 10 + 50 - 1, the last pixel inside on each axis.
  EXPECT_EQ(engine.at(109, 59), (std::array<int, 4>{255, 0, 0, 255}));
  EXPECT_EQ(engine.at(110, 30)[3], 0);
  EXPECT_EQ(engine.at(50, 60)[3], 0);
  EXPECT_EQ(engine.at(9, 30)[3], 0);
}

TEST(PageLayout, flex_rows_grow_space_wrap_and_align) {
  struct Case {
    const char* name;
    const char* row;
    const char* items[4];
    std::vector<Placed> wanted;
  };
  // With no widths of their own, grow 1, 2, 1 shares 400 px as 100, 200, 100. Three 50 px items
  // leave 250 px, split into two gaps of 125, so x = 0, 175, 350. Three 120 px items fit in 400
  // px, but a fourth wraps to y = 30. A 20 px item in a 100 px row is centred at (100 - 20) / 2 =
  // 40.
  const Case cases[] = {
      {"grow 1, 2, 1",
       "display:flex;width:400px",
       {"flex-grow:1", "flex-grow:2", "flex-grow:1", nullptr},
       {{0, 0, 100, -1}, {100, 0, 200, -1}, {300, 0, 100, -1}}},
      {"space-between",
       "display:flex;width:400px;justify-content:space-between",
       {"width:50px", "width:50px", "width:50px", nullptr},
       {{0, 0, 50, -1}, {175, 0, 50, -1}, {350, 0, 50, -1}}},
      {"wrap",
       "display:flex;width:400px;flex-wrap:wrap",
       {"width:120px;height:30px", "width:120px;height:30px", "width:120px;height:30px",
        "width:120px;height:30px"},
       {{0, 0, 120, 30}, {120, 0, 120, 30}, {240, 0, 120, 30}, {0, 30, 120, 30}}},
      {"align-items center",
       "display:flex;width:400px;height:100px;align-items:center",
       {"width:20px;height:20px", nullptr, nullptr, nullptr},
       {{0, 40, 20, 20}}},
  };
  for (const Case& c : cases) {
    page_fixture::Engine engine;
    std::string items;
    // The items array always has four slots. A nullptr slot adds no item, so a case may have
    // fewer.
    for (const char* item : c.items) {
      if (item != nullptr)
        items += std::string("<div class=\"item\" style=\"") + item + "\"></div>";
    }
    ElementDocument* document = engine.load(
        page(std::string("<div id=\"row\" style=\"") + c.row + "\">" + items + "</div>"));
    ASSERT_NE(document, nullptr) << c.name;
    engine.frame();
    Element* row = document->GetElementById("row");
    ASSERT_NE(row, nullptr);
    int index = 0;
    for (int i = 0; i < row->GetNumChildren(); ++i) {
      Element* item = row->GetChild(i);
      // Only element children are compared, so index counts items and skips text nodes.
      if (item->IsText()) continue;
      // If there are more element children than wanted, the case ends here, before c.wanted is
      // read past its end.
      ASSERT_LT(index, static_cast<int>(c.wanted.size())) << c.name;
      const Placed want = c.wanted[static_cast<std::size_t>(index++)];
      const Placed got = placed(item);
      EXPECT_NEAR(got.x, want.x, 1) << c.name << " item " << index;
      EXPECT_NEAR(got.y, want.y, 1) << c.name << " item " << index;
      EXPECT_NEAR(got.w, want.w, 1) << c.name << " item " << index;
      if (want.h >= 0) {
        EXPECT_NEAR(got.h, want.h, 1) << c.name << " item " << index;
      }
    }
    // Catches the other way round: fewer items laid out than the case wanted.
    EXPECT_EQ(index, static_cast<int>(c.wanted.size())) << c.name;
  }
}

// In the default 512 x 512 context, a 30 x 20 box at right 0, bottom 0 covers columns 482 to 511
// and rows 492 to 511, since 512 - 30 = 482 and 512 - 20 = 492.
TEST(PageLayout, an_absolute_box_at_right_and_bottom_touches_the_corner) {
  page_fixture::Engine engine;
  ASSERT_NE(
      engine.load(page(
          R"(<div style="position:absolute;right:0;bottom:0;width:30px;height:20px;background:#0f0"></div>)")),
      nullptr);
  engine.frame();
  EXPECT_EQ(engine.at(511, 511), (std::array<int, 4>{0, 255, 0, 255}));
  EXPECT_EQ(engine.at(482, 492), (std::array<int, 4>{0, 255, 0, 255}));
  EXPECT_EQ(engine.at(481, 492)[3], 0);
  EXPECT_EQ(engine.at(482, 491)[3], 0);
}

// The two cells' content is 100 and 300 px wide, which sums to exactly the table's 400 px. So each
// cell takes its content's width, and b starts where a ends.
TEST(PageLayout, a_table_row_splits_its_width_by_content) {
  page_fixture::Engine engine;
  ElementDocument* document = engine.load(page(
      R"(<table style="width:400px"><tr><td id="a"><div style="width:100px;height:10px"></div></td>)"
      R"(<td id="b"><div style="width:300px;height:10px"></div></td></tr></table>)"));
  ASSERT_NE(document, nullptr);
  engine.frame();
  const Placed a = placed(document->GetElementById("a"));
  const Placed b = placed(document->GetElementById("b"));
  EXPECT_NEAR(a.x, 0, 1);
  EXPECT_NEAR(a.w, 100, 1);
  EXPECT_NEAR(b.x, 100, 1);
  EXPECT_NEAR(b.w, 300, 1);
}

TEST(PageLayout, centred_text_is_centred_and_lines_break_at_spaces) {
  page_fixture::Engine engine;
  ElementDocument* document =
      engine.load(page(R"(<div id="c" style="width:400px;text-align:center;color:#fff">Zoket</div>)"
                       R"(<div id="w" style="width:60px">one two three four</div>)"));
  ASSERT_NE(document, nullptr);
  engine.frame();
  // The drawn text's ink lies evenly about the middle.
  int left = 512, right = -1;
  // Scans the top 20 rows across #c's 400 px. The alpha threshold of 64 leaves out faint
  // anti-aliased edge pixels.
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 400; ++x) {
      if (engine.at(x, y)[3] > 64) {
        left = std::min(left, x);
        right = std::max(right, x);
      }
    }
  }
  ASSERT_GE(right, 0);
  // The middle of the ink's extent must lie within 3 px of 200, half of #c's width.
  EXPECT_NEAR((left + right) / 2.0, 200, 3);
  // The first child of #w is its text, and its fragments are the pieces it was laid out in. At 60
  // px the test expects at least two lines, each no wider than the box plus half a pixel.
  Element* words = document->GetElementById("w")->GetChild(0);
  EXPECT_GE(words->state.fragments.size(), 2u);
  for (const TextFragment& f : words->state.fragments) EXPECT_LE(f.width, 60.5f) << f.text;
}

// The ratio 512 / 1000 = 0.512 scales the default sheet's 16dp body font to 16 x 0.512 = 8.192 px.
TEST(PageLayout, density_independent_pixels_scale_the_body_text) {
  page_fixture::Engine engine(512, 512, 512.0f / 1000.0f);
  ElementDocument* document = engine.load(page("<p>text</p>"));
  ASSERT_NE(document, nullptr);
  engine.frame();
  EXPECT_FLOAT_EQ(engine.context->GetDensityIndependentPixelRatio(), 0.512f);
  EXPECT_NEAR(document->GetComputedValues().font_size, 8.192f, 1e-4);
}

// A green square holds a clipping box with a 20 px radius, which holds a red square of the same
// size, so red may show only inside the rounded outline.
TEST(PageLayout, overflow_hidden_with_a_radius_clips_a_child_at_the_corner) {
  page_fixture::Engine engine;
  ASSERT_NE(engine.load(page(
                R"(<div style="width:100px;height:100px;background:#0f0">)"
                R"(<div style="width:100px;height:100px;overflow:hidden;border-radius:20px">)"
                R"(<div style="width:100px;height:100px;background:#f00"></div></div></div>)")),
            nullptr);
  engine.frame();
  // 5 px in from the corner on the diagonal lies outside the corner's curve: what is behind
  // shows there, not the child.
  EXPECT_EQ(engine.at(5, 5), (std::array<int, 4>{0, 255, 0, 255}));
  // The far corner mirrors (5, 5): 99 - 94 = 5 px in from each far edge.
  EXPECT_EQ(engine.at(94, 94), (std::array<int, 4>{0, 255, 0, 255}));
  // At (10, 10) the distance to the curve's centre at (20, 20) is about 14.1, under the 20 px
  // radius, so the child shows.
  EXPECT_EQ(engine.at(10, 10), (std::array<int, 4>{255, 0, 0, 255}));
  EXPECT_EQ(engine.at(50, 50), (std::array<int, 4>{255, 0, 0, 255}));
  // Between the corners the edge is straight, so even one pixel in, nothing is clipped.
  EXPECT_EQ(engine.at(50, 1), (std::array<int, 4>{255, 0, 0, 255}));
}

}  // namespace
}  // namespace Rml::layout_tests
