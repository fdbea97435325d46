// The pages layer's side of a page's engine: the model "zoket" reads the kept values and marks
// only the ones that changed, "truthy" reads conditions as authors mean them, complaints reach
// the page's problems, and a point finds the nearest "press" words above it.
#include "shells/desktop/pages/page_engine.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "tests/shells/desktop/pages/rml/page_fixture.h"

namespace zoket::pages::page_engine_tests {
namespace {

using Rml::Variant;

// A page whose body binds to the pages' model.
std::string boundPage(const std::string& body, const std::string& style = "") {
  // Replaces the first "<body>", six characters, with one carrying data-model="zoket", so its
  // bindings read the pages' model.
  std::string text = Rml::page_fixture::page(body, style);
  text.replace(text.find("<body>"), 6, "<body data-model=\"zoket\">");
  return text;
}

std::string textOf(Rml::ElementDocument* document, const char* id) {
  Rml::Element* e = document->GetElementById(id);
  // Returns "(none)" when the element is missing, childless, or starts with something other than
  // text, so a failed lookup reads as a mismatch.
  if (e == nullptr || e->GetNumChildren() == 0 || !e->GetChild(0)->IsText()) return "(none)";
  return static_cast<Rml::ElementText*>(e->GetChild(0))->GetText();
}

// A point just inside an element's first line, in page pixels.
Rml::Vector2f inside(Rml::ElementDocument* document, const char* id) {
  // Three pixels right and eight down from the element's top-left corner.
  const Rml::Vector2f at = document->GetElementById(id)->GetAbsoluteOffset();
  return {at.x + 3, at.y + 8};
}

// Only the first argument is read. It is false when absent or empty, when it is the text "", "0"
// or "false", a numeric zero, or false. Anything else is true, including "0.0", "False" and NaN.
TEST(PageEngine, truthy_reads_conditions_as_authors_mean_them) {
  struct Case {
    const char* name;
    Rml::VariantList arguments;
    bool truth;
  };
  const Case cases[] = {
      {"no value", {}, false},
      {"no value read", {Variant()}, false},
      {"an empty text", {Variant("")}, false},
      {"the text 0", {Variant("0")}, false},
      {"the text false", {Variant("false")}, false},
      {"the text yes", {Variant("yes")}, true},
      {"the text 0.0, not one of the three", {Variant("0.0")}, true},
      {"the text False, which is not false", {Variant("False")}, true},
      {"the number 0", {Variant(0)}, false},
      {"the float 0", {Variant(0.0f)}, false},
      {"the number 1", {Variant(1)}, true},
      {"the float 2.5", {Variant(2.5)}, true},
      {"a NaN, which is not 0", {Variant(std::numeric_limits<double>::quiet_NaN())}, true},
      {"false", {Variant(false)}, false},
      {"true", {Variant(true)}, true},
      {"extra arguments are not read", {Variant(0), Variant(1)}, false},
  };
  for (const Case& c : cases) {
    const Variant result = truthy(c.arguments);
    // The result is always a bool variant, whatever the input type.
    EXPECT_EQ(result.GetType(), Variant::BOOL) << c.name;
    EXPECT_EQ(result.Get<bool>(), c.truth) << c.name;
  }
}

TEST(PageEngine, the_model_reads_the_kept_values_and_marks_only_changed_ones) {
  Rml::page_fixture::Engine engine;
  const std::vector<std::string> names = {"n", "flag", "label"};
  std::vector<Variant> values = {Variant(3), Variant("0"), Variant("card")};
  // The model binds these names to these values. A second model of the same name in the context
  // fails.
  Rml::DataModelHandle model = makeModel(*engine.context, names, values);
  ASSERT_TRUE(model);
  EXPECT_FALSE(makeModel(*engine.context, names, values)) << "a second model of the name";
  Rml::ElementDocument* document = engine.load(boundPage(
      "<p id=\"n\">{{ n }}</p><p id=\"if\" data-if=\"flag | truthy\">x</p>"
      "<p id=\"not\" data-if=\"!(flag | truthy)\">x</p>"
      "<div style=\"width:100px;height:30px\"><span id=\"label\">{{ label }}</span></div>"));
  ASSERT_NE(document, nullptr);
  // After the first frame "n" shows 3. The text "0" in flag hides the first condition and shows
  // its negation.
  EXPECT_TRUE(engine.frame());
  EXPECT_EQ(textOf(document, "n"), "3");
  const auto shown = [&](const char* id) {
    return document->GetElementById(id)->GetComputedValues().display != Rml::Style::Display::None;
  };
  EXPECT_FALSE(shown("if"));
  EXPECT_TRUE(shown("not"));

  // keepValue stores the new value at its index and returns true when it differs, marking the
  // variable for the next frame. Setting flag to "yes" flips both conditions.
  EXPECT_TRUE(keepValue(model, names, values, 0, Variant(4)));
  EXPECT_TRUE(keepValue(model, names, values, 1, Variant("yes")));
  EXPECT_TRUE(engine.frame());
  EXPECT_EQ(textOf(document, "n"), "4");
  EXPECT_TRUE(shown("if"));
  EXPECT_FALSE(shown("not"));

  // The same values again mark nothing: nothing is laid out or drawn anew.
  const Rml::ContextWork before = engine.context->Work();
  EXPECT_FALSE(keepValue(model, names, values, 0, Variant(4)));
  EXPECT_FALSE(keepValue(model, names, values, 2, Variant("card")));
  EXPECT_FALSE(model.IsVariableDirty("n"));
  EXPECT_FALSE(engine.frame());
  EXPECT_EQ(engine.context->Work().boxes_laid_out, before.boxes_laid_out);

  // A value of another type is another value; an index past the names changes nothing.
  EXPECT_TRUE(keepValue(model, names, values, 0, Variant(4.5f)));
  EXPECT_FALSE(keepValue(model, names, values, 7, Variant(1)));
  EXPECT_TRUE(engine.frame());
  EXPECT_EQ(textOf(document, "n"), "4.5");
}

TEST(PageEngine, complaints_go_to_the_page_painted_at_most_twenty) {
  // Without a problems list, messages are dropped. With one, errors are kept up to kMaxProblems,
  // the oldest going first: of 25 faults, 0 to 4 leave, so the list runs from "fault 5" to "fault
  // 24". Info and debug messages are not kept.
  System system;
  std::vector<std::string> problems;
  system.LogMessage(Rml::Log::LT_WARNING, "outside a paint");
  EXPECT_TRUE(problems.empty());
  system.problems = &problems;
  for (int i = 0; i < 25; ++i) system.LogMessage(Rml::Log::LT_ERROR, "fault " + std::to_string(i));
  system.LogMessage(Rml::Log::LT_INFO, "information");
  system.LogMessage(Rml::Log::LT_DEBUG, "debugging");
  ASSERT_EQ(problems.size(), kMaxProblems);
  EXPECT_EQ(problems.front(), "fault 5");
  EXPECT_EQ(problems.back(), "fault 24");
  // GetElapsedTime returns the time field as the caller set it.
  system.time = 1.25;
  EXPECT_EQ(system.GetElapsedTime(), 1.25);
}

TEST(PageEngine, markup_in_a_value_gives_no_press_and_the_warning_reaches_the_problems) {
  System system;
  std::vector<std::string> problems;
  Rml::page_fixture::Engine engine(200, 200);
  // The interface is set and the list given before the document loads, so the warning logged for
  // data-rml reaches the list.
  Rml::SetSystemInterface(&system);
  system.problems = &problems;
  const std::vector<std::string> names = {"t"};
  const std::vector<Variant> values = {Variant("<button press=\"go\">Go</button>")};
  makeModel(*engine.context, names, values);
  Rml::ElementDocument* document =
      engine.load(boundPage("<div id=\"rml\" data-rml=\"t\" style=\"height:40px\"></div>"
                            "<p id=\"text\">{{ t }}</p>"
                            "<div id=\"real\" press=\"go\" style=\"height:40px\"></div>"));
  ASSERT_NE(document, nullptr);
  engine.frame();
  // Cleared after the frame, so later messages are dropped rather than added.
  system.problems = nullptr;
  // data-rml builds no elements from the value, so the markup's press cannot be hit. The same text
  // through {{ }} shows as plain text starting with "<button".
  EXPECT_EQ(document->GetElementById("rml")->GetNumChildren(), 0);
  EXPECT_EQ(pressWords(*engine.context, inside(document, "rml")), "");
  EXPECT_EQ(pressWords(*engine.context, inside(document, "real")), "go");
  EXPECT_EQ(textOf(document, "text").rfind("<button", 0), 0u);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("data-rml is not supported here: use {{ }}"), std::string::npos);
}

// Words come from the nearest ancestor with non-empty press words, including ones bound through
// data-attr-press.
TEST(PageEngine, a_point_finds_the_nearest_press_words_above_it) {
  Rml::page_fixture::Engine engine(200, 200);
  const std::vector<std::string> names = {"p"};
  std::vector<Variant> values = {Variant("go")};
  Rml::DataModelHandle model = makeModel(*engine.context, names, values);
  Rml::ElementDocument* document = engine.load(boundPage(
      "<div press=\"outer\" style=\"height:40px\"><span id=\"word\">Go</span>"
      "<span id=\"empty\" press=\"\">Here</span></div>"
      "<div data-attr-press=\"p\" style=\"height:40px\"><span id=\"bound\">Bound</span></div>"
      "<div id=\"none\" style=\"height:40px\"><span>Nothing</span></div>"));
  ASSERT_NE(document, nullptr);
  engine.frame();
  struct Case {
    const char* name;
    Rml::Vector2f point;
    const char* words;
  };
  // The three divs are 40 px tall each, 120 px in all, so y 190 lies on the body itself. x 250 is
  // past the 200-pixel page.
  const Case cases[] = {
      {"text in a span under a press", inside(document, "word"), "outer"},
      {"an empty press is passed over", inside(document, "empty"), "outer"},
      {"a press bound from the model", inside(document, "bound"), "go"},
      {"no press up to the root", inside(document, "none"), ""},
      {"the body", {100, 190}, ""},
      {"outside the page", {250, 10}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(pressWords(*engine.context, c.point), c.words) << c.name;

  // Changing the bound value changes the words once a frame has run.
  keepValue(model, names, values, 0, Variant("stop"));
  engine.frame();
  EXPECT_EQ(pressWords(*engine.context, inside(document, "bound")), "stop");
}

}  // namespace
}  // namespace zoket::pages::page_engine_tests
