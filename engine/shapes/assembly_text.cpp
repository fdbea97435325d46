// The assembly plan language: one part a line (its name, what it is, where it goes and how it
// is repeated, scaled, turned, left out or joined), read into a fixed table of lines with the
// hard-surface word reader, and inline hard-surface and toy-block plans that it skips over.
// The kind reads a kit's text and then its own into one table.
#include <cstdio>
#include <cstring>
#include <string_view>

#include "engine/core/hash.h"
#include "engine/core/props.h"
#include "engine/shapes/assembly.h"
#include "engine/shapes/hull_text.h"

namespace vk::assembly {

using namespace literals;
using hulltext::detail::Words;

namespace {

// The problem messages a Reader keeps by pointer in `message`. They have static storage, so the
// pointer stays good after reading. lineSaid copies one after its "line N: " prefix and cuts the
// whole to 111 characters, so the longer messages can lose their ends.
constexpr char kNoEnd[] = "this part has no end";
constexpr char kStrayEnd[] = "an end with nothing to end";
constexpr char kTooManyLines[] = "too many parts' lines (48 at most)";
constexpr char kLongName[] = "a part's name is 23 letters at most";
constexpr char kNameMarks[] = "a part's name has no . : or | in it";
constexpr char kTwoNamed[] = "two parts of that name (each line's part has its own)";
constexpr char kNoWhat[] =
    "a part's line: its name, then what it is (hard-surface:NAME, build:NAME, model:NAME, "
    "scene:ID)";
constexpr char kWhat[] = "what a part is: hard-surface:NAME, build:NAME, model:NAME or scene:ID";
constexpr char kFiveChoices[] = "four choices at most (a|b|c|d)";
constexpr char kBarAtEnd[] = "a | with nothing after it";
constexpr char kOption[] =
    "after what a part is: at, by, mirror, xN, each, scale, turn, chance, joint (axis, limits, "
    "motor, goal, strength, motorSpeed, spring, damping)";
constexpr char kRootPlaced[] = "the first line's part is the root: it isn't put on another";
constexpr char kRootJoint[] = "the root has no joint (it's where the assembly is)";
constexpr char kUnplaced[] =
    "where it goes: at PART.SOCKET (only the first line's part is the root)";
constexpr char kAtWord[] =
    "at takes PART.SOCKET: a part's line's name, then its socket's name or what it's for";
constexpr char kAtUnknown[] = "at names a part with no line before this one";
constexpr char kByWord[] = "by takes the part's own socket: its name or what it's for";
constexpr char kCount[] = "how many: x2, or x1-3 (16 at most)";
constexpr char kScaleWord[] = "scale takes how big (1 as it is), or a least and a most";
constexpr char kScaleOrder[] = "scale's most is less than its least";
constexpr char kScaleMost[] = "scale is 20 at most";
constexpr char kTurnWord[] = "turn takes degrees (about the way it's joined)";
constexpr char kChanceWord[] = "chance takes 0 to 1";
constexpr char kJointWord[] = "joint takes fixed, hinge, slider, ball or wheel";
constexpr char kAxisWord[] = "axis takes x y z";
constexpr char kLimitsWord[] = "limits takes the least and the most";
constexpr char kMotorWord[] = "motor takes speed or angle";
constexpr char kGoalWord[] = "goal takes a speed or an angle (a ball's, two)";
constexpr char kStrengthWord[] = "strength takes a number";
constexpr char kMotorSpeedWord[] = "motorSpeed takes a number";
constexpr char kSpringWord[] = "spring takes a number";
constexpr char kDampingWord[] = "damping takes a number";

// The joint words a line accepts. Only membership is checked here; the line stores the word's
// hash, not its index.
constexpr std::string_view kJoints[] = {"fixed", "hinge", "slider", "ball", "wheel"};

// A view of the word `w` stands on, from its first byte up to wordEnd. It points into the text and
// copies nothing.
std::string_view wordOf(const Words& w) {
  return {w.word, static_cast<std::size_t>(w.wordEnd - w.word)};
}

// The next word as thousandths; fails at the line's end or a '#'.
bool thousandthsNext(Words& w, i32& out) {
  // `w` advances even when the word is not a number. Callers refuse the line in that case, so the
  // lost position does not matter.
  int v = 0;
  if (!w.next() || !w.thousandths(v)) return false;
  out = v;
  return true;
}

// The same as a Num: thousandths x 4096 / 1000 in 64 bits, cut toward zero.
bool numNext(Words& w, Num& out) {
  // For example, "0.5" gives 500 thousandths, then 500 × 4096 / 1000 = 2048. "-0.001" gives -4096
  // / 1000, which is cut to -4.
  i32 v = 0;
  if (!thousandthsNext(w, v)) return false;
  out = static_cast<Num>(static_cast<i64>(v) * 4096 / 1000);
  return true;
}

// A number in the next word, taken only when there is one: otherwise `w` is left where it was
// so that the word is read as an option.
bool optionalThousandths(Words& w, i32& out) {
  // Reads from a copy, so `out` may still be written on failure. `w` moves only on success.
  Words ahead = w;
  if (!thousandthsNext(ahead, out)) return false;
  w = ahead;
  return true;
}

// "xN" or "xLO-HI" with 1 <= LO <= HI <= 16, the whole word read.
bool countWord(std::string_view word, i32& least, i32& most) {
  // Index 0 is the 'x' that isCountWord already checked.
  std::size_t at = 1;
  auto digits = [&](i32& out) {
    const std::size_t from = at;
    i32 v = 0;
    // Stops taking digits once the value passes 999, so the sum cannot overflow. Any digits left
    // over make `at` fall short of the word's end, and the word is refused.
    while (at < word.size() && word[at] >= '0' && word[at] <= '9' && v <= 999) {
      v = v * 10 + (word[at] - '0');
      ++at;
    }
    out = v;
    return at > from;
  };
  // Trace of "x1-3": least = 1, the '-' is taken, most = 3, and at = 4 is the word's size, so it
  // is accepted. "x0" and "x5-2" fail the range test below, and "x3y" fails the end test.
  if (!digits(least)) return false;
  most = least;
  if (at < word.size() && word[at] == '-') {
    ++at;
    if (!digits(most)) return false;
  }
  return at == word.size() && least >= 1 && most >= least && most <= kMaxCount;
}

// Only a digit after the 'x' makes a word a count. Other words starting with 'x' fall through to
// the unknown-option refusal.
bool isCountWord(std::string_view word) {
  return word.size() >= 2 && word[0] == 'x' && word[1] >= '0' && word[1] <= '9';
}

// Reads one alternative "KIND:NAME" of `piece` into `line`; the problem or null.
const char* choiceOf(std::string_view piece, Line& line) {
  // Refuses a piece with no ':', or one where either side of the colon is empty.
  const std::size_t colon = piece.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == piece.size()) return kWhat;
  const std::string_view kind = piece.substr(0, colon);
  u8 code = 0;
  // "hull" is read as another spelling of hard-surface and gets the same code.
  if (kind == "hard-surface" || kind == "hull") {
    code = kHullChoice;
  } else if (kind == "build") {
    code = kBuildChoice;
  } else if (kind == "model") {
    code = kModelChoice;
  } else if (kind == "scene") {
    code = kSceneChoice;
  } else {
    return kWhat;
  }
  // Counted across all pieces of the line, so a fifth alternative anywhere is refused.
  if (line.choiceCount >= kMaxChoices) return kFiveChoices;
  const std::string_view name = piece.substr(colon + 1);
  Choice& c = line.choices[line.choiceCount++];
  c.kind = code;
  // The name points into the plan text, which must outlive the Line. Its length is capped at 255
  // so it fits the u8 field.
  c.name = name.data();
  c.length = static_cast<u8>(name.size() > kMaxChoiceName ? kMaxChoiceName : name.size());
  return nullptr;
}

// What the part is: alternatives split at '|', running on over words joined by a '|' at a
// word's end or start. `w` stands on the first word; it is left on the last word taken.
const char* whatOf(Words& w, Line& line) {
  // Each pass handles one word: it splits the word at every '|' and adds each non-empty piece as a
  // choice.
  for (;;) {
    const std::string_view word = wordOf(w);
    std::size_t from = 0;
    while (from <= word.size()) {
      std::size_t bar = word.find('|', from);
      if (bar == std::string_view::npos) bar = word.size();
      // Empty pieces, such as those between "||" or after a trailing '|', are skipped rather than
      // refused.
      if (bar > from) {
        if (const char* why = choiceOf(word.substr(from, bar - from), line)) return why;
      }
      from = bar + 1;
    }
    // A trailing '|' demands another word. For example, "hull:a| model:b" becomes two choices
    // across two words.
    if (word.back() == '|') {
      if (!w.next()) return kBarAtEnd;
      continue;
    }
    // A following word that starts with '|' also continues the list, as in "hull:a |model:b". The
    // lookahead copy means a normal option word is left unread.
    Words ahead = w;
    if (!ahead.next() || *ahead.word != '|') break;
    w = ahead;
  }
  return line.choiceCount == 0 ? kWhat : nullptr;
}

u32 hashOf(std::string_view text) {
  return fnv1a(text);
}

}  // namespace

