// Reading variants, and the engine's text readers of numbers, vectors and colours.
#include "shells/desktop/pages/rml/variant.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

#include "shells/desktop/pages/rml/math.h"

namespace Rml {

namespace {

// Only these five ASCII characters count as space, so any other byte after a number makes the
// reader fail.
bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Reads a number at `at`, skipping white space before it; false when none is there.
bool numberAt(const char*& at, const char* end, double& out) {
  while (at < end && isSpace(*at)) ++at;
  // std::from_chars takes a leading minus but not a plus, so one '+' is stepped over first.
  if (at < end && *at == '+') ++at;
  // The default general format also accepts "inf" and "nan", so those read as numbers here.
  const std::from_chars_result read = std::from_chars(at, end, out);
  if (read.ec != std::errc()) return false;
  at = read.ptr;
  return true;
}

bool onlySpaceLeft(const char* at, const char* end) {
  while (at < end && isSpace(*at)) ++at;
  return at == end;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

byte byteOf(double value) {
  return static_cast<byte>(Math::RoundToInteger(value, 0, 255));
}

}  // namespace

bool ReadNumber(const String& text, double& out) {
  const char* at = text.data();
  const char* end = at + text.size();
  double value = 0;
  // The whole text must be one number: " 2.5 " reads 2.5, while "2.5px" fails because "px" is not
  // space; `out` is written only on success.
  if (!numberAt(at, end, value) || !onlySpaceLeft(at, end)) return false;
  out = value;
  return true;
}

bool ReadVector2(const String& text, Vector2f& out) {
  const char* at = text.data();
  const char* end = at + text.size();
  double x = 0, y = 0;
  if (!numberAt(at, end, x)) return false;
  while (at < end && isSpace(*at)) ++at;
  if (at < end && *at == ',') ++at;
  if (!numberAt(at, end, y) || !onlySpaceLeft(at, end)) return false;
  out = {static_cast<float>(x), static_cast<float>(y)};
  return true;
}

bool ReadColour(const String& text, Colourb& out) {
  std::size_t first = 0, last = text.size();
  while (first < last && isSpace(text[first])) ++first;
  while (last > first && isSpace(text[last - 1])) --last;
  // `s` is the text with space trimmed from both ends, so every later prefix and suffix test sees
  // the bare colour.
  const std::string_view s(text.data() + first, last - first);
  if (!s.empty() && s[0] == '#') {
    const std::string_view digits = s.substr(1);
    const std::size_t n = digits.size();
    // Example "#f80": n is 3 and `per` is 1, so each digit is doubled, giving 0xff, 0x88 and 0x00,
    // and alpha stays 255.
    if (n != 3 && n != 4 && n != 6 && n != 8) return false;
    byte channels[4] = {0, 0, 0, 255};
    // n / per is the channel count: 3 or 4 for short forms, 3 or 4 for long ones.
    const std::size_t per = n <= 4 ? 1 : 2;
    for (std::size_t i = 0; i < n / per; ++i) {
      const int high = hexDigit(digits[i * per]);
      const int low = per == 2 ? hexDigit(digits[i * per + 1]) : high;
      if (high < 0 || low < 0) return false;
      channels[i] = static_cast<byte>(high * 16 + low);
    }
    out = {channels[0], channels[1], channels[2], channels[3]};
    return true;
  }
  // The prefixes are case-sensitive and allow no space before the parenthesis.
  const bool hasAlpha = s.starts_with("rgba(");
  if (!hasAlpha && !s.starts_with("rgb(")) return false;
  if (!s.ends_with(")")) return false;
  const char* at = s.data() + (hasAlpha ? 5 : 4);
  // `end` stops before the closing ')', so the number loop never reads it.
  const char* end = s.data() + s.size() - 1;
  // Alpha is on the same 0 to 255 scale as the colour channels, not 0 to 1, and stays 255 for
  // "rgb(".
  double values[4] = {0, 0, 0, 255};
  const int count = hasAlpha ? 4 : 3;
  for (int i = 0; i < count; ++i) {
    if (i > 0) {
      while (at < end && isSpace(*at)) ++at;
      // Unlike ReadVector2, a comma is required between values.
      if (at >= end || *at != ',') return false;
      ++at;
    }
    if (!numberAt(at, end, values[i])) return false;
  }
  if (!onlySpaceLeft(at, end)) return false;
  out = {byteOf(values[0]), byteOf(values[1]), byteOf(values[2]), byteOf(values[3])};
  return true;
}

// BOOL is stored as 1 or 0 in number_, so true reads as 1.0.
bool Variant::number(double& out) const {
  switch (type_) {
    case BOOL:
    case FLOAT:
    case DOUBLE:
      out = number_;
      return true;
    case INT:
    case INT64:
      out = static_cast<double>(integer_);
      return true;
    case STRING:
      return ReadNumber(text_, out);
    default:
      return false;
  }
}

bool Variant::GetInto(bool& out) const {
  // Only the exact lowercase words are taken; other strings go through ReadNumber, so "1" gives
  // true, "0" false, and "yes" fails.
  if (type_ == STRING && (text_ == "true" || text_ == "false")) {
    out = text_ == "true";
    return true;
  }
  double value = 0;
  if (!number(value)) return false;
  out = value != 0;
  return true;
}

bool Variant::GetInto(int& out) const {
  if (type_ == INT || type_ == INT64) {
    out = Math::ToInteger(static_cast<double>(integer_));
    return true;
  }
  double value = 0;
  if (!number(value)) return false;
  out = Math::ToInteger(value);
  return true;
}

bool Variant::GetInto(std::int64_t& out) const {
  if (type_ == INT || type_ == INT64) {
    out = integer_;
    return true;
  }
  double value = 0;
  if (!number(value)) return false;
  // 2^63 cannot be held by int64_t, so values at or above it, or below -2^63, are clamped rather
  // than cast; for example 1e19 gives the maximum, and NaN gives 0.
  constexpr double kTwo63 = 9223372036854775808.0;
  if (std::isnan(value)) value = 0;
  if (value >= kTwo63) {
    out = std::numeric_limits<std::int64_t>::max();
  } else if (value < -kTwo63) {
    out = std::numeric_limits<std::int64_t>::min();
  } else {
    out = static_cast<std::int64_t>(value);
  }
  return true;
}

bool Variant::GetInto(float& out) const {
  double value = 0;
  if (!number(value)) return false;
  out = static_cast<float>(value);
  return true;
}

bool Variant::GetInto(double& out) const {
  return number(out);
}

bool Variant::GetInto(String& out) const {
  // The buffer is larger than the longest shortest-form text to_chars writes for a double.
  char buffer[64];
  switch (type_) {
    case STRING:
      out = text_;
      return true;
    case BOOL:
      out = number_ != 0 ? "true" : "false";
      return true;
    case INT:
    case INT64:
      out = std::to_string(integer_);
      return true;
    case FLOAT: {
      // The value is narrowed back to float so it prints as the shortest float text: 0.1f gives
      // "0.1", not the longer digits of its widened double.
      const auto r = std::to_chars(buffer, buffer + sizeof buffer, static_cast<float>(number_));
      out.assign(buffer, r.ptr);
      return true;
    }
    case DOUBLE: {
      const auto r = std::to_chars(buffer, buffer + sizeof buffer, number_);
      out.assign(buffer, r.ptr);
      return true;
    }
    default:
      return false;
  }
}

bool Variant::GetInto(Vector2f& out) const {
  if (type_ == VECTOR2) {
    out = vector_;
    return true;
  }
  // Only strings are parsed into a vector; numbers and colours fail.
  return type_ == STRING && ReadVector2(text_, out);
}

bool Variant::GetInto(Colourb& out) const {
  if (type_ == COLOURB) {
    out = colour_;
    return true;
  }
  return type_ == STRING && ReadColour(text_, out);
}

bool Variant::GetInto(ColorStopList& out) const {
  // A stop list is never read from text or other types.
  if (type_ != COLORSTOPLIST) return false;
  out = stops_;
  return true;
}

bool operator==(const Variant& a, const Variant& b) {
  // Different types never compare equal, so Variant(1), Variant(1.0) and Variant("1") all differ.
  if (a.type_ != b.type_) return false;
  switch (a.type_) {
    case Variant::NONE:
      return true;
    case Variant::BOOL:
    case Variant::FLOAT:
    case Variant::DOUBLE:
      // A NaN held here compares unequal even to itself.
      return a.number_ == b.number_;
    case Variant::INT:
    case Variant::INT64:
      return a.integer_ == b.integer_;
    case Variant::STRING:
      return a.text_ == b.text_;
    case Variant::VECTOR2:
      return a.vector_ == b.vector_;
    case Variant::COLOURB:
      return a.colour_ == b.colour_;
    case Variant::COLORSTOPLIST:
      return a.stops_ == b.stops_;
  }
  // This is reached only for a type value outside the enum.
  return false;
}

}  // namespace Rml
