// Values bound from a data model reach the page through `{{ }}` and data attributes, are
// evaluated again only when a variable they read is marked dirty, change the document only
// when their result changed, and are never read as markup.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

#include "shells/desktop/pages/page_engine.h"
#include "tests/shells/desktop/pages/rml/page_fixture.h"

namespace Rml::data_bindings_tests {
namespace {

// A model "m" whose variables read a map of values, counting the reads of each, with the
// "truthy" transform the pages layer registers.
class Model {
 public:
  // The loop walks this->values because the parameter has already been moved into the member. Each
  // getter captures `this`, so the Model has to stay where it is for as long as the context can
  // call its getters.
  Model(Context& context, std::map<std::string, Variant> values) : values(std::move(values)) {
    DataModelConstructor constructor = context.CreateDataModel("m");
    for (const auto& [name, value] : this->values) {
      // The name is copied so each lambda owns its own key, independent of the loop's reference.
      const std::string n = name;
      constructor.BindFunc(n, [this, n](Variant& out) {
        // Every evaluation counts as one read. This is how the tests prove that a clean variable
        // is not read again.
        ++reads[n];
        out = this->values[n];
      });
    }
    // Registering truthy lets bindings written as `x | truthy` resolve inside this model.
    constructor.RegisterTransformFunc("truthy", zoket::pages::truthy);
    handle = constructor.GetModelHandle();
  }
  // Changes a value and then marks it dirty. Without the DirtyVariable call, the views would go on
  // showing the old result.
  void set(const std::string& name, Variant value) {
    values[name] = std::move(value);
    handle.DirtyVariable(name);
  }

