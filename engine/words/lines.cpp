// Reading conversation lines and word times. The counting pass and the filling pass run the
// same code, one writing and one not, so the counts are exactly the room the filling needs.
#include "engine/words/lines.h"

#include <string_view>

#include "engine/core/hash.h"
#include "engine/words/face.h"
#include "engine/words/text_lines.h"

namespace vk::face {

namespace {

constexpr char kTooManyLines[] = "too many lines";
constexpr char kShowNobody[] = "show: who, one or two of the cast";
constexpr char kShowStranger[] = "show: names someone who isn't in the cast";
constexpr char kShowThree[] = "show: one or two at a time";
constexpr char kPauseNumber[] = "pause: a number of seconds";
constexpr char kNoWho[] = "a line starts with who says it: who: words";
constexpr char kStranger[] = "names someone who isn't in the cast";
constexpr char kNoColon[] = "a line has a colon after who says it: who: words";
constexpr char kSaysNothing[] = "says nothing: who: words";
constexpr char kUnclosed[] = "a tag isn't closed: ]";
constexpr char kStrayClose[] = "a ] with no [";
constexpr char kTooLong[] = "too long: 960 letters a line at most";
constexpr char kLookWhere[] = "look: left, right, up, down or ahead";
constexpr char kNotATag[] =
    "not a tag: an expression (happy sad angry surprised thinking sleepy neutral), fast, slow, "
    "look, pause";
constexpr char kNoLines[] = "no lines";

// Whole seconds of word times stop growing past this.
constexpr i64 kMaxWordSeconds = 99999;
// The largest value a u16 word time can hold; later times are clamped to it.
constexpr i64 kMaxWordTicks = 65535;

// No newline here. wordBlank adds '\n' for texts that span lines, such as a spoken line or its
// word times.
bool linesBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

bool digit(char c) {
  return c >= '0' && c <= '9';
}

bool wordBlank(char c) {
  return linesBlank(c) || c == '\n';
}

std::string_view span(const char* from, const char* to) {
  return {from, static_cast<std::size_t>(to - from)};
}

// Seconds as a pause line and a pause tag write them: whole seconds, then perhaps a point
// and digits of which the first counts in tenths. False unless the text is all of that.
bool pauseOf(const char* p, const char* end, u16& ticks) {
  int whole = 0;
  bool any = false;
  for (; p < end && digit(*p); ++p) {
    if (whole > kMaxPauseWhole) return false;
    whole = whole * 10 + (*p - '0');
    any = true;
  }
  int tenths = 0;
  if (p < end && *p == '.') {
    ++p;
    if (p >= end || !digit(*p)) return false;
    tenths = *p - '0';
    while (p < end && digit(*p)) ++p;
    any = true;
  }
  if (!any || p != end) return false;
  // Example: "1.25" gives 60 + 2 * 6 = 72 ticks, with the 5 read past and ignored. ".5" gives 30,
  // while "3." and an empty text fail.
  ticks = static_cast<u16>(whole * 60 + tenths * 6);
  return true;
}

// Names to cast indexes: by the ids given, or collected in order of first appearance.
struct Cast {
  const u32* given = nullptr;
  int givenCount = 0;
  u32 collected[kMaxCast] = {};
  int collectedCount = 0;

  // With given ids, a name is found only among them, by hash, and any other name gives -1. Without
  // them, each new name is appended in order of first appearance until kMaxCast; after that, new
  // names give -1.
  int find(std::string_view name) {
    const u32 hash = fnv1a(name);
    if (given != nullptr) {
      for (int i = 0; i < givenCount; ++i) {
        if (given[i] == hash) return i;
      }
      return -1;
    }
    for (int i = 0; i < collectedCount; ++i) {
      if (collected[i] == hash) return i;
    }
    if (collectedCount >= kMaxCast) return -1;
    collected[collectedCount] = hash;
    return collectedCount++;
  }
};

// wordsBytes and cueCount are the caller's counters, shared by all lines: each said line appends
// its words and cues at these running totals.
struct LinesReader {
  Cast cast;
  LinesRead* read = nullptr;
  LinesFacts& facts;
  int& wordsBytes;
  int& cueCount;
  int saidCount = 0;

