// Captions in a loaded scene: their words (sound, who, cut), pages and how they turn, the bands
// they take, and how they are drawn through a real camera: fitted, cut, paged, placed at their
// edge, on a box, a card or a bubble, and still on the screen as the camera moves.
#include "engine/words/caption.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bench/engine/words/built_in_font.h"
#include "engine/core/frame.h"
#include "engine/core/hash.h"
#include "engine/core/space.h"
#include "engine/words/coverage.h"
#include "engine/words/font.h"
#include "tests/engine/words/small_font.h"
#include "tests/support/scenes.h"
#include "tools/writers/operations_writer.h"

namespace vk::caption_tests {
namespace {

using namespace literals;
using writers::names;
using writers::nums;
using writers::text;
using writers::operator+;

// Every glyph a box 500 across at 1000 units; the dot and, when asked, the ellipsis are short
// boxes so that a drawn cut can be told apart.
smallfont::Built testFont(bool ellipsis, bool notes) {
  // Glyphs 0x20 to 0x7E each advance 500 units. Only the space and the dot get their own shapes
  // here.
  std::vector<smallfont::GlyphSpec> glyphs;
  for (u32 c = 0x20; c < 0x7F; ++c) {
    smallfont::GlyphSpec g{c, 500};
    if (c == ' ') {
      // The space is a single unit-sized triangle, so it draws next to nothing.
      g.points = {{0, 0}, {1, 0}, {0, 1}};
      g.triangles = {{{0, 1, 2}}};
    } else if (c == '.') {
      // The dot is a 500 × 100 box made of two triangles. It is about a seventh of a full glyph's
      // 700-unit height, so Glyphs counts it as a short box.
      g.points = {{0, 0}, {500, 0}, {500, 100}, {0, 100}};
      g.triangles = {{{0, 1, 2}}, {{0, 2, 3}}};
    }
    glyphs.push_back(g);
  }
  if (ellipsis) {
    glyphs.push_back(
        {0x2026, 500, {{0, 0}, {500, 0}, {500, 100}, {0, 100}}, {{0, 1, 2}, {0, 2, 3}}});
  }
  // The notes U+266A and U+266B, which the word test uses to tell a font that has notes from one
  // that lacks them.
  if (notes) {
    glyphs.push_back({0x266A, 500});
    glyphs.push_back({0x266B, 500});
  }
  return smallfont::build(glyphs);
}

// A caption (and what else a test gives) in a scene with the test font, seen by a camera.
struct Captioned {
  smallfont::Built font;
  fixtures::Scene scene{1 << 22};
  std::unique_ptr<Frame> frame = std::make_unique<Frame>();
  // A 1 MiB arena used only for drawing. draw() rewinds it before each frame.
  std::vector<u8> memory = std::vector<u8>(1 << 20);
  Arena frameArena{memory.data(), memory.size()};

