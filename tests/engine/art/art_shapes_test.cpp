// Shape lines: path data, the shorthand shapes, style words, paints, gradient stops and
// colours. The view -16 -16 16 16 makes board units the art's own with y turned up, so the
// expected points are written in art units.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/art/art_read.h"
#include "engine/core/hash.h"
#include "tests/support/art_texts.h"

namespace vk::drawing {
namespace {

using fixtures::Art;

// One shape's segments as letters and its points back in art units, so a case can be written as it
// reads in the text.
struct Outline {
  std::string kinds;       // a letter a segment: M L Q C A Z
  std::vector<double> xy;  // every point of the shape's run, in art units, y down
};

// Reads one shape line in a view where a board unit is an art unit.
const Problem& readShape(Art& art, const std::string& line) {
  return art.read(("view -16 -16 16 16\n" + line).c_str());
}

// Walks the shape's own slice of the segment and point tables. Each kind indexes "MLQCAZ". Each
// point is divided by 4096 and y is negated back to y down.
Outline outlineOf(const DrawingState& s, int shape) {
  Outline out;
  const Shape& sh = s.shapes[shape];
  for (int i = 0; i < sh.segmentCount; ++i)
    out.kinds += "MLQCAZ"[s.segments[sh.firstSegment + i].kind];
  for (int i = 0; i < sh.pointCount; ++i) {
    out.xy.push_back(s.pointX[sh.firstPoint + i] / 4096.0);
    out.xy.push_back(-s.pointY[sh.firstPoint + i] / 4096.0);
  }
  return out;
}

TEST(ArtPaths, read_commands_repeats_and_relative_forms) {
  struct Case {
    const char* data;
    const char* kinds;
    std::vector<double> xy;
  };
  // Numbers after M repeat as L. A path may open without M, starting at 0,0. After Z, a new M
  // appears at the subpath's start, and a second Z adds nothing. ".5.5" splits into two numbers.
  // Arc flags may be packed, as "1110" gives 1, 1 and x 10. Empty data gives no segments.
  const Case cases[] = {
      {"M0 0 10 0 10 10z", "MLLZ", {0, 0, 10, 0, 10, 10}},
      {"L 10 10", "ML", {0, 0, 10, 10}},
      {"M 0 0 L 5 0 Z l 5 5", "MLZML", {0, 0, 5, 0, 0, 0, 5, 5}},
      {"M10,20L30-5", "ML", {10, 20, 30, -5}},
      {"M0 0 L.5.5", "ML", {0, 0, 0.5, 0.5}},
      {"m 1 1 2 2", "ML", {1, 1, 3, 3}},
      {"M 1 1 H 5 V 5 h -2 v -2", "MLLLL", {1, 1, 5, 1, 5, 5, 3, 5, 3, 3}},
      {"M0 0 Z Z m1 1 z", "MZMZ", {0, 0, 1, 1}},
      // S after L takes the pen as its first control, after C the reflected one.
      {"M 0 0 L 10 0 S 20 10 30 0", "MLC", {0, 0, 10, 0, 10, 0, 20, 10, 30, 0}},
      {"M0 0 C 0 10 10 10 10 0 s 10 -10 10 0",
       "MCC",
       {0, 0, 0, 10, 10, 10, 10, 0, 10, -10, 20, -10, 20, 0}},
      // T after C takes the pen as its control, after Q the reflected one.
      {"M0 0 C 1 1 2 2 3 3 T 5 5", "MCQ", {0, 0, 1, 1, 2, 2, 3, 3, 3, 3, 5, 5}},
      {"M0 0 q 5 10 10 0 t 10 0 T 30 0",
       "MQQQ",
       {0, 0, 5, 10, 10, 0, 15, -10, 20, 0, 25, 10, 30, 0}},
      {"a5 5 0 1110 10", "MA", {0, 0, 10, 10}},
      {"M1e1 0 A 1 1 0 0 0 -1e1 0", "MA", {10, 0, -10, 0}},
      {"", "", {}},
  };
  Art art;
  for (const Case& c : cases) {
    // " fill red" is added so every case is a complete shape line. On failure the message is
    // printed.
    ASSERT_EQ(readShape(art, std::string("path ") + c.data + " fill red").message, nullptr)
        << c.data << ": " << art.message();
    const Outline outline = outlineOf(*art, 0);
    EXPECT_EQ(outline.kinds, c.kinds) << c.data;
    EXPECT_EQ(outline.xy, c.xy) << c.data;
    // isPath is 1 for path lines and 0 for the shorthands.
    EXPECT_EQ(art->shapes[0].isPath, 1) << c.data;
    EXPECT_EQ(fixtures::artRulesBroken(*art, art.problem), "") << c.data;
  }
}

TEST(ArtPaths, keep_an_arcs_radii_and_turn_its_angle_and_sweep_for_y_up) {
  Art art;
  // A negative radius is stored as its size. The rotation is negated and the sweep flipped,
  // because y turns up.
  ASSERT_EQ(readShape(art, "path M 0 0 a5 -3 30 1110 10").message, nullptr);
  ASSERT_EQ(art->arcCount, 1);
  const Arc& arc = art->arcs[0];
  EXPECT_EQ(arc.rx, 5 * kOne);
  EXPECT_EQ(arc.ry, 3 * kOne);
  EXPECT_EQ(arc.rotation, -30 * kOne);
  EXPECT_EQ(arc.large, 1);
  EXPECT_EQ(arc.sweep, 0);  // written 1
  // Segment 0 is the M, so the arc is segment 1, indexing the arc table.
  EXPECT_EQ(art->segments[1].arc, 0);
  // The box takes the arc's end widened by its larger radius.
  const Num box[4] = {0, -15 * kOne, 15 * kOne, 0};
  for (int k = 0; k < 4; ++k) EXPECT_EQ(art->shapes[0].box[k], box[k]) << k;
}

TEST(ArtPaths, report_what_is_wrong_with_their_data) {
  struct Case {
    const char* data;
    const char* message;
  };
  // A letter where a number is due is refused, and so is text after data. A '#' after path data is
  // not a comment: its words are taken as more path data.
  const Case cases[] = {
      {"M 0 0 L 1 1 Z 2 2", "a path begins with M"},
      {"10 10", "a path begins with M"},
      {"M 0 0 X 1", "a path's letters: M L H V C S Q T A Z"},
      {"M 0 0 e", "a path's letters: M L H V C S Q T A Z"},
      {"M 0", "a path's numbers"},
      {"M 0 0 C 1 1 2 2", "a path's numbers"},
      {"M 0 0 A 5 5 0 2 0 1 1", "an arc's flags: 0 or 1"},
      {"M 0 0 A 5 5 0 1", "an arc's flags: 0 or 1"},
      // A comment after the data is read as data.
      {"M 0 0 L 1 1 # a note", "a path's numbers"},
      {"M 0 0 Z # a note", "a path begins with M"},
      {"M 0 0 L 1 1 # see fill", "a path's numbers"},
  };
  Art art;
  for (const Case& c : cases) {
    const Problem& problem = readShape(art, std::string("path ") + c.data);
    EXPECT_EQ(art.message(), c.message) << c.data;
    // Every failure falls on the shape's line, 2.
    EXPECT_EQ(problem.line, 2) << c.data;
  }
}

TEST(ArtShorthands, outline_their_forms) {
  struct Case {
    const char* line;
    std::string kinds;
    std::vector<double> firstPoints;  // the start of the run
  };
  // Negative sizes are taken as their size, so rect 10 10 -4 -6 starts at its top-left (6,4). The
  // corner radius is cut to half the shorter side, 2, and 0 or below gives a plain rect. Polygon
  // sides below 3 become 3, 4.9 truncates to 4, and 100 is held at 64. A star of 5 points has 10
  // vertices. poly closes with Z; line does not.
  const Case cases[] = {
      {"rect 10 10 -4 -6", "MLLLZ", {6, 4, 10, 4, 10, 10, 6, 10}},
      // A corner radius above half the shorter side is cut to that half.
      {"rect 0 0 10 4 round 5", "MLCLCLCLCZ", {2, 0, 8, 0}},
      {"rect 0 0 10 4 round 0", "MLLLZ", {0, 0, 10, 0}},
      {"rect 0 0 10 4 round -1", "MLLLZ", {0, 0, 10, 0}},
      {"circle 1 1 -2", "MCCCCZ", {3, 1, 3, 1 + 4524 / 4096.0}},
      {"ellipse 0 0 4 2", "MCCCCZ", {4, 0}},
      {"poly 0 0 5 5", "MLZ", {0, 0, 5, 5}},
      {"line 0 0 1 1 2 0", "MLL", {0, 0, 1, 1, 2, 0}},
      // Vertex 0 straight above the centre, y down.
      {"polygon 0 0 10 2", "MLLZ", {0, -10}},
      {"polygon 0 0 10 4.9", "MLLLZ", {0, -10}},
      {"polygon 0 0 10 100", "ML" + std::string(62, 'L') + "Z", {0, -10}},
      {"star 1 1 10 4 5", "MLLLLLLLLLZ", {1, -9}},
  };
  Art art;
  for (const Case& c : cases) {
    ASSERT_EQ(readShape(art, c.line).message, nullptr) << c.line << ": " << art.message();
    const Outline outline = outlineOf(*art, 0);
    EXPECT_EQ(outline.kinds, c.kinds) << c.line;
    EXPECT_EQ(art->shapes[0].isPath, 0) << c.line;
    // Only each run's first coordinates are compared, so the check needs at least that many.
    ASSERT_GE(outline.xy.size(), c.firstPoints.size()) << c.line;
    for (std::size_t i = 0; i < c.firstPoints.size(); ++i)
      EXPECT_EQ(outline.xy[i], c.firstPoints[i]) << c.line << " coordinate " << i;
  }
}

// Sums of numbers near the ends of their range (relative steps, reflections, corners) are
// taken in 64 bits and held at the range's ends rather than wrapped.
TEST(ArtShapes, sums_past_the_numbers_range_hold_at_its_ends) {
  struct Case {
    const char* line;
    int point;  // in the shape's run
    Num x, y;   // art units
  };
  // The view nearly fills the number range. 500000 plus 500000 passes kNumMax and holds there. The
  // reflection is 2·500000 − (−500000) = 1500000. The rect's lower edge is −500000 − 400000.
  // Polygon vertex 3, the leftmost, lies a radius left of −500000.
  const Case cases[] = {
      {"path M 500000 0 l 500000 0", 1, kNumMax, 0},
      {"path M 0 -500000 v -500000", 1, 0, -kNumMax},
      {"path M 0 0 C 0 0 -500000 0 500000 0 S 0 0 0 0", 4, kNumMax, 0},  // the reflection
      {"rect 500000 -500000 400000 -400000", 0, 500000 * kOne, -kNumMax},
      {"circle 500000 0 300000", 0, kNumMax, 0},
      {"polygon -500000 0 500000 4", 3, -kNumMax, 0},
  };
  Art art;
  for (const Case& c : cases) {
    ASSERT_EQ(
        art.read((std::string("view -524287 -524287 524287 524287\n") + c.line).c_str()).message,
        nullptr)
        << c.line << ": " << art.message();
    // The expected point is converted through the stored view, just as the reader converts, so
    // only the holding at the range's ends is tested.
    Conv conv;
    conv.setView(art->view);
    Num x, y;
    conv.point(c.x, c.y, x, y);
    const int at = art->shapes[0].firstPoint + c.point;
    EXPECT_EQ(art->pointX[at], x) << c.line;
    EXPECT_EQ(art->pointY[at], y) << c.line;
  }
}

TEST(ArtShorthands, place_vertices_clockwise_at_their_radii) {
  Art art;
  // A negative inner radius is taken as 4. Vertices alternate between radius 10 and radius 4.
  ASSERT_EQ(readShape(art, "star 0 0 10 -4 5").message, nullptr);
  const Outline star = outlineOf(*art, 0);
  ASSERT_EQ(star.xy.size(), 20u);
  for (int k = 0; k < 10; ++k) {
    const double x = star.xy[2 * k], y = star.xy[2 * k + 1];
    const double r = k % 2 ? 4 : 10;
    // The tolerance on the squared radius allows for rounding to board units.
    EXPECT_NEAR(x * x + y * y, r * r, 0.1 * r) << "vertex " << k;
  }
  // Clockwise as the art is seen: the second vertex lies right of the first and below it.
  EXPECT_GT(star.xy[2], 0);
  EXPECT_GT(star.xy[3], star.xy[1]);
}

// A number after a full form is not taken and reads as an unknown style word.
TEST(ArtShorthands, report_their_forms_and_take_no_extra_number) {
  struct Case {
    const char* line;
    const char* message;
  };
  const Case cases[] = {
      {"rect 0 0 10", "rect X Y W H [round R]"},
      {"rect 0 0 10 4 round", "rect X Y W H [round R]"},
      {"rect 0 0 10 4 round r", "rect X Y W H [round R]"},
      {"rect 0 0 10 4 5",
       "a shape's words: fill, stroke, width, join, cap, miter, trim, clip, "
       "evenodd, bind, reach, opacity, as"},
      {"circle 0 0", "circle CX CY R"},
      {"circle 0 0 1px", "circle CX CY R"},
      {"ellipse 0 0 1", "ellipse CX CY RX RY"},
      {"line 0 0", "a line or poly: x y x y ..."},
      {"poly", "a line or poly: x y x y ..."},
      {"line 0 0 1", "points come in pairs: x y"},
      {"poly 0", "points come in pairs: x y"},
      {"polygon 0 0 10", "polygon CX CY R SIDES"},
      {"star 0 0 10 4", "star CX CY R INNER POINTS"},
  };
  Art art;
  for (const Case& c : cases) {
    readShape(art, c.line);
    EXPECT_EQ(art.message(), c.message) << c.line;
  }
}

TEST(ArtShapes, belong_to_root_before_any_part) {
  Art art;
  // Shapes before any part go to a node named "root" with no parent and no given origin. A bone
  // line after a part leaves the shapes with that part.
  ASSERT_EQ(readShape(art,
                      "circle 0 0 1\npart a\ncircle 0 0 1\nbone b from 0 0 to 1 1\n"
                      "circle 0 0 1")
                .message,
            nullptr);
  ASSERT_EQ(art->nodeCount, 3);
  EXPECT_EQ(art->nodes[0].name, fnv1a("root"));
  EXPECT_EQ(art->nodes[0].parent, -1);
  EXPECT_EQ(art->nodes[0].originGiven, 0);
  EXPECT_EQ(art->shapes[0].part, 0);
  EXPECT_EQ(art->shapes[1].part, 1);
  EXPECT_EQ(art->shapes[2].part, 1);  // a bone line does not change the part
}

TEST(ArtStyles, read_their_words) {
  Art art;
  // Style words apply in order, so the last one said wins, as with "evenodd nonzero". A '#' after
  // a shape ends the line.
  ASSERT_EQ(readShape(art,
                      "bone b from 0 0 to 1 1\nbone c parent b to 2 2\npart p\n"
                      "circle 0 0 1 stroke red 2 join round cap square miter 0.5 "
                      "trim 0.1 2 -0.5 clip p evenodd bind b bind c reach -2 "
                      "opacity 2 as head\n"
                      "circle 0 0 1 width -3 trim 0 0.5 evenodd nonzero opacity -1 "
                      "fill none stroke none\n"
                      "circle 0 0 1 # only a comment after it")
                .message,
            nullptr)
      << art.message();
  const Shape& a = art->shapes[0];
  EXPECT_EQ(a.fill.kind, kPaintNone);  // a stroke said: no black fill
  EXPECT_EQ(a.stroke.kind, kPaintColour);
  // A number right after the stroke colour is read as the width 2.
  EXPECT_EQ(std::vector<int>(a.stroke.colour, a.stroke.colour + 4),
            (std::vector<int>{220, 40, 40, 255}));
  EXPECT_EQ(a.width, 2 * kOne);
  EXPECT_EQ(a.join, kJoinRound);
  EXPECT_EQ(a.cap, kCapSquare);
  // A miter limit below 1 is raised to 1.
  EXPECT_EQ(a.miterLimit, kOne);
  // 0.1 times 4096 is 409.6, which rounds to 410. The end 2 is held at kOne, and the offset stays
  // negative.
  EXPECT_EQ(a.trimStart, 410);
  EXPECT_EQ(a.trimEnd, kOne);
  EXPECT_EQ(a.trimOffset, -kOne / 2);
  EXPECT_EQ(a.clipName, fnv1a("p"));
  // The index of p among the nodes b, c and p.
  EXPECT_EQ(a.clip, 2);
  EXPECT_EQ(a.evenOdd, 1);
  // Two bind words add to one list in order.
  ASSERT_EQ(a.boundBoneCount, 2);
  EXPECT_EQ(a.boundBones[0], 0);
  EXPECT_EQ(a.boundBones[1], 1);
  // A negative reach or width is taken as its size.
  EXPECT_EQ(a.reach, 2 * kOne);
  EXPECT_EQ(a.opacity, kOne);
  EXPECT_EQ(a.name, fnv1a("head"));

  const Shape& b = art->shapes[1];
  EXPECT_EQ(b.fill.kind, kPaintNone);
  EXPECT_EQ(b.stroke.kind, kPaintNone);
  EXPECT_EQ(b.width, 3 * kOne);
  EXPECT_EQ(b.trimOffset, 0);
  EXPECT_EQ(b.evenOdd, 0);
  EXPECT_EQ(b.opacity, 0);
  // A shape with no clip holds -1.
  EXPECT_EQ(b.clip, -1);

  const Shape& c = art->shapes[2];  // the defaults, filled black
  EXPECT_EQ(c.fill.kind, kPaintColour);
  EXPECT_EQ(std::vector<int>(c.fill.colour, c.fill.colour + 4), (std::vector<int>{0, 0, 0, 255}));
  EXPECT_EQ(c.stroke.kind, kPaintNone);
  EXPECT_EQ(c.width, kOne);
  EXPECT_EQ(c.miterLimit, 4 * kOne);
  EXPECT_EQ(c.trimEnd, kOne);
  EXPECT_EQ(c.opacity, kOne);
  EXPECT_EQ(c.name, 0u);
}

TEST(ArtStyles, report_their_problems) {
  const std::string unknown =
      "a shape's words: fill, stroke, width, join, cap, miter, trim, clip, evenodd, bind, reach, "
      "opacity, as";
  struct Case {
    const char* words;
    std::string message;
  };
  // A gradient needs its coordinates and at least one colour. A word that names another style does
  // not count as a colour or a bone. Bones are limited to four per shape, across every bind word.
  const Case cases[] = {
      {"wobble", unknown},
      {"trim 0 1 red", unknown},  // the offset is taken only when it is a number
      {"trim 0.5", "trim START END [OFFSET]"},
      {"width", "width W"},
      {"miter x", "miter LIMIT"},
      {"reach", "reach R"},
      {"opacity high", "opacity 0 to 1"},
      {"join", "join miter, round or bevel"},
      {"join butt", "join miter, round or bevel"},
      {"cap round2", "cap butt, round or square"},
      {"clip", "clip PART"},
      {"as # name", "as NAME"},
      {"bind", "bind BONE [BONE ...]"},
      {"bind fill red", "bind BONE [BONE ...]"},
      {"bind a b c d e", "bind: four bones at most"},
      {"bind a b c bind d e", "bind: four bones at most"},
      {"fill", "a paint: none, a colour, linear or radial"},
      {"stroke # none", "a paint: none, a colour, linear or radial"},
      {"fill #12345", "a paint: none, a colour (#rrggbb), linear or radial"},
      {"fill #ff00gg", "a paint: none, a colour (#rrggbb), linear or radial"},
      {"fill Red", "a paint: none, a colour (#rrggbb), linear or radial"},
      {"fill linear 0 0 1", "linear X1 Y1 X2 Y2 COLOUR [AT] COLOUR [AT]..."},
      {"fill linear 0 0 1 red", "linear X1 Y1 X2 Y2 COLOUR [AT] COLOUR [AT]..."},
      {"fill radial 0 0", "radial CX CY R COLOUR [AT] COLOUR [AT]..."},
      {"fill linear 0 0 1 1", "a gradient's colours"},
      {"fill radial 0 0 1 fill red", "a gradient's colours"},
  };
  Art art;
  for (const Case& c : cases) {
    const Problem& problem = readShape(art, std::string("circle 0 0 1 ") + c.words);
    EXPECT_EQ(art.message(), c.message) << c.words;
    // Problems in a shape's words keep the shape's line, 2.
    EXPECT_EQ(problem.line, 2) << c.words;
  }
}

TEST(ArtPaints, read_colour_words) {
  struct Case {
    const char* word;
    bool colour;
    u8 rgba[4];
  };
  // Short forms double each hex digit, so f is 255 and 8 is 136. Three or six digits leave alpha
  // at 255. Names are lowercase only.
  const Case cases[] = {
      {"#f008", true, {255, 0, 0, 136}},
      {"#ABC", true, {170, 187, 204, 255}},
      {"#0a0B0c", true, {10, 11, 12, 255}},
      {"#11223344", true, {17, 34, 51, 68}},
      {"gray", true, {128, 128, 128, 255}},
      {"magenta", true, {210, 50, 170, 255}},
      {"#12345", false, {}},
      {"#", false, {}},
      {"#1234567", false, {}},
      {"#xyz", false, {}},
      {"Red", false, {}},
      {"redd", false, {}},
  };
  for (const Case& c : cases) {
    // Seeded so an unchanged array could be told from one that was written. It is checked only on
    // success.
    u8 rgba[4] = {1, 2, 3, 4};
    const std::string word = c.word;
    EXPECT_EQ(colourWord(word.data(), static_cast<int>(word.size()), rgba), c.colour) << c.word;
    if (c.colour) {
      EXPECT_EQ(std::vector<int>(rgba, rgba + 4), std::vector<int>(c.rgba, c.rgba + 4)) << c.word;
    }
  }
}

TEST(ArtPaints, place_gradient_stops_not_given) {
  struct Case {
    const char* stops;
    std::vector<Num> positions;
  };
  // A first stop with no place goes to 0 and a last one to 1. Stops between are spread evenly and
  // truncated: three gaps give 1365 and 2730. Given places are held within 0..1, so 2 is 4096. A
  // place below the one before is raised to it, so 0.5 after 0.75 becomes 3072.
  const Case cases[] = {
      {"red blue 0.25 white", {0, 1024, 4096}},
      {"red green blue", {0, 2048, 4096}},
      {"red 0.75 green 0.5", {3072, 3072}},            // raised to the one before
      {"red 0.8 green blue 0.2", {3277, 2048, 2048}},  // placed toward 0.2 as written
      {"red", {0}},
      {"red 0.5", {2048}},
      {"red 2 blue -1 white", {4096, 4096, 4096}},
      {"red green blue yellow 1", {0, 1365, 2730, 4096}},
  };
  Art art;
  for (const Case& c : cases) {
    // A radial stroke follows, to show that its stops come after the fill's in the shared table.
    ASSERT_EQ(readShape(art, std::string("rect 0 0 1 1 fill linear 1 2 3 4 ") + c.stops +
                                 " stroke radial 1 2 -3 black")
                  .message,
              nullptr)
        << c.stops << ": " << art.message();
    const Paint& fill = art->shapes[0].fill;
    ASSERT_EQ(fill.kind, kPaintLinear);
    std::vector<Num> positions;
    for (int i = 0; i < fill.stopCount; ++i)
      positions.push_back(art->stops[fill.firstStop + i].position);
    EXPECT_EQ(positions, c.positions) << c.stops;
    // The stroke's first stop sits right after the fill's last.
    EXPECT_EQ(art->shapes[0].stroke.firstStop, fill.firstStop + fill.stopCount) << c.stops;
  }
}

TEST(ArtPaints, gradients_convert_their_points_and_take_their_first_stops_colour) {
  Art art;
  ASSERT_EQ(readShape(art,
                      "rect 0 0 1 1 fill linear 1 2 3 4 #ff000080 0.5 blue "
                      "stroke radial -1 -2 -3 white 3")
                .message,
            nullptr);
  const Paint& fill = art->shapes[0].fill;
  // Gradient points are converted like shape points, with y turned up.
  EXPECT_EQ(std::vector<Num>({fill.a, fill.b, fill.c, fill.d}),
            std::vector<Num>({kOne, -2 * kOne, 3 * kOne, -4 * kOne}));
  // The paint's own colour takes the first stop's red, green and blue at alpha 255. The stop
  // itself keeps its alpha of 128.
  EXPECT_EQ(std::vector<int>(fill.colour, fill.colour + 4), (std::vector<int>{255, 0, 0, 255}));
  EXPECT_EQ(art->stops[fill.firstStop].colour[3], 128);
  const Paint& stroke = art->shapes[0].stroke;
  EXPECT_EQ(stroke.kind, kPaintRadial);
  // A negative radial radius is taken as its size, 3.
  EXPECT_EQ(std::vector<Num>({stroke.a, stroke.b, stroke.c}),
            std::vector<Num>({-kOne, 2 * kOne, 3 * kOne}));
  // A number after a gradient's last colour is that stop's place, not the stroke's width.
  EXPECT_EQ(art->stops[stroke.firstStop].position, kOne);
  // The width stays at its default of kOne.
  EXPECT_EQ(art->shapes[0].width, kOne);
}

}  // namespace
}  // namespace vk::drawing