  LinesReader(LinesRead* r, LinesFacts& f, int& w, int& c)
      : read(r), facts(f), wordsBytes(w), cueCount(c) {}

  // Entries go at the running entry count, so the filling pass's array needs the counting pass's
  // total.
  void add(const Said& said) {
    if (read != nullptr) read->entries[facts.entries] = said;
    ++facts.entries;
  }

  // Takes one or two cast names separated by blanks. A single name leaves second as kNobody.
  const char* showLine(const char* p, const char* end) {
    Said said;
    said.kind = kShowLine;
    said.second = kNobody;
    int names = 0;
    while (true) {
      while (p < end && linesBlank(*p)) ++p;
      if (p >= end) break;
      const char* start = p;
      while (p < end && !linesBlank(*p)) ++p;
      const int index = cast.find(span(start, p));
      if (index < 0) return kShowStranger;
      if (names == 2) return kShowThree;
      (names == 0 ? said.first : said.second) = static_cast<u8>(index);
      ++names;
    }
    if (names == 0) return kShowNobody;
    add(said);
    return nullptr;
  }

  // Everything after the word pause must be one number; "pause 1.5" is 90 ticks.
  const char* pauseLine(const char* p, const char* end) {
    Said said;
    said.kind = kPauseLine;
    if (!pauseOf(p, end, said.ticks)) return kPauseNumber;
    add(said);
    return nullptr;
  }

  // who..whoEnd is the speaker's name, and p..end is the rest of the line, starting at a tag or
  // the colon.
  const char* saidLine(const char* who, const char* whoEnd, const char* p, const char* end) {
    if (whoEnd == who) return kNoWho;
    const int speaker = cast.find(span(who, whoEnd));
    if (speaker < 0) return kStranger;
    Said said;
    said.first = static_cast<u8>(speaker);
    // firstCue, together with the cueCount set at the end, marks this line's run within the shared
    // cue array.
    said.firstCue = static_cast<u32>(cueCount);
    const char* message = nullptr;
    // The tags after who stand at the start of the words.
    if (p < end && *p == '[') {
      const char* close = p + 1;
      while (close < end && *close != ']') ++close;
      if (close >= end) return kUnclosed;
      if (!readTags(p + 1, close, read, 0, cueCount, said.ticks, message)) return message;
      p = close + 1;
      while (p < end && linesBlank(*p)) ++p;
    }
    if (p >= end || *p != ':') return kNoColon;
    ++p;
    while (p < end && linesBlank(*p)) ++p;
    if (p >= end) return kSaysNothing;

    int length = 0;
    // start and end are byte offsets into the shared words buffer, not into this line.
    said.start = static_cast<u32>(wordsBytes);
    while (p < end) {
      if (*p == ']') return kStrayClose;
      if (*p != '[') {
        // length counts kept bytes only, never tags. It is both the cap at kMaxLineBytes and the
        // position given to a tag's cues, which is the index of the byte after the tag.
        if (length >= kMaxLineBytes) return kTooLong;
        // Counted as written, so that a line refused part way counts what it wrote.
        if (read != nullptr) read->words[wordsBytes] = *p;
        ++wordsBytes;
        ++length;
        ++p;
        continue;
      }
      const char* close = p + 1;
      while (close < end && *close != ']') ++close;
      if (close >= end) return kUnclosed;
      if (!readTags(p + 1, close, read, static_cast<u16>(length), cueCount, said.ticks, message)) {
        return message;
      }
      // p[-1] is the byte before the [, which exists since length > 0. "a [happy]b" and "a[happy]
      // b" both keep "a b"; one blank is dropped only when blanks stand on both sides.
      const bool spaceBefore = length > 0 && p[-1] == ' ';
      const char* after = close + 1;
      if (length == 0) {
        // Tags before any word leave no blanks behind them.
        while (after < end && linesBlank(*after)) ++after;
      } else if (spaceBefore && after < end && *after == ' ') {
        // "a [happy] b" says "a b".
        ++after;
      }
      p = after;
    }
    said.end = static_cast<u32>(wordsBytes);
    said.cueCount = static_cast<u32>(cueCount) - said.firstCue;
    // Only said lines are numbered; show and pause entries take no number.
    said.number = static_cast<u16>(saidCount++);
    add(said);
    return nullptr;
  }

