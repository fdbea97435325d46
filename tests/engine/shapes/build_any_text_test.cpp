// The toy-block reader on any text: random bytes, words of the language, huge and negative
// numbers, deep repeats and defs and fills up to a million a side, from a fixed seed, through
// both passes and the summary. Under the sanitizers a crash, a read past the text or an
// overflow shows here; what is read must keep within its limits whatever the text.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <string>

#include "tests/engine/shapes/build_fixture.h"
#include "tests/support/build_plans.h"

namespace vk::build::testing {

namespace {

void expectWithin(const Read& r, const std::string& plan) {
  const int lines = 1 + static_cast<int>(std::count(plan.begin(), plan.end(), '\n'));
  for (const Reader* pass : {&r.counting, &r.writing}) {
    ASSERT_GE(pass->pieces, 0);
    ASSERT_LE(pass->pieces, kMaxBlocks);
    ASSERT_LE(pass->cells, kMaxCells);
    ASSERT_LE(pass->colourCount, kMaxColours);
    ASSERT_LE(pass->defCount, kMaxDefs);
    ASSERT_LE(pass->lines, kMaxLines);
    ASSERT_EQ(pass->where == nullptr, pass->message == nullptr);
    ASSERT_LE(r.line(*pass), lines);
  }
  ASSERT_EQ(r.counting.pieces, r.writing.pieces);
  ASSERT_EQ(r.state.blockCount, r.writing.pieces);
  ASSERT_LE(r.state.socketCount, kMaxSockets);
  for (const auto& p : r.pieces()) {
    ASSERT_GE(p[0], -kReach);
    ASSERT_LE(p[0] + p[3], kReach);
    ASSERT_GE(p[1], -kReach);
    ASSERT_LE(p[1] + p[4], kReach);
    ASSERT_GE(p[2], -kReach);
    ASSERT_LE(p[2] + p[5], kReach);
    ASSERT_LT(p[7], kMaxColours);
  }
  const PlanFacts facts = readPlan(plan.c_str());
  ASSERT_EQ(facts.pieces, r.counting.pieces);
  ASSERT_GE(facts.line, 0);
  ASSERT_LE(facts.line, lines);
  ASSERT_GE(facts.unit, 16);
  ASSERT_LE(facts.unit, 8192);
}

TEST(BuildAnyText, RandomAndMutatedPlansKeepWithinTheirLimits) {
  std::mt19937 random(20000);
  Read r("");
  for (int n = 0; n < 20000; ++n) {
    const std::string plan = fixtures::randomBuildPlan(random);
    SCOPED_TRACE(plan.substr(0, 200));
    r.read(plan);
    expectWithin(r, plan);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

}  // namespace

}  // namespace vk::build::testing
