// The interpreter through compiled scripts: arithmetic that never traps, words and truth,
// the budget, the stack and call depth, lists and loops, and a script's ticks through the
// scene's step.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/core/hash.h"
#include "engine/core/space.h"
#include "engine/script/run.h"
#include "tests/engine/script/run_fixture.h"
#include "tools/writers/props_writer.h"

namespace vk::script {
namespace {

using namespace literals;
using testing::Running;

// Runs the top level of the code, then its start handlers, as the first step does; stops at
// the first failure.
void runTop(Running& r) {
  r.machine.sharedSteps = 0;
  r.machine.screenSteps = 0;
  r.again();
  r.run.run(r.machine.program.topStart, 0, nullptr);
  for (int i = 0; i < r.machine.program.handlerCount && !r.run.failed; ++i) {
    const Handler& h = r.machine.program.handlers[i];
    if (h.type != kOnStart) continue;
    r.machine.scratchUsed = 0;
    r.run.run(h.first, h.locals, nullptr);
  }
}

// The value of global `r` after the top level of `let m = ...` and `let r = expression`.
struct Evaluated {
  Running running;
  Value value;
  explicit Evaluated(const std::string& expression)
      : running({}, "let m = -262144 - 262144\nlet r = " + expression) {
    runTop(running);
    value = running.machine.globals[1];
  }
};

TEST(Interpreter, computes_numbers_without_trapping) {
  struct Case {
    const char* expression;
    i32 expected;
  };
  const Case cases[] = {
      {"5 / 0", 0},
      {"5 % 0", 0},
      {"7 % 3", 4096},
      {"-1 % 3", 8192},
      {"1 % -3", -8192},
      {"1 / 3", 1365},
      {"-1 / 3", -1365},
      {"5.5 % 2", 6144},
      {"m / -0.000123", 0},
      {"m % -0.000123", INT32_MIN},
      {"abs(m)", INT32_MIN},
      {"-m", INT32_MIN},
      {"m - 1", INT32_MAX - 4095},  // wraps
      {"2.5 * -2", -20480},
      {"1 < 2", 1},
      {"2 <= 1", 0},
      {"!\"\"", 1},
      {"!0", 1},
      {"!\"a\"", 0},
  };
  for (const Case& c : cases) {
    Evaluated e(c.expression);
    EXPECT_EQ(e.running.problem[0], 0) << c.expression << ": " << e.running.problem;
    EXPECT_EQ(e.value.type, kNumber) << c.expression;
    EXPECT_EQ(e.value.payload, c.expected) << c.expression;
  }
}

// The floored remainder as written out in whole numbers: the quotient's whole part and
// fraction, the quotient rounded down to a whole number, and what the divisor times it
// leaves of the dividend.
Num remainderByQuotient(Num p, Num q) {
  if (q == 0) return 0;
  const i64 w = i64{p} / q, r = i64{p} - w * q;
  const i64 f = q >= -524287 && q <= 524287 ? r * 4096 / q : r / (q / 4096);
  const i64 quotient = static_cast<i32>(static_cast<u32>(w * 4096 + f));
  const i64 d = quotient & ~i64{0xfff};
  return static_cast<i32>(static_cast<u32>(i64{p} - ((i64{q} * d) >> 12)));
}

// Every pair of dividend and divisor that a shorter way could take, and random ones: the
// remainder is the one the quotient gives, also where a fraction too small to show leaves a
// negative dividend's remainder negative.
TEST(Interpreter, finds_remainders_as_the_quotient_gives_them) {
  const Num edges[] = {0,
                       1,
                       -1,
                       2,
                       4095,
                       kOne,
                       4097,
                       8191,
                       2 * kOne,
                       3 * kOne,
                       5 * kOne / 2,
                       0x7fffe,
                       0x7ffff,
                       0x80000,
                       0x80001,
                       1000000,
                       -kOne,
                       -4097,
                       -2 * kOne,
                       -0x7ffff,
                       -0x80000,
                       INT32_MAX,
                       INT32_MIN,
                       INT32_MAX - 1,
                       INT32_MIN + 1,
                       123456789,
                       -123456789};
  for (Num p : edges) {
    for (Num q : edges) {
      EXPECT_EQ(remainder(p, q), remainderByQuotient(p, q)) << p << " % " << q;
    }
  }
  u32 s = 0x2545f491;
  for (int i = 0; i < 200000; ++i) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    const Num p = static_cast<Num>(s) >> (s & 31);
    const Num q = static_cast<Num>(s * 0x9e3779b9u) >> ((s >> 5) & 31);
    ASSERT_EQ(remainder(p, q), remainderByQuotient(p, q)) << p << " % " << q;
  }
}

TEST(Interpreter, joins_words_with_numbers_and_nothing_for_things) {
  struct Case {
    const char* expression;
    const char* expected;
  };
  const Case cases[] = {
      {"\"a\" + 1.5", "a1.5"},
      {"1 + \"b\"", "1b"},
      {"\"x\" + 0.004", "x0"},
      {"\"t\" + self", "t"},
  };
  for (const Case& c : cases) {
    Evaluated e(c.expression);
    EXPECT_EQ(e.value.type, kWords) << c.expression;
    EXPECT_EQ(e.running.read(e.value), c.expected) << c.expression;
  }
  const std::string long200(200, 'a');
  Evaluated joined("\"" + long200 + "\" + \"" + long200 + "\"");
  EXPECT_EQ(joined.running.read(joined.value), std::string(256, 'a'));
}

TEST(Interpreter, counts_lists_and_things_true_even_removed_ones) {
  Running r({},
            "let l = list(2)\nlet a = 0\nlet b = 0\nlet c = 0\non start {\n"
            "if (l) { a = 1 }\nif (entity(\"gone\")) { b = 1 }\nif (\"\") { c = 1 } }");
  runTop(r);
  EXPECT_EQ(r.problem[0], 0) << r.problem;
  EXPECT_EQ(r.machine.globals[1].payload, kOne);
  EXPECT_EQ(r.machine.globals[2].payload, kOne);
  EXPECT_EQ(r.machine.globals[3].payload, 0);
}

TEST(Interpreter, fails_a_run_started_with_more_locals_than_the_stack_holds) {
  Running r({}, "let g = 1");
  r.again();
  r.run.run(r.machine.program.topStart, 257, nullptr);
  EXPECT_STREQ(r.problem, "too deep (the stack's full)");
  EXPECT_EQ(r.machine.sharedSteps, 0);  // nothing ran
  EXPECT_EQ(r.machine.globals[0].payload, 0);
}

// A loop's test and counter are nine operations a turn; whichever of them the budget runs
// out on, every one before it was done and counted, and none after.
TEST(Interpreter, counts_every_step_of_a_loop_wherever_the_budget_runs_out) {
  // Operations before the loop: 2 for `let i = 0`, then 2 for each `let a = g` and 3 for
  // each `let b = -g`; one case for each place in the turn.
  for (int before : {2, 4, 5, 6, 7, 8, 9, 10, 12}) {
    int threes = 0;
    while ((before - 2 - 3 * threes) % 2 != 0) ++threes;
    const int twos = (before - 2 - 3 * threes) / 2;
    std::string code = "let g = 1\non start { let i = 0\n";
    for (int k = 0; k < twos; ++k) code += "let a" + std::to_string(k) + " = g\n";
    for (int k = 0; k < threes; ++k) code += "let b" + std::to_string(k) + " = -g\n";
    code += "while (i < 500000) { i += 1 } }";
    Running r({}, code);
    runTop(r);
    EXPECT_STREQ(r.problem, "too much in one tick (a loop that doesn't end?)") << before;
    EXPECT_EQ(r.machine.sharedSteps, 20001) << before;
    // The top level spends 4 (push, store, jump, end) of the same budget first; the
    // counter's store is the eighth operation of a turn.
    const int turns = (kStepBudget - 4 - before - 8) / 9 + 1;
    ASSERT_GE(r.run.count, 1) << before;
    EXPECT_EQ(r.run.stack[0].payload, turns * kOne) << before;
  }
}

// Operations that would overfill the stack fail there, however they are dispatched.
TEST(Interpreter, fails_a_push_past_the_stack_in_the_middle_of_a_sum) {
  Running r({}, "let g = 0");
  Instruction code[] = {{kLoadLocal, 0, 0, 0},
                        {kPushNumber, 0, 0, kOne},
                        {kAdd, 0, 0, 0},
                        {kStoreLocal, 0, 0, 0},
                        {kEnd, 0, 0, 0}};
  r.machine.program.instructions = code;
  r.machine.program.instructionCount = 5;
  struct Case {
    int locals;
    const char* problem;
    i32 steps;
  };
  const Case cases[] = {
      {kStackValues - 2, "", 5},
      {kStackValues - 1, "too deep (the stack's full)", 2},
      {kStackValues, "too deep (the stack's full)", 1},
  };
  for (const Case& c : cases) {
    r.machine.sharedSteps = 0;
    r.again();
    r.run.run(0, c.locals, nullptr);
    EXPECT_STREQ(r.problem, c.problem) << c.locals;
    EXPECT_EQ(r.machine.sharedSteps, c.steps) << c.locals;
    EXPECT_EQ(r.run.stack[0].payload, c.problem[0] == 0 ? kOne : 0) << c.locals;
  }
}

// Loads and an operation done as a whole give what they give one by one, also for operands
// the compiler never writes: a second local at the count reads the value the first pushed.
TEST(Interpreter, gives_the_same_for_loads_and_operations_done_as_a_whole) {
  Running r({}, "let g = 0");
  struct Case {
    const char* name;
    Instruction code[4];
    Num local;  // local 0 after the run, which starts as 3
  };
  const Case cases[] = {
      {"local + the local being pushed",
       {{kLoadLocal, 0, 0, 0}, {kLoadLocal, 0, 1, 0}, {kAdd, 0, 0, 0}, {kStoreLocal, 0, 0, 0}},
       6 * kOne},
      {"local + a local past the count",
       {{kLoadLocal, 0, 0, 0}, {kLoadLocal, 0, 2, 0}, {kAdd, 0, 0, 0}, {kStoreLocal, 0, 0, 0}},
       3 * kOne},
      {"local % number",
       {{kLoadLocal, 0, 0, 0},
        {kPushNumber, 0, 0, 2 * kOne},
        {kModulo, 0, 0, 0},
        {kStoreLocal, 0, 0, 0}},
       kOne},
      {"number / number on top",
       {{kPushNumber, 0, 0, 6 * kOne},
        {kPushNumber, 0, 0, 4 * kOne},
        {kDivide, 0, 0, 0},
        {kStoreLocal, 0, 0, 0}},
       kOne + kOne / 2},
  };
  for (const Case& c : cases) {
    Instruction code[5];
    std::memcpy(code, c.code, sizeof c.code);
    code[4] = {kEnd, 0, 0, 0};
    r.machine.program.instructions = code;
    r.machine.program.instructionCount = 5;
    r.machine.sharedSteps = 0;
    r.again();
    const Value first{kNumber, 3 * kOne};
    r.run.run(0, 1, &first);
    EXPECT_STREQ(r.problem, "") << c.name;
    EXPECT_EQ(r.machine.sharedSteps, 5) << c.name;
    EXPECT_EQ(r.run.stack[0].payload, c.local) << c.name;
  }
}

TEST(Interpreter, limits_calls_to_sixteen_deep_and_their_argument_counts) {
  struct Case {
    const char* code;
    const char* problem;
    i32 g;  // global 0 after the run
  };
  const Case cases[] = {
      {"let g = 0\nfunction f(n) { g = n; if (n < 16) { f(n + 1) } }\non start { f(1) }", "",
       16 * kOne},
      {"let g = 0\nfunction f(n) { g = n; if (n < 17) { f(n + 1) } }\non start { f(1) }",
       "calls too deep (at most 16)", 16 * kOne},
      {"let g = 0\nfunction f(a, b) { return a * 10 + b }\non start { g = f(1, 2) }", "",
       12 * kOne},
  };
  for (const Case& c : cases) {
    Running r({}, c.code);
    runTop(r);
    EXPECT_STREQ(r.problem, c.problem) << c.code;
    EXPECT_EQ(r.machine.globals[0].payload, c.g) << c.code;
  }
  // One argument too many, written as the compiler never writes it.
  Running r({}, "let g = 0\nfunction f(a) { return a }\non start { g = f(1) }");
  for (u16 i = 0; i < r.machine.program.instructionCount; ++i) {
    Instruction& in = r.machine.program.instructions[i];
    if (in.op == kCall) in.a = 2;
  }
  runTop(r);
  EXPECT_STREQ(r.problem, "a function given the wrong number of things");
}

TEST(Interpreter, fills_lists_to_their_room_and_no_further) {
  struct Case {
    const char* code;
    const char* problem;
    int length;
  };
  const Case cases[] = {
      {"let l = list(3)\non start { l.push(1); l.push(2); l.push(3); l.push(4) }",
       "a list's full (list(n) says how many it holds)", 3},
      {"let l = list(3)\non start { l.push(1); l.push(2); l.push(3); l[3] = 9 }",
       "past a list's end", 3},
      {"let l = list(3)\non start { l.push(1); l.push(2); l[2] = 9 }", "", 3},
      {"let l = list(3)\non start { l.push(1); l[3] = 9 }", "past a list's end", 1},
  };
  for (const Case& c : cases) {
    Running r({}, c.code);
    runTop(r);
    EXPECT_STREQ(r.problem, c.problem) << c.code;
    EXPECT_EQ(r.list(0).length, c.length) << c.code;
  }
}

TEST(Interpreter, removing_inside_a_loop_visits_every_remaining_item_once) {
  Running r({},
            "let l = list(8)\nlet seen = list(8)\non start {\n"
            "l.push(1)\nl.push(2)\nl.push(3)\nl.push(4)\n"
            "for (const x of l) { seen.push(x); if (x == 2) { l.removeAt(0) } } }");
  runTop(r);
  EXPECT_EQ(r.problem[0], 0) << r.problem;
  ASSERT_EQ(r.list(1).length, 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(r.items(1)[i].payload, (i + 1) * kOne) << i;
  EXPECT_EQ(r.list(0).length, 3);
  EXPECT_EQ(r.list(0).hasHoles, 0);
  EXPECT_EQ(r.list(0).openLoops, 0);
  EXPECT_EQ(r.items(0)[0].payload, 2 * kOne);
}

TEST(Interpreter, closes_a_list_left_by_a_return_and_answers_missing_items) {
  Running r({},
            "let l = list(4)\nlet i = 0\nlet p = 0\nlet q = 5\n"
            "function first() { for (const x of l) { return x } return 0 }\non start {\n"
            "l.push(7)\nl.push(8)\nfirst()\ni = l.indexOf(9)\n"
            "l.clear()\np = l.pop()\nq = l.length }");
  runTop(r);
  EXPECT_EQ(r.problem[0], 0) << r.problem;
  EXPECT_EQ(r.list(0).openLoops, 0);
  EXPECT_EQ(r.machine.globals[1].payload, -kOne);
  EXPECT_EQ(r.machine.globals[2].payload, 0);
  EXPECT_EQ(r.machine.globals[3].payload, 0);
}

TEST(Interpreter, pops_the_last_item_that_is_no_hole_while_a_loop_is_open) {
  Running r({},
            "let l = list(4)\nlet p = 0\non start { l.push(1)\nl.push(2)\nl.push(3)\n"
            "for (const x of l) { if (x == 1) { l.removeAt(2); p = l.pop() } } }");
  runTop(r);
  EXPECT_EQ(r.problem[0], 0) << r.problem;
  EXPECT_EQ(r.machine.globals[1].payload, 2 * kOne);
  EXPECT_EQ(r.list(0).length, 1);
}

TEST(Interpreter, reads_and_writes_by_index_across_holes) {
  Running r({},
            "let l = list(4)\nlet a = 0, b = 0, c = 5\non start { l.push(1); l.push(2); l.push(3)\n"
            "for (const x of l) { if (x == 1) { l.removeAt(0); a = l[0]; b = l[1]; c = l[2];"
            " l[1] = 9 } } }");
  runTop(r);
  EXPECT_EQ(r.problem[0], 0) << r.problem;
  EXPECT_EQ(r.machine.globals[1].payload, 2 * kOne);
  EXPECT_EQ(r.machine.globals[2].payload, 3 * kOne);
  EXPECT_EQ(r.machine.globals[3].payload, 0);  // no third item
  ASSERT_EQ(r.list(0).length, 2);
  EXPECT_EQ(r.items(0)[0].payload, 2 * kOne);
  EXPECT_EQ(r.items(0)[1].payload, 9 * kOne);
}

// A run that fails inside a for...of, by an error or by the budget, with or without a hole
// left in the list, leaves the list as a finished loop leaves it: a later run pops, removes,
// pushes and loops over it as over a list no loop ever ran over.
TEST(Interpreter, closes_the_lists_of_a_run_that_failed_inside_their_loop) {
  struct Case {
    const char* loop;  // the first run's loop over l = [1, 2, 3, 4]
    const char* problem;
  };
  const Case cases[] = {
      {"", ""},
      {"for (const x of l) { l.nope() }",
       "lists have push, pop, remove, removeAt, clear, indexOf, includes and length"},
      {"for (const x of l) { l.removeAt(3); l.nope() }",
       "lists have push, pop, remove, removeAt, clear, indexOf, includes and length"},
      {"for (const x of l) { while (1) { } }", "too much in one tick (a loop that doesn't end?)"},
      {"for (const x of l) { l.removeAt(3); while (1) { } }",
       "too much in one tick (a loop that doesn't end?)"},
  };
  for (const Case& c : cases) {
    const std::string code =
        "let l = list(4), seen = list(4), p = 0\n"
        "function later() { p = l.pop(); l.remove(1); l.remove(2); l.push(5); l.push(6)\n"
        "for (const x of l) { seen.push(x) } }\n"
        "on start { l.push(1); l.push(2); l.push(3); l.push(4)\n" +
        std::string(c.loop) + " }";
    Running r({}, code);
    runTop(r);
    EXPECT_STREQ(r.problem, c.problem) << c.loop;
    EXPECT_EQ(r.list(0).openLoops, 0) << c.loop;
    EXPECT_EQ(r.list(0).hasHoles, 0) << c.loop;

    // A later tick's run.
    r.machine.sharedSteps = 0;
    r.again();
    const Function& later = r.machine.program.functions[0];
    r.run.run(later.first, later.locals, nullptr);
    EXPECT_STREQ(r.problem, "") << c.loop;
    // The popped item: 4, or 3 where the failed loop took 4 out.
    const bool took = std::string(c.loop).find("removeAt") != std::string::npos;
    EXPECT_EQ(r.machine.globals[2].payload, (took ? 3 : 4) * kOne) << c.loop;
    ASSERT_EQ(r.list(1).length, took ? 2 : 3) << c.loop;
    const i32 expected[] = {3, 5, 6};
    for (int i = 0; i < r.list(1).length; ++i) {
      EXPECT_EQ(r.items(1)[i].payload, expected[i + (took ? 1 : 0)] * kOne) << c.loop << i;
    }
  }
}

// ---- Hostile instruction streams ---------------------------------------------------------

TEST(Interpreter, stays_inside_its_areas_for_operands_past_them) {
  Running r({}, "let g = 1\nlet l = list(2)");
  runTop(r);
  // Globals, locals, a function, a built-in row and words past their areas, then a loop
  // over a local past the stack.
  Instruction code[] = {
      {kLoadGlobal, 0, 999, 0},  {kStoreGlobal, 0, 999, 0}, {kLoadLocal, 0, 300, 0},
      {kStoreLocal, 0, 300, 0},  {kCall, 0, 60000, 0},      {kBuiltin, 250, 9, 0},
      {kPushWords, 0, 0, 60000}, {kAdd, 0, 0, 0},           {kForOfNext, 200, 201, 40},
  };
  r.machine.program.instructions = code;
  r.machine.program.instructionCount = sizeof code / sizeof code[0];
  r.again();
  r.run.run(0, 0, nullptr);
  EXPECT_STREQ(r.problem, "that isn't a list");
  EXPECT_EQ(r.machine.globals[0].payload, kOne);

  // A jump past the end ends the run quietly; a step outside the table fails it.
  code[0] = Instruction{kJump, 0, 0, 60000};
  r.again();
  r.run.run(0, 0, nullptr);
  EXPECT_STREQ(r.problem, "");
  code[0] = Instruction{45, 0, 0, 0};
  r.again();
  r.run.run(0, 0, nullptr);
  EXPECT_STREQ(r.problem, "a step the machine doesn't know");
}

// ---- Through the scene's step --------------------------------------------------------------

struct LoopScene {
  fixtures::Scene scene;
  explicit LoopScene(const char* code) : scene(1 << 20) {
    writers::Bytes props;
    writers::putTexts(props, "code", {code});
    loaded = scene.load({{"s", "script", "", props}});
  }
  Entity& script() { return *scene.find("s"); }
  ScriptState& state() { return *static_cast<ScriptState*>(script().state); }
  void steps(int n) {
    for (int i = 0; i < n; ++i) scene.space->step(Pad{}, 0, scene.space->moment);
  }
  Num number(u32 name) { return script().props.num(name, -1); }
  bool loaded = false;
};

TEST(Interpreter, runs_handlers_each_tick_through_the_scene) {
  LoopScene counted("let n = 0\non tick { n += 1; self.count = n }");
  ASSERT_TRUE(counted.loaded);
  counted.steps(3);
  EXPECT_EQ(counted.number("count"_h), 3 * kOne);

  LoopScene every("every 1 { self.k += 1 }");
  every.steps(121);
  EXPECT_EQ(every.number("k"_h), 2 * kOne);
}

TEST(Interpreter, stops_a_runaway_shared_loop_for_the_rest_of_the_tick_only) {
  LoopScene s(
      "let t = 0\non tick { t += 1; if (t == 1) { while (1) { } } }\n"
      "on tick { self.after = t }");
  ASSERT_TRUE(s.loaded);
  s.steps(1);
  EXPECT_EQ(s.state().machine.sharedSteps, 20001);
  EXPECT_STREQ(s.state().runProblem, "too much in one tick (a loop that doesn't end?)");
  EXPECT_EQ(s.number("after"_h), -1);  // the later handler did not run
  s.steps(1);
  EXPECT_EQ(s.number("after"_h), 2 * kOne);
}

TEST(Interpreter, a_runaway_screen_loop_leaves_shared_handlers_running) {
  LoopScene s("screen { on tick { while (1) { } } }\non tick { self.k += 1 }");
  ASSERT_TRUE(s.loaded);
  s.steps(1);
  EXPECT_EQ(s.state().machine.screenSteps, 20001);
  EXPECT_EQ(s.state().machine.stop, 0);
  EXPECT_EQ(s.number("k"_h), kOne);
}

}  // namespace
}  // namespace vk::script
