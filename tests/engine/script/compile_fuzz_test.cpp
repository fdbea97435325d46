// Hostile input: thousands of texts, random and mutated, and very long runs of what nests,
// compiled on both sides with fixed seeds. Every compile returns within its limits, with a
// short message and a line inside the text, and prepare refuses or succeeds in any arena.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/engine/script/fuzz/compile_checks.h"
#include "tests/engine/script/script_test_util.h"

namespace vk::script {
namespace {

using fuzzing::checkText;

constexpr const char* kTokens[] = {
    "let ",    "const ", "var ",    "function ", "on ",      "every ",    "if ",        "else ",
    "while ",  "for ",   "of ",     "return ",   "break ",   "continue ", "shared ",    "screen ",
    "server ", "start ", "tick ",   "press ",    "key ",     "join ",     "leave ",     "swipe ",
    "tap ",    "cue ",   "enter ",  "list",      "null ",    "true ",     "self ",      "here ",
    "touch ",  "clock ", "time ",   "x ",        "y ",       "f ",        "a-b ",       "0 ",
    "1 ",      "0.5 ",   "500000 ", "\"a\" ",    "'up' ",    "`w` ",      "\"start\" ", "{ ",
    "} ",      "( ",     ") ",      "[ ",        "] ",       "; ",        ", ",         ". ",
    "= ",      "== ",    "!== ",    "+= ",       "++ ",      "-- ",       "+ ",         "- ",
    "* ",      "/ ",     "% ",      "< ",        ">= ",      "&& ",       "|| ",        "! ",
    "? ",      ": ",     "\n",      "// c\n",    "/* c */ ", "\"",        "\\",         "$ ",
    "#",
};

const char* kCorpus[] = {
    "let a = 1\nfunction f() { return 2 }\nlet b = f()",
    "on tick { let i = 0; while (i < 3) { i += 1; if (i == 2) break } }",
    "let things = [1, 2, 3]\non tick { for (const t of things) { if (t == null) continue } }",
    "screen { let s = 0 on tick { s++ } }\nserver { let t = 1 }\nshared { on start { } }",
    "every 0.5 { let x = -1 * (2 + 3) % 4 }\non key \"a\" (p) { let q = p > 1 ? p : 0 }",
    ("function g(a, b) { for (let i = 0; i < a; i++) { if (i) return i; else continue } }\n"
     "on join (p) { g(p, 2) }"),
    "let l = list(24), m = []\non press \"keep\" { let k = [self, time, tick] }",
    "on swipe \"any\" { } on tap { } on cue \"c\" { } on enter \"gate\" { } on leave { }",
};

std::string randomTokens(std::mt19937& rng) {
  std::uniform_int_distribution<int> length(1, 120), pick(0, std::size(kTokens) - 1), byte(0, 255),
      chance(0, 19);
  std::string text;
  const int n = length(rng);
  for (int i = 0; i < n; ++i) {
    if (chance(rng) == 0) {
      text += static_cast<char>(byte(rng));
    } else {
      text += kTokens[pick(rng)];
    }
  }
  return text;
}

std::string mutated(std::mt19937& rng) {
  std::uniform_int_distribution<int> corpus(0, std::size(kCorpus) - 1), kind(0, 4), byte(0, 255),
      count(1, 6), pick(0, std::size(kTokens) - 1);
  std::string text = kCorpus[corpus(rng)];
  for (int m = count(rng); m > 0 && !text.empty(); --m) {
    std::uniform_int_distribution<std::size_t> at(0, text.size() - 1);
    switch (kind(rng)) {
      case 0:  // flip
        text[at(rng)] ^= static_cast<char>(1 << (byte(rng) & 7));
        break;
      case 1:  // insert
        text.insert(at(rng), kTokens[pick(rng)]);
        break;
      case 2: {  // delete
        const std::size_t from = at(rng);
        text.erase(from, std::min<std::size_t>(text.size() - from, byte(rng) % 12 + 1));
        break;
      }
      case 3: {  // splice another script in
        const std::string other = kCorpus[corpus(rng)];
        text = text.substr(0, at(rng)) + other.substr(other.size() / 2);
        break;
      }
      default: {  // repeat a token
        const std::string token = kTokens[pick(rng)];
        std::string run;
        for (int r = byte(rng) % 40; r >= 0; --r) run += token;
        text.insert(at(rng), run);
      }
    }
  }
  return text;
}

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
