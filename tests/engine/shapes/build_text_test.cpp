// The toy-block plan language: commands, bricks, walls, places (repeats, mirrors, turned defs),
// pictures, cuts, sockets, the limits, the cell size, far fills and the summary of a plan.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/hash.h"
#include "tests/engine/shapes/build_fixture.h"

namespace vk::build::testing {

namespace {

using Values = std::vector<int>;

struct PlanCase {
  const char* what;
  std::string plan;
  const char* message;  // of the writing pass; empty for none
  int line;
  std::function<Values(const Read&)> got;
  Values expected;
};

// Each cell's coordinates in turn, so a mirror on x at 0 of the cell at 0 gives -1 0 0 then 0 0 0.
Values cellList(const Read& r) {
  Values v;
  for (const Cell& c : r.cells()) v.insert(v.end(), c.begin(), c.end());
  return v;
}

// x, w of every block, for bricks along x.
Values bricksAlongX(const Read& r) {
  // Indices 0, 1 and 3 are a piece's x, y and width: a fill 4 wide and 2 high in bricks of 2 gives
  // 0 0 2 and 2 0 2 on the first layer, then 0 1 1, 1 1 2 and 3 1 1 as the second layer starts
  // half a brick back.
  Values v;
  for (const auto& p : r.pieces()) v.insert(v.end(), {p[0], p[1], p[3]});
  return v;
}

Values firstBlock(const Read& r) {
  // A plan that lays nothing gives an empty list rather than indexing an empty one.
  if (r.state.blockCount == 0) return {};
  const auto p = r.pieces()[0];
  return Values(p.begin(), p.end());
}

Values blockCount(const Read& r) {
  return {r.state.blockCount};
}

// The colour count, then the red, green and blue of each; defining r twice leaves one colour
// holding the later value, 0 255 0.
Values colours(const Read& r) {
  Values v = {r.writing.colourCount};
  for (int i = 0; i < r.writing.colourCount; ++i) {
    v.insert(v.end(), {r.state.palette[i][0], r.state.palette[i][1], r.state.palette[i][2]});
  }
  return v;
}

// The count, then for each socket its position in thousandths of a cell (1.5 reads as 1500), its
// forward and up ways, and 1 when its role equals its name, as it does when no `for` is given.
Values sockets(const Read& r) {
  Values v = {r.state.socketCount};
  for (int i = 0; i < r.state.socketCount; ++i) {
    const Socket& s = r.state.sockets[i];
    v.insert(v.end(), {s.x, s.y, s.z, s.forward[0], s.forward[1], s.forward[2], s.up[0], s.up[1],
                       s.up[2], s.role == s.name ? 1 : 0});
  }
  return v;
}

std::string manySockets(int n) {
  std::string plan;
  for (int i = 0; i < n; ++i) plan += "socket s" + std::to_string(i) + " 0 0 0\n";
  return plan;
}

// Worked traces: a mirror keeps the block and adds its reflection, cell x going to 2m - x - 1, so
// z 0 mirrored at 2 lands on 3; rep 3 2 0 0 lays copies at x 0, 2 and 4; a quarter turn makes a
// cell's new x -z - 1 and its new z x, so 0..1 along x becomes -1 0 0 and -1 0 1; a line with an
// undefined colour or a bad axis is still laid.
const std::vector<PlanCase> kCases = {
    {"a colour that is not defined",
     "box 0 0 0 2 1 1 r",
     "no such colour (c name ffffff first)",
     1,
     firstBlock,
     {0, 0, 0, 2, 1, 1, 0, 0, 0, 1}},
    {"a colour defined again", "c r d1432f\nc r 00ff00\n", "", 0, colours, {1, 0, 255, 0}},
    {"hex in either case", "c a D1432F\n", "", 0, colours, {1, 0xd1, 0x43, 0x2f}},
    {"a colour of five digits",
     "c a d1432\n",
     "a colour is six hex digits, like d1432f",
     1,
     colours,
     {0}},
    {"a size of 0",
     "c r ffffff\nbox 0 0 0 0 1 1 r",
     "a size must be 1 or more",
     2,
     blockCount,
     {0}},
    {"a size of 256",
     "c r ffffff\nbox 0 0 0 256 1 1 r",
     "a piece is at most 255 a side (fill makes many)",
     2,
     blockCount,
     {0}},
    {"x 511 is within reach", "c r ffffff\nbox 511 0 0 1 1 1 r", "", 0, cellList, {511, 0, 0}},
    {"x -512 is within reach", "c r ffffff\nbox -512 0 0 1 1 1 r", "", 0, cellList, {-512, 0, 0}},
    {"x 512 is out of reach",
     "c r ffffff\nbox 512 0 0 1 1 1 r",
     "it's further than 512 from the origin",
     2,
     blockCount,
     {0}},
    {"a block reaching past 512",
     "c r ffffff\nbox 500 0 0 13 1 1 r",
     "it's further than 512 from the origin",
     2,
     blockCount,
     {0}},
    {"a fill of bricks of 2 in bond",
     "c r ffffff\nfill 0 0 0 4 2 1 r",
     "",
     0,
     bricksAlongX,
     {0, 0, 2, 2, 0, 2, 0, 1, 1, 1, 1, 2, 3, 1, 1}},
    {"walls of single cells round a middle",
     "c r ffffff\nwalls 0 0 0 3 1 3 r 1",
     "",
     0,
     cellList,
     {0, 0, 0, 0, 0, 1, 0, 0, 2, 1, 0, 0, 1, 0, 2, 2, 0, 0, 2, 0, 1, 2, 0, 2}},
    {"a fill with a size of 0",
     "c r ffffff\nfill 0 0 0 4 0 1 r",
     "a size must be 1 or more",
     2,
     blockCount,
     {0}},
    {"a mirror on x at 0",
     "c r ffffff\nmirror x 0\nbox 0 0 0 1 1 1 r\nend",
     "",
     0,
     cellList,
     {-1, 0, 0, 0, 0, 0}},
    {"a mirror on z at 2",
     "c r ffffff\nmirror z 2\nbox 0 0 0 1 1 1 r\nend",
     "",
     0,
     cellList,
     {0, 0, 0, 0, 0, 3}},
    {"a repeat of 3",
     "c r ffffff\nrep 3 2 0 0\nbox 0 0 0 1 1 1 r\nend",
     "",
     0,
     cellList,
     {0, 0, 0, 2, 0, 0, 4, 0, 0}},
    {"a repeat of 0",
     "c r ffffff\nrep 0 2 0 0\nbox 0 0 0 1 1 1 r\nend\nbox 0 5 0 1 1 1 r",
     "",
     0,
     cellList,
     {0, 5, 0}},
    {"a def used with a quarter turn",
     "c r ffffff\ndef a\nbox 0 0 0 2 1 1 r\nend\nuse a 0 0 0 1",
     "",
     0,
     cellList,
     {-1, 0, 0, -1, 0, 1}},
    {"a def used with -1 turns is three",
     "c r ffffff\ndef a\nbox 0 0 0 2 1 1 r\nend\nuse a 0 0 0 -1",
     "",
     0,
     cellList,
     {0, 0, -2, 0, 0, -1}},
    {"a def that uses itself",
     "c r ffffff\ndef a\nbox 0 0 0 1 1 1 r\nuse a 0 1 0\nend\nuse a 0 0 0",
     "too deep (8 at most)",
     4,
     blockCount,
     {8}},
    {"a use before its def",
     "use a 0 0 0\ndef a\nend",
     "no such def (a def comes before its use)",
     1,
     blockCount,
     {0}},
    {"an end at the top", "end", "an end with nothing to end", 1, blockCount, {0}},
    {"a repeat with no end",
     "c r ffffff\nrep 2 1 0 0\nbox 0 0 0 1 1 1 r",
     "something here has no end",
     3,
     blockCount,
     {2}},
    {"an unknown command", "# note\n\nbrick 0 0 0", "no such command", 3, blockCount, {0}},
    {"a picture upright",
     "c r ffffff\npic 0 0 0\nrr\n.r\nend",
     "",
     0,
     cellList,
     {0, 1, 0, 1, 0, 0, 1, 1, 0}},
    {"a picture flat",
     "c r ffffff\ntop 0 0 0\nrr\n.r\nend",
     "",
     0,
     cellList,
     {0, 0, 0, 1, 0, 0, 1, 0, 1}},
    {"a picture's unknown letter",
     "c r ffffff\npic 0 0 0\nrx\nend",
     "a picture's letter that's no colour (c x ffffff first)",
     3,
     cellList,
     {0, 0, 0}},
    {"a picture with no end",
     "c r ffffff\npic 0 0 0\nr\nr",
     "this picture has no end",
     3,
     cellList,
     {0, 0, 0, 0, 1, 0}},
    {"a cut through a ball",
     "c r ffffff\nball 0 0 0 3 3 3 r\ncut 1 1 1 1 1 1",
     "",
     0,
     firstBlock,
     {0, 0, 0, 3, 3, 3, 3, 0, 0, 0}},
    {"a cut through a box",
     "c r ffffff\nbox 0 0 0 3 1 1 r\ncut 1 0 0 1 1 1",
     "",
     0,
     cellList,
     {0, 0, 0, 2, 0, 0}},
    {"a cut leaves later blocks",
     "c r ffffff\ncut 0 0 0 1 1 1\nbox 0 0 0 1 1 1 r",
     "",
     0,
     cellList,
     {0, 0, 0}},
    {"a socket with a way and a role",
     "socket gun 1.5 2 0 left for hardpoint",
     "",
     0,
     sockets,
     {1, 1500, 2000, 0, -1, 0, 0, 0, 1, 0, 0}},
    {"a socket facing up",
     "socket top 0 0 0 up",
     "",
     0,
     sockets,
     {1, 0, 0, 0, 0, 1, 0, 0, 0, -1, 1}},
    {"a socket's up way",
     "socket s 0 0 0 right up back",
     "",
     0,
     sockets,
     {1, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1}},
    {"a socket turned by its def",
     "def a\nsocket s 1 0 0 forward\nend\nuse a 0 0 0 1",
     "",
     0,
     sockets,
     {1, 0, 0, 1000, 1, 0, 0, 0, 1, 0, 1}},
    {"a socket's bad number",
     "socket s 1.5.5 0 0",
     "socket's x y z are numbers (cells: 1.5 is between two)",
     1,
     sockets,
     {0}},
    {"a socket's bad way",
     "socket s 0 0 0 sideways",
     "a socket's way: forward, back, left, right, up or down",
     1,
     sockets,
     {0}},
    {"a 17th socket",
     manySockets(17),
     "too many sockets for one build (16 at most)",
     17,
     blockCount,
     {0}},
    {"a slope's way turned",
     "c r ffffff\ndef a\nslope 0 0 0 1 1 1 r n\nend\nuse a 0 0 0 1",
     "",
     0,
     firstBlock,
     {-1, 0, 0, 1, 1, 1, 1, 0, 1, 1}},
    {"a slope with no way",
     "c r ffffff\nslope 0 0 0 1 1 1 r",
     "a slope needs a way: n, e, s or w",
     2,
     firstBlock,
     {0, 0, 0, 1, 1, 1, 1, 0, 0, 1}},
    {"a cylinder turned",
     "c r ffffff\ndef a\ncyl 0 0 0 1 1 1 r x\nend\nuse a 0 0 0 1",
     "",
     0,
     firstBlock,
     {-1, 0, 0, 1, 1, 1, 2, 0, 2, 1}},
    {"a cylinder's bad axis",
     "c r ffffff\ncyl 0 0 0 1 1 1 r q",
     "a cylinder's axis: x, y or z",
     2,
     firstBlock,
     {0, 0, 0, 1, 1, 1, 2, 0, 1, 1}},
    {"a number too long",
     "c r ffffff\nbox 1000000000 0 0 1 1 1 r",
     "it takes x y z w h d and a colour",
     2,
     blockCount,
     {0}},
    {"repeats that run too many lines",
     "c r ffffff\nbox 0 0 0 1 1 1 r\nrep 1000 0 0 0\nrep 1000 0 0 0\nc r ffffff\nend\nend",
     "it makes too much",
     5,
     blockCount,
     {1}},
    {"too many blocks",
     "c r ffffff\nrep 9000 0 0 0\nbox 0 0 0 1 1 1 r\nend",
     "too many blocks for one build (use another, or bigger pieces)",
     3,
     blockCount,
     {8192}},
    {"a picture's copies after its letter is made a colour",
     "c r ffffff\nrep 2 0 1 0\npic 0 0 0\nq" + std::string(40, '.') + "\nend\nc q 00ff00\nend",
     "a picture's letter that's no colour (c x ffffff first)",
     4,
     cellList,
     {0, 1, 0}},
    {"copies of a block between blank and comment lines",
     "c r ffffff\nrep 3 2 0 0\n\n  \n# a comment\n" + std::string(40, '\n') +
         "box 0 0 0 1 1 1 r\n\n#\n" + std::string(40, ' ') + "end\n\nbox 0 1 0 1 1 1 q\n",
     "no such colour (c name ffffff first)",
     51,
     cellList,
     {0, 0, 0, 0, 1, 0, 2, 0, 0, 4, 0, 0}},
};

// Every case goes through one Read, which holds a counting pass and a writing pass over the plan;
// the mistake and line checked are the writing pass's.
TEST(BuildText, PlansMakeTheirBlocksAndFirstMistake) {
  for (const PlanCase& c : kCases) {
    SCOPED_TRACE(c.what);
    Read r(c.plan);
    EXPECT_EQ(r.message(r.writing), c.message);
    EXPECT_EQ(r.line(r.writing), c.line);
    // Comparing whole lists also checks how many values came out, so an extra or a missing block
    // fails.
    EXPECT_EQ(c.got(r), c.expected);
    // Both passes count alike.
    EXPECT_EQ(r.counting.pieces, r.writing.pieces);
    EXPECT_EQ(r.counting.cells, r.writing.cells);
  }
}

// Copies of a block read its counted lines only: what lies between them, however long, is read
// once a pass, and so are long words, a socket's words and the rows of a picture whose copies
// make nothing. Read again for every copy, these would take minutes.
TEST(BuildText, CopiesReadOnlyWhatTheyMake) {
  // Blank lines add nothing to `lines`: each of the 100000 copies counts only its colour line and
  // its end, 2 a copy, whatever lies between.
  const std::string blanks(1 << 20, '\n');
  std::string comments;
  // 2^18 comment lines, once inside the inner repeat and once between the inner end and the outer
  // end.
  for (int i = 0; i < (1 << 18); ++i) comments += "# \n";
  std::string dots;
  for (int i = 0; i < (1 << 14); ++i) dots += std::string(63, '.') + "\n";
  std::string farRows;  // a letter at the start of each row, the rest dots
  for (int i = 0; i < 1000; ++i) farRows += "r" + std::string(127, '.') + "\n";
  std::string ups;
  for (int i = 0; i < (1 << 16); ++i) ups += " up";
  struct Case {
    const char* what;
    std::string plan;
    int lines;
    int blocks;
    const char* message;
    int line;
  };
  // Counts traced for the comment case: the colour and outer rep lines, then each of the 1000
  // outer copies reads its inner rep line, the inner end 100 times and its own end, 1 + 100 + 1,
  // and the box comes last.
  const std::vector<Case> cases = {
      {"blank lines", "c r ffffff\nrep 100000 0 0 0\n" + blanks + "c g 00ff00\n" + blanks + "end\n",
       1 + 1 + 100000 * 2, 0, "", 0},
      {"comment lines",
       "c r ffffff\nrep 1000 0 0 0\nrep 100 0 0 0\n" + comments + "end\n" + comments +
           "end\nbox 0 0 0 1 1 1 r\n",
       1 + 1 + 1000 * (1 + 100 + 1) + 1, 1, "", 0},
      {"picture rows", "c r ffffff\nrep 100000 0 0 0\npic 0 0 0\n" + dots + "end\nend\n",
       1 + 1 + 100000 * 2, 0, "", 0},
      {"a picture's copies out of reach",
       "c r ffffff\nrep 100000 600 0 0\npic 0 0 0\n" + farRows + "end\nend\n", 1 + 1 + 100000 * 2,
       512, "it's further than 512 from the origin", 4},
      {"a long colour name",
       "c r ffffff\nrep 100000 0 0 0\nc " + std::string(1 << 17, 'x') + " 00ff00\nend\n",
       1 + 1 + 100000 * 2, 0, "", 0},
      {"a long number",
       "c r ffffff\nrep 100000 0 0 0\nbox 0 0 0 1 1 " + std::string(1 << 17, '1') + " r\nend\n",
       1 + 1 + 100000 * 2, 0, "it takes x y z w h d and a colour", 3},
      {"a socket's many words", "rep 100000 0 0 0\nsocket s 0 0 0" + ups + "\nend\n",
       1 + 100000 * 2, 0, "too many sockets for one build (16 at most)", 2},
      {"copies of copies of a block with no line to read",
       "c r ffffff\nrep 100000 0 0 0\n# outer\nrep 100000 0 0 0\n# inner\n\n", 1 + 1 + 100000, 0,
       "something here has no end", 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Read r(c.plan);
    EXPECT_EQ(r.message(r.writing), c.message);
    EXPECT_EQ(r.line(r.writing), c.line);
    // Both passes must count the same lines for the same plan.
    EXPECT_EQ(r.writing.lines, c.lines);
    EXPECT_EQ(r.counting.lines, c.lines);
    EXPECT_EQ(r.state.blockCount, c.blocks);
  }
}

TEST(BuildText, TheSocketLimitIsMetInTheWritingPassOnly) {
  Read r(manySockets(17));
  // The counting pass records no mistake for the extra socket; only the writing pass meets the
  // limit.
  EXPECT_EQ(r.counting.where, nullptr);
  EXPECT_EQ(r.state.socketCount, kMaxSockets);
  // With no `for`, a socket's role is the hash of its name.
  EXPECT_EQ(r.state.sockets[0].role, fnv1a("s0"));
  Read h("socket gun 1.5 2 0 left for hardpoint");
  EXPECT_EQ(h.state.sockets[0].name, fnv1a("gun"));
  EXPECT_EQ(h.state.sockets[0].role, fnv1a("hardpoint"));
}

// A unit of 1 m reads as 1024 and a plan with no unit line as 256; the cases show readings held
// between 16 and 8192, a bare `unit` line passed over and a commented one ignored.
TEST(BuildText, UnitsReadInMetres) {
  const struct {
    std::string plan;
    i32 unit;
  } cases[] = {
      {"unit 0.5", 512},          {"unit 100", 8192},       {"unit 0.001", 16},
      {"box 0 0 0 1 1 1 r", 256}, {"unit\nunit 0.25", 256}, {"unit " + std::string(400, '9'), 8192},
      {"# unit 2\nunit 1", 1024},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plan.substr(0, 40));
    EXPECT_EQ(readUnit(c.plan.c_str()), c.unit);
  }
}

TEST(BuildText, FirstWordsAndSkippedBlocks) {
  // The hash of the first word past leading blanks, ending at a `#`; a blank or comment line gives
  // 0.
  EXPECT_EQ(firstWord("  box 1"), fnv1a("box"));
  EXPECT_EQ(firstWord("box#x"), fnv1a("box"));
  EXPECT_EQ(firstWord(" \t"), 0u);
  EXPECT_EQ(firstWord("#box"), 0u);
  // pastBlock steps over a rep's nested pic and its end to the rep's own end and returns the text
  // after it; with no end it returns the empty rest of the text.
  const char* text = "rep 1 0 0 0\npic 0 0 0\nend\nend\nafter";
  EXPECT_STREQ(pastBlock(text), "after");
  EXPECT_STREQ(pastBlock("rep 1 0 0 0\nno end"), "");
}

TEST(BuildText, SummaryOfAPlan) {
  // An empty plan lays nothing, has no mistake and keeps the default unit of 256.
  const PlanFacts none = readPlan("");
  EXPECT_EQ(none.pieces, 0);
  EXPECT_EQ(none.line, 0);
  EXPECT_EQ(none.unit, 256);
  EXPECT_EQ(none.message, nullptr);
  const PlanFacts facts = readPlan("unit 0.5\nc r ffffff\nbox -2 1 0 3 2 1 r\nbox 0 0 0 1 1 1 q");
  EXPECT_EQ(facts.pieces, 2);
  EXPECT_EQ(facts.cells, 7);
  EXPECT_EQ(facts.unit, 512);
  EXPECT_EQ(facts.line, 4);
  EXPECT_STREQ(facts.message, "no such colour (c name ffffff first)");
  // Lower bounds are the least cell and upper ones one past the last: x -2 + 3 = 1, y 1 + 2 = 3,
  // and the second box brings minY down to 0.
  EXPECT_EQ((Values{facts.minX, facts.minY, facts.minZ, facts.maxX, facts.maxY, facts.maxZ}),
            (Values{-2, 0, 0, 1, 3, 1}));
}

TEST(BuildText, AFarFillMakesOnlyWhatIsInReach) {
  // Wholly out of reach: only the reach mistake, and the box after it is made.
  const std::string far = "c r ffffff\nfill -100000 0 -100000 99000 1 99000 r\nbox 0 0 0 1 1 1 r\n";
  Read r(far);
  // The fill ends at x -1000 and z -1000, so none of it is laid and the box after it is the only
  // piece.
  EXPECT_EQ(r.pieces(), (std::vector<std::array<int, 10>>{{0, 0, 0, 1, 1, 1, 0, 0, 0, 1}}));
  EXPECT_EQ(r.message(r.writing), "it's further than 512 from the origin");
  EXPECT_EQ(r.line(r.writing), 2);
  const PlanFacts facts = readPlan(far.c_str());
  EXPECT_EQ(facts.pieces, 1);
  EXPECT_EQ(facts.line, 2);
  // Reaching up to the origin: its corner of the reach fills with bricks until the block
  // limit stops the plan, before the box.
  const std::string corner =
      "c r ffffff\nfill -100000 0 -100000 100000 1 100000 r\nbox 0 0 0 1 1 1 r\n";
  Read c(corner);
  EXPECT_EQ(c.state.blockCount, kMaxBlocks);
  EXPECT_EQ(c.writing.stop, 1);
  EXPECT_EQ(c.line(c.writing), 2);
  EXPECT_EQ(c.message(c.writing), "it's further than 512 from the origin");
  // The first brick has the default length of 2 and sits at the reach's corner, x -512 and z -512.
  EXPECT_EQ(c.pieces()[0], (std::array<int, 10>{-512, 0, -512, 2, 1, 1, 0, 0, 0, 1}));
  // No brick crosses x 0, the fill's far side.
  for (const auto& p : c.pieces()) ASSERT_LT(p[0] + p[3], 1);
}

// The bricks of a fill, one box line each, as the language lays them.
std::string bricks(int x, int y, int z, int w, int h, int d, int length) {
  std::ostringstream out;
  // Bricks run along the longer of width and depth, along x when they tie; each layer and each row
  // across the run is laid on its own.
  const bool alongZ = w < d;
  const int run = std::max(w, d), rows = std::min(w, d);
  for (int i = 0; i < h; ++i) {
    for (int j = 0; j < rows; ++j) {
      // Rows whose layer plus row index is odd start half a brick back so joints stagger: with
      // length 3 an odd row starts at -1 and its first brick is clipped to 0..2; with length 1 the
      // half is 0 and nothing staggers.
      for (int s = ((i + j) & 1) != 0 ? -(length / 2) : 0; s < run; s += length) {
        const int a = std::max(s, 0), b = std::min(s + length, run);
        if (b <= a) continue;
        // A brick along z is one wide and its length deep; along x it is its length wide and one
        // deep.
        if (alongZ)
          out << "box " << x + j << ' ' << y + i << ' ' << z + a << " 1 1 " << b - a;
        else
          out << "box " << x + a << ' ' << y + i << ' ' << z + j << ' ' << b - a << " 1 1";
        out << " r\n";
      }
    }
  }
  return out.str();
}

TEST(BuildText, FillsStraddlingTheReachMatchBrickByBrick) {
  // A fixed seed keeps the 50 plans the same on every run.
  std::mt19937 random(83);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  // Seven places to lay the fill: a repeat, two mirrors, and a def used with 0 to 3 quarter turns
  // (kinds 3 to 6).
  const char* places[] = {"rep 2 7 1 -5\n", "mirror x 3\n", "mirror z -4\n", "def f\n",
                          "def f\n",        "def f\n",      "def f\n"};
  for (int n = 0; n < 50; ++n) {
    const int kind = n % 7;
    // Starts down to -900 and widths up to 900 put many fills across the reach of 512 and many
    // past 255, the most one piece may be.
    const int x = pick(-900, 400), y = pick(-520, 500), z = pick(-900, 400);
    const int w = pick(1, 900), h = pick(1, 3), d = pick(1, 6);
    // Swapping width and depth tries runs along z as well as along x.
    const bool swap = pick(0, 1) == 1;
    const int length = pick(1, 9);
    const int fw = swap ? d : w, fd = swap ? w : d;
    std::string close = "end\n";
    if (kind >= 3)
      close += "use f " + std::to_string(pick(-30, 30)) + " 0 " + std::to_string(pick(-30, 30)) +
               " " + std::to_string(kind - 3) + "\n";
    const std::string fill = "fill " + std::to_string(x) + " " + std::to_string(y) + " " +
                             std::to_string(z) + " " + std::to_string(fw) + " " +
                             std::to_string(h) + " " + std::to_string(fd) + " r " +
                             std::to_string(length) + "\n";
    const std::string head = std::string("c r ffffff\n") + places[kind];
    Read filled(head + fill + close);
    // The same bricks written out as box lines, in the same place, must give the same pieces,
    // mistake, stop and counted pieces.
    Read reference(head + bricks(x, y, z, fw, h, fd, length) + close);
    SCOPED_TRACE(fill + places[kind]);
    EXPECT_EQ(filled.pieces(), reference.pieces());
    EXPECT_EQ(filled.message(filled.writing), reference.message(reference.writing));
    EXPECT_EQ(filled.writing.stop, reference.writing.stop);
    EXPECT_EQ(filled.counting.pieces, reference.counting.pieces);
  }
}

}  // namespace

}  // namespace vk::build::testing
