// Reading a hard-surface plan: words and numbers, the reading loop with its blocks, lofts and
// sections, colours, the limits, and the name of the plan's baked model. The part, socket and
// expect lines are read in hull_parts.cpp; the solid boxes are made in hull_solids.cpp.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "engine/core/hash.h"
#include "engine/shapes/hull_text.h"

namespace vk::hulltext {

// Sampled values for sine(): 65 entries span the quarter turn, one entry every 256 angle units,
// and sine() interpolates linearly between neighbours.
const i32 kSine[65] = {
    0,     402,   804,   1205,  1606,  2006,  2404,  2801,  3196,  3590,  3981,  4370,  4756,
    5139,  5520,  5897,  6270,  6639,  7005,  7366,  7723,  8076,  8423,  8765,  9102,  9434,
    9760,  10080, 10394, 10702, 11003, 11297, 11585, 11866, 12140, 12406, 12665, 12916, 13160,
    13395, 13623, 13842, 14053, 14256, 14449, 14635, 14811, 14978, 15137, 15286, 15426, 15557,
    15679, 15791, 15893, 15986, 16069, 16143, 16207, 16261, 16305, 16340, 16364, 16379, 16384,
};

// Unit steps along x, y and z, listed in the same order as kWayWords, so the index that wayOf()
// returns also picks the row here.
const i8 kWays[6][3] = {
    {0, 0, -1},  // forward
    {0, 0, 1},   // back
    {-1, 0, 0},  // left
    {1, 0, 0},   // right
    {0, 1, 0},   // up
    {0, -1, 0},  // down
};

const i32 kFoilAt[9] = {0, 25, 75, 150, 300, 450, 600, 800, 1000};
const i32 kFoilHalf[9] = {0, 218, 350, 445, 500, 465, 379, 214, 0};
const i32 kFoilCamber[9] = {0, 121, 340, 609, 937, 993, 889, 556, 0};

namespace {

// The backend names the fine models it bakes from this start value.
constexpr u64 kBakedBasis = 0xb203f8391fab5addull;

// The digits of a number, integer and up to three decimals as one whole, stop here.
constexpr i64 kMostDigits = 100000000;

constexpr const char* kAxes[3] = {"x", "y", "z"};
constexpr const char* kWayWords[6] = {"forward", "back", "left", "right", "up", "down"};

// Spaces, tabs, carriage returns and commas all split words, so "1,2" and "1 2" read the same; a
// newline ends the line instead.
bool separates(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == ',';
}

// The default colour and trim colour, in force at the start.
constexpr u8 kStartColours[2][3] = {{0xc4, 0xc8, 0xce}, {0x48, 0x4c, 0x54}};

}  // namespace

// ---- Transforms and angles -----------------------------------------------------------------

Xf Xf::then(const Xf& other) const {
  // Composes the two transforms so that `other` is applied first and then this one: out.m =
  // m·other.m, and out.t is other.t carried through this transform. The products are fixed point
  // with 14 fraction bits, so each sum is rounded by adding 8192 before the shift, then saturated.
  Xf out;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      i64 sum = 0;
      for (int k = 0; k < 3; ++k) sum += static_cast<i64>(m[r * 3 + k]) * other.m[k * 3 + c];
      out.m[r * 3 + c] = detail::saturate((sum + 8192) >> 14);
    }
  }
  const i64 moved[3] = {other.t[0], other.t[1], other.t[2]};
  detail::applyXf(*this, moved, out.t);
  return out;
}

// An angle has 65536 units per turn; bits above 16 are dropped. The half turn is folded onto
// 0..16384 and the sign comes from bit 15. For example, 100 gives i=0 and (402·100+128)/256 = 157,
// while 49152 folds to 16384, which gives -16384.
int sine(int angle) {
  const int a = angle & 0xffff;
  const int b = a & 0x7fff;
  const int c = b <= 16384 ? b : 32768 - b;
  int value = 16384;
  // The exact quarter turn skips the table, since i+1 would read past the last entry.
  if (c != 16384) {
    const int i = c / 256;
    value = kSine[i] + ((kSine[i + 1] - kSine[i]) * (c % 256) + 128) / 256;
  }
  return (a & 0x8000) != 0 ? -value : value;
}

