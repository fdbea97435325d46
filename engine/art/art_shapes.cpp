// The art's shape lines: SVG path data or a shorthand shape, then style words, paints and
// colours. Each line appends one shape with its segments, points, arcs and gradient stops to
// the drawing's shared tables; while measuring only the outline's points are seen.
#include <string_view>

#include "engine/art/art_read.h"
#include "engine/core/hash.h"

namespace vk::drawing {

namespace {

// Every word that styleWords acts on. pathData ends its data at the first of them and a bind list
// stops at one, so a path token or bone spelled exactly like one of these ends that list early.
constexpr std::string_view kStyleWords[] = {"fill",  "stroke", "width",   "join",    "cap",
                                            "miter", "trim",   "clip",    "evenodd", "nonzero",
                                            "bind",  "reach",  "opacity", "as"};

// A colour name with its three channels; colourWord adds an alpha of 255.
struct Named {
  std::string_view name;
  u8 red, green, blue;
};

// Searched in order with exact, case-sensitive matching, so "Red" is not a colour. Both spellings
// of grey are listed.
constexpr Named kNames[] = {
    {"black", 0, 0, 0},       {"white", 255, 255, 255},  {"red", 220, 40, 40},
    {"green", 40, 160, 60},   {"blue", 40, 80, 220},     {"yellow", 250, 210, 40},
    {"orange", 245, 140, 30}, {"purple", 130, 60, 170},  {"pink", 245, 150, 180},
    {"brown", 120, 75, 40},   {"grey", 128, 128, 128},   {"gray", 128, 128, 128},
    {"cyan", 40, 200, 220},   {"magenta", 210, 50, 170},
};

// Returned when numbers come before any command letter or straight after a Z.
constexpr const char* kPathStart = "a path begins with M";
constexpr const char* kPathNumbers = "a path's numbers";
constexpr const char* kRectWords = "rect X Y W H [round R]";
constexpr const char* kPolyShort = "a line or poly: x y x y ...";
constexpr const char* kLinearWords = "linear X1 Y1 X2 Y2 COLOUR [AT] COLOUR [AT]...";
constexpr const char* kRadialWords = "radial CX CY R COLOUR [AT] COLOUR [AT]...";
constexpr const char* kUnknownWord =
    "a shape's words: fill, stroke, width, join, cap, miter, trim, clip, evenodd, bind, reach, "
    "opacity, as";

// 0.5522 of 4096: the distance of a quarter ellipse's control points along its radii.
constexpr i64 kEllipseReach = 2262;
// The same for a rounded corner.
constexpr i64 kCornerReach = 1834;
// The most sides a polygon may have; a star gets twice this many vertices.
constexpr int kMaxSides = 64;

// Path data is read character by character; a line feed would end the line before it.
bool pathSeparates(char c) {
  return separates(c) || c == '\n';
}

// ASCII letters only. An exponent such as the e in 1e3 never reaches this test, because readNumber
// takes it as part of the number; a lone e at the start of a token fails as an unknown letter.
bool letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Gives -1 for anything that is not a hex digit, and colourWord then treats the whole word as no
// colour.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Works in 64 bits so that negating the lowest Num still fits; callers pass the result through
// toNum to bring it back into range.
i64 magnitude(Num v) {
  return v < 0 ? -i64(v) : v;
}

// The words after "join" and "cap", in the order of their values.
constexpr const char* kJoins[] = {"miter", "round", "bevel"};
// The index of each word is the value stored in shape.join or shape.cap, so these lists must keep
// their order.
constexpr const char* kCaps[] = {"butt", "round", "square"};

// The next word's place among three, or -1.
int nextOf(Cur& cur, const char* const (&words)[3]) {
  // Always moves one word on, so even a word that does not match has been used up; every caller
  // fails at once on -1.
  cur.next();
  for (int i = 0; i < 3; ++i)
    if (cur.is(words[i])) return i;
  return -1;
}

// Names (clip, bind, as) are kept only as fnv1a of the word's bytes, the same hash shapeLine gives
// "root".
u32 wordHash(const Cur& cur) {
  return fnv1a(std::string_view(cur.word, cur.length));
}

}  // namespace

// Example: "#f80" has 3 digits, read singly as 15, 8 and 0, giving 255, 136, 0 with alpha 255.
// "#ff880080" has 8 digits read in pairs, giving 255, 136, 0, 128.
bool colourWord(const char* text, int length, u8 rgba[4]) {
  if (length > 0 && text[0] == '#') {
    const int digits = length - 1;
    if (digits != 3 && digits != 4 && digits != 6 && digits != 8) return false;
    int values[8] = {};  // only the digits read are used, which g++ -O3 for aarch64 cannot see
    for (int i = 0; i < digits; ++i)
      if ((values[i] = hexDigit(text[1 + i])) < 0) return false;
    const bool pairs = digits >= 6;
    const int channels = pairs ? digits / 2 : digits;
    // Alpha is set before the channels, so the 4- and 8-digit forms overwrite it and the 3- and
    // 6-digit forms stay opaque.
    rgba[3] = 255;
    for (int c = 0; c < channels; ++c)
      rgba[c] = static_cast<u8>(pairs ? values[2 * c] * 16 + values[2 * c + 1] : values[c] * 17);
    return true;
  }
  // A negative length gives an empty view, and no name matches it.
  const std::string_view word(text, length > 0 ? length : 0);
  for (const Named& named : kNames) {
    if (named.name != word) continue;
    rgba[0] = named.red;
    rgba[1] = named.green;
    rgba[2] = named.blue;
    rgba[3] = 255;
    return true;
  }
  return false;
}

// Exact, case-sensitive match against kStyleWords.
bool isStyleWord(const char* text, int length) {
  const std::string_view word(text, length > 0 ? length : 0);
  for (std::string_view style : kStyleWords)
    if (style == word) return true;
  return false;
}

// ---- Points and segments ---------------------------------------------------------------------

int Reader::addPoint(Num x, Num y) {
  Num boardX, boardY;
  // While measuring, conv.point only widens the bounds. The board values are thrown away, no
  // capacity is checked, and 0 is returned so that put's index checks pass.
  if (conv.measuring) {
    conv.point(x, y, boardX, boardY);
    return 0;
  }
  DrawingState& s = state;
  if (s.pointCount >= kMaxPoints) {
    fail("too many points");
    return -1;
  }
  conv.point(x, y, boardX, boardY);
  s.pointX[s.pointCount] = boardX;
  s.pointY[s.pointCount] = boardY;
  // The count is the next free index: the point is written there, and then the count moves on.
  return s.pointCount++;
}

int Reader::addArc(Num rx, Num ry, Num rotation, bool large, bool sweep) {
  // No arc is stored while measuring; only the outline's points matter then.
  if (conv.measuring) return 0;
  DrawingState& s = state;
  if (s.arcCount >= kMaxArcs) {
    fail("too many arcs");
    return -1;
  }
  // y turns up on the board, so the angle and the direction of travel turn over.
  s.arcs[s.arcCount] = {conv.length(rx), conv.length(ry), wrapNeg(rotation), u8(large ? 1 : 0),
                        u8(sweep ? 0 : 1)};
  return s.arcCount++;
}

// Points are appended one after another, so a segment needs only its first point's index: a
// cubic's three points sit at first, first+1 and first+2. A close has no points and keeps first at
// 0; segments that are not arcs keep arc at 0.
bool Reader::put(u8 kind, const Num* xy, int points, int arc) {
  int first = 0;
  for (int i = 0; i < points; ++i) {
    const int at = addPoint(xy[2 * i], xy[2 * i + 1]);
    if (at < 0) return false;
    if (i == 0) first = at;
  }
  // While measuring no segment is recorded.
  if (conv.measuring) return true;
  DrawingState& s = state;
  // Points already appended stay in the table; the reading stops at this first problem.
  if (s.segmentCount >= kMaxSegments) return fail("too many points");
  s.segments[s.segmentCount++] = {kind, static_cast<u16>(first), static_cast<u16>(arc)};
  return true;
}

// ---- Path data -------------------------------------------------------------------------------

bool Reader::pathData(Cur& cur) {
  // The data runs to the first style word or the line's end. Comments are not looked for:
  // a comment's text after the data is read as data, and fails there, on every screen alike.
  const char* p = cur.at;
  // The data ends at the line's end unless the scan below finds a style word first.
  const char* end = cur.end;
  for (const char* q = p; q < cur.end;) {
    while (q < cur.end && separates(*q)) ++q;
    const char* word = q;
    while (q < cur.end && !separates(*q)) ++q;
    if (q > word && isStyleWord(word, static_cast<int>(q - word))) {
      end = word;
      break;
    }
  }
  // The cursor moves to where the style words begin, so styleWords carries on from there.
  cur.at = end;

  // The current point, the open subpath's start and the last control point, in art units.
  Num x = 0, y = 0, startX = 0, startY = 0, controlX = 0, controlY = 0;
  // Whether a subpath has begun since the start or the last Z.
  bool open = false;
  // command is the current upper-case letter, kept so that bare numbers repeat it; last is the
  // command just finished, which S and T check before reflecting.
  char command = 0, last = 0;
  bool relative = false;
  // Separators are skipped first. readNumber stops at a sign that is not at the start, so numbers
  // may run together, as in 10-5.
  auto number = [&](Num& v) {
    while (p < end && pathSeparates(*p)) ++p;
    return readNumber(p, end, v) || fail(kPathNumbers);
  };
  // A flag is one character and needs no separator after it, so "11" reads as two flags.
  auto flag = [&](bool& v) {
    while (p < end && pathSeparates(*p)) ++p;
    if (p >= end || (*p != '0' && *p != '1')) return fail("an arc's flags: 0 or 1");
    v = *p++ == '1';
    return true;
  };
  // A command other than M, with no subpath open, first opens one where the pen is.
  auto opened = [&]() {
    if (open) return true;
    const Num at[2] = {x, y};
    if (!put(kMove, at, 1)) return false;
    open = true;
    startX = x;
    startY = y;
    return true;
  };

  // Each pass reads one command's worth of numbers. A letter changes the command, and bare numbers
  // repeat the last one.
  for (;;) {
    while (p < end && pathSeparates(*p)) ++p;
    if (p >= end) return true;
    if (letter(*p)) {
      // Clearing bit 0x20 turns an ASCII letter into upper case for the lookup.
      const char upper = static_cast<char>(*p & ~0x20);
      if (std::string_view("MLHVCSQTAZ").find(upper) == std::string_view::npos)
        return fail("a path's letters: M L H V C S Q T A Z");
      command = upper;
      // Lower-case letters come after upper-case ones in ASCII, so a lower-case letter marks a
      // relative command.
      relative = *p >= 'a';
      ++p;
      // Z reads no numbers and puts the pen back at the subpath's start. A Z with no open subpath
      // adds nothing, and the next drawing command opens a new subpath there through opened().
      if (command == 'Z') {
        if (open && !put(kClose, nullptr, 0)) return false;
        open = false;
        x = startX;
        y = startY;
        last = command;
        continue;
      }
    } else if (command == 0 || command == 'Z') {
      return fail(kPathStart);  // Z clears the command: numbers after it begin nothing
    } else if (command == 'M') {
      command = 'L';  // numbers after a move's repeat it as lines
    }

    // Relative numbers are taken from where the pen stood when the command began.
    const i64 baseX = relative ? x : 0, baseY = relative ? y : 0;
    Num n[6] = {};
    // Every number is read before any is converted, and each pair is taken from the same base. So
    // a relative C measures its two controls and its end all from where the pen began, not one
    // from another.
    auto points = [&](int count) {
      for (int i = 0; i < count; ++i)
        if (!number(n[2 * i]) || !number(n[2 * i + 1])) return false;
      for (int i = 0; i < count; ++i) {
        n[2 * i] = toNum(baseX + n[2 * i]);
        n[2 * i + 1] = toNum(baseY + n[2 * i + 1]);
      }
      return true;
    };
    // The last control reflected about the pen, when the command before was of its family.
    auto reflected = [&](char a, char b, Num* out) {
      const bool follows = last == a || last == b;
      out[0] = follows ? toNum(2 * i64(x) - controlX) : x;
      out[1] = follows ? toNum(2 * i64(y) - controlY) : y;
    };
    // Used only by S and T, which put the reflected control before the numbers as written.
    Num xy[6];
    switch (command) {
      case 'M':
        // A second M while a subpath is open starts a new one without closing the old.
        if (!points(1) || !put(kMove, n, 1)) return false;
        open = true;
        startX = n[0];
        startY = n[1];
        break;
      case 'L':
        // opened() runs before put, so a line with no open subpath is preceded by a move to the
        // pen.
        if (!points(1) || !opened() || !put(kLine, n, 1)) return false;
        break;
      case 'H':
      case 'V': {
        Num v;
        if (!number(v)) return false;
        // H and V keep the other coordinate. The relative form adds the number to the pen's
        // coordinate.
        n[0] = command == 'H' ? toNum((relative ? i64(x) : 0) + v) : x;
        n[1] = command == 'V' ? toNum((relative ? i64(y) : 0) + v) : y;
        if (!opened() || !put(kLine, n, 1)) return false;
        break;
      }
      case 'C':
        if (!points(3) || !opened() || !put(kCubic, n, 3)) return false;
        // The second control is kept for a following S; the end point is n[4], n[5].
        controlX = n[2];
        controlY = n[3];
        break;
      case 'S':
        if (!points(2) || !opened()) return false;
        reflected('C', 'S', xy);
        xy[2] = n[0], xy[3] = n[1], xy[4] = n[2], xy[5] = n[3];
        if (!put(kCubic, xy, 3)) return false;
        // For S the kept control is the one written, n[0], n[1], not the reflected one.
        controlX = n[0];
        controlY = n[1];
        break;
      case 'Q':
        if (!points(2) || !opened() || !put(kQuadratic, n, 2)) return false;
        controlX = n[0];
        controlY = n[1];
        break;
      case 'T':
        if (!points(1) || !opened()) return false;
        reflected('Q', 'T', xy);
        xy[2] = n[0], xy[3] = n[1];
        if (!put(kQuadratic, xy, 2)) return false;
        // The reflected control becomes the one a following T reflects.
        controlX = xy[0];
        controlY = xy[1];
        break;
      case 'A': {
        Num rx, ry, rotation;
        bool large, sweep;
        // An arc's numbers come in this order: rx, ry, rotation, the large flag, the sweep flag,
        // then the end point.
        if (!number(rx) || !number(ry) || !number(rotation) || !flag(large) || !flag(sweep) ||
            !points(1) || !opened())
          return false;
        // Negative radii are taken as positive. The arc's index goes into its segment.
        const int arc = addArc(toNum(magnitude(rx)), toNum(magnitude(ry)), rotation, large, sweep);
        if (arc < 0 || !put(kArc, n, 1, arc)) return false;
        break;
      }
    }
    // The pen moves to the command's end point.
    const int endAt = command == 'C' ? 4 : command == 'S' || command == 'Q' ? 2 : 0;
    x = n[endAt];
    y = n[endAt + 1];
    last = command;
  }
}

// ---- Shorthand shapes ------------------------------------------------------------------------

bool Reader::ellipse(Num cx, Num cy, Num rx, Num ry) {
  // Example: rx 1000 gives kx = 2262000 >> 12 = 552.
  const i64 kx = (kEllipseReach * rx) >> 12, ky = (kEllipseReach * ry) >> 12;
  const i64 x = cx, y = cy;
  // Starts at the right-most point, then four cubics pass through (cx, cy+ry), (cx-rx, cy) and
  // (cx, cy-ry) and end back at the start.
  const Num start[2] = {toNum(x + rx), cy};
  const Num quarters[4][6] = {
      {toNum(x + rx), toNum(y + ky), toNum(x + kx), toNum(y + ry), cx, toNum(y + ry)},
      {toNum(x - kx), toNum(y + ry), toNum(x - rx), toNum(y + ky), toNum(x - rx), cy},
      {toNum(x - rx), toNum(y - ky), toNum(x - kx), toNum(y - ry), cx, toNum(y - ry)},
      {toNum(x + kx), toNum(y - ry), toNum(x + rx), toNum(y - ky), toNum(x + rx), cy},
  };
  if (!put(kMove, start, 1)) return false;
  for (const Num* quarter : quarters)
    if (!put(kCubic, quarter, 3)) return false;
  return put(kClose, nullptr, 0);
}

bool Reader::shorthand(Cur& cur, ShapeForm form) {
  // Holds up to five numbers. Each one must fill its whole word, which is read with next().
  Num v[5];
  auto numbers = [&](int count, const char* why) {
    for (int i = 0; i < count; ++i)
      if (!cur.next() || !numberWord(cur, v[i])) return fail(why);
    return true;
  };
  switch (form) {
    case kRect: {
      if (!numbers(4, kRectWords)) return false;
      // The two ends on each axis are sorted, so a negative size draws backward: rect 10 10 -4 6
      // spans x 6 to 10 and y 10 to 16.
      const Num ends[2][2] = {{v[0], toNum(i64(v[0]) + v[2])}, {v[1], toNum(i64(v[1]) + v[3])}};
      const i64 x0 = ends[0][0] < ends[0][1] ? ends[0][0] : ends[0][1];
      const i64 x1 = ends[0][0] < ends[0][1] ? ends[0][1] : ends[0][0];
      const i64 y0 = ends[1][0] < ends[1][1] ? ends[1][0] : ends[1][1];
      const i64 y1 = ends[1][0] < ends[1][1] ? ends[1][1] : ends[1][0];
      i64 r = 0;
      const Cur ahead = cur.peek();
      if (ahead.is("round")) {
        cur = ahead;
        Num radius;
        if (!cur.next() || !numberWord(cur, radius)) return fail(kRectWords);
        // The radius is held to half the shorter side: a 4 by 6 rect with round 5 gets r 2. A
        // radius of zero or below, or no round at all, gives square corners.
        const i64 half = (x1 - x0 < y1 - y0 ? x1 - x0 : y1 - y0) / 2;
        r = radius < half ? radius : half;
      }
      if (r <= 0) {
        // A move to (x0, y0), lines round the other three corners, then a close.
        const Num corners[8] = {toNum(x0), toNum(y0), toNum(x1), toNum(y0),
                                toNum(x1), toNum(y1), toNum(x0), toNum(y1)};
        return put(kMove, corners, 1) && put(kLine, corners + 2, 1) && put(kLine, corners + 4, 1) &&
               put(kLine, corners + 6, 1) && put(kClose, nullptr, 0);
      }
      // Example: r 1000 gives k = 1834000 >> 12 = 447, the controls' distance from each corner's
      // ends.
      const i64 k = (r * kCornerReach) >> 12;
      const Num start[2] = {toNum(x0 + r), toNum(y0)};
      // Each side stops r short of the next corner, and the corner's cubic runs from there to the
      // next side's start: top, right, bottom, left.
      const Num sides[4][2] = {
          {toNum(x1 - r), toNum(y0)},
          {toNum(x1), toNum(y1 - r)},
          {toNum(x0 + r), toNum(y1)},
          {toNum(x0), toNum(y0 + r)},
      };
      const Num corners[4][6] = {
          {toNum(x1 - k), toNum(y0), toNum(x1), toNum(y0 + k), toNum(x1), toNum(y0 + r)},
          {toNum(x1), toNum(y1 - k), toNum(x1 - k), toNum(y1), toNum(x1 - r), toNum(y1)},
          {toNum(x0 + k), toNum(y1), toNum(x0), toNum(y1 - k), toNum(x0), toNum(y1 - r)},
          {toNum(x0), toNum(y0 + k), toNum(x0 + k), toNum(y0), toNum(x0 + r), toNum(y0)},
      };
      if (!put(kMove, start, 1)) return false;
      for (int side = 0; side < 4; ++side)
        if (!put(kLine, sides[side], 1) || !put(kCubic, corners[side], 3)) return false;
      return put(kClose, nullptr, 0);
    }
    case kCircle:
      if (!numbers(3, "circle CX CY R")) return false;
      // Both radii come from the one value, taken as positive.
      return ellipse(v[0], v[1], toNum(magnitude(v[2])), toNum(magnitude(v[2])));
    case kEllipse:
      if (!numbers(4, "ellipse CX CY RX RY")) return false;
      return ellipse(v[0], v[1], toNum(magnitude(v[2])), toNum(magnitude(v[3])));
    case kPoly:
    case kPolyline: {
      // Pairs for as long as numbers follow; the first is the move.
      int count = 0;
      for (;;) {
        const Cur ahead = cur.peek();
        // peek leaves the first word that is not a number for styleWords.
        if (!numberWord(ahead, v[count & 1])) break;
        cur = ahead;
        if (++count % 2 == 0 && !put(count == 2 ? kMove : kLine, v, 1)) return false;
      }
      if (count % 2 != 0) return fail("points come in pairs: x y");
      if (count < 4) return fail(kPolyShort);
      // A polyline stays open; poly is closed.
      return form == kPolyline || put(kClose, nullptr, 0);
    }
    case kPolygon:
    case kStar: {
      const bool star = form == kStar;
      if (!numbers(star ? 5 : 4, star ? "star CX CY R INNER POINTS" : "polygon CX CY R SIDES"))
        return false;
      // The whole part of the count, so 5.9 gives 5. Counts below 4, zero and negatives included,
      // give 3; counts above kMaxSides give kMaxSides.
      const i32 whole = v[star ? 4 : 3] / kOne;
      const int sides = whole < 4 ? 3 : whole > kMaxSides ? kMaxSides : whole;
      const int vertices = star ? 2 * sides : sides;
      // Vertex 0 stands straight above the centre (y down) and they go round clockwise.
      for (int k = 0; k < vertices; ++k) {
        // A turn is 65536, so a hexagon's vertices lie k * 65536 / 6 apart.
        const Angle a = k * 65536 / vertices;
        // A star's odd vertices use the inner radius.
        const i64 r = star && k % 2 == 1 ? magnitude(v[3]) : magnitude(v[2]);
        // Subtracting a quarter turn (16384) from the angle for y puts vertex 0 at (cx, cy - r).
        const Num at[2] = {toNum(v[0] + ((r * sin(a)) >> 12)),
                           toNum(v[1] + ((r * sin(a - 16384)) >> 12))};
        if (!put(k == 0 ? kMove : kLine, at, 1)) return false;
      }
      return put(kClose, nullptr, 0);
    }
    // Paths go to pathData in shapeLine and take no shorthand.
    case kPath:
      break;
  }
  return false;
}

// ---- Paints ----------------------------------------------------------------------------------

bool Reader::paint(Cur& cur, Paint& out) {
  // A paint is reset first, so a second fill replaces the first one whole.
  out = Paint();
  if (!cur.next()) return fail("a paint: none, a colour, linear or radial");
  if (cur.is("none")) return true;
  if (colourWord(cur.word, cur.length, out.colour)) {
    out.kind = kPaintColour;
    return true;
  }
  Num n[4];
  auto numbers = [&](int count) {
    for (int i = 0; i < count; ++i)
      if (!cur.next() || !numberWord(cur, n[i])) return false;
    return true;
  };
  if (cur.is("linear")) {
    if (!numbers(4)) return fail(kLinearWords);
    out.kind = kPaintLinear;
    // Gradient points pass through conv like shape points, so they are in board units with y
    // turned over. a, b is the start and c, d the end; a radial paint keeps its centre in a, b and
    // its radius in c.
    conv.point(n[0], n[1], out.a, out.b);
    conv.point(n[2], n[3], out.c, out.d);
    return stops(cur, out);
  }
  if (cur.is("radial")) {
    if (!numbers(3)) return fail(kRadialWords);
    out.kind = kPaintRadial;
    conv.point(n[0], n[1], out.a, out.b);
    out.c = conv.length(n[2]);
    return stops(cur, out);
  }
  return fail("a paint: none, a colour (#rrggbb), linear or radial");
}

bool Reader::stops(Cur& cur, Paint& out) {
  // A position still to be worked out is held as -1: written ones are clamped to 0..1.
  constexpr Num kUnplaced = -1;
  DrawingState& s = state;
  // Stops are appended to the drawing's shared table; the paint keeps its first index and its
  // count.
  out.firstStop = s.stopCount;
  for (;;) {
    Cur ahead = cur.peek();
    u8 rgba[4];
    // Stops run for as long as the next word is a colour. A number right after a colour is that
    // stop's position.
    if (!ahead.word || !colourWord(ahead.word, ahead.length, rgba)) break;
    cur = ahead;
    if (s.stopCount >= kMaxStops) return fail("too many gradient stops");
    Stop& stop = s.stops[s.stopCount++];
    for (int c = 0; c < 4; ++c) stop.colour[c] = rgba[c];
    stop.position = kUnplaced;
    ahead = cur.peek();
    Num at;
    if (numberWord(ahead, at)) {
      cur = ahead;
      stop.position = clampOne(at);
    }
  }
  const int count = s.stopCount - out.firstStop;
  if (count == 0) return fail("a gradient's colours");
  out.stopCount = static_cast<u16>(count);
  Stop* run = s.stops + out.firstStop;
  // If the first stop has no position it goes to 0, and if the last has none it goes to kOne.
  if (run[0].position == kUnplaced) run[0].position = 0;
  if (run[count - 1].position == kUnplaced) run[count - 1].position = kOne;
  // Stops without a position share the way from the one before them to the one after them as
  // written; a written position below the one before it is raised to it.
  for (int i = 1; i < count;) {
    if (run[i].position != kUnplaced) {
      // Example: positions 0.5 then 0.3 make the second 0.5. Stops left without a position are
      // then spread from the raised value.
      if (run[i].position < run[i - 1].position) run[i].position = run[i - 1].position;
      ++i;
      continue;
    }
    int next = i;
    while (run[next].position == kUnplaced) ++next;
    const i64 m = next - i, from = run[i - 1].position, to = run[next].position;
    for (i64 j = 1; j <= m; ++j)
      run[i + j - 1].position = static_cast<Num>(from + ((kOne * j / (m + 1)) * (to - from) >> 12));
    i = next;
  }
  // The paint's plain colour is the first stop's colour, made opaque.
  for (int c = 0; c < 3; ++c) out.colour[c] = run[0].colour[c];
  out.colour[3] = 255;
  return true;
}

// ---- Style words -----------------------------------------------------------------------------

bool Reader::styleWords(Cur& cur, Shape& shape) {
  // Whether fill or stroke was given.
  bool painted = false;
  while (cur.next()) {
    Num n = 0;
    // Sets no message; each caller fails with its own.
    const auto number = [&](Num& out) { return cur.next() && numberWord(cur, out); };
    if (cur.is("fill")) {
      if (!paint(cur, shape.fill)) return false;
      painted = true;
    } else if (cur.is("stroke")) {
      if (!paint(cur, shape.stroke)) return false;
      painted = true;
      const Cur ahead = cur.peek();
      // "stroke red 2" also sets the width. After a gradient, a number straight after the last
      // colour is read as that stop's position, not as the width.
      if (numberWord(ahead, n)) {
        cur = ahead;
        // Widths, like reach and gradient radii, pass through conv.length into board units.
        shape.width = conv.length(n);
      }
    } else if (cur.is("width")) {
      if (!number(n)) return fail("width W");
      shape.width = conv.length(n);
    } else if (cur.is("join")) {
      const int join = nextOf(cur, kJoins);
      if (join < 0) return fail("join miter, round or bevel");
      shape.join = static_cast<u8>(join);
    } else if (cur.is("cap")) {
      const int cap = nextOf(cur, kCaps);
      if (cap < 0) return fail("cap butt, round or square");
      shape.cap = static_cast<u8>(cap);
    } else if (cur.is("miter")) {
      if (!number(n)) return fail("miter LIMIT");
      // A miter limit below one is raised to kOne.
      shape.miterLimit = n < kOne ? kOne : n;
    } else if (cur.is("trim")) {
      Num start, end;
      if (!number(start) || !number(end)) return fail("trim START END [OFFSET]");
      shape.trimStart = clampOne(start);
      shape.trimEnd = clampOne(end);
      const Cur ahead = cur.peek();
      // The trim offset is optional and is not clamped.
      if (numberWord(ahead, shape.trimOffset)) cur = ahead;
    } else if (cur.is("clip")) {
      if (!cur.next()) return fail("clip PART");
      shape.clipName = wordHash(cur);
    } else if (cur.is("evenodd")) {
      shape.evenOdd = 1;
    } else if (cur.is("nonzero")) {
      shape.evenOdd = 0;
    } else if (cur.is("bind")) {
      // Bone names up to the line's end, a comment or a style word; binds add up.
      bool any = false;
      for (Cur ahead = cur.peek(); ahead.word && !isStyleWord(ahead.word, ahead.length);
           ahead = cur.peek()) {
        // Binds add up across repeated bind words, up to kMaxBoundBones in all.
        if (shape.boundBoneCount >= kMaxBoundBones) return fail("bind: four bones at most");
        cur = ahead;
        shape.boundBoneNames[shape.boundBoneCount++] = wordHash(cur);
        any = true;
      }
      if (!any) return fail("bind BONE [BONE ...]");
    } else if (cur.is("reach")) {
      if (!number(n)) return fail("reach R");
      shape.reach = conv.length(n);
    } else if (cur.is("opacity")) {
      if (!number(n)) return fail("opacity 0 to 1");
      shape.opacity = clampOne(n);
    } else if (cur.is("as")) {
      if (!cur.next()) return fail("as NAME");
      shape.name = wordHash(cur);
    } else {
      // Any other word fails.
      return fail(kUnknownWord);
    }
  }
  // A shape that says neither fill nor stroke is filled black.
  if (!painted) {
    shape.fill = Paint();
    shape.fill.kind = kPaintColour;
  }
  return true;
}

// ---- The shape line --------------------------------------------------------------------------

bool Reader::shapeLine(Cur& cur, ShapeForm form) {
  DrawingState& s = state;
  // Shapes written before any part belong to a part of their own, "root".
  if (!conv.measuring && part < 0) {
    if (s.nodeCount >= kMaxNodes) return fail("too many parts and bones");
    ArtNode root;
    root.name = fnv1a("root");
    part = s.nodeCount;
    s.nodes[s.nodeCount++] = root;
  }
  // The table counts before the outline, so the shape's own counts are the differences afterward.
  const u16 firstSegment = s.segmentCount, firstPoint = s.pointCount;
  if (!(form == kPath ? pathData(cur) : shorthand(cur, form))) return false;
  if (conv.measuring) return true;  // style words are passed over unread
  // Checked after the outline has been appended.
  if (s.shapeCount >= kMaxShapes) return fail("too many shapes");

  Shape shape;
  shape.isPath = form == kPath ? 1 : 0;
  // The default width is one art unit on the board.
  shape.width = conv.length(kOne);
  if (!styleWords(cur, shape)) return false;
  shape.part = static_cast<u8>(part);
  shape.firstSegment = firstSegment;
  shape.segmentCount = static_cast<u16>(s.segmentCount - firstSegment);
  shape.firstPoint = firstPoint;
  shape.pointCount = static_cast<u16>(s.pointCount - firstPoint);

  // Its box: its points, each arc's end widened by the larger of the arc's radii.
  i64 box[4] = {};
  for (int i = 0; i < shape.pointCount; ++i) {
    const i64 x = s.pointX[firstPoint + i], y = s.pointY[firstPoint + i];
    if (i == 0 || x < box[0]) box[0] = x;
    if (i == 0 || y < box[1]) box[1] = y;
    if (i == 0 || x > box[2]) box[2] = x;
    if (i == 0 || y > box[3]) box[3] = y;
  }
  for (int i = 0; i < shape.segmentCount; ++i) {
    const Segment& segment = s.segments[firstSegment + i];
    if (segment.kind != kArc) continue;
    const Arc& arc = s.arcs[segment.arc];
    const i64 r = arc.rx > arc.ry ? arc.rx : arc.ry;
    // segment.point is an arc's only point, its end. Example: an end at (100, 50) with radius 30
    // widens the box to 70..130 by 20..80.
    const i64 x = s.pointX[segment.point], y = s.pointY[segment.point];
    if (x - r < box[0]) box[0] = x - r;
    if (y - r < box[1]) box[1] = y - r;
    if (x + r > box[2]) box[2] = x + r;
    if (y + r > box[3]) box[3] = y + r;
  }
  // Widened values that go past the numbers' range are clamped by toNum.
  for (int k = 0; k < 4; ++k) shape.box[k] = toNum(box[k]);
  s.shapes[s.shapeCount++] = shape;
  return true;
}

}  // namespace vk::drawing
