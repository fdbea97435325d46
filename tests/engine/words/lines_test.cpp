// Conversation lines: entries, cues and words as read, every refusal with its line, the pause
// sum that wraps, long texts past 16-bit offsets, and word times.
#include "engine/words/lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/hash.h"
#include "engine/words/face.h"

namespace vk::face {
namespace {

// Lines read as a conversation reads them: counted, then filled into arrays of that room.
struct LinesOf {
  // Counts from the first pass: entries, the cast size, and a message and its line on refusal.
  LinesFacts facts;
  LinesRead read;
  std::vector<Said> entries;
  std::vector<Cue> cues;
  std::vector<char> words;

  // cast lists the name hashes of who may speak; when it is empty no ids are passed and names are
  // collected from the text.
  explicit LinesOf(const std::string& text, std::vector<u32> cast = {}) {
    int wordBytes = 0, cueCount = 0;
    const u32* ids = cast.empty() ? nullptr : cast.data();
    const int count = static_cast<int>(cast.size());
    // With no LinesRead the call only counts entries, word bytes and cues.
    readLinesInto(text.c_str(), ids, count, nullptr, facts, wordBytes, cueCount);
    // One element past each count, so data() refers to storage even when a count is zero.
    entries.resize(static_cast<std::size_t>(facts.entries) + 1);
    cues.resize(static_cast<std::size_t>(cueCount) + 1);
    words.resize(static_cast<std::size_t>(wordBytes) + 1);
    read.entries = entries.data();
    read.cues = cues.data();
    read.words = words.data();
    LinesFacts filled;
    int filledWords = 0, filledCues = 0;
    // The fill pass must count the same as the counting pass, or the arrays would be too small.
    readLinesInto(text.c_str(), ids, count, &read, filled, filledWords, filledCues);
    EXPECT_EQ(filled.entries, facts.entries);
    EXPECT_EQ(filledWords, wordBytes);
    EXPECT_EQ(filledCues, cueCount);
  }
  // words holds every line's text with its tags removed; start and end bound one entry's slice.
  std::string said(int i) const {
    const Said& s = entries[static_cast<std::size_t>(i)];
    return std::string(words.data() + s.start, s.end - s.start);
  }
};

// Speaker indexes are positions in these lists: anna is 0, ben 1, cleo 2.
const std::vector<u32> kAnna = {fnv1a("anna")};
const std::vector<u32> kThree = {fnv1a("anna"), fnv1a("ben"), fnv1a("cleo")};

TEST(Lines, a_said_line_gives_its_speaker_words_and_cues) {
  const LinesOf hello("anna: hello", kAnna);
  ASSERT_EQ(hello.facts.message, nullptr) << hello.facts.message;
  ASSERT_EQ(hello.facts.entries, 1);
  const Said& s = hello.entries[0];
  EXPECT_EQ(s.kind, kSaidLine);
  EXPECT_EQ(s.first, 0);
  EXPECT_EQ(s.start, 0u);
  // end is one past the last letter, so hello spans 0 to 5.
  EXPECT_EQ(s.end, 5u);
  EXPECT_EQ(s.cueCount, 0u);
  EXPECT_EQ(s.ticks, 0);
  EXPECT_EQ(s.number, 0);

  const LinesOf tagged("anna [happy]: hi [look left] there", kAnna);
  ASSERT_EQ(tagged.facts.message, nullptr) << tagged.facts.message;
  EXPECT_EQ(tagged.said(0), "hi there");
  ASSERT_EQ(tagged.entries[0].cueCount, 2u);
  // Cue positions are offsets into the stripped words: happy, before them, at 0, and look left at
  // 3, where there begins.
  EXPECT_EQ(tagged.cues[0].position, 0);
  EXPECT_EQ(tagged.cues[0].code, expression::happy);
  EXPECT_EQ(tagged.cues[1].position, 3);
  EXPECT_EQ(tagged.cues[1].code, kLookLeft);

  // Tags before the words leave no blanks; a pause tag adds to the pause after the line.
  const LinesOf paused("anna: [pause 0.5] yes\n  # a comment\n\nben: [slow,fast] a [sad] b", {});
  ASSERT_EQ(paused.facts.message, nullptr) << paused.facts.message;
  // With no cast given, anna and ben are collected in order, so ben is speaker 1.
  EXPECT_EQ(paused.facts.cast, 2u);  // collected
  EXPECT_EQ(paused.said(0), "yes");
  // 0.5 s is 30 ticks at 60 a second.
  EXPECT_EQ(paused.entries[0].ticks, 30);
  EXPECT_EQ(paused.said(1), "a b");
  EXPECT_EQ(paused.entries[1].first, 1);
  EXPECT_EQ(paused.entries[1].number, 1);
  // The pause tag made no cue, so ben's cues start at 0: slow, fast and sad, with sad at offset 2,
  // before b.
  EXPECT_EQ(paused.entries[1].firstCue, 0u);
  EXPECT_EQ(paused.entries[1].cueCount, 3u);
  EXPECT_EQ(paused.cues[2].position, 2);
}

TEST(Lines, show_and_pause_lines) {
  const LinesOf r("show anna ben\nshow cleo\npause 1.25\npause 609.9\npause .5", kThree);
  ASSERT_EQ(r.facts.message, nullptr) << r.facts.message;
  ASSERT_EQ(r.facts.entries, 5);
  // show gives one or two speakers; a lone one leaves second as kNobody.
  EXPECT_EQ(r.entries[0].kind, kShowLine);
  EXPECT_EQ(r.entries[0].first, 0);
  EXPECT_EQ(r.entries[0].second, 1);
  EXPECT_EQ(r.entries[1].first, 2);
  EXPECT_EQ(r.entries[1].second, kNobody);
  EXPECT_EQ(r.entries[2].kind, kPauseLine);
  EXPECT_EQ(r.entries[2].ticks, 72);
  // 609.9 s × 60 is 36594 ticks, and .5 needs no leading digit.
  EXPECT_EQ(r.entries[3].ticks, 36594);
  EXPECT_EQ(r.entries[4].ticks, 30);
}

TEST(Lines, refusals_name_their_line) {
  struct Case {
    std::string text;
    const char* message;
    int line;
  };
  const Case cases[] = {
      {"show anna ben cleo", "show: one or two at a time", 1},
      {"show anna ben dan", "show: names someone who isn't in the cast", 1},
      {"show", "show: who, one or two of the cast", 1},
      {"anna: hi\npause 2.", "pause: a number of seconds", 2},
      {"pause x", "pause: a number of seconds", 1},
      {"pause 6100", "pause: a number of seconds", 1},
      {"pause", "pause: a number of seconds", 1},
      {"anna hello", "a line has a colon after who says it: who: words", 1},
      {"anna:", "says nothing: who: words", 1},
      {": hi", "a line starts with who says it: who: words", 1},
      {"[happy] anna: hi", "a line starts with who says it: who: words", 1},
      {"dan: hi", "names someone who isn't in the cast", 1},
      {"anna: a [b", "a tag isn't closed: ]", 1},
      {"anna [happy: b", "a tag isn't closed: ]", 1},
      {"anna: a ] b", "a ] with no [", 1},
      {"anna: [loud] hi",
       "not a tag: an expression (happy sad angry surprised thinking sleepy neutral), fast, "
       "slow, look, pause",
       1},
      {"anna: [look] hi", "look: left, right, up, down or ahead", 1},
      {"anna: [look back] hi", "look: left, right, up, down or ahead", 1},
      {"anna: [pause 2.] hi", "pause: a number of seconds", 1},
      {"# only\n\n", "no lines", 3},
      {"", "no lines", 1},
      {"anna: " + std::string(961, 'a'), "too long: 960 letters a line at most", 1},
  };
  for (const Case& c : cases) {
    const LinesFacts f = readLines(c.text.c_str(), kThree.data(), 3);
    ASSERT_NE(f.message, nullptr) << c.text;
    EXPECT_STREQ(f.message, c.message) << c.text;
    EXPECT_EQ(f.line, c.line) << c.text;
  }
  // 960 letters fit; 513 lines do not; a 65th collected name is a stranger.
  EXPECT_EQ(readLines(("anna: " + std::string(960, 'a')).c_str(), kThree.data(), 3).message,
            nullptr);
  std::string many;
  // 512 entries fit; the 513th is refused on its own line.
  for (int i = 0; i < 513; ++i) many += "pause 1\n";
  const LinesFacts tooMany = readLines(many.c_str(), nullptr, 0);
  EXPECT_STREQ(tooMany.message, "too many lines");
  EXPECT_EQ(tooMany.line, 513);
  std::string crowd;
  // With no cast, names are collected: 64 fit, the 65th is a stranger, and cast stays at 64.
  for (int i = 0; i < 65; ++i) crowd += "p" + std::to_string(i) + ": hi\n";
  const LinesFacts crowded = readLines(crowd.c_str(), nullptr, 0);
  EXPECT_STREQ(crowded.message, "names someone who isn't in the cast");
  EXPECT_EQ(crowded.line, 65);
  EXPECT_EQ(crowded.cast, 64u);
}

TEST(Lines, pauses_after_a_line_sum_modulo_65536) {
  // 600 s is 36000 ticks; two make 72000, and less 65536 that gives 6464.
  const LinesOf r("anna: [pause 600] [pause 600] hi", kAnna);
  ASSERT_EQ(r.facts.message, nullptr) << r.facts.message;
  EXPECT_EQ(r.entries[0].ticks, 6464);  // 72,000 wrapped
  EXPECT_EQ(r.said(0), "hi");
}

TEST(Lines, offsets_past_65535_bytes_keep_their_lines_apart) {
  std::string text;
  std::vector<std::string> said;
  // Eighty lines of 900 letters, each starting with a digit so that neighbouring lines differ.
  for (int i = 0; i < 80; ++i) {
    std::string words(900, static_cast<char>('a' + i % 26));
    words[0] = static_cast<char>('0' + i % 10);
    said.push_back(words);
    text += "anna [happy]: " + words + "\n";
  }
  const LinesOf r(text, kAnna);
  ASSERT_EQ(r.facts.message, nullptr) << r.facts.message;
  // Entry 79 starts at 79 × 900 = 71100, past what 16 bits hold; one happy cue a line puts its
  // first cue at 79.
  EXPECT_EQ(r.entries[79].start, 71100u);
  EXPECT_EQ(r.entries[79].firstCue, 79u);
  EXPECT_EQ(r.said(79), said[79]);
  EXPECT_EQ(r.said(73), said[73]);
}

TEST(Lines, word_times_read_as_ticks_or_not_at_all) {
  struct Case {
    const char* text;
    int words;
    std::vector<int> times;
  };
  // Seconds become ticks at 60 a second; commas, blanks, tabs and newlines all separate; any bad
  // number gives no times at all; a time below the one before takes that value; at most one time
  // more than the words is read; a huge number stops at 65535.
  const Case cases[] = {
      {"0 1 2 3", 3, {0, 60, 120, 180}},
      {"0,0.25,0.5", 3, {0, 15, 30}},
      {"0 0.5 x", 3, {}},
      {"0 5. 6", 3, {}},
      {"1 2x", 3, {}},
      {".5\n\t1.0005 0.1", 3, {30, 60, 60}},  // each at least the one before
      {"0 1 2 3 4 5", 2, {0, 60, 120}},       // one more than the words at most
      {"99999999999", 1, {65535}},
      {"", 2, {}},
  };
  for (const Case& c : cases) {
    // Room for the most times readWordTimes may write.
    u16 times[kMaxWordTimes];
    const int n = readWordTimes(c.text, c.words, times);
    ASSERT_EQ(n, static_cast<int>(c.times.size())) << c.text;
    for (int i = 0; i < n; ++i) EXPECT_EQ(times[i], c.times[static_cast<std::size_t>(i)]) << c.text;
  }
  // wordCount counts runs of non-blank letters within the given length.
  EXPECT_EQ(wordCount(" hi  there\tyou\n", 15), 3);
  EXPECT_EQ(wordCount("", 0), 0);
}

}  // namespace
}  // namespace vk::face
