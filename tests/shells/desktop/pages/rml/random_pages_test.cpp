// Random and damaged pages and sheets, from fixed seeds, each read, laid out and drawn at
// 64 x 64: none may crash, leak or hang, and every message names its line and column.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/shells/desktop/pages/rml/page_run.h"

namespace Rml::random_pages_tests {
namespace {

// Element names that elements() picks from; it gives each one a closing tag, img and hr included.
const char* const kTags[] = {"div", "p",   "span", "b",  "i",  "table",   "tr",     "td", "h1",
                             "img", "pre", "u",    "ul", "li", "section", "button", "hr", "label"};
// Declarations styleOf() draws from, ordinary values mixed with out-of-range ones such as 1e30px
// and negative widths, a max-width below a min-width, and zero font sizes and line heights.
const char* const kProperties[] = {"display:flex",
                                   "display:block",
                                   "display:inline-block",
                                   "display:none",
                                   "display:table",
                                   "flex-wrap:wrap",
                                   "flex-grow:2",
                                   "flex:1 1 0",
                                   "justify-content:space-between",
                                   "align-items:center",
                                   "align-self:flex-end",
                                   "flex-direction:column",
                                   "order:-1",
                                   "gap:3px 1em",
                                   "position:absolute",
                                   "position:relative",
                                   "position:fixed",
                                   "left:10%",
                                   "right:0",
                                   "bottom:-5px",
                                   "top:1e30px",
                                   "z-index:3",
                                   "width:50%",
                                   "height:20px",
                                   "width:1e30px",
                                   "min-width:40px",
                                   "max-width:10px",
                                   "box-sizing:border-box",
                                   "margin:4px auto",
                                   "padding:2px 1em",
                                   "border:2px solid red",
                                   "border-radius:8px",
                                   "overflow:hidden",
                                   "background:#0f08",
                                   "color:hsl(30,50%,50%)",
                                   "font-size:2em",
                                   "font-weight:bold",
                                   "font-style:italic",
                                   "line-height:1.5",
                                   "text-align:center",
                                   "text-decoration:underline",
                                   "white-space:pre",
                                   "white-space:nowrap",
                                   "vertical-align:middle",
                                   "width:-3px",
                                   "margin:-1e9px",
                                   "font-size:0",
                                   "line-height:0"};
// The effect properties, with absurd values among them.
const char* const kEffects[] = {
    "background:linear-gradient(to right, red, blue)",
    "background-image:repeating-linear-gradient(45deg, red 10%, blue 20%)",
    "decorator:radial-gradient(circle at 1e30px 5px, #000, #fff 1e9px)",
    "decorator:conic-gradient(from 1e9deg, red, green, blue)",
    "background-image:linear-gradient(red 50%, blue 50%, green -1e30%)",
    "opacity:0.5",
    "opacity:-3",
    "filter:blur(1e9px)",
    "filter:blur(4px) drop-shadow(1e9px -1e9px 1e9px red) hue-rotate(1e30deg)",
    "filter:invert(2) sepia(1e9) saturate(-0) contrast(1e30) brightness(0) grayscale(1)",
    "backdrop-filter:blur(3px) opacity(0.2)",
    "box-shadow:10px 10px 0 #000, -1e30px 0 1e9px 1e9px red",
    "box-shadow:inset 0 0 4px blue",
    "box-shadow:inset 1e9px -1e9px 1e9px -1e9px red, 2dp 1em 1e30vw 3rem #0f0",
    "mask-image:linear-gradient(to right, #000, transparent)",
    "mask-image:radial-gradient(circle 1e30px at 1e9px 0, #000 1e9%, transparent)",
    "transform:translate(1e30dp, 2em) rotate(1e30deg)",
    "transition:visibility 0.3s, transform 1s linear",
    "visibility:hidden",
    "animation-play-state:paused",
    "transform:rotate(45deg) scale(1e30)",
    "transform:matrix(0, 0, 0, 0, 0, 0)",
    "transform:matrix3d(0,0,0,0, 0,0,0,0, 0,0,0,0, 0,0,0,0)",
    "transform:perspective(1px) rotateX(89.9deg) translateZ(1e9px)",
    "transform:scale(0) skew(90deg)",
    "transform-origin:1e30px -1e30px",
    "perspective:0.001px",
    "transition:all 1s linear",
    "transition:width 0s, opacity 1e30s steps(1000000, jump-none) -1e30s",
    "transition:transform 2s cubic-bezier(0, 1e6, 1, -1e6)",
    "animation:many 1e-30s linear infinite alternate",
    "animation:spin 0s forwards",
    "animation:spin 1e30s steps(3) -1e30s infinite reverse both",
    "animation:many 1s ease-in-out 3 paused",
    "width:60px",
    "width:120px"};
// Every effect sheet starts with all of these joined together, so the animation names spin and
// many in kEffects find keyframes; spin and many are each defined more than once, one rule lists
// offset 150%, and the last block has no name.
const char* const kKeyframes[] = {
    "@keyframes spin { from { transform: rotate(0deg) } to { transform: rotate(1e30deg) } }",
    "@keyframes spin { 50% { opacity: 0; width: 1e30px } }",
    ("@keyframes many { 0% { background-color: red } 33% { filter: blur(1e9px) } "
     "100% { transform: scale(2) } }"),
    "@keyframes many { 0%, 100% { box-shadow: 1px 1px red } 50%, 150% { width: 10px } }",
    ("@keyframes spin { from { transform: none } 50% { transform: scale(0) } "
     "to { transform: perspective(9px) rotate3d(1, 1e30, 0, 1e9deg) skewX(90deg) } }"),
    "@keyframes many { from { visibility: hidden; mask-image: none } }",
    "@keyframes { from { width: 1px } }"};
// Page times as the pages layer steps them, and some it never should.
const std::vector<double> kTimes = {0, 0.1, 0.5, 1.0, 1.0833, 1.25, 2, 10, 1e9, -1};

// Rule selectors; .a, #b and [press] match the class, id and press attributes that elements()
// writes, and the fixed bodies of the sheet tests give p > span, p + p and div p something to
// match.
const char* const kSelectors[] = {"div",
                                  "p > span",
                                  ".a",
                                  "#b",
                                  "[press]",
                                  "div p",
                                  "p + p",
                                  "p ~ span",
                                  "li:first-child",
                                  "li:last-child",
                                  ":nth-child(2n+1)",
                                  "td:nth-child(3)",
                                  "*",
                                  "b:hover"};
// Text runs placed between elements: known and unknown entities, binding braces, whitespace-only
// runs, a newline and multibyte UTF-8.
const char* const kWords[] = {"Zoket",         "a && b < c", "&nbsp;", "&amp;", "&unknown;",
                              "{{x}}",         "word",       "  ",     "\n",    "\xc3\xa9t\xc3\xa9",
                              "long-long-word"};

// Builds 0 to 4 declarations, each ended by ';'; an empty result still becomes a style=""
// attribute.
std::string styleOf(std::mt19937& random) {
  std::string style;
  const int n = static_cast<int>(random() % 5);
  for (int i = 0; i < n; ++i)
    style += std::string(kProperties[random() % std::size(kProperties)]) + ";";
  return style;
}

// Builds 0 to 7 rules, one per line, and a rule's body may be empty when styleOf() draws zero
// declarations.
std::string sheetOf(std::mt19937& random) {
  std::string sheet;
  const int n = static_cast<int>(random() % 8);
  for (int i = 0; i < n; ++i) {
    sheet +=
        std::string(kSelectors[random() % std::size(kSelectors)]) + "{" + styleOf(random) + "}\n";
  }
  return sheet;
}

// Appends 0 to 3 children at this level, each a word or a tag holding its own random children, and
// every tag is closed, so pages are well formed until damaged() runs.
void elements(std::mt19937& random, std::string& out, int depth) {
  const int n = static_cast<int>(random() % 4);
  for (int i = 0; i < n; ++i) {
    // One child in three is a word, and past depth 6 every child is one, so tags nest at most
    // seven deep, at depths 0 through 6.
    if (random() % 3 == 0 || depth > 6) {
      out += kWords[random() % std::size(kWords)];
      continue;
    }
    const char* tag = kTags[random() % std::size(kTags)];
    out += std::string("<") + tag;
    if (random() % 2 == 0) out += " style=\"" + styleOf(random) + "\"";
    if (random() % 4 == 0) out += " class=\"a\" id=\"b\"";
    // The value holds && and < unescaped, so the reader meets markup characters inside an
    // attribute.
    if (random() % 5 == 0) out += " press=\"go && x < 2\"";
    out += ">";
    elements(random, out, depth + 1);
    out += std::string("</") + tag + ">";
  }
}

// The body is generated before the sheet and the body style, so any change to the draws here
// shifts every later input in the stream and renumbers the failures.
std::string pageOf(std::mt19937& random) {
  std::string body;
  elements(random, body, 0);
  return "<rml><head><style>" + sheetOf(random) + "</style></head><body style=\"" +
         styleOf(random) + "\">" + body + "</body></rml>";
}

// Damage of the kinds a page can arrive with.
std::string damaged(std::mt19937& random, std::string text) {
  // random() % 9 picks one of nine kinds of damage, and the value 8 falls through to default.
  switch (random() % 9) {
    case 0:  // bit flips
      // Flips one bit in each of up to 8 randomly chosen bytes; the same byte may be picked twice,
      // and empty text is left alone.
      for (int i = 0; i < 8 && !text.empty(); ++i)
        text[random() % text.size()] ^= static_cast<char>(1 << (random() % 8));
      break;
    case 1:  // a cut
      // Keeps a prefix of 0 to size bytes, so the text may vanish or stay whole.
      text.resize(random() % (text.size() + 1));
      break;
    case 2: {  // a duplicated piece
      const std::size_t at = random() % (text.size() + 1);
      // length runs from 0 to size - at, so the copied piece always lies inside the text; with
      // size 10 and at 10, length is 0 and nothing changes.
      const std::size_t length = random() % (text.size() - at + 1);
      text.insert(at, text.substr(at, length));
      break;
    }
    case 3:  // unclosed tags
      // Each position is drawn from the grown text, so later pieces can split earlier ones, or a
      // tag name or rule.
      for (int i = 0; i < 20; ++i) text.insert(random() % (text.size() + 1), "<div><span>");
      break;
    case 4: {  // very deep nesting
      std::string deep;
      // 10000 opening tags that are never closed, to reach the reader's depth limits.
      for (int i = 0; i < 10000; ++i) deep += "<div>";
      text.insert(random() % (text.size() + 1), deep);
      break;
    }
    case 5:  // huge numbers
      // Extreme sizes in one element placed at a random spot, which may sit inside another tag or
      // a sheet rule.
      text.insert(
          random() % (text.size() + 1),
          "<div style=\"width:1e38px;height:-1e38px;flex-grow:1e38;margin:1e38em\">x</div>");
      break;
    case 6:  // broken UTF-8
      for (int i = 0; i < 6; ++i)
        text.insert(random() % (text.size() + 1), std::string("\xe2\x82", 2));
      break;
    case 7:  // NUL bytes
      // std::string(1, '\0') is needed because a "\0" literal reads as an empty C string.
      for (int i = 0; i < 6; ++i) text.insert(random() % (text.size() + 1), std::string(1, '\0'));
      break;
    default:  // a random byte run
      for (int i = 0; i < 16; ++i)
        text.insert(random() % (text.size() + 1), std::string(1, static_cast<char>(random())));
      break;
  }
  return text;
}

// Each test makes its inputs in one stream from a fixed seed and runs them in parts: every
// part makes them all, in order, and runs those whose number falls to it, so the parts
// together run every input while ctest runs the parts side by side.
constexpr int kParts = 8;

// gtest makes a new fixture for each test, so next_ starts from 0 in each TEST_P and counts inputs
// across all of that test's loops.
class RandomPages : public ::testing::TestWithParam<int> {
 protected:
  // Whether the next input in the stream is this part's to run.
  bool mine() { return next_++ % kParts == GetParam(); }