  const char* line(const char* p, const char* end) {
    while (p < end && linesBlank(*p)) ++p;
    while (end > p && linesBlank(end[-1])) --end;
    // A # counts as a comment only at the start of a line; later in a line it is kept as text.
    if (p == end || *p == '#') return nullptr;
    // The entry limit is tested before the line is parsed, even for a line that would fail for
    // another reason.
    if (facts.entries >= kMaxLines) return kTooManyLines;
    const char* wordEnd = p;
    while (wordEnd < end && !linesBlank(*wordEnd) && *wordEnd != ':' && *wordEnd != '[') ++wordEnd;
    const char* after = wordEnd;
    while (after < end && linesBlank(*after)) ++after;
    // show and pause are keywords only when the next non-blank is neither : nor [, so "show: hi"
    // is a line said by a cast member named show.
    const bool plain = after >= end || (*after != ':' && *after != '[');
    const std::string_view word = span(p, wordEnd);
    if (plain && word == "show") return showLine(after, end);
    if (plain && word == "pause") return pauseLine(after, end);
    return saidLine(p, wordEnd, after, end);
  }
};

}  // namespace

// Reads one bracket's contents: tags separated by blanks or commas. Each tag adds a cue at
// position, or for pause adds to pauseTicks. On the first bad tag it sets message and returns
// false; cues already counted in that bracket stay counted.
bool readTags(const char* from, const char* to, LinesRead* read, u16 position, int& cueCount,
              u16& pauseTicks, const char*& message) {
  auto separator = [](char c) { return linesBlank(c) || c == ','; };
  // The next tag word, or an empty one at the end.
  auto next = [&](const char*& p) {
    while (p < to && separator(*p)) ++p;
    const char* start = p;
    while (p < to && !separator(*p)) ++p;
    return span(start, p);
  };
  auto cue = [&](u8 code) {
    if (read != nullptr) read->cues[cueCount] = {position, code};
    ++cueCount;
  };
  const char* p = from;
  // next returns an empty word only at the end, which stops the loop, so "[ , ]" adds nothing and
  // succeeds.
  for (std::string_view tag = next(p); !tag.empty(); tag = next(p)) {
    // An expression's cue code is the index expressionNamed gives, and expression names are tried
    // before the fixed words.
    const int expression = expressionNamed(fnv1a(tag));
    if (expression >= 0) {
      cue(static_cast<u8>(expression));
    } else if (tag == "fast") {
      cue(kFast);
    } else if (tag == "slow") {
      cue(kSlow);
    } else if (tag == "look") {
      // look and pause take the following word as their argument, so "look left, happy" gives two
      // cues. A look at the end meets an empty word and fails.
      const std::string_view where = next(p);
      if (where == "ahead") {
        cue(kLookAhead);
      } else if (where == "left") {
        cue(kLookLeft);
      } else if (where == "right") {
        cue(kLookRight);
      } else if (where == "up") {
        cue(kLookUp);
      } else if (where == "down") {
        cue(kLookDown);
      } else {
        message = kLookWhere;
        return false;
      }
    } else if (tag == "pause") {
      const std::string_view seconds = next(p);
      u16 ticks = 0;
      if (!pauseOf(seconds.data(), seconds.data() + seconds.size(), ticks)) {
        message = kPauseNumber;
        return false;
      }
      // A count of ticks, never an index: it wraps as on every screen.
      pauseTicks = static_cast<u16>(pauseTicks + ticks);
    } else {
      message = kNotATag;
      return false;
    }
  }
  return true;
}

// Every counter is reset, so the counting pass (read null) and the filling pass over the same text
// and cast reach the same counts. The caller sizes entries, cues and words from the first pass.
void readLinesInto(const char* text, const u32* cast, int castCount, LinesRead* read,
                   LinesFacts& facts, int& wordsBytes, int& cueCount) {
  facts = LinesFacts();
  wordsBytes = 0;
  cueCount = 0;
  LinesReader reader(read, facts, wordsBytes, cueCount);
  if (cast != nullptr && castCount > 0) {
    reader.cast.given = cast;
    // A given cast longer than kMaxCast is cut to its first kMaxCast ids.
    reader.cast.givenCount = castCount < kMaxCast ? castCount : kMaxCast;
  }
  if (text == nullptr) text = "";
  int lineNumber = 0;
  facts.message = eachLine(text, lineNumber,
                           [&](const char* p, const char* end) { return reader.line(p, end); });
  if (facts.message != nullptr) facts.line = lineNumber;
  // A text with no show, pause or said line is an error, placed one past the number eachLine ended
  // on.
  if (facts.message == nullptr && facts.entries == 0) {
    facts.message = kNoLines;
    facts.line = lineNumber + 1;
  }
  facts.cast = static_cast<u32>(reader.cast.given != nullptr ? reader.cast.givenCount
                                                             : reader.cast.collectedCount);
  // These counts are written even when reading stopped at an error.
  if (read != nullptr) {
    read->entryCount = facts.entries;
    read->cueCount = cueCount;
    read->wordsLength = wordsBytes;
  }
}

// Counting only: the byte and cue totals it gathers are not returned.
LinesFacts readLines(const char* text, const u32* cast, int castCount) {
  LinesFacts facts;
  int wordsBytes = 0, cueCount = 0;
  readLinesInto(text, cast, castCount, nullptr, facts, wordsBytes, cueCount);
  return facts;
}

int wordCount(const char* text, int length) {
  int words = 0;
  for (int i = 0; i < length; ++i) {
    // Counts the starts of runs of non-blank bytes: "  a  bc " has 2, and length 0 gives 0.
    if (!wordBlank(text[i]) && (i == 0 || wordBlank(text[i - 1]))) ++words;
  }
  return words;
}

int readWordTimes(const char* text, int words, u16 times[kMaxWordTimes]) {
  if (text == nullptr || words < 0) return 0;
  // At most one time per word plus one, also capped at kMaxWordTimes. headSpeak's start reads that
  // extra time as the line's end.
  const int most = words + 1 < kMaxWordTimes ? words + 1 : kMaxWordTimes;
  auto separator = [](char c) { return wordBlank(c) || c == ','; };
  int n = 0;
  i64 before = 0;
  const char* p = text;
  while (n < most) {
    while (*p != 0 && separator(*p)) ++p;
    if (*p == 0) break;
    i64 whole = 0;
    bool any = false;
    for (; digit(*p); ++p) {
      // Digits past 99999 are still consumed but stop growing the value, so very large numbers end
      // at the tick clamp.
      if (whole <= kMaxWordSeconds) whole = whole * 10 + (*p - '0');
      any = true;
    }
    i64 thousandths = 0;
    if (*p == '.') {
      ++p;
      // A point with no digit after it refuses the whole text.
      if (!digit(*p)) return 0;
      // Only three decimals count: the weights go 100, 10, 1, then 0.
      for (int weight = 100; digit(*p); ++p, weight /= 10) thousandths += weight * (*p - '0');
      any = true;
    }
    // A number that runs into anything but a separator spoils the whole text.
    if (!any || (*p != 0 && !separator(*p))) return 0;
    // Rounded to the nearest tick: "1.25" gives 60 + (250 * 60 + 500) / 1000 = 75.
    i64 ticks = whole * 60 + (thousandths * 60 + 500) / 1000;
    // Times never go down: "2 1" gives 120 and 120.
    if (ticks < before) ticks = before;
    if (ticks > kMaxWordTicks) ticks = kMaxWordTicks;
    times[n++] = static_cast<u16>(ticks);
    before = ticks;
  }
  return n;
}

}  // namespace vk::face