// A quarter turn ahead of sine; the mask keeps the sum below 65536+16384, which sine masks again.
int cosine(int angle) {
  return sine((angle & 0xffff) + 16384);
}

// "hull-" plus sixteen hex digits plus the terminator fill all 22 bytes. A null plan hashes like
// an empty one.
void assetName(const char* plan, char out[22]) {
  const u64 h = fnv1a64(std::string_view(plan != nullptr ? plan : ""), kBakedBasis);
  std::snprintf(out, 22, "hull-%016llx", static_cast<unsigned long long>(h));
}

namespace detail {

// Rounds each row's 14-fraction-bit product to nearest and adds the translation before saturating,
// so a point far out clamps instead of wrapping.
void applyXf(const Xf& xf, const i64 p[3], i32 out[3]) {
  for (int r = 0; r < 3; ++r) {
    const i64 sum = xf.m[r * 3] * p[0] + xf.m[r * 3 + 1] * p[1] + xf.m[r * 3 + 2] * p[2];
    out[r] = saturate(((sum + 8192) >> 14) + xf.t[r]);
  }
}

// ---- Words ----------------------------------------------------------------------------------

Words::Words(const char* line) : at(line), stop(line), word(line), wordEnd(line) {
  while (*stop != '\0' && *stop != '\n') ++stop;
}

// A '#' outside a word starts a comment that runs to the end of the line, and a '#' inside a word
// ends it, so "12#x" yields "12". After false, word and wordEnd are equal at the line's stop.
bool Words::next() {
  while (at < stop && separates(*at)) ++at;
  if (at < stop && *at == '#') at = stop;
  word = wordEnd = at;
  if (at == stop) return false;
  while (at < stop && !separates(*at) && *at != '#') ++at;
  wordEnd = at;
  return true;
}

bool Words::number(int& out) {
  return next() && thousandths(out);
}

// Only whole numbers pass: "3" reads as 3000 and gives 3, while "2.5" reads as 2500 and fails.
bool Words::whole(int& out) {
  int v = 0;
  if (!number(v) || v % 1000 != 0) return false;
  out = v / 1000;
  return true;
}

// Parses the current word as a fixed-point number with three decimals. "1.5" gives digits 15 and
// one decimal, so 15·100 = 1500; "-2" gives -2000; "0.1234" keeps 123 and drops the 4. A second
// point, a stray character, a lone sign or more than kMostDigits of digits all fail.
bool Words::thousandths(int& out) const {
  const char* p = word;
  bool negative = false;
  if (p < wordEnd && (*p == '+' || *p == '-')) negative = *p++ == '-';
  i64 digits = 0;
  int decimals = -1;  // -1 until the point
  bool any = false;
  for (; p < wordEnd; ++p) {
    if (*p == '.') {
      if (decimals >= 0) return false;
      decimals = 0;
      continue;
    }
    if (*p < '0' || *p > '9') return false;
    any = true;
    if (decimals >= 3) continue;  // read but ignored, not rounded
    digits = digits * 10 + (*p - '0');
    // Checking at every digit stops i64 overflow long before the int range test below.
    if (digits > kMostDigits) return false;
    if (decimals >= 0) ++decimals;
  }
  if (!any) return false;
  static constexpr i64 kScale[4] = {1000, 100, 10, 1};
  i64 value = digits * kScale[decimals < 0 ? 0 : decimals];
  if (negative) value = -value;
  if (value > 2147483647 || value < -2147483647 - 1) return false;
  out = static_cast<int>(value);
  return true;
}

bool Words::hex(u8 out[3]) const {
  // Exactly six hex digits, in either case, give three bytes, each from a pair of digits.
  if (wordEnd - word != 6) return false;
  int nibbles[6];
  for (int i = 0; i < 6; ++i) {
    const char c = word[i];
    if (c >= '0' && c <= '9') {
      nibbles[i] = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      nibbles[i] = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      nibbles[i] = c - 'A' + 10;
    } else {
      return false;
    }
  }
  for (int i = 0; i < 3; ++i) out[i] = static_cast<u8>(nibbles[2 * i] * 16 + nibbles[2 * i + 1]);
  return true;
}

bool Words::is(std::string_view text) const {
  return std::string_view(word, static_cast<std::size_t>(wordEnd - word)) == text;
}

const char* Words::nextLine() const {
  // Steps past the newline; at the end of the text it stays on the terminator, so loops there
  // stop.
  return *stop == '\n' ? stop + 1 : stop;
}

int axisOf(const Words& words) {
  for (int i = 0; i < 3; ++i) {
    if (words.is(kAxes[i])) return i;
  }
  return -1;
}

int wayOf(const Words& words) {
  for (int i = 0; i < 6; ++i) {
    if (words.is(kWayWords[i])) return i;
  }
  return -1;
}

// The four words that open a block closed by "end"; blockEnd counts nesting by them.
bool opens(const Words& words) {
  return words.is("mirror") || words.is("flip") || words.is("radial") || words.is("rep");
}

// ---- Blocks -----------------------------------------------------------------------------------

LineMemo::Line LineMemo::of(const char* start) {
  // Lines sit a few bytes to kilobytes apart: a multiplicative hash of the address spreads them.
  static_assert(kRoom == 1 << 7);
  // Direct-mapped cache of 128 slots keyed by line address; a collision overwrites the slot, so
  // results are returned by value, not by reference.
  const auto key = static_cast<u64>(reinterpret_cast<std::uintptr_t>(start));
  Line& slot = lines[(key * 0x9e3779b97f4a7c15ull) >> (64 - 7)];
  if (slot.start == start) return slot;
  Words words(start);
  slot.start = start;
  slot.stop = words.stop;
  // Whether the line holds any word once comments and separators are skipped.
  slot.worded = words.next();
  const char* next = words.nextLine();
  // Lines that are blank or only a comment are skipped here, so `next` always lands on a line with
  // a word, or on the terminator.
  while (*next != '\0') {
    Words after(next);
    if (after.next()) break;
    next = after.nextLine();
  }
  slot.next = next;
  return slot;
}

// Starts at level 1 for the opening line and finds the matching "end" by nesting. It returns the
// line after that end, or nullptr when the text runs out first.
const char* blockEnd(const char* line, LineMemo& memo) {
  int level = 1;
  for (const char* at = memo.of(line).next; *at != '\0';) {
    const LineMemo::Line here = memo.of(at);
    Words words(at, here.stop);
    at = here.next;
    if (!words.next()) continue;
    if (opens(words)) {
      ++level;
    } else if (words.is("end") && --level == 0) {
      return words.nextLine();
    }
  }
  return nullptr;
}

// Each call uses a fresh cache of its own, so it does not share cached lines with any reader.
bool hasEnd(const char* line) {
  LineMemo memo;
  return blockEnd(line, memo) != nullptr;
}

const char* pastBlock(const char* line) {
  LineMemo memo;
  const char* end = blockEnd(line, memo);
  if (end != nullptr) return end;
  // A block without an end is taken to run to the end of the text.
  return line + std::strlen(line);
}

// ---- The reader -------------------------------------------------------------------------------

void Reader::fail(const char* at, const char* what) {
  // Only the first mistake is kept; later ones, often caused by the first, are dropped.
  if (message != nullptr) return;
  where = at;
  message = what;
}

// The open loft is always the last one added: each path that opens a loft closes the one before
// it, so shrinking the counts below removes exactly its sections and loft.
void Reader::closeLoft(const char* at) {
  if (loft < 0) return;
  const Loft& open = hull.lofts[loft];
  if (open.count < 2) {
    fail(at, "a loft needs two sections at least");
    // Its sections are the last ones read, and so are the panel lines drawn on it: a panel
    // left behind would name the next loft to take its index.
    hull.sectionCount -= open.count;
    while (hull.panelCount > 0 && hull.panels[hull.panelCount - 1].loft == loft) {
      --hull.panelCount;
    }
    --hull.loftCount;
  }
  loft = -1;
}

namespace {

// A new loft of `run` in the frame `xf`, or the mistake when there is no room.
bool openLoft(Reader& r, const char* line, const Xf& xf, unsigned run) {
  Hull& hull = r.hull;
  // Checked before anything is written, so a failure leaves the counts untouched.
  if (hull.loftCount >= kMaxLofts) {
    r.fail(line, "too many lofts for one shape");
    return false;
  }
  Loft& l = hull.lofts[hull.loftCount];
  l = Loft{};
  // The loft's sections are the ones appended from here on, which is why section() requires this
  // loft to be the last one open.
  l.first = static_cast<u16>(hull.sectionCount);
  l.xf = xf;
  l.colour = r.colour;
  l.offset = r.offsetOf(line);
  r.loft = hull.loftCount++;
  r.loftRun = static_cast<i32>(run);
  return true;
}

// "colour", "color" and "trim": the index of the colour, found or added; -1 after a mistake.
int colourOf(Reader& r, const char* line, Words& words) {
  // Equal colours share one index, so naming a colour twice uses no extra room.
  u8 rgb[3];
  if (!words.next() || !words.hex(rgb)) {
    r.fail(line, "a colour is six hex digits, like d1432f");
    return -1;
  }
  Hull& hull = r.hull;
  for (int i = 0; i < hull.colourCount; ++i) {
    if (std::memcmp(hull.colours[i], rgb, 3) == 0) return i;
  }
  if (hull.colourCount >= kMaxColours) {
    r.fail(line, "too many colours for one shape (16 at most)");
    return -1;
  }
  std::memcpy(hull.colours[hull.colourCount], rgb, 3);
  return hull.colourCount++;
}

// The copies a block's opening line asks for, and each copy's transform.
struct Block {
  // Defaults: copies stays 0 until readBlock accepts the line, so a failed block runs no copies;
  // axis 2 is z, which radial keeps when no axis is given.
  enum Type { kMirror, kFlip, kRadial, kRep } type = kMirror;
  int copies = 0;  // 0 after a mistake
  int axis = 2;
  int step[3] = {0, 0, 0};

