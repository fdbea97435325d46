// Reading a level's legend, map and room list, and the problem text a build leaves behind.
// The level builder calls these at every build, the legend first; nothing here allocates.
#include "engine/world/layout_text.h"

#include "engine/core/hash.h"
#include "engine/core/props.h"
#include "engine/core/space.h"

namespace vk::layout {

namespace {

// The built-in legend, in the order every screen starts from.
struct BuiltIn {
  // `steps` is set only for the raised digits 1 to 9. `keyed` marks 'D' and 'K', which
  // `startLegend` gives the default key and the key word "key".
  char character;
  u8 what;
  u8 steps;
  bool keyed;
};
// `startLegend` copies these in this order, so a built-in character's legend index equals its
// position here. `fillMap` stores these indices in the grid.
constexpr BuiltIn kBuiltIns[kBuiltInEntries] = {
    {' ', kNothing, 0, false}, {'.', kFloor, 0, false},  {'#', kWall, 0, false},
    {'+', kDoor, 0, false},    {'D', kDoor, 0, true},    {'K', kKey, 0, true},
    {'S', kStart, 0, false},   {'E', kExit, 0, false},   {'1', kRaised, 1, false},
    {'2', kRaised, 2, false},  {'3', kRaised, 3, false}, {'4', kRaised, 4, false},
    {'5', kRaised, 5, false},  {'6', kRaised, 6, false}, {'7', kRaised, 7, false},
    {'8', kRaised, 8, false},  {'9', kRaised, 9, false},
};

// Problem messages quote at most this many bytes of the offending text, through `quoteLength`.
constexpr int kQuoteBytes = 16;
// A number read from digits stops growing here, far above any limit it is clamped to.
constexpr i32 kDigitsCeiling = 100000;

// Only these four bytes count as space. Other control bytes, such as a form feed, are word
// characters to `nextWord` and `trimmed`.
bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// Readers read up to the property's zero byte.
std::string_view untilZero(std::string_view text) {
  // Text from a property may carry its terminating zero and bytes after it inside the view, and
  // cutting at the first zero keeps readers from seeing that tail. With no zero, the whole view is
  // used.
  const size_t zero = text.find('\0');
  return zero == std::string_view::npos ? text : text.substr(0, zero);
}

// Strips the four `isSpace` bytes from both ends, so an all-space view becomes empty.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return text;
}

// The next word of `rest`, which moves past it; empty when none is left.
std::string_view nextWord(std::string_view& rest) {
  // Skips leading space, takes the run of non-space bytes, then drops everything up to the end of
  // that run from `rest`, so repeated calls walk the words. For example, rest "  door red" yields
  // "door" and leaves " red".
  size_t at = 0;
  while (at < rest.size() && isSpace(rest[at])) ++at;
  size_t end = at;
  while (end < rest.size() && !isSpace(rest[end])) ++end;
  const std::string_view word = rest.substr(at, end - at);
  rest.remove_prefix(end);
  return word;
}

// Leading digits as a whole number (0 when there are none), saturating far above any limit.
i32 leadingNumber(std::string_view word, size_t* digits = nullptr) {
  // Saturating keeps `value` from overflowing on long digit runs: "9999999" reads as
  // `kDigitsCeiling`, which callers then range-check or clamp. `digits` receives how many digits
  // were read, even when the value saturated.
  i32 value = 0;
  size_t n = 0;
  for (; n < word.size() && isDigit(word[n]); ++n) {
    value = value * 10 + (word[n] - '0');
    if (value > kDigitsCeiling) value = kDigitsCeiling;
  }
  if (digits) *digits = n;
  return value;
}

bool allDigits(std::string_view word) {
  size_t digits = 0;
  leadingNumber(word, &digits);
  // True only for a non-empty word of digits alone: "12" is true, while "12a" and "" are false.
  return !word.empty() && digits == word.size();
}

i32 layoutTextClampTo(i32 value, i32 low, i32 high) {
  // Forces a read number into its allowed range after any out-of-range value has been reported, so
  // a bad number still gives a usable entry.
  return static_cast<i32>(clamp64(value, low, high));
}

void storeKeyWord(char (&into)[kKeyWordBytes], std::string_view word) {
  size_t n = 0;
  // Copies at most `kKeyWordBytes - 1` bytes and zero-fills the rest, so the stored word always
  // ends in a zero. A longer word is cut short.
  for (; n < word.size() && n + 1 < kKeyWordBytes; ++n) into[n] = word[n];
  for (; n < kKeyWordBytes; ++n) into[n] = 0;
}

i32 quoteLength(std::string_view text) {
  return static_cast<i32>(text.size() < kQuoteBytes ? text.size() : kQuoteBytes);
}

}  // namespace

