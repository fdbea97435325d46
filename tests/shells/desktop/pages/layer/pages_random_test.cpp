// Random pages through the whole layer, from fixed seeds: bound texts, conditions, presses and
// styles, painted with random properties at random times and sizes, tapped at random points
// (the edges and beyond among them), reloaded, swept and reset. Nothing may crash or leak, a
// picture keeps its size, and problems stay at 20 or fewer.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "shells/desktop/pages/page_state.h"
#include "tests/shells/desktop/pages/layer/layer_fixture.h"

namespace zoket::pages::pages_random_tests {
namespace {

using layer_fixture::Request;
using writers::operator+;

// Page pieces that mix bindings, conditions, presses, a transition and an animation. One piece
// leaves a "{{" open and reads a name no property holds. Only three kinds of press words can come
// out of them: "go", "edge", and whatever "label" holds through data-attr-press. That last one is
// why the test accepts "go on".
const char* const kPieces[] = {
    "<p>{{ score }}</p>",
    "<div press=\"go\" style=\"width: 40px; height: 20px; background: #f0c000\">go</div>",
    "<p data-if=\"flag\">shown</p>",
    "<p data-visible=\" ! flag \">hidden</p>",
    "<span data-class-big=\"score\">{{ label | to_upper }}</span>",
    ("<div style=\"position: absolute; right: 0px; top: 0px; width: 10px; height: 100%\" "
     "press=\"edge\"></div>"),
    "<div style=\"display: flex; gap: 3px\"><b>{{ a || b }}</b><i>{{ 'x' + score }}</i></div>",
    "<p style=\"transition: opacity 1s; opacity: 0.5\">{{ time }}</p>",
    "<div data-attr-press=\"label\" style=\"width: 100%; height: 30px\">{{ on }}</div>",
    "<h1 data-rml=\"label\">x</h1>",
    "<p>{{ score | format(2) }} {{ missing.name }} {{</p>",
    "<div style=\"animation: spin 0.5s infinite\">~</div>",
};
// One sheet is empty. The keyframes define "spin", which the animated piece uses, and the last
// sheet sets a font size under two pixels.
const char* const kSheets[] = {
    "", "body { background-color: #202020; }", "div:active { background-color: #00c060; }",
    "@keyframes spin { from { opacity: 0 } to { opacity: 1 } }", "p { font-size: 1.5px; }"};

// Builds a body of zero to five random pieces under a random sheet. One time in six it cuts the
// text at a random length, and one time in six it strips the head with its sheet; the other four
// in six stay whole.
std::string pageOf(std::mt19937& random) {
  std::string body;
  for (int i = static_cast<int>(random() % 6); i > 0; --i) {
    body += kPieces[random() % std::size(kPieces)];
  }
  std::string text = "<rml><head><style>" + std::string(kSheets[random() % std::size(kSheets)]) +
                     "</style></head><body>" + body + "</body></rml>";
  switch (random() % 6) {
    case 0:  // a cut
      // The range runs up to the size inclusive, so a cut may keep the whole text or leave it
      // empty.
      text.resize(random() % (text.size() + 1));
      break;
    case 1:  // no head
      // The head is always there, since the text above is built with it; the length reaches past
      // the seven characters of "</head>".
      text.replace(text.find("<head>"), text.find("</head>") + 7 - text.find("<head>"), "");
      break;
    default:
      break;
  }
  return text;
}

// The score is any 32-bit value, and flag and label each take one of two values. That flips the
// conditions and switches the bound press words between none and "go on".
writers::Bytes propsOf(std::mt19937& random) {
  const vk::Num score = static_cast<vk::Num>(random());
  return writers::nums("score", {score}) + writers::text("flag", random() % 2 == 0 ? "0" : "yes") +
         writers::text("label", random() % 2 == 0 ? "" : "go on") + writers::names("a", {"b"});
}

// Half the time this is a fixed point, among them the far edge 1.0 and points outside the page.
// Otherwise it is a point on a 1000-step grid from 0 to 1.
float pointOf(std::mt19937& random) {
  const float points[] = {0.0f, 0.5f, 0.99f, 1.0f, 1.5f, -0.5f};
  return random() % 2 == 0 ? points[random() % std::size(points)]
                           : static_cast<float>(random() % 1000) / 999.0f;
}

class PagesRandom : public layer_fixture::Pages {};

// Only ids 1 to 4 are used, so later iterations send new texts, props and sizes to ids already
// kept.
TEST_F(PagesRandom, random_pages_painted_tapped_reloaded_and_swept) {
  std::mt19937 random(39);
  for (int n = 0; n < 500; ++n) {
    const std::uint32_t id = 1 + random() % 4;
    Request page(pageOf(random), id, propsOf(random));
    page.request.pixels = static_cast<std::uint16_t>(32 + random() % 200);
    page.request.units = static_cast<std::uint16_t>(random() % 400);
    page.request.width = static_cast<vk::Num>(random() % 20000);
    page.request.on = random() % 2;
    // The start time is between 0 and 4.9 s, in tenths.
    page.at(static_cast<double>(random() % 50) / 10);
    for (int frame = 0; frame < 3; ++frame) {
      const Painted* painted = page.paint();
      // A cut or headless text may fail and give null. Only a picture that is returned must hold
      // pixels and measure 8 to 2048 on each side.
      if (painted != nullptr) {
        ASSERT_NE(painted->pixels, nullptr) << n;
        ASSERT_GE(painted->width, 8) << n;
        ASSERT_GE(painted->height, 8) << n;
        ASSERT_LE(painted->width, 2048) << n;
        ASSERT_LE(painted->height, 2048) << n;
      }
      ASSERT_LE(problems(id).size(), 20u) << n;
      const std::string words = pressAt(id, pointOf(random), pointOf(random));
      ASSERT_TRUE(words.empty() || words == "go" || words == "edge" || words == "go on") << n;
      page.setProps(propsOf(random));
      // The request's time reads back in seconds over 4096. Each frame moves on by 0 to 0.39 s,
      // sometimes past the 0.15 s a press is held.
      page.at(page.request.time / 4096.0 + static_cast<double>(random() % 40) / 100);
      sweep();
    }
    // About one page in fifty drops everything kept.
    if (random() % 50 == 0) reset();
  }
  // With four ids, no more than four pages can be kept.
  EXPECT_LE(usage().pages, 4);
}

}  // namespace
}  // namespace zoket::pages::pages_random_tests