void Reader::fail(const char* line, const char* text, bool kit, const char* why) {
  // Only the first problem is kept, whether it came from the kit's text or the assembly's own,
  // because both go through one Reader.
  if (message != nullptr) return;
  message = why;
  problemLine = line;
  problemText = text;
  problemKit = kit ? 1 : 0;
}

int Reader::lineNamed(const char* name, int length) const {
  // Searches only the lines read so far, across kit and own text alike. A plan cannot repeat a kit
  // part's name, and cannot refer to a line that comes later.
  for (int i = 0; i < count; ++i) {
    const Line& l = lines[i];
    if (l.nameLength == length && std::memcmp(l.name, name, static_cast<std::size_t>(length)) == 0)
      return i;
  }
  return -1;
}

bool Reader::inlineOpens(const char* line, int& build, const char*& nameStart,
                         const char*& nameEnd) {
  Words w(line);
  // An opener is exactly two words: the kind word, then a name with no ':'. A part line like "hull
  // hull:x" therefore stays a part line.
  if (!w.next()) return false;
  if (w.is("build")) {
    build = 1;
  } else if (w.is("hard-surface") || w.is("hull")) {
    build = 0;
  } else {
    return false;
  }
  if (!w.next()) return false;
  if (wordOf(w).find(':') != std::string_view::npos) return false;
  nameStart = w.word;
  nameEnd = w.wordEnd;
  // Any third word means this is not an opener.
  return !w.next();
}