  explicit Captioned(writers::Bytes props, std::vector<writers::EntityRow> more = {},
                     bool ellipsis = false, bool camera = true)
      : font(testFont(ellipsis, false)) {
    scene.library.add("font"_h, font.data(), font.bytes);
    // The caption entity is always named "cap". When asked for, a camera at z = 3 looking at the
    // origin is put first, so the caption is seen.
    std::vector<writers::EntityRow> rows = {{"cap", "caption", "", props}};
    if (camera) {
      rows.insert(rows.begin(),
                  {"eye", "camera", "", nums("eye", {0, 0, 3 * kOne}) + nums("target", {0, 0, 0})});
    }
    rows.insert(rows.end(), more.begin(), more.end());
    EXPECT_TRUE(scene.load(rows));
    // This is the load's step. The sound test counts it as one tick shown.
    scene.step();
  }
  Entity& cap() { return *scene.find("cap"); }
  const CaptionState& state() { return *static_cast<const CaptionState*>(cap().state); }
  void set(writers::Bytes props, std::string_view name = "cap") {
    // Applies a kSet operation to the named entity, the caption by default. Because it uses
    // ASSERT, the helper returns void.
    ASSERT_TRUE(scene.apply(writers::writeOperations({{writers::kSet, name, props}})));
  }
  void steps(int n) {
    for (int i = 0; i < n; ++i) scene.step();
  }
  // The caption's instances of one frame drawn at a view mode.
  std::vector<const Instance*> draw(int mode = 2) {
    // Clearing the frame and rewinding the arena makes every call draw from scratch. Only
    // instances of bias -6 (the words), 6 (the back) and 7 (what lies under the back) are kept.
    clearFrame(*frame);
    frameArena.position = 0;
    scene.space->draw(*frame, frameArena, mode);
    std::vector<const Instance*> out;
    for (int i = 0; i < frame->instanceCount; ++i) {
      const Instance& in = frame->instances[i];
      if (in.bias == -6 || in.bias == 6 || in.bias == 7) out.push_back(&in);
    }
    return out;
  }
  // Each call draws a fresh frame and returns the first instance of that bias, or null.
  const Instance* withBias(int bias) {
    for (const Instance* in : draw()) {
      if (in->bias == bias) return in;
    }
    return nullptr;
  }
};

// The words' glyph boxes: the heights of their tops over their baselines, by line.
struct Glyphs {
  std::set<int> baselines;  // vertex y of each box's bottom
  int tallest = 0;
  int shortBoxes = 0;  // dots and ellipses
  explicit Glyphs(const Instance& in) {
    // Each glyph is read as two triangles. Vertices a and c of the first triangle serve as the
    // bottom and top corners of the box.
    for (int f = 0; f + 1 < in.triangleCount; f += 2) {
      const Vertex& a = in.vertices[in.triangles[f].a];
      const Vertex& c = in.vertices[in.triangles[f].c];
      const int height = c.y - a.y;
      baselines.insert(a.y);
      tallest = std::max(tallest, height);
      // A box counts as short only against the tallest box seen so far. A dot counts once height ×
      // 5 is below that: 100 × 5 is less than 700.
      if (height > 0 && height * 5 < tallest) ++shortBoxes;
    }
  }
};

// Joins the words from their slices of the shared buffer with '|'.
std::string words(const CaptionWords& w) {
  std::string out;
  for (int k = 0; k < w.wordCount; ++k) {
    if (k > 0) out += '|';
    out.append(w.buffer + w.start[k], w.length[k]);
  }
  return out;
}

TEST(CaptionWords, sound_who_and_text_become_words_with_notes_brackets_and_limits) {
  const smallfont::Built plain = testFont(false, false);
  const smallfont::Built withNotes = testFont(false, true);
  std::size_t builtSize = 0;
  const auto& built = bench_font::builtInFont(builtSize);
  Font test, notes, builtIn;
  ASSERT_TRUE(test.open(plain.data(), plain.bytes));
  ASSERT_TRUE(notes.open(withNotes.data(), withNotes.bytes));
  ASSERT_TRUE(builtIn.open(built.data(), builtSize)) << "the program's font is built";
  struct Case {
    const char* name;
    const Font* font;
    const char* who;
    const char* text;
    const char* sound;
    std::string shown;
    int lead, soundWords;
  };
  // lead counts the words before the text, meaning the sound's words plus the "who:" word.
  // soundWords counts only the sound's words. A sound already in parentheses is not bracketed
  // again. Notes the font lacks are dropped before the rest is bracketed.
  const Case cases[] = {
      {"a sound in brackets", &test, "", "", "door slams", "[door|slams]", 2, 2},
      {"blanks trimmed inside", &test, "", "hi", "  door slams \n", "[door|slams]|hi", 2, 2},
      {"kept brackets", &test, "", "", "(laughs)", "(laughs)", 1, 1},
      {"notes kept by the built-in font", &builtIn, "", "", "\xE2\x99\xAA music \xE2\x99\xAA",
       "\xE2\x99\xAA|music|\xE2\x99\xAA", 3, 3},
      {"notes kept where the font has them", &notes, "", "", "\xE2\x99\xAA music \xE2\x99\xAB",
       "\xE2\x99\xAA|music|\xE2\x99\xAB", 3, 3},
      {"notes left out, then bracketed", &test, "", "", "\xE2\x99\xAA music \xE2\x99\xAA",
       "[music]", 1, 1},
      {"who before the line", &test, "anna", "hello there", nullptr, "anna:|hello|there", 1, 0},
      {"no who over blank words", &test, "anna", " \n", nullptr, "", 0, 0},
      {"sound, who and text", &test, "ben", "yes", "bang", "[bang]|ben:|yes", 2, 1},
  };
  auto w = std::make_unique<CaptionWords>();
  for (const Case& c : cases) {
    w->read(*c.font, c.who, c.text, c.sound, false);
    EXPECT_EQ(words(*w), c.shown) << c.name;
    EXPECT_EQ(w->lead, c.lead) << c.name;
    EXPECT_EQ(w->soundWords, c.soundWords) << c.name;
  }

  // Widths, and line starts from line feeds and from a sound on its own line.
  w->read(test, "", "ab\ncd", "x", true);
  EXPECT_EQ(words(*w), "[x]|ab|cd");
  EXPECT_EQ(w->width[0], 1500);
  EXPECT_EQ(std::vector<int>(w->startsLine, w->startsLine + 3), (std::vector<int>{0, 1, 1}));

  // The 161st word and the bytes past 1021 are not read.
  std::string many;
  // Makes 170 words of the form "wN". Only kMaxCaptionWords of them are kept, and the last one is
  // word 159, which is "w9" because 159 mod 10 is 9.
  for (int i = 0; i < 170; ++i) many += "w" + std::to_string(i % 10) + " ";
  w->read(test, "", many.c_str(), nullptr, false);
  EXPECT_EQ(w->wordCount, kMaxCaptionWords);
  EXPECT_EQ(std::string(w->buffer + w->start[159], w->length[159]), "w9");
  // A single 1100-byte word is cut to 1021 bytes, both in the buffer and in its length.
  const std::string long1100(1100, 'a');
  w->read(test, "", long1100.c_str(), nullptr, false);
  EXPECT_EQ(std::strlen(w->buffer), 1021u);
  EXPECT_EQ(w->length[0], 1021);
}

// Two seconds shown takes 120 steps, both from the load and again after the text changes. That is
// 60 steps a second.
TEST(CaptionKind, a_sound_shows_for_its_seconds_after_each_change) {
  Captioned c(text("soundCaption", "door slams") + nums("soundSeconds", {2 * kOne}));
  int shown = 1;  // the load's step
  for (int i = 0; i < 200; ++i) {
    c.scene.step();
    shown += c.state().soundShows;
  }
  EXPECT_EQ(shown, 120);
  c.set(text("soundCaption", "door opens"));
  shown = 0;
  for (int i = 0; i < 200; ++i) {
    c.scene.step();
    shown += c.state().soundShows;
  }
  EXPECT_EQ(shown, 120);
  c.set(nums("soundSeconds", {0}));
  c.scene.step();
  EXPECT_EQ(c.state().soundShows, 1) << "0 s: until it changes";
}

// A caption six three-letter words wide at the paging scale: the screen is 16:9 and "width" 0.2
// leaves 13,488 font units a line (the em taken as 992).
writers::Bytes narrow(int lines) {
  // Six words are 6 × 1500 + 5 × 500 = 11,500 units and fit in 13,488. Seven would need 13,500. So
  // two lines hold 12 words.
  return nums("width", {writers::num(0.2)}) + nums("lines", {lines * kOne}) +
         names("overflow", {"page"});
}

// Each word is one letter written three times, cycling a to z from the given offset, with the
// words separated by spaces.
std::string wordsOf(int count, int from = 0) {
  std::string out;
  for (int i = from; i < from + count; ++i) {
    if (!out.empty()) out += ' ';
    out += std::string(3, static_cast<char>('a' + i % 26));
  }
  return out;
}

TEST(CaptionKind, pages_break_after_sentences_past_the_middle_or_share_the_words) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<int> pageWords;
  };
  const std::string three = "aaa bbb ccc. ddd eee fff ggg. hhh iii jjj kkk lll mmm nnn ooo.";
  // The three sentences hold 3, 4 and 8 words. The break after "ggg." is the first sentence end
  // past the middle, which gives pages of 7 and 8. Plain words split evenly, and an odd count puts
  // the extra word on the first page.
  const Case cases[] = {
      {"three sentences", three, {7, 8}},
      {"sixteen plain words", wordsOf(16), {8, 8}},
      {"seventeen plain words", wordsOf(17), {9, 8}},
      {"fourteen plain words", wordsOf(14), {7, 7}},
      {"twelve fit", wordsOf(12), {12}},
  };
  for (const Case& k : cases) {
    Captioned c(narrow(2) + text("text", k.text));
    c.steps(1);
    const CaptionState& st = c.state();
    std::vector<int> pages(st.pageWords, st.pageWords + st.pageCount);
    EXPECT_EQ(pages, k.pageWords) << k.name;
    if (k.text == three) {
      EXPECT_EQ(st.pageStarts[1], three.find("hhh")) << k.name;
    }
    // pageStarts holds one more entry than there are pages. That last entry ends at the text's
    // length.
    EXPECT_EQ(st.pageStarts[st.pageCount], k.text.size()) << k.name;
  }

