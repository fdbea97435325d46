// Statements: the code each form writes, their scopes, and their messages.
#include <gtest/gtest.h>

#include <string>

#include "tests/engine/script/script_test_util.h"

namespace vk::script {
namespace {

using testing::compileText;
using testing::listing;
using testing::repeated;

TEST(Statements, write_a_while_loop_with_a_break) {
  const auto result =
      compileText("on tick { let i = 0; while (i < 3) { i += 1; if (i == 2) break } }");
  ASSERT_TRUE(result.ok) << result.message();
  const Program& p = result.program;
  // Numbers are written in units of 4096 per one, so i < 3 pushes 12288. The break at 14 jumps to
  // 16, the loop's exit, and jump 2 at 15 goes back to the condition. The end at 16 closes the
  // handler and the end at 17 is the top-level code, hence topStart 17.
  EXPECT_EQ(listing(p),
            "pushNumber 0, storeLocal 0, loadLocal 0, pushNumber 12288, less, jumpIfFalse 16, "
            "loadLocal 0, pushNumber 4096, add, storeLocal 0, loadLocal 0, pushNumber 8192, "
            "equal, jumpIfFalse 15, jump 16, jump 2, end, end");
  EXPECT_EQ(p.handlers[0].first, 0);
  EXPECT_EQ(p.handlers[0].locals, 1);
  EXPECT_EQ(p.topStart, 17);
}

TEST(Statements, write_each_form) {
  struct Case {
    const char* code;
    const char* instructions;
  };
  // Each runs in a handler whose locals a, b and c (slots 0 to 2) take its first six
  // instructions; things is a global list.
  const Case cases[] = {
      // for ... of: the list, its position and the item are the next three locals.
      {"for (const x of things) { }",
       "loadGlobal 0, storeLocal 3, pushNumber 0, storeLocal 4, forOfNext 3 4 13, storeLocal 5, "
       "jump 10, forOfEnd 3"},
      {"for (let x of things) { if (x) break }",
       "loadGlobal 0, storeLocal 3, pushNumber 0, storeLocal 4, forOfNext 3 4 16, storeLocal 5, "
       "loadLocal 5, jumpIfFalse 15, jump 16, jump 10, forOfEnd 3"},
      // A return inside closes the list first.
      {"for (let x of things) { return }",
       "loadGlobal 0, storeLocal 3, pushNumber 0, storeLocal 4, forOfNext 3 4 15, storeLocal 5, "
       "forOfEnd 3, end, jump 10, forOfEnd 3"},
      // An empty head runs until a break; continue runs the update.
      {"for (;;) { break }", "jump 8, jump 6, jump 10, jump 7"},
      {"for (let i = 0; i < 2; i++) { continue }",
       "pushNumber 0, storeLocal 3, loadLocal 3, pushNumber 8192, less, jumpIfFalse 20, jump 18, "
       "loadLocal 3, pushNumber 4096, add, storeLocal 3, jump 8, jump 13, jump 13"},
      {"let i = 0\nfor (i = 5; ; ) { }",
       "pushNumber 0, storeLocal 3, pushNumber 20480, storeLocal 3, jump 12, jump 10, jump 11"},
      // A return at a line's end returns nothing; the next line is a statement.
      {"return\nc = 1", "end, pushNumber 4096, storeLocal 2"},
      {"return 1 + 2; ;", "pushNumber 4096, pushNumber 8192, add, pop, end"},
      // else belongs to the nearest if.
      {"if (a) if (b) c = 1\nelse c = 2",
       "loadLocal 0, jumpIfFalse 15, loadLocal 1, jumpIfFalse 13, pushNumber 4096, storeLocal 2, "
       "jump 15, pushNumber 8192, storeLocal 2"},
      {"if (a) c = 1; else if (b) c = 2; else c = 3",
       "loadLocal 0, jumpIfFalse 11, pushNumber 4096, storeLocal 2, jump 18, loadLocal 1, "
       "jumpIfFalse 16, pushNumber 8192, storeLocal 2, jump 18, pushNumber 12288, storeLocal 2"},
      // An initialiser sees the outer name, not the one it declares.
      {"{ let y = c; { let c = c } }", "loadLocal 2, storeLocal 3, loadLocal 2, storeLocal 4"},
      {"c++; c--; c *= 2",
       "loadLocal 2, pushNumber 4096, add, storeLocal 2, loadLocal 2, pushNumber 4096, subtract, "
       "storeLocal 2, loadLocal 2, pushNumber 8192, multiply, storeLocal 2"},
      {"a /= 2; a %= 3; a -= 1",
       "loadLocal 0, pushNumber 8192, divide, storeLocal 0, loadLocal 0, pushNumber 12288, "
       "modulo, storeLocal 0, loadLocal 0, pushNumber 4096, subtract, storeLocal 0"},
      {"c", "loadLocal 2, pop"},
      {"self", "pushThing 0, pop"},
      {";;", ""},
  };
  for (const Case& c : cases) {
    const auto result =
        compileText(std::string("let things = []\non tick { let a, b, c\n") + c.code + "\n}\n");
    ASSERT_TRUE(result.ok) << c.code << ": " << result.message();
    const Program& p = result.program;
    // Jump targets count from the handler's first instruction at 0. The six instructions of let a,
    // b, c fill 0 to 5, so each listing starts at 6, and topStart - 1, the handler's own end, is
    // left out.
    EXPECT_EQ(listing(p.instructions, p.handlers[0].first + 6, p.topStart - 1), c.instructions)
        << c.code;
  }
}

TEST(Statements, keep_locals_to_their_blocks) {
  const auto result = compileText("on tick { { let a = 1 } let b = 2 { let c, d } }");
  ASSERT_TRUE(result.ok) << result.message();
  // Locals reuse slots once their block closes. a takes slot 0, b takes it again after a's block,
  // and c and d take 1 and 2, so the handler needs 3 locals, not 4.
  EXPECT_EQ(listing(result.program.instructions, 0, 8),
            "pushNumber 4096, storeLocal 0, pushNumber 8192, storeLocal 0, pushNumber 0, "
            "storeLocal 1, pushNumber 0, storeLocal 2");
  EXPECT_EQ(result.program.handlers[0].locals, 3);
}

TEST(Statements, refuse_what_they_cannot_compile) {
  struct Case {
    std::string code;
    std::string message;
    int line;  // in the text, the handler's first line being 1
  };
  const Case cases[] = {
      {repeated("while (1)", 9, " ") + " {}", "loops too deep (at most 8)", 2},
      {repeated("for (;;)", 8, " ") + "\nfor (let x of y) {}", "loops too deep (at most 8)", 3},
      {repeated("let v#", 49, "; "), "too many names in one function (at most 48)", 3},
      {"while (1) {\n" + repeated("break", 33) + "\n}", "too many breaks in one loop", 35},
      {"break", "break outside a loop", 2},
      {"continue", "continue outside a loop", 2},
      {"x = 1", "that name isn't made with let (let it = ... at the top, or in here)", 2},
      {"\nx++", "that name isn't made with let (let it = ... at the top, or in here)", 3},
      {"let\n", "a name after let", 4},
      {"let if = 1", "a name after let", 2},
      {"if x", "if is followed by ( )", 2},
      {"if (1 { }", "a ) missing", 2},
      {"while 1", "while is followed by ( )", 2},
      {"for x", "for is followed by ( )", 2},
      {"for (let x of y", "a ) missing", 3},
      {"for (x; 1 x) {}", "a ; missing in for ( ; ; )", 2},
      {"for (;1;x {}", "a ) missing", 2},
      {"function f() {}", "that goes at the top, not inside", 2},
      {"on tick {}", "that goes at the top, not inside", 2},
      {"every 1 {}", "that goes at the top, not inside", 2},
  };
  for (const Case& c : cases) {
    const auto result = compileText("on tick {\n" + c.code + "\n}");
    EXPECT_FALSE(result.ok) << c.code;
    EXPECT_EQ(result.message(), c.message) << c.code;
    EXPECT_EQ(result.problem.line, c.line) << c.code;
  }
}

TEST(Statements, take_48_locals_and_8_loops) {
  // At exactly the limits, 48 names and 8 nested loops, compiling succeeds.
  EXPECT_TRUE(compileText("on tick { " + repeated("let v#", 48, "; ") + " }").ok);
  EXPECT_TRUE(compileText("on tick { " + repeated("while (1)", 8, " ") + " {} }").ok);
  // Loops end with their blocks: eight after eight is fine.
  EXPECT_TRUE(compileText("on tick { " + repeated("while (1)", 8, " ") + " {} " +
                          repeated("while (1)", 8, " ") + " {} }")
                  .ok);
}

TEST(Statements, bound_their_nesting) {
  const auto deep = [](int n) {
    return compileText("on tick {\n" + std::string(n, '{') + std::string(n, '}') + "\n}");
  };
  EXPECT_TRUE(deep(256).ok) << deep(256).message();
  const auto over = deep(257);
  EXPECT_FALSE(over.ok);
  EXPECT_EQ(over.message(), "too deep");
  EXPECT_EQ(over.problem.line, 2);

  const auto ifs = [](int n) {
    return compileText("on tick { " + repeated("if (1)", n, " ") + " {} }");
  };
  // Each if adds depth too: 255 nested ifs compile and 300 do not.
  EXPECT_TRUE(ifs(255).ok) << ifs(255).message();
  EXPECT_EQ(ifs(300).message(), "too deep");
}

TEST(Statements, compile_a_long_else_if_chain_without_nesting) {
  const auto result = compileText("on tick { let x = 0\n if (x == 0) x = 1\n" +
                                  repeated("else if (x == #) x = 2", 300) + "\nelse x = 3 }");
  ASSERT_TRUE(result.ok) << result.message();
  // Every jump past an else part lands after the last one.
  const Program& p = result.program;
  // The handler's code ends at topStart - 1, its end instruction.
  const int after = p.topStart - 1;
  int jumps = 0;
  // Each of the 301 branches with a body, the first if and the 300 else ifs, ends with one jump
  // past the rest, and the final else has none. All of these jumps land on the same end, so 300
  // else ifs compile even though 300 nested ifs fail above.
  for (int i = 0; i < after; ++i) {
    const Instruction& in = p.instructions[i];
    if (in.op == kJump) {
      EXPECT_EQ(in.c, after) << i;
      ++jumps;
    }
  }
  EXPECT_EQ(jumps, 301);
}

}  // namespace
}  // namespace vk::script
