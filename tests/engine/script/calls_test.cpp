// Calls besides the script's own functions: built-ins and their counts, entity known while
// compiling, Math, calls to the server, world values, and what screen code may not call.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/hash.h"
#include "tests/engine/script/script_test_util.h"

namespace vk::script {
namespace {

using namespace literals;
using testing::compileText;
using testing::listing;

// Casts to i32 so the text matches the listing, which prints operands signed; a hash with its top
// bit set comes out negative.
std::string hashText(u32 hash) {
  return std::to_string(static_cast<i32>(hash));
}

// The code of one statement in a tick handler, after the locals i, x and y are declared.
std::string code(const std::string& statement, const std::string& around = "%") {
  // The statement is wrapped in a tick handler and put where the one % of around stands, so a
  // caller can add top-level declarations before or after it.
  std::string text = around;
  text.replace(text.find('%'), 1, "on tick { let i, x, y\n" + statement + "\n}");
  const auto result = compileText(text);
  // A failed compile returns its message after "! ", so the mismatch shows up in the test's
  // expectation instead of crashing on an empty program.
  if (!result.ok) return "! " + result.message();
  const Program& p = result.program;
  // Skips the handler's first six instructions, which come from the let line, so the listing
  // starts at the statement; the locals are numbered in order, i as 0, x as 1 and y as 2.
  const int first = p.handlers[0].first + 6;
  // The last two instructions of the program are left out, so each expected listing ends with the
  // statement's own code (such as storeLocal 1).
  return listing(p.instructions, first, p.instructionCount - 2);
}

// The message of a text that fails, and its line.
std::string refusal(const std::string& text) {
  const auto result = compileText(text);
  // Success gives the word "compiled" so a case can expect either outcome as one string.
  if (result.ok) return "compiled";
  // The line is appended after " @", as in "a ) missing @1".
  return result.message() + " @" + std::to_string(result.problem.line);
}

TEST(Calls, write_builtins_math_and_entity) {
  struct Case {
    std::string statement;
    std::string instructions;
  };
  // Number literals appear scaled by 4096 (1 → 4096, 2 → 8192, 1.5 → 6144). A call used as a
  // statement, such as send, has its result dropped with pop. Math.ceil is two negations around
  // builtin 9. push with six values passes seven arguments, the list first. entity("door") with a
  // fixed name becomes a pushThing of the name's hash when compiling, while a name built at run
  // time goes through builtin 18. A property read after a call is a getProperty carrying the
  // property's hash.
  const Case cases[] = {
      {"x = Math.ceil(1.5)", "pushNumber 6144, negate, builtin 9 1, negate, storeLocal 1"},
      {"x = Math.sin(x)", "loadLocal 1, pushNumber 652, multiply, builtin 6 1, storeLocal 1"},
      {"x = Math.cos(x)", "loadLocal 1, pushNumber 652, multiply, builtin 7 1, storeLocal 1"},
      {"x = Math.atan2(x, y)",
       "loadLocal 1, loadLocal 2, builtin 21 2, pushNumber 25736, multiply, storeLocal 1"},
      {"x = Math.PI", "pushNumber 12868, storeLocal 1"},
      {"x = Math.max(1, x)", "pushNumber 4096, loadLocal 1, builtin 1 2, storeLocal 1"},
      {"x = Math.random()", "builtin 22 0, storeLocal 1"},
      {"x = clamp(x, 0, 1)",
       "loadLocal 1, pushNumber 0, pushNumber 4096, builtin 2 3, storeLocal 1"},
      {"send(\"over\", 1)", "pushWords 0, pushNumber 4096, builtin 14 2, pop"},
      {"x = push(x, 1, 2, 3, 4, 5, 6)",
       "loadLocal 1, pushNumber 4096, pushNumber 8192, pushNumber 12288, pushNumber 16384, "
       "pushNumber 20480, pushNumber 24576, builtin 59 7, storeLocal 1"},
      {"x = entity(\"door\")", "pushThing " + hashText(0x21f5b729) + ", storeLocal 1"},
      {"x = entity(\"door\" + i)", "pushWords 0, loadLocal 0, add, builtin 18 1, storeLocal 1"},
      {"x = entity(\"door\").at", "pushThing " + hashText("door"_h) + ", getProperty 0 0 " +
                                      hashText("at"_h) + ", storeLocal 1"},
      {"x = player(2).a",
       "pushNumber 8192, builtin 51 1, getProperty 0 0 " + hashText("a"_h) + ", storeLocal 1"},
  };
  // The statement is streamed on failure so the failing case can be told apart.
  for (const Case& c : cases) EXPECT_EQ(code(c.statement), c.instructions) << c.statement;
}

TEST(Calls, refuse_wrong_counts_and_unknown_names) {
  struct Case {
    std::string text;
    std::string refusal;
  };
  // Math.min and min are checked for their count separately, as are the too-few and too-many sides
  // of send. entity with two arguments is refused as a missing ), as the parse stops after one.
  // Names such as things or console get their own hints instead of the plain unknown-function
  // message.
  const Case cases[] = {
      {"on tick { let r = Math.min(1, 2, 3) }", "the wrong number of things given to Math.min @1"},
      {"on tick { let r = Math.sqrt() }", "the wrong number of things given to Math.sqrt @1"},
      {"on tick { let r = min(1) }", "the wrong number of things given to min @1"},
      {"on tick { let r = ray(1, 2, 3, 4, 5, 6) }", "the wrong number of things given to ray @1"},
      {"on tick { send() }", "send takes an action, and up to two numbers @1"},
      {"on tick { send(1, 2, 3, 4) }", "send takes an action, and up to two numbers @1"},
      {"on tick {\nfoo() }", "no function called foo @2"},
      {"on tick { let r = Math.tan(1) }",
       "Math has min, max, abs, floor, ceil, round, sqrt, random, sin, cos, atan2 and PI here @1"},
      {"on tick { let r = Math.1 }", "a name after Math. @1"},
      {"on tick { let r = Math.sin }", "a ( missing @1"},
      {"on tick { let r = Math.sin(1 }", "a ) missing @1"},
      {"on tick { let r = entity(\"a\", 1) }", "a ) missing @1"},
      {"on tick {\nthings.push(1) }",
       "things isn't made with let (a list: let things = [] at the top) @2"},
      {"on tick {\nconsole.log(1) }",
       "console isn't here: words go on a thing (out.text = ...) @2"},
  };
  for (const Case& c : cases) EXPECT_EQ(refusal(c.text), c.refusal) << c.text;
}

TEST(Calls, keep_math_and_server_declared_names_ordinary) {
  // Once Math is a global made with let, Math.PI is an ordinary property read of global 0 instead
  // of a constant.
  EXPECT_EQ(code("x = Math.PI", "let Math = 1\n%"),
            "loadGlobal 0, getProperty 0 0 " + hashText("PI"_h) + ", storeLocal 1");
  // server declared as a local is the fourth local, after i, x and y, so it is stored and loaded
  // as local 3 and server.f is a property read, not a call to the server.
  EXPECT_EQ(code("let server = self\nx = server.f"),
            "pushThing 0, storeLocal 3, loadLocal 3, getProperty 0 0 " + hashText("f"_h) +
                ", storeLocal 1");
}

TEST(Calls, write_calls_to_the_server) {
  const auto result = compileText("on tick { server.a.b.c(1, 2) }");
  ASSERT_TRUE(result.ok) << result.message();
  const Program& p = result.program;
  // The two arguments are pushed and serverCall carries their count, 2, with no other instructions
  // before it.
  EXPECT_EQ(listing(p.instructions, 0, 3), "pushNumber 4096, pushNumber 8192, serverCall 2 0");
  // The first word holds the name's length and its letters start two words in; the whole dotted
  // path a.b.c is kept as one name.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.words + 2), p.words[0]), "a.b.c");

  const std::string sixty(60, 'm');
  // The 60-letter limit counts the whole dotted path: "a." plus 58 letters is 60 and compiles,
  // while "a." plus 59 letters is 61 and is refused.
  EXPECT_EQ(refusal("on tick { server." + sixty + "() }"), "compiled");
  EXPECT_EQ(refusal("on tick { server.a." + std::string(58, 'm') + "() }"), "compiled");
  EXPECT_EQ(refusal("on tick { server." + sixty + "m() }"),
            "a method's name is at most 60 letters @1");
  EXPECT_EQ(refusal("on tick { server.a." + std::string(59, 'm') + "() }"),
            "a method's name is at most 60 letters @1");
  // Six arguments is the most; a seventh is refused.
  EXPECT_EQ(refusal("on tick { server.f(1, 2, 3, 4, 5, 6) }"), "compiled");
  EXPECT_EQ(refusal("on tick { server.f(1, 2, 3, 4, 5, 6, 7) }"),
            "at most 6 things go with a call to the server @1");
  EXPECT_EQ(refusal("on tick { server.(1) }"),
            "server. is followed by a method's name: server.save(x) @1");
  EXPECT_EQ(refusal("on tick { server.a.(1) }"), "a method's name missing after . @1");
  EXPECT_EQ(refusal("on tick { server.a }"), "a ( missing @1");
}

TEST(Calls, name_world_and_saved_values) {
  const auto best = compileText("on tick { let r = world.best\nsaved.best = 1 }");
  ASSERT_TRUE(best.ok) << best.message();
  // world.best and saved.best are read and written with worldGet and worldSet directly, not
  // through property instructions.
  EXPECT_EQ(listing(best.program.instructions, 0, 5),
            "worldGet 0 0, storeLocal 0, pushNumber 4096, worldSet 1 0, end");
  // With a further property after the value's name, world is read as a thing by the hash of its
  // own name and each name after it becomes a getProperty.
  EXPECT_EQ(code("x = world.best.x"), "pushThing " + hashText("world"_h) + ", getProperty 0 0 " +
                                          hashText("best"_h) + ", getProperty 0 0 " +
                                          hashText("x"_h) + ", storeLocal 1");
  EXPECT_EQ(code("x = saved.list[1]"), "pushThing " + hashText("saved"_h) + ", getProperty 1 0 " +
                                           hashText("list"_h) + ", storeLocal 1");
  // A value's name may be 32 letters; 33 is refused.
  EXPECT_EQ(refusal("on tick { let r = world." + std::string(32, 'n') + " }"), "compiled");
  EXPECT_EQ(refusal("on tick { let r = world." + std::string(33, 'n') + " }"),
            "a value's name is at most 32 letters @1");
  // A compound assignment reads the value, adds, and writes it back to the same place.
  EXPECT_EQ(code("world.best += 1"), "worldGet 0 0, pushNumber 4096, add, worldSet 0 0");
}

TEST(Calls, keep_screen_code_from_changing_what_is_shared) {
  struct Case {
    std::string text;
    std::string refusal;
  };
  // Shared suffix of the messages; each case adds what was refused in front of it.
  const std::string shared = "isn't for screen { }: it changes what's shared @1";
  // Reading a list from outside screen { } (includes, an index, length) is allowed, and lists made
  // inside screen { } or in the handler may be changed. player(n).local and playerN.local are
  // refused outside screen { } for n up to 16, yet player17.local, player(1).x.local and
  // self.local compile there.
  const Case cases[] = {
      {"screen { on tick { make(self) } }", "make " + shared},
      {"screen { on tick { random() } }", "random " + shared},
      {"screen { on tick { hurt(self, 1) } }", "hurt " + shared},
      {"screen { on tick { server.save(1) } }", "server.NAME() " + shared},
      {"screen { on tick { let r = Math.random() } }", "Math.random() " + shared},
      {"let l = []\nscreen { on tick {\nl.push(1) } }",
       "a list from outside screen { } isn't for screen { }: it changes what's shared @3"},
      {"let l = []\nscreen { on tick {\nl[0] = 1 } }",
       "a list from outside screen { } isn't for screen { }: it changes what's shared @3"},
      {"screen { on tick {\nworld.a = 1 } }",
       "world.x and saved.x isn't for screen { }: it changes what's shared @2"},
      {"let l = []\nscreen { on tick { let r = l.includes(1) + l[0] + l.length } }", "compiled"},
      {"screen { let l = []\non tick { l.push(1)\nl[0] = 2 } }", "compiled"},
      {"screen { on tick { let l = [1]\nl.push(2)\nl[0] = 2 } }", "compiled"},
      {"screen { on tick { sound(\"a\")\nlet r = sin(1) + player(1).local + player2.local } }",
       "compiled"},
      {"on tick { let r = player(1).local }",
       "player(n).local is this screen's own (each screen's differs): read it in screen { } @1"},
      {"on tick { let r = player16.local }",
       "player(n).local is this screen's own (each screen's differs): read it in screen { } @1"},
      {"on tick { let r = player17.local + player(1).x.local + self.local }", "compiled"},
  };
  for (const Case& c : cases) EXPECT_EQ(refusal(c.text), c.refusal) << c.text;
}

TEST(Calls, let_screen_code_set_32_distinct_properties) {
  std::string sets;
  // Each pass adds two lines: a set of a new property and a repeat change of p0, which counts
  // once, so the 32 rounds give exactly 32 distinct names.
  for (int i = 0; i < 32; ++i) sets += "self.p" + std::to_string(i) + " = 1\nself.p0 += 1\n";
  const auto fits = compileText("screen { on tick {\n" + sets + "} }");
  ASSERT_TRUE(fits.ok) << fits.message();
  EXPECT_EQ(fits.program.screenSetCount, 32);
  // Names are kept in the order first set, so p1 is second.
  EXPECT_EQ(fits.program.screenSet[1], "p1"_h);
  EXPECT_EQ(refusal("screen { on tick {\n" + sets + "self.p32 = [1, 2] } }"),
            "screen { } code sets at most 32 different properties @66");
  EXPECT_EQ(refusal("screen { on tick {\n" + sets + "self.p32++ } }"),
            "screen { } code sets at most 32 different properties @66");
  // Shared code records nothing.
  EXPECT_EQ(compileText("on tick { self.q = 1 }").program.screenSetCount, 0);
}

}  // namespace
}  // namespace vk::script