  // "cut" never pages.
  Captioned cut(nums("width", {writers::num(0.2)}) + text("text", wordsOf(30)));
  EXPECT_EQ(cut.state().pageCount, 0);
  EXPECT_FALSE(parts::captionPaging(*cut.scene.space, cut.cap().id));
  int from = 0, to = 0;
  EXPECT_FALSE(parts::captionPage(*cut.scene.space, cut.cap().id, from, to));
}

TEST(CaptionKind, words_coming_one_at_a_time_turn_the_page_at_its_first_word) {
  const std::string line = wordsOf(15);  // pages of 8 and 7 words
  for (const bool timed : {true, false}) {
    // "line" gives the whole line from the start, so both pages are planned before any word of
    // "text" arrives.
    Captioned c(narrow(2) + text("line", line) + nums("timed", {timed ? kOne : 0}));
    const u32 id = c.cap().id;
    int turnedAt = -1;
    for (int word = 1; word <= 15; ++word) {
      // Each word plus its space is 4 bytes. So the space after word n is searched for from byte
      // 4(n−1), and the last word runs to the end.
      const std::size_t end = line.find(' ', 4 * (word - 1));
      c.set(text("text", line.substr(0, end == std::string::npos ? line.size() : end)));
      for (int t = 0; t < 10; ++t) {
        c.scene.step();
        ASSERT_EQ(c.state().pageCount, 2) << "word " << word;
        if (turnedAt < 0 && c.state().page == 1) turnedAt = word * 100 + t;
      }
    }
    int from = 0, to = 0;
    ASSERT_TRUE(parts::captionPage(*c.scene.space, id, from, to));
    EXPECT_EQ(from, static_cast<int>(line.find("iii")));
    EXPECT_EQ(to, static_cast<int>(line.size()));
    if (timed) {
      // When timed, the page turns on the first tick of word 9, which is word 9 at tick 0: 900.
      EXPECT_EQ(turnedAt, 900) << "as the ninth word comes";
      EXPECT_FALSE(parts::captionPaging(*c.scene.space, id)) << "timed: the last page is shown";
      continue;
    }
    // The first page, shown from the first word, holds 8 words: 144 ticks.
    EXPECT_EQ(turnedAt, 1504) << "0.3 s a word of the page shown";
    int more = 0;
    while (parts::captionPaging(*c.scene.space, id) && more < 1000) {
      c.scene.step();
      ++more;
    }
    // Seven words × 0.3 s makes 126 ticks. The loop already stepped 6 of them, ticks 4 to 9 of
    // word 15, which leaves about 120.
    EXPECT_NEAR(more, 126 - 6, 1) << "the last page's 7 words are shown for 126 ticks";
  }
}

