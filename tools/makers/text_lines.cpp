// Splitting the makers' texts into lines and words, and reading numbers and names from them.
#include "tools/makers/text_lines.h"

#include <cstdio>
#include <fstream>
#include <iterator>

#include "engine/core/hash.h"

namespace makers {

MakeError::MakeError(const std::string& file, int line, const std::string& message)
    : std::runtime_error(file + ":" + std::to_string(line) + ": " + message) {}

void Text::fail(const Line& line, const std::string& message) const {
  throw MakeError(file, line.number, message);
}

void Text::fail(int line, const std::string& message) const {
  throw MakeError(file, line, message);
}

// Raw lines are cut at each '\n', so every line is numbered, blank and comment-only ones included,
// and errors point at the real line. A trailing '\n' ends the loop without adding an empty line.
// Lines left with no words are dropped.
Text splitText(std::string_view file, std::string_view contents) {
  Text text;
  text.file = std::string(file);
  int number = 0;
  std::size_t at = 0;
  while (at < contents.size()) {
    std::size_t end = contents.find('\n', at);
    if (end == std::string_view::npos) end = contents.size();
    std::string_view raw = contents.substr(at, end - at);
    at = end + 1;
    number += 1;
    // A '\r' before the '\n' is dropped, so a file with CRLF endings splits the same as one with
    // LF endings.
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    Line line;
    line.number = number;
    std::size_t i = 0;
    while (i < raw.size() && raw[i] == ' ') ++i;
    // Only leading spaces count as indent. A leading tab reaches the check below and fails.
    line.indent = static_cast<int>(i);
    while (i < raw.size()) {
      const char c = raw[i];
      if (c == ' ') {
        ++i;
        continue;
      }
      // Tabs are rejected only outside quoted strings; the string loop below pushes a raw tab as
      // an ordinary character.
      if (c == '\t') throw MakeError(text.file, number, "tabs are not allowed; indent with spaces");
      if (c == '"') {
        Word word{"", true};
        ++i;
        bool closed = false;
        while (i < raw.size()) {
          char d = raw[i++];
          if (d == '"') {
            closed = true;
            break;
          }
          if (d == '\\') {
            // A backslash at the very end of the line leaves `closed` false, so it is reported as
            // an unclosed string.
            if (i >= raw.size()) break;
            const char e = raw[i++];
            if (e == 'n')
              d = '\n';
            else if (e == 't')
              d = '\t';
            else if (e == '"' || e == '\\')
              d = e;
            else
              throw MakeError(text.file, number, std::string("unknown escape \\") + e);
          }
          word.text.push_back(d);
        }
        if (!closed) throw MakeError(text.file, number, "a string is not closed");
        // After a closing quote only a space or the line's end may follow, so "ab"c fails. A bare
        // word stops at a quote, though, so ab"c" reads as bare "ab" then quoted "c".
        if (i < raw.size() && raw[i] != ' ') {
          throw MakeError(text.file, number, "a string must be followed by a space");
        }
        line.words.push_back(std::move(word));
        continue;
      }
      std::size_t start = i;
      while (i < raw.size() && raw[i] != ' ' && raw[i] != '"') ++i;
      std::string_view bare = raw.substr(start, i - start);
      // Only a bare word can start a comment; a quoted "//" stays a word. Words before the "//"
      // are kept.
      if (bare.substr(0, 2) == "//") break;
      line.words.push_back(Word{std::string(bare), false});
    }
    if (!line.words.empty()) text.lines.push_back(std::move(line));
  }
  return text;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw MakeError(path, 0, "cannot read the file");
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::uint8_t> readBytes(const std::string& path) {
  const std::string s = readFile(path);
  return std::vector<std::uint8_t>(s.begin(), s.end());
}

void writeFile(const std::string& path, const void* bytes, std::size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) throw MakeError(path, 0, "cannot write the file");
  // The result of the write is held until after fclose, so the file is closed before any throw.
  const bool ok = std::fwrite(bytes, 1, size, f) == size;
  if (std::fclose(f) != 0 || !ok) throw MakeError(path, 0, "cannot write the file");
}

namespace {

bool digit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

// The value is fixed point with 12 fraction bits. For "1.5": whole 1 gives 4096; fraction "5"
// gives parts 5, scale 10, (40960+10)/20 = 2048, so the result is 6144.
std::int32_t toNum(const Text& text, const Line& line, std::string_view word) {
  std::string_view w = word;
  bool negative = false;
  if (!w.empty() && (w[0] == '-' || w[0] == '+')) {
    negative = w[0] == '-';
    w.remove_prefix(1);
  }
  const std::size_t dot = w.find('.');
  std::string_view whole = w.substr(0, dot);
  std::string_view fraction =
      dot == std::string_view::npos ? std::string_view() : w.substr(dot + 1);
  // ".5" and "7" pass, while "", "-" and "." fail here and "7." fails below.
  bool ok = !whole.empty() || !fraction.empty();
  for (char c : whole) ok = ok && digit(c);
  for (char c : fraction) ok = ok && digit(c);
  if (!ok || (dot != std::string_view::npos && fraction.empty())) {
    text.fail(line, "not a number: " + std::string(word));
  }
  // Whole part and fraction kept apart so that no product leaves 64 bits.
  std::uint64_t magnitude = 0;
  for (char c : whole) {
    magnitude = magnitude * 10 + static_cast<std::uint64_t>(c - '0');
    // The running cap of 2^20 only stops long digit strings from overflowing. The real i32 bound
    // is checked after the fraction is added.
    if (magnitude > (1u << 20)) text.fail(line, "number out of range: " + std::string(word));
  }
  magnitude *= 4096;
  // At most 12 decimals keeps scale ≤ 10^12, so parts·8192 stays far below 2^64.
  if (fraction.size() > 12) text.fail(line, "too many decimals: " + std::string(word));
  std::uint64_t parts = 0, scale = 1;
  for (char c : fraction) {
    parts = parts * 10 + static_cast<std::uint64_t>(c - '0');
    scale *= 10;
  }
  // Half away from zero: the magnitude rounds half up and the sign goes on afterwards.
  magnitude += (parts * 4096 * 2 + scale) / (2 * scale);
  // The negative side allows one more, so "-524288" gives 524288·4096 = 2^31 and becomes
  // INT32_MIN.
  const std::uint64_t limit = negative ? 0x80000000ull : 0x7FFFFFFFull;
  if (magnitude > limit) text.fail(line, "number out of range: " + std::string(word));
  const std::int64_t value =
      negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
  return static_cast<std::int32_t>(value);
}

std::int64_t toInt(const Text& text, const Line& line, std::string_view word, std::int64_t lo,
                   std::int64_t hi) {
  std::string_view w = word;
  bool negative = false;
  if (!w.empty() && (w[0] == '-' || w[0] == '+')) {
    negative = w[0] == '-';
    w.remove_prefix(1);
  }
  // Twelve digits at most keeps v below 10^12, so the loop cannot overflow int64 before the lo..hi
  // check. "-0" and "+0" both give 0.
  if (w.empty() || w.size() > 12) text.fail(line, "not a whole number: " + std::string(word));
  std::int64_t v = 0;
  for (char c : w) {
    if (!digit(c)) text.fail(line, "not a whole number: " + std::string(word));
    v = v * 10 + (c - '0');
  }
  if (negative) v = -v;
  if (v < lo || v > hi) {
    text.fail(line,
              std::string(word) + " is outside " + std::to_string(lo) + ".." + std::to_string(hi));
  }
  return v;
}

std::uint32_t toHash(const Text& text, const Line& line, std::string_view word) {
  // A quoted "" reaches here as an empty word.
  if (word.empty()) text.fail(line, "an empty name");
  // A plain name is returned as its FNV-1a hash unchecked. The nonzero rule below applies only to
  // the "#" form, whose hex digits may be in either case.
  if (word[0] != '#') return vk::fnv1a(word);
  std::string_view hex = word.substr(1);
  if (hex.empty() || hex.size() > 8)
    text.fail(line, "a hash is 1 to 8 hex digits: " + std::string(word));
  std::uint32_t v = 0;
  for (char c : hex) {
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    if (d < 0) text.fail(line, "not a hash: " + std::string(word));
    v = v * 16 + static_cast<std::uint32_t>(d);
  }
  if (v == 0) text.fail(line, "a name's hash is never 0");
  return v;
}

}  // namespace makers