 private:
  // Counts every input made so far in this test, including those other parts run.
  int next_ = 0;
};

INSTANTIATE_TEST_SUITE_P(Parts, RandomPages, ::testing::Range(0, kParts));

// Three phases share one stream: 3000 pages, 3000 damaged pages and 3000 sheets; every input is
// generated in each part, even those skipped, so the stream stays aligned, and because 3000
// divides by 8, input i of any phase goes to part i % 8.
TEST_P(RandomPages, random_and_damaged_pages_and_sheets_read_lay_out_and_draw) {
  page_run::Runner runner;
  std::mt19937 random(20261215);
  for (int i = 0; i < 3000; ++i) {
    const std::string text = pageOf(random);
    if (mine()) {
      ASSERT_TRUE(runner.run(text)) << "page " << i << ": " << runner.messages.front();
    }
  }
  for (int i = 0; i < 3000; ++i) {
    // The argument pageOf(random) is evaluated before damaged() runs, so the page's draws come
    // before the damage's draws.
    const std::string text = damaged(random, pageOf(random));
    if (mine()) {
      ASSERT_TRUE(runner.run(text)) << "damaged page " << i << ": " << runner.messages.front();
    }
  }
  for (int i = 0; i < 3000; ++i) {
    std::string sheet = sheetOf(random);
    // Only odd-numbered sheets are damaged, and even ones draw nothing more from the stream here.
    if (i % 2 == 1) sheet = damaged(random, sheet);
    // The fixed body gives the random selectors targets: div.a, p#b, a span inside p, and two
    // sibling p elements.
    const std::string text = "<rml><head><style>" + sheet +
                             "</style></head><body><div class=\"a\"><p id=\"b\">x "
                             "<span>y</span></p><p>z</p></div></body></rml>";
    if (mine()) {
      ASSERT_TRUE(runner.run(text)) << "sheet " << i << ": " << runner.messages.front();
    }
  }
}

// Builds 0 to 5 effect declarations, each ended by ';'.
std::string effectsOf(std::mt19937& random) {
  std::string style;
  const int n = static_cast<int>(random() % 6);
  for (int i = 0; i < n; ++i) style += std::string(kEffects[random() % std::size(kEffects)]) + ";";
  return style;
}

// A second seed and its own input count; the 2000 inputs split 250 to each of the 8 parts, and
// every input also carries inline effects on the div and the span.
TEST_P(RandomPages, random_and_damaged_effect_sheets_draw_over_many_page_times) {
  page_run::Runner runner;
  std::mt19937 random(20261216);
  std::string keyframes;
  // Built once and put at the head of every sheet, so the damage on odd inputs can also hit the
  // keyframes.
  for (const char* k : kKeyframes) keyframes += k;
  for (int i = 0; i < 2000; ++i) {
    std::string sheet = keyframes;
    const int rules = static_cast<int>(random() % 6);
    for (int r = 0; r < rules; ++r) {
      sheet += std::string(kSelectors[random() % std::size(kSelectors)]) + "{" + effectsOf(random) +
               "}\n";
    }
    if (i % 2 == 1) sheet = damaged(random, sheet);
    const std::string text = "<rml><head><style>" + sheet +
                             "</style></head><body><div class=\"a\" style=\"" + effectsOf(random) +
                             "\"><p id=\"b\">x <span style=\"" + effectsOf(random) +
                             "\">y</span></p><p>z</p></div></body></rml>";
    if (mine()) {
      // kTimes is handed to the runner with the page; it includes 1e9 and -1.
      ASSERT_TRUE(runner.run(text, kTimes)) << "sheet " << i << ": " << runner.messages.front();
    }
  }
}

}  // namespace
}  // namespace Rml::random_pages_tests