TEST(CaptionKind, changing_paged_text_a_thousand_times_takes_nothing_from_the_arena) {
  Captioned c(narrow(2) + text("text", wordsOf(20)));
  c.set(text("text", wordsOf(20, 1)));
  c.steps(1);
  const u64 position = c.scene.arena.position;
  for (int i = 0; i < 1000; ++i) {
    c.set(text("text", wordsOf(20, i % 7)));
    c.scene.step();
  }
  // After the first re-page, a thousand changes of the text leave the scene arena's position where
  // it was.
  EXPECT_EQ(c.scene.arena.position, position);
  EXPECT_EQ(c.state().pageCount, 2);
}

TEST(CaptionBands, shown_captions_keep_the_larger_band_at_each_edge) {
  Captioned c(
      nums("size", {205}) + nums("lines", {2 * kOne}) + nums("margin", {205}),
      {{"title", "caption", "",
        names("edge", {"top"}) + nums("size", {410}) + nums("lines", {kOne}) + nums("margin", {0})},
       {"small", "caption", "", nums("size", {100}) + nums("lines", {kOne})},
       {"hid", "caption", "", nums("hidden", {kOne}) + nums("lines", {6 * kOne})}});
  Num bottom = -1, top = -1;
  parts::captionBands(*c.scene.space, bottom, top);
  // The bottom caption's band outweighs the smaller "small" caption at the same edge. The hidden
  // caption's 6 lines are ignored.
  EXPECT_EQ(bottom, 717);
  EXPECT_EQ(top, 615);
  c.set(nums("hidden", {kOne}), "title");
  parts::captionBands(*c.scene.space, bottom, top);
  // With the title hidden, no shown caption is left at the top, so its band is 0.
  EXPECT_EQ(top, 0);
}

