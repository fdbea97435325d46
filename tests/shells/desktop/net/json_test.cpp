// The JSON reader on the texts the service and the MIDI bridge may send, including the odd
// forms it accepts on purpose, quoting, and numbers turned into integers and seconds.
#include "shells/desktop/net/json.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace {

using net::json::Kind;
using net::json::Value;

// A value written out so that a table can say what it expects: strings show every byte of 128
// and above as \xHH, numbers in their shortest form, members in iteration order.
std::string describe(const Value& v) {
  switch (v.kind) {
    case Kind::Null:
      return "null";
    case Kind::Bool:
      return v.boolean ? "true" : "false";
    case Kind::Number: {
      if (std::isnan(v.number)) return "nan";
      char out[32];
      const auto end = std::to_chars(out, out + sizeof out, v.number).ptr;
      return std::string(out, end);
    }
    case Kind::String: {
      std::string out = "'";
      for (const char c : v.text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 128 || byte < 32) {
          static constexpr char kHex[] = "0123456789ABCDEF";
          out += "\\x";
          out += kHex[byte >> 4];
          out += kHex[byte & 15];
        } else {
          out += c;
        }
      }
      return out + "'";
    }
    case Kind::Array: {
      std::string out = "[";
      for (const Value& item : v.items) out += (out.size() > 1 ? "," : "") + describe(item);
      return out + "]";
    }
    case Kind::Object: {
      std::string out = "{";
      for (const auto& [name, member] : v.members) {
        out += (out.size() > 1 ? "," : "") + name + ":" + describe(member);
      }
      return out + "}";
    }
  }
  return "?";
}

std::string nested(int depth, const std::string& inside) {
  return std::string(depth, '[') + inside + std::string(depth, ']');
}

TEST(JsonParse, reads_each_text_as_the_table_says) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      // Nothing, or not JSON.
      {"", "null"},
      {" \t\r\n", "null"},
      {"xyz", "null"},
      {"-", "null"},
      {"tru", "null"},
      {"nul", "null"},
      // The literals; the byte after one is not looked at, but inside an array it must fit.
      {"true", "true"},
      {"false", "false"},
      {"null", "null"},
      {"truex", "true"},
      {"[truex]", "null"},
      // Numbers as strtod reads them in the C locale.
      {"nan", "nan"},
      {"0x10", "16"},
      {"+5", "5"},
      {".5", "0.5"},
      {"1.", "1"},
      {"-2.25e2", "-225"},
      {"1e999", "inf"},
      {"-1e999", "-inf"},
      {"1e-999", "0"},
      {"[1,2.5,-3]", "[1,2.5,-3]"},
      // A number is read from its first 64 bytes; after them a digit is an unexpected byte,
      // which only matters inside an array.
      {std::string(70, '1'), "1.1111111111111112e+63"},
      {"[" + std::string(70, '1') + "]", "null"},
      // Arrays and objects, their trailing commas and their ends.
      {" [ ] ", "[]"},
      {"{}", "{}"},
      {"[1,]", "null"},
      {"{\"a\":1,}", "null"},
      {"[1 2]", "null"},
      {"[1", "null"},
      {"{\"a\" 1}", "null"},
      {"{\"a\":1", "null"},
      {"{1:2}", "null"},
      {"{\"b\":1,\"a\":2} xyz", "{a:2,b:1}"},
      {"{\"a\":\"x\",\"a\":\"y\"}", "{a:'y'}"},
      {"{\"a\":[1],\"a\":[2]}", "{a:[2]}"},
      {"{\"a\":{\"b\":[true,null]}}", "{a:{b:[true,null]}}"},
      // Strings: escapes, raw bytes, UTF-8 from \u escapes and surrogates.
      {R"("\"\/\\\b\f\n\r\t")", "'\"/\\\\x08\\x0C\\x0A\\x0D\\x09'"},
      {"\"a\tb\nc\"", "'a\\x09b\\x0Ac'"},
      {"\"caf\xC3\xA9\"", "'caf\\xC3\\xA9'"},
      {R"("\u0041\u00e9\u0800\uFFFF")", "'A\\xC3\\xA9\\xE0\\xA0\\x80\\xEF\\xBF\\xBF'"},
      {R"("\ud83d\ude00")", "'\\xF0\\x9F\\x98\\x80'"},
      {R"("\ud800")", "'\\xED\\xA0\\x80'"},
      {R"("\ud800x")", "'\\xED\\xA0\\x80x'"},
      {R"("\udc00")", "'\\xED\\xB0\\x80'"},
      {R"("\ud800\u0041")", "'\\xED\\xA0\\x80A'"},
      {R"("\ud800\ud83d\ude00")", "'\\xED\\xA0\\x80\\xF0\\x9F\\x98\\x80'"},
      {R"("\ud800\uZZZZ")", "null"},
      {R"("\u12")", "null"},
      {R"("\x")", "null"},
      {"\"abc", "null"},
      {"\"abc\\", "null"},
      // Nesting: 64 enclosing arrays are too many for any value inside them.
      {nested(64, ""), nested(64, "")},
      {nested(65, ""), "null"},
      {nested(63, "7"), nested(63, "7")},
      {nested(64, "7"), "null"},
      {nested(100000, ""), "null"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(describe(net::json::parse(c.text)), c.expected) << "text: " << c.text.substr(0, 80);
  }
}

