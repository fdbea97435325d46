// The hard-surface language: a plan of one command a line (lofts, parts, sockets, colours and
// blocks that repeat their lines) read into one fixed record without allocating. The kind, its
// mesher and the assembly reader (which reads inline plans with the same word reader) use it.
//
// Inside the language lengths are whole millimetres, matrices and directions Q14 (16384 is 1.0)
// and angles 16-bit fractions of a turn; the kind converts to `vk::Num` at its edge.
#pragma once

#include <string_view>

#include "engine/core/fixed.h"

namespace vk::hulltext {

// Every collection of a shape has a fixed room; what does not fit is a mistake.
constexpr int kMaxSections = 128;
constexpr int kMaxLofts = 24;
constexpr int kMaxParts = 160;
constexpr int kMaxPoints = 256;     // outline and profile points of all parts together
constexpr int kMaxPartPoints = 16;  // of one part
constexpr int kMaxSockets = 32;
constexpr int kMaxPanels = 16;
constexpr int kMaxGreebles = 8;
constexpr int kMaxColours = 16;  // two of them the defaults
constexpr int kMaxSolids = 48;
constexpr int kMaxExpects = 8;
constexpr int kMaxCopies = 64;    // of one block
constexpr int kMaxDepth = 6;      // blocks nested in blocks
constexpr int kMaxLines = 20000;  // command lines read, copies counted again
constexpr int kMaxSuffix = 40;    // socket-name suffix characters a copy inherits
constexpr int kReach = 30000;     // mm from the origin

constexpr i32 kUnit = 16384;  // 1.0 in Q14

// A transform: a point p maps to m p + t (m row by row in Q14, t in mm).
struct Xf {
  i32 m[9] = {kUnit, 0, 0, 0, kUnit, 0, 0, 0, kUnit};
  i32 t[3] = {0, 0, 0};
  // Applies `other` first, then this one.
  Xf then(const Xf& other) const;
};

enum SectionShape : i32 { kPointSection, kCircleSection, kRectSection, kRoundedSection };

struct Section {
  i32 z = 0;  // where along the loft's spine
  i32 w = 0, h = 0;
  i32 bevel = 0;
  i32 up = 0;  // the section's centre above the spine
  i32 shape = kPointSection;
};

struct Loft {
  u16 first = 0;  // first section index
  u16 count = 0;
  Xf xf;  // the spine's frame
  u8 colour = 0;
  u8 smooth = 0;   // 0 to 3
  i32 offset = 0;  // bytes from the start of the plan to the line that opened it
};

enum PartShape : u8 { kBox, kWedge, kCyl, kExtrude, kLathe, kWing };

struct Part {
  u8 shape = kBox;
  u8 cut = 0;  // 1 for a part taken away
  u8 colour = 0;
  u8 axis = 0;  // wedge: the way it falls toward (0 to 3); cyl, extrude, lathe: 0 x, 1 y, 2 z
  // box, wedge, cyl, extrude, lathe: the middle; wing: the root's leading edge
  i32 x = 0, y = 0, z = 0;
  // box and wedge: size; cyl: diameter, far end's diameter, length; extrude: 0, 0, depth;
  // wing: span, chord, tip chord
  i32 w = 0, h = 0, d = 0;
  i32 bevel = 0;                // box and wedge; a wing's thickness, thousandths of its chord
  i32 sweep = 0, dihedral = 0;  // wing, turn fractions
  i32 camber = 0;               // wing, thousandths of its chord
  u16 first = 0, count = 0;     // extrude outline and lathe profile points
  Xf xf;                        // the frame the part was read in
  i32 offset = 0;               // bytes from the start of the plan to its line
};

// Extrude: offsets in the outline's plane; lathe: u how far out, v how far along the axis.
struct Point {
  i32 u = 0, v = 0;
};

// Field for field a `vk::parts::LocalSocket`, in mm and Q14, already in the shape's space.
struct Socket {
  u32 name = 0, role = 0;
  i32 position[3] = {0, 0, 0};
  i32 forward[3] = {0, 0, 0};
  i32 up[3] = {0, 0, 0};
};
static_assert(sizeof(Socket) == 44);

struct Panel {
  i16 loft = 0;
  i32 z = 0;
};

enum GreebleWhere : u8 { kTop = 1, kBottom = 2, kSides = 4, kAll = 7 };

struct Greeble {
  u8 where = kAll;
  u8 colour = 1;  // the trim colour when read
  i32 seed = 1;
  i32 density = 500;  // thousandths
};

struct Solid {
  i32 lo[3] = {0, 0, 0};
  i32 hi[3] = {0, 0, 0};
};

enum ExpectWhat : u8 {
  kExpectSize,
  kExpectPieces,
  kExpectSockets,
  kExpectGround,
  kExpectSymmetric
};

struct Expectation {
  u8 what = kExpectSize;
  u8 axis = 255;  // symmetric's axis
  // size: w, h, d in mm, -1 for any; pieces and sockets: the count in a
  i32 a = 0, b = 0, c = 0;
  i32 within = -50;  // 0 or more mm; below 0 minus a share in tenths of a percent
  u32 role = 0;      // sockets "for ROLE"
  i32 offset = 0;
};

// One read plan. The counts say how many entries of each array are used.
struct Hull {
  Section sections[kMaxSections];
  Loft lofts[kMaxLofts];
  Part parts[kMaxParts];
  Point points[kMaxPoints];
  Socket sockets[kMaxSockets];
  Panel panels[kMaxPanels];
  Greeble greebles[kMaxGreebles];
  u8 colours[kMaxColours][3];
  Solid solids[kMaxSolids];
  Expectation expects[kMaxExpects];
  i32 sectionCount = 0, loftCount = 0, partCount = 0, pointCount = 0, socketCount = 0,
      panelCount = 0, greebleCount = 0, colourCount = 0, solidCount = 0, expectCount = 0;
  i32 lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};  // round the solid boxes
  i32 line = 0;                              // of the first mistake, from 1; 0 for none or no line
  const char* message = nullptr;             // the first mistake, null when the plan read cleanly
};