// 16 nine-letter words: three lines at full size, two at 0.9.
const std::string kSixteen = [] {
  std::string s;
  for (int i = 0; i < 16; ++i) s += (i ? " " : "") + std::string(9, static_cast<char>('a' + i));
  return s;
}();

TEST(CaptionDraw, words_shrink_to_fit_then_cut_with_an_ellipsis_or_page_on_more_lines) {
  struct Case {
    const char* name;
    std::string text;
    bool ellipsis;
    bool paged;
    int mode;
    int lines;
    int em;         // of the scale drawn, in plane units
    int shortOnes;  // boxes of the cut's ellipsis
  };
  const std::string fortyEight = kSixteen + " " + kSixteen + " " + kSixteen;
  const Case cases[] = {
      {"fits at 0.9", kSixteen, false, false, 2, 2, 295, 0},
      {"cut at 0.6 with the font's ellipsis", fortyEight, true, false, 2, 2, 196, 1},
      {"cut at 0.6 with three dots", fortyEight, false, false, 2, 2, 196, 3},
      {"a page in the lowest look on more lines", kSixteen + " " + kSixteen.substr(0, 79), false,
       true, 0, 3, 264, 0},
  };
  for (const Case& k : cases) {
    Captioned c(text("text", k.text) + (k.paged ? names("overflow", {"page"}) : writers::Bytes{}),
                {}, k.ellipsis);
    c.steps(1);
    c.draw(k.mode);
    const Instance* words = nullptr;
    for (const Instance* in : c.draw(k.mode)) {
      if (in->bias == -6) words = in;
    }
    ASSERT_NE(words, nullptr) << k.name;
    const Glyphs g(*words);
    EXPECT_EQ(static_cast<int>(g.baselines.size()), k.lines) << k.name;
    // The expected height is the glyph's 700 of the font's 1000 units at that em, divided by the 4
    // plane units to a vertex unit. For 295 that gives 51; for 196, 34; for 264, 46.
    EXPECT_NEAR(g.tallest, k.em * 700 / 1000 / 4, 1) << k.name;
    // The cut draws either one ellipsis box from the font or three dot boxes.
    EXPECT_EQ(g.shortBoxes, k.shortOnes) << k.name;
  }
}

