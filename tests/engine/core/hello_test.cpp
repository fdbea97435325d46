// The hello: the exact text other ends parse, its tier member, and what happens when the
// buffer is too small.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "engine/core/kinds.h"

namespace vk {
namespace {

// The fixed start of the text, up to the open kinds array. The rest is built from `kindNames` so
// the expectation follows the registry.
constexpr const char* kOpening =
    R"({"engine": 7, "release": 5, "schema": "6db3f8ca8f41fda1", "kinds": [)";

// The text with every kind listed, built from the registry's own list.
std::string expectedText(const std::string& tierMember) {
  u32 kinds[128];
  const int n = kindNames(kinds, 128);
  std::string text = kOpening;
  for (int i = 0; i < n; ++i) {
    char quoted[16];
    // Each id is written as eight hex digits in quotes, with ", " before every id but the first.
    // That is at most 12 characters plus the terminator, which fits in 16 bytes.
    std::snprintf(quoted, sizeof quoted, "%s\"%08x\"", i ? ", " : "", kinds[i]);
    text += quoted;
  }
  return text + "]" + tierMember + "}";
}

TEST(Hello, writes_every_kind_and_the_tier) {
  char buffer[4096];
  // The tier member `, "tier": "pc"` is 14 characters, so 920 without a tier becomes 934 with it.
  ASSERT_EQ(hello(buffer, sizeof buffer, "pc"), 934);
  const std::string text = buffer;
  EXPECT_EQ(text.size(), 934u);
  // `rfind` at position 0 succeeds only at the start, so this is a prefix check covering the first
  // three kinds.
  EXPECT_EQ(text.rfind(std::string(kOpening) + R"("9ebe984e", "ac47e6f5", "93c0f4f7")", 0), 0u);
  EXPECT_TRUE(text.ends_with(R"("c25960c5"], "tier": "pc"})")) << text;
  EXPECT_EQ(text, expectedText(R"(, "tier": "pc")"));
}

TEST(Hello, keeps_only_lowercase_letters_of_the_first_eight_tier_characters) {
  struct Case {
    const char* tier;
    int length;
    const char* member;
  };
  // "Pc-9" keeps only the lowercase "c", giving 933. "PC" keeps nothing but still writes an empty
  // member, 12 characters, giving 932. A null or empty tier omits the member, giving 920. Ten
  // letters are cut to eight, giving 940. The embedded NUL ends the C string at "tv".
  const Case cases[] = {
      {"pc", 934, R"(, "tier": "pc")"},
      {"Pc-9", 933, R"(, "tier": "c")"},
      {nullptr, 920, ""},
      {"", 920, ""},
      {"PC", 932, R"(, "tier": "")"},
      {"abcdefghij", 940, R"(, "tier": "abcdefgh")"},
      {"tv\0xy", 934, R"(, "tier": "tv")"},
  };
  for (const Case& c : cases) {
    const char* label = c.tier ? c.tier : "(null)";
    char buffer[4096];
    EXPECT_EQ(hello(buffer, sizeof buffer, c.tier), c.length) << label;
    EXPECT_EQ(std::string(buffer), expectedText(c.member)) << label;
  }
}

TEST(Hello, returns_zero_when_the_text_does_not_fit_and_keeps_what_fitted) {
  const std::string whole = expectedText("");
  ASSERT_EQ(whole.size(), 920u);

  // 921 bytes hold the 920 characters plus the terminator, which is exactly enough.
  char exact[921];
  EXPECT_EQ(hello(exact, 921, nullptr), 920);
  EXPECT_EQ(std::string(exact), whole);

  char shortBy1[921];
  std::memset(shortBy1, 'x', sizeof shortBy1);
  // One byte short, `hello` returns 0 and still leaves the first 919 characters terminated in the
  // buffer. Byte 920 is never written.
  EXPECT_EQ(hello(shortBy1, 920, nullptr), 0);
  EXPECT_EQ(std::string(shortBy1), whole.substr(0, 919));
  EXPECT_EQ(shortBy1[920], 'x');

  char one[2] = {'x', 'x'};
  // With room for one byte, only the terminator is written.
  EXPECT_EQ(hello(one, 1, "pc"), 0);
  EXPECT_EQ(one[0], '\0');
  EXPECT_EQ(one[1], 'x');

  char none[1] = {'x'};
  // A size of 0, a negative size or a null buffer writes nothing and returns 0.
  EXPECT_EQ(hello(none, 0, "pc"), 0);
  EXPECT_EQ(hello(none, -5, "pc"), 0);
  EXPECT_EQ(none[0], 'x');
  EXPECT_EQ(hello(nullptr, 4096, "pc"), 0);
}

}  // namespace
}  // namespace vk
