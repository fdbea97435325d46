// Bad markup and bad style give a message with its line and column and the rest of the page
// still shows; a text without a body gives no document; nothing loads from files; and an
// unchanged page is neither laid out nor compiled again.
#include <gtest/gtest.h>

#include <regex>

#include "tests/shells/desktop/pages/rml/page_fixture.h"

namespace Rml::documents_tests {
namespace {

using page_fixture::page;

// The box after the fault: a 20-px green square at the page's top right.
const std::string kAfter =
    R"~(<div id="after" style="position:absolute;right:0;top:0;width:20px;height:20px;background:#0f0"></div>)~";

TEST(PageDocuments, bad_input_is_reported_where_it_is_and_the_rest_shows) {
  struct Case {
    const char* name;
    std::string body;
    std::string style;
    // A line of 0 is never used because those cases expect no message, and a column of 0 leaves
    // the column unchecked.
    std::string message;  // a part of the one message wanted ("" for none)
    int line, column;
  };
  const Case cases[] = {
      {"a stray end tag", "<div>a</span>b</div>\n" + kAfter, "", "Unexpected end tag : span", 1, 0},
      {"</b> closing a p", "<p>a</b>b</p>\n" + kAfter, "", "Unexpected end tag : b", 1, 0},
      {"&& and < in text", "<p>a && b < c</p>" + kAfter, "", "", 0, 0},
      {"&& and < in an attribute", R"~(<p title="a && b < c">x</p>)~" + kAfter, "", "", 0, 0},
      {"entities", "<p>a&nbsp;b &unknown; c</p>" + kAfter, "", "", 0, 0},
      {"a NUL byte", std::string("<p>a\0b</p>", 10) + kAfter, "", "", 0, 0},
      {"broken UTF-8", "<p>a\xc3\x28\xff b</p>" + kAfter, "", "", 0, 0},
      {"an unknown property", kAfter, "\np { colr: red; }", "unknown property \"colr\"", 2, 5},
      {"a bad value", kAfter, "\n\np { width: abc; }", "invalid value \"abc\" for \"width\"", 3,
       12},
      {"an unknown pseudo-class", kAfter, "\np:unknown { color: red }", "unknown pseudo-class", 2,
       2},
      {"an unknown at-rule", kAfter, "\n@frob stuff { p { color: red } }",
       "unknown at-rule \"@frob\"", 2, 1},
      {"a missing }", kAfter, "\np { color: red;", "unclosed block", 2, 3},
  };
  for (const Case& c : cases) {
    page_fixture::Engine engine;
    ElementDocument* document = engine.load(page(c.body, c.style));
    ASSERT_NE(document, nullptr) << c.name;
    engine.frame();
    // Whatever went wrong above, the green square drawn after it has to appear at this pixel.
    EXPECT_EQ(engine.at(505, 5), (std::array<int, 4>{0, 255, 0, 255})) << c.name;
    for (const std::string& m : engine.system.messages) {
      EXPECT_TRUE(std::regex_search(m, std::regex("^line [0-9]+, column [0-9]+: ")))
          << c.name << ": " << m;
    }
    if (c.message.empty()) {
      // gtest builds this streamed text only when the check fails, so messages[0] is read only
      // when a message exists.
      EXPECT_TRUE(engine.system.messages.empty()) << c.name << ": " << engine.system.messages[0];
      continue;
    }
    ASSERT_EQ(engine.system.messages.size(), 1u) << c.name;
    const std::string& m = engine.system.messages[0];
    EXPECT_NE(m.find(c.message), std::string::npos) << c.name << ": " << m;
    // Style text follows the default sheet on the page's first line: its own lines count on.
    const std::string where = "line " + std::to_string(c.line) + ", ";
    EXPECT_EQ(m.rfind(where, 0), 0u) << c.name << ": " << m;
    if (c.column > 0) {
      EXPECT_NE(m.find("column " + std::to_string(c.column) + ":"), std::string::npos)
          << c.name << ": " << m;
    }
  }
}

// Checks text straight after load, with no frame, including what the parser keeps or replaces.
TEST(PageDocuments, text_is_shown_as_written_and_cleaned) {
  page_fixture::Engine engine;
  ElementDocument* document = engine.load(
      page(R"~(<p id="a" title="a && b < c">a && b < c</p><p id="n">x&nbsp;y &unknown;</p>)~"
           "<p id=\"z\">" +
           std::string("a\0b\xff", 4) + "</p>"));
  ASSERT_NE(document, nullptr);
  EXPECT_EQ(document->GetElementById("a")->GetAttribute<std::string>("title", ""), "a && b < c");
  const auto textOf = [&](const char* id) {
    return static_cast<ElementText*>(document->GetElementById(id)->GetChild(0))->GetText();
  };
  EXPECT_EQ(textOf("a"), "a && b < c");
  // &nbsp; becomes U+00A0 (bytes C2 A0), while an unknown entity stays as written.
  EXPECT_EQ(textOf("n"), "x\xc2\xa0y &unknown;");
  // NUL and the invalid 0xFF byte each become U+FFFD. The literal is split because \xbd followed
  // by b would otherwise read b as another hex digit.
  EXPECT_EQ(textOf("z"),
            "a\xef\xbf\xbd"
            "b\xef\xbf\xbd");
}

TEST(PageDocuments, deep_nesting_stops_at_the_limit_and_what_came_before_shows) {
  page_fixture::Engine engine;
  std::string body = kAfter;
  // 300 nested divs go past the nesting limit. kAfter comes before them, so it still has to draw.
  for (int i = 0; i < 300; ++i) body += "<div>";
  body += "deep";
  for (int i = 0; i < 300; ++i) body += "</div>";
  ElementDocument* document = engine.load(page(body));
  ASSERT_NE(document, nullptr);
  engine.frame();
  EXPECT_EQ(engine.at(505, 5), (std::array<int, 4>{0, 255, 0, 255}));
  ASSERT_FALSE(engine.system.messages.empty());
  for (const std::string& m : engine.system.messages) {
    EXPECT_TRUE(std::regex_search(m, std::regex("^line [0-9]+, column [0-9]+: "))) << m;
  }
}

TEST(PageDocuments, a_text_without_a_body_makes_no_document_and_nothing_loads_from_files) {
  page_fixture::Engine engine;
  // Neither a document without a body nor plain words produces a document.
  EXPECT_EQ(engine.load("<rml><head></head></rml>"), nullptr);
  EXPECT_EQ(engine.load("just words"), nullptr);
  ElementDocument* document = engine.load(
      R"~(<rml><head><link type="text/rcss" href="x.rcss"/><style>@import "y";</style></head><body>)~" +
      kAfter + "</body></rml>");
  ASSERT_NE(document, nullptr);
  engine.frame();
  EXPECT_EQ(engine.at(505, 5), (std::array<int, 4>{0, 255, 0, 255}));
  // Both the link and the @import are attempted, in that order, through the test's file interface.
  EXPECT_EQ(engine.files.opened, (std::vector<std::string>{"x.rcss", "y"}));
  // Each failed load gives exactly one message: two in all.
  ASSERT_EQ(engine.system.messages.size(), 2u);
  EXPECT_NE(engine.system.messages[0].find("could not load \"x.rcss\""), std::string::npos);
  EXPECT_NE(engine.system.messages[1].find("could not load \"y\""), std::string::npos);
}

TEST(PageDocuments, only_what_changed_is_laid_out_and_compiled_again) {
  page_fixture::Engine engine;
  std::string rows;
  for (int r = 0; r < 3; ++r) {
    rows += "<div class=\"row\" id=\"row" + std::to_string(r) + "\">";
    for (int c = 0; c < 4; ++c) {
      const std::string id = std::to_string(r) + std::to_string(c);
      rows += "<div class=\"card\" id=\"card" + id + "\"><span id=\"text" + id + "\">card " + id +
              "</span></div>";
    }
    rows += "<div class=\"auto\" id=\"auto" + std::to_string(r) + "\">auto</div></div>";
  }
  ElementDocument* document = engine.load(
      page(rows,
           ".row{display:flex;gap:4px;margin:4px} .card{width:80px;height:40px;background:#345;"
           "border-radius:6px} .auto{background:#543} .wide{padding-left:40px}"));
  ASSERT_NE(document, nullptr);
  // The first frame does the full layout and compile, so both counters rise above 0.
  EXPECT_TRUE(engine.frame());
  const ContextWork first = engine.context->Work();
  EXPECT_GT(first.boxes_laid_out, 0);
  EXPECT_GT(first.geometries_compiled, 0);

  // A frame with nothing changed does no layout or compile work and reports false.
  EXPECT_FALSE(engine.frame());
  EXPECT_EQ(engine.context->Work().boxes_laid_out, first.boxes_laid_out);
  EXPECT_EQ(engine.context->Work().geometries_compiled, first.geometries_compiled);

  // New text in a fixed-size card: that card's boxes and its text only.
  auto* text = static_cast<ElementText*>(document->GetElementById("text12")->GetChild(0));
  text->SetText("changed");
  ContextWork before = engine.context->Work();
  EXPECT_TRUE(engine.frame());
  EXPECT_EQ(engine.context->Work().boxes_laid_out - before.boxes_laid_out, 3);  // card, span, text
  // The edit leads to exactly one geometry being compiled.
  EXPECT_EQ(engine.context->Work().geometries_compiled - before.geometries_compiled, 1);

  // A class change on an auto-sized flex item: its row, not the others.
  const auto laidOut = [&](const char* id) {
    return document->GetElementById(id)->state.last_input;
  };
  // Captures the layout inputs of the two untouched rows so they can be compared after the change.
  const LayoutInput row0 = laidOut("row0"), row2 = laidOut("row2");
  before = engine.context->Work();
  document->GetElementById("auto1")->SetClass("wide", true);
  EXPECT_TRUE(engine.frame());
  const std::int64_t boxes = engine.context->Work().boxes_laid_out - before.boxes_laid_out;
  EXPECT_GT(boxes, 0);
  EXPECT_LT(boxes, 16);  // one row's boxes and their ancestors, far fewer than three rows'
  // Rows 0 and 2 keep the same last layout input, so the class change did not feed them new
  // constraints.
  EXPECT_EQ(laidOut("row0"), row0);
  EXPECT_EQ(laidOut("row2"), row2);
  // .wide sets padding[3], the left padding, to 40.
  EXPECT_NEAR(document->GetElementById("auto1")->GetBox().padding[3], 40, 0.01);
}

}  // namespace
}  // namespace Rml::documents_tests