const char* Reader::pastInline(const char* line, int build, const char*& bodyStart,
                               const char*& bodyEnd) {
  // The body starts on the line after the opener, and depth 1 stands for the opener itself.
  const char* at = Words(line).nextLine();
  bodyStart = at;
  int depth = 1;
  bool raw = false;  // inside a toy-block "top" or "pic": rows, not commands
  while (*at != '\0') {
    Words w(at);
    const char* next = w.nextLine();
    if (w.next()) {
      // Each "end" closes the innermost open block. Only the one that brings depth back from 1
      // closes the opener, and the returned position is the line after that "end".
      if (w.is("end")) {
        if (depth == 1) {
          bodyEnd = at;
          return next;
        }
        depth -= 1;
        raw = false;
      } else if (!raw) {
        if (build == 0) {
          if (hulltext::detail::opens(w)) depth += 1;
        } else if (w.is("rep") || w.is("def") || w.is("mirror")) {
          depth += 1;
        } else if (w.is("top") || w.is("pic")) {
          depth += 1;
          raw = true;
        }
      }
    }
    at = next;
  }
  // The text ran out without a matching end. bodyEnd equals the returned position, which readText
  // treats as the sign of a missing "end".
  bodyEnd = at;
  return at;
}

bool findInline(const char* text, int build, const char* name, int length, const char*& bodyStart,
                const char*& bodyEnd) {
  if (text == nullptr) return false;
  const char* at = text;
  while (*at != '\0') {
    int kind = 0;
    const char* start = nullptr;
    const char* end = nullptr;
    if (Reader::inlineOpens(at, kind, start, end)) {
      const char* from = nullptr;
      const char* to = nullptr;
      // Every block, matching or not, is skipped whole. Blocks nested inside another block are
      // never found at the top level.
      const char* after = Reader::pastInline(at, kind, from, to);
      // Kind and name must both match. A hard-surface block and a build block of the same name are
      // kept apart.
      if (kind == build && end - start == length &&
          std::memcmp(start, name, static_cast<std::size_t>(length)) == 0) {
        bodyStart = from;
        bodyEnd = to;
        return true;
      }
      at = after;
      continue;
    }
    at = Words(at).nextLine();
  }
  return false;
}

