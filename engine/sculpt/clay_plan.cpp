// Reading a clay's plan: a shape or a command a line, in metres with y up. Whatever is well
// formed is made and only the first mistake is kept, with the line it was found on. Every
// loop is bounded by the text's zero byte, the count of lines run and the depth of blocks.
#include <string_view>

#include "engine/core/hash.h"
#include "engine/core/space.h"
#include "engine/sculpt/clay.h"

namespace vk::clay {

using namespace literals;

namespace {

// The mistakes, each written once.
struct Says {
  const char* noCommand = "no such command";
  const char* cutWhat = "cut what? (cut ball 0 1 0 0.3)";
  const char* blend = "blend says how far a join spreads, in metres: blend 0.1";
  const char* colourName = "c name hex";
  const char* colourHex = "a colour is six hex digits: c r d1432f";
  const char* tooManyColours = "too many colours";
  const char* number = "a number's missing or isn't one";
  const char* whichColour = "which colour? (c name hex first)";
  const char* noColour = "no such colour (c name hex first)";
  const char* rounding = "a box's last number is its rounding";
  const char* moreOnLine = "more on the line than a shape takes";
  const char* tooManyShapes = "too many shapes";
  const char* rep = "rep n dx dy dz";
  const char* mirror = "mirror x or mirror z";
  const char* tooDeep = "too deep";
  const char* noEnd = "no end for it";
  const char* strayEnd = "an end with nothing to end";
  const char* tooMuch = "too much to make";
};
// Messages are kept by pointer: mistake stores the literal itself, so Checked::message and tell
// read this same text without copying it.
constexpr Says kSays;

// The count of numbers each shape's line takes, by type.
constexpr int kNumbers[6] = {4, 6, 7, 5, 5, 5};

// Every scan stops at the zero byte as well as at a newline, so no loop walks past the end of the
// text.
constexpr bool ends(char c) {
  return c == 0 || c == '\n';
}
// '\r' counts as a gap, not an end, so a line ending in CRLF reads the same as one ending in a
// newline.
constexpr bool gap(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}
// A word ends at '#' even with no space before it: in "ball#note" the word is "ball" and the rest
// of the line is comment.
constexpr bool stops(char c) {
  return ends(c) || gap(c) || c == '#';
}

// The line after this one: past its newline, or at the text's zero byte.
const char* nextLine(const char* p) {
  while (!ends(*p)) ++p;
  // At the zero byte the same pointer comes back, so loops over lines must test *line != 0 to
  // finish.
  return *p == '\n' ? p + 1 : p;
}

// Sums of a shape's numbers with place offsets and repeat steps are made in 64 bits and clamped to
// ±kNumMax here, so a far-out copy lands at the edge instead of wrapping.
Num clayPlanHeld(i64 v) {
  return static_cast<Num>(clamp64(v, -kNumMax, kNumMax));
}

// Lets a negative radius, size or height count as its positive size.
i64 clayPlanMagnitude(i64 v) {
  return v < 0 ? -v : v;
}

// The result indexes kNumbers. A ball takes x y z and a radius (4); a box takes x y z and three
// full sizes (6); a capsule takes two ends and a radius (7); a cylinder, cone or torus takes x y z
// and two lengths (5). Any other word gives -1, which run checks before shape uses the result as
// an index.
int shapeType(u32 word) {
  switch (word) {
    case "ball"_h:
      return 0;
    case "box"_h:
      return 1;
    case "capsule"_h:
      return 2;
    case "cyl"_h:
      return 3;
    case "cone"_h:
      return 4;
    case "torus"_h:
      return 5;
    default:
      return -1;
  }
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Only a single lower-case letter names an axis; "xy" or "X" gives -1.
int axisOf(const char* w, int n) {
  if (n != 1) return -1;
  return w[0] == 'x' ? 0 : w[0] == 'y' ? 1 : w[0] == 'z' ? 2 : -1;
}

}  // namespace

// The words of one line.
struct Words {
  // Moves forward as words are taken. After the command word it marks the rest of the line, where
  // shape, rep and mirror read their numbers.
  const char* p;

  // The next word, or false at the line's end or a comment.
  bool word(const char*& w, int& n) {
    while (gap(*p)) ++p;
    if (ends(*p) || *p == '#') return false;
    w = p;
    while (!stops(*p)) ++p;
    n = static_cast<int>(p - w);
    return true;
  }

