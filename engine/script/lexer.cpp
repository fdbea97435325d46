// The script compiler's lexer and its failure rule: the text becomes names, numbers, words
// and punctuation, and only the first error of a compile is kept. Every pass of the
// compiler and `strip` read the text through it.
#include <cstring>
#include <initializer_list>

#include "engine/script/compiler.h"

namespace vk::script {

namespace {

// Operators read as one token, longest first.
constexpr const char* kOperators[] = {
    "!==", "===", "!=", "==", "=>", "<=", ">=", "%=",
    "*=",  "/=",  "+=", "-=", "++", "--", "&&", "||",
};

bool letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
}
bool digit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

void Compiler::begin(const char* text, u64 length) {
  if (text == nullptr) length = 0;
  start = text;
  // A NUL ends the text wherever it stands.
  const void* nul = length > 0 ? std::memchr(text, 0, length) : nullptr;
  end = nul != nullptr ? static_cast<const char*>(nul) : text + length;
  position = start;
  line = 1;
  token = Token{};
}

void Compiler::next() {
  Token& t = token;
  t.kind = kEndToken;
  t.length = 0;
  t.number = 0;
  t.wordsLength = 0;
  t.words[0] = 0;
  // After an error the text ends, so every loop over tokens stops.
  if (failed) {
    t.at = position;
    t.line = line;
    return;
  }
  // Spaces and comments.
  for (;;) {
    if (position >= end) break;
    const char c = *position;
    if (c == '\n') {
      ++line;
      ++position;
    } else if (c == ' ' || c == '\t' || c == '\r') {
      ++position;
    } else if (c == '/' && position + 1 < end && position[1] == '/') {
      while (position < end && *position != '\n') ++position;
    } else if (c == '/' && position + 1 < end && position[1] == '*') {
      position += 2;
      while (position < end && !(*position == '*' && position + 1 < end && position[1] == '/')) {
        if (*position == '\n') ++line;
        ++position;
      }
      position = position < end ? position + 2 : end;
    } else {
      break;
    }
  }
  t.at = position;
  t.line = line;
  if (position >= end) return;
  const char c = *position;

  if (letter(c)) {
    const char* p = position + 1;
    while (p < end && (letter(*p) || digit(*p))) ++p;
    t.kind = kName;
    t.length = static_cast<i32>(p - position);
    position = p;
    return;
  }

  if (digit(c)) {
    // The whole part is checked at every digit, before it can overflow.
    const char* p = position;
    i64 whole = 0;
    while (p < end && digit(*p)) {
      whole = whole * 10 + (*p - '0');
      if (whole > kMaxWhole) {
        fail("a number too big (at most 500000)");
        t.kind = kEndToken;
        return;
      }
      ++p;
    }
    // Six fraction digits make f x 8192 pass 2^32, so the rounding is done in 64 bits.
    i64 fraction = 0, scale = 1;
    if (p < end && *p == '.') {
      ++p;
      int taken = 0;
      while (p < end && digit(*p)) {
        if (taken < 6) {
          fraction = fraction * 10 + (*p - '0');
          scale *= 10;
          ++taken;
        }
        ++p;
      }
    }
    t.kind = kNumberToken;
    t.number = static_cast<Num>(whole * kOne + (fraction * 8192 + scale) / (2 * scale));
    t.length = static_cast<i32>(p - position);
    position = p;
    return;
  }

  if (c == '"' || c == '\'' || c == '`') {
    const char* p = position + 1;
    for (;;) {
      if (p >= end || *p == '\n') {
        fail("words not ended (a quote missing)");
        t.kind = kEndToken;
        return;
      }
      char b = *p;
      if (b == c) break;
      if (c == '`' && b == '$' && p + 1 < end && p[1] == '{') {
        fail("words in ` ` aren't filled in here: \"Score \" + points");
        t.kind = kEndToken;
        return;
      }
      if (b == '\\') {
        if (p + 1 >= end) {
          p = end;  // nothing to take: the words are not ended
          continue;
        }
        ++p;
        b = *p;
        // An escaped newline is a byte of the words, yet still a line of the text.
        if (b == '\n') ++line;
        b = b == 'n' ? '\n' : b == 't' ? '\t' : b;
      }
      if (t.wordsLength == kMaxWordBytes) {
        fail("words too long (at most 256 bytes)");
        t.kind = kEndToken;
        return;
      }
      t.words[t.wordsLength++] = b;
      ++p;
    }
    t.words[t.wordsLength] = 0;
    t.kind = kWordsToken;
    t.length = static_cast<i32>(p + 1 - position);
    position = p + 1;
    return;
  }

  t.kind = kPunct;
  t.length = 1;
  for (const char* op : kOperators) {
    const std::size_t n = std::strlen(op);
    if (static_cast<std::size_t>(end - position) >= n && std::memcmp(position, op, n) == 0) {
      t.length = static_cast<i32>(n);
      break;
    }
  }
  position += t.length;
}

bool Compiler::is(const char* text) const {
  if (token.kind != kName && token.kind != kPunct) return false;
  const std::size_t n = std::strlen(text);
  return static_cast<std::size_t>(token.length) == n && std::memcmp(token.at, text, n) == 0;
}

bool Compiler::accept(const char* text) {
  if (!is(text)) return false;
  next();
  return true;
}

void Compiler::fail(const char* message, const char* more) {
  failAt(token.line, message, more);
}

void Compiler::failAt(int atLine, const char* message, const char* more) {
  if (failed) return;
  failed = 1;
  if (problem == nullptr) return;
  int n = 0;
  for (const char* part : {message, more}) {
    for (const char* p = part; p != nullptr && *p != 0 && n < kMessageBytes - 1; ++p) {
      problem->message[n++] = *p;
    }
  }
  problem->message[n] = 0;
  problem->line = atLine;
}

Compiler::Mark Compiler::mark() const {
  return Mark{position, line, token};
}

void Compiler::back(const Mark& m) {
  position = m.position;
  line = m.line;
  token = m.token;
}

bool Compiler::isSectionWord() const {
  return is("shared") || is("screen") || is("server");
}

void shownName(const char* name, int length, int limit, char* out) {
  const int n = length < limit ? length : limit;
  std::memcpy(out, name, static_cast<std::size_t>(n));
  int k = n;
  if (length > limit) {
    out[k++] = '.';
    out[k++] = '.';
  }
  out[k] = 0;
}

}  // namespace vk::script