TEST(CaptionDraw, the_back_and_the_words_take_their_flags_bias_and_place) {
  Captioned c(text("text", "hello"));
  const std::vector<const Instance*> drawn = c.draw();
  ASSERT_EQ(drawn.size(), 2u);
  const Instance& back = *drawn[0];
  EXPECT_EQ(back.flags, 1);
  EXPECT_EQ(back.bias, 6);
  // The back's opacity is 153 of 255. It is black under white words.
  EXPECT_EQ(back.opacity, 153);
  EXPECT_EQ(back.vertexCount, 4);
  EXPECT_EQ(back.vertices[0].r, 0);
  EXPECT_EQ(drawn[1]->bias, -6);
  EXPECT_EQ(drawn[1]->flags, 1);
  EXPECT_EQ(drawn[1]->vertices[0].r, 255);
  // Bottom: the block sits on the margin: -1 + 0.1, 4 vertex units to a plane unit's 4096th.
  int lowest = 1 << 20;
  for (int v = 0; v < 4; ++v) lowest = std::min<int>(lowest, back.vertices[v].y);
  // The screen's bottom is at −4096. The margin of 410 is added, then the result is divided by 4
  // for vertex units, giving about −921.
  EXPECT_NEAR(lowest, (-4096 + 410) / 4, 3);

  c.set(names("edge", {"top"}));
  int highest = -(1 << 20);
  const Instance* top = c.withBias(6);
  ASSERT_NE(top, nullptr);
  for (int v = 0; v < 4; ++v) highest = std::max<int>(highest, top->vertices[v].y);
  // At the top edge, the block's top sits at 4096 − 410 = 3686, divided by 4.
  EXPECT_NEAR(highest, 3686 / 4, 3);

  c.set(nums("opacity", {0}));
  // An opacity of 0 drops the back but still draws the words.
  EXPECT_EQ(c.withBias(6), nullptr) << "no back at opacity 0";
  EXPECT_NE(c.withBias(-6), nullptr);

  // A scene whose camera has not been set draws no caption.
  Captioned unseen(text("text", "hello"), {}, false, false);
  // Without a camera entity nothing of the caption is drawn.
  EXPECT_TRUE(unseen.draw().empty());
}

TEST(CaptionDraw, auto_style_follows_the_light_and_the_caption_wins) {
  struct Case {
    const char* name;
    const char* light;
    writers::Bytes own;
    int backPoints, underPoints;
    std::array<int, 3> words, back, under;
    int backAlpha, underAlpha;
  };
  const Case cases[] = {
      {"paper: a card with a shadow",
       "paper",
       {},
       11,
       11,
       {34, 28, 26},
       {236, 226, 200},
       {0, 0, 0},
       255,
       76},
      {"cartoon: a bubble with an ink line",
       "cartoon",
       {},
       21,
       21,
       {34, 28, 26},
       {255, 255, 255},
       {90, 10, 200},
       255,
       255},
      {"the caption's back and opacity win",
       "paper",
       nums("back", {10 * kOne, 20 * kOne, 30 * kOne}) + nums("opacity", {2048}),
       11,
       11,
       {34, 28, 26},
       {10, 20, 30},
       {0, 0, 0},
       127,
       38},
  };
  for (const Case& k : cases) {
    Captioned c(
        text("text", "hello") + k.own,
        {{"sun", "light", "",
          names("style", {k.light}) + nums("inkColour", {90 * kOne, 10 * kOne, 200 * kOne})}});
    const std::vector<const Instance*> drawn = c.draw();
    const Instance *back = nullptr, *under = nullptr, *words = nullptr;
    for (const Instance* in : drawn) {
      (in->bias == 6 ? back : in->bias == 7 ? under : words) = in;
    }
    ASSERT_TRUE(back && under && words) << k.name;
    EXPECT_EQ(back->vertexCount, k.backPoints) << k.name;
    EXPECT_EQ(under->vertexCount, k.underPoints) << k.name;
    auto rgb = [](const Instance* in) {
      return std::array<int, 3>{in->vertices[0].r, in->vertices[0].g, in->vertices[0].b};
    };
    EXPECT_EQ(rgb(words), k.words) << k.name;
    EXPECT_EQ(rgb(back), k.back) << k.name;
    EXPECT_EQ(rgb(under), k.under) << k.name;
    EXPECT_EQ(back->opacity, k.backAlpha) << k.name;
    EXPECT_EQ(under->opacity, k.underAlpha) << k.name;
  }
}

TEST(CaptionDraw, a_card_is_cut_the_same_every_frame_and_its_own_way_for_each_caption) {
  auto corners = [](Captioned& c) {
    std::vector<int> out;
    const Instance* card = c.withBias(6);
    if (card == nullptr) return out;
    for (int v = 0; v < card->vertexCount; ++v) {
      out.push_back(card->vertices[v].x);
      out.push_back(card->vertices[v].y);
    }
    return out;
  };
  Captioned c(text("text", "hello") + names("style", {"card"}));
  const std::vector<int> first = corners(c);
  c.steps(10);
  // The card's shape stays the same over ten steps, so it does not change from frame to frame.
  EXPECT_EQ(corners(c), first);
  Captioned other(text("text", "hello") + names("style", {"card"}));
  other.cap().id = 12345;  // the same caption under another id
  // The same caption under another id gets other corners, so the cut follows the id.
  EXPECT_NE(corners(other), first);
}

