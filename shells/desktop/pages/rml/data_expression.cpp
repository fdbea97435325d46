// Reading and evaluating binding expressions. Operators of one precedence are kept as one
// chain node, so a long sum costs a loop rather than a deep tree; only parentheses, `!`, `-`,
// `? :` and transform arguments nest, and that nesting is limited.
#include "shells/desktop/pages/rml/data_expression.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace Rml {

namespace {

// Names start with a letter or underscore; digits and dots may only follow (see isNameChar), so
// "a.b_2" is one name, while "2a" starts a number and fails as one.
bool isNameStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool isNameChar(char c) {
  return isNameStart(c) || (c >= '0' && c <= '9') || c == '.';
}

// Booleans count as integers, so true + 1 takes the exact 64-bit path, and true == 1 is compared
// as integers.
bool isInteger(const Variant& v) {
  return v.GetType() == Variant::INT || v.GetType() == Variant::INT64 ||
         v.GetType() == Variant::BOOL;
}

// An empty value reads as 0, but the fallback given to Get is NaN, so a value with no numeric
// reading becomes NaN and never equals or orders against anything.
double numberOf(const Variant& v) {
  if (v.GetType() == Variant::NONE) return 0;
  return v.Get<double>(std::numeric_limits<double>::quiet_NaN());
}

// The general format with 6 significant digits drops trailing zeros, so 2.5 gives "2.5", 1.0 / 3
// gives "0.333333" and 1234567.0 gives "1.23457e+06".
String numberText(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
  // Negative zero compares equal to 0, so this assignment turns it into positive zero before it is
  // printed.
  if (v == 0) v = 0;  // no "-0"
  char buffer[64];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::general, 6);
  return String(buffer, r.ptr);
}

}  // namespace

// Only FLOAT and DOUBLE go through numberText; every other type uses Variant's own string
// conversion, with an empty string if it has none.
String DataText(const Variant& value) {
  switch (value.GetType()) {
    case Variant::NONE:
      return String();
    case Variant::FLOAT:
    case Variant::DOUBLE:
      return numberText(value.Get<double>(0));
    default:
      return value.Get<String>(String());
  }
}

// The text "true" is true, and so is any text ReadNumber accepts as a nonzero number, such as "2";
// "false", "", "abc" and "0.0" are all false.
bool DataTruth(const Variant& value) {
  switch (value.GetType()) {
    case Variant::NONE:
      return false;
    case Variant::STRING: {
      const String text = value.Get<String>(String());
      if (text == "true") return true;
      double d = 0;
      // d == d fails only for NaN, so a text that reads as NaN counts as false.
      return ReadNumber(text, d) && d == d && d != 0;
    }
    default: {
      const double d = numberOf(value);
      return d == d && d != 0;
    }
  }
}