  std::map<std::string, Variant> values;
  // Reads per variable name. A name that was never read shows 0 when looked up with operator[].
  std::map<std::string, int> reads;
  DataModelHandle handle;
};

// A page whose body binds to "m".
std::string page(const std::string& body, const std::string& style = "") {
  std::string text = page_fixture::page(body, style);
  // Swaps the first "<body>" (6 characters) for one bound to model m. The fixture's page text has
  // to contain "<body>", because a find that fails returns npos and makes replace throw
  // std::out_of_range.
  text.replace(text.find("<body>"), 6, "<body data-model=\"m\">");
  return text;
}

std::string textOf(ElementDocument* document, const char* id) {
  Element* e = document->GetElementById(id);
  // "(none)" covers a missing element, no children, or a first child that is not text. That keeps
  // it apart from "", the value the limit test expects from an emptied text.
  if (e == nullptr || e->GetNumChildren() == 0 || !e->GetChild(0)->IsText()) return "(none)";
  return static_cast<ElementText*>(e->GetChild(0))->GetText();
}

// Each expression is rendered twice, once in `{{ }}` text and once through data-attr-title, and
// both must give the same text.
TEST(DataBindings, expressions_in_text_and_attributes_evaluate_as_written) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::map<std::string, Variant> values = {
      {"n", Variant(3)},           {"y", Variant("z")},       {"a", Variant(true)},
      {"b", Variant(2)},           {"c", Variant(5)},         {"f", Variant(2.5f)},
      {"big", Variant(1e308)},     {"nan", Variant(nan)},     {"word", Variant("MiXed")},
      {"zero", Variant(0)},        {"price", Variant(1.005)}, {"huge", Variant(100000)},
      {"third", Variant(1 / 3.0)}, {"neg", Variant(-0.0)},
  };
  struct Case {
    const char* expression;
    const char* text;
  };
  // Worked results: n / 2 gives 1.5, so division is not integer division. third prints six
  // significant digits. price | format(2) gives 1.00 because the double nearest 1.005 lies just
  // below it. format(3, true) drops trailing zeros. -0.0 prints as 0. '3' == n compares a string
  // with a number and holds. INT64_MAX + 1 prints as a float rather than wrapping.
  const Case cases[] = {
      {"n", "3"},
      {"'x' + y", "xz"},
      {"a && b < c", "true"},
      {"b < c && c < b", "false"},
      {"!a || b == 2", "true"},
      {"n + 1", "4"},
      {"n * 2 - 1", "5"},
      {"n / 2", "1.5"},
      {"1 + 2 * 3", "7"},
      {"(1 + 2) * 3", "9"},
      {"b > c ? 'yes' : 'no'", "no"},
      {"c >= 5 ? y + '!' : 'none'", "z!"},
      {"f", "2.5"},
      {"third", "0.333333"},
      {"huge", "100000"},
      {"big * 10", "Infinity"},
      {"-big * 10", "-Infinity"},
      {"nan", "NaN"},
      {"nan == nan", "false"},
      {"n / zero", "Infinity"},
      {"neg", "0"},
      {"word | to_upper", "MIXED"},
      {"word | to_lower", "mixed"},
      {"f | round", "3"},
      {"price | format(2)", "1.00"},
      {"third | format(4)", "0.3333"},
      {"2.50 | format(3, true)", "2.5"},
      {"(big | format(1)) == (big | format(1))", "true"},
      {"'3' == n", "true"},
      {"'b' < 'a'", "false"},
      {"n + ' items'", "3 items"},
      {"true", "true"},
      {"9223372036854775807 + 1", "9.22337e+18"},
  };
  std::string body;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // Attributes take `<` as it is.
    const std::string attribute = cases[i].expression;
    // Paragraph t<i> holds the text form of case i, and a<i> holds its attribute form.
    body += "<p id=\"t" + std::to_string(i) + "\">{{ " + cases[i].expression + " }}</p>";
    body += "<p id=\"a" + std::to_string(i) + "\" data-attr-title=\"" + attribute + "\"></p>";
  }
  page_fixture::Engine engine;
  Model model(*engine.context, values);
  ElementDocument* document = engine.load(page(body));
  ASSERT_NE(document, nullptr);
  engine.frame();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string id = std::to_string(i);
    EXPECT_EQ(textOf(document, ("t" + id).c_str()), cases[i].text) << cases[i].expression;
    const String* title = document->GetElementById(("a" + id).c_str())->FindAttribute("title");
    ASSERT_NE(title, nullptr) << cases[i].expression;
    EXPECT_EQ(*title, cases[i].text) << "in an attribute: " << cases[i].expression;
  }
  // Not one case may produce a log message, including NaN, infinity and division by zero.
  EXPECT_EQ(engine.system.messages, std::vector<std::string>{});
}

TEST(DataBindings, only_the_views_of_a_dirty_variable_are_evaluated_again) {
  page_fixture::Engine engine;
  Model model(*engine.context, {{"n", Variant(3)}, {"other", Variant("o")}});
  ElementDocument* document =
      engine.load(page("<p id=\"n\">n is {{ n }}!</p><p id=\"o\">{{ other }}</p>"));
  ASSERT_NE(document, nullptr);
  // The expectations here hold frame() to true while there is something new to show, and to false
  // once nothing is dirty.
  EXPECT_TRUE(engine.frame());
  EXPECT_EQ(textOf(document, "n"), "n is 3!");
  // After the first frame, other has been read exactly once.
  EXPECT_EQ(model.reads["other"], 1);

  model.set("n", Variant(4));
  EXPECT_TRUE(engine.frame());
  EXPECT_EQ(textOf(document, "n"), "n is 4!");
  // n is read once at load and once after being marked dirty, while other stays at 1.
  EXPECT_EQ(model.reads["n"], 2);
  EXPECT_EQ(model.reads["other"], 1);

  // Nothing dirty: nothing read.
  EXPECT_FALSE(engine.frame());
  EXPECT_EQ(model.reads["n"], 2);
}

