// Hostile input: thousands of texts, random and mutated, and very long runs of what nests,
// compiled on both sides with fixed seeds. Every compile returns within its limits, with a
// short message and a line inside the text, and prepare refuses or succeeds in any arena.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/engine/script/fuzz/compile_checks.h"
#include "tests/engine/script/fuzz/corpus.h"
#include "tests/engine/script/script_test_util.h"

namespace vk::script {
namespace {

using fuzzing::checkText;
using fuzzing::kCorpus;
using fuzzing::mutated;
using fuzzing::randomTokens;

void expectSound(const std::string& text, const char* what) {
  const std::string broken = checkText(text.data(), text.size());
  EXPECT_EQ(broken, "") << what << ": " << text.substr(0, 200);
}

TEST(CompileFuzz, keeps_every_limit_on_random_and_mutated_texts) {
  std::mt19937 rng(0x5c71d);
  for (int i = 0; i < 6000; ++i) {
    expectSound(randomTokens(rng), "random");
    if (::testing::Test::HasFailure()) return;
  }
  for (int i = 0; i < 6000; ++i) {
    expectSound(mutated(rng), "mutated");
    if (::testing::Test::HasFailure()) return;
  }
}

TEST(CompileFuzz, survives_very_long_runs_of_what_nests) {
  const char* runs[] = {"{", "if (1)", "-", "!", "(", "["};
  for (const char* run : runs) {
    std::string body;
    for (int i = 0; i < 100000; ++i) body += run;
    expectSound(body, run);
    expectSound("let x = " + body, run);
    expectSound("on tick {\n" + body + "\n}", run);
    expectSound("on tick { x = " + body + " }", run);
  }
}

TEST(CompileFuzz, compiles_the_corpus) {
  for (const char* text : kCorpus) {
    const auto result = testing::compileText(text);
    EXPECT_TRUE(result.ok) << text << ": " << result.message();
    expectSound(text, "corpus");
  }
}

}  // namespace
}  // namespace vk::script
