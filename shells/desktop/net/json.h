// The program's one JSON facility: a value tree, a small reader that never fails loudly, member
// lookup that never fails, and quoting for the bodies the program writes by hand. The online
// link reads the service's replies with it; the MIDI bridge reads its settings and port lists.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace net::json {

enum class Kind : std::int32_t {
  Null = 0,
  Bool = 1,
  Number = 2,
  String = 3,
  Array = 4,
  Object = 5
};

// Readers look at `kind` first, then at the one field that belongs to it.
struct Value {
  Kind kind = Kind::Null;
  bool boolean = false;
  double number = 0;
  std::string text;                                   // UTF-8 bytes
  std::vector<Value> items;                           // in document order
  std::map<std::string, Value, std::less<>> members;  // in ascending byte order of names

  // The member `name` of an object; a shared null for any other kind or a missing name, so a
  // chain of lookups is safe on any input.
  const Value& operator[](std::string_view name) const;
};

// Values nested inside more enclosing arrays and objects than this fail the parse, so deep
// input is refused rather than exhausting the stack.
constexpr int kMaxDepth = 64;

// The first value in `text`, or null when the text does not begin with JSON (a failure and the
// literal null are alike to callers). What follows the first value is ignored. Numbers are
// read as the C library's strtod reads them in the "C" locale (so also +5, .5, 0x10, nan); a
// repeated name keeps its last value; a lone or unpaired surrogate escape is kept as its own
// three bytes.
Value parse(std::string_view text);

// A string value's text, or nothing for a value of any other kind.
inline std::string textOf(const Value& value) {
  return value.kind == Kind::String ? value.text : std::string();
}

// `text` as a JSON string literal, quotes included; bytes of 128 and above pass unchanged.
std::string quote(std::string_view text);

// A number member read as a whole number: `fallback` when it is not a finite number, else
// clamped to [lo, hi] and then truncated toward zero. Nothing can overflow.
std::int64_t integer(const Value& value, std::int64_t lo, std::int64_t hi, std::int64_t fallback);

// A number member read as seconds: `fallback` when it is not a finite number, else clamped to
// [lo, hi].
double seconds(const Value& value, double lo, double hi, double fallback);

}  // namespace net::json