TEST(DataBindings, conditions_classes_and_styles_follow_their_values) {
  struct Case {
    const char* name;
    Variant flag;
    bool shown;
  };
  // The truthy transform treats the texts "0" and "false", the empty text, and the number 0 as
  // false. The text yes and the number 1 count as true.
  const Case cases[] = {
      {"the text 0", Variant("0"), false},    {"the text false", Variant("false"), false},
      {"an empty text", Variant(""), false},  {"the number 0", Variant(0), false},
      {"the text yes", Variant("yes"), true}, {"the number 1", Variant(1), true},
  };
  page_fixture::Engine engine;
  Model model(*engine.context, {{"flag", Variant(0)}, {"on", Variant(false)}, {"w", Variant(120)}});
  ElementDocument* document =
      engine.load(page("<div id=\"if\" data-if=\"flag | truthy\">x</div>"
                       "<div id=\"not\" data-if=\"!(flag | truthy)\">x</div>"
                       "<div id=\"seen\" data-visible=\"flag | truthy\">x</div>"
                       "<div id=\"on\" data-class-on=\"on\" style=\"width:10px;height:10px\"></div>"
                       "<div id=\"box\" data-style-width=\"w + 'px'\" style=\"height:4px\"></div>"
                       "<input id=\"check\" data-checked=\"flag | truthy\" data-value=\"w * 2\"/>",
                       ".on{background:#f00}"));
  ASSERT_NE(document, nullptr);
  const auto display = [&](const char* id) {
    return document->GetElementById(id)->GetComputedValues().display;
  };
  for (const Case& c : cases) {
    model.set("flag", c.flag);
    engine.frame();
    EXPECT_EQ(display("if") != Style::Display::None, c.shown) << c.name;
    // data-if on the negated expression has to show exactly when the first one hides.
    EXPECT_EQ(display("not") != Style::Display::None, !c.shown) << c.name;
    EXPECT_EQ(document->GetElementById("seen")->GetComputedValues().visible, c.shown) << c.name;
    EXPECT_EQ(document->GetElementById("check")->HasAttribute("checked"), c.shown) << c.name;
  }
  // w is still 120, so w * 2 gives "240".
  EXPECT_EQ(*document->GetElementById("check")->FindAttribute("value"), "240");
  // The width from w + 'px' is 120 px, within a 1 px margin.
  EXPECT_NEAR(document->GetElementById("box")->GetBox().size.x, 120, 1);

  Element* on = document->GetElementById("on");
  EXPECT_FALSE(on->IsClassSet("on"));
  model.set("on", Variant(true));
  engine.frame();
  EXPECT_TRUE(on->IsClassSet("on"));
  const Vector2f at = on->GetAbsoluteOffset();
  // Samples 5 px inside the 10 by 10 box. Once .on applies, the box's red background should show:
  // red at 247 or more, green at 0.
  const auto pixel = engine.at(static_cast<int>(at.x) + 5, static_cast<int>(at.y) + 5);
  EXPECT_GE(pixel[0], 247);
  EXPECT_EQ(pixel[1], 0);

  model.set("w", Variant(60));
  engine.frame();
  // Setting w to 60 re-lays the box at 60 px.
  EXPECT_NEAR(document->GetElementById("box")->GetBox().size.x, 60, 1);
}