// The language's tables.
extern const i32 kSine[65];       // 16384 sin(i 90 degrees / 64), rounded
extern const i8 kWays[6][3];      // forward, back, left, right, up, down
extern const i32 kFoilAt[9];      // airfoil stations along the chord, thousandths
extern const i32 kFoilHalf[9];    // half-thickness there, thousandths of the thickness
extern const i32 kFoilCamber[9];  // the mean line's height there, thousandths of the camber

// Reads a whole plan (null reads as empty) into `hull`, which it resets first. It never
// fails: the outcome is the record, its first mistake and that mistake's line.
void read(const char* plan, Hull& hull);

// The name of the plan's baked fine model: "hull-" and 16 hex digits, then a zero.
void assetName(const char* plan, char out[22]);

// Q14 sine and cosine of a turn fraction; only the low 16 bits count.
int sine(int angle);
int cosine(int angle);

namespace detail {

// Reads one line's words in place: `at` the reading position, `stop` the line's end (its
// newline or the text's zero), `word` to `wordEnd` the current word. Blank, tab, carriage
// return and comma separate words; "#" ends the line's words, also inside a word.
struct Words {
  const char* at = nullptr;
  const char* stop = nullptr;
  const char* word = nullptr;
  const char* wordEnd = nullptr;

  Words() = default;
  explicit Words(const char* line);
  // A line whose end is known.
  Words(const char* line, const char* end) : at(line), stop(end), word(line), wordEnd(line) {}

