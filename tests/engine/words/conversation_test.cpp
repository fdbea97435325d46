// Conversations in a loaded scene: heads brought up and lit in turn, lines given and waited for,
// advance, loop and done, the subtitle fed a word at a time, the shots planned for a camera,
// problems in the lines, a head's speech inside a conversation, and long runs of mutated words.
#include "engine/words/conversation.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/frame.h"
#include "engine/core/hash.h"
#include "engine/core/space.h"
#include "engine/words/caption.h"
#include "engine/words/coverage.h"
#include "engine/words/head.h"
#include "engine/words/speech.h"
#include "tests/engine/words/small_font.h"
#include "tests/support/scenes.h"
#include "tools/writers/operations_writer.h"

namespace vk::conversation_tests {
namespace {

using namespace literals;
using writers::names;
using writers::nums;
using writers::text;
using writers::texts;
using writers::operator+;

// Every printable ASCII code from 0x20 up to 0x7E gets a glyph with the same second field, 500, so
// every character of the test lines has a glyph and all glyphs are alike.
smallfont::Built boxFont() {
  std::vector<smallfont::GlyphSpec> glyphs;
  for (u32 c = 0x20; c < 0x7F; ++c) glyphs.push_back({c, 500});
  return smallfont::build(glyphs);
}

// Both heads are loaded with these same props, with blinks and sway set to zero.
writers::Bytes headProps() {
  return nums("blinks", {0}) + nums("sway", {0});
}

// Anna and Ben in a conversation "talk" with what else a case gives.
struct Talk {
  smallfont::Built font = boxFont();
  fixtures::Scene scene{1 << 22};
  std::string name;

