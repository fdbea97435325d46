// The cascade: specificity, inline style, document order, inheritance, and the selectors
// pages use, checked on the computed values of a loaded page.
#include <gtest/gtest.h>

#include "tests/shells/desktop/pages/rml/page_fixture.h"

namespace Rml::cascade_tests {
namespace {

using page_fixture::page;

// Looks up the element and returns its computed colour; a missing id gives the value {1, 2, 3, 4},
// which no expectation here uses, so a lookup that fails makes the comparison fail instead of
// dereferencing null.
Colourb colourOf(ElementDocument* document, const char* id) {
  Element* e = document->GetElementById(id);
  return e != nullptr ? e->GetComputedValues().color : Colourb{1, 2, 3, 4};
}

// Each div sits where two or more rules compete, and each expectation names the rule that has to
// win.
TEST(PageCascade, specificity_inline_style_order_and_inheritance_decide) {
  page_fixture::Engine engine;
  ElementDocument* document = engine.load(page(
      R"~(<div id="byid" class="c">x</div>)~"
      R"~(<div id="inline" class="c" style="color:#00f">x</div>)~"
      R"~(<div id="later" class="d">x</div>)~"
      R"~(<div id="parent" style="color:#0f0;background:#f00"><span id="child">x</span></div>)~",
      "#byid{color:#f00} .c{color:#0f0} .d{color:#f00} .d{color:#ff0} #inline{color:#f00}"));
  ASSERT_NE(document, nullptr);
  engine.frame();
  // byid matches both #byid (red) and .c (green); the id rule wins even though .c comes after it
  // in the sheet.
  EXPECT_EQ(colourOf(document, "byid"), (Colourb{255, 0, 0, 255})) << "id beats class";
  // inline matches .c, #inline (red) and its own style attribute (blue); the style attribute
  // outranks even the id selector.
  EXPECT_EQ(colourOf(document, "inline"), (Colourb{0, 0, 255, 255})) << "inline beats id";
  // Both .d rules have equal specificity, so the second one, yellow, wins.
  EXPECT_EQ(colourOf(document, "later"), (Colourb{255, 255, 0, 255})) << "later rule wins";
  // No rule names the span, so it takes the green from its parent's inline style.
  EXPECT_EQ(colourOf(document, "child"), (Colourb{0, 255, 0, 255})) << "color inherits";
  // The parent's red background does not reach the span, which keeps a background alpha of 0.
  EXPECT_EQ(document->GetElementById("child")->GetComputedValues().background_color.alpha, 0)
      << "background does not";
}

TEST(PageCascade, a_class_given_to_an_ancestor_restyles_what_its_selectors_reach) {
  page_fixture::Engine engine;
  ElementDocument* document = engine.load(
      page(R"~(<div id="outer"><p id="inner">x</p></div>)~", "p{color:#000} .on p{color:#f00}"));
  ASSERT_NE(document, nullptr);
  engine.frame();
  // Before any class is set, only the plain p rule matches, so the text is black.
  EXPECT_EQ(colourOf(document, "inner"), (Colourb{0, 0, 0, 255}));
  // The class changes nothing of the outer box's own values.
  document->GetElementById("outer")->SetClass("on", true);
  engine.frame();
  // With .on on the ancestor, the more specific `.on p` now matches the paragraph and turns it
  // red.
  EXPECT_EQ(colourOf(document, "inner"), (Colourb{255, 0, 0, 255}));
  // Clearing the whole class attribute has to remove .on as well, and the paragraph goes back to
  // black.
  document->GetElementById("outer")->SetAttribute("class", "");
  engine.frame();
  EXPECT_EQ(colourOf(document, "inner"), (Colourb{0, 0, 0, 255}));
}

// Unstyled values are 16 px, weight 400 and upright. p1 is the first child, so it is 20 px, and as
// position 1 it matches 2n+1 and is bold. p3 is at position 3, so it is bold, and its press
// attribute makes it red. p4 is the last child, so it is italic.
TEST(PageCascade, structural_and_attribute_selectors_match_as_css_says) {
  page_fixture::Engine engine;
  ElementDocument* document = engine.load(page(
      R"~(<div id="list"><p id="p1">a</p><p id="p2">b</p><p id="p3" press="go">c</p><p id="p4">d</p></div>)~"
      R"~(<div id="outer"><div id="inner"><span id="deep">x</span></div></div><p id="after">y</p>)~",
      "p{color:#000} p:first-child{font-size:20px} p:nth-child(2n+1){font-weight:bold}"
      "[press]{color:#f00} p:last-child{font-style:italic} #outer span{color:#0f0}"
      "#outer > span{color:#00f} #outer + p{color:#ff0} #list ~ p{font-size:30px}"));
  ASSERT_NE(document, nullptr);
  engine.frame();
  struct Case {
    const char* id;
    float size;
    int weight;
    bool italic;
    Colourb colour;
  };
  const Case cases[] = {
      {"p1", 20, 700, false, {0, 0, 0, 255}},     {"p2", 16, 400, false, {0, 0, 0, 255}},
      {"p3", 16, 700, false, {255, 0, 0, 255}},   {"p4", 16, 400, true, {0, 0, 0, 255}},
      {"deep", 16, 400, false, {0, 255, 0, 255}}, {"after", 30, 700, true, {255, 255, 0, 255}},
  };
  for (const Case& c : cases) {
    const auto& v = document->GetElementById(c.id)->GetComputedValues();
    EXPECT_FLOAT_EQ(v.font_size, c.size) << c.id;
    EXPECT_EQ(v.font_weight, c.weight) << c.id;
    EXPECT_EQ(v.italic, c.italic) << c.id;
    EXPECT_EQ(v.color, c.colour) << c.id;
  }
}

TEST(PageCascade, values_read_in_every_unit_and_colour_form) {
  // The vw and vh numbers below imply a 400 by 200 viewport, and the dp numbers imply a density
  // ratio of 2.
  page_fixture::Engine engine(400, 200, 2);
  ElementDocument* document = engine.load(page(
      R"~(<div id="a" style="font-size:10px;width:3em;height:2rem;margin-left:10vw;margin-top:10vh;)~"
      R"~(padding-left:5dp;color:rgb(255,0,0)"></div>)~"
      R"~(<div id="b" style="color:rgba(0,0,255,0.5);background-color:hsl(120,100%,50%)"></div>)~"
      R"~(<div id="c" style="color:#0f08;background-color:#11223344;border-color:orange"></div>)~"));
  ASSERT_NE(document, nullptr);
  engine.frame();
  const auto& a = document->GetElementById("a")->GetComputedValues();
  // 3em at the element's own 10 px font size gives 30.
  EXPECT_FLOAT_EQ(a.width.value, 30);
  EXPECT_FLOAT_EQ(a.height.value, 32 * 2);  // the body's 16dp at a ratio of 2
  // margin[3] is the left margin: 10vw of 400 gives 40. margin[0] is the top margin: 10vh of 200
  // gives 20.
  EXPECT_FLOAT_EQ(a.margin[3].value, 40);
  EXPECT_FLOAT_EQ(a.margin[0].value, 20);
  // 5dp at a ratio of 2 gives 10 px.
  EXPECT_FLOAT_EQ(a.padding[3].value, 10);
  EXPECT_EQ(a.color, (Colourb{255, 0, 0, 255}));
  const auto& b = document->GetElementById("b")->GetComputedValues();
  // An alpha of 0.5 becomes 128, since 127.5 rounds up.
  EXPECT_EQ(b.color, (Colourb{0, 0, 255, 128}));
  // hsl(120, 100%, 50%) is pure green.
  EXPECT_EQ(b.background_color, (Colourb{0, 255, 0, 255}));
  const auto& c = document->GetElementById("c")->GetComputedValues();
  // The four-digit hex form doubles each digit, so its last digit 8 becomes an alpha of 0x88.
  EXPECT_EQ(c.color, (Colourb{0, 255, 0, 0x88}));
  EXPECT_EQ(c.background_color, (Colourb{0x11, 0x22, 0x33, 0x44}));
  // The named colour orange gives 255, 165, 0.
  EXPECT_EQ(c.border_color[0], (Colourb{255, 165, 0, 255}));
}

}  // namespace
}  // namespace Rml::cascade_tests