  Xf copy(int i) const {
    Xf xf;
    switch (type) {
      case kMirror:
      case kFlip:
        // Index axis·4 is the diagonal entry (axis·3+axis). A mirror's copy 0 stays as it is and
        // copy 1 is reflected; a flip's only copy is reflected.
        if (type == kFlip || i == 1) xf.m[axis * 4] = -kUnit;
        break;
      case kRadial: {
        // Spreads the copies evenly over a turn: for 4 copies, copy 1 is at 16384, giving c=0 and
        // s=16384, a quarter turn in the plane of the other two axes.
        const int angle =
            static_cast<int>((static_cast<u32>(i) * 65536u) / static_cast<u32>(copies));
        const int c = cosine(angle), s = sine(angle);
        const int a = (axis + 1) % 3, b = (axis + 2) % 3;
        xf.m[a * 3 + a] = c;
        xf.m[a * 3 + b] = -s;
        xf.m[b * 3 + a] = s;
        xf.m[b * 3 + b] = c;
        break;
      }
      case kRep:
        // Copy 0 stays in place, and copy i is moved by i steps.
        for (int k = 0; k < 3; ++k) xf.t[k] = saturate(static_cast<i64>(i) * step[k]);
        break;
    }
    return xf;
  }
};

Block readBlock(Reader& r, const char* line, Words& words) {
  Block block;
  if (words.is("mirror") || words.is("flip")) {
    block.type = words.is("mirror") ? Block::kMirror : Block::kFlip;
    const char* what =
        block.type == Block::kMirror ? "mirror takes x, y or z" : "flip takes x, y or z";
    if (!words.next() || (block.axis = axisOf(words)) < 0) {
      r.fail(line, what);
      return block;
    }
    block.copies = block.type == Block::kMirror ? 2 : 1;
  } else if (words.is("radial")) {
    block.type = Block::kRadial;
    int n = 0;
    // whole() reads the count, so "radial 3.5" fails while "radial 3" gives 3 copies.
    if (!words.whole(n) || n < 1 || n > kMaxCopies) {
      r.fail(line, "radial takes how many (1 to 64), and an axis");
      return block;
    }
    if (words.next() && (block.axis = axisOf(words)) < 0) {
      r.fail(line, "radial takes how many (1 to 64), and an axis: x, y or z");
      return block;
    }
    block.copies = n;
  } else {
    block.type = Block::kRep;
    int n = 0;
    if (!words.whole(n) || n < 1 || n > kMaxCopies || !words.number(block.step[0]) ||
        !words.number(block.step[1]) || !words.number(block.step[2])) {
      r.fail(line, "rep takes how many (1 to 64), then dx dy dz");
      return block;
    }
    block.copies = n;
  }
  return block;
}

bool isPart(const Words& words) {
  return words.is("box") || words.is("wedge") || words.is("cyl") || words.is("extrude") ||
         words.is("lathe") || words.is("wing");
}

// Where a run stops when reading has to stop altogether.
constexpr char kStopped[] = "";

}  // namespace

void Reader::section(const char* line, Words& words, const Xf& xf, unsigned run) {
  Section s;
  // s.z is the section's place along the spine; the shape word follows it.
  if (!words.number(s.z) || !words.next()) {
    fail(line, "section takes where along the spine, then a shape: point, circle, rect or rounded");
    return;
  }
  if (words.is("point")) {
    s.shape = kPointSection;
  } else if (words.is("circle")) {
    s.shape = kCircleSection;
    if (!words.number(s.w)) {
      fail(line, "circle takes how wide (and how high, if it's not round)");
      return;
    }
    // A height is only a number; any other word is left for the options.
    Words look = words;
    // A copy of the reader is tried, so a word such as "bevel" after the width is not consumed and
    // the circle stays round.
    if (look.next() && look.thousandths(s.h)) {
      words = look;
    } else {
      s.h = s.w;
    }
  } else if (words.is("rect") || words.is("rounded")) {
    s.shape = words.is("rect") ? kRectSection : kRoundedSection;
    if (!words.number(s.w) || !words.number(s.h)) {
      fail(line, "rect and rounded take how wide and how high");
      return;
    }
  } else {
    fail(line, "a section's shape: point, circle, rect or rounded");
    return;
  }
  const i32 least = s.w < s.h ? s.w : s.h;
  // A rounded section's bevel defaults to a quarter of its smaller side, and any other shape's to
  // none; both can be changed with "bevel".
  s.bevel = s.shape == kRoundedSection ? least / 4 : 0;
  while (words.next()) {
    if (words.is("bevel")) {
      if (!words.number(s.bevel)) return fail(line, "bevel takes how much");
    } else if (words.is("up")) {
      if (!words.number(s.up)) return fail(line, "up takes how far");
    } else {
      return fail(line, "after a section's shape: bevel or up");
    }
  }
  if (s.w < 0 || s.h < 0 || s.bevel < 0) return fail(line, "a size can't be less than nothing");
  // Clamped to half the smaller side: rect 2 1 bevel 0.8 gives least 1000 and bevel 800, which
  // becomes 500.
  if (s.bevel > least / 2) s.bevel = least / 2;

  // The section goes to this run's loft; a loft of another run is closed first.
  if (loft >= 0 && loftRun != static_cast<i32>(run)) closeLoft(line);
  if (loft < 0 && !openLoft(*this, line, xf, run)) return;
  Loft& l = hull.lofts[loft];
  // Sections must go strictly further back; an equal z is refused as well.
  if (l.count > 0 && s.z <= hull.sections[l.first + l.count - 1].z) {
    return fail(line, "each section further back along the spine than the last");
  }
  if (hull.sectionCount >= kMaxSections) return fail(line, "too many sections for one shape");
  hull.sections[hull.sectionCount++] = s;
  ++l.count;
}

const char* Reader::run(const char* from, const Xf& xf, int depth, const char* runSuffix,
                        int runSuffixLength) {
  // Each call gets its own id, so each copy of a block owns its lofts separately from its siblings
  // and parent.
  const unsigned id = static_cast<unsigned>(++runs);
  const char* at = from;
  while (*at != '\0') {
    const char* line = at;
    const LineMemo::Line here = memo.of(line);
    at = here.next;
    Words words(line, here.stop);
    if (!words.next()) continue;
    // Counted across all runs, and copies read their lines again, so nested repeats multiply
    // toward this limit.
    if (++lines > kMaxLines) {
      fail(line, "it makes too much");
      stopped = true;
      return kStopped;
    }
    // Set again for every line: a block read in between had suffixes of its own.
    suffix = runSuffix;
    suffixLength = runSuffixLength;

    if (words.is("colour") || words.is("color")) {
      const int found = colourOf(*this, line, words);
      if (found >= 0) colour = static_cast<u8>(found);
    } else if (words.is("trim")) {
      const int found = colourOf(*this, line, words);
      if (found >= 0) trim = static_cast<u8>(found);
    } else if (words.is("loft")) {
      closeLoft(line);
      Xf spine = xf;
      if (words.next()) {
        int p[3];
        // next() has already taken the first word, so only it is parsed in place.
        if (!words.thousandths(p[0]) || !words.number(p[1]) || !words.number(p[2])) {
          fail(line, "loft takes nothing, or where its spine starts: x y z");
          continue;
        }
        Xf moved;
        for (int k = 0; k < 3; ++k) moved.t[k] = p[k];
        // The spine starts at the given point inside the run's current frame.
        spine = xf.then(moved);
      }
      openLoft(*this, line, spine, id);
    } else if (words.is("section")) {
      section(line, words, xf, id);
    } else if (words.is("smooth")) {
      int n = 0;
      // smooth and panel act only on a loft opened by this same run.
      if (loft < 0 || loftRun != static_cast<i32>(id)) {
        fail(line, "smooth follows a loft's sections");
      } else if (!words.whole(n) || n < 0 || n > 3) {
        fail(line, "smooth takes how many times: 1 to 3");
      } else {
        hull.lofts[loft].smooth = static_cast<u8>(n);
      }
    } else if (words.is("panel")) {
      int z = 0;
      if (loft < 0 || loftRun != static_cast<i32>(id)) {
        fail(line, "panel follows a loft's sections");
      } else if (!words.number(z)) {
        fail(line, "panel takes where along the spine");
      } else if (hull.panelCount >= kMaxPanels) {
        fail(line, "too many panel lines for one shape (16 at most)");
      } else {
        hull.panels[hull.panelCount++] = Panel{static_cast<i16>(loft), z};
      }
    } else if (isPart(words)) {
      part(line, words, xf, false);
    } else if (words.is("cut") || words.is("add")) {
      const bool cut = words.is("cut");
      if (!words.next() || !isPart(words)) {
        fail(line, "cut and add take a part: box, wedge, cyl, extrude, lathe or wing");
      } else {
        part(line, words, xf, cut);
      }
    } else if (words.is("greeble")) {
      greeble(line, words);
    } else if (words.is("socket")) {
      socket(line, words, xf);
    } else if (words.is("expect")) {
      expectation(line, words, depth);
    } else if (opens(words)) {
      // Too deep is a mistake, but reading goes on after the block's end.
      if (depth >= kMaxDepth) {
        fail(line, "too deep (6 at most)");
        const char* after = blockEnd(line, memo);
        at = after != nullptr ? after : line + std::strlen(line);
        continue;
      }
      const char* after = blockEnd(line, memo);
      if (after == nullptr) {
        fail(line, "this has no end");
        stopped = true;
        return kStopped;
      }
      const Block block = readBlock(*this, line, words);
      // Each copy carries the run's suffix, cut to its first characters, then its number.
      const int kept = runSuffixLength < kMaxSuffix ? runSuffixLength : kMaxSuffix;
      char copySuffix[kMaxSuffix + 8];
      std::memcpy(copySuffix, runSuffix, static_cast<std::size_t>(kept));
      // Copies stop after the first mistake. For copy i>0, ".i+1" is appended, so copies inside
      // ".2" are named ".2", ".2.2", ".2.3".
      for (int i = 0; i < block.copies && message == nullptr; ++i) {
        int length = kept;
        if (i > 0) {
          length += std::snprintf(copySuffix + kept,
                                  sizeof copySuffix - static_cast<std::size_t>(kept), ".%d", i + 1);
        }
        copySuffix[length] = '\0';
        // block.copy(i) is applied first and then the run's frame, so each copy is made in the
        // block's own frame.
        run(words.nextLine(), xf.then(block.copy(i)), depth + 1, copySuffix, length);
        if (stopped) return kStopped;
      }
      // The child runs have read the block's lines; the parent goes on after its end.
      at = after;
    } else if (words.is("end")) {
      if (depth == 0) {
        fail(line, "an end with nothing to end");
      } else {
        // A loft left open inside the block is closed here, so it does not carry on after the
        // block.
        if (loftRun == static_cast<i32>(id)) closeLoft(line);
        return words.nextLine();
      }
    } else {
      fail(line, "no such command");
    }
  }
  // The text ran out; this run's open loft is closed, and the caller's lofts are left open.
  if (loftRun == static_cast<i32>(id)) closeLoft(at);
  return at;
}

}  // namespace detail