TEST(JsonParse, iterates_members_in_byte_order_of_their_names) {
  const Value v = net::json::parse(R"({"b": 1, "a": 2, "B": 3, "\u00e9": 4})");
  std::string order;
  for (const auto& [name, member] : v.members) order += name + " ";
  EXPECT_EQ(order, "B a b \xC3\xA9 ");
}

TEST(JsonLookup, gives_null_for_anything_but_a_member_of_an_object) {
  const Value object = net::json::parse(R"({"a": {"b": 5}, "list": [1], "n": 3})");
  EXPECT_EQ(object["a"]["b"].number, 5);
  for (const char* missing : {"x", "list", "n"}) {
    const Value& v = object[missing][missing];
    EXPECT_EQ(v.kind, Kind::Null) << missing;
    EXPECT_EQ(v["more"].kind, Kind::Null) << missing;
  }
  EXPECT_EQ(object["a"].members.size(), 1u) << "lookup never adds members";
}

TEST(JsonQuote, escapes_what_json_requires_and_nothing_else) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"\x01", R"("\u0001")"},
      {"\x08", R"("\u0008")"},
      {"\x1f", R"("\u001f")"},
      {"a/b", R"("a/b")"},
      {"\t\n\r", R"("\t\n\r")"},
      {"say \"hi\" \\ bye", R"("say \"hi\" \\ bye")"},
      {"\x7f\xC3\xA9", "\"\x7f\xC3\xA9\""},
      {std::string("a\0b", 3), R"("a\u0000b")"},
  };
  for (const Case& c : cases) EXPECT_EQ(net::json::quote(c.text), c.expected) << c.expected;
}

TEST(JsonQuote, reads_back_every_byte_it_wrote) {
  std::string every;
  for (int b = 0; b < 256; ++b) every += static_cast<char>(b);
  const Value v = net::json::parse(net::json::quote(every));
  ASSERT_EQ(v.kind, Kind::String);
  EXPECT_EQ(v.text, every);
}

TEST(JsonNumbers, become_integers_or_seconds_in_the_callers_range_without_overflow) {
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  struct Case {
    const char* text;
    std::int64_t lo, hi, fallback, integer;
    double seconds;  // with the same range and fallback
  };
  const Case cases[] = {
      {"3.9", 0, 100, -1, 3, 3.9},
      {"-3.9", -100, 100, 0, -3, -3.9},
      {"0.2", 1, 60, 5, 1, 1},
      {"1e300", 0, 600, 5, 600, 600},
      {"-1e300", -10, 10, 0, -10, -10},
      {"9.3e18", kMin, kMax, 0, kMax, static_cast<double>(kMax)},
      {"-9.3e18", kMin, kMax, 0, kMin, static_cast<double>(kMin)},
      {"9223372036854775807", 0, kMax, 0, kMax, static_cast<double>(kMax)},
      {"nan", 0, 10, 5, 5, 5},
      {"1e999", 0, 10, 5, 5, 5},
      {"\"7\"", 0, 10, 5, 5, 5},
      {"null", 0, 10, 5, 5, 5},
      {"[7]", 0, 10, 5, 5, 5},
  };
  for (const Case& c : cases) {
    const Value v = net::json::parse(c.text);
    EXPECT_EQ(net::json::integer(v, c.lo, c.hi, c.fallback), c.integer) << c.text;
    EXPECT_EQ(net::json::seconds(v, static_cast<double>(c.lo), static_cast<double>(c.hi),
                                 static_cast<double>(c.fallback)),
              c.seconds)
        << c.text;
  }
}

}  // namespace
