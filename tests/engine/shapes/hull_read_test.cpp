// The hard-surface language: words and numbers, colours, lofts and sections, blocks and their
// copies, the limits, the first mistake and its line, and the baked model's name.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/core/hash.h"
#include "engine/shapes/hull_text.h"
#include "tests/engine/shapes/hull_cases.h"

namespace vk::hulltext::testing {

namespace {

// Gathers every count of the hull, then the low and high corners of its bounds. An empty plan
// still gives a colour count of 2, because the two start colours are present even then (see the
// reset test below).
Values counts(const Hull& h) {
  return {h.sectionCount, h.loftCount,   h.partCount,  h.pointCount,  h.socketCount, h.panelCount,
          h.greebleCount, h.colourCount, h.solidCount, h.expectCount, h.lo[0],       h.lo[1],
          h.lo[2],        h.hi[0],       h.hi[1],      h.hi[2]};
}

// Sizes come back in thousandths of a unit. For example, "section 1 circle 2 up 0.5" gives z 1000,
// w and h 2000, and up 500. A circle given one number is as high as it is wide.
Values firstSection(const Hull& h) {
  const Section& s = h.sections[0];
  return {h.loftCount, h.sectionCount, s.z, s.w, s.h, s.bevel, s.up, s.shape};
}

Values firstPartPlace(const Hull& h) {
  const Part& p = h.parts[0];
  return {h.partCount, p.x, p.y, p.z, p.w, p.h, p.d};
}

Values lofts(const Hull& h) {
  return {h.loftCount, h.sectionCount, h.panelCount};
}

Values partCount(const Hull& h) {
  return {h.partCount};
}

// Socket names are stored hashed, so the cases compare them with fnv1a of the expected text.
Values socketNames(const Hull& h) {
  Values v;
  for (int i = 0; i < h.socketCount; ++i) v.push_back(h.sockets[i].name);
  return v;
}

constexpr const char* kTooDeep =
    "rep 1 0 0 0\nrep 1 0 0 0\nrep 1 0 0 0\nrep 1 0 0 0\nrep 1 0 0 0\nrep 1 0 0 0\n"
    "box 0 0 0 1 1 1\nrep 1 0 0 0\nbox 0 0 0 1 1 1\nend\nend\nend\nend\nend\nend\nend\n";

}  // namespace

const std::vector<HullCase> kLanguageCases = {
    // The empty plan.
    {"an empty plan", "", nullptr, 0, counts, {0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"comments and blank lines only",
     "# a plan\n\n  \t\r\n",
     nullptr,
     0,
     counts,
     {0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0}},

    // Colours.
    {"a colour in either case is one entry",
     "colour D1432F\ncolour d1432f\nbox 0 0 0 1 1 1",
     nullptr,
     0,
     [](const Hull& h) {
       // Hex digits are read in either case, so both lines make one entry: index 2, after the two
       // start colours, with bytes d1, 43 and 2f.
       return Values{h.colourCount, h.parts[0].colour, h.colours[2][0], h.colours[2][1],
                     h.colours[2][2]};
     },
     {3, 2, 0xd1, 0x43, 0x2f}},
    {"the start colour is found again, and words after it are not read",
     "color 484c54\ncolour c4c8ce and more\nbox 0 0 0 1 1 1\ntrim 123456\ngreeble all",
     nullptr,
     0,
     [](const Hull& h) {
       // "color" is read like "colour", and both start colours are matched rather than added. Only
       // trim's 123456 is new, and the greeble takes it as index 2.
       return Values{h.colourCount, h.parts[0].colour, h.greebles[0].colour};
     },
     {3, 0, 2}},
    {"the 15th new colour is refused",
     repeated(15, [](int i) { return "colour 1000" + std::to_string(10 + i); }),
     "too many colours for one shape (16 at most)",
     15,
     [](const Hull& h) { return Values{h.colourCount}; },
     {16}},
    {"a colour is six hex digits", "colour d1432", "a colour is six hex digits, like d1432f", 1},
    {"a colour has no other letters", "trim d1432g", "a colour is six hex digits, like d1432f", 1},

    // Sections and lofts.
    {"a circle with an up",
     "section 1 circle 2 up 0.5\nsection 2 point",
     nullptr,
     0,
     firstSection,
     {1, 2, 1000, 2000, 2000, 0, 500, kCircleSection}},
    {"a circle's height is the next number",
     "section 0 circle 1 2 bevel 0.1\nsection 1 point",
     nullptr,
     0,
     firstSection,
     {1, 2, 0, 1000, 2000, 100, 0, kCircleSection}},
    {"a bevel is cut to half the narrower side",
     "section 0 rect 1 1 bevel 2\nsection 1 point",
     nullptr,
     0,
     firstSection,
     {1, 2, 0, 1000, 1000, 500, 0, kRectSection}},
    {"rounded starts with a quarter bevel",
     "section 0 rounded 1 2\nsection 1 point",
     nullptr,
     0,
     firstSection,
     {1, 2, 0, 1000, 2000, 250, 0, kRoundedSection}},
    {"a loft starts where it is told",
     "loft 1 2 3\nsection 0 point\nsection 1 point\nsmooth 0",
     nullptr,
     0,
     [](const Hull& h) {
       // The loft line's x y z become the spine's translation in thousandths. Its two sections
       // give first 0 and count 2, and smooth 0 is accepted.
       const Loft& l = h.lofts[0];
       return Values{l.xf.t[0], l.xf.t[1], l.xf.t[2], l.first, l.count, l.smooth, l.offset};
     },
     {1000, 2000, 3000, 0, 2, 0, 0}},
    {"a loft takes its colour and the offset of its line",
     "colour 102030\nsection 0 point\nsection 1 point\nsmooth 3.0",
     nullptr,
     0,
     [](const Hull& h) {
       // Without a loft line the loft starts at its first section, so its offset is 14, the length
       // of "colour 102030\n". Smooth 3.0 is taken as the whole number 3, while 2.5 is refused
       // further down.
       return Values{h.lofts[0].colour, h.lofts[0].offset, h.lofts[0].smooth};
     },
     {2, 14, 3}},
    {"two sections at one place",
     "section 1 point\nsection 1 point",
     "each section further back along the spine than the last",
     2,
     lofts,
     {0, 0, 0}},
    {"a loft of one section, at the end",
     "loft\nsection 0 point",
     "a loft needs two sections at least",
     2,
     lofts,
     {0, 0, 0}},
    {"a loft of one section, past the last newline",
     "loft\nsection 0 point\n",
     "a loft needs two sections at least",
     3,
     lofts,
     {0, 0, 0}},
    {"a loft of one section, closed by the next",
     "loft\nsection 0 point\nloft\nsection 0 point\nsection 1 point",
     "a loft needs two sections at least",
     3,
     [](const Hull& h) {
       return Values{h.loftCount, h.sectionCount, h.lofts[0].first};
     },
     {1, 2, 0}},
    {"panel lines go with their dropped loft",
     "section 0 point\npanel 0.5\nloft\nsection 0 point\nsection 1 point\npanel 0.5",
     "a loft needs two sections at least",
     3,
     [](const Hull& h) {
       // The panel line after the dropped loft's section goes with that loft; the one panel left
       // belongs to loft 0.
       return Values{h.loftCount, h.panelCount, h.panels[0].loft};
     },
     {1, 1, 0}},
    {"a section in a block closes the loft outside it",
     "section 0 point\nrep 2 1 0 0\nsection 1 point\nsection 2 point\nend",
     "a loft needs two sections at least",
     3,
     lofts,
     {1, 2, 0}},
    {"each copy of a block lofts its own sections",
     "section 0 point\nsection 1 point\nrep 2 1 0 0\nsection 1 point\nsection 2 point\nend\n"
     "section 5 point\nsection 6 point",
     nullptr,
     0,
     [](const Hull& h) {
       // Sections 0 and 1 form a loft closed by the rep. Each of the rep's two copies lofts
       // sections 1 and 2, the second copy moved 1000 along x. Sections 5 and 6 after the end make
       // the fourth loft, starting at section 2 + 2 + 2 = 6.
       return Values{h.loftCount, h.sectionCount, h.lofts[2].xf.t[0], h.lofts[3].first};
     },
     {4, 8, 1000, 6}},
    {"the 25th loft",
     repeated(25, [](int) { return "loft\nsection 0 point\nsection 1 point"; }),
     "too many lofts for one shape",
     73,
     lofts,
     {24, 48, 0}},
    {"the 129th section",
     repeated(129, [](int i) { return "section " + std::to_string(i) + " point"; }),
     "too many sections for one shape",
     129,
     lofts,
     {1, 128, 0}},
    {"the 17th panel line",
     "section 0 point\nsection 1 point\n" + repeated(17, [](int) { return "panel 0.5"; }),
     "too many panel lines for one shape (16 at most)",
     19,
     lofts,
     {1, 2, 16}},

    // Each mistake of the loft lines, in a table of its own.
    {"loft takes three numbers",
     "loft 1 2",
     "loft takes nothing, or where its spine starts: x y z",
     1,
     lofts,
     {0, 0, 0}},
    {"section without a number", "section x point",
     "section takes where along the spine, then a shape: point, circle, rect or rounded", 1},
    {"section without a shape", "section 1",
     "section takes where along the spine, then a shape: point, circle, rect or rounded", 1},
    {"section of no such shape", "section 1 blob",
     "a section's shape: point, circle, rect or rounded", 1},
    {"circle without a width", "section 1 circle",
     "circle takes how wide (and how high, if it's not round)", 1},
    {"rect without a height", "section 1 rect 1", "rect and rounded take how wide and how high", 1},
    {"bevel without how much", "section 1 rect 1 1 bevel", "bevel takes how much", 1},
    {"up without how far", "section 1 circle 1 up x", "up takes how far", 1},
    {"a section option of no such name", "section 1 circle 1 shiny",
     "after a section's shape: bevel or up", 1},
    {"a section less than nothing", "section 1 rect -1 1", "a size can't be less than nothing", 1},
    {"a negative bevel", "section 1 rect 1 1 bevel -0.1", "a size can't be less than nothing", 1},
    {"smooth without a loft", "smooth 1", "smooth follows a loft's sections", 1},
    {"smooth 4", "section 0 point\nsection 1 point\nsmooth 4",
     "smooth takes how many times: 1 to 3", 3},
    {"smooth 2.5", "section 0 point\nsection 1 point\nsmooth 2.5",
     "smooth takes how many times: 1 to 3", 3},
    {"panel without a loft", "panel 1", "panel follows a loft's sections", 1},
    {"panel without where", "section 0 point\nsection 1 point\npanel",
     "panel takes where along the spine", 3},
    {"smooth in a block, of the loft outside",
     "section 0 point\nsection 1 point\nrep 1 0 0 0\nsmooth 1\nend",
     "smooth follows a loft's sections", 4},

    // Numbers.
    {"decimals past the third are dropped",
     "box 1.23456 +2 -0.0009 1 1 1",
     nullptr,
     0,
     firstPartPlace,
     {1, 1234, 2000, 0, 1000, 1000, 1000}},
    {"a point at either end",
     "box 5. .5 -.25 1 1 1",
     nullptr,
     0,
     firstPartPlace,
     {1, 5000, 500, -250, 1000, 1000, 1000}},
    {"a hundred thousand metres read, then reach too far",
     "box 100001 0 0 1 1 1",
     "it reaches further than 30 m from its origin",
     0,
     firstPartPlace,
     {1, 100001000, 0, 0, 1000, 1000, 1000}},
    {"more than a hundred million digits", "box 100000.001 0 0 1 1 1",
     "it takes x y z (its middle) and w h d (its size)", 1},
    {"past 32 bits in thousandths", "box 2147484 0 0 1 1 1",
     "it takes x y z (its middle) and w h d (its size)", 1},
    {"two points", "box 1.2.3 0 0 1 1 1", "it takes x y z (its middle) and w h d (its size)", 1},
    {"a sign alone", "box - 0 0 1 1 1", "it takes x y z (its middle) and w h d (its size)", 1},
    {"a point alone", "box . 0 0 1 1 1", "it takes x y z (its middle) and w h d (its size)", 1},
    {"an exponent", "box 1e3 0 0 1 1 1", "it takes x y z (its middle) and w h d (its size)", 1},
    {"commas separate words",
     "box 0,0,0 1,1,1",
     nullptr,
     0,
     firstPartPlace,
     {1, 0, 0, 0, 1000, 1000, 1000}},
    {"CR LF reads as LF",
     "box 0 0 0 1 1 1\r\nbox 0 0 0 1 1 2\r\nbogus\r\n",
     "no such command",
     3,
     [](const Hull& h) {
       // The second box's offset is 17, the length of "box 0 0 0 1 1 1\r\n". The carriage return
       // does not spoil its last number, which reads as 2000.
       return Values{h.partCount, h.parts[1].d, h.parts[1].offset};
     },
     {2, 2000, 17}},
    {"a comment ends the words", "box 0 0 0 1 1 1 # bevel", nullptr, 0, partCount, {1}},
    {"a comment inside a word ends it", "socket gun#2 0 0 0", "socket takes a name, then x y z", 1},

    // Commands and blocks.
    {"no such command", "# a comment\n\nboxx 0 0 0 1 1 1", "no such command", 3},
    {"cut takes a part", "cut sphere 0 0 0 1",
     "cut and add take a part: box, wedge, cyl, extrude, lathe or wing", 1},
    {"add takes a part", "add", "cut and add take a part: box, wedge, cyl, extrude, lathe or wing",
     1},
    {"seven nested blocks", kTooDeep, "too deep (6 at most)", 8, partCount, {1}},
    {"a block without an end stops reading",
     "box 0 0 0 1 1 1\nmirror x\nbox 0 0 0 1 1 1\nbogus\nbox 0 0 0 1 1 1\n",
     "this has no end",
     2,
     partCount,
     {1}},
    {"an end with nothing to end",
     "end\nbox 0 0 0 1 1 1",
     "an end with nothing to end",
     1,
     partCount,
     {1}},
    {"too much",
     "box 0 0 0 1 1 1\nrep 64 0 0 0\nrep 64 0 0 0\nrep 64 0 0 0\ncolour d1432f\n"
     "end\nend\nend\nbox 0 0 0 1 1 1",
     "it makes too much",
     5,
     [](const Hull& h) {
       return Values{h.partCount, h.colourCount};
     },
     {1, 3}},
    {"after a mistake no block is read",
     "box 0 0 0 1 1 1\nbox 0 0 0 1 1 1\nbogus\nbox 0 0 0 1 1 1\n\n\n\n\n\nrep 2 0 0 1\n"
     "box 0 0 0 1 1 1\nend\nbox 0 0 0 1 1 1",
     "no such command",
     3,
     partCount,
     {4}},
    {"a block in progress stops at a mistake",
     "rep 3 1 0 0\nbox 0 0 0 1 1 1\nsocket\nend",
     "socket takes a name, then x y z",
     3,
     partCount,
     {1}},
    {"mirror takes an axis",
     "mirror w\nbox 0 0 0 1 1 1\nend",
     "mirror takes x, y or z",
     1,
     partCount,
     {0}},
    {"flip takes an axis", "flip\nend", "flip takes x, y or z", 1},
    {"radial of none", "radial 0\nend", "radial takes how many (1 to 64), and an axis", 1},
    {"radial of 65", "radial 65 y\nend", "radial takes how many (1 to 64), and an axis", 1},
    {"radial of a half", "radial 2.5\nend", "radial takes how many (1 to 64), and an axis", 1},
    {"radial of no axis", "radial 4 w\nend",
     "radial takes how many (1 to 64), and an axis: x, y or z", 1},
    {"rep without dz",
     "rep 3 1 1\nbox 0 0 0 1 1 1\nend",
     "rep takes how many (1 to 64), then dx dy dz",
     1,
     partCount,
     {0}},
    {"rep of 65", "rep 65 1 1 1\nend", "rep takes how many (1 to 64), then dx dy dz", 1},
    {"ends of blocks in comments and nested blocks are matched",
     "rep 2 1 0 0 # end\n  mirror x\n  box 1 0 0 1 1 1\n  end # of mirror\nend\nbox 0 0 0 1 1 1",
     nullptr,
     0,
     partCount,
     {5}},

    // Sockets in copies.
    {"sockets of rep copies",
     "rep 3 0 0 1\nsocket gun 0 0 0\nend",
     nullptr,
     0,
     [](const Hull& h) {
       // Rep copies after the first get .2 and .3 added to their names, while the role keeps the
       // plain name's hash. Each copy sits 1000 further along z.
       Values v;
       for (int i = 0; i < h.socketCount; ++i) {
         v.insert(v.end(), {h.sockets[i].name, h.sockets[i].role, h.sockets[i].position[2]});
       }
       return v;
     },
     {fnv1a("gun"), fnv1a("gun"), 0, fnv1a("gun.2"), fnv1a("gun"), 1000, fnv1a("gun.3"),
      fnv1a("gun"), 2000}},
    {"a mirror round a rep names a socket twice",
     "mirror x\nrep 2 1 0 0\nsocket gun 1 0 0\nend\nend",
     nullptr,
     0,
     [](const Hull& h) {
       // The rep's copies come first, then the mirror's copies of them with .2 added again, so
       // gun.2 is given to two sockets. The mirrored pair has x negated.
       Values v = socketNames(h);
       for (int i = 0; i < h.socketCount; ++i) v.push_back(h.sockets[i].position[0]);
       return v;
     },
     {fnv1a("gun"), fnv1a("gun.2"), fnv1a("gun.2"), fnv1a("gun.2.2"), 1000, 2000, -1000, -2000}},
    {"a flip keeps plain names and mirrors ways",
     "flip x\nsocket gun 1 0 0 left\nend",
     nullptr,
     0,
     [](const Hull& h) {
       // A flip makes no second copy, so there is one socket with its plain name, x negated, and
       // its left way pointing along +x at length 16384.
       const Socket& s = h.sockets[0];
       return Values{h.socketCount, s.name,       s.position[0],
                     s.forward[0],  s.forward[1], s.forward[2]};
     },
     {1, fnv1a("gun"), -1000, 16384, 0, 0}},
    {"radial about y turns z toward x",
     "radial 4 y\nsocket s 0 0 1 back\nend",
     nullptr,
     0,
     [](const Hull& h) {
       // Each quarter turn about y carries z to x. The socket at z 1000 goes to x 1000, then to z
       // -1000, then to x -1000, and its back way turns with it in units of 16384.
       Values v;
       for (int i = 0; i < h.socketCount; ++i) {
         v.insert(v.end(), {h.sockets[i].position[0], h.sockets[i].position[2],
                            h.sockets[i].forward[0], h.sockets[i].forward[2]});
       }
       return v;
     },
     {0, 1000, 0, 16384, 1000, 0, 16384, 0, 0, -1000, 0, -16384, -1000, 0, -16384, 0}},
    {"radial about z by default turns x toward y",
     "radial 2\nsocket s 1 0 0\nend\nradial 4\n"
     "socket t 1 0 0\nend",
     nullptr,
     0,
     [](const Hull& h) {
       // Without an axis the turn is about z. The second copy of a half turn puts x 1 at -1000.
       // Socket 3, the second copy of the quarter turn (after the two sockets radial 2 made),
       // lands at y 1000.
       return Values{h.sockets[1].position[0], h.sockets[3].position[1]};
     },
     {-1000, 1000}},
};

TEST(HullText, reads_the_language_cases) {
  expectCases(kLanguageCases);
}

// A second read into the same record clears the earlier part, message and line. A null plan reads
// as an empty one, leaving just the two start colours.
TEST(HullText, a_null_plan_reads_as_empty_and_a_record_is_reset) {
  Hull hull;
  read("box 0 0 0 1 1 1\ncolour 123456\nbogus", hull);
  ASSERT_EQ(hull.partCount, 1);
  read(nullptr, hull);
  EXPECT_EQ(counts(hull), (Values{0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(hull.message, nullptr);
  EXPECT_EQ(hull.line, 0);
  EXPECT_EQ(hull.colours[0][0], 0xc4);
  EXPECT_EQ(hull.colours[1][2], 0x54);
}

TEST(HullText, words_move_past_what_they_refuse) {
  // Commas and tabs separate words, and a # starts a comment that ends the words of the line.
  detail::Words words("box, 1 zz\t3.5 c4C8cE #d1432f\nnext line");
  ASSERT_TRUE(words.next());
  EXPECT_TRUE(words.is("box"));
  int v = 0;
  // number gives thousandths, so 1 reads as 1000.
  EXPECT_TRUE(words.number(v));
  EXPECT_EQ(v, 1000);
  // A refused word is passed all the same and stays for a further look.
  EXPECT_FALSE(words.number(v));
  EXPECT_TRUE(words.is("zz"));
  // whole refuses 3.5, and thousandths then reads 3500 from that same word, which is still the
  // current word afterward.
  EXPECT_FALSE(words.whole(v));
  EXPECT_TRUE(words.thousandths(v));
  EXPECT_EQ(v, 3500);
  EXPECT_TRUE(words.is("3.5"));
  ASSERT_TRUE(words.next());
  u8 rgb[3];
  // hex takes six digits in mixed case.
  ASSERT_TRUE(words.hex(rgb));
  EXPECT_EQ(rgb[0], 0xc4);
  EXPECT_EQ(rgb[2], 0xce);
  // Only a comment is left, so next fails and keeps failing. stop rests at the newline, from which
  // nextLine steps to the following line.
  EXPECT_FALSE(words.next());
  EXPECT_FALSE(words.next());
  EXPECT_EQ(*words.stop, '\n');
  EXPECT_STREQ(words.nextLine(), "next line");

  // With no newline after the last word, nextLine returns the string's terminator.
  detail::Words last("end");
  ASSERT_TRUE(last.next());
  EXPECT_FALSE(last.next());
  EXPECT_EQ(*last.nextLine(), '\0');
}

// An end inside a comment doesn't count, and the mirror's end is matched to the mirror, so
// pastBlock gives the text after the rep's own end. Without a matching end, hasEnd is false and
// pastBlock returns the end of the string.
TEST(HullText, blocks_end_at_their_matching_end) {
  const char* plan = "rep 2 0 0 0\n\n mirror x # end\nend\nend # rep\nbox";
  EXPECT_TRUE(detail::hasEnd(plan));
  EXPECT_STREQ(detail::pastBlock(plan), "box");
  const char* open = "mirror x\nrep 1 0 0 0\nend\n";
  EXPECT_FALSE(detail::hasEnd(open));
  EXPECT_EQ(*detail::pastBlock(open), '\0');
  EXPECT_EQ(detail::pastBlock(open), open + std::string(open).size());
}

// The table holds a quarter wave in 65 entries from 0 to a quarter turn, scaled so that 1 is
// 16384.
TEST(HullText, the_sine_table_is_its_formula) {
  for (int i = 0; i <= 64; ++i) {
    EXPECT_EQ(kSine[i], std::lround(16384 * std::sin(i * M_PI / 128))) << i;
  }
  EXPECT_EQ(kSine[1], 402);
  EXPECT_EQ(kSine[64], 16384);
  struct Case {
    int got, expected;
  };
  // Angles run 65536 to a turn, so 16384 is a quarter and 8192 an eighth (16384 × sin 45° ≈
  // 11585). Angles wrap, so -16384 acts as 49152 and 65536 + 16384 as 16384. The wave is even
  // about a quarter turn.
  const Case cases[] = {
      {sine(0), 0},
      {sine(16384), 16384},
      {sine(49152), -16384},
      {sine(32768), 0},
      {sine(8192), 11585},
      {sine(100), 157},
      {sine(-16384), -16384},
      {sine(65536 + 16384), 16384},
      {cosine(0), 16384},
      {cosine(32768), -16384},
      {sine(16384 + 100), sine(16384 - 100)},
  };
  // &c - cases reports the index of a failing case.
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << &c - cases;
}

// Matrix entries use 16384 as 1, so half scales by 0.5 on its diagonal (entries 0, 4 and 8) and
// moves 10 along x. then applies moved inside half: moved's translation is scaled by half, and
// half's translation is added.
TEST(HullText, transforms_compose_with_rounding) {
  Xf half;
  for (int k = 0; k < 3; ++k) half.m[k * 4] = 8192;
  half.t[0] = 10;
  Xf moved;
  moved.t[0] = 1;
  moved.t[1] = -1;
  moved.t[2] = 3;
  const Xf both = half.then(moved);
  // (8192 x 1 + 8192) >> 14 rounds half up; -8192 + 8192 rounds to 0; 3 halves to 2.
  EXPECT_EQ(both.t[0], 11);
  EXPECT_EQ(both.t[1], 0);
  EXPECT_EQ(both.t[2], 2);
  // 8192 × 8192 >> 14 is 4096, a quarter; off-diagonal entries stay 0.
  EXPECT_EQ(half.then(half).m[0], 4096);
  EXPECT_EQ(half.then(half).m[1], 0);
  // Far translations saturate rather than wrap.
  Xf far;
  // 2000000000 added to itself passes 2147483647, which is where the sum stops.
  far.t[0] = 2000000000;
  EXPECT_EQ(far.then(far).t[0], 2147483647);
}

TEST(HullText, names_the_baked_model_by_the_plan) {
  // The buffer holds "hull-", sixteen hex digits and the terminator.
  char name[22];
  assetName("abc", name);
  EXPECT_STREQ(name, "hull-d26e3b9dfa1015b3");
  assetName("", name);
  EXPECT_STREQ(name, "hull-b203f8391fab5add");
  // A null plan gets the same name as the empty plan.
  assetName(nullptr, name);
  EXPECT_STREQ(name, "hull-b203f8391fab5add");
}

}  // namespace vk::hulltext::testing
