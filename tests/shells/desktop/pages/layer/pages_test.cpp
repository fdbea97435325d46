// The pages layer's entry points on real pages: the picture and its serial, the document
// number, the sweep, presses and their release, problems, the memory cap, and no painting
// before fonts.
#include "shells/desktop/pages/pages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/surfaces.h"
#include "shells/desktop/pages/page_state.h"
#include "tests/shells/desktop/pages/layer/layer_fixture.h"

namespace zoket::pages::pages_tests {
namespace {

using layer_fixture::pixel;
using layer_fixture::Request;
using writers::nums;
using writers::operator+;

class PagesLayer : public layer_fixture::Pages {};

// 256 x 256 pixels, one CSS pixel each: a dark page with a yellow button (green while held)
// at (100, 100) - (160, 130), and a blue column at the right edge, pressable too.
const char* const kButtons =
    "<rml><head><style>"
    "body { background-color: #202020; }"
    "#b { position: absolute; left: 100px; top: 100px; width: 60px; height: 30px;"
    " background-color: #f0c000; color: #000; }"
    "#b:active { background-color: #00c060; }"
    "#r { position: absolute; right: 0px; top: 0px; width: 20px; height: 256px;"
    " background-color: #2040c0; }"
    "#r:active { background-color: #ffffff; }"
    "</style></head><body>"
    "<div id=\"b\" press=\"go\"><span>Go on</span></div><div id=\"r\" press=\"edge\"></div>"
    "</body></rml>";

// RGBA as pixel() returns it: the background, the button, the held button and the right column.
const std::vector<int> kDark = {0x20, 0x20, 0x20, 255};
const std::vector<int> kYellow = {0xf0, 0xc0, 0x00, 255};
const std::vector<int> kGreen = {0x00, 0xc0, 0x60, 255};
const std::vector<int> kBlue = {0x20, 0x40, 0xc0, 255};

// "n" is 3 * 4096, shown as 3. The first paint of a 256-pixel request is serial 1 in a new
// document and counts one frame painted.
TEST_F(PagesLayer, the_serial_rises_only_when_a_bound_value_changes_the_picture) {
  Request page("<rml><body><p>{{ n }}</p></body></rml>", 7, nums("n", {3 * 4096}));
  const Painted* first = page.paint();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->serial, 1);
  EXPECT_EQ(first->width, 256);
  EXPECT_EQ(first->height, 256);
  // Kept to show later that a bound change stays within the same document.
  const std::int32_t document = first->document;
  EXPECT_GT(document, 0);
  EXPECT_EQ(usage().framesPainted, 1);

  page.setProps(nums("n", {3 * 4096}) + nums("unread", {5}));
  const Painted* same = page.paint();
  // A name no binding reads changes nothing, so paint returns the same picture pointer and paints
  // no frame.
  ASSERT_EQ(same, first);
  EXPECT_EQ(same->serial, 1) << "an unbound property repaints nothing";
  EXPECT_EQ(usage().framesPainted, 1);

  page.setProps(nums("n", {4 * 4096}) + nums("unread", {5}));
  const Painted* changed = page.paint();
  ASSERT_NE(changed, nullptr);
  EXPECT_EQ(changed->serial, 2);
  EXPECT_EQ(changed->document, document);
  // The dirty box covers only what changed: it is not empty, and it is under 64 wide for one
  // digit.
  EXPECT_GT(changed->dirtyWidth, 0);
  EXPECT_GT(changed->dirtyHeight, 0);
  EXPECT_LT(changed->dirtyWidth, 64) << "only the digit's box changed";
  EXPECT_EQ(usage().framesPainted, 2);

  // A new text is a new document, its serial counting from 1 again.
  page.setText("<rml><body><p>{{ n }}!</p></body></rml>");
  const Painted* other = page.paint();
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->serial, 1);
  EXPECT_GT(other->document, document);
}