void Reader::readText(const char* text, bool kit) {
  if (text == nullptr) return;
  const char* at = text;
  while (*at != '\0') {
    const char* line = at;
    Words w(line);
    at = w.nextLine();
    // Blank lines, and lines with no words before a '#', are passed over.
    if (!w.next()) continue;
    // Inline blocks are looked up by the kind when it makes parts; here they are passed over.
    int build = 0;
    const char* nameStart = nullptr;
    const char* nameEnd = nullptr;
    if (inlineOpens(line, build, nameStart, nameEnd)) {
      const char* bodyStart = nullptr;
      const char* bodyEnd = nullptr;
      at = pastInline(line, build, bodyStart, bodyEnd);
      // Without its "end" the block takes the rest of the text.
      if (bodyEnd == at) fail(line, text, kit, kNoEnd);
      continue;
    }
    if (w.is("end")) {
      fail(line, text, kit, kStrayEnd);
      continue;
    }
    // Lines past 48 are refused one by one, but each one still records its problem only if it is
    // the first.
    if (count >= kMaxLines) {
      fail(line, text, kit, kTooManyLines);
      continue;
    }
    // count grows only on success. A refused line's slot is overwritten by the next line, so the
    // table holds only good lines.
    if (readLine(line, text, kit)) count += 1;
  }
}

