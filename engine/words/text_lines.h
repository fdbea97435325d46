// Reading a text of the words languages line by line: lines end at a line feed, and a last
// line feed ends its line without starting another. The plan and lines readers use it.
#pragma once

namespace vk::face {

// Gives each line's bytes to `read`, which returns null or the message of the line's error;
// stops at the first error. `line` ends as the number of the line with the error, or of the
// last line (0 for an empty text). The message, or null.
template <typename Read>
const char* eachLine(const char* text, int& line, Read&& read) {
  line = 0;
  for (const char* p = text; *p != 0;) {
    const char* end = p;
    while (*end != 0 && *end != '\n') ++end;
    ++line;
    if (const char* message = read(p, end)) return message;
    p = *end != 0 ? end + 1 : end;
  }
  return nullptr;
}

}  // namespace vk::face