  // A word as metres: a sign, digits with at most one point, a whole part of at most 10000;
  // three decimals count.
  static bool number(const char* w, int n, Num& out) {
    // Example: "-1.5" gives whole 1 and thousandths 5 with one decimal, padded to 500. Then v =
    // 4096 + 500*4096/1000 = 6144, so out is -6144. Digits past the third decimal are still
    // checked but are dropped, so "0.12345" reads as 0.123.
    int i = 0;
    bool negative = false;
    if (n > 0 && (w[0] == '+' || w[0] == '-')) {
      negative = w[0] == '-';
      i = 1;
    }
    i64 whole = 0;
    i64 thousandths = 0;
    int decimals = 0, digits = 0;
    bool point = false;
    for (; i < n; ++i) {
      const char c = w[i];
      if (c == '.') {
        if (point) return false;
        point = true;
        continue;
      }
      if (c < '0' || c > '9') return false;
      ++digits;
      if (!point) {
        whole = whole * 10 + (c - '0');
        // The check runs at every digit, so "99999" fails on its fifth digit and v stays well
        // inside 32 bits.
        if (whole > 10000) return false;
      } else if (decimals < 3) {
        thousandths = thousandths * 10 + (c - '0');
        ++decimals;
      }
    }
    // A bare sign, a bare point or an empty word has no digits and is rejected.
    if (digits == 0) return false;
    for (; decimals < 3; ++decimals) thousandths *= 10;
    // The thousandths are scaled with truncation: "0.001" gives 4096/1000 = 4.
    const i64 v = whole * 4096 + thousandths * 4096 / 1000;
    out = static_cast<Num>(negative ? -v : v);
    return true;
  }