void read(const char* plan, Hull& hull) {
  if (plan == nullptr) plan = "";
  // Every count starts at zero, so read can be called again on the same Hull.
  hull.sectionCount = hull.loftCount = hull.partCount = hull.pointCount = hull.socketCount = 0;
  hull.panelCount = hull.greebleCount = hull.solidCount = hull.expectCount = 0;
  std::memcpy(hull.colours, kStartColours, sizeof kStartColours);
  hull.colourCount = 2;
  hull.line = 0;
  hull.message = nullptr;

  detail::Reader reader(hull, plan);
  reader.run(plan, Xf{}, 0, "", 0);
  // A stop leaves the loft of the run it stopped in open; a short one goes all the same.
  reader.closeLoft(plan + std::strlen(plan));
  detail::solids(hull);

  // The bounds start from the first solid and stay at zero when there are none.
  for (int k = 0; k < 3; ++k) hull.lo[k] = hull.hi[k] = 0;
  for (int i = 0; i < hull.solidCount; ++i) {
    for (int k = 0; k < 3; ++k) {
      const Solid& s = hull.solids[i];
      if (i == 0 || s.lo[k] < hull.lo[k]) hull.lo[k] = s.lo[k];
      if (i == 0 || s.hi[k] > hull.hi[k]) hull.hi[k] = s.hi[k];
    }
  }

  if (reader.message != nullptr) {
    hull.message = reader.message;
    hull.line = 1;
    // The line number is 1 plus the newlines before the place of the first mistake.
    for (const char* p = plan; p < reader.where; ++p) hull.line += *p == '\n';
    return;
  }
  // The reach test runs only on a plan with no mistake, so a reported mistake is never replaced by
  // it.
  for (int k = 0; k < 3; ++k) {
    if (hull.lo[k] < -kReach || hull.hi[k] > kReach) {
      hull.message = "it reaches further than 30 m from its origin";
      return;
    }
  }
}

}  // namespace vk::hulltext
