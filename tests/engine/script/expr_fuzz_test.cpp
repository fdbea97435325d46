// Hostile input for one-line expressions: ten thousand random texts of their tokens and
// bytes, with a fixed seed, compiled and run. Every compile keeps its limits and gives a
// message exactly when it fails; every run returns.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "engine/core/hash.h"
#include "engine/script/expr.h"

namespace vk::expr {
namespace {

// The pieces random texts are built from: numbers on both sides of the 500000 limit, names and
// properties, brackets, operators, the known function names, one unknown function (tan), blanks,
// and a character no token starts with.
constexpr const char* kPieces[] = {
    "1",          "0.5",    "500000", "500001", ".25",     "3.",   "x",     "self",
    "self.level", "door",   ".at",    ".1",     ".16",     "[",    "]",     "[ball-body].velocity",
    "(",          ")",      ",",      "?",      ":",       "+",    "-",     "*",
    "/",          "%",      "<",      "<=",     ">",       ">=",   "==",    "!=",
    "!",          "&&",     "||",     "&",      "=",       "time", "clock", "min(",
    "max(",       "clamp(", "mix(",   "step(",  "smooth(", "sin(", "cos(",  "noise(",
    "floor(",     "mod(",   "abs(",   "tan(",   " ",       "\t",   "\n",    "\r",
    "#",
};

// Mixes the target, property and component, so each reference reads a value and runs take paths
// that depend on the names.
Num readAny(const void*, const Ref& ref) {
  return static_cast<Num>(ref.target ^ ref.property ^ ref.component);
}

TEST(ExprFuzz, compiles_and_runs_random_texts_within_limits) {
  std::mt19937 rng(0x5c71d);
  Program p;
  World w;
  w.reader = readAny;
  for (int i = 0; i < 10000; ++i) {
    std::string text;
    const int n = static_cast<int>(rng() % 90);
    for (int k = 0; k < n; ++k) {
      // About one piece in 16 is a raw byte from 1 to 255; zero is never drawn, so c_str() never
      // cuts the text short.
      if (rng() % 16 == 0) {
        text += static_cast<char>(1 + rng() % 255);
      } else {
        text += kPieces[rng() % std::size(kPieces)];
      }
    }
    // Starts non-null so that a failing compile that leaves the message unwritten breaks the check
    // below.
    const char* error = "unset";
    const bool ok = compile(text.c_str(), p, &error);
    ASSERT_EQ(ok, error == nullptr) << text;
    ASSERT_EQ(p.ok, ok ? 1 : 0) << text;
    ASSERT_LE(p.count, kMaxSteps) << text;
    ASSERT_LE(p.refCount, kMaxRefs) << text;
    if (!ok) {
      // The same Program is reused every round, so a refused text must leave no steps behind from
      // the round before.
      ASSERT_EQ(p.count, 0) << text;
    }
    for (int k = 0; k < p.count; ++k) {
      ASSERT_TRUE(p.steps[k].op >= kNumber && p.steps[k].op <= kCall) << text;
      if (p.steps[k].op == kName) {
        ASSERT_LT(p.steps[k].arg, p.refCount) << text;
      }
      if (p.steps[k].op >= kJumpIfFalse && p.steps[k].op <= kJump) {
        // A jump may point at count, just past the last step, which ends the run.
        ASSERT_LE(p.steps[k].jump, p.count) << text;
      }
    }
    w.seconds = static_cast<Num>(rng());
    run(p, w);
  }
}

}  // namespace
}  // namespace vk::expr
