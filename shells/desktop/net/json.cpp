// The JSON reader: one pass, no backtracking, every step checked against the end of the input,
// recursion bounded by the nesting limit. Also quoting and the one safe way to turn a number
// member into an integer or seconds.
#include "shells/desktop/net/json.h"

#include <locale.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace net::json {
namespace {

// The "C" locale as an object, so a number's decimal point never depends on the process's
// locale and no thread has to change it.
struct CLocale {
  locale_t handle = newlocale(LC_ALL_MASK, "C", locale_t(0));
  ~CLocale() {
    if (handle != locale_t(0)) freelocale(handle);
  }
};

// The function-local static builds the locale once, on first use, with thread-safe start-up under
// C++ rules, and frees it when the program exits.
locale_t cLocale() {
  static const CLocale c;
  return c.handle;
}

// Longest piece of a number handed to strtod: a long run of digits never costs more.
constexpr std::size_t kNumberBytes = 64;

// Only the four whitespace bytes JSON allows; a form feed or vertical tab stops the skip, so such
// input fails at the next token.
bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Picks 1 to 4 UTF-8 bytes by range, e.g. U+00E9 gives 0xC0|3 = 0xC3 and 0x80|0x29 = 0xA9; a
// surrogate unit in 0xD800..0xDFFF takes the three-byte branch as it is.
void utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp <= 0xFFFF) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Walks [cur, end) once; `depth` counts the values currently open and is checked against kMaxDepth
// in `value`.
struct Reader {
  const char* cur = nullptr;
  const char* end = nullptr;
  int depth = 0;

  void skipSpace() {
    while (cur < end && isSpace(*cur)) ++cur;
  }

  bool startsWith(std::string_view word) const {
    return static_cast<std::size_t>(end - cur) >= word.size() &&
           std::memcmp(cur, word.data(), word.size()) == 0;
  }

