// Reading art: numbers, lines and words, the view and the measuring pass, part and bone lines,
// what is settled after the last line, and the capacities.
#include "engine/art/art_read.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/core/hash.h"
#include "tests/support/art_texts.h"

namespace vk::drawing {
namespace {

using fixtures::Art;

// Each word goes through numberWord as a fixed-point number where 1 reads as 4096. It rounds to
// the nearest unit, with an exact half going away from zero, and holds anything past the range at
// kNumMax. Any character that cannot continue the number fails the whole word. For example, "1e-3"
// is 4.096 units, which rounds to 4.
TEST(ArtNumbers, read_as_whole_words_rounded_and_capped) {
  struct Case {
    const char* word;
    bool number;
    Num value;
  };
  // At most twelve significant digits count, and leading zeros do not. 244.1407470703125 times
  // 4096 is 1000000.5, but cut to twelve digits it falls just short of the half and gives 1000000.
  // A thirteenth digit before the point is a failure rather than a cut.
  const Case cases[] = {
      {"1", true, 4096},
      {"0.5", true, 2048},
      {".5", true, 2048},
      {"3.", true, 12288},
      {"-0.25", true, -1024},
      {"+7", true, 28672},
      {"1e-3", true, 4},  // 4.096
      {"-2.5e1", true, -102400},
      {"1E2", true, 409600},
      {"1e9", true, kNumMax},
      {"1e99999999999999999999", true, kNumMax},
      {"1e-99", true, 0},
      {"0.000000000000000000001e21", true, 4096},  // leading zeros still place the point
      {"0.0001220703125", true, 1},                // exactly a half: rounded up
      {"-0.0001220703125", true, -1},              // and away from zero below it
      {"0.00012207031249", true, 0},
      {"123456789012", true, kNumMax},
      {"000000000000000000007", true, 28672},  // leading zeros are not significant
      {"1234567890123", false, 0},             // a thirteenth significant digit
      // Past twelve significant digits the rest is dropped: 1000000.5 would round up.
      {"244.1407470703125", true, 1000000},
      {"1.00000000000000000001", true, 4096},
      {"1e", false, 0},
      {"1e+", false, 0},
      {"10px", false, 0},
      {"1.5.5", false, 0},
      {".", false, 0},
      {"-", false, 0},
      {"+.e1", false, 0},
      {"e1", false, 0},
  };
  for (const Case& c : cases) {
    const std::string word = c.word;
    // Each word gets its own cursor, and next() must find the word before numberWord reads from
    // it.
    Cur cur(word.data(), word.data() + word.size());
    ASSERT_TRUE(cur.next()) << c.word;
    // Seeded with a value no case expects, so a failed read can be seen to leave it alone.
    Num value = -12345;
    EXPECT_EQ(numberWord(cur, value), c.number) << c.word;
    EXPECT_EQ(value, c.number ? c.value : -12345) << c.word << ": unchanged when no number";
  }
}

// readNumber works on a raw pointer and moves it past each number it takes. A number ends at the
// first character that cannot extend it, so the text splits as 1.5, .5, -2e3 and +1. These read as
// 6144, 2048, -8192000 and 4096.
TEST(ArtNumbers, end_where_the_next_character_cannot_continue_them) {
  const std::string text = "1.5.5-2e3+1e+x";
  const char* p = text.data();
  const char* end = p + text.size();
  const Num expected[] = {6144, 2048, -8192000, 4096};
  for (Num e : expected) {
    Num v;
    ASSERT_TRUE(readNumber(p, end, v));
    EXPECT_EQ(v, e);
  }
  // The fifth read fails because "e" cannot begin a number, and the pointer stays on it.
  Num v;
  EXPECT_FALSE(readNumber(p, end, v));
  EXPECT_EQ(std::string(p, end), "e+x");  // an "e" without a digit is left where it was
}

// Blanks, tabs, carriage returns and commas all separate words, and empty runs such as ",," give
// no word. "#c", with the sign joined to a letter, is still a word. The "#" standing alone after
// the carriage return ends the line.
TEST(ArtWords, split_at_blanks_and_commas_and_stop_at_a_comment) {
  const std::string line = " a,,b\t#c\r# d";
  Cur cur(line.data(), line.data() + line.size());
  std::string words;
  while (cur.next()) words += std::string(cur.word, cur.length) + "|";
  EXPECT_EQ(words, "a|b|#c|");
}

TEST(ArtReading, reports_the_first_problem_on_its_line) {
  struct Case {
    const char* art;
    const char* message;  // null: no problem
    int line;
  };
  const Case cases[] = {
      {"view 0 0 10 10;part a parent a", "its parent comes before it", 2},
      {"# only a comment\n\nview 0 0 10 10;frog",
       "a line begins: view, part, bone, path, rect, "
       "circle, ellipse, poly, line, polygon or star",
       4},
      {"view 0 0 10 10\nCircle 1 1 1",
       "a line begins: view, part, bone, path, rect, circle, "
       "ellipse, poly, line, polygon or star",
       2},
      {"view 0 0 10 10\npart a\npart a", "two parts or bones of the same name", 3},
      {"view 0 0 10 10\npart a\nbone a to 1 1", "two parts or bones of the same name", 3},
      {"", "nothing in it: view, part, then its shapes", 1},
      {"\n\n# nothing\n", "nothing in it: view, part, then its shapes", 1},
      {"part a\npart b parent a", "nothing in it: view, part, then its shapes", 1},
      {"view 0 0 10 10\npart a\npart b", nullptr, 0},
      {"view 0 0 10 10\npart a x 10px", "a value's number", 2},
      {"view 0 0 10 10\npart a turn", "a value's number", 2},
      {"view 0 0 10 10\npart a scale 2 wobble",
       "a part's words: parent, origin, x, y, rotation, scale, opacity, order, mask, hide", 2},
      {"view 0 0 10 10\npart a scale 2 3 x 1 y 2 order 3 mask hidden to 1 1", nullptr, 0},
      {"view 0 0 10 10\npart a scale", "scale S [S2]", 2},
      {"view 0 0 10 10\npart", "part NAME ...", 2},
      {"view 0 0 10 10\nbone # no name", "bone NAME ...", 2},
      {"view 0 0 10 10\npart a parent", "parent NAME", 2},
      {"view 0 0 10 10\npart a origin 1", "origin X Y", 2},
      {"view 0 0 10 10\npart a pivot 1 x", "origin X Y", 2},
      {"view 0 0 10 10\nbone b from 1 to 2 2", "from X Y", 2},
      {"view 0 0 10 10\nbone b to", "to X Y", 2},
      {"view 0 0 10 10\nbone b from 0 0", "a bone: bone NAME [parent B] [from X Y] to X Y", 2},
      {"view 0 0 10 10\nbone b from 0 0 to 1 1 wobble",
       "a bone's words: parent, from, to, x, y, rotation, scale", 2},
      {"view 0 0 10 10\nbone b to 1 1", "a bone: from X Y (or a bone for its parent, from its tip)",
       2},
      {"view 0 0 10 10\npart p\nbone b parent p to 1 1",
       "a bone: from X Y (or a bone for its parent, from its tip)", 3},
      // On a bone "origin" sets the pair but is no start.
      {"view 0 0 10 10\nbone b origin 1 1 to 2 2",
       "a bone: from X Y (or a bone for its parent, from its tip)", 2},
      {"bone b to 1 1", "a bone: from X Y (or a bone for its parent, from its tip)", 1},
      {"view 0 0 10\ncircle 1 1 1", "view X0 Y0 X1 Y1", 1},
      {"view 0 0 10 ten\ncircle 1 1 1", "view X0 Y0 X1 Y1", 1},
      {"circle 1 1 1\nview 0 0 10", "view X0 Y0 X1 Y1", 2},
      {"view 0 0 0 10\ncircle 1 1 1", "a view's far corner beyond its near one", 1},
      {"view 0 0 10 10\nview 5 5 1 1", "a view's far corner beyond its near one", 2},
      {"view 0 0 10 10 and more words\ncircle 1 1 1", nullptr, 0},
      // The lookups after the last line carry no line.
      {"view 0 0 10 10\npart a\ncircle 0 0 1 clip b", "clip names a part it hasn't", 0},
      {"view 0 0 10 10\nbone b from 0 0 to 1 1\ncircle 0 0 1 clip b", "clip names a part it hasn't",
       0},
      {"view 0 0 10 10\npart a\ncircle 0 0 1 bind a", "bind names a bone it hasn't", 0},
      {"view 0 0 10 10\ncircle 0 0 1 bind b clip c\nbone b from 0 0 to 1 1",
       "clip names a part it hasn't", 0},
  };
  // One Art serves every case, so each reading has to start from empty tables whatever the last
  // case left.
  Art art;
  for (const Case& c : cases) {
    const Problem& problem = art.read(c.art);
    EXPECT_EQ(art.message(), c.message ? c.message : "") << c.art;
    EXPECT_EQ(problem.line, c.line) << c.art;
    EXPECT_EQ(fixtures::artRulesBroken(*art, problem), "") << c.art;
  }
}

TEST(ArtReading, a_missing_text_reads_as_an_empty_one) {
  Art art;
  const Problem& problem = art.read(nullptr);
  EXPECT_EQ(art.message(), "nothing in it: view, part, then its shapes");
  EXPECT_EQ(problem.line, 1);
}

TEST(ArtReading, a_problem_empties_what_an_earlier_reading_left) {
  Art art;
  ASSERT_EQ(art.read(fixtures::kArtExamples[0]).message, nullptr);
  ASSERT_EQ(art->ready, 1);
  // Set by hand to a value this text never writes, to show that a failure clears even that.
  art->poseCount = 3;
  art.read("view 0 0 10 10\ncircle 1 1 1\nfrog");
  EXPECT_EQ(art->ready, 0);
  EXPECT_EQ(art->nodeCount, 0);
  EXPECT_EQ(art->shapeCount, 0);
  EXPECT_EQ(art->poseCount, 0);

  // A new reading starts from empty tables.
  ASSERT_EQ(art.read("view 0 0 10 10\nrect 0 0 1 1").message, nullptr);
  // A rect outlines as M L L L Z: five segments and four points, with no gradient and so no stops.
  EXPECT_EQ(art->shapeCount, 1);
  EXPECT_EQ(art->segmentCount, 5);
  EXPECT_EQ(art->pointCount, 4);
  EXPECT_EQ(art->stopCount, 0);
}

TEST(ArtReading, a_view_with_parts_and_no_shape_is_not_ready) {
  Art art;
  // The text reads without a problem, yet ready stays 0 because there is no shape.
  ASSERT_EQ(art.read("view 0 0 10 20\npart a").message, nullptr);
  EXPECT_EQ(art->ready, 0);
  EXPECT_EQ(art->nodeCount, 1);
  // The span is the longer side, 20. The board scales the 10-wide side by 10/20, giving half the
  // height's 131072.
  EXPECT_EQ(art->span, 20 * kOne);
  EXPECT_EQ(art->boardWidth, 65536);
  EXPECT_EQ(art->boardHeight, 131072);
}

TEST(ArtReading, measures_a_view_when_the_art_gives_none) {
  Art art;
  // With no view line, a measuring pass takes the bounds of the shapes' points as the view.
  ASSERT_EQ(art.read("circle 50 50 10").message, nullptr);
  // The bounds 40..60 widened by a twentieth of 20 and 4/4096.
  const Num low = 40 * kOne - 4100, high = 60 * kOne + 4100;
  EXPECT_EQ(art->view[0], low);
  EXPECT_EQ(art->view[1], low);
  EXPECT_EQ(art->view[2], high);
  EXPECT_EQ(art->view[3], high);
  EXPECT_EQ(art->span, high - low);
  // Equal sides fill the board both ways.
  EXPECT_EQ(art->boardWidth, kBoardSide);
  EXPECT_EQ(art->boardHeight, kBoardSide);
  EXPECT_EQ(art->ready, 1);
  // Read again in that view: the circle's right end, 10 from the middle of a side of 20 + 2p.
  EXPECT_EQ(art->pointX[0], static_cast<Num>(i64(10 * kOne) * kBoardSide / (high - low)));
  // The right end is level with the circle's middle, which maps to board y 0.
  EXPECT_EQ(art->pointY[0], 0);
}

TEST(ArtReading, measures_bones_and_leaves_styles_unread) {
  Art art;
  // The stroke's paint would fail if it were read; measuring only sees the points.
  ASSERT_EQ(art.read("bone a from 0 0 to 10 0\nbone b parent a to 10 5\n"
                     "path M 0 0 Q 10 -5 10 0")
                .message,
            nullptr);
  // The bone tips and the path's control point give x 0..10 and y -5..5. Both sides are 10, so the
  // margin is 10/20 of kOne (2048) plus 4, which is 2052.
  EXPECT_EQ(art->view[0], -2052);  // 10 / 20 + 4/4096
  EXPECT_EQ(art->view[1], -5 * kOne - 2052);
  EXPECT_EQ(art->view[2], 10 * kOne + 2052);
  EXPECT_EQ(art->view[3], 5 * kOne + 2052);

  // With a view measured, the real pass does read the paint, and the failure keeps the shape's own
  // line, 1.
  const Problem& problem = art.read("circle 0 0 1 stroke wobble");
  EXPECT_EQ(art.message(), "a paint: none, a colour (#rrggbb), linear or radial");
  EXPECT_EQ(problem.line, 1);
}

TEST(ArtConversion, keeps_exact_board_units_and_counts_a_tiny_span_as_one) {
  Art art;
  // A view of one art unit gives a span of kOne. Board points are centred on the view's middle,
  // with y turned up.
  ASSERT_EQ(art.read("view 0 0 1 1\npoly 0 0 1 1 0.25 0.75").message, nullptr);
  EXPECT_EQ(art->span, kOne);
  // (0,0) is the near corner, at minus half a side in x and plus half a side in y. (0.25,0.75)
  // lies a quarter side from the middle both ways, at -32768 and -32768.
  const Num expected[3][2] = {{-65536, 65536}, {65536, -65536}, {-32768, -32768}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(art->pointX[i], expected[i][0]) << i;
    EXPECT_EQ(art->pointY[i], expected[i][1]) << i;
  }

  // A view of 1/4096 has a span of 1, and one below 2 (as a state not yet read) counts as 1.
  for (Num span : {0, 1}) {
    Conv conv;
    const Num view[4] = {0, 0, span, span};
    conv.setView(view);
    Num x, y;
    conv.point(1, 3, x, y);
    EXPECT_EQ(x, kBoardSide) << span;
    EXPECT_EQ(y, -3 * kBoardSide) << span;
    // length gives a positive result for a negative input.
    EXPECT_EQ(conv.length(-2), 2 * kBoardSide) << span;
  }
}

TEST(ArtConversion, a_view_wider_than_the_numbers_reach_keeps_to_them) {
  Art art;
  // The view is 1,000,000 art units wide, past what a Num holds. The span is held at kNumMax, and
  // boardWidth is taken in 64 bits from the true width.
  const Problem& problem =
      art.read("view -500000 -1 500000 1\ncircle 500000 0 100000\npart a origin -500000 1");
  ASSERT_EQ(problem.message, nullptr);
  EXPECT_EQ(art->span, kNumMax);
  EXPECT_EQ(art->boardWidth, static_cast<Num>(i64(1000000) * kOne * kBoardSide / kNumMax));
  // The circle reaches past the view's edge, yet its box keeps a positive width rather than
  // collapsing.
  EXPECT_GT(art->shapes[0].box[2], art->shapes[0].box[0]);
  // nodes[0] is the root made for the circle, so the part is nodes[1]. Its origin on the view's
  // left edge maps to minus half the board width.
  EXPECT_EQ(art->nodes[1].originX, -art->boardWidth / 2);
}

TEST(ArtNodes, read_their_values_and_links) {
  Art art;
  ASSERT_EQ(art.read("view -16 -16 16 16\n"
                     "part a opacity 2\n"
                     "part b parent a opacity -1 scale 2 x 3 y -4 rotation 45 order -2 mask\n"
                     "part c parent b scale 2 3 scaleY 5 hidden origin 1 2 from 9 9\n"
                     "part d from 1 1\n"
                     "bone e from 1 1 to 3 3 origin 2 2\n"
                     "bone f parent e to 5 -5\n"
                     "circle 0 0 1")
                .message,
            nullptr);
  // Six nodes and no root, because a part comes before the circle.
  ASSERT_EQ(art->nodeCount, 6);
  const ArtNode* n = art->nodes;
  EXPECT_EQ(n[0].name, fnv1a("a"));
  EXPECT_EQ(n[0].parent, -1);
  // Opacity is held within 0..1, so 2 becomes kOne and -1 becomes 0.
  EXPECT_EQ(n[0].opacity, kOne);
  EXPECT_EQ(n[0].scaleX, kOne);
  EXPECT_EQ(n[1].parent, 0);
  EXPECT_EQ(n[1].parentName, fnv1a("a"));
  EXPECT_EQ(n[1].opacity, 0);
  // A single scale value sets both axes.
  EXPECT_EQ(n[1].scaleX, 2 * kOne);
  EXPECT_EQ(n[1].scaleY, 2 * kOne);
  EXPECT_EQ(n[1].x, 3 * kOne);  // offsets stay in art units, y down
  EXPECT_EQ(n[1].y, -4 * kOne);
  EXPECT_EQ(n[1].rotation, 45 * kOne);
  EXPECT_EQ(n[1].order, -2 * kOne);
  EXPECT_EQ(n[1].mask, 1);
  EXPECT_EQ(n[2].scaleX, 2 * kOne);
  // "scaleY" after "scale 2 3" replaces the second value.
  EXPECT_EQ(n[2].scaleY, 5 * kOne);
  EXPECT_EQ(n[2].hide, 1);
  // A later "from" moves a part's origin but the origin stays given.
  EXPECT_EQ(n[2].originGiven, 1);
  // Origins, unlike x and y offsets, are stored with y turned up, so "from 9 9" gives -9.
  EXPECT_EQ(n[2].originX, 9 * kOne);
  EXPECT_EQ(n[2].originY, -9 * kOne);
  // "from" alone gives a part no origin: without shapes or a parent it turns about 0.
  EXPECT_EQ(n[3].originGiven, 0);
  EXPECT_EQ(n[3].originX, 0);
  // A bone's "origin" after "from" still sets its start; a tip-only child starts at its tip.
  EXPECT_EQ(n[4].bone, 1);
  EXPECT_EQ(n[4].originGiven, 1);
  EXPECT_EQ(n[4].originX, 2 * kOne);
  EXPECT_EQ(n[4].originY, -2 * kOne);
  EXPECT_EQ(n[4].tipX, 3 * kOne);
  // A bone with only a tip starts at its parent's tip (3,3), turned to (3,-3). Its own tip (5,-5)
  // turns to (5,5).
  EXPECT_EQ(n[5].originX, 3 * kOne);
  EXPECT_EQ(n[5].originY, -3 * kOne);
  EXPECT_EQ(n[5].tipX, 5 * kOne);
  EXPECT_EQ(n[5].tipY, 5 * kOne);
  // The circle is held by the last part written before it, not by a bone.
  EXPECT_EQ(art->shapes[0].part, 3);
}

TEST(ArtNodes, parts_without_an_origin_take_their_shapes_middle_or_their_parents) {
  Art art;
  // A part with no origin takes the middle of its shapes' boxes. If it has none, it takes its
  // parent's origin, and failing both, 0.
  ASSERT_EQ(art.read("view -16 -16 16 16\n"
                     "part a\nrect 0 0 4 2\nrect 10 10 2 2\npath\n"
                     "part b parent a\n"
                     "part c\n"
                     "part d origin 3 4\n"
                     "part e parent d\n"
                     // A box from -1 to 0 (board units): its middle truncates toward zero.
                     "part f\nrect 0 0 1 0.000244140625")
                .message,
            nullptr);
  const ArtNode* n = art->nodes;
  // The rects cover 0..4 by 0..2 and 10..12 by 10..12, so the union is 0..12 both ways and its
  // middle is 6. The box has no room for the empty path.
  EXPECT_EQ(n[0].originX, 6 * kOne);  // the union of both boxes; the empty path has none
  EXPECT_EQ(n[0].originY, -6 * kOne);
  EXPECT_EQ(n[0].originGiven, 0);
  EXPECT_EQ(n[1].originX, 6 * kOne);
  EXPECT_EQ(n[1].originY, -6 * kOne);
  // c has neither shapes nor a parent.
  EXPECT_EQ(n[2].originX, 0);
  EXPECT_EQ(n[2].originY, 0);
  EXPECT_EQ(n[3].originX, 3 * kOne);
  EXPECT_EQ(n[3].originY, -4 * kOne);
  // e has no shapes and takes its parent d's given origin.
  EXPECT_EQ(n[4].originX, 3 * kOne);
  EXPECT_EQ(n[4].originY, -4 * kOne);
  EXPECT_EQ(n[5].originX, kOne / 2);
  // The box runs from -1 to 0 board units in y. Half of -1 truncates to 0, not -1.
  EXPECT_EQ(n[5].originY, 0);
}

// Texts that pass one capacity by one: the problem, on the line that passes it, and counts
// that stay within their tables.
TEST(ArtLimits, each_capacity_is_a_problem_one_past_it) {
  // Joins a piece to itself the given number of times.
  auto repeat = [](const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
  };
  std::string parts = "view 0 0 10 10";
  for (int i = 0; i < 65; ++i) parts += "\npart p" + std::to_string(i);
  // 64 bones fill the table. A shape after them with no part needs a root node, which would be the
  // 65th.
  std::string bones = "view 0 0 10 10";
  for (int i = 0; i < 64; ++i) bones += "\nbone b" + std::to_string(i) + " from 0 0 to 1 1";
  std::string rooted = "view 0 0 10 10\ncircle 1 1 1";
  for (int i = 0; i < 64; ++i) rooted += "\npart p" + std::to_string(i);
  struct Case {
    const char* what;
    std::string art;
    const char* message;
    int line;
  };
  const Case cases[] = {
      {"65 parts", parts, "too many parts and bones", 66},
      {"64 bones, then a shape for root", bones + "\ncircle 0 0 1", "too many parts and bones", 66},
      {"root and 64 parts", rooted, "too many parts and bones", 66},
      {"193 shapes", "view 0 0 10 10" + repeat("\ncircle 1 1 1", 193), "too many shapes", 194},
      {"4097 segments", "view 0 0 10 10\npath M0 0" + repeat(" L1 1", 4096), "too many points", 2},
      {"6145 points", "view 0 0 10 10\npath M0 0" + repeat(" C1 1 2 2 3 3", 2048),
       "too many points", 2},
      {"513 arcs", "view 0 0 10 10\npath M0 0" + repeat(" A1 1 0 0 0 1 1", 513), "too many arcs",
       2},
      {"513 stops", "view 0 0 10 10\nrect 0 0 1 1 fill linear 0 0 1 1" + repeat(" red", 513),
       "too many gradient stops", 2},
      {"513 stops over two shapes",
       "view 0 0 10 10\nrect 0 0 1 1 fill linear 0 0 1 1" + repeat(" red", 300) +
           "\nrect 0 0 1 1 stroke radial 0 0 1" + repeat(" blue 0.5", 213),
       "too many gradient stops", 3},
      {"64 nodes", parts.substr(0, parts.rfind('\n')) + "\ncircle 1 1 1", nullptr, 0},
      {"192 shapes", "view 0 0 10 10" + repeat("\ncircle 1 1 1", 192), nullptr, 0},
      {"4096 segments", "view 0 0 10 10\npath M0 0" + repeat(" L1 1", 4095), nullptr, 0},
      {"6144 points", "view 0 0 10 10\npath M0 0 L1 1 L1 1" + repeat(" C1 1 2 2 3 3", 2047),
       nullptr, 0},
      {"512 arcs and 512 stops",
       "view 0 0 10 10\npath M0 0" + repeat(" A1 1 0 0 0 1 1", 512) + " fill linear 0 0 1 1" +
           repeat(" red", 512),
       nullptr, 0},
  };
  // One Art for all cases, so each capacity is counted fresh on every reading.
  Art art;
  for (const Case& c : cases) {
    const Problem& problem = art.read(c.art.c_str());
    EXPECT_EQ(art.message(), c.message ? c.message : "") << c.what;
    EXPECT_EQ(problem.line, c.line) << c.what;
    EXPECT_EQ(fixtures::artRulesBroken(*art, problem), "") << c.what;
  }
}

}  // namespace
}  // namespace vk::drawing