bool Reader::readLine(const char* lineStart, const char* text, bool kit) {
  // readText has already checked count < kMaxLines, so this slot is in range.
  Line& line = lines[count];
  line = Line{};
  line.lineStart = lineStart;
  line.textStart = text;
  line.kit = kit ? 1 : 0;
  auto refuse = [&](const char* why) {
    fail(lineStart, text, kit, why);
    return false;
  };

  // The name.
  Words w(lineStart);
  // Cannot fail here, because readText already found a first word on this line.
  w.next();
  const std::string_view name = wordOf(w);
  if (name.size() > kMaxName) return refuse(kLongName);
  if (name.find_first_of(".:|") != std::string_view::npos) return refuse(kNameMarks);
  // A refused name leaves line.name empty, but the slot is not counted, so no lookup can see it.
  if (lineNamed(name.data(), static_cast<int>(name.size())) >= 0) return refuse(kTwoNamed);
  std::memcpy(line.name, name.data(), name.size());
  line.nameLength = static_cast<u8>(name.size());

  // What it is.
  if (!w.next()) return refuse(kNoWhat);
  if (const char* why = whatOf(w, line)) return refuse(why);

  // The options, in any order; the last of one given twice holds.
  bool placed = false;
  // Reading runs to the line's end or a '#'. The first word that is not a known option refuses the
  // whole line.
  while (w.next()) {
    const std::string_view word = wordOf(w);
    if (word == "at") {
      if (!w.next()) return refuse(kAtWord);
      const std::string_view target = wordOf(w);
      const std::size_t dot = target.find('.');
      if (dot == std::string_view::npos || dot == 0 || dot + 1 == target.size()) {
        return refuse(kAtWord);
      }
      // The first line read is the root, which nothing holds.
      if (count == 0) return refuse(kRootPlaced);
      // Only the bytes before the dot name the parent. A parent always has a smaller index, so the
      // parent chain cannot loop.
      const int parent = lineNamed(target.data(), static_cast<int>(dot));
      if (parent < 0) return refuse(kAtUnknown);
      line.parentLine = static_cast<i16>(parent);
      // Only the socket name's hash is kept. "wheels.left" stores the hash of "left".
      line.atSocket = hashOf(target.substr(dot + 1));
      placed = true;
    } else if (word == "by") {
      if (!w.next()) return refuse(kByWord);
      line.bySocket = hashOf(wordOf(w));
    } else if (word == "mirror") {
      line.mirror = 1;
    } else if (word == "each") {
      line.each = 1;
    } else if (isCountWord(word)) {
      if (!countWord(word, line.countLeast, line.countMost)) return refuse(kCount);
    } else if (word == "scale") {
      i32 least = 0;
      // A scale of zero or less is refused. "scale 0.5 2" gives least 500 and most 2000, while
      // "scale 2" gives both as 2000.
      if (!thousandthsNext(w, least) || least < 1) return refuse(kScaleWord);
      i32 most = least;
      // If the next word is not a number, it is left to be read as the next option.
      optionalThousandths(w, most);
      if (most < least) return refuse(kScaleOrder);
      if (most > kMostScale) return refuse(kScaleMost);
      line.scaleLeast = least;
      line.scaleMost = most;
    } else if (word == "turn") {
      // Kept in thousandths of a degree, so "turn 90" stores 90000, with no range check.
      if (!thousandthsNext(w, line.turn)) return refuse(kTurnWord);
    } else if (word == "chance") {
      i32 p = 0;
      // "chance 0.25" stores 250. Anything outside 0 to 1000 is refused.
      if (!thousandthsNext(w, p) || p < 0 || p > 1000) return refuse(kChanceWord);
      line.chance = p;
    } else if (word == "joint") {
      if (!w.next()) return refuse(kJointWord);
      bool known = false;
      for (std::string_view j : kJoints) known = known || wordOf(w) == j;
      if (!known) return refuse(kJointWord);
      line.joint = hashOf(wordOf(w));
    } else if (word == "axis") {
      // All three numbers are required. A missing one refuses the line, even though some
      // components may already be written.
      for (Num& v : line.axis) {
        if (!numNext(w, v)) return refuse(kAxisWord);
      }
      line.axisCount = 3;
    } else if (word == "limits") {
      if (!numNext(w, line.limits[0]) || !numNext(w, line.limits[1])) return refuse(kLimitsWord);
      line.hasLimits = 1;
    } else if (word == "motor") {
      if (!w.next() || !(w.is("speed") || w.is("angle"))) return refuse(kMotorWord);
      line.motor = hashOf(wordOf(w));
    } else if (word == "goal") {
      if (!numNext(w, line.goal[0])) return refuse(kGoalWord);
      line.goalCount = 1;
      i32 second = 0;
      // A second number is taken only if one follows. That means a ball joint's two goals, for
      // example "goal 0.5 1" giving 2048 and 4096.
      if (optionalThousandths(w, second)) {
        line.goal[1] = static_cast<Num>(static_cast<i64>(second) * 4096 / 1000);
        line.goalCount = 2;
      }
    } else if (word == "strength") {
      if (!numNext(w, line.strength)) return refuse(kStrengthWord);
      line.hasStrength = 1;
    } else if (word == "motorSpeed") {
      if (!numNext(w, line.motorSpeed)) return refuse(kMotorSpeedWord);
      line.hasMotorSpeed = 1;
    } else if (word == "spring") {
      if (!numNext(w, line.spring)) return refuse(kSpringWord);
      line.hasSpring = 1;
    } else if (word == "damping") {
      if (!numNext(w, line.damping)) return refuse(kDampingWord);
      line.hasDamping = 1;
    } else {
      return refuse(kOption);
    }
  }

  // The root rules.
  if (count == 0) {
    if (placed) return refuse(kRootPlaced);
    if (line.joint != 0) return refuse(kRootJoint);
  } else if (!placed) {
    return refuse(kUnplaced);
  }
  return true;
}

void lineSaid(char buffer[kProblemBytes], const char* lineStart, const char* textStart, u8 kit,
              const Entity& entity, const char* message) {
  int n = 0;
  auto put = [&](const char* text) {
    // Leaves room for the terminating zero. Text past 111 characters is dropped silently, and a
    // null text adds nothing.
    for (; text != nullptr && *text != '\0' && n < kProblemBytes - 1; ++text) buffer[n++] = *text;
  };
  // Line numbers are 1-based. They count the newlines between the start of the line's own text and
  // the line, so a kit's lines are numbered within the kit's text.
  int number = 1;
  for (const char* p = textStart; p != nullptr && p < lineStart && *p != '\0'; ++p) {
    if (*p == '\n') number += 1;
  }
  if (kit != 0) {
    put("kit ");
    // The kit's name comes from the entity's "kit" property, not from anything stored in the line.
    put(entity.props.text("kit"_h, 0));
    put(", ");
  }
  char digits[16];
  std::snprintf(digits, sizeof digits, "%d", number);
  put("line ");
  put(digits);
  put(": ");
  put(message);
  buffer[n] = '\0';
}

}  // namespace vk::assembly