TEST(DataBindings, a_changed_value_lays_out_only_its_card_and_an_unchanged_one_nothing) {
  page_fixture::Engine engine;
  Model model(*engine.context, {{"label", Variant("one")},
                                {"same", Variant(7)},
                                {"nan", Variant(std::numeric_limits<double>::quiet_NaN())}});
  std::string cards;
  // Twelve fixed 80 by 40 cards. Card 5 shows label, card 8 shows same, and the rest show fixed
  // text.
  for (int i = 0; i < 12; ++i) {
    cards += "<div class=\"card\"><span>" +
             std::string(i == 5   ? "{{ label }}"
                         : i == 8 ? "{{ same }}"
                                  : "fixed") +
             "</span></div>";
  }
  ElementDocument* document =
      engine.load(page("<div style=\"display:flex;flex-wrap:wrap\">" + cards +
                           "</div><p data-if=\"nan\" data-style-width=\"nan\">{{ nan }}</p>",
                       ".card{width:80px;height:40px;background:#345;margin:2px}"));
  ASSERT_NE(document, nullptr);
  EXPECT_TRUE(engine.frame());

  model.set("label", Variant("two"));
  ContextWork before = engine.context->Work();
  EXPECT_TRUE(engine.frame());
  // The card's fixed size keeps the new label from reaching its siblings or the flex container.
  EXPECT_EQ(engine.context->Work().boxes_laid_out - before.boxes_laid_out, 3);  // card, span, text

  // The same value again, and a NaN, which never equals itself but reaches the page alike.
  model.set("same", Variant(7));
  model.set("nan", Variant(std::numeric_limits<double>::quiet_NaN()));
  before = engine.context->Work();
  // false here means no view produced a different result, so no boxes are laid out and no geometry
  // is compiled.
  EXPECT_FALSE(engine.frame());
  EXPECT_EQ(engine.context->Work().boxes_laid_out, before.boxes_laid_out);
  EXPECT_EQ(engine.context->Work().geometries_compiled, before.geometries_compiled);
}

TEST(DataBindings, values_are_never_read_as_markup) {
  page_fixture::Engine engine;
  Model model(*engine.context, {{"t", Variant("<button press=\"go\">Go</button>")}});
  ElementDocument* document =
      engine.load(page("<div id=\"rml\" data-rml=\"t\" style=\"height:40px\"></div>"
                       "<p id=\"text\">{{ t }}</p>"));
  ASSERT_NE(document, nullptr);
  engine.frame();
  // The markup in t has to create no children through data-rml.
  EXPECT_EQ(document->GetElementById("rml")->GetNumChildren(), 0);
  // In `{{ }}` the same markup shows as literal text.
  EXPECT_EQ(textOf(document, "text"), "<button press=\"go\">Go</button>");
  ASSERT_EQ(engine.system.messages.size(), 1u);
  EXPECT_NE(engine.system.messages[0].find("data-rml is not supported here: use {{ }}"),
            std::string::npos);
  // The message has to begin with a "line " position prefix.
  EXPECT_EQ(engine.system.messages[0].rfind("line ", 0), 0u);
}

TEST(DataBindings, past_a_limit_a_view_shows_nothing_and_warns_once) {
  struct Case {
    const char* name;
    std::string expression;
  };
  std::string deep = "n";
  for (int i = 0; i < 70; ++i) deep = "(" + deep + ")";
  // 4200 characters is over 4096, and 70 parentheses nest deeper than 64. long + long joins two
  // 40000-character strings, 80000 in all, past 65536.
  const Case cases[] = {
      {"an expression over 4 KiB", "n" + std::string(4200, ' ')},
      {"nesting past 64", deep},
      {"a string past 64 KiB", "long + long"},
      {"an unknown name", "missing + 1"},
      {"an unknown transform", "n | nothing"},
      {"bad syntax", "n + * 2"},
  };
  for (const Case& c : cases) {
    page_fixture::Engine engine;
    // A fresh engine per case keeps each message count separate.
    Model model(*engine.context, {{"n", Variant(1)}, {"long", Variant(std::string(40000, 'x'))}});
    ElementDocument* document = engine.load(page("<p id=\"p\">[{{ " + c.expression + " }}]</p>"));
    ASSERT_NE(document, nullptr);
    engine.frame();
    model.set("n", Variant(2));
    // Making both variables dirty forces a second evaluation. One message after that shows the
    // warning is not repeated.
    model.set("long", Variant(std::string(40001, 'x')));
    engine.frame();
    // "" rather than "(none)" means the text node exists but is empty, and the brackets around the
    // expression are gone too.
    EXPECT_EQ(textOf(document, "p"), "") << c.name;
    EXPECT_EQ(engine.system.messages.size(), 1u) << c.name;
  }
}

}  // namespace
}  // namespace Rml::data_bindings_tests
