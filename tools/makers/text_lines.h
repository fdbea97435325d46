// The makers' common reading of their text files: lines split into words and quoted strings,
// comments dropped, and errors that name the file and line. Every maker reads its input
// through this and stops at the first error.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace makers {

// The first error of a maker's input, printed as "file:line: message".
struct MakeError : std::runtime_error {
  MakeError(const std::string& file, int line, const std::string& message);
};

struct Word {
  std::string text;
  bool quoted = false;  // a "..." string, escapes resolved
};

struct Line {
  int number = 0;  // 1 for the file's first line
  int indent = 0;  // leading spaces
  std::vector<Word> words;
};

// A text split into lines of words. A line whose first word starts with "//" is a comment, as
// is everything from a "//" word on; blank lines are dropped. Quoted strings take \" \\ \n \t.
struct Text {
  std::string file;
  std::vector<Line> lines;

  [[noreturn]] void fail(const Line& line, const std::string& message) const;
  [[noreturn]] void fail(int line, const std::string& message) const;
};

Text splitText(std::string_view file, std::string_view contents);
// Reads the whole file; a file that cannot be read is an error at line 0.
std::string readFile(const std::string& path);
std::vector<std::uint8_t> readBytes(const std::string& path);
// Writes the bytes, failing with a message naming the path.
void writeFile(const std::string& path, const void* bytes, std::size_t size);

// Numbers as the makers write them: an optional sign, digits, an optional fraction.
// `toNum` gives value × 4096 rounded half away from zero; `toInt` a whole number. Both fail
// outside i32 or on anything else.
std::int32_t toNum(const Text& text, const Line& line, std::string_view word);
std::int64_t toInt(const Text& text, const Line& line, std::string_view word, std::int64_t lo,
                   std::int64_t hi);
// A name's hash: FNV-1a 32 of the word, or the hash itself written "#588fee06".
std::uint32_t toHash(const Text& text, const Line& line, std::string_view word);

}  // namespace makers