// A page survives 90 sweeps unpainted. A paint resets its count, after which it lasts through 90
// sweeps again and the 91st removes it.
TEST_F(PagesLayer, a_page_unpainted_for_90_sweeps_is_kept_and_the_91st_drops_it) {
  Request page("<rml><body><p>kept</p></body></rml>", 9);
  ASSERT_NE(page.paint(), nullptr);
  // A second paint of the unchanged request returns the picture already made.
  const std::int32_t document = page.paint()->document;
  for (int i = 0; i < 90; ++i) sweep();
  EXPECT_EQ(usage().pages, 1);
  ASSERT_NE(page.paint(), nullptr);
  EXPECT_EQ(page.paint()->document, document) << "its next paint reuses the context";
  for (int i = 0; i < 91; ++i) {
    EXPECT_EQ(usage().pages, 1) << "sweep " << i;
    sweep();
  }
  EXPECT_EQ(usage().pages, 0);
  ASSERT_NE(page.paint(), nullptr);
  // The dropped page comes back in a fresh context with the next document number.
  EXPECT_EQ(page.paint()->document, document + 1) << "a new context, the next counter";

  // reset zeroes the usage counts but not the document counter, so the next paint is document + 2,
  // and its pixels are counted afresh.
  reset();
  const Usage none = usage();
  EXPECT_EQ(none.pages, 0);
  EXPECT_EQ(none.pixels, 0);
  EXPECT_EQ(none.framesPainted, 0);
  ASSERT_NE(page.paint(), nullptr);
  EXPECT_EQ(page.paint()->document, document + 2) << "the counter is never reset";
  EXPECT_EQ(usage().pixels, 256 * 256);
}

// At 1.0 s the button is yellow. Pixel (150, 125) lies in its box of x 100-160 and y 100-130.
TEST_F(PagesLayer, a_tap_presses_the_words_above_it_and_lets_go_after_0_15_s) {
  Request page(kButtons, 11);
  page.at(1.0);
  ASSERT_NE(page.paint(), nullptr);
  EXPECT_EQ(pixel(*page.paint(), 150, 125), kYellow);

  // On the button's text, whose span has no words: the button's.
  EXPECT_EQ(pressAt(11, 105.0f / 256, 110.0f / 256), "go");
  // 0.125 s after the tap, inside the 0.15 s hold, the button shows its :active green. By 1.25 s
  // it has been let go.
  page.at(1.125);
  const Painted* held = page.paint();
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(pixel(*held, 150, 125), kGreen);
  page.at(1.25);
  EXPECT_EQ(pixel(*page.paint(), 150, 125), kYellow);

  // Where nothing has words, nothing is pressed.
  EXPECT_EQ(pressAt(11, 10.0f / 256, 10.0f / 256), "");
  EXPECT_EQ(pressAt(12, 0.5f, 0.5f), "") << "an unknown page";
}

// The column covers x 236 to 255 of 256. A fraction of 0.99 lands near pixel 253 and hits it,
// while exactly 1.0 is past the last pixel and finds nothing. y 1.0 and y 0.0 behave the same way,
// and negative, far or NaN points find nothing.
TEST_F(PagesLayer, a_tap_at_the_far_edge_finds_nothing_there) {
  Request page(kButtons, 13);
  ASSERT_NE(page.paint(), nullptr);
  EXPECT_EQ(pixel(*page.paint(), 255, 40), kBlue);
  const struct {
    float x, y;
    const char* words;
  } cases[] = {
      {1.0f, 0.5f, ""},  {1.5f, 0.5f, ""},  {0.99f, 0.5f, "edge"},
      {0.95f, 1.0f, ""}, {0.95f, 7.0f, ""}, {0.95f, 0.0f, "edge"},
      {-1.0f, 0.5f, ""}, {0.5f, -3.0f, ""}, {std::nanf(""), 0.5f, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pressAt(13, c.x, c.y), c.words) << c.x << ", " << c.y;
    page.at(page.request.time / 4096.0 + 1);  // lets any press go
    ASSERT_NE(page.paint(), nullptr);
  }
  // None of the taps outside held the column.
  EXPECT_EQ(pixel(*page.paint(), 255, 40), kBlue);
}

