// The element lines of a hard-surface plan: parts (box, wedge, cyl, extrude, lathe, wing),
// greebles, sockets and expectations. The reading loop hands each its line with the words
// standing after the command word; each records its element or the line's mistake.
#include <string_view>

#include "engine/core/hash.h"
#include "engine/shapes/hull_text.h"

namespace vk::hulltext::detail {

namespace {

std::string_view wordOf(const Words& words) {
  return {words.word, static_cast<std::size_t>(words.wordEnd - words.word)};
}

// Degrees in thousandths to a turn fraction, truncated toward zero.
i32 turnOf(int thousandths) {
  // 360 degrees, or 360000 thousandths, is 65536: 45000 gives 8192, 60000 gives 10922, and -45000
  // gives -8192.
  return static_cast<i32>(static_cast<i64>(thousandths) * 65536 / 360000);
}

// The next word as a number into `out` when it lies from `from` to `to`.
bool inRange(Words& words, int& out, int from, int to) {
  int v = 0;
  // On failure, out is left as it was, though the word has already been read.
  if (!words.number(v) || v < from || v > to) return false;
  out = v;
  return true;
}

// Twice the signed area of a closed outline. Coordinates near the i32 limits can carry the
// sum past 64 bits; it wraps the same way on every screen, and such a shape fails the reach
// check anyway.
i64 twiceArea(const Point* points, int count) {
  // The shoelace sum, taken in u64 so that overflow wraps. A counter-clockwise unit square (0,0)
  // (1,0) (1,1) (0,1) gives 2.
  u64 sum = 0;
  for (int i = 0; i < count; ++i) {
    const Point& a = points[i];
    const Point& b = points[(i + 1) % count];
    sum += static_cast<u64>(static_cast<i64>(a.u) * b.v) -
           static_cast<u64>(static_cast<i64>(b.u) * a.v);
  }
  return static_cast<i64>(sum);
}

// Appends the part's next outline or profile point; false, with the mistake, when the part
// or the shape is full.
bool addPoint(Reader& r, const char* line, Part& part, Point point, const char* partFull) {
  // The part's own limit is tested before the shape's, so a part that overflows reports partFull
  // first.
  if (part.count >= kMaxPartPoints) {
    r.fail(line, partFull);
    return false;
  }
  if (r.hull.pointCount >= kMaxPoints) {
    r.fail(line, "too many outline points for one shape");
    return false;
  }
  // Points go at the shape's end; a part's points stay contiguous from its first because nothing
  // else appends while its line is read.
  r.hull.points[r.hull.pointCount++] = point;
  ++part.count;
  return true;
}

}  // namespace

void Reader::part(const char* line, Words& words, const Xf& xf, bool cut) {
  if (hull.partCount >= kMaxParts) return fail(line, "too many parts for one shape");
  Part p;
  p.cut = cut ? 1 : 0;
  p.colour = colour;
  p.xf = xf;
  p.offset = offsetOf(line);

  if (words.is("box") || words.is("wedge")) {
    const bool box = words.is("box");
    p.shape = box ? kBox : kWedge;
    // Box and wedge take the same six numbers; later words are options in any order, each
    // repeatable, with the last one winning.
    if (!words.number(p.x) || !words.number(p.y) || !words.number(p.z) || !words.number(p.w) ||
        !words.number(p.h) || !words.number(p.d)) {
      return fail(line, "it takes x y z (its middle) and w h d (its size)");
    }
    while (words.next()) {
      if (words.is("bevel")) {
        if (!words.number(p.bevel)) return fail(line, "bevel takes how much");
      } else if (!box && words.is("toward")) {
        const int way = words.next() ? wayOf(words) : -1;
        if (way < 0 || way > 3)
          return fail(line, "a wedge falls toward forward, back, left or right");
        // A wedge keeps its way in axis, and wedgeMesh reads the low two bits of it.
        p.axis = static_cast<u8>(way);
      } else {
        return fail(line,
                    box ? "after a box's size: bevel" : "after a wedge's size: toward or bevel");
      }
    }
  } else if (words.is("cyl")) {
    p.shape = kCyl;
    // A cyl runs along z unless an axis word follows its size.
    p.axis = 2;
    if (!words.number(p.x) || !words.number(p.y) || !words.number(p.z) || !words.number(p.w) ||
        !words.number(p.d)) {
      return fail(line, "cyl takes x y z, its diameter and its length");
    }
    // Both ends take the one diameter until "to" gives the far end's.
    p.h = p.w;
    while (words.next()) {
      if (axisOf(words) >= 0) {
        p.axis = static_cast<u8>(axisOf(words));
      } else if (words.is("to")) {
        if (!words.number(p.h)) return fail(line, "to takes its other end's diameter");
      } else {
        return fail(line, "after a cyl's size: x, y or z, or to");
      }
    }
  } else if (words.is("extrude")) {
    p.shape = kExtrude;
    if (!words.number(p.x) || !words.number(p.y) || !words.number(p.z) || !words.number(p.d) ||
        !words.next() || axisOf(words) < 0) {
      return fail(line, "extrude takes x y z, its depth, an axis, then points");
    }
    p.axis = static_cast<u8>(axisOf(words));
    // The outline's points are appended from the shape's current end, so first marks where they
    // start.
    p.first = static_cast<u16>(hull.pointCount);
    int numbers = 0, u = 0;
    while (words.next()) {
      int v = 0;
      if (!words.thousandths(v)) return fail(line, "an outline's points are numbers: u v u v ...");
      // Even-numbered values are held as u; each odd-numbered one completes a point with the u
      // before it.
      if (numbers++ % 2 == 0) {
        u = v;
        continue;
      }
      if (!addPoint(*this, line, p, Point{u, v}, "an outline has 16 points at most")) return;
    }
    // An odd count means a u without its v.
    if (numbers % 2 != 0 || p.count < 3) {
      return fail(line, "an outline takes three points at least, u v each");
    }
    Point* outline = hull.points + p.first;
    const i64 area = twiceArea(outline, p.count);
    if (area == 0) return fail(line, "an outline with no area");
    // Every stored outline runs counter-clockwise, so the mesher winds them all one way.
    if (area < 0) {
      for (int i = 0, j = p.count - 1; i < j; ++i, --j) {
        const Point swap = outline[i];
        outline[i] = outline[j];
        outline[j] = swap;
      }
    }
  } else if (words.is("lathe")) {
    p.shape = kLathe;
    // A lathe turns about y unless its first word after x y z names an axis; anywhere later, an
    // axis word fails as a number.
    p.axis = 1;
    if (!words.number(p.x) || !words.number(p.y) || !words.number(p.z)) {
      return fail(line, "lathe takes x y z, an axis if it isn't y, then its profile: r h r h ...");
    }
    p.first = static_cast<u16>(hull.pointCount);
    int numbers = 0, r = 0;
    bool out = false;
    for (bool first = true; words.next(); first = false) {
      if (first && axisOf(words) >= 0) {
        p.axis = static_cast<u8>(axisOf(words));
        continue;
      }
      int v = 0;
      if (!words.thousandths(v)) {
        return fail(line, "a lathe's profile is numbers: how far out, how far along, ...");
      }
      if (numbers++ % 2 == 0) {
        // Radii are checked as they are read; heights are not.
        if (v < 0) {
          return fail(line,
                      "a lathe's profile can't come in past its axis (how far out is 0 or more)");
        }
        r = v;
        continue;
      }
      if (!addPoint(*this, line, p, Point{r, v}, "a profile has 16 points at most")) return;
      // At least one profile point must lie off the axis for the lathe to have any surface.
      out = out || r > 0;
    }
    if (numbers % 2 != 0 || p.count < 2) {
      return fail(line, "a lathe's profile takes two points at least, r h each");
    }
    if (!out) return fail(line, "a lathe's profile all on its axis makes nothing");
  } else {
    // Any part command other than box, wedge, cyl, extrude or lathe is read as a wing.
    p.shape = kWing;
    if (!words.number(p.x) || !words.number(p.y) || !words.number(p.z) || !words.number(p.w) ||
        !words.number(p.h)) {
      return fail(line, "wing takes x y z (its root's leading edge), its span and its chord");
    }
    // The tip chord defaults to the root's; bevel carries the thickness, 120 thousandths of the
    // chord by default, and wingMesh reads it that way.
    p.d = p.h;
    p.bevel = 120;
    int degrees = 0;
    while (words.next()) {
      if (words.is("to")) {
        if (!words.number(p.d)) return fail(line, "to takes its tip's chord");
      } else if (words.is("thick")) {
        // Thinner than the message says is accepted: down to a thousandth.
        if (!inRange(words, p.bevel, 1, 400)) {
          return fail(
              line,
              "thick takes its thickness, a share of its chord: 0.06 to 0.4 (0.12 if unsaid)");
        }
      } else if (words.is("camber")) {
        if (!inRange(words, p.camber, 0, 100)) {
          return fail(line,
                      "camber takes how curved, a share of its chord: 0 to 0.1 (0.02 a plane's)");
        }
      } else if (words.is("sweep")) {
        if (!inRange(words, degrees, -60000, 60000)) {
          return fail(line, "sweep takes degrees back, -60 to 60");
        }
        // Degrees become turn fractions here, so -60 to 60 degrees become -10922 to 10922.
        p.sweep = turnOf(degrees);
      } else if (words.is("dihedral")) {
        if (!inRange(words, degrees, -60000, 60000)) {
          return fail(line, "dihedral takes degrees up, -60 to 60");
        }
        p.dihedral = turnOf(degrees);
      } else {
        return fail(line, "after a wing's span and chord: to, thick, camber, sweep or dihedral");
      }
    }
  }

  // This applies to every shape; for a wing, w h d are the span, the root chord and the tip chord.
  if (p.w < 0 || p.h < 0 || p.d < 0) return fail(line, "a size can't be less than nothing");
  // The part is stored only once all its words read well, so a failed line leaves partCount as it
  // was.
  hull.parts[hull.partCount++] = p;
}

void Reader::greeble(const char* line, Words& words) {
  static constexpr const char* kWhere[] = {"top", "bottom", "sides", "all"};
  static constexpr u8 kWhereBits[] = {kTop, kBottom, kSides, kAll};
  static constexpr const char* kAfter = "after greeble's where: seed N, density 0 to 1";
  Greeble g;
  g.colour = trim;
  int where = -1;
  if (words.next()) {
    // The four words differ, so at most one matches; where stays -1 when none does or when there
    // is no word.
    for (int i = 0; i < 4; ++i) where = words.is(kWhere[i]) ? i : where;
  }
  if (where < 0) return fail(line, "greeble takes where: top, bottom, sides or all");
  g.where = kWhereBits[where];
  while (words.next()) {
    if (words.is("seed")) {
      if (!words.whole(g.seed)) return fail(line, kAfter);
    } else if (words.is("density")) {
      if (!words.number(g.density)) return fail(line, kAfter);
      // Density is clamped to 0 through 1000.
      g.density = g.density < 0 ? 0 : g.density > 1000 ? 1000 : g.density;
    } else {
      return fail(line, kAfter);
    }
  }
  // Room is checked after the options, so a full list is reported only for a line that otherwise
  // reads well.
  if (hull.greebleCount >= kMaxGreebles) {
    return fail(line, "too many greebles for one shape (8 at most)");
  }
  hull.greebles[hull.greebleCount++] = g;
}

void Reader::socket(const char* line, Words& words, const Xf& xf) {
  static constexpr const char* kTakes = "socket takes a name, then x y z";
  if (!words.next()) return fail(line, kTakes);
  // The name is a view into the line, hashed below.
  const std::string_view name = wordOf(words);
  // Room is checked before the coordinates, so a full list is reported even for a malformed line.
  if (hull.socketCount >= kMaxSockets) {
    return fail(line, "too many sockets for one shape (32 at most)");
  }
  i64 at[3];
  for (i64& c : at) {
    int v = 0;
    if (!words.number(v)) return fail(line, kTakes);
    c = v;
  }

  // The way it faces, its up way and its role.
  constexpr int kForward = 0, kUp = 4, kDown = 5;
  // Ways index kWays in axis pairs, so way / 2 is the axis; a socket faces forward, with up as its
  // up way, unless told otherwise.
  int facing = kForward, upWay = kUp;
  // Without "for", the role is the hash of the name itself.
  u32 role = fnv1a(name);
  while (words.next()) {
    if (words.is("up")) {
      // "up" and a way is the up way; "up" alone faces up, and what follows is an option.
      Words look = words;
      // The look-ahead copy commits only when a way follows: "up left" sets the up way to left,
      // while "up for thrust" faces up and leaves "for" to be read on the next pass.
      if (look.next() && wayOf(look) >= 0) {
        upWay = wayOf(look);
        words = look;
      } else {
        facing = kUp;
      }
    } else if (words.is("for")) {
      if (!words.next()) {
        return fail(
            line, "for takes what the socket's for: thrust, wheel, hardpoint, seat, leg, light...");
      }
      role = fnv1a(wordOf(words));
    } else if (wayOf(words) >= 0) {
      facing = wayOf(words);
    } else {
      return fail(
          line,
          "a socket's way: forward, back, left, right, up or down (then up and one of those)");
    }
  }

  // An up way along the facing way's own axis gives way to up, or to forward for a socket
  // that faces up or down.
  i64 forward[3], up[3];
  const bool sameAxis = facing / 2 == upWay / 2;
  // Example: facing kForward (0) with up way 1 gives way / 2 = 0 for both, so up is used instead;
  // facing kUp with up way kDown gives forward.
  const int upFrom = !sameAxis ? upWay : (facing == kUp || facing == kDown) ? kForward : kUp;
  for (int k = 0; k < 3; ++k) {
    forward[k] = kWays[facing][k] * kUnit;
    up[k] = kWays[upFrom][k] * kUnit;
  }

  // The slot is claimed only after every word has read well.
  Socket& s = hull.sockets[hull.socketCount++];
  s = Socket{};
  // In a copy the name goes on over the copy's suffix: "gun" in the second copy is "gun.2".
  s.name = fnv1a(suffix, static_cast<std::size_t>(suffixLength), fnv1a(name));
  s.role = role;
  // The position takes the whole frame; the two directions take only its turn, with the
  // translation zeroed.
  applyXf(xf, at, s.position);
  Xf turn = xf;
  for (i32& t : turn.t) t = 0;
  applyXf(turn, forward, s.forward);
  applyXf(turn, up, s.up);
}

void Reader::expectation(const char* line, Words& words, int depth) {
  // depth counts the enclosing repeat blocks; an expectation is of the whole shape, so it must
  // stand at the top level.
  if (depth > 0) {
    return fail(line, "expect goes outside mirror, flip, radial and rep: it's of the whole");
  }
  if (hull.expectCount >= kMaxExpects) return fail(line, "8 expects at most");
  Expectation e;
  e.offset = offsetOf(line);
  static constexpr const char* kAfterCount = "after expect sockets' count: for ROLE";
  if (!words.next()) {
    return fail(line, "expect takes size, pieces, sockets, ground or symmetric");
  } else if (words.is("size")) {
    e.what = kExpectSize;
    for (i32* size : {&e.a, &e.b, &e.c}) {
      // "-" stores -1, which the check below rules out for any size actually given, so -1 can only
      // mean any.
      if (words.next() && words.is("-")) {
        *size = -1;
      } else if (!words.thousandths(*size) || *size < 0) {
        return fail(line, "expect size takes w h d (- for any)");
      }
    }
    static constexpr const char* kAfterSize =
        "after expect size's w h d: within, a distance or a share (5%)";
    while (words.next()) {
      if (!words.is("within") || !words.next()) return fail(line, kAfterSize);
      // A share ends in "%" and is kept as minus its tenths of a percent.
      Words number = words;
      const bool share = number.wordEnd > number.word && number.wordEnd[-1] == '%';
      if (share) --number.wordEnd;
      int v = 0;
      if (!number.thousandths(v) || v < 0) {
        return fail(line, "within takes a distance or a share (5%)");
      }
      // A share keeps tenths of a percent, negated: "5%" becomes -50, and anything below 0.1%
      // truncates to 0. A distance stays non-negative, so the sign tells the two apart; a later
      // within replaces an earlier one.
      e.within = share ? -(v / 100) : v;
    }
  } else if (words.is("pieces")) {
    e.what = kExpectPieces;
    if (!words.whole(e.a) || e.a < 0) return fail(line, "expect pieces takes how many");
    if (words.next()) return fail(line, kAfterCount);
  } else if (words.is("sockets")) {
    e.what = kExpectSockets;
    if (!words.whole(e.a) || e.a < 0) return fail(line, "expect sockets takes how many");
    if (words.next()) {
      // "for" and a role word may follow the count; the role is the word's hash, the same way
      // socket roles are hashed.
      if (!words.is("for") || !words.next()) return fail(line, kAfterCount);
      e.role = fnv1a(wordOf(words));
      if (words.next()) return fail(line, kAfterCount);
    }
  } else if (words.is("ground")) {
    e.what = kExpectGround;
  } else if (words.is("symmetric")) {
    e.what = kExpectSymmetric;
    if (!words.next() || axisOf(words) < 0) return fail(line, "expect symmetric takes x, y or z");
    e.axis = static_cast<u8>(axisOf(words));
  } else {
    return fail(line, "expect takes size, pieces, sockets, ground or symmetric");
  }
  // The slot is taken only when the whole line has read well.
  hull.expects[hull.expectCount++] = e;
}

}  // namespace vk::hulltext::detail
