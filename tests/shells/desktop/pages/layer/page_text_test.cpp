// A page's text as the page engine reads it, the names it binds, its painted size, its clock
// steps and the values its names take.
#include "shells/desktop/pages/page_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shells/desktop/pages/page_state.h"
#include "tools/writers/props_writer.h"

namespace zoket::pages::page_text_tests {
namespace {

using Names = std::vector<std::string>;

// The tests expect "px" to become "dp" only when a number comes right before it and no letter,
// digit or underscore comes right after. So "pxs" and "px_y" stay, a hyphen still ends the unit
// ("3px-y" changes), and "1.px" changes because the dot follows a digit. Uppercase "PX" is kept,
// and empty text stays empty.
TEST(PageText, px_after_a_number_becomes_dp) {
  const struct {
    const char* style;
    const char* written;
  } cases[] = {
      {"width: 12px", "width: 12dp"},
      {"margin: 1.5px 0px", "margin: 1.5dp 0dp"},
      {"width: 12pxs", "width: 12pxs"},
      {"px; a: px", "px; a: px"},
      {"x: 3px_y", "x: 3px_y"},
      {"x: 3px-y", "x: 3dp-y"},
      {"1.px", "1.dp"},
      {"12PX", "12PX"},
      {"", ""},
  };
  // The style is streamed with any failure so the failing case can be told apart.
  for (const auto& c : cases) EXPECT_EQ(dpFor(c.style), c.written) << c.style;
}

// Rewriting happens only inside quoted style attributes and style elements; text between tags
// keeps its px. An unquoted attribute is skipped, and an unclosed quote or unclosed style element
// leaves everything after it unchanged, later styles included.
TEST(PageText, styles_take_dp_in_attributes_and_style_elements_only) {
  const struct {
    const char* name;
    const char* text;
    const char* written;
  } cases[] = {
      {"a double-quoted attribute", "<p style=\"top: 2px\">3px</p>",
       "<p style=\"top: 2dp\">3px</p>"},
      {"a single-quoted one", "<p style='top: 2px'>", "<p style='top: 2dp'>"},
      {"an unquoted one is left", "<p style=top:2px>", "<p style=top:2px>"},
      {"an unclosed quote stops it all", "<p style=\"a:1px>4px <i style='b:2px'>",
       "<p style=\"a:1px>4px <i style='b:2px'>"},
      {"a style element", "<style type=\"x\">p { top: 2px }</style> 2px",
       "<style type=\"x\">p { top: 2dp }</style> 2px"},
      {"an unclosed style element stops it", "<style>p{top:2px} <p style=\"a:1px\">",
       "<style>p{top:2px} <p style=\"a:1px\">"},
  };
  for (const auto& c : cases) {
    // No head, no rml tag and no body: only the styles change.
    EXPECT_EQ(prepared(c.text), c.written) << c.name;
  }
}

TEST(PageText, the_default_sheet_goes_first_in_the_head_or_makes_one) {
  const std::string sheet = "<style>" + defaultSheet() + "</style>";
  EXPECT_NE(defaultSheet().find("font-size: 16dp;"), std::string::npos);
  EXPECT_NE(defaultSheet().find("padding-left: 40dp;"), std::string::npos);
  // The default sheet must already be written in dp, since no "px" may appear anywhere in it.
  EXPECT_EQ(defaultSheet().find("px"), std::string::npos);
  // The sheet goes first inside an existing head; without a head, one is made right after the rml
  // tag. Text with no rml tag is untouched, and a body gets data-model="zoket" placed ahead of its
  // own attributes.
  EXPECT_EQ(prepared("<rml><head><style>p{}</style></head></rml>"),
            "<rml><head>" + sheet + "<style>p{}</style></head></rml>");
  EXPECT_EQ(prepared("<rml><p>x</p></rml>"), "<rml><head>" + sheet + "</head><p>x</p></rml>");
  EXPECT_EQ(prepared("<div>x</div>"), "<div>x</div>");
  EXPECT_EQ(prepared("<rml><body class=\"a\">x</body></rml>"),
            "<rml><head>" + sheet + "</head><body data-model=\"zoket\" class=\"a\">x</body></rml>");
}

// A data-if, data-visible or data-class-* condition that is one bare name gains "| truthy", and
// "!name" becomes "!(name | truthy)" with its spaces trimmed. Comparisons, true and false, dotted
// paths, data-attr-*, an "=" with spaces around it and an unclosed quote are left as written.
TEST(PageText, bare_names_in_conditions_test_their_truth) {
  const struct {
    const char* text;
    const char* written;
  } cases[] = {
      {"<p data-if=\"flag\">", "<p data-if=\"flag | truthy\">"},
      {"<p data-if=\" ! flag \">", "<p data-if=\"!(flag | truthy)\">"},
      {"<p data-visible='on_2'>", "<p data-visible='on_2 | truthy'>"},
      {"<p data-class-big=\"big\">", "<p data-class-big=\"big | truthy\">"},
      {"<p data-if=\"a == 2\">", "<p data-if=\"a == 2\">"},
      {"<p data-if=\"true\">", "<p data-if=\"true\">"},
      {"<p data-if=\"!false\">", "<p data-if=\"!false\">"},
      {"<p data-if=\"a.b\">", "<p data-if=\"a.b\">"},
      {"<p data-if = \"flag\">", "<p data-if = \"flag\">"},
      {"<p data-attr-x=\"flag\">", "<p data-attr-x=\"flag\">"},
      {"<p data-if=\"flag", "<p data-if=\"flag"},
      {"<p data-if=\"a\" data-visible=\"!b\">x</p>",
       "<p data-if=\"a | truthy\" data-visible=\"!(b | truthy)\">x</p>"},
  };
  for (const auto& c : cases) EXPECT_EQ(prepared(c.text), c.written) << c.text;
}

// Names are kept in first-seen order without repeats. Dotted paths, string literals and true/false
// are left out, and so are filter names, though filter arguments are kept. Entities are not
// decoded, so "&amp;" yields "amp". An unclosed {{ adds nothing, and an unquoted data-if adds
// nothing either.
TEST(PageText, names_are_those_bound_once_each_in_order) {
  const struct {
    const char* text;
    Names names;
  } cases[] = {
      {"{{ price | money }}", {"price"}},
      {"{{ a || b }}", {"a", "b"}},
      {"{{ item.name }}", {}},
      {"{{ 'x' + y }}", {"y"}},
      {"{{ true }} {{ false }}", {}},
      {"{{ n | format(2, true) }}", {"n"}},
      {"{{ a | f(b) }}", {"a", "b"}},
      {"{{ \"q\" }}{{ b }}{{ a }}{{ b }}", {"b", "a"}},
      {"{{ a }} {{ b", {"a"}},
      {"<p data-if=\"c\" data-class-x='d &amp;&amp; e'>{{ a }}</p>", {"a", "c", "d", "amp", "e"}},
      {"<p data-if = \"c\" data-for=\"f\" data-model=\"g\" data-alias=\"h\" "
       "data-event-click=\"i\">",
       {"c"}},
      {"<p data-if=c>", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(allNames(c.text), c.names) << c.text;
  // A null text or a zero length gives no fields. "on" and "time" are dropped, as valueOf answers
  // them from its own arguments.
  EXPECT_EQ(fields(nullptr, 4), Names{});
  const std::string page = "{{ on }}{{ time }}{{ score }}";
  EXPECT_EQ(fields(page.data(), 0), Names{});
  EXPECT_EQ(fields(page.data(), static_cast<std::uint32_t>(page.size())), Names{"score"});
}

// Sizes are passed in 4096ths. The longer side takes the pixel count held within 32 to 2048, and
// the shorter side is scaled and rounded but never goes below 8. For example, 3 x 1 at 10 pixels
// gives 32 x 11 (32 / 3 ≈ 10.67), and 3 x 1 at 5000 gives 2048 x 683. Negative sides come out like
// a square.
TEST(PageSize, the_longer_side_takes_the_pixels) {
  const struct {
    double width, height;
    int pixels;
    int across, down;
  } cases[] = {
      {3.0, 1.0, 600, 600, 200},   {3.0, 1.0, 10, 32, 11},      {3.0, 1.0, 5000, 2048, 683},
      {40.0, 1.0, 2048, 2048, 51}, {0.0, 1.0, 600, 8, 600},     {1.0, 1.0, 300, 300, 300},
      {1.0, 2.0, 100, 50, 100},    {-2.0, -2.0, 100, 100, 100}, {1.0, 1000.0, 2048, 8, 2048},
  };
  for (const auto& c : cases) {
    const PageSize size =
        pageSize(static_cast<vk::Num>(c.width * 4096), static_cast<vk::Num>(c.height * 4096),
                 static_cast<std::uint16_t>(std::min(c.pixels, 65535)));
    EXPECT_EQ(size.width, c.across) << c.width << " x " << c.height << " at " << c.pixels;
    EXPECT_EQ(size.height, c.down) << c.width << " x " << c.height << " at " << c.pixels;
  }
  // Design widths below 16 are raised to 16.
  EXPECT_EQ(designWidth(0), 16.0f);
  EXPECT_EQ(designWidth(10), 16.0f);
  EXPECT_EQ(designWidth(1000), 1000.0f);
}

// Only the steps strictly between the two times are returned, one for each equal part. For 1.0 to
// 1.25, the gap is split into 3 parts of at most 0.1, giving two steps. Gaps of 0.1 or less,
// backward gaps, and a gap of 2 seconds give none, while a gap of 1 second gives nine steps.
TEST(PageClock, long_gaps_run_in_steps_of_at_most_a_tenth) {
  const struct {
    double from, to;
    std::vector<double> steps;
  } cases[] = {
      {1.0, 1.25, {1.0 + 0.25 / 3, 1.0 + 0.5 / 3}},
      {1.0, 1.0625, {}},
      {1.0, 3.0, {}},
      {1.0, 0.5, {}},
      {1.0, 1.1, {}},
      {0.0, 1.0, {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9}},
  };
  for (const auto& c : cases) {
    const std::vector<double> steps = stepsBetween(c.from, c.to);
    // ASSERT stops the case before indexing when the counts differ.
    ASSERT_EQ(steps.size(), c.steps.size()) << c.from << " to " << c.to;
    for (std::size_t i = 0; i < steps.size(); ++i) {
      EXPECT_NEAR(steps[i], c.steps[i], 1e-12) << c.from << " to " << c.to << " step " << i;
    }
  }
}

TEST(PageValues, numbers_bind_as_integers_when_near_whole_else_floats) {
  using writers::nums;
  using writers::operator+;
  // Numbers are stored in 4096ths. 10240 is 2.5, so it binds as a float. 12289 is about 3.0002, so
  // it binds as the integer 3. For "two", only the first value is used.
  const writers::Bytes records =
      nums("half", {10240}) + nums("near", {12289}) + nums("big", {100000 * 4096}) +
      nums("none", {}) + writers::text("label", "card") + writers::text("blank", "") +
      writers::names("kind", {"x"}) + nums("negative", {-6144}) + nums("two", {4096, 8192});
  std::vector<std::uint8_t> bytes(records.begin(), records.end());
  vk::Props props;
  props.bytes = bytes.data();
  // used equals capacity, so the buffer is exactly full.
  props.used = props.capacity = static_cast<std::uint16_t>(bytes.size());
  const struct {
    const char* name;
    Rml::Variant value;
  } cases[] = {
      {"half", Rml::Variant(2.5f)},
      {"near", Rml::Variant(3)},
      {"big", Rml::Variant(100000)},
      {"none", Rml::Variant(Rml::String())},
      {"label", Rml::Variant(Rml::String("card"))},
      {"blank", Rml::Variant(Rml::String())},
      {"kind", Rml::Variant(Rml::String())},
      {"missing", Rml::Variant(Rml::String())},
      {"negative", Rml::Variant(-1.5f)},
      {"two", Rml::Variant(1)},
      {"on", Rml::Variant(1)},
      {"time", Rml::Variant(2.25f)},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(valueOf(c.name, &props, 1, 2.25) == c.value) << c.name;
  }
  // With no properties, every record name gives an empty string, yet "on" still takes its
  // argument.
  EXPECT_TRUE(valueOf("half", nullptr, 0, 0) == Rml::Variant(Rml::String()));
  EXPECT_TRUE(valueOf("on", nullptr, 0, 0) == Rml::Variant(0));
}

}  // namespace
}  // namespace zoket::pages::page_text_tests
