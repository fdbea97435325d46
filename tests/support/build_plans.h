// Random and mutated toy-block plans for the tests that read any text: random bytes, words of
// the language, deep nesting of repeats, mirrors and defs, and fills far out and huge.
#pragma once

#include <random>
#include <string>

namespace fixtures {

// One plan drawn from `random`.
std::string randomBuildPlan(std::mt19937& random);

}  // namespace fixtures
