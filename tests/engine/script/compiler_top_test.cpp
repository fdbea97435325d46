// The top level of a script: the two passes, declarations, functions, handlers, sections,
// list literals, the top-level chain, and `strip`.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/hash.h"
#include "engine/games/cues.h"
#include "tests/engine/script/script_test_util.h"

namespace vk::script {
namespace {

using namespace literals;
using testing::compileText;
using testing::listing;
using testing::repeated;

// One expected refusal: its text, message and line.
struct Failure {
  std::string text;
  std::string message;
  int line;
};

void expectFailures(const Failure* begin, const Failure* end) {
  for (const Failure* c = begin; c != end; ++c) {
    const auto result = compileText(c->text);
    // Texts are cut to 120 letters in failure output, as several are long repeated runs.
    EXPECT_FALSE(result.ok) << c->text.substr(0, 120);
    EXPECT_EQ(result.message(), c->message) << c->text.substr(0, 120);
    EXPECT_EQ(result.problem.line, c->line) << c->text.substr(0, 120);
  }
}

TEST(CompilerTop, refuses_what_does_not_belong_at_the_top) {
  const Failure cases[] = {
      {"let a = 1\nlet b = 2\nlet a = 3", "a name used twice at the top", 3},
      {"on key \"A\" {}",
       "on key: a, b, c, d, up, down, left, right, start, select, l1, r1, l2, r2, l3 or r3", 1},
      // The second name fails in the first pass, before the body error of line 1.
      {"function f() { let = 1 }\nfunction f() {}", "a function named twice", 2},
      {"on tick { };", "at the top: let, function, on or every", 1},
      {"5", "at the top: let, function, on or every", 1},
      {"shared { shared { } }", "at the top: let, function, on or every", 1},
      {"shared let a = 1", "shared, screen and server are followed by { }", 1},
      {"server\n", "shared, screen and server are followed by { }", 2},
      {"on tick {\n", "a { without its }", 2},
      {"shared {\nlet a = 1", "a { without its }", 2},
      {"server { on tick {", "a { without its }", 1},
      {"function\n", "a name after function", 2},
      {"let", "a name after let", 1},
      {"let a, 5", "a name after let", 1},
      {"function f {}", "a function's ( ) missing", 1},
      {"function f(a, 1) {}", "a name for each thing a function's given", 1},
      {"function f(a {}", "a ) missing", 1},
      {"function f()", "a { missing", 1},
      {"every {}", "every says how many seconds: every 0.5 { }", 1},
      {"on press keep {}", "on press says which, in quotes: on press \"keep\" { }", 1},
      {"on swipe up {}",
       "on swipe says which way, in quotes: on swipe \"up\" { } (up, down, left, right or any)", 1},
      {"on swipe \"round\" {}", "on swipe: up, down, left, right or any", 1},
      {"on cue 1 {}", "on cue says which, in quotes: on cue \"chorus\" { }", 1},
      {"on enter gate {}", "on enter says which zone, in quotes: on enter \"gate\" { }", 1},
      {"on key a {}", "on key says which, in quotes: on key \"a\" { }", 1},
      // The message is longer than any message may be, so it is cut.
      {"on fly {}",
       std::string("on start, on tick, on press \"...\", on key \"...\", on cue \"...\", on "
                   "enter \"...\", on swipe \"...\", on tap, on doubletap, on hold, on join or "
                   "on leave")
           .substr(0, 95),
       1},
      {"on join (if) {}", "a name for the player's number: on join (p) { }", 1},
      {"on join (p {}", "a ) missing after the player's name", 1},
      {"on tick (p) {}", "a { missing", 1},
      {"let a = list(257)", "list( ) holds 1 to 256: list(24)", 1},
      {"let a = list(0)", "list( ) holds 1 to 256: list(24)", 1},
      {"let a = list(1.5)", "list( ) holds 1 to 256: list(24)", 1},
      {"let a = list(3", "a ) missing", 1},
      {"let a = [1, 2", "a ] missing", 1},
      {"let a = [" + repeated("#", 257, ", ") + "]", "at most 256 things in a [ ]", 1},
      {repeated("let a# = list(256)", 16) + "\nlet b = list(1)",
       "too many lists' items (at most 4096 in all)", 17},
      {repeated("on tick {}", 49), "too many handlers (at most 48)", 49},
      {repeated("function f#() {}", 65), "too many functions (at most 64)", 65},
      {repeated("let a#", 129), "too many names at the top (at most 128)", 129},
      {repeated("let a#", 128) + "\non tick { let x = [1] }",
       "too many names and lists (at most 128)", 129},
  };
  expectFailures(std::begin(cases), std::end(cases));
}

TEST(CompilerTop, registers_names_before_code) {
  // Uses before declarations compile because the first pass registers every name; declarations may
  // also share a line or be split by commas and semicolons.
  const char* texts[] = {
      "on tick { f() }\nfunction f() { return 1 }",
      "let a = 1 on tick { }",
      "let a = b\nlet b = 2",
      "let a = 1, b = [1, 2], c; let d = list(4)",
      "screen { let s = 1 function g() {} } shared { let t = 2 }",
  };
  for (const char* text : texts) {
    const auto result = compileText(text);
    EXPECT_TRUE(result.ok) << text << ": " << result.message();
  }
}

TEST(CompilerTop, writes_handler_records) {
  struct Case {
    const char* text;
    u8 type;
    u32 parameter;
    u8 perPlayer;
    u8 side;
  };
  // every turns seconds into ticks at 60 per second: 0.5 → 30, 500000 → 30000000; 0, 0.001 and
  // 0.01 (0.6 ticks) all become 1. on enter becomes an on cue handler whose parameter is the
  // zone's enter cue. join and leave have perPlayer 1, and naming the player with (p) makes it 2.
  const Case cases[] = {
      {"every 0.5 {}", kEvery, 30, 0, 0},
      {"every 1 {}", kEvery, 60, 0, 0},
      {"every 0 {}", kEvery, 1, 0, 0},
      {"every 0.001 {}", kEvery, 1, 0, 0},
      {"every 0.01 {}", kEvery, 1, 0, 0},
      {"every 500000 {}", kEvery, 30000000, 0, 0},
      {"on start {}", kOnStart, 0, 0, 0},
      {"on tick {}", kOnTick, 0, 0, 0},
      {"on press \"keep\" {}", kOnPress, 0xee7b9448, 0, 0},
      {"on cue \"chorus\" {}", kOnCue, "chorus"_h, 0, 0},
      {"on enter \"gate\" {}", kOnCue, 0x8004e421, 0, 0},
      {"on key \"start\" (p) {}", kOnKey, 0x400, 2, 0},
      {"on key \"a\" {}", kOnKey, 0x10, 0, 0},
      {"on key \"r3\" {}", kOnKey, 0x8000, 0, 0},
      {"on join {}", kOnJoin, 0, 1, 0},
      {"on join (p) {}", kOnJoin, 0, 2, 0},
      {"on leave {}", kOnLeave, 0, 1, 0},
      {"on swipe \"any\" {}", kOnGesture, 15, 0, 0},
      {"on swipe \"left\" {}", kOnGesture, 4, 0, 0},
      {"on tap {}", kOnGesture, 16, 0, 0},
      {"on doubletap {}", kOnGesture, 32, 0, 0},
      {"on hold {}", kOnGesture, 64, 0, 0},
      {"screen { on tick {} }", kOnTick, 0, 0, 1},
  };
  for (const Case& c : cases) {
    const auto result = compileText(c.text);
    ASSERT_TRUE(result.ok) << c.text << ": " << result.message();
    ASSERT_EQ(result.program.handlerCount, 1) << c.text;
    const Handler& h = result.program.handlers[0];
    EXPECT_EQ(h.type, c.type) << c.text;
    EXPECT_EQ(h.parameter, c.parameter) << c.text;
    EXPECT_EQ(h.perPlayer, c.perPlayer) << c.text;
    EXPECT_EQ(h.side, c.side) << c.text;
    // Only a handler that names its player, perPlayer 2, has one local for that name.
    EXPECT_EQ(h.locals, c.perPlayer == 2 ? 1 : 0) << c.text;
  }
}

TEST(CompilerTop, forms_the_enter_cue_of_a_zone) {
  EXPECT_EQ("gate"_h, 0x1660eb12u);
  // The enter cue comes from the zone name's hash; a hash of 0 still gives a nonzero cue.
  EXPECT_EQ(parts::enterCue(0x1660eb12u), 0x8004e421u);
  EXPECT_EQ(parts::enterCue(0), 0x1ee14f77u);
}

TEST(CompilerTop, chains_the_top_level_code_through_functions) {
  const auto result = compileText("let a = 1\nfunction f() { return 2 }\nlet b = f()");
  ASSERT_TRUE(result.ok) << result.message();
  // topStart is 1: instructions 1–2 set a, the jump at 3 passes over f's body (4–8) to 9, 9–10 set
  // b from call 0 0, and the jump at 11 reaches the final end at 12. f's body returns 2 and has
  // its own return of 0 after it.
  EXPECT_EQ(listing(result.program),
            "jump 4, pushNumber 4096, storeGlobal 0, jump 9, pushNumber 8192, return 1, "
            "pushNumber 0, return 1, jump 12, call 0 0, storeGlobal 1, jump 12, end");
  EXPECT_EQ(result.program.topStart, 1);
  ASSERT_EQ(result.program.functionCount, 1);
  EXPECT_EQ(result.program.functions[0].first, 4);
  EXPECT_EQ(result.program.functions[0].parameters, 0);
  EXPECT_EQ(result.program.globalCount, 2);
}

TEST(CompilerTop, starts_at_the_end_without_top_level_code) {
  // An empty list literal needs no filling, so "let a = []" leaves no top-level code either.
  for (const char* text : {"", "let a, b\non tick { }", "let a = []"}) {
    const auto result = compileText(text);
    ASSERT_TRUE(result.ok) << text;
    const Program& p = result.program;
    // With no top-level code, topStart is the program's last instruction, its end.
    EXPECT_EQ(p.topStart, p.instructionCount - 1) << text;
    EXPECT_EQ(p.instructions[p.topStart].op, kEnd) << text;
  }
}

TEST(CompilerTop, declares_lists_with_their_room) {
  const auto result = compileText(
      "let a = [1, 2, 3]\nlet b = []\nlet c = list(24)\n"
      "function f() { return [1] }\nlet d = [" +
      repeated("#", 70, ", ") + "]");
  ASSERT_TRUE(result.ok) << result.message();
  const Program& p = result.program;
  ASSERT_EQ(p.listCount, 5);
  struct Expected {
    u16 global, capacity;
  };
  // The list in the function is the hidden global after the four named ones.
  const Expected expected[] = {{0, 64}, {1, 64}, {2, 24}, {4, 16}, {3, 70}};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(p.lists[i].global, expected[i].global) << i;
    EXPECT_EQ(p.lists[i].capacity, expected[i].capacity) << i;
  }
  // listItems is the sum of every capacity, 238 here.
  EXPECT_EQ(p.listItems, 64u + 64 + 24 + 16 + 70);
  EXPECT_EQ(p.globalCount, 5);
}

TEST(CompilerTop, fills_a_top_level_list_item_by_item) {
  const auto result = compileText("let a = [1, 2]");
  ASSERT_TRUE(result.ok) << result.message();
  const std::string push = std::to_string(static_cast<i32>("push"_h));
  // The list is filled at the start by one push per item, each result popped.
  EXPECT_EQ(listing(result.program), "jump 10, loadGlobal 0, pushNumber 4096, listMethod 1 " +
                                         push +
                                         ", pop, loadGlobal 0, pushNumber 8192, listMethod 1 " +
                                         push + ", pop, jump 10, end");
}

// Each side compiles shared code and its own section; the other side's section and its globals are
// left out.
TEST(CompilerTop, compiles_only_the_sections_of_its_side) {
  const char* text =
      "shared { let a = 1 }\nscreen { let s = 2 on tick { s = 3 } }\n"
      "server { let secret = 4 on tick { secret = 5 } }";
  const auto screen = compileText(text, Side::screen);
  ASSERT_TRUE(screen.ok) << screen.message();
  EXPECT_EQ(screen.program.globalCount, 2);
  EXPECT_EQ(screen.program.screenGlobals[0], 2u);  // s alone
  ASSERT_EQ(screen.program.handlerCount, 1);
  EXPECT_EQ(screen.program.handlers[0].side, 1);

  const auto server = compileText(text, Side::server);
  ASSERT_TRUE(server.ok) << server.message();
  EXPECT_EQ(server.program.globalCount, 2);
  EXPECT_EQ(server.program.screenGlobals[0], 0u);
  EXPECT_EQ(server.program.handlers[0].side, 0);
}

TEST(CompilerTop, knows_no_global_of_a_section_it_skips) {
  const auto assign = compileText("server { let secret = 1 }\non tick {\n secret = 2 }");
  // A global of a skipped section is unknown, so assigning to it fails on the assignment's line,
  // 3.
  EXPECT_FALSE(assign.ok);
  EXPECT_EQ(assign.message(),
            "that name isn't made with let (let it = ... at the top, or in here)");
  EXPECT_EQ(assign.problem.line, 3);

  const auto read = compileText("server { let secret = 1 }\non tick { let x = secret }");
  ASSERT_TRUE(read.ok) << read.message();
  // A read of that unknown name compiles as a pushThing of the name's hash, as an entity would.
  EXPECT_EQ(listing(read.program.instructions, 0, 2),
            "pushThing " + std::to_string(static_cast<i32>("secret"_h)) + ", storeLocal 0");
}

TEST(Strip, blanks_the_sections_a_side_skips) {
  const std::string text = "let a = 1\nserver {\n  let b = 2 }  on tick { }\nscreen { }";
  std::string out(text.size(), '?');
  ASSERT_TRUE(strip(text.data(), text.size(), Side::screen, out.data()));
  // A skipped section is overwritten with spaces of the same length while newlines stay, so line
  // numbers in the kept code don't move: "server {" becomes 8 spaces and "  let b = 2 }  " 15.
  EXPECT_EQ(out, "let a = 1\n" + std::string(8, ' ') + "\n" + std::string(15, ' ') +
                     "on tick { }\nscreen { }");

  std::string server(text.size(), '?');
  ASSERT_TRUE(strip(text.data(), text.size(), Side::server, server.data()));
  // For the server, the trailing "screen { }" becomes 10 spaces.
  EXPECT_EQ(server, "let a = 1\nserver {\n  let b = 2 }  on tick { }\n          ");
}

TEST(Strip, refuses_texts_it_cannot_read) {
  struct Case {
    const char* text;
    Side side;
    bool result;
  };
  // strip refuses a section name not followed by {, an unclosed { in any kept or skipped code, and
  // an unclosed quote; shared used as a plain name in code and the empty text pass.
  const Case cases[] = {
      {"shared let a", Side::screen, false},
      {"server { on tick {", Side::screen, false},
      {"server { on tick {", Side::server, false},  // a kept section without its }
      {"server { on tick { }", Side::server, false},
      {"on tick { let a = 1", Side::screen, false},  // a block without its }
      {"let a = 'open", Side::screen, false},
      {"on tick { shared + 1 }", Side::screen, true},
      {"server { on tick { } }", Side::server, true},
      {"", Side::screen, true},
  };
  for (const Case& c : cases) {
    const std::string text = c.text;
    std::string out(text.size() + 1, 0);
    EXPECT_EQ(strip(text.data(), text.size(), c.side, out.data()), c.result) << c.text;
  }
}

TEST(Builtins, lists_62_by_name) {
  EXPECT_EQ(builtinCount(), 62);
  EXPECT_STREQ(builtinName(0), "min");
  EXPECT_STREQ(builtinName(24), "ray");
  EXPECT_STREQ(builtinName(61), "socketAt");
  // Indexes outside 0 to 61 give nullptr on both ends.
  EXPECT_EQ(builtinName(62), nullptr);
  EXPECT_EQ(builtinName(-1), nullptr);
}

}  // namespace
}  // namespace vk::script
