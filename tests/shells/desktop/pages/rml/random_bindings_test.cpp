// Random and mutated binding expressions and `{{ }}` texts, from fixed seeds, bound in pages
// under hostile values: none may crash, leak or hang, and every message names its place.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tests/shells/desktop/pages/rml/data_run.h"

namespace Rml::random_bindings_tests {
namespace {

const char* const kTokens[] = {
    "a",     "b",     "c",        "d",         "missing", "1",  "2.5", "1e308", "0",     "'x'",
    "\"y\"", "true",  "false",    "(",         ")",       "!",  "-",   "+",     "*",     "/",
    "==",    "!=",    "<",        "<=",        ">",       ">=", "&&",  "||",    "?",     ":",
    "|",     "round", "to_upper", "format(2)", "format(", ",",  "{{",  "}}",    "&amp;", "."};

const char* const kSeeds[] = {"a + b * 2 | format(2)",
                              "!(c | truthy) ? 'x' : d",
                              "'x' + b + b + b",
                              "a && b < c || d >= 1e308",
                              "((((a))))",
                              "b | to_upper | to_lower | round",
                              "n {{ a }} and {{ b }}",
                              "a / 0 - -b",
                              "c ? d ? a : b : 'z'",
                              "format(a, b)"};

std::string randomText(std::mt19937& random) {
  std::string text;
  const int tokens = std::uniform_int_distribution<int>(1, 12)(random);
  for (int i = 0; i < tokens; ++i) {
    text += kTokens[std::uniform_int_distribution<std::size_t>(0, std::size(kTokens) - 1)(random)];
    if (random() % 2 == 0) text += ' ';
  }
  return text;
}

std::string mutated(std::mt19937& random) {
  std::string text = kSeeds[random() % std::size(kSeeds)];
  const int edits = std::uniform_int_distribution<int>(1, 4)(random);
  for (int i = 0; i < edits && !text.empty(); ++i) {
    const std::size_t at = random() % text.size();
    switch (random() % 4) {
      case 0:
        text.erase(at, 1);
        break;
      case 1:
        text.insert(at, 1, static_cast<char>(random() % 256));
        break;
      case 2:
        text.insert(at, kTokens[random() % std::size(kTokens)]);
        break;
      default:
        text.insert(at, std::string(random() % 80, '('));
        break;
    }
  }
  return text;
}

// The pages of texts are made in one stream from each seed and bound in parts: every part
// makes them all, in order, and binds those whose number falls to it, so the parts together
// bind every page while ctest runs the parts side by side.
constexpr int kParts = 4;

class RandomBindings : public ::testing::TestWithParam<int> {};

INSTANTIATE_TEST_SUITE_P(Parts, RandomBindings, ::testing::Range(0, kParts));

TEST_P(RandomBindings, random_and_mutated_texts_are_bound_without_harm) {
  data_run::Runner runner;
  for (const bool mutate : {false, true}) {
    std::mt19937 random(mutate ? 0x7a6b : 0x51ed);
    for (int page = 0; page < 50; ++page) {
      std::vector<std::string> texts;
      for (int i = 0; i < 100; ++i) texts.push_back(mutate ? mutated(random) : randomText(random));
      if (page % kParts != GetParam()) continue;
      ASSERT_TRUE(runner.run(texts)) << (mutate ? "mutated" : "random") << " page " << page;
    }
  }
}

}  // namespace
}  // namespace Rml::random_bindings_tests
