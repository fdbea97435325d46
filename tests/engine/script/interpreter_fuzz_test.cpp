// Hostile input run, not only compiled: thousands of random and mutated scripts stepped for
// five ticks with random pads, players, gestures and presses, and random instruction arrays
// run on a prepared machine, with fixed seeds. After every tick the machine keeps its
// limits and no value refers to the kept half that is not current.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/core/arena.h"
#include "engine/core/hash.h"
#include "engine/core/space.h"
#include "engine/script/run.h"
#include "tests/engine/script/fuzz/corpus.h"
#include "tests/engine/script/run_fixture.h"
#include "tests/support/scenes.h"
#include "tools/writers/props_writer.h"

namespace vk::script {
namespace {

using fuzzing::mutated;
using fuzzing::randomTokens;

// The first broken limit of the machine, or empty.
std::string brokenLimit(const Machine& m) {
  if (m.sharedSteps > kStepBudget + 1 || m.screenSteps > kStepBudget + 1) return "steps";
  if (m.scratchUsed > kScratchWordsBytes || m.keptUsed > m.keptHalfSize) return "words room";
  const auto stale = [&m](const Value& v) {
    if (v.type != kWords || v.payload >= 0 || v.payload < kKeptLeast) return false;
    const i64 at = -i64{v.payload} - 1;
    return at < i64{m.keptHalf} * m.keptHalfSize || at >= i64{m.keptHalf + 1} * m.keptHalfSize;
  };
  for (int g = 0; m.globals != nullptr && g < m.program.globalCount; ++g) {
    if (stale(m.globals[g])) return "a global in the other half";
  }
  for (u32 i = 0; m.listItems != nullptr && i < m.program.listItems; ++i) {
    if (stale(m.listItems[i])) return "a list item in the other half";
  }
  for (int k = 0; m.lists != nullptr && k < m.program.listCount; ++k) {
    if (m.lists[k].length > m.lists[k].capacity) return "a list past its room";
  }
  return "";
}

std::string brokenScript(const Entity& e) {
  if (e.kind != fnv1a("script") || e.state == nullptr) return "";
  const ScriptState& s = *static_cast<const ScriptState*>(e.state);
  if (std::memchr(s.runProblem, 0, kProblemBytes) == nullptr) return "run problem unended";
  if (std::memchr(s.shownProblem, 0, kProblemBytes) == nullptr) return "problem unended";
  return s.machine.program.ok == 1 ? brokenLimit(s.machine) : "";
}

struct Inputs {
  std::mt19937& rng;
  int below(int n) { return static_cast<int>(rng() % static_cast<u32>(n)); }
  Pad pad() {
    Pad p;
    p.buttons = static_cast<u16>(rng());
    p.leftX = static_cast<i8>(rng());
    p.rightY = static_cast<i8>(rng());
    p.leftTrigger = static_cast<u8>(rng());
    return p;
  }
  void players(Space& s) {
    for (PlayerSlot& p : s.players) {
      p.in = static_cast<u8>(below(2));
      p.team = static_cast<u8>(below(4));
      p.pad = pad();
      std::snprintf(p.name, sizeof p.name, "p%d", below(100));
    }
    s.touch.fingers = static_cast<u8>(below(3));
    s.touch.gestures = static_cast<u8>(rng());
    s.touch.x = static_cast<i32>(rng());
  }
};

TEST(InterpreterFuzz, steps_random_and_mutated_scripts_within_their_limits) {
  fixtures::Kinds kinds;
  std::mt19937 rng(0x5c71d);
  Inputs in{rng};
  writers::Bytes crate, door;
  writers::putNums(crate, "size", {kOne, kOne, kOne});
  writers::putTexts(crate, "keys", {"k"});
  writers::putNames(door, "joint", {"hinge"});
  writers::putNums(door, "limits", {-30 * kOne, 30 * kOne});
  fuzzing::Generator generate{rng};
  int ran = 0;
  for (int i = 0; i < 3000; ++i) {
    // Mostly scripts made to compile, some of them mutated, and some random texts.
    std::string code = i % 8 == 0   ? randomTokens(rng)
                       : i % 8 == 1 ? mutated(rng)
                                    : generate.script();
    if (i % 8 == 2) code[rng() % code.size()] ^= static_cast<char>(1 << (rng() % 7));
    writers::Bytes script;
    writers::putTexts(script, "code", {code});
    fixtures::Scene scene(1 << 20);
    if (!scene.load({{"s", "script", "", script},
                     {"crate", "fixture", "", crate},
                     {"door", "fixture", "", door}},
                    16)) {
      continue;
    }
    Space& s = *scene.space;
    const auto* state = static_cast<const ScriptState*>(scene.find("s")->state);
    ran += state->machine.program.ok;
    for (int tick = 0; tick < 5; ++tick) {
      in.players(s);
      s.step(in.pad(), static_cast<u16>(in.below(2) ? rng() : 0), s.moment);
      for (i32 k = 0; k < s.count; ++k) {
        const std::string broken = brokenScript(s.slots[k]);
        ASSERT_EQ(broken, "") << "tick " << tick << " of: " << code.substr(0, 300);
      }
      ASSERT_LE(s.outboxUsed, Space::kOutboxBytes);
    }
  }
  // Most texts do not compile; enough must run for the test to mean anything.
  EXPECT_GE(ran, 2000);
}

TEST(InterpreterFuzz, runs_random_instruction_arrays_in_bounds) {
  testing::Running r({{"crate", "fixture"}},
                     "let a = 0, b = \"w\", c = [1, 2]\nlet l = list(4)\n"
                     "function f(x, y) { return x }\nfunction g() { return 1 }\non tick { }");
  std::mt19937 rng(0x9e37);
  const auto below = [&rng](int n) { return static_cast<int>(rng() % static_cast<u32>(n)); };
  Instruction code[64];
  Machine& m = r.machine;
  for (int i = 0; i < 2000; ++i) {
    const int n = 1 + below(64);
    for (int k = 0; k < n; ++k) {
      Instruction& in = code[k];
      in.op = static_cast<u8>(below(kOpCount + 3));
      in.a = static_cast<u8>(below(4) == 0 ? rng() : below(4));
      in.b = static_cast<u16>(below(4) == 0 ? rng() : below(8));
      in.c = below(3) == 0 ? static_cast<i32>(rng()) : below(4) == 0 ? -below(70000) : below(n + 2);
    }
    m.program.instructions = code;
    m.program.instructionCount = static_cast<u16>(n);
    m.sharedSteps = m.screenSteps = 0;
    r.again();
    r.run.screen = static_cast<u8>(below(2));
    r.run.run(static_cast<u16>(below(n + 1)), below(40), nullptr);
    ASSERT_LE(r.run.count, kStackValues) << i;
    ASSERT_NE(std::memchr(r.problem, 0, sizeof r.problem), nullptr) << i;
    ASSERT_EQ(brokenLimit(m), "") << i;
  }
}

// What one run leaves behind, as text to compare: the stack, the failure, the steps, the
// machine's globals, lists, items, kept words and random state, and every thing of the scene
// with its records as they lie.
std::string leftBy(const testing::Running& r) {
  const Machine& m = r.machine;
  std::string out = "problem " + std::string(r.problem) + " failed " +
                    std::to_string(r.run.failed) + " steps " + std::to_string(m.sharedSteps) + "/" +
                    std::to_string(m.screenSteps) + " stop " + std::to_string(m.stop) + " random " +
                    std::to_string(m.random) + "\nstack";
  const auto value = [&out](const Value& v) {
    out += " " + std::to_string(v.type) + ":" + std::to_string(v.payload);
  };
  for (int k = 0; k < r.run.count; ++k) value(r.run.stack[k]);
  out += "\nglobals";
  for (int g = 0; g < m.program.globalCount; ++g) value(m.globals[g]);
  out += "\nitems";
  for (u32 i = 0; i < m.program.listItems; ++i) value(m.listItems[i]);
  out += "\nlists";
  for (int k = 0; k < m.program.listCount; ++k) {
    const List& l = m.lists[k];
    out += " " + std::to_string(l.length) + "/" + std::to_string(l.openLoops) + "/" +
           std::to_string(l.hasHoles);
  }
  out += "\nkept " + std::to_string(m.keptHalf) + ":" + std::to_string(m.keptUsed) + " ";
  out.append(reinterpret_cast<const char*>(m.keptWords), kKeptWordsBytes);
  const Space& space = *r.scene.space;
  out += "\nthings " + std::to_string(space.count);
  for (i32 i = 0; i < space.count; ++i) {
    const Entity& e = space.slots[i];
    out += "\n" + std::to_string(e.id) + " " + std::to_string(e.live) + " " +
           std::to_string(e.props.layout) + " ";
    out.append(reinterpret_cast<const char*>(e.props.bytes), e.props.used);
  }
  return out;
}

// Two machines of one program, one running every operation through the general path: what
// the decoded steps do must be what the general path does, to the step.
struct Twins {
  testing::Running fast, plain;
  Twins(std::vector<writers::EntityRow> rows, const std::string& code, int extra = 0)
      : fast(rows, code, "self", extra), plain(rows, code, "self", extra) {
    plain.run.plain = 1;
  }
  void run(u16 start, int locals, u8 screen, i32 spent) {
    for (testing::Running* r : {&fast, &plain}) {
      r->machine.sharedSteps = r->machine.screenSteps = spent;
      r->machine.stop = 0;
      r->again();
      r->run.screen = screen;
      r->run.run(start, locals, nullptr);
    }
  }
};

TEST(InterpreterFuzz, decoded_does_what_the_general_path_does_for_generated_scripts) {
  std::mt19937 rng(0x71d5);
  fuzzing::Generator generate{rng};
  int compared = 0;
  for (int i = 0; i < 1500; ++i) {
    const std::string code = i % 4 == 0 ? mutated(rng) : generate.script();
    Program program;
    Problem problem;
    alignas(8) static u8 memory[1 << 18];
    Arena arena(memory, sizeof memory);
    if (!compile(code.data(), code.size(), Side::screen, arena, program, problem)) continue;
    Twins t({{"crate", "fixture"}}, code);
    const Program& p = t.fast.machine.program;
    t.run(p.topStart, 0, 0, 0);
    ASSERT_EQ(leftBy(t.fast), leftBy(t.plain)) << "top of: " << code;
    // Each handler a few times, some with the budget nearly spent.
    for (int turn = 0; turn < 3; ++turn) {
      for (int h = 0; h < p.handlerCount; ++h) {
        const i32 spent = rng() % 4 == 0 ? kStepBudget - static_cast<i32>(rng() % 300) : 0;
        t.run(p.handlers[h].first, p.handlers[h].locals, p.handlers[h].side, spent);
        ASSERT_EQ(leftBy(t.fast), leftBy(t.plain)) << "handler " << h << " of: " << code;
      }
    }
    ++compared;
  }
  EXPECT_GE(compared, 1000);
}

// Ordinary programs whose shapes the decoded steps take as a whole: counters, sums, tests of
// remainders (by powers of two, other divisors and fractions, of negative numbers too), list items
// read and set by index (also across holes, and refused to screen code), calls and things' numbers
// (the script's own and others', items past a record's end, records that grow and move, words,
// missing things, players, copies made and removed); each run from its start on either side, and
// with the budget running out at every step of its run.
TEST(InterpreterFuzz, decoded_does_what_the_general_path_does_for_ordinary_programs) {
  const char* const programs[] = {
      "on tick { let i = 0, t = 0\n while (i < 30) { t += i; i += 1 } }",
      "on tick { let a = 0, b = 0\n for (let i = 0; i < 30; i++) { let k = i * 3\n"
      " if (k % 2 == 0) { a += k } else { b -= 1 } } }",
      "let xs = list(40)\non tick { for (let i = 0; i < 40; i++) { xs[i] = i * 2 }\n"
      " let s = 0\n for (let i = 0; i < 42; i++) { s += xs[i] } }",
      "let xs = list(8)\non tick { xs[0] = 1; xs[2] = 3\n let i = 1\n xs[i] = i - 5 }",
      "function down(k) { if (k < 1) { return 0 }\n return k + down(k - 1) }\n"
      "on tick { let s = 0\n for (let j = 0; j < 4; j++) { s += down(15) } }",
      "on tick { self.step = 2\n self.total = 0\n"
      " for (let i = 0; i < 20; i++) { self.total = self.total + self.step } }",
      "let xs = [1, \"w\", 3]\non tick { let s = 0, i = 0\n"
      " while (i < 4) { s += xs[i]; xs[i] = i * 2; i += 1 } }",
      "function fib(k) { if (k < 2) { return k }\n return fib(k - 1) + fib(k - 2) }\n"
      "on tick { let n = fib(7) }",
      "let xs = list(16)\non tick { let j = 3, s = 0, t = 0\n"
      " for (let i = 0; i < 17; i++) { xs[i] = i + j }\n"
      " for (let i = -1; i < 18; i++) { s -= xs[i]; t = xs[i] * 2 + t\n"
      " if (t / 3 >= s) { j = j % 5 } } }",
      "on tick { let a = 0\n for (let i = -20; i < 20; i += 0.75) { if (i % 4 == 1) { a += 1 }\n"
      " if (i % 3 != 0) { a += 2 }\n if (i % 0.5 < 0.25) { a += 4 }\n"
      " if (i % 200 >= 7) { a -= 1 }\n if (i % 1.5 > 0.5) { a += 8 } } }",
      "let xs = list(8)\non tick { xs.clear()\n for (let i = 0; i < 6; i++) { xs.push(i) }\n"
      " let s = 0, i = 0\n for (const x of xs) { if (x == 2) { xs.removeAt(0) }\n"
      " s += xs[i]; xs[i] = s + i; i += 1 } }",
      "let n = 0\non tick { crate.at[1] = 3\n for (let i = 0; i < 8; i++) {\n"
      " self.v = self.v + crate.at[1] + crate.at[5] + self.missing\n"
      " crate.at[i % 4] = crate.at[(i + 1) % 4] - i\n self.w[i] = i\n"
      " if (i == 5) { self.label = \"hi\" }\n n = n + self.label + ghost.x + player1.name\n"
      " ghost.x = i } }",
      "let n = 0\non tick { let c = make(crate)\n c.v = 2\n"
      " for (let i = 0; i < 6; i++) { c.v = c.v + 1\n n = n + c.v + crate.v\n"
      " if (i == 3) { remove(c) } } }",
  };
  for (const char* code : programs) {
    for (const u8 screen : {0, 1}) {
      Twins t({{"crate", "fixture"}}, code, 8);
      const Program& p = t.fast.machine.program;
      ASSERT_EQ(p.handlerCount, 1) << code;
      t.run(p.topStart, 0, 0, 0);
      const Handler& h = p.handlers[0];
      t.run(h.first, h.locals, screen, 0);
      ASSERT_EQ(leftBy(t.fast), leftBy(t.plain)) << "screen " << int{screen} << ": " << code;
      const Machine& m = t.plain.machine;
      const i32 whole = screen ? m.screenSteps : m.sharedSteps;
      ASSERT_LE(whole, kStepBudget) << code;
      for (i32 left = 0; left <= std::max(whole + 1, 400); ++left) {
        t.run(h.first, h.locals, screen, kStepBudget - left);
        ASSERT_EQ(leftBy(t.fast), leftBy(t.plain))
            << left << " steps left, screen " << int{screen} << ": " << code;
      }
    }
  }
}

// More machines than the decoded copies kept, run in turn: each copy made again when its
// machine runs next, and each machine's run its own.
TEST(InterpreterFuzz, runs_more_machines_than_decoded_copies_kept) {
  testing::Running r({},
                     "let n = 0\non tick { let i = 0\n while (i < 10) { i += 1 }\n n = n + i }");
  std::vector<Machine> machines(100);
  for (Machine& m : machines) ASSERT_TRUE(prepare(m, r.machine.program, *r.scene.space->arena));
  for (int round = 1; round <= 3; ++round) {
    for (std::size_t k = 0; k < machines.size(); ++k) {
      Machine& m = machines[k];
      r.run.machine = &m;
      r.again();
      m.sharedSteps = 0;
      r.run.run(m.program.handlers[0].first, m.program.handlers[0].locals, nullptr);
      ASSERT_EQ(r.problem, std::string()) << k;
      ASSERT_EQ(m.globals[0].payload, round * 10 * kOne) << "machine " << k << " round " << round;
    }
  }
}

TEST(InterpreterFuzz, decoded_does_what_the_general_path_does_for_random_instructions) {
  Twins t({{"crate", "fixture"}},
          "let a = 0, b = \"w\", c = [1, 2]\nlet l = list(4)\n"
          "function f(x, y) { return x }\nfunction g() { return 1 }\non tick { }");
  std::mt19937 rng(0x37e9);
  const auto below = [&rng](int n) { return static_cast<int>(rng() % static_cast<u32>(n)); };
  // Mostly the operations the decoded steps take, with operands near their limits.
  constexpr u8 kBusy[] = {kLoadLocal, kPushNumber, kStoreLocal, kAdd,   kLess,     kJumpIfFalse,
                          kJump,      kListGet,    kListSet,    kCall,  kReturn,   kDup,
                          kPop,       kLoadGlobal, kModulo,     kEqual, kPushThing};
  Instruction code[64];
  for (int i = 0; i < 4000; ++i) {
    const int n = 1 + below(64);
    for (int k = 0; k < n; ++k) {
      Instruction& in = code[k];
      in.op = below(3) == 0 ? static_cast<u8>(below(kOpCount + 3))
                            : kBusy[below(static_cast<int>(sizeof kBusy))];
      in.a = static_cast<u8>(below(4) == 0 ? rng() : below(4));
      in.b = static_cast<u16>(below(4) == 0 ? rng() : below(8));
      in.c = below(3) == 0   ? static_cast<i32>(rng())
             : below(4) == 0 ? -below(70000)
             : below(3) == 0 ? below(5) * kOne
                             : below(n + 2);
    }
    for (testing::Running* r : {&t.fast, &t.plain}) {
      r->machine.program.instructions = code;
      r->machine.program.instructionCount = static_cast<u16>(n);
    }
    const i32 spent = below(4) == 0 ? kStepBudget - below(40) : 0;
    const int locals = below(4) == 0 ? kStackValues - 6 + below(8) : below(40);
    t.run(static_cast<u16>(below(n + 1)), locals, static_cast<u8>(below(2)), spent);
    ASSERT_EQ(leftBy(t.fast), leftBy(t.plain)) << i;
  }
}

}  // namespace
}  // namespace vk::script
