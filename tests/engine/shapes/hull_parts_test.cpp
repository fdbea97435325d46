// The element lines of the hard-surface language: parts, greebles, sockets and expectations,
// with every rule and message they read by.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/hash.h"
#include "engine/shapes/hull_text.h"
#include "tests/engine/shapes/hull_cases.h"

namespace vk::hulltext::testing {

namespace {

// Flattens the first part's kind, cut flag, axis, sizes and bevel, behind the part count. Sizes
// come in thousandths of a metre, so a plain 1 m box reads 1000 three times. "cyl 0 0 0 1 2 x to
// 0" reads axis 0, diameter 1000, other-end diameter 0 and length 2000. A cut box shows 1 in the
// cut field.
Values shapeOf(const Hull& h) {
  const Part& p = h.parts[0];
  return {h.partCount, p.shape, p.cut, p.axis, p.w, p.h, p.d, p.bevel};
}

// For a wing, w is the span, h the chord, d the tip chord and bevel the thickness. A span of 2 and
// chord of 1 read 2000, 1000, 1000 and 120 for the unsaid 0.12. Sweep and dihedral are kept in
// fractions of a 65536 turn, so 30 degrees reads 5461 and -60 reads -10922.
Values wingOf(const Hull& h) {
  const Part& p = h.parts[0];
  return {h.partCount, p.w, p.h, p.d, p.bevel, p.camber, p.sweep, p.dihedral};
}

Values outlineOf(const Hull& h) {
  // partCount and pointCount come first even when no part was made, so a rejected outline still
  // shows the points it stored.
  Values v = {h.partCount, h.pointCount};
  if (h.partCount > 0) {
    const Part& p = h.parts[0];
    // Next come the part's axis, first point index and point count, then its points as u v pairs.
    // Given clockwise, the square 0 0, 0 1, 1 1, 1 0 is stored reversed, starting at 1000 0, so
    // outlines are kept counter-clockwise. Lathe profiles land here as r h pairs, with axis 1 for
    // the default y and 2 for z.
    v.insert(v.end(), {p.axis, p.first, p.count});
    for (int i = 0; i < p.count; ++i) {
      v.insert(v.end(), {h.points[p.first + i].u, h.points[p.first + i].v});
    }
  }
  return v;
}

// Density is read in thousandths and clamped to 0..1000, so 2 reads 1000 and -1 reads 0. The
// defaults are seed 1 and density 500, and a negative seed is kept as given.
Values greebleOf(const Hull& h) {
  const Greeble& g = h.greebles[0];
  return {h.greebleCount, g.where, g.colour, g.seed, g.density};
}

// Name and role are FNV-1a hashes, with the role defaulting to the name. The position is in
// thousandths of a metre; forward and up are in units of kQ.
Values socketOf(const Hull& h) {
  const Socket& s = h.sockets[0];
  return {h.socketCount, s.name,       s.role,       s.position[0], s.position[1], s.position[2],
          s.forward[0],  s.forward[1], s.forward[2], s.up[0],       s.up[1],       s.up[2]};
}

// A size expectation stores "-" as -1 and w h d in thousandths. within holds a distance as
// positive thousandths (0.5 reads 500) and a share as negative tenths of a percent (10% reads
// -100, the unsaid 5% reads -50). The axis is 255 unless symmetric names one, with y reading 1.
Values expectOf(const Hull& h) {
  const Expectation& e = h.expects[0];
  return {h.expectCount, e.what, e.axis, e.a, e.b, e.c, e.within, e.role, e.offset};
}

// One unit of direction in socket vectors: the default forward is (0, 0, -kQ) and the default up
// is (0, kQ, 0).
constexpr i64 kQ = 16384;

}  // namespace

// Each case gives a plan, the message it should leave (null for none), the line that message names
// (0 for none), and optionally a flattening function with the values it should yield. Past a
// limit, the message names the first line too many and earlier items are kept: 160 parts, 256
// points, 8 greebles, 32 sockets, 8 expects. "up right back" faces back with its up toward right,
// while up alone before an option faces up.
const std::vector<HullCase> kPartCases = {
    // Boxes and wedges.
    {"a box",
     "colour 112233\nbox 1 2 3 4 5 6 bevel 0.1",
     nullptr,
     0,
     [](const Hull& h) {
       // Position and size are in thousandths of a metre: x 1 reads 1000, and bevel 0.1 reads 100.
       const Part& p = h.parts[0];
       return Values{p.shape, p.colour, p.x, p.y, p.z, p.w, p.h, p.d, p.bevel, p.offset};
     },
     {kBox, 2, 1000, 2000, 3000, 4000, 5000, 6000, 100, 14}},
    {"a wedge falls forward unless told",
     "wedge 0 0 0 1 1 1",
     nullptr,
     0,
     shapeOf,
     {1, kWedge, 0, 0, 1000, 1000, 1000, 0}},
    {"a wedge falls toward left",
     "add wedge 0 0 0 1 1 1 toward left bevel 0.1",
     nullptr,
     0,
     shapeOf,
     {1, kWedge, 0, 2, 1000, 1000, 1000, 100}},
    {"a box falls toward nothing", "box 0 0 0 1 1 1 toward left", "after a box's size: bevel", 1},
    {"a wedge falls only level", "wedge 0 0 0 1 1 1 toward up",
     "a wedge falls toward forward, back, left or right", 1},
    {"a wedge option of no such name", "wedge 0 0 0 1 1 1 spin",
     "after a wedge's size: toward or bevel", 1},
    {"a box without its depth", "box 0 0 0 1 1", "it takes x y z (its middle) and w h d (its size)",
     1},
    {"a box bevel without how much", "box 0 0 0 1 1 1 bevel", "bevel takes how much", 1},
    {"a box less than nothing",
     "box 0 0 0 1 -1 1",
     "a size can't be less than nothing",
     1,
     [](const Hull& h) { return Values{h.partCount}; },
     {0}},
    {"a cut box", "cut box 0 0 0 1 1 1", nullptr, 0, shapeOf, {1, kBox, 1, 0, 1000, 1000, 1000, 0}},
    {"the 161st part",
     repeated(161, [](int) { return "box 0 0 0 1 1 1"; }),
     "too many parts for one shape",
     161,
     [](const Hull& h) { return Values{h.partCount}; },
     {160}},

    // Cylinders.
    {"a cylinder along z",
     "cyl 0 0 0 1 2",
     nullptr,
     0,
     shapeOf,
     {1, kCyl, 0, 2, 1000, 1000, 2000, 0}},
    {"a cone along x",
     "cyl 0 0 0 1 2 x to 0",
     nullptr,
     0,
     shapeOf,
     {1, kCyl, 0, 0, 1000, 0, 2000, 0}},
    {"a cyl option of no such name", "cyl 0 0 0 1 2 w", "after a cyl's size: x, y or z, or to", 1},
    {"a cyl without its length", "cyl 0 0 0 1", "cyl takes x y z, its diameter and its length", 1},
    {"to without a diameter", "cyl 0 0 0 1 2 to", "to takes its other end's diameter", 1},
    {"a cone to less than nothing", "cyl 0 0 0 1 2 to -1", "a size can't be less than nothing", 1},

    // Extrusions.
    {"an outline given clockwise is kept counter-clockwise",
     "extrude 0 0 0 1 z 0 0 0 1 1 1 1 0",
     nullptr,
     0,
     outlineOf,
     {1, 4, 2, 0, 4, 1000, 0, 1000, 1000, 0, 1000, 0, 0}},
    {"an outline counter-clockwise stays",
     "extrude 0 0 0 1 y 0 0 1 0 0 1",
     nullptr,
     0,
     outlineOf,
     {1, 3, 1, 0, 3, 0, 0, 1000, 0, 0, 1000}},
    {"an outline with no area keeps its points",
     "extrude 0 0 0 1 z 0 0 1 0 2 0",
     "an outline with no area",
     1,
     outlineOf,
     {0, 3}},
    {"an outline of two points", "extrude 0 0 0 1 z 0 0 1 0",
     "an outline takes three points at least, u v each", 1},
    {"an outline of an odd count", "extrude 0 0 0 1 z 0 0 1 0 1 1 0",
     "an outline takes three points at least, u v each", 1},
    {"an outline of words", "extrude 0 0 0 1 z 0 0 1 q",
     "an outline's points are numbers: u v u v ...", 1},
    {"an extrude without an axis", "extrude 0 0 0 1 w 0 0 1 0 1 1",
     "extrude takes x y z, its depth, an axis, then points", 1},
    {"an outline of 17 points",
     "extrude 0 0 0 1 z" +
         spaced(17, [](int i) { return std::to_string(i) + " " + std::to_string(i * i); }),
     "an outline has 16 points at most",
     1,
     outlineOf,
     {0, 16}},
    {"an extrude less than nothing",
     "extrude 0 0 0 -1 z 0 0 1 0 1 1",
     "a size can't be less than nothing",
     1,
     outlineOf,
     {0, 3}},
    {"the shape's 257th point",
     repeated(17,
              [](int) {
                // Each line is one extrusion of 16 points. The 17th line would bring the total
                // past 256, so it is refused, leaving 16 parts and 256 points.
                return "extrude 0 0 0 1 z 0 0 1 0 2 1 3 3 2 4 1 4 0 3 -1 3 -2 2 -3 1 -3 0 -2 -1 "
                       "-1 -1 0 -1 1 -1 2 -1";
              }),
     "too many outline points for one shape",
     17,
     [](const Hull& h) {
       return Values{h.partCount, h.pointCount};
     },
     {16, 256}},

    // Lathes.
    {"a lathe about y",
     "lathe 0 0 0 1 0 1 2",
     nullptr,
     0,
     outlineOf,
     {1, 2, 1, 0, 2, 1000, 0, 1000, 2000}},
    {"a lathe about z",
     "lathe 0 0 0 z 1 0 1 2",
     nullptr,
     0,
     outlineOf,
     {1, 2, 2, 0, 2, 1000, 0, 1000, 2000}},
    {"a lathe all on its axis", "lathe 0 0 0 x 0 0 0 1",
     "a lathe's profile all on its axis makes nothing", 1},
    {"a lathe of one point", "lathe 0 0 0 1 0",
     "a lathe's profile takes two points at least, r h each", 1},
    {"a lathe of an odd count", "lathe 0 0 0 1 0 1",
     "a lathe's profile takes two points at least, r h each", 1},
    {"a lathe inside its axis", "lathe 0 0 0 1 0 -1 1",
     "a lathe's profile can't come in past its axis (how far out is 0 or more)", 1},
    {"a lathe of words", "lathe 0 0 0 1 q",
     "a lathe's profile is numbers: how far out, how far along, ...", 1},
    {"a lathe's axis comes first", "lathe 0 0 0 1 0 y 1",
     "a lathe's profile is numbers: how far out, how far along, ...", 1},
    {"a lathe without its middle", "lathe 0 0",
     "lathe takes x y z, an axis if it isn't y, then its profile: r h r h ...", 1},
    {"a profile of 17 points",
     "lathe 0 0 0" + spaced(17, [](int i) { return "1 " + std::to_string(i); }),
     "a profile has 16 points at most", 1},

    // Wings.
    {"a wing's defaults",
     "wing 0 0 0 2 1",
     nullptr,
     0,
     wingOf,
     {1, 2000, 1000, 1000, 120, 0, 0, 0}},
    {"a thin wing",
     "wing 0 0 0 2 1 thick 0.05 to 0.5 camber 0.1",
     nullptr,
     0,
     wingOf,
     {1, 2000, 1000, 500, 50, 100, 0, 0}},
    {"sweep and dihedral in turn fractions",
     "wing 0 0 0 2 1 sweep 30 dihedral -60",
     nullptr,
     0,
     wingOf,
     {1, 2000, 1000, 1000, 120, 0, 5461, -10922}},
    {"a wing too thick", "wing 0 0 0 2 1 thick 0.5",
     "thick takes its thickness, a share of its chord: 0.06 to 0.4 (0.12 if unsaid)", 1},
    {"a wing of no thickness", "wing 0 0 0 2 1 thick 0",
     "thick takes its thickness, a share of its chord: 0.06 to 0.4 (0.12 if unsaid)", 1},
    {"a wing too curved", "wing 0 0 0 2 1 camber 0.2",
     "camber takes how curved, a share of its chord: 0 to 0.1 (0.02 a plane's)", 1},
    {"a wing swept too far", "wing 0 0 0 2 1 sweep -61", "sweep takes degrees back, -60 to 60", 1},
    {"a wing raised too far", "wing 0 0 0 2 1 dihedral 60.001",
     "dihedral takes degrees up, -60 to 60", 1},
    {"a tip without a chord", "wing 0 0 0 2 1 to", "to takes its tip's chord", 1},
    {"a wing option of no such name", "wing 0 0 0 2 1 flaps",
     "after a wing's span and chord: to, thick, camber, sweep or dihedral", 1},
    {"a wing without its chord", "wing 0 0 0 2",
     "wing takes x y z (its root's leading edge), its span and its chord", 1},

    // Greebles.
    {"a greeble's defaults take the trim",
     "trim 010203\ngreeble all",
     nullptr,
     0,
     greebleOf,
     {1, kAll, 2, 1, 500}},
    {"a greeble's density is clamped",
     "greeble top seed 5 density 2",
     nullptr,
     0,
     greebleOf,
     {1, kTop, 1, 5, 1000}},
    {"a greeble's density below nothing",
     "greeble sides density -1 seed -3",
     nullptr,
     0,
     greebleOf,
     {1, kSides, 1, -3, 0}},
    {"a seed without a number", "greeble all seed", "after greeble's where: seed N, density 0 to 1",
     1},
    {"a seed of a half", "greeble bottom seed 1.5", "after greeble's where: seed N, density 0 to 1",
     1},
    {"a greeble option of no such name", "greeble all bumpy",
     "after greeble's where: seed N, density 0 to 1", 1},
    {"a greeble without where", "greeble", "greeble takes where: top, bottom, sides or all", 1},
    {"a greeble of no such where", "greeble middle",
     "greeble takes where: top, bottom, sides or all", 1},
    {"the 9th greeble",
     repeated(9, [](int) { return "greeble all"; }),
     "too many greebles for one shape (8 at most)",
     9,
     [](const Hull& h) { return Values{h.greebleCount}; },
     {8}},

    // Sockets.
    {"a socket's defaults",
     "socket gun 1 2 3",
     nullptr,
     0,
     socketOf,
     {1, fnv1a("gun"), fnv1a("gun"), 1000, 2000, 3000, 0, 0, -kQ, 0, kQ, 0}},
    {"a socket for a role",
     "socket gun 0 0 0 for hardpoint",
     nullptr,
     0,
     socketOf,
     {1, fnv1a("gun"), fnv1a("hardpoint"), 0, 0, 0, 0, 0, -kQ, 0, kQ, 0}},
    {"a socket facing up has forward as its up",
     "socket top 0 1 0 up",
     nullptr,
     0,
     socketOf,
     {1, fnv1a("top"), fnv1a("top"), 0, 1000, 0, 0, kQ, 0, 0, 0, -kQ}},
    {"a socket facing down",
     "socket s 0 0 0 down",
     nullptr,
     0,
     socketOf,
     {1, fnv1a("s"), fnv1a("s"), 0, 0, 0, 0, -kQ, 0, 0, 0, -kQ}},
    {"an up along the facing axis gives way to up",
     "socket s 0 0 0 left up left",
     nullptr,
     0,
     socketOf,
     {1, fnv1a("s"), fnv1a("s"), 0, 0, 0, -kQ, 0, 0, 0, kQ, 0}},
    {"up and a way is the up way",
     "socket s 0 0 0 up right back",
     nullptr,
     0,
     socketOf,
     {1, fnv1a("s"), fnv1a("s"), 0, 0, 0, 0, 0, kQ, kQ, 0, 0}},
    {"up before an option faces up",
     "socket s 0 0 0 up for seat",
     nullptr,
     0,
     socketOf,
     {1, fnv1a("s"), fnv1a("seat"), 0, 0, 0, 0, kQ, 0, 0, 0, -kQ}},
    {"a socket for nothing", "socket gun 0 0 0 for",
     "for takes what the socket's for: thrust, wheel, hardpoint, seat, leg, light...", 1},
    {"a socket facing sideways", "socket gun 0 0 0 sideways",
     "a socket's way: forward, back, left, right, up or down (then up and one of those)", 1},
    {"a socket named 1", "socket 1 2 3", "socket takes a name, then x y z", 1},
    {"a socket without a name", "socket", "socket takes a name, then x y z", 1},
    {"the 33rd socket",
     repeated(33, [](int i) { return "socket s" + std::to_string(i) + " 0 0 0"; }),
     "too many sockets for one shape (32 at most)",
     33,
     [](const Hull& h) { return Values{h.socketCount}; },
     {32}},

    // Expectations.
    {"expect a size within a share",
     "\nexpect size 2 - 3 within 10%",
     nullptr,
     0,
     expectOf,
     {1, kExpectSize, 255, 2000, -1, 3000, -100, 0, 1}},
    {"expect a size within 5% unless told",
     "expect size 1 1 1",
     nullptr,
     0,
     expectOf,
     {1, kExpectSize, 255, 1000, 1000, 1000, -50, 0, 0}},
    {"expect a size within a distance",
     "expect size - - - within 0.5",
     nullptr,
     0,
     expectOf,
     {1, kExpectSize, 255, -1, -1, -1, 500, 0, 0}},
    {"expect sockets for a role",
     "expect sockets 4 for wheel",
     nullptr,
     0,
     expectOf,
     {1, kExpectSockets, 255, 4, 0, 0, -50, fnv1a("wheel"), 0}},
    {"expect pieces",
     "expect pieces 3",
     nullptr,
     0,
     expectOf,
     {1, kExpectPieces, 255, 3, 0, 0, -50, 0, 0}},
    {"expect ground reads no further",
     "expect ground and more",
     nullptr,
     0,
     expectOf,
     {1, kExpectGround, 255, 0, 0, 0, -50, 0, 0}},
    {"expect symmetric",
     "expect symmetric y",
     nullptr,
     0,
     expectOf,
     {1, kExpectSymmetric, 1, 0, 0, 0, -50, 0, 0}},
    {"expect inside a block", "rep 2 0 0 0\nexpect ground\nend",
     "expect goes outside mirror, flip, radial and rep: it's of the whole", 2},
    {"expect pieces for a role", "expect pieces 3 for wheel",
     "after expect sockets' count: for ROLE", 1},
    {"expect pieces of none", "expect pieces", "expect pieces takes how many", 1},
    {"expect sockets of a negative count", "expect sockets -1", "expect sockets takes how many", 1},
    {"expect sockets for nothing", "expect sockets 1 for", "after expect sockets' count: for ROLE",
     1},
    {"expect sockets and more", "expect sockets 1 wheel", "after expect sockets' count: for ROLE",
     1},
    {"expect a size of two", "expect size 1 1", "expect size takes w h d (- for any)", 1},
    {"expect a negative size", "expect size 1 -1 1", "expect size takes w h d (- for any)", 1},
    {"within nothing", "expect size 1 1 1 within",
     "after expect size's w h d: within, a distance or a share (5%)", 1},
    {"after a size, no such word", "expect size 1 1 1 about 2",
     "after expect size's w h d: within, a distance or a share (5%)", 1},
    {"within no share", "expect size 1 1 1 within x%", "within takes a distance or a share (5%)",
     1},
    {"within a negative distance", "expect size 1 1 1 within -1",
     "within takes a distance or a share (5%)", 1},
    {"expect symmetric without an axis", "expect symmetric", "expect symmetric takes x, y or z", 1},
    {"expect nothing", "expect", "expect takes size, pieces, sockets, ground or symmetric", 1},
    {"expect colour", "expect colour", "expect takes size, pieces, sockets, ground or symmetric",
     1},
    {"the 9th expect",
     repeated(9, [](int) { return "expect ground"; }),
     "8 expects at most",
     9,
     [](const Hull& h) { return Values{h.expectCount}; },
     {8}},
};

TEST(HullParts, reads_the_part_cases) {
  // Runs the whole table through the shared case checker.
  expectCases(kPartCases);
}

}  // namespace vk::hulltext::testing
