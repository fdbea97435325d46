// Text as the page engine walks it: UTF-8 read one code point at a time. A byte that does not
// begin a well-formed sequence (a stray continuation byte, a sequence cut short, an overlong
// form, a surrogate, a value past U+10FFFF) reads as the replacement character, and the walk
// moves past it to the next byte that can begin one, so every text ends.
#pragma once

#include <string_view>

#include "shells/desktop/pages/rml/types.h"

namespace Rml {

using StringView = std::string_view;

enum class Character : char32_t { Null = 0, Replacement = 0xfffd };

namespace StringUtilities {

// The code point whose encoding begins at `p` (before `end`): Null at or past the end,
// Replacement for a malformed sequence.
Character ToCharacter(const char* p, const char* end);
// ASCII letters made lower case (names in pages are matched so).
String ToLower(String text);

}  // namespace StringUtilities

class StringIteratorU8 {
 public:
  StringIteratorU8(const char* begin, const char* end) : p_(begin), end_(end) {}
  explicit StringIteratorU8(StringView text) : p_(text.data()), end_(text.data() + text.size()) {}

  Character operator*() const { return StringUtilities::ToCharacter(p_, end_); }
  // To the first byte after this one that is not a continuation byte.
  StringIteratorU8& operator++();
  explicit operator bool() const { return p_ < end_; }
  const char* get() const { return p_; }

 private:
  const char* p_;
  const char* end_;
};

}  // namespace Rml
