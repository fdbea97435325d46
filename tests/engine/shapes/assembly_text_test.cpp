// The assembly plan reader: what each option reads and refuses, alternatives run on over
// words, the root rules, inline blocks and where they end, the 48-line table, and the problem
// text with its line number, for the assembly's own text and a kit's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/hash.h"
#include "engine/core/props.h"
#include "engine/shapes/assembly.h"
#include "tools/writers/props_writer.h"

namespace vk::assembly_text_tests {
namespace {

using namespace literals;
using assembly::Line;
using assembly::Reader;

// A reader over its own table, with the texts kept alive beside it.
struct Read {
  // The reader writes each accepted line into this table, which has room for kMaxLines entries
  // (48, as the last test shows).
  std::vector<Line> table = std::vector<Line>(assembly::kMaxLines);
  Reader reader{table.data()};
  std::string kit, own;

  // An empty kitText means there is no kit, so only the plan is read.
  explicit Read(std::string plan, std::string kitText = "")
      : kit(std::move(kitText)), own(std::move(plan)) {
    // The kit is read first, with the flag true, so its lines take the first table rows and its
    // part names can be named from the plan's own text.
    if (!kit.empty()) reader.readText(kit.c_str(), true);
    reader.readText(own.c_str(), false);
  }
  // The reader leaves message null when nothing was refused, so that case becomes "" here and
  // compares equal to an empty expectation.
  std::string message() const { return reader.message != nullptr ? reader.message : ""; }
  // The problem as the kind writes it, for an assembly whose kit is named "car".
  std::string said() {
    writers::Bytes props = writers::text("kit", "car");
    Entity e;
    e.props.bytes = props.data();
    e.props.used = static_cast<u16>(props.size());
    e.props.capacity = e.props.used;
    char buffer[assembly::kProblemBytes];
    assembly::lineSaid(buffer, reader.problemLine, reader.problemText, reader.problemKit, e,
                       reader.message);
    return buffer;
  }
  // Only used after at least one line was read: with a count of 0 the index would be -1 cast to
  // size_t.
  const Line& last() const { return table[static_cast<std::size_t>(reader.count - 1)]; }
};

TEST(AssemblyText, options_read_or_refuse_their_words) {
  struct Case {
    const char* options;
    const char* message;  // empty when the line reads
  };
  // Each case's options are added to a wheel line under a root "body"; an empty message means the
  // wheel line reads.
  const Case cases[] = {
      {"x0", "how many: x2, or x1-3 (16 at most)"},
      {"x3-2", "how many: x2, or x1-3 (16 at most)"},
      {"x17", "how many: x2, or x1-3 (16 at most)"},
      {"x2a", "how many: x2, or x1-3 (16 at most)"},
      {"x1-16", ""},
      {"scale 2", ""},
      {"scale 0.5 3 mirror", ""},
      {"scale 3 2", "scale's most is less than its least"},
      {"scale 25", "scale is 20 at most"},
      {"scale 0", "scale takes how big (1 as it is), or a least and a most"},
      {"chance 1.5", "chance takes 0 to 1"},
      {"chance -0.1", "chance takes 0 to 1"},
      {"chance 0", ""},
      {"goal 30 mirror joint hinge", ""},
      {"goal 1 2 joint ball", ""},
      {"joint spring", "joint takes fixed, hinge, slider, ball or wheel"},
      {"axis 1 0", "axis takes x y z"},
      {"motor fast", "motor takes speed or angle"},
      {"turn", "turn takes degrees (about the way it's joined)"},
      {"by", "by takes the part's own socket: its name or what it's for"},
      {"wobble",
       "after what a part is: at, by, mirror, xN, each, scale, turn, chance, joint "
       "(axis, limits, motor, goal, strength, motorSpeed, spring, damping)"},
      {"at body",
       "at takes PART.SOCKET: a part's line's name, then its socket's name or what "
       "it's for"},
      {"at body.",
       "at takes PART.SOCKET: a part's line's name, then its socket's name or what "
       "it's for"},
      {"at wing.tip", "at names a part with no line before this one"},
  };
  for (const Case& c : cases) {
    std::string plan = "body hull:b\nwheel model:w ";
    // Options without their own "at" get "at body.hub", so the wheel has a place and only the
    // option under test can refuse it.
    if (std::string(c.options).find("at ") == std::string::npos) plan += "at body.hub ";
    plan += c.options;
    Read r(plan);
    EXPECT_EQ(r.message(), c.message) << c.options;
    // A refused wheel line is left out, but the body line before it stays, so the count is 1 on
    // refusal and 2 otherwise.
    EXPECT_EQ(r.reader.count, c.message[0] == '\0' ? 2 : 1) << c.options;
  }

  Read counts("body hull:b\nwheel model:w at body.hub x1-16");
  EXPECT_EQ(counts.last().countLeast, 1);
  EXPECT_EQ(counts.last().countMost, 16);
  Read scales("body hull:b\nwheel model:w at body.hub scale 0.5 3 mirror");
  // Scales are kept in thousandths: 0.5 becomes 500 and 3 becomes 3000. A single value, as in
  // "scale 2", sets both least and most to 2000.
  EXPECT_EQ(scales.last().scaleLeast, 500);
  EXPECT_EQ(scales.last().scaleMost, 3000);
  EXPECT_EQ(scales.last().mirror, 1);
  Read single("body hull:b\nwheel model:w at body.hub scale 2");
  EXPECT_EQ(single.last().scaleLeast, 2000);
  EXPECT_EQ(single.last().scaleMost, 2000);
  Read never("body hull:b\nwheel model:w at body.hub chance 0");
  EXPECT_EQ(never.last().chance, 0);
  Read goal("body hull:b\nwheel model:w at body.hub goal 30 mirror joint hinge");
  EXPECT_EQ(goal.last().goalCount, 1);
  // Goals are kept in kOne units, so 30 becomes 30 * kOne; the 2.5 below becomes 10240, which is
  // 2.5 * 4096.
  EXPECT_EQ(goal.last().goal[0], 30 * kOne);
  EXPECT_EQ(goal.last().mirror, 1);
  EXPECT_EQ(goal.last().joint, "hinge"_h);
  Read two("body hull:b\nwheel model:w at body.hub goal 1 2.5 joint ball");
  EXPECT_EQ(two.last().goalCount, 2);
  EXPECT_EQ(two.last().goal[1], 10240);
  Read at("body hull:b\nwheel model:w at body.front.left");
  EXPECT_EQ(at.last().parentLine, 0);
  EXPECT_EQ(at.last().atSocket, "front.left"_h);
}

TEST(AssemblyText, alternatives_run_on_over_words_joined_by_bars) {
  struct Case {
    const char* what;
    int choices;
    const char* message;
  };
  // Spaces on either side of a bar are allowed and an empty alternative between "||" is passed
  // over. A fifth choice, a trailing bar or a kind without both a known word and a name refuses
  // the line.
  const Case cases[] = {
      {"hull:a|build:b|model:c|scene:d", 4, ""},
      {"hull:a| build:b", 2, ""},
      {"hull:a |build:b", 2, ""},
      {"hull:a | build:b | model:c", 3, ""},
      {"hull:a||build:b", 2, ""},
      {"hard-surface:a|hull:b|build:c|model:d|scene:e", 0, "four choices at most (a|b|c|d)"},
      {"hull:a|", 0, "a | with nothing after it"},
      {"hull:a |", 0, "a | with nothing after it"},
      {"box:a", 0, "what a part is: hard-surface:NAME, build:NAME, model:NAME or scene:ID"},
      {"hull:", 0, "what a part is: hard-surface:NAME, build:NAME, model:NAME or scene:ID"},
      {":a", 0, "what a part is: hard-surface:NAME, build:NAME, model:NAME or scene:ID"},
      {"hull", 0, "what a part is: hard-surface:NAME, build:NAME, model:NAME or scene:ID"},
  };
  for (const Case& c : cases) {
    Read r(std::string("body ") + c.what);
    EXPECT_EQ(r.message(), c.message) << c.what;
    if (c.message[0] == '\0') {
      ASSERT_EQ(r.reader.count, 1) << c.what;
      EXPECT_EQ(r.last().choiceCount, c.choices) << c.what;
    }
  }
  // The four kinds land in the order written, and each choice keeps its name as a pointer and
  // length, not a copied string.
  Read kinds("body hull:a|build:bb|model:ccc|scene:dddd");
  const Line& l = kinds.last();
  EXPECT_EQ(l.choices[0].kind, assembly::kHullChoice);
  EXPECT_EQ(l.choices[1].kind, assembly::kBuildChoice);
  EXPECT_EQ(l.choices[2].kind, assembly::kModelChoice);
  EXPECT_EQ(l.choices[3].kind, assembly::kSceneChoice);
  EXPECT_EQ(std::string(l.choices[3].name, l.choices[3].length), "dddd");

  // A 300-letter name is not refused; its kept length stops at 255.
  const std::string longName(300, 'n');
  Read cut("body model:" + longName);
  EXPECT_EQ(cut.last().choices[0].length, 255);
}

TEST(AssemblyText, names_and_the_root_rules) {
  struct Case {
    const char* plan;
    const char* message;
    int count;
  };
  // Reading goes on after a refusal: the plan's message is its first problem, and the count is the
  // lines that read despite it.
  const Case cases[] = {
      {"body hull:b at x.y\nframe hull:f\nwheel model:w at frame.hub",
       "the first line's part is the root: it isn't put on another", 2},
      {"body hull:b joint hinge", "the root has no joint (it's where the assembly is)", 0},
      {"body hull:b\nwheel model:w",
       "where it goes: at PART.SOCKET (only the first line's part "
       "is the root)",
       1},
      {"body hull:b\nbody model:w at body.x",
       "two parts of that name (each line's part has its "
       "own)",
       1},
      {"abcdefghijklmnopqrstuvwx hull:b", "a part's name is 23 letters at most", 0},
      {"abcdefghijklmnopqrstuvw hull:b", "", 1},
      {"bo.dy hull:b", "a part's name has no . : or | in it", 0},
      {"body",
       "a part's line: its name, then what it is (hard-surface:NAME, build:NAME, "
       "model:NAME, scene:ID)",
       0},
      {"# a comment\n\n   \nbody hull:b # the body\n", "", 1},
      {"end\nbody hull:b", "an end with nothing to end", 1},
      // A line that names a refused line is refused too; the first problem is shown.
      {"body hull:b\nwing hull:w x0 at body.side\ntip hull:t at wing.end",
       "how many: x2, or x1-3 (16 at most)", 1},
  };
  for (const Case& c : cases) {
    Read r(c.plan);
    EXPECT_EQ(r.message(), c.message) << c.plan;
    EXPECT_EQ(r.reader.count, c.count) << c.plan;
  }
  // The first line is refused for having "at", so "frame" becomes the root in row 0 with no parent
  // (-1), and "wheel" can still be put on it.
  Read root("body hull:b at x.y\nframe hull:f\nwheel model:w at frame.hub");
  EXPECT_EQ(std::string(root.table[0].name), "frame");
  EXPECT_EQ(root.table[0].parentLine, -1);
}

TEST(AssemblyText, inline_blocks_are_passed_over_to_their_end) {
  const std::string hull =
      "hard-surface b\nbox 0 0 0 1 1 1\nrep 2 1 0 0\nbox 0 0 0 1 1 1\nend\nsocket s 0 0 0\nend\n";
  Read r(hull + "body hull:b\n");
  EXPECT_EQ(r.message(), "");
  ASSERT_EQ(r.reader.count, 1);
  const char* from = nullptr;
  const char* to = nullptr;
  // From and to bound the block's body: the opener and its own "end" are left out, while the
  // nested "rep ... end" is kept because that inner end closes the rep. Searching with 0 finds the
  // block written before the first part line; with 1 it finds nothing.
  ASSERT_TRUE(assembly::findInline(r.own.c_str(), 0, "b", 1, from, to));
  EXPECT_EQ(std::string(from, to),
            "box 0 0 0 1 1 1\nrep 2 1 0 0\nbox 0 0 0 1 1 1\nend\nsocket s 0 0 0\n");
  EXPECT_FALSE(assembly::findInline(r.own.c_str(), 1, "b", 1, from, to));

  // A "pic" row that begins with "rep" is a row, not a block.
  const std::string build = "build w\npic\nrep rr\nend\ncube 0 0 0\nend\nwheel model:x at body.s\n";
  // Here the "w" block sits between the body line and the wheel line, and searching with 1 finds
  // it. "rep rr" inside "pic" opens no block, so the first "end" closes the pic and the second
  // closes "w".
  Read rows("body hull:b\n" + build);
  EXPECT_EQ(rows.message(), "");
  EXPECT_EQ(rows.reader.count, 2);
  ASSERT_TRUE(assembly::findInline(rows.own.c_str(), 1, "w", 1, from, to));
  EXPECT_EQ(std::string(from, to), "pic\nrep rr\nend\ncube 0 0 0\n");

  // An opener is two words and nothing more; "hull b extra" is a part line.
  Read notOpener("hull b extra");
  EXPECT_NE(notOpener.message(), "");

  Read open("body hull:b\nhard-surface b\nbox 0 0 0 1 1 1\nwheel model:w at body.s\n");
  EXPECT_EQ(open.message(), "this part has no end");
  EXPECT_EQ(open.said(), "line 2: this part has no end");
  EXPECT_EQ(open.reader.count, 1);
}

TEST(AssemblyText, a_table_of_48_lines_and_problems_with_their_line) {
  std::string plan = "body hull:b\n";
  for (int i = 1; i < 49; ++i) plan += "p" + std::to_string(i) + " model:m at body.s\n";
  Read full(plan);
  EXPECT_EQ(full.reader.count, 48);
  EXPECT_EQ(full.message(), "too many parts' lines (48 at most)");
  EXPECT_EQ(full.said(), "line 49: too many parts' lines (48 at most)");
  EXPECT_EQ(std::string(full.last().name), "p47");

  std::string far;
  for (int i = 1; i < 120; ++i) far += "# line " + std::to_string(i) + "\n";
  Read late("body hull:b\n" + far.substr(far.find('\n') + 1) +
            "wheel model:w at body.s scale 25\n");
  EXPECT_EQ(late.said(), "line 120: scale is 20 at most");

  // A kit's lines come first and share the names and the numbering of lines.
  Read kit(
      "wheel model:w at body.s\nbody model:x at base.top\n",
      "base hull:b\nbody hull:c at base.top\nleg hull:l at body.hip x0\nextra model:e at base.s");
  EXPECT_EQ(kit.reader.count, 4);
  EXPECT_EQ(kit.said(), "kit car, line 3: how many: x2, or x1-3 (16 at most)");
  EXPECT_EQ(kit.last().kit, 0);
  EXPECT_EQ(std::string(kit.last().name), "wheel");

  // The text is cut at 111 characters.
  Read longKit("", "base hull:b\nbody hull:c at base.top\nleg hull:l wobble");
  writers::Bytes props = writers::text("kit", std::string(90, 'k'));
  Entity e;
  e.props.bytes = props.data();
  e.props.used = static_cast<u16>(props.size());
  char buffer[assembly::kProblemBytes];
  assembly::lineSaid(buffer, longKit.reader.problemLine, longKit.reader.problemText, 1, e,
                     longKit.reader.message);
  // "kit ", the 90 letters and ", line" make the first 100 characters, and the whole text stops at
  // 111.
  EXPECT_EQ(std::string(buffer).size(), 111u);
  EXPECT_EQ(std::string(buffer).substr(0, 100), "kit " + std::string(90, 'k') + ", line");
}

}  // namespace
}  // namespace vk::assembly_text_tests
