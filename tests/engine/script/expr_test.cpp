// One-line expressions: the steps compiled, the values run, every message, the limits, and a
// reference read through the scene's reader.
#include "engine/script/expr.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/characters/numbers.h"
#include "engine/core/hash.h"
#include "engine/script/run.h"
#include "tests/support/scenes.h"
#include "tools/writers/props_writer.h"

namespace vk::expr {
namespace {

using writers::num;

// Reads x as 5.0 and every other name as 0.
Num readX(const void*, const Ref& ref) {
  // Only the bare name x, with no property, reads 5; x.p, self and every other name read 0.
  return ref.target == fnv1a("x") && ref.property == 0 ? num(5) : 0;
}

// Wraps 1 in n pairs of brackets: 11 pairs still compile and 12 are refused as too deep.
std::string brackets(int n) {
  return std::string(static_cast<std::size_t>(n), '(') + "1" +
         std::string(static_cast<std::size_t>(n), ')');
}

TEST(Expr, compiles_runs_and_refuses_as_a_table) {
  struct Case {
    std::string text;
    Num value;            // what it runs to
    const char* error;    // null when it compiles
    std::vector<u8> ops;  // the steps' ops, when given
  };
  const std::string nineNames = "a+a+a+a+a+a+a+a+a";
  // Numbers are fixed-point with kOne as 4096, which 500000 * 1.5 running to 3072000000 shows. So
  // 0.000123 rounds to 1, 0.000122 to 0 and 0.1234567 to 506. Division and remainder by zero give
  // 0. sin and cos take turns, so sin(0.25) is 1 and cos(0.5) is -1. -262144 - 262144 is exactly
  // INT32_MIN, which abs leaves unchanged. The second-to-last row puts 234 spaces before six ones,
  // making 240 characters, the most allowed.
  const Case cases[] = {
      {"1 + 2 * 3", num(7), nullptr, {1, 1, 1, 9, 7}},
      {"x > 1 ? 2 : 3", num(2), nullptr, {2, 1, 14, 20, 1, 21, 1}},
      {"x < 1 ? 2 : x < 9 ? 3 : 4", num(3), nullptr, {}},
      {"7 / 0", 0, nullptr, {}},
      {"7 % 0", 0, nullptr, {}},
      {"mod(-1.5, 1)", num(0.5), nullptr, {}},
      {"floor(-0.5)", num(-1), nullptr, {}},
      {"sin(0.25)", kOne, nullptr, {}},
      {"cos(0.5)", -kOne, nullptr, {}},
      {"0.000123", 1, nullptr, {}},
      {"0.000122", 0, nullptr, {}},
      {"0.1234567", 506, nullptr, {}},
      {"3. + .5", num(3.5), nullptr, {}},
      {"500000", 500000 * kOne, nullptr, {}},
      {"500001", 0, "a number too big (at most 500000)", {}},
      {"(-262144 - 262144) / -0.000123", 0, nullptr, {}},
      {"abs(-262144 - 262144)", INT32_MIN, nullptr, {}},
      {"mix(0, 10, 0.25)", num(2.5), nullptr, {}},
      {"mix(-500000, 500000, 0.5)", 0, nullptr, {}},                        // b - a needs 33 bits
      {"mix(0, 500000, 1.5)", static_cast<Num>(3072000000u), nullptr, {}},  // wraps
      {"smooth(0, 1, 0.5)", num(0.5), nullptr, {}},
      {"smooth(2, 2, 2)", kOne, nullptr, {}},
      {"clamp(2, 3, 0) + min(1, 2) + max(1, 2) + step(1, 1)", num(7), nullptr, {}},
      {"!0 && 1 || 0", kOne, nullptr, {}},
      {"1 != 1 || 2 >= 3", 0, nullptr, {}},
      {"noise(2)", script::Run::noise(num(2)), nullptr, {}},
      {"time + clock", num(3), nullptr, {}},
      {"", 0, "it's empty", {}},
      {"   ", 0, "it ends too soon", {}},
      {"1 2", 0, "something left over at the end", {}},
      {"1 & 2", 0, "something left over at the end", {}},
      {"1 < 2 < 3", 0, "something left over at the end", {}},
      {"min(1)", 0, "a function given the wrong number of things", {}},
      {"tan(1)",
       0,
       "no such function (min max clamp mix step smooth sin cos noise floor mod abs)",
       {}},
      {"self", 0, "self needs a property: self.level", {}},
      {"[ball-body]", 0, "[id] needs a property: [ball-body].velocity", {}},
      {"[ball-body", 0, "a ] missing", {}},
      {"[].x", 0, "an empty [ ]", {}},
      {"door.at.16", 0, "a property's numbers go up to 15", {}},
      {"door.", 0, "a property's name missing after .", {}},
      {"1 ? 2", 0, "a ? without its :", {}},
      {"(1", 0, "a ) missing", {}},
      {"max(1, 2", 0, "a ) missing", {}},
      {"1 + #", 0, "something that isn't a number, a name or a bracket", {}},
      {nineNames, 0, "too many names: at most 8", {}},
      {brackets(11), kOne, nullptr, {}},
      {brackets(12), 0, "too deep", {}},
      {std::string(240, '1').replace(0, 234, 234, ' '), 111111 * kOne, nullptr, {}},
      {std::string(241, ' '), 0, "too long: at most 240 characters", {}},
  };
  // Each case compiles into a fresh Program and runs even when it was refused, so a refused text
  // must run to 0.
  for (const Case& c : cases) {
    Program p;
    const char* error = "unset";
    const bool ok = compile(c.text.c_str(), p, &error);
    EXPECT_EQ(ok, c.error == nullptr) << c.text;
    if (c.error != nullptr) {
      EXPECT_STREQ(error, c.error) << c.text;
      EXPECT_EQ(p.count, 0) << c.text;
    } else {
      EXPECT_EQ(error, nullptr) << c.text;
    }
    if (!c.ops.empty()) {
      std::vector<u8> ops;
      for (int i = 0; i < p.count; ++i) ops.push_back(p.steps[i].op);
      EXPECT_EQ(ops, c.ops) << c.text;
    }
    // x reads 5, time is 1 and clock is 2, so time + clock gives 3 and x > 1 takes its first
    // branch.
    World w;
    w.reader = readX;
    w.seconds = num(1);
    w.clock = num(2);
    EXPECT_EQ(run(p, w), c.value) << c.text;
  }
}

TEST(Expr, writes_jumps_references_and_steps_past_the_limit) {
  Program p;
  ASSERT_TRUE(compile("x > 1 ? 2 : 3", p, nullptr));
  // The branch to 3 lands on step 6. The jump after step 4's 2 lands on 7, one past the last step,
  // which ends the run.
  EXPECT_EQ(p.steps[3].jump, 6);
  EXPECT_EQ(p.steps[5].jump, 7);
  EXPECT_EQ(p.steps[4].value, num(2));

  // self has target 0. A number after a property picks its component. Blanks before a dot are
  // allowed, as door .at.3 shows.
  ASSERT_TRUE(compile("[ball-body].velocity.2 + self.level + door .at.3", p, nullptr));
  ASSERT_EQ(p.refCount, 3);
  EXPECT_EQ(p.refs[0].target, fnv1a("ball-body"));
  EXPECT_EQ(p.refs[0].property, fnv1a("velocity"));
  EXPECT_EQ(p.refs[0].component, 2);
  EXPECT_EQ(p.refs[1].target, 0u);
  EXPECT_EQ(p.refs[2].target, fnv1a("door"));
  EXPECT_EQ(p.refs[2].component, 3);

  // A name's first 63 characters are hashed.
  ASSERT_TRUE(compile((std::string(70, 'n') + ".p").c_str(), p, nullptr));
  EXPECT_EQ(p.refs[0].target, fnv1a(std::string(63, 'n')));

  // 33 numbers and 32 additions are 65 steps.
  std::string many = "1";
  for (int i = 0; i < 32; ++i) many += "+1";
  const char* error = nullptr;
  // The limit is 64 steps, so 65 is one too many. The refused program must then run to 0.
  EXPECT_FALSE(compile(many.c_str(), p, &error));
  EXPECT_STREQ(error, "too long: at most 64 steps");
  EXPECT_EQ(run(p, World{}), 0);
  EXPECT_FALSE(compile(nullptr, p, &error));
  EXPECT_STREQ(error, "it's empty");

  // No reader: every name reads 0.
  ASSERT_TRUE(compile("x + 1", p, nullptr));
  EXPECT_EQ(run(p, World{}), kOne);
}

TEST(Expr, reads_a_things_property_through_the_scene) {
  fixtures::Kinds kinds;
  fixtures::Scene scene;
  writers::Bytes props;
  writers::putNums(props, "at", {num(1), num(2), num(3)});
  ASSERT_TRUE(scene.load({{"door", "fixture", {}, props}, {"me", "fixture"}}));
  Program p;
  ASSERT_TRUE(compile("door.at.1", p, nullptr));
  // The context gives the scene's space and the thing me. Components count from 0, so door.at.1 is
  // the second of 1, 2, 3.
  const parts::ReadContext context{scene.space.get(), scene.find("me"), false};
  World w;
  w.reader = parts::exprRead;
  w.context = &context;
  EXPECT_EQ(run(p, w), num(2));
}

TEST(Expr, stays_in_bounds_for_any_program) {
  Program p;
  p.ok = 1;
  // The count runs past the steps, every jump points far outside, the name step points past the
  // references and the call carries out-of-range numbers; run must still return 0 without reading
  // out of bounds.
  p.count = 200;  // more than the steps
  for (Step& s : p.steps) s = Step{kJump, 0, 9999, 0};
  p.steps[0] = Step{kName, 200, 0, 0};
  p.steps[1] = Step{kCall, 99, 0, 1000};
  World w;
  w.reader = readX;
  EXPECT_EQ(run(p, w), 0);
}

}  // namespace
}  // namespace vk::expr