// Where a vertex of an instance lands on the screen: x and y as shares of half its height.
std::array<double, 2> onScreen(const Space& space, const Instance& in, const Vertex& v) {
  const Mat34& m = in.placement;
  // Vertices are in quarters of plane units. They are scaled up by 4, then moved through the
  // placement's fixed-point rows, where 4096 stands for 1.
  const double p[3] = {v.x * 4.0, v.y * 4.0, v.z * 4.0};
  double w[3];
  for (int r = 0; r < 3; ++r) {
    w[r] = (m.m[3 * r] * p[0] + m.m[3 * r + 1] * p[1] + m.m[3 * r + 2] * p[2]) / 4096.0;
  }
  w[0] += m.t.x, w[1] += m.t.y, w[2] += m.t.z;
  const Space::Eye& e = space.eye;
  const double d[3] = {w[0] - e.point.x, w[1] - e.point.y, w[2] - e.point.z};
  auto dot = [&](Vec3 a) { return (a.x * d[0] + a.y * d[1] + a.z * d[2]) / 4096.0; };
  // Depth is measured along the eye's back axis with its sign flipped, so points in front come out
  // positive.
  const double depth = -dot(e.back);
  const double tx = e.target.x - e.point.x, ty = e.target.y - e.point.y,
               tz = e.target.z - e.point.z;
  // The eye's halfHeight divided by the eye-to-target distance gives the half-height per unit of
  // depth. Dividing by it turns the projection into shares of the screen's half-height.
  const double half = e.halfHeight / std::sqrt(tx * tx + ty * ty + tz * tz);
  return {dot(e.right) / depth / half, dot(e.up) / depth / half};
}

TEST(CaptionDraw, the_words_stay_put_on_the_screen_as_the_camera_moves_and_zooms) {
  Captioned c(text("text", "hello there"));
  std::vector<std::array<double, 2>> first;
  struct View {
    Vec3 eye, target;
    Num focal;
  };
  // The four views move the eye, turn it and change the focal length, from 3000 to 10000. This
  // tests that the caption is placed against the screen, not in the scene.
  const View views[] = {{{0, 0, 3 * kOne}, {0, 0, 0}, 7094},
                        {{5 * kOne, 2 * kOne, -kOne}, {kOne, kOne, 4 * kOne}, 7094},
                        {{-kOne, 8 * kOne, 2 * kOne}, {0, 0, 0}, 10000},
                        {{0, kOne, 40 * kOne}, {0, kOne, 0}, 3000}};
  for (const View& view : views) {
    c.set(nums("eye", {view.eye.x, view.eye.y, view.eye.z}) +
              nums("target", {view.target.x, view.target.y, view.target.z}) +
              nums("focal", {view.focal}),
          "eye");
    c.steps(1);
    const Instance* words = c.withBias(-6);
    ASSERT_NE(words, nullptr);
    std::vector<std::array<double, 2>> corners;
    double lo[2] = {1e9, 1e9}, hi[2] = {-1e9, -1e9};
    for (int v = 0; v < words->vertexCount; ++v) {
      const auto s = onScreen(*c.scene.space, *words, words->vertices[v]);
      // Uses the corners of the on-screen bounding box of all the word vertices in each view.
      for (int k = 0; k < 2; ++k) lo[k] = std::min(lo[k], s[k]), hi[k] = std::max(hi[k], s[k]);
    }
    corners = {{lo[0], lo[1]}, {hi[0], hi[1]}};
    if (first.empty()) {
      first = corners;
      // The first baseline: the block's top, less a quarter and 0.78 of a line.
      EXPECT_NEAR(lo[1], (-4096 + 410 + 615 - 102 - 319) / 4096.0, 0.01) << "at the bottom";
      continue;
    }
    for (int k = 0; k < 2; ++k) {
      // 1/1024 of the screen's height is 2/1024 of its half.
      EXPECT_NEAR(corners[k][0], first[k][0], 2.0 / 1024) << view.eye.x;
      EXPECT_NEAR(corners[k][1], first[k][1], 2.0 / 1024) << view.eye.x;
    }
  }
}

}  // namespace
}  // namespace vk::caption_tests