  bool metres(Num& out) {
    const char* w = nullptr;
    int n = 0;
    return word(w, n) && number(w, n, out);
  }
};

// Only the first mistake is kept. Reading goes on, so the rest of the plan is still made.
// mistakeAt is the start of the faulty line, and lineOf later turns it into a line number.
void Reader::mistake(const char* line, const char* text) {
  if (message != nullptr) return;
  mistakeAt = line;
  message = text;
}

const char* Reader::endOf(const char* line) {
  // A rep body that runs many times asks again for the same nested blocks' ends. 32 slots keyed by
  // address bits remember recent answers; a slot holding another line is simply scanned again and
  // overwritten.
  Seen& slot = seen[(reinterpret_cast<std::uintptr_t>(line) >> 2) & 31];
  if (slot.open == line) return slot.close;
  int open = 0;
  const char* close = nullptr;
  // The first line is the rep or mirror itself, which raises open to 1. Only each line's first
  // word counts, and the end that brings open back to 0 closes the block. The result is null if
  // the text ends first.
  for (const char* at = line; *at != 0 && close == nullptr; at = nextLine(at)) {
    Words words{at};
    const char* w = nullptr;
    int n = 0;
    if (!words.word(w, n)) continue;
    const u32 h = fnv1a(std::string_view(w, static_cast<std::size_t>(n)));
    if (h == "rep"_h || h == "mirror"_h) ++open;
    if (h == "end"_h && --open == 0) close = nextLine(at);
  }
  slot = {line, close};
  return close;
}

// Reads the shape's numbers, then its colour unless it is a cut, then any trailing axis or
// rounding words. It then places the shape by place and appends it. Any bad word records a mistake
// and adds nothing.
void Reader::shape(const char* line, const char* rest, u32 word, bool cut, const Place& place) {
  Words words{rest};
  const int type = shapeType(word);
  Num v[7] = {};
  for (int i = 0; i < kNumbers[type]; ++i) {
    if (!words.metres(v[i])) return mistake(line, kSays.number);
  }
  const char* w = nullptr;
  int n = 0;
  int colour = 0;
  // A cut takes no colour word and keeps colour 0.
  if (!cut) {
    if (!words.word(w, n)) return mistake(line, kSays.whichColour);
    const u32 name = fnv1a(std::string_view(w, static_cast<std::size_t>(n)));
    colour = -1;
    // Names are matched by hash, and a c line adds each hash only once, so at most one index
    // matches.
    for (int i = 0; i < nameCount; ++i) {
      if (names[i] == name) colour = i;
    }
    if (colour < 0) return mistake(line, kSays.noColour);
  }
  int axis = 1;
  Num rounding = 0;
  // In the trailing words, x, y or z sets the axis, and a later one wins. A box also takes a
  // number here as its rounding. Any other word is a mistake.
  while (words.word(w, n)) {
    const int a = axisOf(w, n);
    if (a >= 0) {
      axis = a;
    } else if (type != 1) {
      return mistake(line, kSays.moreOnLine);
    } else if (!Words::number(w, n, rounding)) {
      return mistake(line, kSays.rounding);
    }
  }

  ClayOp op;
  op.type = static_cast<u8>(type);
  op.axis = static_cast<u8>(axis);
  op.colour = static_cast<u8>(colour);
  op.cut = cut ? 1 : 0;
  // This is the blend set by the latest blend line before this one, or 0 if there was none.
  op.blend = blend;
  // Only x and z can be mirrored. Under "mirror x" xSign is -1, so an x of 0.5 m (2048) becomes
  // -2048 plus place.x. y is only shifted.
  op.x = clayPlanHeld(i64{place.xSign} * v[0] + place.x);
  op.y = clayPlanHeld(i64{v[1]} + place.y);
  op.z = clayPlanHeld(i64{place.zSign} * v[2] + place.z);
  i64 low[3] = {op.x, op.y, op.z}, high[3] = {op.x, op.y, op.z};
  auto grow = [&](i64 dx, i64 dy, i64 dz) {
    low[0] -= dx, low[1] -= dy, low[2] -= dz;
    high[0] += dx, high[1] += dy, high[2] += dz;
  };
  switch (type) {
    case 0:
      op.r = clayPlanHeld(clayPlanMagnitude(v[3]));
      grow(op.r, op.r, op.r);
      break;
    case 1: {
      // Box sizes are given as full widths and kept as halves: "box 0 0 0 2 1 1" gives a 4096, b
      // 2048 and c 2048.
      op.a = clayPlanHeld(clayPlanMagnitude(v[3]) / 2);
      op.b = clayPlanHeld(clayPlanMagnitude(v[4]) / 2);
      op.c = clayPlanHeld(clayPlanMagnitude(v[5]) / 2);
      // Rounding is capped by the smallest half size: halves of 1, 0.5 and 0.5 m with a rounding
      // of 0.8 give r 0.5 m (2048).
      i64 most = op.a < op.b ? op.a : op.b;
      most = op.c < most ? op.c : most;
      const i64 r = clayPlanMagnitude(rounding);
      op.r = clayPlanHeld(r < most ? r : most);
      grow(op.a, op.b, op.c);
      break;
    }
    case 2: {
      // The second end is placed like the first. The box spans both ends before it grows by the
      // radius.
      op.a = clayPlanHeld(i64{place.xSign} * v[3] + place.x);
      op.b = clayPlanHeld(i64{v[4]} + place.y);
      op.c = clayPlanHeld(i64{place.zSign} * v[5] + place.z);
      op.r = clayPlanHeld(clayPlanMagnitude(v[6]));
      const i64 other[3] = {op.a, op.b, op.c};
      for (int i = 0; i < 3; ++i) {
        if (other[i] < low[i]) low[i] = other[i];
        if (other[i] > high[i]) high[i] = other[i];
      }
      grow(op.r, op.r, op.r);
      break;
    }
    case 3: {
      op.r = clayPlanHeld(clayPlanMagnitude(v[3]));
      op.h = clayPlanHeld(clayPlanMagnitude(v[4]));
      // The height is centred on the position along the axis: axis y with r 0.5 and h 2 grows the
      // box ±0.5 m in x and z and ±1 m in y.
      const i64 half = op.h / 2;
      grow(axis == 0 ? half : op.r, axis == 1 ? half : op.r, axis == 2 ? half : op.r);
      break;
    }
    case 4:
      op.r = clayPlanHeld(clayPlanMagnitude(v[3]));
      op.h = clayPlanHeld(clayPlanMagnitude(v[4]));
      // A cone's box ignores the axis: its base is at the position and it rises h in y.
      grow(op.r, 0, op.r);
      high[1] += op.h;
      break;
    default: {
      op.r = clayPlanHeld(clayPlanMagnitude(v[3]));
      op.h = clayPlanHeld(clayPlanMagnitude(v[4]));
      // A torus reaches ring plus tube radius across its axis, and only the tube radius along it.
      const i64 across = i64{op.r} + op.h;
      grow(axis == 0 ? op.h : across, axis == 1 ? op.h : across, axis == 2 ? op.h : across);
      break;
    }
  }
  for (int i = 0; i < 3; ++i) {
    op.min[i] = clayPlanHeld(low[i]);
    op.max[i] = clayPlanHeld(high[i]);
  }

  // The limit is checked in both passes so that counting and filling agree. When filling, a shape
  // past state->capacity is neither stored nor counted.
  if (shapes >= kMaxShapes) return mistake(line, kSays.tooManyShapes);
  if (counting) {
    ++shapes;
  } else if (state != nullptr && shapes < state->capacity) {
    state->shapes[shapes] = op;
    ++shapes;
  }
}

// Runs lines from text until the zero byte, a stop or, inside a block, its end, and returns the
// line after. A block recurses with a changed Place, then this level resumes at the line endOf
// found, so the body is not read again here.
const char* Reader::run(const char* text, const Place& place, int depth) {
  const char* line = text;
  while (!stopped && *line != 0) {
    // lines counts across every run and every repeat, so a rep of a long body can reach kMaxLines.
    // stopped then ends every enclosing run and loop.
    if (lines >= kMaxLines) {
      mistake(line, kSays.tooMuch);
      stopped = true;
      break;
    }
    ++lines;
    const char* next = nextLine(line);
    Words words{line};
    const char* w = nullptr;
    int n = 0;
    if (!words.word(w, n)) {
      line = next;
      continue;
    }
    const u32 word = fnv1a(std::string_view(w, static_cast<std::size_t>(n)));
    switch (word) {
      case "end"_h:
        // Inside a block, end returns to the caller. At depth 0 it is a mistake and the line is
        // skipped.
        if (depth > 0) return next;
        mistake(line, kSays.strayEnd);
        break;
      case "rep"_h:
      case "mirror"_h: {
        const char* close = endOf(line);
        if (close == nullptr) {
          mistake(line, kSays.noEnd);
          while (*line != 0) ++line;
          return line;
        }
        if (depth >= kMaxDepth) {
          mistake(line, kSays.tooDeep);
          next = close;
          break;
        }
        if (word == "rep"_h) {
          Num count = 0, dx = 0, dy = 0, dz = 0;
          if (!words.metres(count) || !words.metres(dx) || !words.metres(dy) || !words.metres(dz) ||
              (count & 4095) != 0) {
            mistake(line, kSays.rep);
          } else {
            const int copies = count >> 12 < 64 ? count >> 12 : 64;
            for (int i = 0; i < copies && !stopped; ++i) {
              Place moved = place;
              // Copy i is shifted by i steps, mirrored by the current signs: "rep 3 1 0 0" puts
              // copies at x offsets of 0, 1 and 2 m.
              moved.x = clayPlanHeld(i64{i} * dx * place.xSign + place.x);
              moved.y = clayPlanHeld(i64{i} * dy + place.y);
              moved.z = clayPlanHeld(i64{i} * dz * place.zSign + place.z);
              run(next, moved, depth + 1);
            }
          }
        } else {
          const int axis = words.word(w, n) ? axisOf(w, n) : -1;
          if (axis != 0 && axis != 2) {
            mistake(line, kSays.mirror);
          } else {
            // The body runs once as it is and once with the chosen sign flipped. A second mirror
            // of the same axis inside flips it back.
            run(next, place, depth + 1);
            Place flipped = place;
            if (axis == 0) flipped.xSign = static_cast<i8>(-place.xSign);
            if (axis == 2) flipped.zSign = static_cast<i8>(-place.zSign);
            if (!stopped) run(next, flipped, depth + 1);
          }
        }
        // Even after a bad rep or mirror line, reading resumes after the block's end, so its body
        // is not read as plain lines.
        next = close;
        break;
      }
      case "c"_h: {
        const char* name = nullptr;
        const char* hex = nullptr;
        int nameLength = 0, hexLength = 0;
        if (!words.word(name, nameLength)) {
          mistake(line, kSays.colourName);
          break;
        }
        int digits[6] = {};
        bool good = words.word(hex, hexLength) && hexLength == 6;
        for (int i = 0; good && i < 6; ++i) {
          digits[i] = hexDigit(hex[i]);
          good = digits[i] >= 0;
        }
        if (!good) {
          mistake(line, kSays.colourHex);
          break;
        }
        const u32 h = fnv1a(std::string_view(name, static_cast<std::size_t>(nameLength)));
        int at = 0;
        while (at < nameCount && names[at] != h) ++at;
        // at reaches kClayColours only for a new name when the table is full.
        if (at == kClayColours) {
          mistake(line, kSays.tooManyColours);
          break;
        }
        if (at == nameCount) names[nameCount++] = h;
        if (state != nullptr) {
          for (int i = 0; i < 3; ++i) {
            // Each channel is two hex digits: "80ff00" gives 128, 255 and 0.
            state->colours[at][i] = static_cast<u8>(digits[2 * i] * 16 + digits[2 * i + 1]);
          }
        }
        break;
      }
      case "blend"_h: {
        Num k = 0;
        if (!words.metres(k)) {
          mistake(line, kSays.blend);
          break;
        }
        k = k < 0 ? -k : k;
        blend = k < kMostBlend ? k : kMostBlend;
        break;
      }
      case "cut"_h: {
        if (!words.word(w, n)) {
          mistake(line, kSays.cutWhat);
          break;
        }
        const u32 what = fnv1a(std::string_view(w, static_cast<std::size_t>(n)));
        if (shapeType(what) < 0) {
          mistake(line, kSays.noCommand);
          break;
        }
        // words.p is already past "cut" and the shape word, so shape reads the numbers next.
        shape(line, words.p, what, true, place);
        break;
      }
      default:
        if (shapeType(word) < 0) {
          mistake(line, kSays.noCommand);
          break;
        }
        shape(line, words.p, word, false, place);
        break;
    }
    line = next;
  }
  return line;
}

u32 lineOf(const char* text, const char* at) {
  u32 line = 1;
  for (const char* p = text; p < at && *p != 0; ++p) {
    if (*p == '\n') ++line;
  }
  return line;
}

// Writes "line N: message" into the entity's problem text, cut at kProblemChars. With no message
// it writes " ", but only to clear a problem that is not " " already. Nothing is written when the
// text is unchanged.
void tell(Space& space, Entity& e, const char* plan, const char* at, const char* message) {
  constexpr u32 kProblem = "problem"_h;
  char text[kProblemChars + 1] = {};
  int used = 0;
  auto put = [&](const char* s) {
    for (; *s != 0 && used < kProblemChars; ++s) text[used++] = *s;
  };
  const char* old = e.props.text(kProblem);
  if (message == nullptr) {
    if (old == nullptr || (old[0] == ' ' && old[1] == 0)) return;
    put(" ");
  } else {
    if (at != nullptr && plan != nullptr) {
      char number[12];
      int digits = 0;
      // The digits come out last first, and the loop runs at least once; 305 gives '5', '0', '3',
      // which are copied back in reverse below. Twelve places hold all ten digits of any u32.
      for (u32 n = lineOf(plan, at); n != 0 || digits == 0; n /= 10) {
        number[digits++] = static_cast<char>('0' + n % 10);
      }
      put("line ");
      while (digits > 0 && used < kProblemChars) text[used++] = number[--digits];
      put(": ");
    }
    put(message);
  }
  text[used] = 0;
  if (old != nullptr && std::string_view(old) == std::string_view(text)) return;
  space.setText(e.id, kProblem, text);
}

}  // namespace vk::clay

namespace vk {

// A counting pass: shapes are counted but not stored, and own takes the colours of c lines. A null
// text reads as empty, and line is 0 when there is no mistake.
clay::Checked readClay(const char* text) {
  // The colours of every check land here; nothing reads them.
  static clay::State own;
  clay::Reader reader;
  reader.state = &own;
  reader.counting = true;
  reader.run(text != nullptr ? text : "", clay::Place{}, 0);
  clay::Checked out;
  out.shapes = static_cast<u32>(reader.shapes);
  out.message = reader.message;
  out.line = reader.message != nullptr ? clay::lineOf(text, reader.mistakeAt) : 0;
  return out;
}

}  // namespace vk