  // Moves to the next word; false at the line's end or at a "#".
  bool next();
  // The next word as a number in thousandths; moves past it even when it is none.
  bool number(int& out);
  // The next word as a whole number; moves past it even when it is none.
  bool whole(int& out);
  // The current word again as a number in thousandths, without moving.
  bool thousandths(int& out) const;
  // The current word as six hex digits, R G B.
  bool hex(u8 out[3]) const;
  // Whether the current word is exactly `text`.
  bool is(std::string_view text) const;
  // The start of the next line, or the text's zero.
  const char* nextLine() const;
};

// Codes of the current word: axes x 0, y 1, z 2; ways as in `kWays`; -1 when it is none.
int axisOf(const Words& words);
int wayOf(const Words& words);
// Whether the current word opens a block: "mirror", "flip", "radial" or "rep".
bool opens(const Words& words);

// Whether the block opened on `line` is closed further down, and the position just after the
// line that closes it (the text's end when none does). Both stop at the text's zero.
bool hasEnd(const char* line);
const char* pastBlock(const char* line);

// The tip's leading edge relative to the root's.
void wingTip(const Part& wing, int tip[3]);

// The solid boxes of the lofts and parts read; run at the end of `read`.
void solids(Hull& hull);
// A part's box in its own frame.
void partBox(const Hull& hull, const Part& part, int lo[3], int hi[3]);

// 64-bit results narrowed to i32 saturate: a shape that far out fails the reach check anyway.
constexpr i32 saturate(i64 v) {
  return v > 2147483647 ? 2147483647 : v < -2147483647 - 1 ? -2147483647 - 1 : static_cast<i32>(v);
}

// `xf` applied to a point in mm: each row (sum of 64-bit products + 8192) >> 14, plus t.
void applyXf(const Xf& xf, const i64 p[3], i32 out[3]);

// Where lines end and where the next line with a word begins, remembered by line. The copies
// of a block read the same lines again and again; a plan of long comments or many blank lines
// (which the line limit does not count) would otherwise be walked anew by every copy.
struct LineMemo {
  struct Line {
    const char* start = nullptr;
    const char* stop = nullptr;  // its newline or the text's zero
    const char* next = nullptr;  // the next line with a word after it, or the text's zero
    bool worded = false;
  };
  static constexpr int kRoom = 128;
  Line lines[kRoom];
  // The line that begins at `start`.
  Line of(const char* start);
};

// The line after the one that closes the block opened on `line`, or null when none does.
const char* blockEnd(const char* line, LineMemo& memo);

// The reading state of one `read`, on its caller's stack.
struct Reader {
  Hull& hull;
  const char* text;
  const char* where = nullptr;  // the start of the first mistake's line
  const char* message = nullptr;
  u8 colour = 0, trim = 1;
  i32 loft = -1;         // the open loft, -1 for none
  i32 loftRun = 0;       // the run that opened it
  i32 runs = 0;          // run ids handed out
  i32 lines = 0;         // command lines read
  bool stopped = false;  // "it makes too much" or "this has no end": nothing more is read
  LineMemo memo;
  // The socket-name suffix of the copy being read.
  const char* suffix = "";
  int suffixLength = 0;

  Reader(Hull& into, const char* plan) : hull(into), text(plan) {}

  // Reads lines from `from` in frame `xf` at nesting `depth`; the position after the "end"
  // line that closed its block, the text's end, or an empty text when reading has to stop.
  const char* run(const char* from, const Xf& xf, int depth, const char* suffix, int suffixLength);
  void section(const char* line, Words& words, const Xf& xf, unsigned run);
  void part(const char* line, Words& words, const Xf& xf, bool cut);
  void socket(const char* line, Words& words, const Xf& xf);
  void expectation(const char* line, Words& words, int depth);
  void greeble(const char* line, Words& words);

  // Records the mistake when it is the plan's first.
  void fail(const char* at, const char* text);
  // Closes the open loft, dropping it (with the mistake at `at`) when it is short.
  void closeLoft(const char* at);
  // The offset of a line from the start of the plan.
  i32 offsetOf(const char* line) const { return saturate(line - text); }
};

}  // namespace detail
}  // namespace vk::hulltext