  // Needs exactly four hex digits of either case, e.g. "00e9" gives 0xE9; a short input or a bad
  // digit returns false with `cur` unmoved.
  bool hex4(std::uint32_t& out) {
    if (end - cur < 4) return false;
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = cur[i];
      std::uint32_t digit;
      if (c >= '0' && c <= '9') {
        digit = static_cast<std::uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        digit = static_cast<std::uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        digit = static_cast<std::uint32_t>(c - 'A' + 10);
      } else {
        return false;
      }
      v = v * 16 + digit;
    }
    cur += 4;
    out = v;
    return true;
  }

  // Starts on the opening quote and leaves `cur` just past the closing one; unescaped bytes,
  // control bytes and invalid UTF-8 included, are copied unchanged, and input that ends before the
  // closing quote fails.
  bool string(std::string& out) {
    if (cur >= end || *cur != '"') return false;
    ++cur;
    while (cur < end) {
      const char c = *cur++;
      if (c == '"') return true;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (cur >= end) return false;
      const char e = *cur++;
      switch (e) {
        case '"':
        case '/':
        case '\\':
          out += e;
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          std::uint32_t unit;
          if (!hex4(unit)) return false;
          // A high surrogate pairs only with a low-surrogate escape right after it; anything
          // else leaves the next escape to be read on its own.
          if (unit >= 0xD800 && unit <= 0xDBFF && startsWith("\\u")) {
            // `mark` rewinds to the backslash when the second escape is not a low surrogate, so
            // that escape is decoded on the loop's next turn.
            const char* mark = cur;
            cur += 2;
            std::uint32_t low;
            if (!hex4(low)) return false;
            if (low >= 0xDC00 && low <= 0xDFFF) {
              utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
              break;
            }
            cur = mark;
          }
          utf8(out, unit);
          break;
        }
        default:
          return false;
      }
    }
    return false;
  }

  bool number(Value& v) {
    // The input need not be NUL-terminated, so at most 64 bytes are copied into a terminated
    // buffer and strtod_l cannot read past `end`; any longer number is cut there and its remaining
    // characters stay in the input.
    char copy[kNumberBytes + 1];
    const std::size_t n = std::min(kNumberBytes, static_cast<std::size_t>(end - cur));
    std::memcpy(copy, cur, n);
    copy[n] = 0;
    char* stop = copy;
    const double d = strtod_l(copy, &stop, cLocale());
    // Nothing converted: the text does not start a number, e.g. a stray letter or a lone ']'.
    if (stop == copy) return false;
    v.kind = Kind::Number;
    v.number = d;
    cur += stop - copy;
    return true;
  }

  // Entered just past '['; a trailing comma as in "[1,]" fails because `value` then meets ']', and
  // the partial tree is dropped by `parse`.
  bool array(Value& v) {
    v.kind = Kind::Array;
    skipSpace();
    if (cur < end && *cur == ']') {
      ++cur;
      return true;
    }
    for (;;) {
      v.items.emplace_back();
      if (!value(v.items.back())) return false;
      skipSpace();
      if (cur >= end) return false;
      const char c = *cur++;
      if (c == ']') return true;
      if (c != ',') return false;
    }
  }

  bool object(Value& v) {
    v.kind = Kind::Object;
    skipSpace();
    if (cur < end && *cur == '}') {
      ++cur;
      return true;
    }
    for (;;) {
      skipSpace();
      std::string name;
      if (!string(name)) return false;
      skipSpace();
      if (cur >= end || *cur != ':') return false;
      ++cur;
      Value& member = v.members[name];
      // `members[name]` finds the earlier entry for a repeated name, so it is reset first;
      // otherwise fields such as `items` of the old value would stay.
      member = Value{};  // a repeated name replaces the earlier value
      if (!value(member)) return false;
      skipSpace();
      if (cur >= end) return false;
      const char c = *cur++;
      if (c == '}') return true;
      if (c != ',') return false;
    }
  }

  bool value(Value& v) {
    const int d = depth;
    // Checked before the increment: the top-level value runs at depth 0 and a value opened at
    // depth 64 fails; on failure depth is left raised, as the whole parse is abandoned.
    if (d >= kMaxDepth) return false;
    depth = d + 1;
    skipSpace();
    if (cur >= end) return false;
    bool ok;
    if (*cur == '"') {
      v.kind = Kind::String;
      ok = string(v.text);
    } else if (*cur == '[') {
      ++cur;
      ok = array(v);
    } else if (*cur == '{') {
      ++cur;
      ok = object(v);
    } else if (startsWith("true")) {
      v.kind = Kind::Bool;
      v.boolean = true;
      cur += 4;
      ok = true;
    } else if (startsWith("false")) {
      v.kind = Kind::Bool;
      cur += 5;
      ok = true;
    } else if (startsWith("null")) {
      // `kind` stays at its default Null.
      cur += 4;
      ok = true;
    } else {
      ok = number(v);
    }
    if (ok) depth = d;
    return ok;
  }
};

}  // namespace

const Value& Value::operator[](std::string_view name) const {
  // A default Null returned by reference, so v["a"]["b"] works whatever `v` holds.
  static const Value none;
  if (kind != Kind::Object) return none;
  const auto found = members.find(name);
  return found != members.end() ? found->second : none;
}

Value parse(std::string_view text) {
  Reader reader{text.data(), text.data() + text.size(), 0};
  Value v;
  // A failure anywhere, even deep inside, gives a fresh null, never the partial tree.
  if (!reader.value(v)) return Value{};
  return v;
}

std::string quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        if (byte < 32) {
          static constexpr char kHex[] = "0123456789abcdef";
          out += "\\u00";
          out += kHex[byte >> 4];
          out += kHex[byte & 15];
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

std::int64_t integer(const Value& value, std::int64_t lo, std::int64_t hi, std::int64_t fallback) {
  if (value.kind != Kind::Number || !std::isfinite(value.number)) return fallback;
  const double n = value.number;
  // Compared as doubles before any conversion: a double at or beyond a bound's nearest double
  // takes the bound itself, and every double strictly between converts without overflow.
  if (n >= static_cast<double>(hi)) return hi;
  if (n <= static_cast<double>(lo)) return lo;
  // Truncates toward zero, so 2.9 gives 2 and -2.9 gives -2, and the clamp keeps the result inside
  // [lo, hi].
  return std::clamp(static_cast<std::int64_t>(n), lo, hi);
}

double seconds(const Value& value, double lo, double hi, double fallback) {
  if (value.kind != Kind::Number || !std::isfinite(value.number)) return fallback;
  // NaN and infinities take `fallback`; any finite value is only clamped, e.g. 0.25 with lo = 1
  // gives 1.
  return std::clamp(value.number, lo, hi);
}

}  // namespace net::json