  // The font goes into the library before the load. The case's props are appended after lines,
  // cast and names, and the extra rows come after the three fixed rows. A failed load is reported,
  // but the case still runs.
  Talk(const std::string& lines, writers::Bytes props, std::vector<writers::EntityRow> more = {},
       std::string conversation = "talk")
      : name(std::move(conversation)) {
    scene.library.add("font"_h, font.data(), font.bytes);
    std::vector<writers::EntityRow> rows = {{"anna", "head", "", headProps()},
                                            {"ben", "head", "", headProps()},
                                            {name, "conversation", "",
                                             text("lines", lines) + names("cast", {"anna", "ben"}) +
                                                 texts("names", {"anna", "ben"}) + props}};
    rows.insert(rows.end(), more.begin(), more.end());
    EXPECT_TRUE(scene.load(rows));
  }
  // This relies on the conversation entity existing under `name`, and it dereferences the result
  // of find without a check.
  Entity& talk() { return *scene.find(name); }
  // The conversation's state pointer is read as a ConversationState, so this is only meaningful on
  // the conversation entity itself.
  ConversationState& state() { return *static_cast<ConversationState*>(talk().state); }
  // The default of -99 lets a check tell an unset prop from zero. Checks that want unset to read
  // as zero pass 0 instead, as with done and hidden.
  Num number(std::string_view name, std::string_view key, Num otherwise = -99) {
    return scene.find(name)->props.num(fnv1a(key), otherwise);
  }
  // A missing text comes back as "(none)" rather than null, so string comparisons work on unset
  // props too.
  std::string words(std::string_view name, std::string_view key) {
    const char* t = scene.find(name)->props.text(fnv1a(key));
    return t == nullptr ? "(none)" : t;
  }
  void set(writers::Bytes props) { set(props, name); }
  // The ASSERT_TRUE only returns from this helper, so a failed apply marks the test failed while
  // the caller keeps going.
  void set(writers::Bytes props, std::string_view entity) {
    ASSERT_TRUE(scene.apply(writers::writeOperations({{writers::kSet, entity, props}})));
  }
  // Steps until the condition holds; the ticks taken, or -1 after `most`.
  int until(const std::function<bool()>& done, int most = 3000) {
    // The condition is checked before each step, so 0 means it already held with no step taken.
    // For example, until on current == 1 returns the number of steps that anna's line and the gap
    // took.
    for (int t = 0; t < most; ++t) {
      if (done()) return t;
      scene.step();
    }
    return -1;
  }
};

// There are two said lines, anna's first and then ben's, and most cases below build on them.
constexpr char kTwo[] = "anna: hello there\nben: hi there anna, how are you today";

// This pins the mixer's output for input 1, so the shot choices the coverage test depends on stay
// the same from run to run.
TEST(Conversation, the_mixer_that_chooses_shots_is_pinned) {
  EXPECT_EQ(talk::mix(1), 0x59C82D77u);
}

TEST(Conversation, heads_are_brought_up_lit_given_their_lines_and_waited_for) {
  struct Case {
    const char* name;
    std::string lines;
    writers::Bytes props;
    std::vector<writers::EntityRow> more;
    std::function<void(Talk&)> check;
  };
  // Each case gets its own freshly loaded Talk from the loop at the end, so no state carries
  // between cases.
  const Case cases[] = {
      {"two heads, show 2, no slots: both up, ben lit",
       kTwo,
       {},
       {},
       [](Talk& t) {
         // The extra step after current reaches 1 lets the heads pick up ben's turn. Ben is then
         // lit with dim 0 and anna is dimmed, both are up, and speaking holds 1 in units of kOne.
         ASSERT_GE(t.until([&] { return t.state().current == 1; }), 0);
         t.scene.step();
         EXPECT_EQ(t.state().up[0], 0);
         EXPECT_EQ(t.state().up[1], 1);
         EXPECT_EQ(t.number("ben", "dim"), 0);
         EXPECT_EQ(t.number("anna", "dim"), 1843);
         EXPECT_EQ(t.number("talk", "speaking"), kOne);
         EXPECT_EQ(t.words("ben", "line"), "hi there anna, how are you today");
         EXPECT_EQ(t.number("ben", "lineCount"), kOne);
         // Reading with a default of 0 means an unset hidden prop passes as well.
         EXPECT_EQ(t.number("anna", "hidden", 0), 0);
       }},
      {"auto 0 waits after the gap; advance moves on, mid-line too",
       std::string(kTwo) + "\npause 2\nanna: fine",
       nums("auto", {0}) + names("subtitle", {"sub"}),
       {{"sub", "text", "", {}}},
       [](Talk& t) {
         ASSERT_GE(t.until([&] { return t.state().phase == talk::kWaiting; }), 0);
         EXPECT_EQ(t.words("sub", "text"), "hello there");
         for (int i = 0; i < 200; ++i) t.scene.step();
         EXPECT_EQ(t.state().phase, talk::kWaiting);
         EXPECT_EQ(t.state().current, 0);
         t.set(nums("advance", {kOne}));
         t.scene.step();
         EXPECT_EQ(t.state().current, 1);
         EXPECT_EQ(t.state().phase, talk::kSaying);
         for (int i = 0; i < 10; ++i) t.scene.step();
         EXPECT_EQ(t.words("sub", "text"), "hi");
         // A new advance value given mid-line cuts ben's line. His head's line is cleared, the
         // subtitle jumps to the whole line, and current moves to the pause entry at index 2.
         t.set(nums("advance", {2 * kOne}));
         t.scene.step();
         EXPECT_EQ(t.words("ben", "line"), "(none)") << "the line cut";
         EXPECT_EQ(t.words("sub", "text"), "hi there anna, how are you today");
         EXPECT_EQ(t.state().current, 2) << "on to the pause";
       }},
      {"word times keep the subtitle blank until the first word's",
       kTwo,
       texts("wordTimes", {"", "1 1.2 1.4 1.6 1.8 2 2.2"}) + names("subtitle", {"sub"}),
       {{"sub", "text", "", {}}},
       [](Talk& t) {
         // The wordTimes texts are given per head in cast order, so anna gets the empty one and
         // ben gets the list of times.
         ASSERT_GE(t.until([&] { return t.state().current == 1; }), 0);
         EXPECT_EQ(t.words("ben", "wordTimes"), "1 1.2 1.4 1.6 1.8 2 2.2");
         // The 55 steps fall short of ben's first word time of 1, so the subtitle is blank. The
         // next 10 steps pass it, and only "hi" shows.
         for (int i = 0; i < 55; ++i) t.scene.step();
         EXPECT_EQ(t.words("sub", "text"), " ");
         for (int i = 0; i < 10; ++i) t.scene.step();
         EXPECT_EQ(t.words("sub", "text"), "hi");
       }},
      {"loop 0: done, nobody speaks, the caption cleared",
       kTwo,
       names("subtitle", {"cap"}),
       {{"cap", "caption", "", {}}},
       [](Talk& t) {
         // With no loop prop the conversation ends once. Done stays set through the 100 extra
         // ticks, and the caption's text is blanked while its line and who are removed.
         ASSERT_GE(t.until([&] { return t.number("talk", "done", 0) == kOne; }), 0);
         EXPECT_EQ(t.state().phase, talk::kDone);
         EXPECT_EQ(t.number("talk", "speaking"), -kOne);
         EXPECT_EQ(t.words("cap", "text"), " ");
         EXPECT_EQ(t.words("cap", "line"), "(none)");
         EXPECT_EQ(t.words("cap", "who"), "(none)");
         for (int i = 0; i < 100; ++i) t.scene.step();
         EXPECT_EQ(t.number("talk", "done", 0), kOne);
       }},
      {"loop 1: round again",
       kTwo,
       nums("loop", {kOne}),
       {},
       [](Talk& t) {
         // Waiting for current to go to 1 and then back to 0 proves a second round began, and
         // anna's lineCount is 2 after her second line.
         ASSERT_GE(t.until([&] { return t.state().current == 1; }), 0);
         ASSERT_GE(t.until([&] { return t.state().current == 0; }), 0);
         EXPECT_EQ(t.number("anna", "lineCount"), 2 * kOne);
         EXPECT_EQ(t.number("talk", "done", 0), 0);
       }},
      {"coverage wide keeps a wide",
       std::string(kTwo) + "\nanna: yes\nben: no",
       names("camera", {"cam"}) + names("coverage", {"wide"}),
       {{"cam", "camera", "", {}}},
       [](Talk& t) {
         // The shot is checked on every tick until done. One cut in total means only the opening
         // wide was ever cut to.
         int ticks = 0;
         while (t.number("talk", "done", 0) == 0 && ticks++ < 3000) {
           t.scene.step();
           ASSERT_EQ(t.state().shotKind, talk::kWide) << ticks;
         }
         EXPECT_EQ(t.state().cuts, 1);
       }},
      {"full: the first line and the line after a show line are wides",
       "anna: one\nben: two\nanna: three\nshow ben\nben: four\nanna: five",
       names("camera", {"cam"}),
       {{"cam", "camera", "", {}}},
       [](Talk& t) {
         // Each line's plan is recorded once, on the first tick it is in the saying phase. The
         // show line is never said, so six script lines give five plans, and plans[3] belongs to
         // "ben: four".
         std::vector<int> plans;
         int seen = -1;
         for (int i = 0; i < 3000 && t.number("talk", "done", 0) == 0; ++i) {
           t.scene.step();
           const ConversationState& st = t.state();
           if (st.current != seen && st.phase == talk::kSaying) {
             seen = st.current;
             plans.push_back(st.planKind);
           }
         }
         ASSERT_EQ(plans.size(), 5u);
         EXPECT_EQ(plans[0], talk::kWide);
         EXPECT_NE(plans[1], talk::kNoShot);
         EXPECT_EQ(plans[3], talk::kWide) << "after the show line";
         EXPECT_EQ(t.state().wideWanted, 0);
       }},
      {"leastShot 1.5 holds a plan until the 90th tick",
       "anna: a\nben: b c d e f g h i j k l m n o p",
       names("camera", {"cam"}) + names("coverage", {"singles"}) + nums("gap", {0}),
       {{"cam", "camera", "", {}}},
       [](Talk& t) {
         // The first step sets up the opening shot, and its tick is the base for the hold. No
         // leastShot is given here, so the hold of 90 ticks comes from the value the conversation
         // uses when the prop is absent.
         t.scene.step();
         const i32 first = t.state().shotTick;
         ASSERT_GE(t.until([&] { return t.state().current == 1; }), 0);
         // Ben's single is already planned when his line starts, but fewer than 90 ticks have
         // passed since the first cut, so it is not yet the shot.
         EXPECT_EQ(t.state().planKind, talk::kSingle);
         EXPECT_LT(static_cast<i32>(t.scene.space->tick) - first, 90);
         ASSERT_GE(t.until([&] { return t.state().shotKind == talk::kSingle; }), 0);
         EXPECT_EQ(t.state().shotTick - first, 90);
         EXPECT_EQ(t.state().shotSubject, 1);
         EXPECT_EQ(t.state().cuts, 2);
       }},
      {"a caption subtitle pages, and the next line waits for its last page",
       "anna: aaa bbb ccc ddd eee fff ggg hhh iii jjj kkk lll mmm nnn ooo ppp qqq\nben: ok",
       names("subtitle", {"cap"}) + nums("gap", {0}),
       {{"cap", "caption", "", nums("width", {writers::num(0.2)}) + nums("lines", {kOne})}},
       [](Talk& t) {
         // The caption is 0.2 wide and one line tall, so anna's seventeen words cannot fit at once
         // and must page. The gap of 0 leaves the wait for the pages as the only thing holding
         // back ben.
         ASSERT_GE(t.until([&] { return t.state().current == 0; }), 0);
         t.scene.step();
         // The conversation switches the caption to paging overflow, but it leaves timed unset
         // because the caption row never had it.
         EXPECT_EQ(t.scene.find("cap")->props.name("overflow"_h, 0), "page"_h);
         EXPECT_EQ(t.number("cap", "timed"), -99) << "left unset where the caption lacks it";
         EXPECT_EQ(t.words("cap", "who"), "anna");
         const u32 cap = writers::id("cap");
         ASSERT_GE(t.until([&] { return t.state().phase == talk::kPausing; }), 0);
         const auto& st = *static_cast<const CaptionState*>(t.scene.find("cap")->state);
         EXPECT_GE(st.pageCount, 3);
         EXPECT_TRUE(parts::captionPaging(*t.scene.space, cap));
         bool pagingBefore = true;
         // pagingBefore ends up holding the paging state on the last tick before ben starts. Ben
         // starting more than 10 ticks after the pause began, with paging already off, shows that
         // he waited for the last page.
         const int waited = t.until([&] {
           if (t.state().current == 1) return true;
           pagingBefore = parts::captionPaging(*t.scene.space, cap);
           return false;
         });
         ASSERT_GT(waited, 10);
         EXPECT_FALSE(pagingBefore) << "ben waited for the last page";
       }},
  };
  for (const Case& c : cases) {
    // SCOPED_TRACE names the case in any failure from its check.
    SCOPED_TRACE(c.name);
    Talk t(c.lines, c.props, c.more);
    c.check(t);
  }
}

TEST(Conversation, coverage_tells_its_camera_the_shot_and_reacts_with_the_listener) {
  // Named so that the mixer plans an over-the-shoulder for Ben's line and reacts in it.
  Talk t("anna: hello there\nben: hi there anna, how are you doing on this fine day, tell me",
         names("camera", {"cam"}) + nums("leastShot", {0}),
         {{"cam", "camera", "", {}}, {"other", "camera", "", {}}}, "chat");
  // The other camera is not the conversation's, so coverage must be refused for it and for id 0.
  const u32 cam = writers::id("cam");
  parts::Coverage c;
  // No coverage exists until the first step has read the lines and planned the opening shot.
  EXPECT_FALSE(parts::coverageFor(*t.scene.space, cam, c)) << "before the lines are read";
  t.scene.step();
  // On the opening shot only anna is up, so the count is 1 and her id is the only head. This shot
  // is mode 1 with subject 0.
  ASSERT_TRUE(parts::coverageFor(*t.scene.space, cam, c));
  EXPECT_EQ(c.mode, 1);
  EXPECT_EQ(c.subject, 0u);
  EXPECT_EQ(c.count, 1);
  EXPECT_EQ(c.heads[0], writers::id("anna"));
  EXPECT_FALSE(parts::coverageFor(*t.scene.space, writers::id("other"), c));
  EXPECT_FALSE(parts::coverageFor(*t.scene.space, 0, c));

  // Ben's line: every shot of the plan is seen, and a reaction shows the listener.
  ASSERT_GE(t.until([&] { return t.state().current == 1; }), 0);
  bool single = false, reaction = false;
  u32 lastCut = c.cut;
  // Over 400 ticks of ben's line, modes 2 and 3 frame ben with anna listening, and mode 4 turns to
  // frame anna with ben as the listener. Both heads are up throughout, and the cut counter never
  // goes backwards.
  for (int i = 0; i < 400; ++i) {
    t.scene.step();
    ASSERT_TRUE(parts::coverageFor(*t.scene.space, cam, c));
    if (c.mode == 2 || c.mode == 3) {
      single = true;
      EXPECT_EQ(c.subject, writers::id("ben"));
      EXPECT_EQ(c.listener, writers::id("anna"));
    }
    if (c.mode == 4) {
      reaction = true;
      EXPECT_EQ(c.subject, writers::id("anna")) << "the listener is framed";
      EXPECT_EQ(c.listener, writers::id("ben"));
    }
    EXPECT_EQ(c.count, 2);
    EXPECT_GE(c.cut, lastCut);
    lastCut = c.cut;
  }
  EXPECT_TRUE(single);
  EXPECT_TRUE(reaction);
  // The low bit of the mix for a seed built from 2 and the id of "chat" is 0. This is the property
  // the choice of the name "chat" relies on for the plan above.
  EXPECT_EQ(talk::mix((2u * 0x9E3779B1u) ^ writers::id("chat") ^ 0x5BD1E995u) & 1, 0u);

  // Turning coverage off withdraws it from the camera on the next step.
  t.set(names("coverage", {"off"}));
  t.scene.step();
  EXPECT_FALSE(parts::coverageFor(*t.scene.space, cam, c));
}

TEST(Conversation, a_stranger_in_the_lines_is_a_problem_until_fixed) {
  // Carl is not in the cast, so the second line makes the whole script a problem.
  Talk t("anna: hi\ncarl: who am I\nben: hello", {});
  t.scene.step();
  EXPECT_EQ(t.words("talk", "problem"), "line 2: names someone who isn't in the cast");
  // While the problem stands, fifty ticks give no head a line and ready stays 0.
  for (int i = 0; i < 50; ++i) t.scene.step();
  EXPECT_EQ(t.words("anna", "line"), "(none)") << "nothing plays";
  EXPECT_EQ(t.state().ready, 0);
  t.set(text("lines", "anna: hi\nben: hello"));
  t.scene.step();
  EXPECT_EQ(t.state().ready, 1);
  EXPECT_EQ(t.state().current, 0);
  EXPECT_EQ(t.words("anna", "line"), "hi");
}

TEST(Conversation, a_head_reads_the_other_speaking_in_its_conversation) {
  Talk t(kTwo, {});
  // Two steps bring anna up and give her the first line.
  t.scene.step();
  t.scene.step();
  craft::Speech ben;
  // Ben is in the conversation and hears anna, so he is the listener reading the other's line.
  ASSERT_TRUE(craft::headSpeech(*t.scene.space, writers::id("ben"), ben));
  EXPECT_EQ(ben.inConversation, 1);
  EXPECT_EQ(ben.otherSpeaks, 1);
  EXPECT_EQ(ben.other, writers::id("anna"));
  ASSERT_NE(ben.text, nullptr);
  EXPECT_STREQ(ben.text, "hello there");
  craft::Speech anna;
  ASSERT_TRUE(craft::headSpeech(*t.scene.space, writers::id("anna"), anna));
  EXPECT_EQ(anna.inConversation, 1);
  EXPECT_EQ(anna.otherSpeaks, 0);
  // Anna's own speech reads her line, but with only her up there is no other head.
  EXPECT_EQ(anna.other, 0u) << "nobody else is up yet";
  EXPECT_STREQ(anna.text, "hello there");

  // On ben's line, ben keeps anna as the other even though she is no longer speaking, while anna
  // now reads ben's line as the other speaking.
  ASSERT_GE(t.until([&] { return t.state().current == 1; }), 0);
  t.scene.step();
  ASSERT_TRUE(craft::headSpeech(*t.scene.space, writers::id("ben"), ben));
  EXPECT_EQ(ben.other, writers::id("anna")) << "the one who spoke before";
  EXPECT_EQ(ben.otherSpeaks, 0);
  ASSERT_TRUE(craft::headSpeech(*t.scene.space, writers::id("anna"), anna));
  EXPECT_EQ(anna.otherSpeaks, 1);
  EXPECT_STREQ(anna.text, "hi there anna, how are you today");
}

// 500 said lines of 200 bytes: 100,000 bytes of words, more than one text property holds, so
// the read lines are laid in by hand under the text they stand for.
TEST(Conversation, the_four_hundredth_of_five_hundred_long_lines_reaches_its_head_whole) {
  Talk t("anna: x", {});
  t.scene.step();
  ConversationState& st = t.state();
  constexpr int kLines = 500, kBytes = 200;
  // Each 200-byte block starts with "line i " and is filled out with letters. The first field
  // alternates between 0 and 1, so odd entries such as 399 go to ben.
  std::vector<face::Said> entries(kLines);
  std::vector<char> words(kLines * kBytes + 1);
  for (int i = 0; i < kLines; ++i) {
    const std::string line = "line " + std::to_string(i) + " ";
    for (int k = 0; k < kBytes; ++k)
      words[i * kBytes + k] = k < static_cast<int>(line.size()) ? line[k] : 'a' + (i + k) % 26;
    entries[i].kind = face::kSaidLine;
    entries[i].first = static_cast<u8>(i % 2);
    entries[i].start = static_cast<u32>(i * kBytes);
    entries[i].end = static_cast<u32>((i + 1) * kBytes);
    entries[i].number = static_cast<u16>(i);
  }
  // The read script is replaced in place with these 500 entries and no cues. The vectors must stay
  // alive while the state points into them.
  st.read.entries = entries.data();
  st.read.entryCount = kLines;
  st.read.words = words.data();
  st.read.wordsLength = kLines * kBytes;
  st.read.cueCount = 0;
  // From entry 398 in the next-entry phase, one step moves on to entry 399.
  st.current = 398;
  st.phase = talk::kNextEntry;
  t.scene.step();
  ASSERT_EQ(st.current, 399);
  EXPECT_EQ(t.words("ben", "line"), std::string(words.data() + 399 * kBytes, kBytes));
  // Entry 399 starts at byte 79,800, beyond 65,535, so its whole 200 bytes arriving shows that the
  // start offset is not cut to 16 bits.
  EXPECT_GT(399u * kBytes, 65535u);
}

// Conversations and captions for 10,000 ticks with their words mutated: no crash and the arena
// used stays bounded.
TEST(Conversation, mutated_words_over_ten_thousand_ticks_stay_in_bounds) {
  // The same room value is given to both the conversation and the caption, along with loop and a
  // camera placed by eye.
  const writers::Bytes room = nums("room", {8192 * kOne});
  Talk t(kTwo, names("subtitle", {"cap"}) + names("camera", {"cam"}) + nums("loop", {kOne}) + room,
         {{"cap", "caption", "", names("overflow", {"page"}) + room},
          {"cam", "camera", "", nums("eye", {0, 0, 3 * kOne})}});
  // A fixed seed makes every run mutate the same way.
  std::mt19937 random(20261215);
  // The alphabet mixes pieces of line syntax, the heads' names and non-ASCII bytes.
  const char alphabet[] = "abc de:\n[]happy look left pause 1 anna ben \xE2\x99\xAA\xE2\x80";
  auto mutated = [&] {
    // Half of the mutations start from a valid two-line script, and up to 3,999 characters are
    // added, one in eight of them a random byte.
    std::string s = random() % 2 ? "anna: hello\nben: there" : "";
    const std::size_t n = random() % 4000;
    for (std::size_t i = 0; i < n; ++i) {
      if (random() % 8 == 0) {
        s += static_cast<char>(random() % 256);
      } else {
        s += alphabet[random() % (sizeof(alphabet) - 1)];
      }
      // A zero byte is replaced with a space so that the text has no embedded zero.
      if (s.back() == 0) s.back() = ' ';
    }
    return s;
  };
  // Every 50 ticks, one of these five text props is replaced with a mutated text, whether the
  // operation is accepted or refused.
  const char* keys[][2] = {
      {"talk", "lines"}, {"cap", "text"}, {"cap", "line"}, {"cap", "who"}, {"cap", "soundCaption"}};
  auto frame = std::make_unique<Frame>();
  // Drawing uses its own 4 MiB buffer and a new Arena every time, so draw memory never counts
  // against the scene's arena.
  std::vector<u8> memory(1 << 22);
  const u64 start = t.scene.arena.position;
  for (int tick = 0; tick < 10000; ++tick) {
    if (tick % 50 == 0) {
      const auto& k = keys[random() % 5];
      // A text past what one operation carries is refused, as from any sender.
      t.scene.apply(writers::writeOperations({{writers::kSet, k[0], text(k[1], mutated())}}));
    }
    t.scene.step();
    if (tick % 10 == 0) {
      Arena arena(memory.data(), memory.size());
      clearFrame(*frame);
      // Every 10 ticks the frame is cleared and drawn, with the last argument cycling through 0, 1
      // and 2.
      t.scene.space->draw(*frame, arena, static_cast<int>(tick / 10 % 3));
    }
  }
  // Over the whole run, growth of the scene arena must stay below 1 MiB measured from its position
  // before the loop.
  EXPECT_LT(t.scene.arena.position - start, 1u << 20);
}

}  // namespace
}  // namespace vk::conversation_tests