// The hook takes positions out of 4096, so 2048 is the page's middle and 4096 its right edge. With
// 64 bytes of room, 63 of the 70 letters are copied before the terminator.
TEST_F(PagesLayer, the_suites_hook_copies_the_words_cut_to_its_room) {
  const std::string words(70, 'w');
  Request page("<rml><body><div press=\"" + words +
                   "\" style=\"width: 100%; height: 100%;\">x</div></body></rml>",
               15);
  ASSERT_NE(page.paint(), nullptr);
  // Painting registers pressedHere as the suite's press hook, with no context.
  EXPECT_EQ(vk::pagePresses.press, &pressedHere);
  EXPECT_EQ(vk::pagePresses.context, nullptr);
  char out[64];
  // Filled with 'x' first, so strlen shows where the copy really ended.
  std::memset(out, 'x', sizeof out);
  EXPECT_TRUE(pressedHere(nullptr, 15, 2048, 2048, out, 64));
  EXPECT_EQ(std::strlen(out), 63u);
  EXPECT_EQ(std::string(out), words.substr(0, 63));
  EXPECT_FALSE(pressedHere(nullptr, 15, 2048, 2048, out, 1)) << "no room for a word";
  EXPECT_FALSE(pressedHere(nullptr, 16, 2048, 2048, out, 64)) << "an unknown page";
  EXPECT_FALSE(pressedHere(nullptr, 15, 4096, 2048, out, 64)) << "the right edge";
}

// A text without a page fails with one fixed problem but is still kept as a page. That is why the
// next paint returns null without reading it again.
TEST_F(PagesLayer, a_text_that_is_not_a_page_fails_until_the_text_changes) {
  Request page("just words, no body", 17);
  EXPECT_EQ(page.paint(), nullptr);
  const std::vector<std::string> why = problems(17);
  EXPECT_EQ(why, std::vector<std::string>{"It isn't a page this screen can read."});
  EXPECT_EQ(usage().pages, 1);
  EXPECT_EQ(page.paint(), nullptr) << "still failed, and not read again";
  EXPECT_EQ(problems(17), why);
  EXPECT_TRUE(pressAt(17, 0.5f, 0.5f).empty());
  EXPECT_TRUE(problems(18).empty());

  // A new text is read afresh, and its success clears the problems.
  page.setText("<rml><body><p>now</p></body></rml>");
  ASSERT_NE(page.paint(), nullptr);
  EXPECT_TRUE(problems(17).empty());

  // The newest 20 complaints are kept.
  std::string many = "<rml><body>";
  // Each of the 30 data-rml paragraphs logs a complaint. Only the latest 20 are kept, the newest
  // last.
  for (int i = 0; i < 30; ++i) many += "<p data-rml=\"x" + std::to_string(i) + "\">y</p>";
  page.setText(many + "</body></rml>");
  ASSERT_NE(page.paint(), nullptr);
  const std::vector<std::string> kept = problems(17);
  ASSERT_EQ(kept.size(), 20u);
  EXPECT_NE(kept.back().find("data-rml"), std::string::npos) << kept.back();
}

// An empty text is not kept as a page at all.
TEST_F(PagesLayer, the_engines_own_messages_or_one_line_say_why_a_page_failed) {
  Request page("", 19);
  EXPECT_EQ(page.paint(), nullptr) << "an empty text is no request";
  EXPECT_EQ(usage().pages, 0);
  // No body, and the engine complained: its complaints, in the page text's lines.
  page.setText("<p>x</q><style>p{color:#zz}</style>");
  EXPECT_EQ(page.paint(), nullptr);
  // The engine's messages carry the line and column within the page text.
  EXPECT_EQ(problems(19),
            (std::vector<std::string>{"line 1, column 9: Unexpected end tag : q",
                                      "line 1, column 24: invalid value \"#zz\" for \"color\" "
                                      "(declaration skipped)"}));
  // No body, and nothing said: the one line.
  page.setText("<p>");
  EXPECT_EQ(page.paint(), nullptr);
  EXPECT_EQ(problems(19), std::vector<std::string>{"It isn't a page this screen can read."});
}

