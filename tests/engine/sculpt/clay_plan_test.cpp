// Reading clay plans: the shapes each line makes, where blocks place them, and the first
// mistake with its line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/sculpt/clay.h"

namespace zoket::clay_plan_tests {

using namespace vk;

// What one filling reading of a plan made.
struct Read {
  // The shapes the reader wrote, cut to the count it reports; the rest of the buffer is not kept.
  std::vector<ClayOp> shapes;
  // The line of the first mistake, counting from 1, or 0 when the plan reads cleanly.
  u32 line = 0;
  // The first mistake's text, empty when there is none.
  std::string message;
  // A copy of the state's colour table, three bytes a row, taken after the whole plan is read so a
  // later redefinition shows.
  u8 colours[kClayColours][3] = {};
};

// Fills a buffer of clay::kMaxList shapes through a clay::Reader, copies out what it made and its
// first mistake, then checks that readClay alone agrees on count, line and message, so every case
// below tests both readers at once.
Read read(const std::string& plan) {
  std::vector<ClayOp> room(clay::kMaxList);
  clay::State state;
  state.shapes = room.data();
  // The reader is told how much room it has; a plan with more shapes than that is refused with
  // "too many shapes", as "600 balls" shows.
  state.capacity = clay::kMaxList;
  clay::Reader reader;
  reader.state = &state;
  reader.run(plan.c_str(), clay::Place{}, 0);
  Read out;
  out.shapes.assign(room.begin(), room.begin() + reader.shapes);
  if (reader.message != nullptr) {
    out.message = reader.message;
    out.line = clay::lineOf(plan.c_str(), reader.mistakeAt);
  }
  for (int i = 0; i < kClayColours; ++i) {
    for (int c = 0; c < 3; ++c) out.colours[i][c] = state.colours[i][c];
  }
  // The stand-alone check counts the same and finds the same mistake.
  const clay::Checked checked = readClay(plan.c_str());
  EXPECT_EQ(checked.shapes, out.shapes.size()) << plan;
  EXPECT_EQ(checked.line, out.line) << plan;
  // A null message from readClay counts as empty, matching the reader's clean result.
  EXPECT_EQ(checked.message != nullptr ? std::string(checked.message) : "", out.message) << plan;
  return out;
}

// Joins `times` copies of `line`; zero or fewer gives an empty string.
std::string repeat(const std::string& line, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += line;
  return out;
}

// Every shape names a colour that must already be defined, so most plans start with this line and
// their own lines count from 2.
const std::string kRed = "c red d1432f\n";

TEST(ClayPlan, CountsShapesAndFindsTheFirstMistakeWithItsLine) {
  struct Case {
    const char* name;
    std::string plan;
    size_t shapes;
    u32 line;
    const char* message;
  };
  std::string nested, tooDeep;
  for (int i = 0; i < 6; ++i) nested += "rep 1 0 0 0\n";
  nested += "ball 0 0 0 1 red\n" + repeat("end\n", 6);
  for (int i = 0; i < 7; ++i) tooDeep += "rep 1 0 0 0\n";
  tooDeep += "ball 0 0 0 1 red\n" + repeat("end\n", 7);
  std::string colours;
  for (int i = 0; i < 33; ++i) colours += "c k" + std::to_string(i) + " 102030\n";
  const std::vector<Case> cases = {
      {"empty", "", 0, 0, ""},
      {"comments only", "# a rock\n   # nothing yet\n\n\t\r\n", 0, 0, ""},
      {"colour not yet defined", "ball 0 1 0 0.5 red", 0, 1, "no such colour (c name hex first)"},
      {"colour defined first", kRed + "ball 0 1 0 0.5 red # round", 1, 0, ""},
      {"five hex digits", "c red d1432\nball 0 1 0 0.5 red", 0, 1,
       "a colour is six hex digits: c r d1432f"},
      {"upper case hex", "c red D1432F\nball 0 1 0 0.5 red", 1, 0, ""},
      {"colour without a name", "c", 0, 1, "c name hex"},
      {"colour without hex", "c red", 0, 1, "a colour is six hex digits: c r d1432f"},
      {"33rd colour", colours, 0, 33, "too many colours"},
      {"blend without a number", "blend much", 0, 1,
       "blend says how far a join spreads, in metres: blend 0.1"},
      {"a missing number", kRed + "ball 0 1 0 red", 0, 2, "a number's missing or isn't one"},
      {"a broken number", kRed + "ball 0 1 0 1.2.3 red", 0, 2, "a number's missing or isn't one"},
      {"a whole part past 10000", kRed + "ball 0 10001 0 1 red", 0, 2,
       "a number's missing or isn't one"},
      {"no colour word", kRed + "ball 0 1 0 1", 0, 2, "which colour? (c name hex first)"},
      {"axis before the colour", kRed + "cyl 0 0 0 1 2 x red", 0, 2,
       "no such colour (c name hex first)"},
      {"axis after the colour", kRed + "cyl 0 0 0 1 2 red x", 1, 0, ""},
      {"box's extra word", kRed + "box 0 0 0 1 1 1 red soft", 0, 2,
       "a box's last number is its rounding"},
      {"ball's extra word", kRed + "ball 0 0 0 1 red 2", 0, 2,
       "more on the line than a shape takes"},
      {"unknown command", "wobble 1 2", 0, 1, "no such command"},
      {"cut of nothing", kRed + "cut", 0, 2, "cut what? (cut ball 0 1 0 0.3)"},
      {"cut of no shape", kRed + "cut wobble 1", 0, 2, "no such command"},
      {"a cut needs no colour", kRed + "ball 0 0 0 1 red\ncut ball 0 1 0 0.3", 2, 0, ""},
      {"rep of part copies", kRed + "rep 2.5 1 0 0\nball 0 0 0 1 red\nend", 0, 2, "rep n dx dy dz"},
      {"rep short of numbers", kRed + "rep 2 1 0\nball 0 0 0 1 red\nend", 0, 2, "rep n dx dy dz"},
      {"rep of 100", kRed + "rep 100 1 0 0\nball 0 0 0 0.1 red\nend", 64, 0, ""},
      {"rep of 0", kRed + "rep 0 1 0 0\nball 0 0 0 1 red\nend", 0, 0, ""},
      {"rep below 0", kRed + "rep -2 1 0 0\nball 0 0 0 1 red\nend", 0, 0, ""},
      {"mirror y", kRed + "mirror y\nball 1 0 0 1 red\nend", 0, 2, "mirror x or mirror z"},
      {"a block without its end", kRed + "rep 2 1 0 0\nball 0 0 0 1 red\nball 0 0 0 1 red", 0, 2,
       "no end for it"},
      {"an end outside a block", kRed + "end\nball 0 0 0 1 red", 1, 2,
       "an end with nothing to end"},
      {"six blocks nest", kRed + nested, 1, 0, ""},
      {"seven blocks are too deep", kRed + tooDeep, 0, 8, "too deep"},
      {"a mistake in a repeated block", kRed + "rep 3 1 0 0\nball 0 0 0 1 red\nball 0 x\nend", 3, 4,
       "a number's missing or isn't one"},
      {"600 balls", kRed + repeat("ball 0 0 0 0.1 red\n", 600), 512, 514, "too many shapes"},
      // Each line run counts, comments and repeats too: the 20001st is the fifth line's.
      {"too much to make",
       kRed + "rep 64 0 0 0\nrep 64 0 0 0\nrep 64 0 0 0\n# nothing\nend\nend\nend", 0, 5,
       "too much to make"},
  };
  for (const Case& c : cases) {
    const Read r = read(c.plan);
    EXPECT_EQ(r.shapes.size(), c.shapes) << c.name;
    EXPECT_EQ(r.line, c.line) << c.name;
    EXPECT_EQ(r.message, c.message) << c.name;
  }
  // A null plan reads as empty.
  EXPECT_EQ(readClay(nullptr).shapes, 0u);
}

TEST(ClayPlan, ReadsNumbersBlendsAndColours) {
  const Read r = read(
      "c red d1432f\nc Red 00ff80\n"
      "ball 0 0.1 0 1 red\n"
      "blend -0.2\nball 0 0 0 1 Red\n"
      "blend 9\nball 0 0 0 1 red\n"
      "blend 0.1\nball -0.0005 0 0 1.9999 red\n"
      "c red 102030\n");
  ASSERT_EQ(r.shapes.size(), 4u);
  EXPECT_EQ(r.shapes[0].y, 409);  // "0.1" drops its fraction of a unit
  // The first ball comes before any blend line, so it takes the starting blend.
  EXPECT_EQ(r.shapes[0].blend, clay::kStartBlend);
  // A negative blend is taken by its size: 0.2 of 4096 is 819.2, kept as 819.
  EXPECT_EQ(r.shapes[1].blend, 819);
  // Colour names tell case apart: "Red" is a second colour, at index 1.
  EXPECT_EQ(r.shapes[1].colour, 1);
  // A blend of 9 is held at 16384, four metres.
  EXPECT_EQ(r.shapes[2].blend, 16384);
  EXPECT_EQ(r.shapes[3].blend, 409);
  EXPECT_EQ(r.shapes[3].x, 0);  // a fourth decimal is dropped
  // 1.9999 keeps three decimals: 0.999 of 4096 is 4091.9, kept as 4091, on top of the whole 4096;
  // -0.0005 likewise reads as 0.
  EXPECT_EQ(r.shapes[3].r, 4096 + 4091);
  // A colour redefined keeps its place.
  EXPECT_EQ(r.colours[0][0], 0x10);
  // The last line redefines red after every shape, and the table holds its new bytes 10, 20 and
  // 30.
  EXPECT_EQ(r.colours[0][2], 0x30);
  EXPECT_EQ(r.colours[1][1], 0xff);
}

TEST(ClayPlan, BlocksRepeatAndMirrorWhatTheyHold) {
  const Read rep = read(kRed + "rep 3 1 0 0\nball 0 0 0 0.5 red\nend");
  ASSERT_EQ(rep.shapes.size(), 3u);
  // The first copy stays where written and each next one moves by dx, one metre reading as 4096.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(rep.shapes[i].x, i * 4096) << i;

  const Read mirror = read(kRed + "mirror x\nball 1 0 0 0.5 red\nend");
  ASSERT_EQ(mirror.shapes.size(), 2u);
  // The shape as written comes first, then its copy with x negated.
  EXPECT_EQ(mirror.shapes[0].x, 4096);
  EXPECT_EQ(mirror.shapes[1].x, -4096);

  const Read four = read(kRed + "mirror x\nmirror z\nball 1 0 2 0.5 red\nend\nend");
  ASSERT_EQ(four.shapes.size(), 4u);
  // The outer mirror on x copies everything the inner mirror on z made, so the z-mirrored pair
  // repeats inside each x side.
  const int expected[4][2] = {{1, 2}, {1, -2}, {-1, 2}, {-1, -2}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(four.shapes[i].x, expected[i][0] * 4096) << i;
    EXPECT_EQ(four.shapes[i].z, expected[i][1] * 4096) << i;
  }

  // A mirrored repeat steps the other way; a capsule's both ends are placed.
  const Read both = read(kRed + "mirror x\nrep 2 1 0.5 0\ncapsule 1 0 0 2 1 0 0.1 red\nend\nend");
  ASSERT_EQ(both.shapes.size(), 4u);
  // Shape 3 is the mirrored copy of the rep's second step: the first end moved from x 1 to 2, then
  // to -2; the second end's x from 2 to 3, then -3, and its y from 1 to 1.5.
  EXPECT_EQ(both.shapes[3].x, -2 * 4096);
  EXPECT_EQ(both.shapes[3].a, -3 * 4096);
  EXPECT_EQ(both.shapes[3].b, 4096 + 2048);
  // Only the block's own lines run again: what follows its end is read once.
  EXPECT_EQ(read(kRed + "rep 2 1 0 0\nball 0 0 0 1 red\nend\nball 0 0 0 1 red").shapes.size(), 3u);
}

TEST(ClayPlan, EachShapeGetsItsSizesAxisAndBox) {
  const Read r = read(kRed +
                      "box 0 0 0 1 2 -3 red 5\n"
                      "cyl 0 0 0 1 2 red x\n"
                      "cone 1 1 1 1 2 red\n"
                      "torus 0 0 0 2 0.5 red z\n"
                      "capsule 0 0 0 1 -1 2 0.5 red\n"
                      "ball 0 0 0 -1 red y\n");
  ASSERT_EQ(r.shapes.size(), 6u);
  struct Case {
    const char* name;
    int type, axis, a, b, c, r, h;
    int min[3], max[3];
  };
  // One plan metre reads as 4096, so m and half are a metre and half a metre.
  const int m = 4096, half = 2048;
  // Box sizes are halved by magnitude (-3 gives 1.5) and its rounding held to the smallest half;
  // the cone rises h from its given point; the torus spreads its large radius plus its small one
  // across the two axes other than its own; the capsule's a, b and c hold its second end and its
  // box pads both ends by r; a ball's size of -1 reads as 1. Types run ball 0, box 1, capsule 2,
  // cylinder 3, cone 4, torus 5, and axes x 0, y 1, z 2.
  const Case cases[] = {
      {"box rounded to its smallest half",
       1,
       1,
       half,
       m,
       3 * half,
       half,
       0,
       {-half, -m, -3 * half},
       {half, m, 3 * half}},
      {"cylinder along x", 3, 0, 0, 0, 0, m, 2 * m, {-m, -m, -m}, {m, m, m}},
      {"cone upright", 4, 1, 0, 0, 0, m, 2 * m, {0, m, 0}, {2 * m, 3 * m, 2 * m}},
      {"torus about z",
       5,
       2,
       0,
       0,
       0,
       2 * m,
       half,
       {-5 * half, -5 * half, -half},
       {5 * half, 5 * half, half}},
      {"capsule",
       2,
       1,
       m,
       -m,
       2 * m,
       half,
       0,
       {-half, -m - half, -half},
       {m + half, half, 2 * m + half}},
      {"ball of a size's magnitude", 0, 1, 0, 0, 0, m, 0, {-m, -m, -m}, {m, m, m}},
  };
  for (int i = 0; i < 6; ++i) {
    const Case& c = cases[i];
    const ClayOp& op = r.shapes[i];
    EXPECT_EQ(op.type, c.type) << c.name;
    EXPECT_EQ(op.axis, c.axis) << c.name;
    EXPECT_EQ(op.a, c.a) << c.name;
    EXPECT_EQ(op.b, c.b) << c.name;
    EXPECT_EQ(op.c, c.c) << c.name;
    EXPECT_EQ(op.r, c.r) << c.name;
    EXPECT_EQ(op.h, c.h) << c.name;
    for (int a = 0; a < 3; ++a) {
      EXPECT_EQ(op.min[a], c.min[a]) << c.name << " axis " << a;
      EXPECT_EQ(op.max[a], c.max[a]) << c.name << " axis " << a;
    }
  }
}

}  // namespace zoket::clay_plan_tests