// arguments[0] is the piped value. An unknown name returns false, and the caller reports it as a
// missing transform. With no arguments, the value is empty.
bool BuiltInTransform(const String& name, const VariantList& arguments, Variant& out) {
  const Variant value = arguments.empty() ? Variant() : arguments[0];
  if (name == "to_upper" || name == "to_lower") {
    String text = DataText(value);
    // Only ASCII letters change case; all other bytes, including those of multibyte UTF-8, are
    // left as they are.
    for (char& c : text) {
      if (name == "to_upper" && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (name == "to_lower" && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    out = Variant(text);
    return true;
  }
  if (name == "round") {
    const double d = numberOf(value);
    // std::round rounds halves away from zero (2.5 gives 3, -2.5 gives -3). NaN and the infinities
    // are passed through unchanged.
    out = std::isfinite(d) ? Variant(std::round(d)) : value;
    return true;
  }
  if (name == "format") {
    const double d = numberOf(value);
    // A string with no number in it stays as it is, so "abc" | format(2) gives "abc"; infinities
    // are written as "Infinity" or "-Infinity".
    if (!std::isfinite(d)) {
      out = value.GetType() == Variant::STRING && std::isnan(d) ? value : Variant(numberText(d));
      return true;
    }
    const double wanted = arguments.size() > 1 ? numberOf(arguments[1]) : 0;
    // The digit count is clamped to 0..20, and a NaN count fails both tests and becomes 0. For
    // example, format(3.14159, 2) gives "3.14" and format(x, 25) uses 20.
    const int digits = wanted >= 0 && wanted <= 20 ? static_cast<int>(wanted)
                       : wanted > 20               ? 20
                                                   : 0;
    const bool dropZeros = arguments.size() > 2 && DataTruth(arguments[2]);
    // 331 bytes at most: a sign, 309 integer digits, the point and 20 decimals.
    char buffer[400];  // 309 digits of 1e308, a point and 20 more
    const auto r =
        std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::fixed, digits);
    String text(buffer, r.ptr);
    // Zeros are trimmed only when there is a point, so "100" with 0 digits keeps its zeros, while
    // "2.500" becomes "2.5" and "3.000" becomes "3".
    if (dropZeros && text.find('.') != String::npos) {
      while (text.back() == '0') text.pop_back();
      if (text.back() == '.') text.pop_back();
    }
    // format(-0.4, 0) prints "-0", which is shown as "0".
    if (text == "-0") text = "0";
    out = Variant(text);
    return true;
  }
  return false;
}

// The parser is recursive descent: pipe, then ternary, then chain levels 0 to 5, then unary, then
// primary. Each method appends its node to e.nodes_ and returns the node's index, or -1 after
// fail. Children are always added before their parent.
struct DataExpression::Parser {
  DataExpression& e;
  const String& s;
  std::size_t at = 0;
  int depth = 0;
  String error;

  void space() {
    while (at < s.size() && (s[at] == ' ' || s[at] == '\t' || s[at] == '\n' || s[at] == '\r')) ++at;
  }
  // Whitespace is skipped before matching. There is no word-boundary check, so take("(") matches
  // any text that starts with "(".
  bool take(const char* token) {
    space();
    const std::size_t n = std::char_traits<char>::length(token);
    if (s.compare(at, n, token) != 0) return false;
    at += n;
    return true;
  }
  // The first message wins, so the precise cause is kept as the recursion unwinds. Callers write
  // "return fail(...), -1" to return an index.
  bool fail(const String& why) {
    if (error.empty()) error = why;
    return false;
  }
  int add(Node node) {
    e.nodes_.push_back(std::move(node));
    return static_cast<int>(e.nodes_.size()) - 1;
  }
  // Runs `f` one level deeper; fails past the nesting limit.
  template <typename F>
  int deeper(F f) {
    // Only parentheses, unary prefixes, ternary branches and transform arguments go through here.
    // The chain levels add a fixed six calls each time, so the stack stays bounded. For example,
    // 65 nested parentheses fail.
    if (++depth > kMaxExpressionNesting) {
      fail("nested deeper than " + std::to_string(kMaxExpressionNesting));
      return -1;
    }
    const int node = f();
    --depth;
    return node;
  }

  // In `a | f(x, y) | g`, one Pipe node gets kids [a, x, y] and transforms [(f, 2), (g, 0)]. With
  // no `|`, the input index is returned without a new node.
  int pipe() {
    const int input = ternary();
    if (input < 0) return -1;
    Node node;
    node.kind = Kind::Pipe;
    node.kids.push_back(input);
    for (;;) {
      space();
      // A '|' followed by another '|' is an Or, not a transform, so the loop stops and Parse
      // reports it as left over.
      if (at >= s.size() || s[at] != '|' || (at + 1 < s.size() && s[at + 1] == '|')) break;
      ++at;
      space();
      const std::size_t start = at;
      while (at < s.size() && isNameChar(s[at])) ++at;
      if (at == start || !isNameStart(s[start])) return fail("a transform name after '|'"), -1;
      std::pair<String, int> transform{s.substr(start, at - start), 0};
      // Parentheses are optional, so `| to_upper` and `| to_upper()` both pass no arguments.
      if (take("(")) {
        if (!take(")")) {
          do {
            // Each argument is a full pipe one level deeper, so it can carry its own transforms.
            const int argument = deeper([&] { return pipe(); });
            if (argument < 0) return -1;
            node.kids.push_back(argument);
            ++transform.second;
          } while (take(","));
          if (!take(")")) return fail("')' after a transform's arguments"), -1;
        }
      }
      node.transforms.push_back(std::move(transform));
    }
    return node.transforms.empty() ? input : add(std::move(node));
  }

  // The condition is a chain, but each branch is a full pipe. So in `a ? b : c | f` the transform
  // applies only to c, and `a ? b : c ? d : e` nests to the right.
  int ternary() {
    const int condition = chain(0);
    if (condition < 0) return -1;
    if (!take("?")) return condition;
    Node node;
    node.kind = Kind::Ternary;
    node.kids.push_back(condition);
    const int then = deeper([&] { return pipe(); });
    if (then < 0) return -1;
    if (!take(":")) return fail("':' after '?'"), -1;
    const int otherwise = deeper([&] { return pipe(); });
    if (otherwise < 0) return -1;
    node.kids.push_back(then);
    node.kids.push_back(otherwise);
    return add(std::move(node));
  }

  // The operator of precedence `level` at the reading point, taken; false when none.
  bool oper(int level, Op& op) {
    // Levels: 0 is `||`, 1 is `&&`, 2 is `==` and `!=`, 3 is `<`, `<=`, `>` and `>=`, 4 is `+` and
    // `-`, and anything higher is `*` and `/`. A lone '=', '&' or '|' matches no operator.
    space();
    const auto next = [&](std::size_t i) { return at + i < s.size() ? s[at + i] : '\0'; };
    const char c = next(0), d = next(1);
    switch (level) {
      case 0:
        if (c == '|' && d == '|') return op = Op::Or, at += 2, true;
        return false;
      case 1:
        if (c == '&' && d == '&') return op = Op::And, at += 2, true;
        return false;
      case 2:
        if (c == '=' && d == '=') return op = Op::Eq, at += 2, true;
        if (c == '!' && d == '=') return op = Op::Ne, at += 2, true;
        return false;
      case 3:
        if (c == '<') return op = d == '=' ? Op::Le : Op::Lt, at += d == '=' ? 2 : 1, true;
        if (c == '>') return op = d == '=' ? Op::Ge : Op::Gt, at += d == '=' ? 2 : 1, true;
        return false;
      case 4:
        if (c == '+') return op = Op::Add, ++at, true;
        if (c == '-') return op = Op::Sub, ++at, true;
        return false;
      default:
        if (c == '*') return op = Op::Mul, ++at, true;
        if (c == '/') return op = Op::Div, ++at, true;
        return false;
    }
  }

  // All operators of one level form a single flat node that is evaluated left to right. For
  // example, `1 - 2 - 3` gives kids [1, 2, 3] and ops [Sub, Sub], which evaluates as (1 - 2) - 3 =
  // -4.
  int chain(int level) {
    const auto operand = [&] { return level == 5 ? unary() : chain(level + 1); };
    const int first = operand();
    if (first < 0) return -1;
    Node node;
    node.kind = Kind::Chain;
    node.kids.push_back(first);
    Op op;
    while (oper(level, op)) {
      const int next = operand();
      if (next < 0) return -1;
      node.ops.push_back(op);
      node.kids.push_back(next);
    }
    return node.ops.empty() ? first : add(std::move(node));
  }

  // Prefixes bind tighter than any binary operator, so `-2 * 3` is (-2) * 3. Number literals never
  // carry a sign, so `-5` is a Negate of 5. A leading "!=" is left for primary, which rejects it.
  int unary() {
    space();
    if (at < s.size() && (s[at] == '!' || s[at] == '-') &&
        !(s[at] == '!' && at + 1 < s.size() && s[at + 1] == '=')) {
      Node node;
      node.kind = s[at] == '!' ? Kind::Not : Kind::Negate;
      ++at;
      const int operand = deeper([&] { return unary(); });
      if (operand < 0) return -1;
      node.kids.push_back(operand);
      return add(std::move(node));
    }
    return primary();
  }

  int primary() {
    space();
    if (at >= s.size()) return fail("an expression ends too soon"), -1;
    const char c = s[at];
    Node node;
    // A parenthesized expression returns the inner node's index and adds no node of its own.
    if (c == '(') {
      ++at;
      const int inner = deeper([&] { return pipe(); });
      if (inner < 0) return -1;
      if (!take(")")) return fail("a ')' is missing"), -1;
      return inner;
    }
    // There are no escapes. The string ends at the next quote of the same kind, so 'a"b' works but
    // a quote can never contain its own kind.
    if (c == '\'' || c == '"') {
      const std::size_t end = s.find(c, at + 1);
      if (end == String::npos) return fail("a string is not closed"), -1;
      node.value = Variant(s.substr(at + 1, end - at - 1));
      at = end + 1;
      return add(std::move(node));
    }
    // The scan takes digits and dots, then an optional exponent. A malformed run such as "1.2.3"
    // or "1e" is still taken whole, and from_chars then stops short of its end, so it is rejected.
    if ((c >= '0' && c <= '9') || c == '.') {
      std::size_t end = at;
      bool whole = true;
      while (end < s.size() && ((s[end] >= '0' && s[end] <= '9') || s[end] == '.')) {
        whole = whole && s[end] != '.';
        ++end;
      }
      if (end < s.size() && (s[end] == 'e' || s[end] == 'E')) {
        whole = false;
        ++end;
        if (end < s.size() && (s[end] == '+' || s[end] == '-')) ++end;
        while (end < s.size() && s[end] >= '0' && s[end] <= '9') ++end;
      }
      std::int64_t integer = 0;
      double number = 0;
      const char* first = s.data() + at;
      const char* last = s.data() + end;
      const auto asInteger = std::from_chars(first, last, integer);
      const auto asNumber = std::from_chars(first, last, number);
      // Only a run with no dot or exponent that fits in int64 becomes an integer. "3" is INT64,
      // "3.0" is a double, and "9223372036854775808" overflows int64 and becomes a double.
      if (whole && asInteger.ec == std::errc() && asInteger.ptr == last) {
        node.value = Variant(integer);
      } else if (asNumber.ec == std::errc() && asNumber.ptr == last) {
        node.value = Variant(number);
      } else if (asNumber.ec == std::errc::result_out_of_range && asNumber.ptr == last) {
        // Too large is infinite; too small (a negative exponent) is 0.
        node.value = Variant(
            std::find(first, last, '-') == last ? std::numeric_limits<double>::infinity() : 0.0);
      } else {
        return fail("'" + s.substr(at, end - at) + "' is not a number"), -1;
      }
      at = end;
      return add(std::move(node));
    }
    if (isNameStart(c)) {
      const std::size_t start = at;
      while (at < s.size() && isNameChar(s[at])) ++at;
      const String name = s.substr(start, at - start);
      // true and false are keywords for boolean literals and are never looked up as variables.
      if (name == "true" || name == "false") {
        node.value = Variant(name == "true");
      } else {
        node.kind = Kind::Name;
        node.name = name;
        // Names are kept once each, in order of first use. Dotted names are stored whole.
        if (std::find(e.names_.begin(), e.names_.end(), name) == e.names_.end())
          e.names_.push_back(name);
      }
      return add(std::move(node));
    }
    return fail(String("'") + c + "' cannot start a value"), -1;
  }
};

// Earlier state is cleared first, so after a failed parse Evaluate reports "no expression". The
// byte limit is checked before any parsing work.
bool DataExpression::Parse(const String& text, String& error) {
  nodes_.clear();
  names_.clear();
  root_ = -1;
  if (text.size() > kMaxExpressionBytes) {
    error = "an expression longer than " + std::to_string(kMaxExpressionBytes) + " bytes";
    return false;
  }
  Parser p{*this, text, 0, 0, String()};
  const int root = p.pipe();
  p.space();
  // Up to 16 characters of the rest are quoted. For example, "a b" fails with "'b' is left over".
  if (root >= 0 && p.at < text.size()) p.fail("'" + text.substr(p.at, 16) + "' is left over");
  if (!p.error.empty()) {
    error = p.error;
    nodes_.clear();
    names_.clear();
    return false;
  }
  root_ = root;
  return true;
}

// error should be empty on entry; any text already in it makes the result empty.
Variant DataExpression::Evaluate(DataScope& scope, String& error) const {
  if (root_ < 0) {
    if (error.empty()) error = "no expression";
    return Variant();
  }
  Variant v = evaluate(root_, scope, error);
  return error.empty() ? v : Variant();
}

namespace {

// With '+', a string on either side means concatenation: "a" + 1 gives "a1". Otherwise integers
// use exact 64-bit +, - and *, and fall back to doubles on overflow, so the maximum int64 plus 1
// gives 9.22337e+18. Division is always done in doubles: 7 / 2 is 3.5 and 1 / 0 is Infinity.
Variant arithmetic(char op, const Variant& a, const Variant& b, String& error) {
  if (op == '+' && (a.GetType() == Variant::STRING || b.GetType() == Variant::STRING)) {
    const String x = DataText(a), y = DataText(b);
    if (x.size() + y.size() > kMaxExpressionString) {
      error = "a string longer than " + std::to_string(kMaxExpressionString) + " bytes";
      return Variant();
    }
    return Variant(x + y);
  }
  if (op != '/' && isInteger(a) && isInteger(b)) {
    const std::int64_t x = a.Get<std::int64_t>(0), y = b.Get<std::int64_t>(0);
    std::int64_t r = 0;
    const bool overflow = op == '+'   ? __builtin_add_overflow(x, y, &r)
                          : op == '-' ? __builtin_sub_overflow(x, y, &r)
                                      : __builtin_mul_overflow(x, y, &r);
    if (!overflow) return Variant(r);
  }
  const double x = numberOf(a), y = numberOf(b);
  switch (op) {
    case '+':
      return Variant(x + y);
    case '-':
      return Variant(x - y);
    case '*':
      return Variant(x * y);
    default:
      return Variant(x / y);
  }
}

// -1, 0 or 1, or 2 when the two cannot be ordered (a NaN).
int compare(const Variant& a, const Variant& b) {
  const bool text = a.GetType() == Variant::STRING && b.GetType() == Variant::STRING;
  double x = 0, y = 0;
  if (text && !(ReadNumber(a.Get<String>(), x) && ReadNumber(b.Get<String>(), y))) {
    const int c = a.Get<String>().compare(b.Get<String>());
    return c < 0 ? -1 : c > 0 ? 1 : 0;
  }
  if (isInteger(a) && isInteger(b)) {
    const std::int64_t i = a.Get<std::int64_t>(0), j = b.Get<std::int64_t>(0);
    return i < j ? -1 : i > j ? 1 : 0;
  }
  if (!text) {
    x = numberOf(a);
    y = numberOf(b);
  }
  return x < y ? -1 : x > y ? 1 : x == y ? 0 : 2;
}

// If either side is a string, the two texts are compared, so 1 == "1" and 1.0 == "1" hold but "01"
// == 1 does not. Otherwise compare decides, so a NaN never equals anything.
bool equal(const Variant& a, const Variant& b) {
  if (a.GetType() == Variant::STRING || b.GetType() == Variant::STRING)
    return DataText(a) == DataText(b);
  return compare(a, b) == 0;
}

}  // namespace

// Nodes are evaluated recursively by index. The first error message sticks, and evaluation may
// carry on, but every caller discards the value once error is set.
Variant DataExpression::evaluate(int index, DataScope& scope, String& error) const {
  const Node& node = nodes_[static_cast<std::size_t>(index)];
  switch (node.kind) {
    case Kind::Literal:
      return node.value;
    case Kind::Name: {
      Variant v;
      if (!scope.Variable(node.name, v) && error.empty()) error = "no variable '" + node.name + "'";
      return v;
    }
    case Kind::Not:
      return Variant(!DataTruth(evaluate(node.kids[0], scope, error)));
    case Kind::Negate: {
      const Variant v = evaluate(node.kids[0], scope, error);
      // Negating the smallest int64 would overflow, so that value goes through a double instead.
      if (isInteger(v) && v.Get<std::int64_t>(0) != std::numeric_limits<std::int64_t>::min())
        return Variant(-v.Get<std::int64_t>(0));
      return Variant(-numberOf(v));
    }
    case Kind::Ternary:
      // Only the chosen branch is evaluated, so an unknown name in the other branch reports no
      // error.
      return evaluate(DataTruth(evaluate(node.kids[0], scope, error)) ? node.kids[1] : node.kids[2],
                      scope, error);
    // Arguments are taken from kids in the same order as the transforms and their counts. For
    // example, `x | format(2, true)` calls Transform("format", [x, 2, true]).
    case Kind::Pipe: {
      Variant v = evaluate(node.kids[0], scope, error);
      std::size_t next = 1;
      for (const auto& [name, count] : node.transforms) {
        VariantList arguments{v};
        for (int i = 0; i < count; ++i)
          arguments.push_back(evaluate(node.kids[next++], scope, error));
        // The check comes before the transform is called, so a transform never receives arguments
        // that failed to evaluate.
        if (!error.empty()) return Variant();
        if (!scope.Transform(name, arguments, v)) {
          error = "no transform '" + name + "'";
          return Variant();
        }
      }
      return v;
    }
    case Kind::Chain:
      break;
  }
  Variant acc = evaluate(node.kids[0], scope, error);
  for (std::size_t i = 0; i < node.ops.size() && error.empty(); ++i) {
    const Op op = node.ops[i];
    if (op == Op::Or || op == Op::And) {
      const bool left = DataTruth(acc);
      // A chain holds operators of one level only, so once an Or meets a true value (or an And
      // meets a false one) the remaining operators cannot change the result. The result is a
      // boolean: `0 || 5 || x` gives true and never reads x.
      if (left == (op == Op::Or)) return Variant(left);  // the rest of the chain is the same op
      acc = Variant(DataTruth(evaluate(node.kids[i + 1], scope, error)));
      continue;
    }
    const Variant b = evaluate(node.kids[i + 1], scope, error);
    switch (op) {
      case Op::Eq:
        acc = Variant(equal(acc, b));
        break;
      case Op::Ne:
        acc = Variant(!equal(acc, b));
        break;
      case Op::Lt:
        acc = Variant(compare(acc, b) == -1);
        break;
      case Op::Le: {
        const int c = compare(acc, b);
        acc = Variant(c == -1 || c == 0);
        break;
      }
      case Op::Gt:
        acc = Variant(compare(acc, b) == 1);
        break;
      case Op::Ge: {
        const int c = compare(acc, b);
        acc = Variant(c == 1 || c == 0);
        break;
      }
      case Op::Add:
        acc = arithmetic('+', acc, b, error);
        break;
      case Op::Sub:
        acc = arithmetic('-', acc, b, error);
        break;
      case Op::Mul:
        acc = arithmetic('*', acc, b, error);
        break;
      default:
        acc = arithmetic('/', acc, b, error);
        break;
    }
  }
  return error.empty() ? acc : Variant();
}

}  // namespace Rml
