// Reading a toy-block plan: words and numbers, the reading loop with its blocks, the commands,
// bricks, cuts, pictures and sockets, the cell size and the summary of a plan.
#include "engine/shapes/build_text.h"

#include <cstring>

#include "engine/core/hash.h"

namespace vk {
namespace build {

using namespace literals;

namespace {

constexpr u32 kSpotMemo = 0;     // a line start: the counted line at or after it
constexpr u32 kNextMemo = 1;     // a counted line: the counted line after it
constexpr u32 kPastMemo = 2;     // a block's opening line: the counted line after the block
constexpr u32 kPictureMemo = 3;  // a picture's line: its rows, where they end, what they make
constexpr u32 kSocketMemo = 4;   // a socket line: whether its words are right
constexpr u32 kWordMemo = 5;     // where a word is read from: the word and its hash

// Offsets past this are not remembered (the key holds the offset and the kind in 32 bits).
constexpr i64 kMemoReach = (i64{1} << 28);

u32 offsetIn(const char* text, const char* p) {
  return static_cast<u32>(p - text);
}

bool blank(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

const char* lineEnd(const char* p) {
  while (*p != 0 && *p != '\n') ++p;
  return p;
}

const char* nextLine(const char* p) {
  p = lineEnd(p);
  return *p == '\n' ? p + 1 : p;
}

i64 min64(i64 a, i64 b) {
  return a < b ? a : b;
}
i64 max64(i64 a, i64 b) {
  return a > b ? a : b;
}
i64 abs64(i64 a) {
  return a < 0 ? -a : a;
}

// A box placed into the build's cells.
struct Box {
  i64 x = 0, y = 0, z = 0, w = 0, h = 0, d = 0;
};

Box placed(const Place& p, i64 x, i64 y, i64 z, i64 w, i64 h, i64 d) {
  const i64 x0 = p.xx * x + p.xz * z + p.ox;
  const i64 x1 = p.xx * (x + w) + p.xz * (z + d) + p.ox;
  const i64 z0 = p.zx * x + p.zz * z + p.oz;
  const i64 z1 = p.zx * (x + w) + p.zz * (z + d) + p.oz;
  return {min64(x0, x1), y + p.oy, min64(z0, z1), abs64(x1 - x0), h, abs64(z1 - z0)};
}

bool inReach(const Box& b) {
  auto one = [](i64 lo, i64 size) {
    return lo >= -kReach && lo <= kReach - 1 && lo + size >= -kReach + 1 && lo + size <= kReach;
  };
  return one(b.x, b.w) && one(b.y, b.h) && one(b.z, b.d);
}

constexpr const char* kSizeMistake = "a size must be 1 or more";
constexpr const char* kDeep = "too deep (8 at most)";
constexpr i8 kWayVectors[6][3] = {{0, 0, -1}, {0, 0, 1}, {-1, 0, 0},
                                  {1, 0, 0},  {0, 1, 0}, {0, -1, 0}};

// forward 0, back 1, left 2, right 3, up 4, down 5; -1 none.
int wayWord(const Words& w) {
  switch (w.hash()) {
    case "forward"_h:
    case "n"_h:
      return 0;
    case "back"_h:
    case "s"_h:
      return 1;
    case "left"_h:
    case "w"_h:
      return 2;
    case "right"_h:
    case "e"_h:
      return 3;
    case "up"_h:
      return 4;
    case "down"_h:
      return 5;
    default:
      return -1;
  }
}

// A socket's coordinate: sign, digits, one point, at most three decimals, in thousandths.
bool socketNumber(const Words& w, i64& out) {
  const char* p = w.word;
  bool negative = false;
  if (p < w.wordEnd && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  i64 value = 0;
  int decimals = 0;
  bool point = false, digits = false;
  for (; p < w.wordEnd; ++p) {
    if (*p == '.') {
      if (point) return false;
      point = true;
    } else if (*p >= '0' && *p <= '9') {
      if (point && decimals == 3) continue;
      if (value > 99999999) return false;
      value = value * 10 + (*p - '0');
      digits = true;
      if (point) ++decimals;
    } else {
      return false;
    }
  }
  if (!digits) return false;
  for (; decimals < 3; ++decimals) value *= 10;
  out = negative ? -value : value;
  return true;
}

bool hexDigit(char c, int& v) {
  if (c >= '0' && c <= '9')
    v = c - '0';
  else if (c >= 'a' && c <= 'f')
    v = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F')
    v = c - 'A' + 10;
  else
    return false;
  return true;
}

// The first k >= 0 with start + k * step + size > lo (step > 0).
i64 firstMeeting(i64 start, i64 step, i64 size, i64 lo) {
  const i64 need = lo - size + 1 - start;  // start + k * step >= need
  if (need <= 0) return 0;
  return (need + step - 1) / step;
}

// How a plan coordinate that moves by one moves a placed box: along which axis (0 x, 1 y,
// 2 z) and the bounds [lo, hi) the coordinate's unit span must meet to touch the reach.
struct Slide {
  i64 lo = 0, hi = 0;
};
Slide slideOf(const Box& at0, const Box& at1) {
  const i64 dx = at1.x - at0.x, dz = at1.z - at0.z, dy = at1.y - at0.y;
  const i64 c0 = dx != 0 ? at0.x : dz != 0 ? at0.z : at0.y;
  const i64 delta = dx != 0 ? dx : dz != 0 ? dz : dy;
  if (delta >= 0) return {-kReach - c0, kReach - c0};
  const i64 k = c0 + 1;
  return {k - kReach, k + kReach};
}

}  // namespace

// ---- Words ---------------------------------------------------------------------------------

Words::Words(const char* line) : at(line), word(line), wordEnd(line) {}

bool Words::next() {
  const char* const from = at;
  const char* p = from;
  hashed = false;
  // Once the blanks and word read reach kJumpMemo bytes, the reader may know where they end.
  bool ask = reader != nullptr;
  auto recalled = [&]() -> int {  // -1 not known, else whether there is a word
    ask = false;
    const Reader::Memo* m = reader->recall(from, kWordMemo);
    if (m == nullptr) return -1;
    read += p - from;
    word = reader->text + m->a;
    wordEnd = at = reader->text + m->b;
    if (m->a == m->b) return 0;
    known = m->c;
    hashed = true;
    return 1;
  };
  while (blank(*p)) {
    ++p;
    if (ask && p - from == kJumpMemo) {
      const int r = recalled();
      if (r >= 0) return r == 1;
    }
  }
  const char* const start = p;
  if (*p == 0 || *p == '\n' || *p == '#') {
    read += p - from;
    word = wordEnd = at = p;
    if (reader != nullptr && p - from >= kJumpMemo) {
      const u32 end = offsetIn(reader->text, p);
      reader->remember(from, kWordMemo, end, end, 0);
    }
    return false;
  }
  while (*p != 0 && *p != '\n' && !blank(*p) && *p != '#') {
    ++p;
    if (ask && p - from == kJumpMemo) {
      const int r = recalled();
      if (r >= 0) return r == 1;
    }
  }
  read += p - from;
  word = start;
  wordEnd = at = p;
  if (reader != nullptr && p - from >= kJumpMemo) {
    known = hash();
    hashed = true;
    reader->remember(from, kWordMemo, offsetIn(reader->text, word), offsetIn(reader->text, wordEnd),
                     known);
  }
  return true;
}

bool Words::integer(int& out) {
  if (!next()) return false;
  const char* p = word;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  if (p >= wordEnd) return false;
  int value = 0;
  for (; p < wordEnd; ++p) {
    if (*p < '0' || *p > '9' || value > 100000) return false;
    value = value * 10 + (*p - '0');
  }
  out = negative ? -value : value;
  return true;
}

u32 Words::hash() const {
  if (hashed) return known;
  u32 h = kFnv32Basis;
  for (const char* p = word; p < wordEnd; ++p) h = (h ^ static_cast<u8>(*p)) * kFnv32Prime;
  return h;
}

bool Words::is(const char* text) const {
  const char* p = word;
  for (; *text != 0; ++text, ++p) {
    if (p >= wordEnd || *p != *text) return false;
  }
  return p == wordEnd;
}

u32 firstWord(const char* line) {
  Words w(line);
  if (!w.next()) return 0;
  return w.hash();
}

int lineOf(const char* text, const char* where) {
  int n = 1;
  for (const char* p = text; p < where && *p != 0; ++p) n += *p == '\n' ? 1 : 0;
  return n;
}

const char* pastBlock(const char* line) {
  const u32 opening = firstWord(line);
  int count = 1;
  const char* p = nextLine(line);
  if (opening == "pic"_h || opening == "top"_h) {
    while (*p != 0) {
      const u32 first = firstWord(p);
      p = nextLine(p);
      if (first == "end"_h) return p;
    }
    return p;
  }
  while (*p != 0) {
    const u32 first = firstWord(p);
    const char* after = nextLine(p);
    if (first == "end"_h) {
      if (--count == 0) return after;
    } else if (first == "rep"_h || first == "mirror"_h || first == "def"_h) {
      ++count;
    } else if (first == "pic"_h || first == "top"_h) {
      ++count;
      while (*after != 0) {
        const u32 row = firstWord(after);
        if (row == "end"_h) break;
        after = nextLine(after);
      }
    }
    p = after;
  }
  return p;
}

i32 readUnit(const char* text) {
  for (const char* line = text; *line != 0; line = nextLine(line)) {
    Words w(line);
    if (!w.next() || !w.is("unit")) continue;
    if (!w.next()) continue;
    i64 whole = 0, fraction = 0;
    int decimals = 0;
    bool point = false;
    for (const char* p = w.word; p < w.wordEnd; ++p) {
      if (*p == '.' && !point) {
        point = true;
      } else if (*p >= '0' && *p <= '9') {
        if (!point) {
          whole = min64(whole * 10 + (*p - '0'), 1000000000);
        } else if (decimals < 3) {
          fraction = fraction * 10 + (*p - '0');
          ++decimals;
        }
      }
    }
    for (; decimals < 3; ++decimals) fraction *= 10;
    const i64 unit = (whole * 1000 + fraction) * 1024 / 1000;
    return static_cast<i32>(unit < 16 ? 16 : unit > 8192 ? 8192 : unit);
  }
  return 256;
}

// ---- The cell table --------------------------------------------------------------------------

int storedOwner(const State& s, i32 x, i32 y, i32 z) {
  const u32 key = cellKey(x, y, z);
  if (key == 0 || s.cellSize == 0 || s.cellKeys == nullptr) return -1;
  const u32 mask = s.cellSize - 1;
  u32 slot = cellSlot(key, s.cellSize);
  for (u32 tries = 0; tries < s.cellSize; ++tries) {
    const u32 k = s.cellKeys[slot];
    if (k == 0) return -1;
    if (k == key) return s.cellOwners[slot];
    slot = (slot + 1) & mask;
  }
  return -1;
}

int ownerAt(const State& s, i32 x, i32 y, i32 z) {
  const int owner = storedOwner(s, x, y, z);
  if (owner < 0 || owner >= s.blockCount || s.blocks[owner].alive == 0) return -1;
  return owner;
}

bool putCell(State& s, u32 key, u16 owner) {
  if (key == 0 || s.cellSize == 0) return false;
  const u32 mask = s.cellSize - 1;
  u32 slot = cellSlot(key, s.cellSize);
  for (u32 tries = 0; tries < s.cellSize; ++tries) {
    if (s.cellKeys[slot] == 0 || s.cellKeys[slot] == key) {
      s.cellKeys[slot] = key;
      s.cellOwners[slot] = owner;
      return true;
    }
    slot = (slot + 1) & mask;
  }
  return false;
}

// ---- The reader ----------------------------------------------------------------------------

void Reader::mistake(const char* at, const char* text) {
  if (where != nullptr) return;
  where = at;
  message = text;
}


Reader::Memo* Reader::recall(const char* from, u32 kind) {
  if (text == nullptr || from < text || from - text >= kMemoReach) return nullptr;
  const u32 key = (static_cast<u32>(from - text) << 3 | kind) + 1;
  u32 slot = (key * 0x9e3779b1u) >> 20;  // 4096 slots
  for (;;) {
    Memo& m = memo[slot];
    if (m.key == key) return &m;
    if (m.key == 0) return nullptr;
    slot = (slot + 1) & (kMemoSlots - 1);
  }
}

void Reader::remember(const char* from, u32 kind, u32 a, u32 b, u32 c, u32 d, u32 e) {
  if (text == nullptr || from < text || from - text >= kMemoReach) return;
  if (memoCount >= kMemoSlots / 2) return;
  const u32 key = (static_cast<u32>(from - text) << 3 | kind) + 1;
  u32 slot = (key * 0x9e3779b1u) >> 20;
  while (memo[slot].key != 0 && memo[slot].key != key) slot = (slot + 1) & (kMemoSlots - 1);
  if (memo[slot].key == 0) memoCount += 1;
  memo[slot] = {key, a, b, c, d, e};
}

Reader::Spot Reader::spotAt(const char* from) {
  // Blank and comment lines are passed over; once kJumpMemo bytes are read, the jump may be
  // known already.
  bool ask = true;
  const char* p = from;
  const char* line = from;
  const Memo* known = nullptr;
  auto look = [&] {
    if (!ask || p - from < kJumpMemo) return false;
    ask = false;
    known = recall(from, kSpotMemo);
    return known != nullptr;
  };
  for (;;) {
    if (look()) return {text + known->a, text + known->b};
    if (blank(*p)) {
      ++p;
    } else if (*p == '\n') {
      line = ++p;
    } else if (*p == '#') {
      while (*p != 0 && *p != '\n') {
        ++p;
        if (look()) return {text + known->a, text + known->b};
      }
    } else {
      break;  // a word, or the text's end
    }
  }
  if (*p == 0) line = p;
  const Spot spot = {line, p};
  if (!ask) remember(from, kSpotMemo, offsetIn(text, spot.line), offsetIn(text, spot.word), 0);
  return spot;
}

Reader::Spot Reader::nextSpot(const char* line) {
  // The rest of the line, then what follows it; a long line's jump may be known already.
  const char* p = line;
  while (*p != 0 && *p != '\n' && p - line < kJumpMemo) ++p;
  const bool asked = *p != 0 && *p != '\n';
  if (asked) {
    if (const Memo* m = recall(line, kNextMemo)) return {text + m->a, text + m->b};
    p = lineEnd(p);
  }
  const Spot spot = spotAt(*p == '\n' ? p + 1 : p);
  if (asked) remember(line, kNextMemo, offsetIn(text, spot.line), offsetIn(text, spot.word), 0);
  return spot;
}

Reader::Spot Reader::pastSpot(const char* line) {
  if (const Memo* m = recall(line, kPastMemo)) return {text + m->a, text + m->b};
  const Spot spot = spotAt(pastBlock(line));
  if (spot.word - line >= kJumpMemo) {
    remember(line, kPastMemo, static_cast<u32>(spot.line - text), static_cast<u32>(spot.word - text),
             0);
  }
  return spot;
}

void Reader::run(const char* from, const Place& place, int depth) {
  // Lines that are empty, blank or a comment are not counted, and are read once per pass: the
  // jumps over them are remembered, so every copy of a block reads only its counted lines.
  Spot spot = spotAt(from);
  while (*spot.line != 0) {
    if (stop != 0) return;
    const char* line = spot.line;
    Words w(line);
    w.reader = this;
    w.at = spot.word;
    w.next();
    if (lines >= kMaxLines) {
      stop = 1;
      mistake(line, "it makes too much");
      return;
    }
    lines += 1;
    const u32 command = w.hash();
    if (command == "end"_h && depth > 0) return;  // ends the block being run
    Spot next = nextSpot(line);
    const char* after = next.line;
    switch (command) {
      case "unit"_h:
        break;
      case "c"_h: {
        if (!w.next()) {
          mistake(line, "c takes a name and a colour, like c r d1432f");
          break;
        }
        const u32 name = w.hash();
        u8 rgb[3] = {0, 0, 0};
        bool good = w.next() && w.wordEnd - w.word == 6;
        for (int i = 0; good && i < 3; ++i) {
          int hi = 0, lo = 0;
          good = hexDigit(w.word[2 * i], hi) && hexDigit(w.word[2 * i + 1], lo);
          rgb[i] = static_cast<u8>(hi * 16 + lo);
        }
        if (!good) {
          mistake(line, "a colour is six hex digits, like d1432f");
          break;
        }
        int index = -1;
        for (int i = 0; i < colourCount; ++i) {
          if (colourNames[i] == name) index = i;
        }
        if (index < 0) {
          if (colourCount >= kMaxColours) {
            mistake(line, "too many colours (64 at most)");
            break;
          }
          index = colourCount++;
          colourNames[index] = name;
          // A picture's letter is the colour whose name hashes as that one letter does.
          for (int b = 1; b < 256; ++b) {
            if ((kFnv32Basis ^ static_cast<u32>(b)) * kFnv32Prime == name && letterColours[b] == 0)
              letterColours[b] = static_cast<u8>(index + 1);
          }
        }
        for (int i = 0; i < 3; ++i) state->palette[index][i] = rgb[i];
        break;
      }
      case "box"_h:
      case "slope"_h:
      case "cyl"_h:
      case "ball"_h:
      case "cone"_h:
      case "fill"_h:
      case "walls"_h: {
        int v[6] = {0, 0, 0, 0, 0, 0};
        bool good = true;
        for (int i = 0; i < 6 && good; ++i) good = w.integer(v[i]);
        if (good) good = w.next();
        if (!good) {
          mistake(line, "it takes x y z w h d and a colour");
          break;
        }
        const u32 name = w.hash();
        u8 colour = 0;
        bool found = false;
        for (int i = 0; i < colourCount && !found; ++i) {
          if (colourNames[i] == name) {
            colour = static_cast<u8>(i);
            found = true;
          }
        }
        if (!found) mistake(line, "no such colour (c name ffffff first)");
        if (command == "fill"_h || command == "walls"_h) {
          int length = 2;
          w.integer(length);
          length = length < 1 ? 1 : length > 255 ? 255 : length;
          if (v[3] < 1 || v[4] < 1 || v[5] < 1) {
            mistake(line, kSizeMistake);
            break;
          }
          if (command == "fill"_h) {
            fill(place, line, v[0], v[1], v[2], v[3], v[4], v[5], colour, length);
            break;
          }
          fill(place, line, v[0], v[1], v[2], v[3], v[4], 1, colour, length);
          if (v[5] > 1)
            fill(place, line, v[0], v[1], v[2] + v[5] - 1, v[3], v[4], 1, colour, length);
          if (v[5] > 2) {
            fill(place, line, v[0], v[1], v[2] + 1, 1, v[4], v[5] - 2, colour, length);
            if (v[3] > 1) {
              fill(place, line, i64{v[0]} + v[3] - 1, v[1], v[2] + 1, 1, v[4], v[5] - 2, colour,
                   length);
            }
          }
          break;
        }
        u8 shape = kBoxBlock, way = 0;
        if (command == "slope"_h) {
          shape = kSlope;
          int code = -1;
          if (w.next()) {
            switch (w.hash()) {
              case "n"_h:
                code = 0;
                break;
              case "e"_h:
                code = 1;
                break;
              case "s"_h:
                code = 2;
                break;
              case "w"_h:
                code = 3;
                break;
              default:
                break;
            }
          }
          if (code < 0) {
            mistake(line, "a slope needs a way: n, e, s or w");
            code = 0;
          }
          way = static_cast<u8>(code);
        } else if (command == "cyl"_h) {
          shape = kCylinder;
          way = 1;
          if (w.next()) {
            if (w.is("x"))
              way = 0;
            else if (w.is("z"))
              way = 2;
            else if (!w.is("y"))
              mistake(line, "a cylinder's axis: x, y or z");
          }
        } else if (command == "ball"_h) {
          shape = kBall;
        } else if (command == "cone"_h) {
          shape = kCone;
        }
        piece(place, line, v[0], v[1], v[2], v[3], v[4], v[5], shape, colour, way);
        break;
      }
      case "cut"_h: {
        int v[6] = {0, 0, 0, 0, 0, 0};
        bool good = true;
        for (int i = 0; i < 6 && good; ++i) good = w.integer(v[i]);
        if (!good) {
          mistake(line, "it takes x y z w h d");
          break;
        }
        cut(place, v[0], v[1], v[2], v[3], v[4], v[5]);
        break;
      }
      case "pic"_h:
      case "top"_h: {
        int v[3] = {0, 0, 0};
        bool good = true;
        for (int i = 0; i < 3 && good; ++i) good = w.integer(v[i]);
        if (!good) {
          mistake(line, "it takes x y z");
        } else {
          picture(place, line, v[0], v[1], v[2], command == "top"_h);
        }
        next = pastSpot(line);  // the same line as the picture's own end
        break;
      }
      case "rep"_h: {
        int v[4] = {0, 0, 0, 0};
        bool good = true;
        for (int i = 0; i < 4 && good; ++i) good = w.integer(v[i]);
        if (!good) {
          mistake(line, "rep takes n dx dy dz");
        } else if (v[0] >= 1) {
          if (depth >= kMaxDepth) {
            mistake(line, kDeep);
          } else {
            const i64 stepX = place.xx * i64{v[1]} + place.xz * i64{v[3]};
            const i64 stepZ = place.zx * i64{v[1]} + place.zz * i64{v[3]};
            for (int i = 0; i < v[0] && stop == 0; ++i) {
              Place copy = place;
              copy.ox += i * stepX;
              copy.oy += i * i64{v[2]};
              copy.oz += i * stepZ;
              const i32 before = lines;
              run(after, copy, depth + 1);
              // A copy that read no line (a block of blanks and comments running to the text's
              // end) made nothing, and every later copy would make as little; copies of copies
              // of such a block would otherwise run uncounted, without bound.
              if (lines == before) break;
            }
          }
        }
        next = pastSpot(line);
        break;
      }
      case "mirror"_h: {
        int c = 0;
        int axis = -1;
        if (w.next()) axis = w.is("x") ? 0 : w.is("z") ? 2 : -1;
        if (axis < 0 || !w.integer(c)) {
          mistake(line, "mirror takes x or z, and where");
        } else if (depth >= kMaxDepth) {
          mistake(line, kDeep);
        } else {
          run(after, place, depth + 1);
          if (stop == 0) {
            Place image = place;
            if (axis == 0) {
              image.xx = static_cast<i8>(-place.xx);
              image.zx = static_cast<i8>(-place.zx);
              image.ox += 2 * i64{c} * place.xx;
              image.oz += 2 * i64{c} * place.zx;
            } else {
              image.xz = static_cast<i8>(-place.xz);
              image.zz = static_cast<i8>(-place.zz);
              image.ox += 2 * i64{c} * place.xz;
              image.oz += 2 * i64{c} * place.zz;
            }
            run(after, image, depth + 1);
          }
        }
        next = pastSpot(line);
        break;
      }
      case "def"_h: {
        if (!w.next()) {
          mistake(line, "a def needs a name");
        } else if (defCount >= kMaxDefs) {
          mistake(line, "too many defs (32 at most)");
        } else {
          defs[defCount++] = {w.hash(), after};
        }
        next = pastSpot(line);
        break;
      }
      case "use"_h: {
        int v[3] = {0, 0, 0};
        bool good = w.next();
        const u32 name = good ? w.hash() : 0;
        for (int i = 0; i < 3 && good; ++i) good = w.integer(v[i]);
        if (!good) {
          mistake(line, "use takes a name and x y z");
          break;
        }
        int turns = 0;
        w.integer(turns);
        const Def* def = nullptr;
        for (int i = defCount - 1; i >= 0 && def == nullptr; --i) {
          if (defs[i].name == name) def = &defs[i];
        }
        if (def == nullptr) {
          mistake(line, "no such def (a def comes before its use)");
          break;
        }
        if (depth >= kMaxDepth) {
          mistake(line, kDeep);
          break;
        }
        Place there = place;
        there.ox = place.ox + place.xx * i64{v[0]} + place.xz * i64{v[2]};
        there.oy = place.oy + v[1];
        there.oz = place.oz + place.zx * i64{v[0]} + place.zz * i64{v[2]};
        for (int t = turns & 3; t > 0; --t) {
          const i8 xx = there.xx, xz = there.xz, zx = there.zx, zz = there.zz;
          there.xx = xz;
          there.xz = static_cast<i8>(-xx);
          there.zx = zz;
          there.zz = static_cast<i8>(-zx);
        }
        run(def->body, there, depth + 1);
        break;
      }
      case "socket"_h:
        socketLine(place, w, line);
        break;
      case "end"_h:
        mistake(line, "an end with nothing to end");
        break;
      default:
        mistake(line, "no such command");
        break;
    }
    work += w.read;
    if (work > kMaxWork) {
      stop = 1;
      mistake(line, "it makes too much");
      return;
    }
    spot = next;
  }
  if (depth > 0) mistake(spot.line, "something here has no end");
}

void Reader::piece(const Place& place, const char* line, i64 x, i64 y, i64 z, i64 w, i64 h, i64 d,
                   u8 shape, u8 colour, u8 way) {
  if (w < 1 || h < 1 || d < 1) {
    mistake(line, kSizeMistake);
    return;
  }
  if (w > 255 || h > 255 || d > 255) {
    mistake(line, "a piece is at most 255 a side (fill makes many)");
    return;
  }
  const Box b = placed(place, x, y, z, w, h, d);
  if (!inReach(b)) {
    mistake(line, "it's further than 512 from the origin");
    return;
  }
  const i64 volume = b.w * b.h * b.d;
  if (pieces >= kMaxBlocks || cells + volume > kMaxCells) {
    stop = 1;
    mistake(line, "too many blocks for one build (use another, or bigger pieces)");
    return;
  }
  pieces += 1;
  cells += static_cast<i32>(volume);
  minX = static_cast<i32>(min64(minX, b.x));
  minY = static_cast<i32>(min64(minY, b.y));
  minZ = static_cast<i32>(min64(minZ, b.z));
  maxX = static_cast<i32>(max64(maxX, b.x + b.w));
  maxY = static_cast<i32>(max64(maxY, b.y + b.h));
  maxZ = static_cast<i32>(max64(maxZ, b.z + b.d));
  if (counting != 0) return;
  State& s = *state;
  if (s.blocks == nullptr || s.blockCount >= s.blockCapacity) return;
  if (shape == kSlope) {
    const int dx[4] = {0, 1, 0, -1}, dz[4] = {-1, 0, 1, 0};
    const int tx = place.xx * dx[way & 3] + place.xz * dz[way & 3];
    const int tz = place.zx * dx[way & 3] + place.zz * dz[way & 3];
    way = tz < 0 ? 0 : tx > 0 ? 1 : tz > 0 ? 2 : 3;
  } else if (shape == kCylinder && way != 1 && place.xx == 0) {
    way = way == 0 ? 2 : 0;
  }
  const u16 index = s.blockCount++;
  Piece& p = s.blocks[index];
  p = {};
  p.x = static_cast<i16>(b.x);
  p.y = static_cast<i16>(b.y);
  p.z = static_cast<i16>(b.z);
  p.w = static_cast<u8>(b.w);
  p.h = static_cast<u8>(b.h);
  p.d = static_cast<u8>(b.d);
  p.shape = shape;
  p.colour = colour;
  p.way = way;
  p.alive = 1;
  for (i32 cz = p.z; cz < p.z + p.d; ++cz) {
    for (i32 cy = p.y; cy < p.y + p.h; ++cy) {
      for (i32 cx = p.x; cx < p.x + p.w; ++cx) putCell(s, cellKey(cx, cy, cz), index);
    }
  }
}

void Reader::fill(const Place& place, const char* line, i64 x, i64 y, i64 z, i64 w, i64 h, i64 d,
                  u8 colour, int length) {
  if (h < 1 || min64(w, d) < 1) return;
  const bool alongZ = w < d;
  const i64 run = max64(w, d);
  const i64 rows = min64(w, d);
  // The placed box of a brick of row j of layer i, from s along the run.
  auto box = [&](i64 i, i64 j, i64 s, i64 size) {
    return alongZ ? placed(place, x + j, y + i, z + s, 1, 1, size)
                  : placed(place, x + s, y + i, z + j, size, 1, 1);
  };
  // Once a mistake is recorded, bricks out of reach do nothing: only layers, rows and bricks
  // that meet the reach are visited, so a far fill costs no more than a near one.
  const i64 layerLo = -kReach - y - place.oy;  // y + i + oy >= -512
  const i64 layerHi = kReach - 1 - y - place.oy;
  for (i64 i = 0; i < h && stop == 0; ++i) {
    if (where != nullptr) {
      if (i < layerLo) i = layerLo;
      if (i > layerHi || i >= h) break;
    }
    const Slide rowSlide = slideOf(box(i, 0, 0, 1), box(i, 1, 0, 1));
    for (i64 j = 0; j < rows && stop == 0; ++j) {
      if (where != nullptr) {
        if (j + 1 <= rowSlide.lo) j = rowSlide.lo;
        if (j >= rowSlide.hi || j >= rows) break;
      }
      const i64 start = ((i + j) & 1) != 0 ? -(length / 2) : 0;
      const Slide runSlide = slideOf(box(i, j, 0, 1), box(i, j, 1, 1));
      for (i64 s = start; s < run && stop == 0; s += length) {
        if (where != nullptr) {
          if (run <= runSlide.lo) break;
          if (min64(s + length, run) <= runSlide.lo) {
            s = start + firstMeeting(start, length, length, runSlide.lo) * length;
            if (s >= run) break;
          }
          if (max64(s, 0) >= runSlide.hi) break;
        }
        const i64 a = max64(s, 0), b = min64(s + length, run);
        if (b <= a) continue;
        if (alongZ)
          piece(place, line, x + j, y + i, z + a, 1, 1, b - a, kBoxBlock, colour, 0);
        else
          piece(place, line, x + a, y + i, z + j, b - a, 1, 1, kBoxBlock, colour, 0);
      }
    }
  }
}

void Reader::cut(const Place& place, i64 x, i64 y, i64 z, i64 w, i64 h, i64 d) {
  if (counting != 0) return;
  State& s = *state;
  const Box c = placed(place, x, y, z, w, h, d);
  if (c.w < 1 || c.h < 1 || c.d < 1) return;
  for (int i = 0; i < s.blockCount; ++i) {
    Piece& p = s.blocks[i];
    if (p.alive == 0) continue;
    const i64 x0 = max64(p.x, c.x), x1 = min64(p.x + p.w, c.x + c.w);
    const i64 y0 = max64(p.y, c.y), y1 = min64(p.y + p.h, c.y + c.h);
    const i64 z0 = max64(p.z, c.z), z1 = min64(p.z + p.d, c.z + c.d);
    if (x0 >= x1 || y0 >= y1 || z0 >= z1) continue;
    if (p.shape != kBoxBlock) {
      p.alive = 0;
      continue;
    }
    for (i64 cz = z0; cz < z1; ++cz) {
      for (i64 cy = y0; cy < y1; ++cy) {
        for (i64 cx = x0; cx < x1; ++cx) {
          putCell(s, cellKey(static_cast<i32>(cx), static_cast<i32>(cy), static_cast<i32>(cz)),
                  kCutCell);
        }
      }
    }
  }
}

namespace {

// What a picture's letters that name a colour span, packed in the picture memo: columns and
// rows as two 16-bit ends each, or none, or too far to pack.
constexpr u32 kNoLetters = 0xfffffffe;
constexpr u32 kFarLetters = 0xffffffff;

// The columns [lo, hi) of a picture's row whose cells land in reach, the row's first cell
// at (x, y, z) of the plan; false when the whole row lands out of reach.
bool inReachColumns(const Place& place, i64 x, i64 y, i64 z, i64& lo, i64& hi) {
  const Box a = placed(place, x, y, z, 1, 1, 1);
  const Box b = placed(place, x + 1, y, z, 1, 1, 1);
  auto in = [](i64 v) { return v >= -kReach && v < kReach; };
  if (!in(a.y) || !in(b.x != a.x ? a.z : a.x)) return false;
  const Slide s = slideOf(a, b);
  lo = s.lo;
  hi = s.hi;
  return true;
}

// Whether the letters from `c` run at least `n` columns before a blank or the row's end.
bool runsTo(const char* c, const char* rowEnd, i64 n) {
  if (n <= 0) return true;
  if (n >= rowEnd - c) return false;
  const auto length = static_cast<std::size_t>(n);
  return std::memchr(c, ' ', length) == nullptr && std::memchr(c, '\t', length) == nullptr &&
         std::memchr(c, '\r', length) == nullptr;
}

u32 packed(i64 lo, i64 hi) {
  return lo > 0xfffd || hi > 0xfffd ? kFarLetters : static_cast<u32>(lo | hi << 16);
}

}  // namespace

const char* Reader::picture(const Place& place, const char* line, i64 x, i64 y, i64 z, bool top) {
  // The rows are counted once a pass. Once a picture's letters were found to name no colour,
  // or (a mistake recorded) to lie only where this copy lands out of reach, the copy would
  // make nothing, so it does not read them again until a colour is added.
  const char* first = nextLine(line);
  i64 rows = 0;
  const char* p = first;
  bool ended = false;
  Memo* known = recall(line, kPictureMemo);
  if (known != nullptr) {
    rows = known->a;
    p = text + known->b;
    ended = *p != 0;
  } else {
    while (*p != 0) {
      if (firstWord(p) == "end"_h) {
        ended = true;
        break;
      }
      ++rows;
      p = nextLine(p);
    }
  }
  if (!ended) mistake(first, "this picture has no end");
  const char* after = ended ? nextLine(p) : p;
  if (known != nullptr && known->c == static_cast<u32>(colourCount) + 1) {
    if (known->d == kNoLetters) return after;
    if (known->d != kFarLetters && known->e != kFarLetters && where != nullptr) {
      const i64 k0 = known->d & 0xffff, k1 = known->d >> 16;
      const i64 j0 = known->e & 0xffff, j1 = known->e >> 16;
      const Box b = top ? placed(place, x + k0, y, z + j0, k1 - k0 + 1, 1, j1 - j0 + 1)
                        : placed(place, x + k0, y + (rows - 1 - j1), z, k1 - k0 + 1, j1 - j0 + 1, 1);
      const bool meets = b.x < kReach && b.x + b.w > -kReach && b.y < kReach &&
                         b.y + b.h > -kReach && b.z < kReach && b.z + b.d > -kReach;
      if (!meets) return after;
    }
  }
  // Once a mistake is recorded and what the letters span is known, cells out of reach make
  // nothing: only the columns that land in reach are read, when the row's letters run that
  // far. Otherwise the picture is read whole, and what its letters span is remembered.
  const bool clip =
      known != nullptr && known->c == static_cast<u32>(colourCount) + 1 && where != nullptr;
  i64 k0 = -1, k1 = -1, j0 = -1, j1 = -1;  // what the matched letters span
  const char* row = first;
  for (i64 j = 0; j < rows && stop == 0; ++j) {
    const char* rowEnd = std::strchr(row, '\n');
    rowEnd = rowEnd != nullptr ? rowEnd + 1 : row + std::strlen(row);
    work += rowEnd - row;
    if (work > kMaxWork) {
      stop = 1;
      mistake(line, "it makes too much");
      return after;
    }
    const char* c = row;
    while (blank(*c)) ++c;
    i64 k = 0, kEnd = i64{1} << 62;
    if (clip) {
      i64 lo = 0, hi = 0;
      if (!inReachColumns(place, x, top ? y : y + (rows - 1 - j), top ? z + j : z, lo, hi) ||
          hi <= 0 || !runsTo(c, rowEnd, lo)) {
        row = rowEnd;
        continue;
      }
      if (lo > 0) {
        c += lo;
        k = lo;
      }
      kEnd = hi;
    }
    for (; k < kEnd && *c != 0 && *c != '\n' && !blank(*c) && stop == 0; ++c, ++k) {
      if (*c == '.') {
        // Runs of empty cells, eight at a time while the row holds them.
        u64 eight = 0;
        while (rowEnd - c >= 9 && (std::memcpy(&eight, c + 1, 8), eight == 0x2e2e2e2e2e2e2e2eull)) {
          c += 8;
          k += 8;
        }
        continue;
      }
      const int colour = letterColours[static_cast<u8>(*c)] - 1;
      if (colour < 0) {
        if (where == nullptr) mistake(row, "a picture's letter that's no colour (c x ffffff first)");
        continue;
      }
      if (j0 < 0) j0 = j;
      j1 = j;
      k0 = k0 < 0 || k < k0 ? k : k0;
      k1 = k > k1 ? k : k1;
      if (top)
        piece(place, row, x + k, y, z + j, 1, 1, 1, kBoxBlock, static_cast<u8>(colour), 0);
      else
        piece(place, row, x + k, y + (rows - 1 - j), z, 1, 1, 1, kBoxBlock, static_cast<u8>(colour),
              0);
    }
    row = rowEnd;
  }
  if (stop == 0 && after - line >= kJumpMemo) {
    if (!clip) {
      remember(line, kPictureMemo, static_cast<u32>(rows), offsetIn(text, p),
               static_cast<u32>(colourCount) + 1, k0 < 0 ? kNoLetters : packed(k0, k1),
               k0 < 0 ? kNoLetters : packed(j0, j1));
    }
  }
  return after;
}

namespace {

// A socket line's words, the same in every copy: false with the mistake when they are wrong.
struct SocketWords {
  u32 name = 0, role = 0;
  i64 v[3] = {0, 0, 0};
  int forward = 0, up = 4;
};

const char* readSocketWords(Words& w, SocketWords& out) {
  constexpr const char* kTakes = "socket takes a name, then x y z";
  if (!w.next()) return kTakes;
  out.name = w.hash();
  for (i64& value : out.v) {
    if (!w.next()) return kTakes;
    if (!socketNumber(w, value)) return "socket's x y z are numbers (cells: 1.5 is between two)";
  }
  int forward = 0, up = 4;
  u32 role = out.name;
  bool more = w.next();
  while (more) {
    if (w.is("up")) {
      if (!w.next()) {
        forward = 4;
        break;
      }
      const int way = wayWord(w);
      if (way >= 0) {
        up = way;
        more = w.next();
      } else {
        forward = 4;  // "up" alone: the word after it is read on its own
      }
      continue;
    }
    if (w.is("for")) {
      if (!w.next()) return "for takes what the socket's for: thrust, wheel, seat...";
      role = w.hash();
      more = w.next();
      continue;
    }
    const int way = wayWord(w);
    if (way < 0) return "a socket's way: forward, back, left, right, up or down";
    forward = way;
    more = w.next();
  }
  if (up / 2 == forward / 2) up = forward >= 4 ? 0 : 4;
  out.role = role;
  out.forward = forward;
  out.up = up;
  return nullptr;
}

constexpr u32 kSocketClean = 1;
constexpr u32 kSocketWrong = 2;

}  // namespace

void Reader::socketLine(const Place& place, Words& w, const char* line) {
  // A line's words read the same in every copy, and a copy can only store a socket or record
  // the first mistake: a copy that can do neither, or whose words were found wrong or (in a
  // counting pass) right before, does not read them again.
  const Memo* known = recall(line, kSocketMemo);
  if (known != nullptr && (known->a == kSocketWrong || counting != 0)) return;
  if (where != nullptr && (counting != 0 || state->socketCount >= kMaxSockets)) return;
  SocketWords words;
  const char* wrong = readSocketWords(w, words);
  if (known == nullptr && w.at - line >= kJumpMemo)
    remember(line, kSocketMemo, wrong != nullptr ? kSocketWrong : kSocketClean, 0, 0);
  if (wrong != nullptr) {
    mistake(line, wrong);
    return;
  }
  if (counting != 0) return;
  State& s = *state;
  if (s.socketCount >= kMaxSockets) {
    mistake(line, "too many sockets for one build (16 at most)");
    return;
  }
  const i64* v = words.v;
  Socket& out = s.sockets[s.socketCount++];
  out.name = words.name;
  out.role = words.role;
  out.x = saturate(place.xx * v[0] + place.xz * v[2] + 1000 * place.ox);
  out.y = saturate(v[1] + 1000 * place.oy);
  out.z = saturate(place.zx * v[0] + place.zz * v[2] + 1000 * place.oz);
  const i8* f = kWayVectors[words.forward];
  const i8* u = kWayVectors[words.up];
  out.forward[0] = static_cast<i8>(place.xx * f[0] + place.xz * f[2]);
  out.forward[1] = f[1];
  out.forward[2] = static_cast<i8>(place.zx * f[0] + place.zz * f[2]);
  out.up[0] = static_cast<i8>(place.xx * u[0] + place.xz * u[2]);
  out.up[1] = u[1];
  out.up[2] = static_cast<i8>(place.zx * u[0] + place.zz * u[2]);
}

}  // namespace build

PlanFacts readPlan(const char* text) {
  static build::State scratch;
  static build::Reader reader;
  if (text == nullptr) text = "";
  reader = build::Reader{};
  reader.state = &scratch;
  reader.text = text;
  reader.counting = 1;
  reader.run(text, build::Place{}, 0);
  PlanFacts facts;
  facts.pieces = reader.pieces;
  facts.cells = reader.cells;
  if (reader.pieces > 0) {
    facts.minX = reader.minX;
    facts.minY = reader.minY;
    facts.minZ = reader.minZ;
    facts.maxX = reader.maxX;
    facts.maxY = reader.maxY;
    facts.maxZ = reader.maxZ;
  }
  facts.unit = build::readUnit(text);
  if (reader.where != nullptr) {
    facts.message = reader.message;
    facts.line = build::lineOf(text, reader.where);
  }
  return facts;
}

}  // namespace vk
