// The pointer: the element under a point is the one drawn last there, a text is hit as its
// element, and moving and pressing give :hover and :active until leaving and releasing.
#include <gtest/gtest.h>

#include "tests/shells/desktop/pages/rml/page_fixture.h"

namespace Rml::pointer_tests {
namespace {

using page_fixture::page;

// The nearest "press" attribute from the element up.
std::string pressOf(const Element* e) {
  // Walks from e up through its parents and returns the first press attribute found, or "(none)"
  // when there is none or e is null.
  for (; e != nullptr; e = e->GetParentNode()) {
    if (const String* press = e->FindAttribute("press")) return *press;
  }
  return "(none)";
}

// Names a hit element by its id, or by its tag when it has no id, so the body reads as "body" and
// a miss as "(null)".
std::string idOf(const Element* e) {
  if (e == nullptr) return "(null)";
  return e->GetId().empty() ? e->GetTagName() : e->GetId();
}

TEST(PagePointer, the_element_drawn_last_under_a_point_is_hit) {
  page_fixture::Engine engine(200, 200);
  ElementDocument* document = engine.load(page(
      "<div id=\"go\" press=\"go\" style=\"height:60px\"><span id=\"word\">Go there</span></div>"
      "<div id=\"flow\" style=\"height:60px;background:#00f\"></div>"
      "<div id=\"over\" style=\"position:absolute;left:0;top:70px;width:50px;height:20px\"></div>"
      "<div id=\"under\" style=\"position:absolute;z-index:-1;left:150px;top:70px;width:40px;"
      "height:20px\"></div>"
      "<div id=\"clip\" style=\"position:absolute;left:100px;top:130px;width:40px;height:40px;"
      "overflow:hidden\"><div id=\"inner\" style=\"width:100px;height:10px\"></div></div>"
      "<div id=\"gone\" style=\"display:none;height:200px\"></div>"));
  ASSERT_NE(document, nullptr);
  engine.frame();
  const Vector2f word = document->GetElementById("word")->GetAbsoluteOffset();
  struct Case {
    const char* name;
    Vector2f point;
    const char* id;
  };
  // go fills rows 0 to 60 and flow fills 60 to 120. (10, 80) is inside both flow and over, and the
  // positioned box wins. (160, 80) is inside flow and under, where z-index -1 puts under behind.
  // The clip box ends at x 140, so inner is cut off at 160. (20, 190) lies below the flow, where
  // gone takes no space.
  const Case cases[] = {
      {"text in a span", {word.x + 4, word.y + 8}, "word"},
      {"beside the span, in its block", {150, 30}, "go"},
      {"a positioned box over the flow", {10, 80}, "over"},
      {"the flow over a negative z-index", {160, 80}, "flow"},
      {"inside a clipping box", {120, 135}, "inner"},
      {"clipped away", {160, 135}, "body"},
      {"outside every element", {20, 190}, "body"},
      {"outside the document", {250, 20}, "(null)"},
      {"left of the document", {-1, 20}, "(null)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(idOf(engine.context->GetElementAtPoint(c.point)), c.id) << c.name;
  }
  // From the span, the walk reaches the go div's press attribute.
  EXPECT_EQ(pressOf(engine.context->GetElementAtPoint({word.x + 4, word.y + 8})), "go");
}

TEST(PagePointer, hover_follows_the_pointer_and_active_the_button) {
  page_fixture::Engine engine(100, 100);
  ElementDocument* document =
      engine.load(page("<div id=\"box\"><div id=\"in\"></div></div>",
                       "#box{width:50px;height:50px;background:#00f} #box:hover{background:#0f0}"
                       " #box:active{background:#f00} #in{width:10px;height:10px}"));
  ASSERT_NE(document, nullptr);
  Element* box = document->GetElementById("box");
  Element* in = document->GetElementById("in");
  // Draws a frame and names the dominant channel at (30, 30): r, g or b, or ? when none is above
  // 200.
  const auto colour = [&] {
    engine.frame();
    const auto p = engine.at(30, 30);
    return p[0] > 200 ? 'r' : p[1] > 200 ? 'g' : p[2] > 200 ? 'b' : '?';
  };
  EXPECT_EQ(colour(), 'b');
  engine.context->ProcessMouseMove(5, 5, 0);  // over the inner box: its parent hovers too
  EXPECT_TRUE(in->IsPseudoClassSet("hover"));
  EXPECT_EQ(colour(), 'g');
  engine.context->ProcessMouseMove(30, 30, 0);
  EXPECT_FALSE(in->IsPseudoClassSet("hover"));
  EXPECT_TRUE(box->IsPseudoClassSet("hover"));
  // Pressing button 0 while over the box adds :active, whose red rule comes after the :hover rule.
  // Releasing the button drops back to green.
  engine.context->ProcessMouseButtonDown(0, 0);
  EXPECT_EQ(colour(), 'r');
  engine.context->ProcessMouseButtonUp(0, 0);
  EXPECT_EQ(colour(), 'g');
  // Leaving the context clears :hover everywhere, the document included.
  engine.context->ProcessMouseLeave();
  EXPECT_EQ(colour(), 'b');
  EXPECT_FALSE(document->IsPseudoClassSet("hover"));
  engine.context->ProcessMouseMove(80, 80, 0);  // only the document
  EXPECT_EQ(colour(), 'b');
  EXPECT_TRUE(document->IsPseudoClassSet("hover"));
}

TEST(PagePointer, a_press_bound_from_the_model_is_found_under_the_point) {
  page_fixture::Engine engine(200, 100);
  std::string p = "go";
  // The model is created before the page loads, so the body's data-model attribute can find it.
  // The getter copies p each time it is read.
  DataModelConstructor constructor = engine.context->CreateDataModel("m");
  constructor.BindFunc("p", [&](Variant& out) { out = Variant(p); });
  DataModelHandle handle = constructor.GetModelHandle();
  std::string text = page("<div data-attr-press=\"p\"><span id=\"word\">Go</span></div>");
  // 6 is the length of "<body>". The replacement puts the model on the body, so data-attr-press
  // inside it can bind.
  text.replace(text.find("<body>"), 6, "<body data-model=\"m\">");
  ElementDocument* document = engine.load(text);
  ASSERT_NE(document, nullptr);
  engine.frame();
  const Vector2f word = document->GetElementById("word")->GetAbsoluteOffset();
  const Vector2f point = {word.x + 3, word.y + 8};
  EXPECT_EQ(idOf(engine.context->GetElementAtPoint(point)), "word");
  EXPECT_EQ(pressOf(engine.context->GetElementAtPoint(point)), "go");
  p = "stop";
  // Marking p dirty makes the next frame's update read p again and rewrite the press attribute.
  handle.DirtyVariable("p");
  engine.frame();
  EXPECT_EQ(pressOf(engine.context->GetElementAtPoint(point)), "stop");
}

}  // namespace
}  // namespace Rml::pointer_tests
