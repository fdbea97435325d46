// Expressions: precedence, short circuits, the null rules, names and what they compile to,
// calls of the script's own functions, and their messages.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/hash.h"
#include "tests/engine/script/script_test_util.h"

namespace vk::script {
namespace {

using namespace literals;
using testing::compileText;
using testing::listing;

// Listings print hashes as signed 32-bit numbers, so expected texts convert them the same way.
std::string expressionHash(u32 hash) {
  return std::to_string(static_cast<i32>(hash));
}

// The code of one expression, with locals a to e declared before it (ten instructions).
std::string expressionCode(const std::string& expression) {
  // Declaring the five locals takes the ten instructions skipped below, so the listing starts at
  // the expression.
  const auto result = compileText("on tick { let a, b, c, d, e\nlet r = " + expression + "\n}");
  if (!result.ok) return "! " + result.message();
  const Program& p = result.program;
  // Stops two short of topStart, which leaves out the store into r and the handler's end.
  return listing(p.instructions, 10, p.topStart - 2);
}

TEST(Expressions, write_operators_by_precedence) {
  struct Case {
    std::string expression;
    std::string instructions;
  };
  const std::string clear = expressionHash("clear"_h), push = expressionHash("push"_h);
  // One is 4096, so 2 is 8192, 3 is 12288 and 8 is 32768. Constants aren't folded, except null
  // comparisons and true or false. In a ? b : c ? d : e the code starts at 10: jumpIfFalse 14
  // skips to c, jumpIfFalse 18 skips to e, and each jump 19 lands past e. In a && b || c a false a
  // jumps to the orJump at 13, so c is still tried. Equal texts share one words entry, so the
  // second 'hi' reuses offset 0 and 'ho' follows at 4. A list literal clears a hidden global list
  // and pushes into it, and list(5) only clears it.
  const Case cases[] = {
      {"1 + 2 * 3", "pushNumber 4096, pushNumber 8192, pushNumber 12288, multiply, add"},
      {"8 - 2 - 1", "pushNumber 32768, pushNumber 8192, subtract, pushNumber 4096, subtract"},
      {"a / b % c", "loadLocal 0, loadLocal 1, divide, loadLocal 2, modulo"},
      {"a <= b >= c > d < e",
       "loadLocal 0, loadLocal 1, lessOrEqual, loadLocal 2, greaterOrEqual, loadLocal 3, "
       "greater, loadLocal 4, less"},
      {"a ? b : c ? d : e",
       "loadLocal 0, jumpIfFalse 14, loadLocal 1, jump 19, loadLocal 2, jumpIfFalse 18, "
       "loadLocal 3, jump 19, loadLocal 4"},
      {"a || b && c", "loadLocal 0, orJump 15, loadLocal 1, andJump 15, loadLocal 2"},
      {"a && b || c", "loadLocal 0, andJump 13, loadLocal 1, orJump 15, loadLocal 2"},
      {"a === b", "loadLocal 0, loadLocal 1, equal"},
      {"a !== b", "loadLocal 0, loadLocal 1, notEqual"},
      {"a == null", "loadLocal 0, not"},
      {"null != a", "loadLocal 0, not, not"},
      {"null == undefined", "pushNumber 4096"},
      {"null !== null", "pushNumber 0"},
      {"a == null == b", "loadLocal 0, not, loadLocal 1, equal"},
      {"null", "pushNumber 0"},
      {"-a", "loadLocal 0, negate"},
      {"- -a", "loadLocal 0, negate, negate"},
      {"-!+a", "loadLocal 0, not, negate"},
      {"!a < -b", "loadLocal 0, not, loadLocal 1, negate, less"},
      {"-(a + 1)", "loadLocal 0, pushNumber 4096, add, negate"},
      {"true", "pushNumber 4096"},
      {"false", "pushNumber 0"},
      {"time + tick", "pushSeconds, pushTicks, add"},
      {"self", "pushThing 0"},
      {"score - 1", "pushThing " + expressionHash("score"_h) + ", pushNumber 4096, subtract"},
      {"a-b", "loadLocal 0, loadLocal 1, subtract"},
      {"'hi' + \"hi\" + 'ho'", "pushWords 0, pushWords 0, add, pushWords 4, add"},
      {"[1, 2]", "loadGlobal 0, listMethod 0 " + clear +
                     ", pop, loadGlobal 0, pushNumber 4096, "
                     "listMethod 1 " +
                     push + ", pop, loadGlobal 0, pushNumber 8192, listMethod 1 " + push +
                     ", pop, loadGlobal 0"},
      {"list(5)", "loadGlobal 0, listMethod 0 " + clear + ", pop, loadGlobal 0"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(expressionCode(c.expression), c.instructions) << c.expression;
}

TEST(Expressions, keep_true_and_let_null_be_declared) {
  // true keeps its meaning even after a global named true, while null declared as a local then
  // reads that local.
  const auto t = compileText("let true = 5\non tick { let r = true }");
  ASSERT_TRUE(t.ok) << t.message();
  // Listing from the handler's first instruction shows true still pushing 4096 into r.
  const int first = t.program.handlers[0].first;
  EXPECT_EQ(listing(t.program.instructions, first, first + 2), "pushNumber 4096, storeLocal 0");

  const auto n = compileText("on tick { let null = 5; let r = null == 1 }");
  ASSERT_TRUE(n.ok) << n.message();
  // Starts at 2, past the two instructions that store 5 into null as local 0.
  EXPECT_EQ(listing(n.program.instructions, 2, 5), "loadLocal 0, pushNumber 4096, equal");
}

TEST(Expressions, call_the_scripts_own_functions) {
  // f has two parameters and a third local z. The call pushes 1 and 2, calls function 0 with 2
  // arguments and pops the unused result.
  const auto result = compileText("function f(x, y) { let z = x; return z }\non tick { f(1, 2) }");
  ASSERT_TRUE(result.ok) << result.message();
  const Program& p = result.program;
  EXPECT_EQ(p.functions[0].parameters, 2);
  EXPECT_EQ(p.functions[0].locals, 3);
  EXPECT_EQ(listing(p.instructions, p.handlers[0].first, p.topStart),
            "pushNumber 4096, pushNumber 8192, call 2 0, pop, end");
}

TEST(Expressions, note_what_the_code_names) {
  // Naming touch marks the program as using fingers; touched, a different word, does not.
  EXPECT_EQ(compileText("on tick { let r = touch }").program.fingers, 1);
  EXPECT_EQ(compileText("on tick { let r = touched }").program.fingers, 0);
  // Inside screen { } here is allowed and pushes the thing by its hash.
  const auto here = compileText("screen { on tick { let r = here } }");
  ASSERT_TRUE(here.ok) << here.message();
  EXPECT_EQ(listing(here.program.instructions, 0, 1), "pushThing " + expressionHash("here"_h));
}

TEST(Expressions, refuse_what_is_no_value) {
  struct Case {
    std::string text;
    std::string message;
    int line;
  };
  // 33 pairs of brackets pass the nesting limit, while 31 pairs compile in nest_up_to_32_deep.
  const std::string nested33 = std::string(33, '(') + "1" + std::string(33, ')');
  const std::string longName(40, 'q');
  // A hyphenated name too long to show is cut to its first 24 characters plus .., and the whole
  // message is cut to 95 characters.
  const std::string longHyphen = "abcdefghijklmnopqrstuvwxyz-1";
  const std::string shownHyphen = "abcdefghijklmnopqrstuvwx..";
  const Case cases[] = {
      {"on tick {\nlet r = " + nested33 + " }", "too deep", 2},
      {"on tick { let x, y\ny = ++x }", "++ and -- go on their own line: x++", 2},
      {"let y = --x", "++ and -- go on their own line: x++", 1},
      {"on tick {\nlet r = clock }",
       "clock isn't for scripts (it differs from screen to screen): time, or tick", 2},
      {"on tick {\nlet r = here }",
       "here is this screen's own (each screen's differs): read it in screen { }", 2},
      {"on tick {\nlet r = score-1 }",
       "score-1 reads as a minus: for the thing, entity(\"score-1\")", 2},
      {"let r = health-1", "health-1 reads as a minus: for the thing, entity(\"health-1\")", 1},
      {"let r = a-b-c_d", "a-b-c_d reads as a minus: for the thing, entity(\"a-b-c_d\")", 1},
      {"let r = " + longHyphen,
       (shownHyphen + " reads as a minus: for the thing, entity(\"" + shownHyphen + "\")")
           .substr(0, 95),
       1},
      {"let r = while", "a word that's the language's own here", 1},
      {"let r = 1 ? 2", "a ? without its :", 1},
      {"let r = )", "something that isn't a value here", 1},
      {"let r =", "it ends too soon", 1},
      {"let r = (1", "a ) missing", 1},
      {"on tick {\nfoo(1) }", "no function called foo", 2},
      {"on tick { " + longName + "() }", "no function called " + longName.substr(0, 36) + "..", 1},
      {"function f(x) {}\non tick { f(1 }", "a ) missing", 2},
      {"screen { let s = 1 }\non tick { let r = s }",
       "s is written in screen { }: shared code can't use it", 2},
      {"let a = 1\nscreen { on tick { a = 2 } }",
       "a name from outside screen { } isn't for screen { }: it changes what's shared", 2},
      {"function f() {}\nscreen { on tick {\nf() } }",
       "screen { } code calls only functions written in screen { }", 3},
      {"screen { function g() {} }\non tick { g() }",
       "a function written in screen { } is the screen's: shared code can't call it", 2},
  };
  for (const Case& c : cases) {
    const auto result = compileText(c.text);
    // Failure notes show only the first 80 characters, since some texts run to hundreds.
    EXPECT_FALSE(result.ok) << c.text.substr(0, 80);
    EXPECT_EQ(result.message(), c.message) << c.text.substr(0, 80);
    EXPECT_EQ(result.problem.line, c.line) << c.text.substr(0, 80);
  }
}

TEST(Expressions, nest_up_to_32_deep) {
  // 31 pairs of brackets around 1 stay within the limit that 33 pairs break.
  const std::string nested = std::string(31, '(') + "1" + std::string(31, ')');
  const auto result = compileText("on tick { let r = " + nested + " }");
  EXPECT_TRUE(result.ok) << result.message();
}

TEST(Expressions, hold_at_most_8192_bytes_of_words) {
  // 31 entries of 256 bytes take 31 x 258 = 7998 bytes; a 32nd does not fit.
  std::string text = "on tick {";
  for (int i = 0; i < 32; ++i) {
    // Each entry is 256 bytes and made unique by its first two letters, so no entry is shared;
    // each is stored with two more bytes.
    std::string w(256, 'a');
    w[0] = static_cast<char>('A' + i % 26);
    w[1] = static_cast<char>('A' + i / 26);
    text += "\nlet r" + std::to_string(i) + " = \"" + w + "\"";
    // Checked before the 32nd entry is added, so the one loop tests both sides of the limit.
    if (i == 30) {
      const auto fits = compileText(text + " }");
      EXPECT_TRUE(fits.ok) << fits.message();
      EXPECT_EQ(fits.program.wordsBytes, 31 * 258);
    }
  }
  const auto result = compileText(text + " }");
  EXPECT_EQ(result.message(), "too many words");
  EXPECT_EQ(result.problem.line, 33);
}

}  // namespace
}  // namespace vk::script

namespace vk::script {
namespace {

// The code of statements in a tick handler, after the locals i, x and y are declared.
std::string statements(const std::string& text) {
  // g holds global 0, so list literals inside the handler take later hidden globals.
  const auto result = compileText("let g = [1]\non tick { let i, x, y\n" + text + "\n}");
  if (!result.ok) return "! " + result.message();
  const Program& p = result.program;
  // Skips the six instructions that declare i, x and y, and stops two before the end, leaving just
  // the statement.
  return listing(p.instructions, p.handlers[0].first + 6, p.instructionCount - 2);
}

TEST(Places, read_write_and_update_properties_and_items) {
  struct Case {
    std::string text;
    std::string instructions;
  };
  // The thing pushed for d and the at property appear in listings as these fixed hashes.
  const std::string d = "pushThing " + expressionHash(0xe10c2473);
  const std::string at = expressionHash(0x57251588);
  const std::string n = expressionHash("n"_h);
  const std::string push = expressionHash("push"_h);
  // A whole constant index folds into getProperty's first operand, as 1 and 15 do. Any other
  // index, such as i, i + 1, or 1.5 pushed as 6144, is pushed and marked by a second operand of 1.
  // Updates duplicate the thing (dup) or the thing and index (dupTwo), so one read and one write
  // share them. 0.02 becomes 82, the nearest whole number to 0.02 * 4096. After a folded index,
  // [1] reads through listGet and .x reads property x of the value. [1][0] loads global 1 because
  // g holds global 0.
  const Case cases[] = {
      {"d.at[1] -= 0.02",
       d + ", dup, getProperty 1 0 " + at + ", pushNumber 82, subtract, setProperty 1 0 " + at},
      {"d.at[i] += 1", d + ", loadLocal 0, dupTwo, getProperty 0 1 " + at +
                           ", pushNumber 4096, add, setProperty 0 1 " + at},
      {"d.at[i + 1] = 2", d +
                              ", loadLocal 0, pushNumber 4096, add, pushNumber 8192, "
                              "setProperty 0 1 " +
                              at},
      {"d.at[1 + i] = 2", d +
                              ", pushNumber 4096, loadLocal 0, add, pushNumber 8192, "
                              "setProperty 0 1 " +
                              at},
      {"d.at[1.5] = 2", d + ", pushNumber 6144, pushNumber 8192, setProperty 0 1 " + at},
      {"d.at = [x, y, 0]",
       d + ", loadLocal 1, loadLocal 2, pushNumber 0, setPropertyItems 3 " + at},
      {"d.n++", d + ", dup, getProperty 0 0 " + n + ", pushNumber 4096, add, setProperty 0 0 " + n},
      {"x = d.at.1", d + ", getProperty 1 0 " + at + ", storeLocal 1"},
      {"x = d.at[15]", d + ", getProperty 15 0 " + at + ", storeLocal 1"},
      {"x = d.at[0][1]",
       d + ", getProperty 0 0 " + at + ", pushNumber 4096, listGet, storeLocal 1"},
      {"x = d.at.x", d + ", getProperty 0 0 " + at + ", getProperty 0 0 " + expressionHash("x"_h) +
                         ", storeLocal 1"},
      {"g[i] += 1", "loadGlobal 0, loadLocal 0, dupTwo, listGet, pushNumber 4096, add, listSet"},
      {"x = g.length",
       "loadGlobal 0, getProperty 0 0 " + expressionHash("length"_h) + ", storeLocal 1"},
      {"g.push(x)", "loadGlobal 0, loadLocal 1, listMethod 1 " + push + ", pop"},
      {"x = [1][0]", "loadGlobal 1, listMethod 0 " + expressionHash("clear"_h) +
                         ", pop, loadGlobal 1, pushNumber 4096, listMethod 1 " + push +
                         ", pop, loadGlobal 1, pushNumber 0, listGet, storeLocal 1"},
      {"self.f(1, 2)", "pushThing 0, pushNumber 4096, pushNumber 8192, listMethod 2 " +
                           expressionHash("f"_h) + ", pop"},
  };
  for (const Case& c : cases) EXPECT_EQ(statements(c.text), c.instructions) << c.text;
}

TEST(Places, refuse_items_past_15_and_names_missing) {
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"d.at[16] = 1", "a property's numbers go up to 15"},
      {"x = d.at.16", "a property's numbers go up to 15"},
      {"x = d.at[1].2", "a property's numbers go up to 15"},
      {"x = d.1", "a property's name missing after ."},
      {"x = g.1", "a property's name missing after ."},
      {"x = d.(1)", "a property's name missing after ."},
      {"x = d.at[1", "a ] missing"},
      {"x = g[1", "a ] missing"},
      {"g.push(1", "a ) missing"},
      {"things = 1", "that name isn't made with let (let it = ... at the top, or in here)"},
      {"d.at = 1", "compiled"},
  };
  for (const Case& c : cases) {
    const std::string got = statements(c.text);
    // statements returns ! and the message on failure, so the first character tells the two apart;
    // d.at = 1 is the one case expected to compile.
    EXPECT_EQ(got[0] == '!' ? got.substr(2) : "compiled", c.message) << c.text;
  }
}

}  // namespace
}  // namespace vk::script