// Each wide page is 2048 x 1024, or 2 Mi pixels, so the 32 Mi cap holds at most 16 of them. The
// one just painted always stays.
TEST_F(PagesLayer, kept_pages_are_held_to_32_mi_pixels_and_64_pages) {
  for (std::uint32_t id = 1; id <= 40; ++id) {
    Request page("<rml><body><p>wide</p></body></rml>", id);
    page.request.width = 2 * 4096;
    page.request.pixels = 2048;
    const Painted* painted = page.paint();
    ASSERT_NE(painted, nullptr) << id;
    EXPECT_EQ(painted->width * painted->height, 2048 * 1024);
    EXPECT_LE(usage().pixels, std::int64_t{32} << 20) << id;
    EXPECT_EQ(state().pages.count(id), 1u) << "the page just painted stays: " << id;
    sweep();
    EXPECT_LE(usage().pixels, std::int64_t{32} << 20) << id;
  }
  reset();
  // With a sweep after each paint, 70 small pages leave the newest 64. That takes out ids 1 to 6
  // and keeps 7 onward.
  for (std::uint32_t id = 1; id <= 70; ++id) {
    Request page("<rml><body><p>small</p></body></rml>", id);
    page.request.pixels = 64;
    ASSERT_NE(page.paint(), nullptr) << id;
    EXPECT_EQ(state().pages.count(id), 1u) << id;
    sweep();
  }
  EXPECT_EQ(usage().pages, 64);
  EXPECT_EQ(state().pages.count(6), 0u);
  EXPECT_EQ(state().pages.count(7), 1u);
}

// 70 pages painted within one frame all stay, although the cap is 64. After the sweep, the next
// paint trims back to 64 and keeps the new page.
TEST_F(PagesLayer, pages_of_this_frame_are_never_pushed_out) {
  // 70 small pages in one frame: more than 64, none painted before this frame.
  std::vector<Request> requests;
  requests.reserve(70);
  for (std::uint32_t id = 1; id <= 70; ++id) {
    requests.emplace_back("<rml><body>x</body></rml>", id);
    requests.back().request.pixels = 32;
    ASSERT_NE(requests.back().paint(), nullptr) << id;
  }
  EXPECT_EQ(usage().pages, 70);
  sweep();
  Request late("<rml><body>y</body></rml>", 100);
  late.request.pixels = 32;
  ASSERT_NE(late.paint(), nullptr);
  EXPECT_EQ(usage().pages, 64);
  EXPECT_EQ(state().pages.count(100), 1u);
}

// The request is built by hand. Painting must fail, and no press hook may be registered, until a
// face really loads; bytes that fail to load leave hasFonts false.
TEST(PagesWithoutFonts, nothing_is_painted_before_a_face_is_added) {
  // Fonts stay for the process, so this runs in a process of its own, started afresh.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child exits 0 only if every check held, and EXPECT_EXIT demands that code.
  EXPECT_EXIT(
      {
        const std::string text = "<rml><body><p>x</p></body></rml>";
        vk::Page request;
        request.id = 1;
        request.text = text.data();
        request.length = static_cast<std::uint32_t>(text.size());
        request.pixels = 64;
        bool right = !hasFonts() && paint(request) == nullptr && usage().pages == 0 &&
                     vk::pagePresses.press == nullptr;
        addFont("Clear Sans", {0, 1, 0, 0}, false, false);  // not a face
        right = right && !hasFonts() && paint(request) == nullptr;
        addFont("Clear Sans", font_files::clearSans(false), false, false);
        right = right && hasFonts() && paint(request) != nullptr;
        std::exit(right ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace zoket::pages::pages_tests