// ---- The problem text ----

void Making::mistake(const char* property, i32 line, const char* message, const char* text,
                     i32 textLength) {
  // Only the first problem is kept: once `said` is set, later calls return at once.
  if (said) return;
  said = 1;
  length = 0;
  auto put = [&](char c) {
    // Bytes past `kProblemBytes` are dropped, and no zero is written; `length` tells how much is
    // used.
    if (length < kProblemBytes) problem[length++] = c;
  };
  auto puts = [&](const char* s) {
    for (; *s; ++s) put(*s);
  };
  puts(property);
  // A line of 0 or less prints no line part. Digits are made lowest first, then emitted in
  // reverse: 305 gives 5, 0, 3 and prints "305". Twelve bytes cover any u32.
  if (line > 0) {
    puts(" line ");
    char digits[12];
    int n = 0;
    for (u32 v = static_cast<u32>(line); v > 0; v /= 10)
      digits[n++] = static_cast<char>('0' + v % 10);
    while (n > 0) put(digits[--n]);
  }
  puts(": ");
  puts(message);
  if (text) {
    put(' ');
    // A negative length means `text` is zero-terminated. Otherwise exactly `textLength` bytes are
    // copied, so callers can quote part of a view that has no zero.
    if (textLength < 0) {
      puts(text);
    } else {
      for (i32 i = 0; i < textLength; ++i) put(text[i]);
    }
  }
}

void Making::say(Say what, i32 line, const char* text, i32 textLength) {
  const Message& row = kMessages[static_cast<int>(what)];
  // Rows whose line flag is off drop the line number even when one is passed.
  mistake(row.prefix, row.line ? line : 0, row.text, text, textLength);
}

// Keeps the entity's "problem" text in step with the build. It writes the new problem when it
// differs from what is stored, or writes a single space over a stored problem when the build found
// none. A missing property, or one holding just a space, is left alone when nothing was said.
void writeProblem(Space& space, Entity& entity, const Making& making) {
  constexpr u32 kProblem = literals::operator""_h("problem", 7);
  const char* now = entity.props.text(kProblem);
  // One byte longer than the problem buffer and zeroed, so the copied problem is always
  // zero-terminated.
  char text[kProblemBytes + 1] = {};
  if (making.said) {
    for (i32 i = 0; i < making.length; ++i) text[i] = making.problem[i];
    if (now != nullptr && std::string_view(now) == std::string_view(text)) return;
  } else if (now == nullptr || std::string_view(now) == " ") {
    return;
  } else {
    text[0] = ' ';
  }
  // A level loaded without a problem has no room for a long one: the buffer grows once.
  if (space.setText(entity.id, kProblem, text)) return;
  Prop record;
  record.key = kProblem;
  record.type = kPropText;
  // The count is in 4-byte units, covering the text plus its zero and rounded up. A 10-character
  // text needs 11 bytes, and (10 + 4) >> 2 = 3 units.
  record.count = static_cast<u8>((std::string_view(text).size() + 4) >> 2);
  if (space.moreRoom(entity, record)) space.setText(entity.id, kProblem, text);
}

