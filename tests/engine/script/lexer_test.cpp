// The script lexer: tokens, comments, numbers rounded to 1/4096, words and their escapes,
// and the errors it records.
#include <gtest/gtest.h>

#include <string>

#include "engine/script/compiler.h"
#include "tests/engine/script/script_test_util.h"

namespace vk::script {
namespace {

using testing::compileText;

// The tokens of a text, one "kind:text" each, numbers by value and words by their bytes.
std::string tokens(std::string_view text) {
  // The compiler records its errors through this pointer, so it is set before begin and the
  // message is read back after the loop.
  Problem problem;
  Compiler c;
  c.problem = &problem;
  c.begin(text.data(), text.size());
  std::string out;
  // Each next() overwrites c.token. An unclosed block comment or a NUL reaches kEndToken without
  // any error.
  for (c.next(); c.token.kind != kEndToken; c.next()) {
    if (!out.empty()) out += " ";
    switch (c.token.kind) {
      case kNumberToken:
        // Numbers are fixed point with 4096 to one, so the text 1 prints as n:4096 and 5 as
        // n:20480.
        out += "n:" + std::to_string(c.token.number);
        break;
      case kWordsToken:
        // Words print their decoded bytes, with escapes already applied, not the quoted source.
        out += "w:" + std::string(c.token.words, c.token.wordsLength);
        break;
      default:
        // Names get a:, every other kind gets p:, and both print the raw slice of the text.
        out += std::string(c.token.kind == kName ? "a:" : "p:") +
               std::string(c.token.at, c.token.length);
    }
  }
  // A failure appends its message after the tokens read so far, so an expectation without ! also
  // shows that nothing failed.
  if (c.failed) out += " !" + std::string(problem.message);
  return out;
}

TEST(Lexer, reads_tokens_and_skips_comments) {
  using namespace std::literals;
  struct Case {
    std::string_view text;
    const char* tokens;
  };
  // Longer operators win: !== is one token, not != followed by =. A leading dot is its own token,
  // so .5 reads as p:. then n:20480.
  const Case cases[] = {
      {"x=1//c", "a:x p:= n:4096"},
      {"a /* never closed\n b", "a:a"},
      {"a /* b */ c", "a:a a:c"},
      {"$x _y9 a$", "a:$x a:_y9 a:a$"},
      {"a!==b===c!=d==e=>f", "a:a p:!== a:b p:=== a:c p:!= a:d p:== a:e p:=> a:f"},
      {"<= >= %= *= /= += -= ++ -- && ||",
       "p:<= p:>= p:%= p:*= p:/= p:+= p:-= p:++ p:-- p:&& p:||"},
      {"& | ( ) { } [ ] . , ; : ? = #",
       "p:& p:| p:( p:) p:{ p:} p:[ p:] p:. p:, p:; p:: p:? p:= p:#"},
      {".5", "p:. n:20480"},
      {"x\0y"sv, "a:x"},  // a NUL ends the text
  };
  // The sv suffix keeps the last case's NUL inside the view's length, so the lexer itself meets
  // it.
  for (const Case& c : cases) {
    EXPECT_EQ(tokens(c.text), c.tokens) << c.text;
  }
}

TEST(Lexer, rounds_numbers_to_the_nearest_4096th) {
  struct Case {
    const char* text;
    Num value;
  };
  // For example, 0.1 × 4096 = 409.6 rounds to 410, 0.0002 gives 0.8192 and so 1, and 500000 × 4096
  // = 2048000000 still fits in an i32.
  const Case cases[] = {
      {"0.5", 2048},      {"0.1", 410},           {"0.0001", 0},
      {"0.0002", 1},      {"0.1234567", 506},  // only six fraction digits count
      {"0.999999", 4096},                      // 32-bit arithmetic would give 1949
      {"5.", 20480},      {"500000", 2048000000}, {"500000.999999", 2048004096},
      {"007", 28672},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tokens(c.text), "n:" + std::to_string(c.value)) << c.text;
  }
}

TEST(Lexer, reads_words_with_their_escapes) {
  struct Case {
    const char* text;
    const char* words;
  };
  // A backslash before any other byte yields that byte, so \q gives q. Each quote kind holds the
  // others unescaped, and ${ is plain text outside backticks.
  const Case cases[] = {
      {R"('it\'s')", "it's"},
      {R"("a\nb")", "a\nb"},
      {R"("a\tb")", "a\tb"},
      {R"("\q")", "q"},
      {R"(`back`)", "back"},
      {R"("it's")", "it's"},
      {R"('say "hi"')", "say \"hi\""},
      {R"("$ {")", "$ {"},
      {R"('${')", "${"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tokens(c.text), std::string("w:") + c.words) << c.text;
  }
}

TEST(Lexer, records_errors_on_their_line) {
  struct Case {
    std::string text;
    const char* message;
    int line;
  };
  const Case cases[] = {
      {"let a = 500001", "a number too big (at most 500000)", 1},
      {"let a = 99999999999999999999999", "a number too big (at most 500000)", 1},
      {"let a = 1\nlet b = \"" + std::string(257, 'x') + "\"", "words too long (at most 256 bytes)",
       2},
      {"let a = `Score ${points}`", "words in ` ` aren't filled in here: \"Score \" + points", 1},
      {"let a = \"open\nlet b = 1", "words not ended (a quote missing)", 1},
      {"let a = 'open", "words not ended (a quote missing)", 1},
      {"let a = 'ends in a backslash\\", "words not ended (a quote missing)", 1},
  };
  for (const Case& c : cases) {
    const auto result = compileText(c.text);
    EXPECT_FALSE(result.ok) << c.text;
    EXPECT_EQ(result.message(), c.message) << c.text;
    EXPECT_EQ(result.problem.line, c.line) << c.text;
  }
}

TEST(Lexer, takes_words_of_exactly_256_bytes) {
  // 256 bytes is the inclusive limit: the 257-byte case above fails.
  const auto result = compileText("let a = \"" + std::string(256, 'x') + "\"");
  EXPECT_TRUE(result.ok) << result.message();
}

TEST(Lexer, counts_an_escaped_newline_as_a_line) {
  const auto result = compileText("let a = \"x\\\ny\"\nlet b = ]");
  EXPECT_EQ(result.problem.line, 3) << result.message();
}

}  // namespace
}  // namespace vk::script
