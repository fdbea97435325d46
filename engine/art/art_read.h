// Reading a drawing's "art" text into its `DrawingState`: lines and words, numbers, the
// measuring pass that finds a view when the art gives none, part and bone lines, shape lines
// with their paints, and what is settled after the last line. The reader works in place on
// the text and allocates nothing; it stops at the first problem.
#pragma once

#include "engine/art/drawing.h"

namespace vk::drawing {

// The first problem of a reading: its message (null for none) and its line (from 1; 0 for the
// problems found after the last line, which belong to no line).
struct Problem {
  const char* message = nullptr;
  int line = 0;
};

// Art units to board units. While measuring it only widens the bounds of the points it sees.
struct Conv {
  Num cx = 0, cy = 0;  // the view's middle, art units
  Num span = 1;        // the view's longer side, art units
  bool measuring = false;
  bool seen = false;  // a point has widened the bounds
  Num minX = 0, minY = 0, maxX = 0, maxY = 0;

  // Takes the view's middle and longer side (the side computed in 64 bits and kept below
  // the largest Num, since a view may reach from one end of the numbers to the other).
  void setView(const Num view[4]);
  // (x - cx) * 131072 / span and -((y - cy) * 131072 / span): 64-bit products, quotients
  // truncated toward zero, low 32 bits kept; a span below 2 counts as 1.
  void point(Num x, Num y, Num& outX, Num& outY);
  // A length from its magnitude, with the same factor and no offset.
  Num length(Num v) const;
};

// A word cursor over one line: words are separated by runs of blanks, tabs, carriage returns
// and commas, and a lone "#" begins a comment that ends the line.
struct Cur {
  const char* at = nullptr;    // where the next word is looked for
  const char* end = nullptr;   // the line's end
  const char* word = nullptr;  // the current word, null at the line's end or a comment
  int length = 0;

  Cur() = default;
  Cur(const char* from, const char* to) : at(from), end(to) {}
  // Moves to the next word; false (and no word) at the line's end or at a comment.
  bool next();
  // The cursor moved one word on, for a look at the next word without moving this one.
  Cur peek() const;
  bool is(const char* text) const;
};

// One number at the cursor, up to end: an optional sign, digits with at most one point, an
// optional power of ten. Moves the cursor past it; false (the cursor unmoved) when no number
// starts there.
bool readNumber(const char*& cursor, const char* end, Num& out);
// The cursor's current word as one number, true only when the number fills the word; `out`
// is written only then.
bool numberWord(const Cur& cur, Num& out);
// "#rgb", "#rgba", "#rrggbb", "#rrggbbaa" or one of the colour names.
bool colourWord(const char* text, int length, u8 rgba[4]);
bool isStyleWord(const char* text, int length);

// The shape lines' forms, one a shape word.
enum ShapeForm : u8 { kPath, kRect, kCircle, kEllipse, kPoly, kPolyline, kPolygon, kStar };

struct Reader {
  DrawingState& state;
  Conv conv;
  const char* message = nullptr;
  int line = 0;
  int part = -1;  // the part that shape lines add to

  explicit Reader(DrawingState& s) : state(s) {}

  // Reads the whole text in the current mode (measuring or reading) and stops at the first
  // problem, which it keeps with its line.
  void run(const char* text);
  bool viewLine(Cur& cur, Num view[4]);
  bool nodeLine(Cur& cur, bool bone);
  bool shapeLine(Cur& cur, ShapeForm form);
  // Appends one point given in art units and returns its index, or -1 with "too many points";
  // while measuring it widens the bounds and returns 0.
  int addPoint(Num x, Num y);
  bool paint(Cur& cur, Paint& out);
  bool fail(const char* why) {
    message = why;
    return false;
  }

 private:
  bool pathData(Cur& cur);
  bool shorthand(Cur& cur, ShapeForm form);
  bool ellipse(Num cx, Num cy, Num rx, Num ry);
  bool styleWords(Cur& cur, Shape& shape);
  bool stops(Cur& cur, Paint& out);
  int addArc(Num rx, Num ry, Num rotation, bool large, bool sweep);
  // Appends `points` points (x, y pairs, art units) and one segment of `kind` that starts at
  // the first of them.
  bool put(u8 kind, const Num* xy, int points, int arc = 0);
};

// Small helpers the reader's two files share.
inline bool separates(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == ',';
}
// A sum or product of art-unit numbers, taken in 64 bits, held to the numbers' own range.
inline Num toNum(i64 v) {
  return v > kNumMax ? kNumMax : v < -kNumMax ? -kNumMax : static_cast<Num>(v);
}
inline Num clampOne(Num v) {
  return v < 0 ? 0 : v > kOne ? kOne : v;
}

// Reads the art text (null reads as empty) into the state from its counts up: the view found
// before reading or measured, the reading pass, then the lookups, the parts' origins and
// ready. A problem leaves ready 0 and no nodes, poses or shapes.
Problem readArt(DrawingState& state, const char* text);

}  // namespace vk::drawing