// ---- The legend ----

void startLegend(Legend& legend) {
  // Resets to a default `Legend` before copying the built-ins, so entries from an earlier reading
  // are gone. `readLegend` must run after this.
  legend = Legend{};
  for (int i = 0; i < kBuiltInEntries; ++i) {
    LegendEntry& entry = legend.entries[i];
    entry.character = static_cast<u8>(kBuiltIns[i].character);
    entry.what = kBuiltIns[i].what;
    entry.steps = kBuiltIns[i].steps;
    if (kBuiltIns[i].keyed) {
      entry.key = kKeyHash;
      storeKeyWord(entry.keyWord, "key");
    }
  }
  legend.count = kBuiltInEntries;
}

// Linear scan returning the first matching slot, or -1 when the character has no entry.
int legendIndex(const Legend& legend, u8 character) {
  for (int i = 0; i < legend.count; ++i) {
    if (legend.entries[i].character == character) return i;
  }
  return -1;
}

namespace {

// One entry of a legend: `raw` runs from just after the previous separator.
void readEntry(Making& making, Legend& legend, std::string_view raw) {
  size_t at = 0;
  while (at < raw.size() && isSpace(raw[at])) ++at;
  // An entry of only space, such as the text between two adjacent commas, is skipped without a
  // message.
  if (at == raw.size()) return;
  const char c = raw[at];
  const std::string_view quote = raw.substr(0, static_cast<size_t>(quoteLength(raw)));
  // The character must stand alone. "ab floor" is refused with its first bytes quoted, and the
  // entry is dropped.
  if (at + 1 < raw.size() && !isSpace(raw[at + 1])) {
    making.say(Say::kEntryOneCharacter, 0, quote.data(), static_cast<i32>(quote.size()));
    return;
  }

  LegendEntry entry;
  entry.character = static_cast<u8>(c);
  // A character with no word after it, as in "x", becomes floor.
  entry.what = kFloor;
  std::string_view rest = raw.substr(at + 1);
  const std::string_view word = nextWord(rest);
  if (word == "floor") {
    entry.what = kFloor;
  } else if (word == "wall") {
    entry.what = kWall;
  } else if (word == "nothing") {
    entry.what = kNothing;
  } else if (word == "start") {
    entry.what = kStart;
  } else if (word == "exit") {
    entry.what = kExit;
  } else if (word == "door") {
    entry.what = kDoor;
    const std::string_view key = nextWord(rest);
    // A door with no word, or with "open", stays unkeyed. Any other word is hashed as its key.
    if (!key.empty() && key != "open") {
      entry.key = fnv1a(key);
      storeKeyWord(entry.keyWord, key);
    }
  } else if (word == "key") {
    entry.what = kKey;
    std::string_view key = nextWord(rest);
    // A key always gets a key word. Without one, or with "open", it uses "key".
    if (key.empty() || key == "open") key = "key";
    entry.key = fnv1a(key);
    storeKeyWord(entry.keyWord, key);
  } else if (word == "up") {
    entry.what = kRaised;
    const i32 steps = leadingNumber(nextWord(rest));
    // An out-of-range count is reported, but the entry is still kept, clamped: "up" and "up 0"
    // give 1, and anything above `kMostSteps` gives `kMostSteps`.
    if (steps < 1 || steps > kMostSteps) {
      making.say(Say::kUpSteps, 0, quote.data(), static_cast<i32>(quote.size()));
    }
    entry.steps = static_cast<u8>(layoutTextClampTo(steps, 1, kMostSteps));
  } else if (!word.empty()) {
    // Any other first word names a thing on floor, keyed by its hash.
    entry.what = kThingFloor;
    entry.thing = fnv1a(word);
  }
  // One more word is the thing put there; any further word is one too many.
  const std::string_view thing = nextWord(rest);
  if (!thing.empty()) {
    // For an unknown first word, this second word replaces the thing hash taken from the first.
    entry.thing = fnv1a(thing);
    if (!nextWord(rest).empty()) {
      making.say(Say::kTooManyWords, 0, quote.data(), static_cast<i32>(quote.size()));
    }
  }

  // '-' is refused only after the words are read. The entry is then dropped and never reaches the
  // legend.
  if (c == '-') {
    making.say(Say::kDashOrTab);
    return;
  }
  // Redefining a character, built-in or not, replaces its slot, so 'D' can be made an open door
  // while keeping its index.
  const int index = legendIndex(legend, entry.character);
  if (index >= 0) {
    legend.entries[index] = entry;
  } else if (legend.count < kLegendSize) {
    legend.entries[legend.count++] = entry;
  } else {
    making.say(Say::kLegendFull);
  }
}

}  // namespace

// Splits on commas and newlines. For example, "a floor,b wall" gives "a floor" and "b wall".
void readLegend(Making& making, Legend& legend, std::string_view text) {
  text = untilZero(text);
  size_t from = 0;
  // The `<=` lets the piece after the last separator be read even when empty. `from` ends one past
  // the size, which stops the loop.
  while (from <= text.size()) {
    size_t end = from;
    while (end < text.size() && text[end] != ',' && text[end] != '\n') ++end;
    readEntry(making, legend, text.substr(from, end - from));
    from = end + 1;
  }
}

// ---- The map ----

namespace {

bool blank(std::string_view line) {
  for (char c : line) {
    if (!isSpace(c)) return false;
  }
  return true;
}

// A storey separator has at least three dashes and only spaces, tabs or CRs besides. "---" and "
// -- - " qualify; "--" and "--x--" do not.
bool separator(std::string_view line) {
  int dashes = 0;
  for (char c : line) {
    if (c == '-') {
      ++dashes;
    } else if (c != ' ' && c != '\t' && c != '\r') {
      return false;
    }
  }
  return dashes >= 3;
}

i32 rowWidth(std::string_view line) {
  i32 width = 0;
  // Carriage returns take no column, so CRLF maps measure the same as LF ones.
  for (char c : line) width += c != '\r';
  return width;
}

// Walks the kept lines in order, handing each its line number.
template <typename Visit>
void eachLine(std::string_view text, Visit visit) {
  // Find the kept range: from the first line that is not blank to the last.
  size_t start = 0;
  // Runs in two passes. The first finds the first and last non-blank lines. The second visits
  // every line between them, blank ones included, so inner blank lines count as rows but leading
  // and trailing ones do not. Numbers stay those of the whole text.
  i32 number = 1;
  size_t keptStart = std::string_view::npos, keptEnd = 0;
  i32 keptNumber = 0;
  for (;;) {
    const size_t end = text.find('\n', start);
    const size_t stop = end == std::string_view::npos ? text.size() : end;
    if (!blank(text.substr(start, stop - start))) {
      if (keptStart == std::string_view::npos) {
        keptStart = start;
        keptNumber = number;
      }
      keptEnd = stop;
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
    ++number;
  }
  // A text of only blank lines visits nothing.
  if (keptStart == std::string_view::npos) return;
  start = keptStart;
  number = keptNumber;
  for (;;) {
    const size_t end = text.find('\n', start);
    // `keptEnd` cuts the last visited line, so trailing blank lines are never reached.
    const size_t stop = end == std::string_view::npos || end > keptEnd ? keptEnd : end;
    visit(text.substr(start, stop - start), number);
    if (stop >= keptEnd) break;
    start = stop + 1;
    ++number;
  }
}

}  // namespace

// Storeys are separators plus one, and the row count restarts per storey. Depth and width are the
// largest over all storeys, so every storey shares one box: two rows, "---", then three rows gives
// 2 storeys of depth 3.
bool measureMap(Making& making, std::string_view text, MapSize& size) {
  text = untilZero(text);
  size = MapSize{};
  i32 storeys = 1, rows = 0;
  eachLine(text, [&](std::string_view line, i32) {
    if (separator(line)) {
      ++storeys;
      rows = 0;
      return;
    }
    ++rows;
    if (rows > size.depth) size.depth = rows;
    const i32 width = rowWidth(line);
    if (width > size.width) size.width = width;
  });
  size.storeys = storeys;
  if (size.width == 0 || size.depth == 0) {
    making.say(Say::kMapEmpty);
    return false;
  }
  if (size.width > kMapSide || size.depth > kMapSide) {
    making.say(Say::kMapSide);
    return false;
  }
  if (size.storeys > kMostStoreys) {
    making.say(Say::kMapStoreys);
    return false;
  }
  return true;
}

// Needs the size from a successful `measureMap` of the same text, and a grid of width × depth ×
// storeys bytes.
void fillMap(Making& making, const Legend& legend, std::string_view text, const MapSize& size,
             u8* grid) {
  text = untilZero(text);
  const int nothing = legendIndex(legend, ' ');
  // Cells not written, such as the ends of short rows, hold the ' ' entry's index, or 0 when there
  // is none.
  const u8 empty = static_cast<u8>(nothing < 0 ? 0 : nothing);
  const size_t cells = static_cast<size_t>(size.width) * static_cast<size_t>(size.depth) *
                       static_cast<size_t>(size.storeys);
  for (size_t i = 0; i < cells; ++i) grid[i] = empty;
  i32 storey = 0, z = 0;
  eachLine(text, [&](std::string_view line, i32 number) {
    if (separator(line)) {
      ++storey;
      z = 0;
      return;
    }
    // Rows past the measured box are skipped instead of written out of bounds.
    if (storey >= size.storeys || z >= size.depth) return;
    // Cells go storey by storey, then row by row: cell (x, z, storey) sits at (storey × depth + z)
    // × width + x.
    u8* row = grid + (static_cast<size_t>(storey) * static_cast<size_t>(size.depth) +
                      static_cast<size_t>(z)) *
                         static_cast<size_t>(size.width);
    i32 x = 0;
    for (const char& c : line) {
      if (c == '\r') continue;
      if (x >= size.width) break;
      const int index = legendIndex(legend, static_cast<u8>(c));
      if (index >= 0) {
        row[x] = static_cast<u8>(index);
      } else {
        // An unknown character leaves the empty cell but still takes its column. The quote is the
        // single byte at `c`.
        making.say(c == '\t' ? Say::kMapTab : Say::kMapNotInLegend, number, &c, 1);
      }
      ++x;
    }
    ++z;
  });
}

// ---- The room list ----

namespace {

struct RoomReading {
  Making& making;
  Plan& plan;
  // The current line number for messages, set by `readRooms` before each `readLine`.
  i32 line = 0;
};

void addItem(RoomReading& r, PlanRoom& room, const PlanItem& item) {
  if (room.itemCount >= kRoomItems) {
    r.making.say(Say::kRoomItemsFull, r.line);
    return;
  }
  room.items[room.itemCount++] = item;
}

void readItem(RoomReading& r, PlanRoom& room, std::string_view item) {
  const std::string_view first = nextWord(item);
  if (first.empty()) return;
  const std::string_view second = nextWord(item);
  // Only the first two words of an item are looked at; any after those are ignored.
  if (first == "big") {
    room.sizeClass = kBig;
  } else if (first == "small") {
    room.sizeClass = kSmall;
  } else if (first == "start") {
    room.start = 1;
  } else if (first == "exit") {
    room.exit = 1;
  } else if (first == "key") {
    PlanItem key;
    key.isKey = 1;
    key.count = 1;
    // A key with no word, or with a number, uses "key". In "key 3" the number is not a count, and
    // the count stays 1.
    const std::string_view word = second.empty() || allDigits(second) ? "key" : second;
    key.hash = fnv1a(word);
    storeKeyWord(key.keyWord, word);
    addItem(r, room, key);
  } else {
    const size_t x = first.find('x');
    size_t wDigits = 0, hDigits = 0;
    if (x != std::string_view::npos) {
      leadingNumber(first.substr(0, x), &wDigits);
      leadingNumber(first.substr(x + 1), &hDigits);
    }
    // A size is exactly digits, 'x', digits. "6x4" matches, while "6x", "x4", "6x4b" and "a6x4"
    // fall through and are read as things.
    if (x != std::string_view::npos && wDigits > 0 && wDigits == x && hDigits > 0 &&
        x + 1 + hDigits == first.size()) {
      const i32 width = leadingNumber(first.substr(0, x));
      const i32 depth = leadingNumber(first.substr(x + 1));
      if (width < kRoomSideMin || width > kRoomSideMax || depth < kRoomSideMin ||
          depth > kRoomSideMax) {
        r.making.say(Say::kRoomSize, r.line);
      }
      room.width = static_cast<i16>(layoutTextClampTo(width, kRoomSideMin, kRoomSideMax));
      room.depth = static_cast<i16>(layoutTextClampTo(depth, kRoomSideMin, kRoomSideMax));
      return;
    }
    PlanItem thing;
    thing.count = 1;
    // A one-character name is stored as its raw byte, flagged by `oneCharacter`, instead of
    // hashed.
    if (first.size() == 1) {
      thing.oneCharacter = 1;
      thing.hash = static_cast<u8>(first[0]);
    } else {
      thing.hash = fnv1a(first);
    }
    if (!second.empty()) {
      // A count is clamped to 1..`kMostCount`, so "coin 0" gives 1. A second word that is not a
      // number is reported, and the count stays 1.
      if (allDigits(second)) {
        thing.count = static_cast<u8>(layoutTextClampTo(leadingNumber(second), 1, kMostCount));
      } else {
        r.making.say(Say::kHowMany, r.line, second.data(), static_cast<i32>(second.size()));
      }
    }
    addItem(r, room, thing);
  }
}

// The room of a name, added when new; -1 when the plan is full.
int roomOf(RoomReading& r, std::string_view name) {
  // Rooms are found by name hash, so one name used anywhere in the list is one room that gathers
  // all its items and joinings. The names "start" and "exit" mark the room at creation.
  const u32 hash = fnv1a(name);
  for (int i = 0; i < r.plan.roomCount; ++i) {
    if (r.plan.rooms[i].name == hash) return i;
  }
  if (r.plan.roomCount >= kPlanRooms) {
    r.making.say(Say::kPlanRoomsFull, r.line);
    return -1;
  }
  PlanRoom& room = r.plan.rooms[r.plan.roomCount];
  room = PlanRoom{};
  room.name = hash;
  room.start = name == "start";
  room.exit = name == "exit";
  return r.plan.roomCount++;
}

bool joined(const Plan& plan, int a, int b) {
  for (int i = 0; i < plan.joiningCount; ++i) {
    const Joining& j = plan.joinings[i];
    // Order-blind: "a > b" and later "b > a" make one joining.
    if ((j.a == a && j.b == b) || (j.a == b && j.b == a)) return true;
  }
  return false;
}

struct Door {
  u32 key = 0;
  char keyWord[kKeyWordBytes] = {};
};

// Splits the line at each '>' outside brackets, so commas inside "(...)" belong to one room. A
// door segment sets the key for the next joining, and a room segment joins the room before it. For
// example, "hall > door(red) > vault(big)" joins hall and vault through a door keyed "red".
void readLine(RoomReading& r, std::string_view line) {
  int previous = -1;  // the last room segment of the line
  Door door;
  bool doorPending = false;
  size_t from = 0;
  int depth = 0;
  // `at` runs one past the end, so the last segment goes through the same code.
  for (size_t at = 0; at <= line.size(); ++at) {
    const bool end = at == line.size();
    if (!end) {
      if (line[at] == '(') ++depth;
      if (line[at] == ')') --depth;
      if (line[at] != '>' || depth != 0) continue;
    }
    const std::string_view segment = trimmed(line.substr(from, at - from));
    // Tells an empty last segment after "a >", which is reported, from a line of only spaces,
    // which is silent.
    const bool afterArrow = from > 0;
    from = at + 1;
    if (segment.empty()) {
      if (!end || afterArrow) r.making.say(Say::kNothingBetween, r.line);
      continue;
    }
    // A name, then its contents in brackets.
    const size_t open = segment.find('(');
    std::string_view name = segment, contents;
    if (open != std::string_view::npos) {
      name = segment.substr(0, open);
      contents = segment.substr(open + 1);
      // Only a ')' that is the segment's last byte closes the contents.
      if (segment.back() == ')') {
        contents.remove_suffix(1);
      } else {
        r.making.say(Say::kUnclosedBracket, r.line);
      }
    }
    if (name.empty()) continue;

    if (name == "door") {
      door = Door{};
      doorPending = true;
      for (std::string_view word = nextWord(contents); !word.empty(); word = nextWord(contents)) {
        // "locked" gives the default key only when no named key came first. A named key always
        // overrides, so "door(locked red)" and "door(red locked)" both key "red".
        if (word == "locked") {
          if (door.key == 0) {
            door.key = kKeyHash;
            storeKeyWord(door.keyWord, "key");
          }
        } else if (word != "open") {
          door.key = fnv1a(word);
          storeKeyWord(door.keyWord, word);
        }
      }
      continue;
    }

    for (char c : name) {
      // A name with space or ')' is reported but is still used as a room.
      if (isSpace(c) || c == ')') {
        r.making.say(Say::kRoomNameOneWord, r.line, name.data(), quoteLength(name));
        break;
      }
    }
    const int index = roomOf(r, name);
    if (index < 0) continue;
    size_t item = 0;
    // Only rooms written with a bracket read items. The `<=` passes an empty trailing piece to
    // `readItem`, which ignores it.
    while (open != std::string_view::npos && item <= contents.size()) {
      size_t comma = contents.find(',', item);
      if (comma == std::string_view::npos) comma = contents.size();
      readItem(r, r.plan.rooms[index], contents.substr(item, comma - item));
      item = comma + 1;
    }
    // A room after another joins the two, through the door said between them.
    if (previous >= 0 && previous != index && !joined(r.plan, previous, index)) {
      if (r.plan.joiningCount >= kMostJoinings) {
        r.making.say(Say::kJoiningsFull, r.line);
      } else {
        Joining& joining = r.plan.joinings[r.plan.joiningCount++];
        joining = Joining{};
        joining.a = static_cast<u8>(previous);
        joining.b = static_cast<u8>(index);
        if (doorPending) {
          joining.key = door.key;
          for (int i = 0; i < kKeyWordBytes; ++i) joining.keyWord[i] = door.keyWord[i];
        }
      }
    }
    previous = index;
    doorPending = false;
  }
  // A door with no room after it on the line is reported.
  if (doorPending) r.making.say(Say::kDoorBetween, r.line);
}

}  // namespace

// Empty lines and lines starting with '#' are skipped, but every line is counted, so message line
// numbers match the text.
bool readRooms(Making& making, Plan& plan, std::string_view text) {
  text = untilZero(text);
  RoomReading r{making, plan};
  size_t start = 0;
  for (i32 number = 1;; ++number) {
    const size_t end = text.find('\n', start);
    const std::string_view line =
        text.substr(start, end == std::string_view::npos ? text.size() - start : end - start);
    r.line = number;
    if (!line.empty() && line[0] != '#') readLine(r, line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  if (plan.roomCount == 0) {
    making.say(Say::kNoRooms);
    return false;
  }
  return true;
}

}  // namespace vk::layout
