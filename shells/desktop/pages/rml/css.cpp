// Style text read as CSS reads it: tokens, then rules and declarations with CSS's recovery (a
// bad declaration is skipped to its ";", a bad selector drops its rule, an unknown at-rule is
// skipped, an unclosed block ends with the sheet), then selectors matched against elements.
#include <algorithm>
#include <cstdlib>
#include <set>
#include <utility>

#include "shells/desktop/pages/rml/css_tokens.h"
#include "shells/desktop/pages/rml/element.h"
#include "shells/desktop/pages/rml/motion.h"
#include "shells/desktop/pages/rml/properties.h"
#include "shells/desktop/pages/rml/string_utilities.h"

namespace Rml {

namespace Css {

namespace {

bool nameStart(unsigned char c) {
  // Any byte from 0x80 up counts, so every byte of a multi-byte UTF-8 character can be part of a
  // name.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80;
}
bool nameChar(unsigned char c) {
  return nameStart(c) || (c >= '0' && c <= '9') || c == '-';
}
bool digit(unsigned char c) {
  return c >= '0' && c <= '9';
}
bool space(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

class Reader {
 public:
  Reader(const String& text, TextPosition start) : text_(text), at_(start) {}

  std::vector<Token> all() {
    std::vector<Token> out;
    for (;;) {
      Token t = next();
      const bool end = t.type == Token::Type::End;
      out.push_back(std::move(t));
      if (end) return out;
    }
  }

 private:
  unsigned char peek(std::size_t ahead = 0) const {
    // Past the end, peek gives 0, which no check below takes as a character, so lookahead needs no
    // bounds test of its own.
    return i_ + ahead < text_.size() ? static_cast<unsigned char>(text_[i_ + ahead]) : 0;
  }
  bool more(std::size_t ahead = 0) const { return i_ + ahead < text_.size(); }
  void step() {
    // Past the end, step does nothing, so a loop that steps over a closer that may be missing
    // stays inside the text.
    if (!more()) return;
    // Columns count code points: UTF-8 continuation bytes (10xxxxxx) do not advance the column,
    // and a newline moves to the next line at column 1.
    if (text_[i_] == '\n') {
      ++at_.line;
      at_.column = 1;
    } else if ((static_cast<unsigned char>(text_[i_]) & 0xc0) != 0x80) {
      ++at_.column;
    }
    ++i_;
  }
  // An identifier may start here: a name start, or "-" then a name start or "-", or an escape.
  bool identStart(std::size_t ahead = 0) const {
    const unsigned char c = peek(ahead);
    if (nameStart(c) || (c == '\\' && more(ahead + 1) && peek(ahead + 1) != '\n')) return true;
    // "-x" and "--x" start identifiers, but "-5" does not; next() tests for numbers first, so "-5"
    // becomes a number.
    if (c == '-') {
      const unsigned char d = peek(ahead + 1);
      return nameStart(d) || d == '-' || (d == '\\' && more(ahead + 2));
    }
    return false;
  }
  bool numberStart() const {
    // Accepts "5", ".5", "+5" and "-.5"; a lone "." or "+" is not a number start and becomes a
    // delimiter.
    const unsigned char c = peek();
    if (digit(c)) return true;
    if (c == '.') return digit(peek(1));
    if (c == '+' || c == '-') return digit(peek(1)) || (peek(1) == '.' && digit(peek(2)));
    return false;
  }
  // An escape takes the next byte literally, with no hex escapes, so "a\.b" reads as "a.b". A
  // backslash before a newline is not an escape and ends the name.
  String name() {
    String out;
    while (more()) {
      const unsigned char c = peek();
      if (nameChar(c)) {
        out += static_cast<char>(c);
        step();
      } else if (c == '\\' && more(1) && peek(1) != '\n') {
        step();
        out += static_cast<char>(peek());
        step();
      } else {
        break;
      }
    }
    return out;
  }
  // integer stays true only when there is no fraction and no exponent. "1." leaves the dot out
  // because no digit follows it, giving 1 and then a "." delimiter; "2e" leaves the "e" to be read
  // as a unit.
  double number(bool& integer) {
    String digits;
    integer = true;
    if (peek() == '+' || peek() == '-') {
      digits += static_cast<char>(peek());
      step();
    }
    while (digit(peek())) {
      digits += static_cast<char>(peek());
      step();
    }
    if (peek() == '.' && digit(peek(1))) {
      integer = false;
      digits += '.';
      step();
      while (digit(peek())) {
        digits += static_cast<char>(peek());
        step();
      }
    }
    if ((peek() == 'e' || peek() == 'E') &&
        (digit(peek(1)) || ((peek(1) == '+' || peek(1) == '-') && digit(peek(2))))) {
      integer = false;
      digits += 'e';
      step();
      if (peek() == '+' || peek() == '-') {
        digits += static_cast<char>(peek());
        step();
      }
      // Exponents are capped so strtod sees no absurdly long text; the value saturates.
      std::size_t n = 0;
      while (digit(peek())) {
        if (n++ < 6) digits += static_cast<char>(peek());
        step();
      }
    }
    return std::strtod(digits.c_str(), nullptr);
  }

  Token next() {
    Token t;
    // Each token records where it starts, for use in messages.
    t.at = at_;
    if (!more()) return t;
    const unsigned char c = peek();
    // An unclosed comment runs to the end of the text; the two steps after the loop then do
    // nothing.
    if (c == '/' && peek(1) == '*') {
      step();
      step();
      while (more() && !(peek() == '*' && peek(1) == '/')) step();
      step();
      step();
      t.type = Token::Type::Whitespace;  // a comment separates as white space does
      return t;
    }
    if (space(c)) {
      while (more() && space(peek())) step();
      t.type = Token::Type::Whitespace;
      return t;
    }
    // A raw newline ends the string as BadString and is left for the next token. A
    // backslash-newline is a line continuation and adds nothing; any other escaped byte is taken
    // literally.
    if (c == '"' || c == '\'') {
      step();
      t.type = Token::Type::String;
      while (more()) {
        const unsigned char d = peek();
        if (d == c) {
          step();
          return t;
        }
        if (d == '\n') {
          t.type = Token::Type::BadString;
          return t;
        }
        if (d == '\\' && more(1)) {
          step();
          if (peek() != '\n') t.text += static_cast<char>(peek());
          step();
          continue;
        }
        t.text += static_cast<char>(d);
        step();
      }
      return t;  // a string cut by the end of the text ends there
    }
    // A number followed by "%" is a percentage. Followed by an identifier, it is a dimension with
    // the unit in text: "12px" gives 12 with "px", and "2n-1" gives 2 with "n-1".
    if (numberStart()) {
      t.number = number(t.integer);
      if (peek() == '%') {
        step();
        t.type = Token::Type::Percentage;
      } else if (identStart()) {
        t.type = Token::Type::Dimension;
        t.text = name();
      } else {
        t.type = Token::Type::Number;
      }
      return t;
    }
    if (identStart()) {
      t.text = name();
      // An identifier directly followed by "(" is a function; "url(" in any case is read by url().
      if (peek() == '(') {
        step();
        if (StringUtilities::ToLower(t.text) == "url") return url(t);
        t.type = Token::Type::Function;
        return t;
      }
      t.type = Token::Type::Ident;
      return t;
    }
    // From here the byte is consumed before it is classified. "#" needs a name byte or an escape
    // after it; without one, "#" and "@" both fall through to a one-byte delimiter.
    step();
    switch (c) {
      case '#':
        if (nameChar(peek()) || peek() == '\\') {
          t.type = Token::Type::Hash;
          t.text = name();
          return t;
        }
        break;
      case '@':
        if (identStart()) {
          t.type = Token::Type::AtKeyword;
          t.text = name();
          return t;
        }
        break;
      case ':':
        t.type = Token::Type::Colon;
        return t;
      case ';':
        t.type = Token::Type::Semicolon;
        return t;
      case ',':
        t.type = Token::Type::Comma;
        return t;
      case '[':
        t.type = Token::Type::OpenSquare;
        return t;
      case ']':
        t.type = Token::Type::CloseSquare;
        return t;
      case '(':
        t.type = Token::Type::OpenParen;
        return t;
      case ')':
        t.type = Token::Type::CloseParen;
        return t;
      case '{':
        t.type = Token::Type::OpenCurly;
        return t;
      case '}':
        t.type = Token::Type::CloseCurly;
        return t;
      default:
        break;
    }
    t.type = Token::Type::Delim;
    t.text = String(1, static_cast<char>(c));
    return t;
  }

  Token url(Token t) {
    while (more() && space(peek())) step();
    if (peek() == '"' || peek() == '\'') {
      // url("...") is a function holding a string.
      t.type = Token::Type::Function;
      t.text = "url";
      return t;
    }
    t.type = Token::Type::Url;
    t.text.clear();
    while (more() && peek() != ')') {
      t.text += static_cast<char>(peek());
      step();
    }
    // Steps over ")" when it is there; at the end of the text this does nothing.
    step();
    while (!t.text.empty() && space(static_cast<unsigned char>(t.text.back()))) t.text.pop_back();
    return t;
  }

  const String& text_;
  std::size_t i_ = 0;
  TextPosition at_;
};

}  // namespace

std::vector<Token> Tokenize(const String& text, TextPosition start) {
  // The list always ends with an End token, so it is never empty and size() - 1 is the index of
  // that End.
  return Reader(text, start).all();
}

// Rebuilds readable text from the tokens first..last for messages. Whitespace collapses to one
// space and is trimmed at both ends, strings are shown in double quotes, and numbers are printed
// with %g, so "1.50" shows as "1.5".
String Spell(const std::vector<Token>& tokens, std::size_t first, std::size_t last) {
  String out;
  for (std::size_t i = first; i < last && i < tokens.size(); ++i) {
    const Token& t = tokens[i];
    switch (t.type) {
      case Token::Type::Ident:
        out += t.text;
        break;
      case Token::Type::Function:
        out += t.text + "(";
        break;
      case Token::Type::AtKeyword:
        out += "@" + t.text;
        break;
      case Token::Type::Hash:
        out += "#" + t.text;
        break;
      case Token::Type::String:
      case Token::Type::BadString:
        out += "\"" + t.text + "\"";
        break;
      case Token::Type::Url:
        out += "url(" + t.text + ")";
        break;
      case Token::Type::Number:
      case Token::Type::Percentage:
      case Token::Type::Dimension: {
        char number[64];
        // %g drops a leading "+", so "+1" is spelled "1"; selectorOf puts the sign back for
        // :nth-child().
        std::snprintf(number, sizeof number, "%g", t.number);
        out += number;
        if (t.type == Token::Type::Percentage) out += "%";
        if (t.type == Token::Type::Dimension) out += t.text;
        break;
      }
      case Token::Type::Whitespace:
        if (!out.empty() && out.back() != ' ') out += ' ';
        break;
      case Token::Type::Delim:
        out += t.text;
        break;
      case Token::Type::Colon:
        out += ":";
        break;
      case Token::Type::Semicolon:
        out += ";";
        break;
      case Token::Type::Comma:
        out += ",";
        break;
      case Token::Type::OpenSquare:
        out += "[";
        break;
      case Token::Type::CloseSquare:
        out += "]";
        break;
      case Token::Type::OpenParen:
        out += "(";
        break;
      case Token::Type::CloseParen:
        out += ")";
        break;
      case Token::Type::OpenCurly:
        out += "{";
        break;
      case Token::Type::CloseCurly:
        out += "}";
        break;
      case Token::Type::End:
        break;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  while (!out.empty() && out.front() == ' ') out.erase(out.begin());
  return out;
}

}  // namespace Css

namespace {

using Css::Token;
using T = Css::Token::Type;

// Walks a token list, keeping (), [] and {} nested: a block is skipped as a whole.
struct Walk {
  const std::vector<Token>& tokens;
  std::size_t i = 0;
  std::size_t end;  // one past the last token of the range (an End or a closing token)

  // i is clamped to end, so at() reads the token at the range's end and never one past it.
  const Token& at() const { return tokens[std::min(i, end)]; }
  bool done() const { return i >= end || tokens[i].type == T::End; }
  // Past the token at i and, when it opens a block, past the block's end; false when the text
  // ended inside it.
  bool skipOne() {
    const T type = tokens[i].type;
    ++i;
    T close = T::End;
    if (type == T::OpenCurly) close = T::CloseCurly;
    if (type == T::OpenSquare) close = T::CloseSquare;
    // A Function opens a block just as "(" does, since its arguments run to the matching ")".
    if (type == T::OpenParen || type == T::Function) close = T::CloseParen;
    if (close == T::End) return true;
    // Blocks are skipped without recursion: a stack of the closers still awaited.
    std::vector<T> awaited{close};
    while (!awaited.empty()) {
      if (i >= end || tokens[i].type == T::End) return false;
      const T t = tokens[i].type;
      ++i;
      // A closer that does not match the innermost awaited one is passed over as an ordinary
      // token: in "( ] )" the "]" is ignored and ")" closes the block.
      if (t == awaited.back()) {
        awaited.pop_back();
      } else if (t == T::OpenCurly) {
        awaited.push_back(T::CloseCurly);
      } else if (t == T::OpenSquare) {
        awaited.push_back(T::CloseSquare);
      } else if (t == T::OpenParen || t == T::Function) {
        awaited.push_back(T::CloseParen);
      }
    }
    return true;
  }
  void skipSpace() {
    while (!done() && tokens[i].type == T::Whitespace) ++i;
  }
};

// The declarations of a block from `first` to `last` (exclusive); bad ones are reported and
// skipped to their ";".
void declarations(const std::vector<Token>& tokens, std::size_t first, std::size_t last,
                  Vector<Declaration>& out, const StyleReport& report) {
  // The walk ends at last, so the block's closing "}" is never read as part of a declaration.
  Walk w{tokens, first, last};
  while (!w.done()) {
    w.skipSpace();
    if (w.done()) break;
    // Empty declarations, as in ";;", are skipped without a report.
    if (w.at().type == T::Semicolon) {
      ++w.i;
      continue;
    }
    const std::size_t start = w.i;
    // The declaration runs to the next ";" at this level.
    while (!w.done() && w.at().type != T::Semicolon) w.skipOne();
    // skipOne steps over whole blocks, so a ";" inside parentheses or a function does not end the
    // declaration.
    const std::size_t stop = w.i;
    // The ";" is consumed; at the end of the block there is none to consume.
    if (!w.done()) ++w.i;
    const Token& head = tokens[start];
    if (head.type != T::Ident) {
      report(head.at,
             "unexpected \"" + Css::Spell(tokens, start, stop) + "\" (declaration skipped)");
      continue;
    }
    std::size_t j = start + 1;
    while (j < stop && tokens[j].type == T::Whitespace) ++j;
    if (j >= stop || tokens[j].type != T::Colon) {
      report(head.at, "expected \":\" after \"" + head.text + "\" (declaration skipped)");
      continue;
    }
    ++j;
    // !important at the end.
    std::size_t valueEnd = stop;
    while (valueEnd > j && tokens[valueEnd - 1].type == T::Whitespace) --valueEnd;
    bool important = false;
    // "!important" may have spaces between "!" and "important", and its case does not matter: "red
    // ! IMPORTANT" gives the value "red" with important set. A lone "important" without "!" stays
    // part of the value.
    if (valueEnd >= j + 2 && tokens[valueEnd - 1].type == T::Ident &&
        StringUtilities::ToLower(tokens[valueEnd - 1].text) == "important") {
      std::size_t bang = valueEnd - 2;
      while (bang > j && tokens[bang].type == T::Whitespace) --bang;
      if (tokens[bang].type == T::Delim && tokens[bang].text == "!") {
        important = true;
        valueEnd = bang;
      }
    }
    // The property name is lowercased; the value is handed over as tokens j..valueEnd.
    const String name = StringUtilities::ToLower(head.text);
    std::size_t before = out.size();
    String why;
    const Properties::Result result = Properties::Parse(name, tokens, j, valueEnd, out);
    if (result == Properties::Result::UnknownProperty) {
      report(head.at, "unknown property \"" + head.text + "\" (declaration skipped)");
    } else if (result == Properties::Result::BadValue) {
      std::size_t v = j;
      while (v < valueEnd && tokens[v].type == T::Whitespace) ++v;
      report(v < valueEnd ? tokens[v].at : head.at,
             "invalid value \"" + Css::Spell(tokens, j, valueEnd) + "\" for \"" + name +
                 "\" (declaration skipped)");
    }
    // Every declaration that Parse appended for this one, such as the longhands of a shorthand,
    // gets the flag.
    for (std::size_t k = before; k < out.size(); ++k) out[k].important = important;
  }
}

// Specificity packs three 8-bit counts: ids in bits 16–23; classes, attributes and pseudo-classes
// in bits 8–15; type selectors in bits 0–7. Each count stops at 255 and never carries into the
// next. For example, "div.a#b" gives 0x010101, and 300 classes give 0x00ff00.
std::uint32_t saturatedAdd(std::uint32_t specificity, int shift, std::size_t count) {
  const std::uint32_t part = (specificity >> shift) & 0xff;
  const std::uint32_t sum = std::min<std::uint32_t>(255, part + static_cast<std::uint32_t>(count));
  return (specificity & ~(0xffu << shift)) | (sum << shift);
}

// an+b of :nth-child(), from its argument's text.
bool nthOf(const String& text, std::int32_t& a, std::int32_t& b) {
  // Spaces are removed and case is folded first, so " 2N + 1 " reads as "2n+1".
  String s;
  for (char c : StringUtilities::ToLower(text)) {
    if (c != ' ' && c != '\t' && c != '\n') s += c;
  }
  if (s == "odd") {
    a = 2;
    b = 1;
    return true;
  }
  if (s == "even") {
    a = 2;
    b = 0;
    return true;
  }
  auto integer = [](const String& t, std::int32_t& out) {
    // At most nine characters are accepted, so the value fits std::int32_t; a "+" or "-" on its
    // own is refused.
    if (t.empty() || t.size() > 9) return false;
    std::size_t i = (t[0] == '+' || t[0] == '-') ? 1 : 0;
    if (i == t.size()) return false;
    for (std::size_t k = i; k < t.size(); ++k) {
      if (!std::isdigit(static_cast<unsigned char>(t[k]))) return false;
    }
    out = static_cast<std::int32_t>(std::strtol(t.c_str(), nullptr, 10));
    return true;
  };
  // Some traced cases: "3" gives a=0, b=3; "n" gives a=1, b=0; "-n+3" gives a=-1, b=3. "2n1" is
  // refused, because what follows n must start with a sign.
  const std::size_t n = s.find('n');
  if (n == String::npos) {
    a = 0;
    return integer(s, b);
  }
  const String before = s.substr(0, n), after = s.substr(n + 1);
  if (before.empty() || before == "+") {
    a = 1;
  } else if (before == "-") {
    a = -1;
  } else if (!integer(before, a)) {
    return false;
  }
  if (after.empty()) {
    b = 0;
    return true;
  }
  if (after[0] != '+' && after[0] != '-') return false;
  return integer(after, b);
}

// One selector from `first` to `last`; false (with the reason) when it is not one this reads.
bool selectorOf(const std::vector<Token>& tokens, std::size_t first, std::size_t last,
                Selector& out, String& why, TextPosition& where) {
  // The combinator read between two compounds is stored on the compound to its right.
  std::size_t i = first;
  auto skip = [&] {
    bool any = false;
    while (i < last && tokens[i].type == T::Whitespace) {
      ++i;
      any = true;
    }
    return any;
  };
  skip();
  Compound::Combinator combinator = Compound::Combinator::None;
  std::uint32_t specificity = 0;
  while (i < last) {
    Compound c;
    c.combinator = combinator;
    bool any = false;
    where = tokens[i].at;
    // A type selector is lowercased and counts in the low byte; "*" sets no tag and adds nothing.
    if (tokens[i].type == T::Ident) {
      c.tag = StringUtilities::ToLower(tokens[i].text);
      specificity = saturatedAdd(specificity, 0, 1);
      ++i;
      any = true;
    } else if (tokens[i].type == T::Delim && tokens[i].text == "*") {
      ++i;
      any = true;
    }
    while (i < last) {
      const Token& t = tokens[i];
      if (t.type == T::Hash) {
        c.ids.push_back(t.text);
        specificity = saturatedAdd(specificity, 16, 1);
        ++i;
      } else if (t.type == T::Delim && t.text == "." && i + 1 < last &&
                 tokens[i + 1].type == T::Ident) {
        // A "." counts only when an identifier follows it directly; otherwise the loop stops and
        // the token is reported below.
        c.classes.push_back(tokens[i + 1].text);
        specificity = saturatedAdd(specificity, 8, 1);
        i += 2;
      } else if (t.type == T::OpenSquare) {
        Compound::Attribute a;
        ++i;
        skip();
        if (i >= last || tokens[i].type != T::Ident) {
          why = "bad attribute selector";
          where = t.at;
          return false;
        }
        a.name = StringUtilities::ToLower(tokens[i].text);
        ++i;
        skip();
        // Without an operator, the attribute selector only tests presence (op stays 0). Each
        // operator but "=" arrives as two delimiters, so "~=" is "~" followed by "=".
        if (i < last && tokens[i].type == T::Delim) {
          const char op = tokens[i].text[0];
          if (op == '=') {
            a.op = '=';
            ++i;
          } else if (String("~^$*|").find(op) != String::npos && i + 1 < last &&
                     tokens[i + 1].type == T::Delim && tokens[i + 1].text == "=") {
            a.op = op;
            i += 2;
          } else {
            why = "bad attribute selector";
            where = t.at;
            return false;
          }
          skip();
          if (i >= last || (tokens[i].type != T::Ident && tokens[i].type != T::String)) {
            why = "bad attribute selector";
            where = t.at;
            return false;
          }
          a.value = tokens[i].text;
          ++i;
          skip();
        }
        if (i >= last || tokens[i].type != T::CloseSquare) {
          why = "bad attribute selector";
          where = t.at;
          return false;
        }
        ++i;
        c.attributes.push_back(std::move(a));
        specificity = saturatedAdd(specificity, 8, 1);
      } else if (t.type == T::Colon) {
        ++i;
        if (i < last && tokens[i].type == T::Ident) {
          const String p = StringUtilities::ToLower(tokens[i].text);
          if (p == "hover") {
            c.hover = true;
          } else if (p == "active") {
            c.active = true;
          } else if (p == "first-child") {
            c.firstChild = true;
          } else if (p == "last-child") {
            c.lastChild = true;
          } else {
            why = "unknown pseudo-class \":" + tokens[i].text + "\"";
            where = t.at;
            return false;
          }
          ++i;
        } else if (i < last && tokens[i].type == T::Function &&
                   StringUtilities::ToLower(tokens[i].text) == "nth-child") {
          // The argument runs to the first ")". When there is none, close equals last and the
          // selector is refused below.
          std::size_t close = i + 1;
          while (close < last && tokens[close].type != T::CloseParen) ++close;
          // Signs of numbers are spelled out: "2n+1" is read as "2n" and "+1".
          String argument;
          for (std::size_t k = i + 1; k < close; ++k) {
            const Token& a = tokens[k];
            // Spell would print "+1" as "1", so "+" is restored before every non-negative number
            // after the first: the tokens "2n" and "+1" become "2n+1". A leading "+3" becomes "3",
            // which nthOf reads the same.
            if (a.type == T::Number && a.number >= 0 && k > i + 1) argument += '+';
            argument += Css::Spell(tokens, k, k + 1);
          }
          if (close >= last || !nthOf(argument, c.nthA, c.nthB)) {
            why = "bad :nth-child()";
            where = t.at;
            return false;
          }
          c.nth = true;
          i = close + 1;
        } else {
          why = "unknown pseudo-class \":" + (i < last ? Css::Spell(tokens, i, i + 1) : String()) +
                "\"";
          where = t.at;
          return false;
        }
        // Every pseudo-class, :nth-child() included, counts like a class.
        specificity = saturatedAdd(specificity, 8, 1);
      } else {
        break;
      }
      any = true;
    }
    // A compound with nothing in it, as with a leading ">" or "..", is refused.
    if (!any) {
      why = "unexpected \"" + Css::Spell(tokens, i, i + 1) + "\" in a selector";
      where = tokens[std::min(i, last - 1)].at;
      return false;
    }
    // The check comes before the push, so a selector holds at most kMaxCompoundParts compounds.
    if (static_cast<std::int32_t>(out.parts.size()) >= kMaxCompoundParts) {
      why = "a selector of more than " + std::to_string(kMaxCompoundParts) + " parts";
      return false;
    }
    out.parts.push_back(std::move(c));
    // skip() tells whether whitespace was passed, which decides between a descendant combinator
    // and an error: "a >b" gives Child, "a b" gives Descendant, and "a)" is refused.
    const bool spaced = skip();
    if (i >= last) break;
    const Token& t = tokens[i];
    if (t.type == T::Delim && (t.text == ">" || t.text == "+" || t.text == "~")) {
      combinator = t.text == ">"   ? Compound::Combinator::Child
                   : t.text == "+" ? Compound::Combinator::Adjacent
                                   : Compound::Combinator::Sibling;
      ++i;
      skip();
      // A selector that ends in a combinator, such as "a >", is refused.
      if (i >= last) {
        why = "a selector that ends in a combinator";
        where = t.at;
        return false;
      }
    } else if (spaced) {
      combinator = Compound::Combinator::Descendant;
    } else {
      why = "unexpected \"" + Css::Spell(tokens, i, i + 1) + "\" in a selector";
      where = t.at;
      return false;
    }
  }
  // This is reached only for an empty or all-whitespace range, as in "a,,b" or with a leading
  // comma.
  if (out.parts.empty()) {
    why = "an empty selector";
    return false;
  }
  out.specificity = specificity;
  return true;
}

}  // namespace

const Keyframes* StyleSheet::FindKeyframes(const String& name) const {
  const auto found = keyframes_.find(name);
  // Null when no @keyframes has that name.
  return found == keyframes_.end() ? nullptr : &found->second;
}

void StyleSheet::readKeyframes(const std::vector<Token>& tokens, std::size_t first,
                               std::size_t stop, std::size_t last, const StyleReport& report) {
  // first is the token after the at-keyword, stop is where its prelude ended, and last ends the
  // block. The name may be an identifier or a string and is kept as written; a later @keyframes
  // with the same name replaces the earlier one.
  std::size_t k = first;
  while (k < stop && tokens[k].type == T::Whitespace) ++k;
  if (k >= stop || (tokens[k].type != T::Ident && tokens[k].type != T::String) ||
      stop == tokens.size() || tokens[stop].type != T::OpenCurly) {
    // tokens[first - 1] is the at-keyword itself.
    report(tokens[first - 1].at, "@keyframes without a name and a block (skipped)");
    return;
  }
  Keyframes frames;
  Walk w{tokens, stop + 1, last};
  bool full = false;
  while (!w.done()) {
    w.skipSpace();
    if (w.done()) break;
    const std::size_t prelude = w.i;
    while (!w.done() && w.at().type != T::OpenCurly) w.skipOne();
    if (w.done()) break;
    const std::size_t open = w.i;
    // closed is false when the text ended inside the block; w.i is then the end itself, not one
    // past a "}".
    const bool closed = w.skipOne();
    Vector<Declaration> list;
    declarations(tokens, open + 1, closed ? w.i - 1 : w.i, list, report);
    // "from", "to" and percentages, separated by commas.
    std::vector<float> places;
    bool good = true;
    for (std::size_t i = prelude; i < open && good; ++i) {
      const Token& t = tokens[i];
      if (t.type == T::Whitespace || t.type == T::Comma) continue;
      const String word = t.type == T::Ident ? StringUtilities::ToLower(t.text) : String();
      if (word == "from" || word == "to") {
        places.push_back(word == "from" ? 0.0f : 1.0f);
      } else if (t.type == T::Percentage && t.number >= 0 && t.number <= 100) {
        // Percentages from 0 to 100 inclusive map to 0..1, "from" to 0 and "to" to 1. "50%, 100%"
        // makes two frames with the same declarations, and any other word drops the whole keyframe
        // block.
        places.push_back(static_cast<float>(t.number / 100));
      } else {
        good = false;
      }
    }
    if (!good || places.empty()) {
      report(tokens[prelude].at, "a keyframe that is not from, to or a percentage (dropped)");
      continue;
    }
    // Frames beyond kMaxKeyframes are dropped, with a single report for the whole @keyframes.
    for (float at : places) {
      if (static_cast<int>(frames.frames.size()) >= Motion::kMaxKeyframes) {
        if (!full) {
          report(tokens[prelude].at, "more than " + std::to_string(Motion::kMaxKeyframes) +
                                         " keyframes (the rest are dropped)");
        }
        full = true;
        break;
      }
      frames.frames.push_back({at, list});
    }
  }
  // The stable sort keeps source order among frames at the same place.
  std::stable_sort(frames.frames.begin(), frames.frames.end(),
                   [](const Keyframe& a, const Keyframe& b) { return a.at < b.at; });
  keyframes_[tokens[k].text] = std::move(frames);
}

// order is passed on to imported sheets, so numbering stays in source order across @import: an
// imported sheet's rules get numbers between those of the rules around the import.
void StyleSheet::Parse(const String& text, TextPosition start, std::uint32_t& order,
                       const StyleReport& report,
                       const std::function<bool(const String&, String&)>& import,
                       std::int32_t depth) {
  const std::vector<Token> tokens = Css::Tokenize(text, start);
  Walk w{tokens, 0, tokens.size()};
  // A sheet parsed once the rule limit is already reached adds no rules and reports nothing more.
  bool full = static_cast<std::int32_t>(rules_.size()) >= kMaxStyleRules;
  while (!w.done()) {
    w.skipSpace();
    if (w.done()) break;
    const Token& head = w.at();
    if (head.type == T::Delim && (head.text == "<" || head.text == "-")) {
      // "<!--" and "-->" around a sheet are passed over, as CSS does at the top level.
      ++w.i;
      continue;
    }
    if (head.type == T::CloseCurly) {
      report(head.at, "unexpected \"}\" (skipped)");
      ++w.i;
      continue;
    }
    if (head.type == T::AtKeyword) {
      const String name = StringUtilities::ToLower(head.text);
      const std::size_t first = w.i + 1;
      while (!w.done() && w.at().type != T::Semicolon && w.at().type != T::OpenCurly) w.skipOne();
      // An at-rule's prelude runs to the first top-level ";" or "{"; its block, if it has one, is
      // skipped whole.
      const std::size_t stop = w.i;
      bool closed = true;
      if (!w.done() && w.at().type == T::OpenCurly) {
        closed = w.skipOne();
      } else if (!w.done()) {
        ++w.i;
      }
      if (name == "import") {
        std::size_t k = first;
        while (k < stop && tokens[k].type == T::Whitespace) ++k;
        String target;
        if (k < stop && (tokens[k].type == T::String || tokens[k].type == T::Url)) {
          target = tokens[k].text;
        } else if (k + 1 < stop && tokens[k].type == T::Function &&
                   tokens[k + 1].type == T::String) {
          target = tokens[k + 1].text;
        }
        String imported;
        // An import is followed only while depth is under 4, which also ends an import cycle. An
        // empty target, a missing or failing import callback, or too deep a nesting is reported as
        // not loaded. Imported text counts its positions from 1:1.
        if (!target.empty() && depth < 4 && import && import(target, imported)) {
          Parse(imported, {1, 1}, order, report, import, depth + 1);
        } else {
          report(head.at, "could not load \"" + target + "\" (@import skipped)");
        }
      } else if (name == "keyframes") {
        readKeyframes(tokens, first, stop, closed ? w.i - 1 : w.i, report);
      } else {
        report(head.at, "unknown at-rule \"@" + head.text + "\" (skipped)");
      }
      if (!closed) report(head.at, "unclosed block (ended with the sheet)");
      continue;
    }
    // A qualified rule: its prelude runs to "{".
    const std::size_t first = w.i;
    while (!w.done() && w.at().type != T::OpenCurly) w.skipOne();
    // Without "{" the walk has reached the end of the sheet, so the loop ends.
    if (w.done()) {
      report(head.at, "a rule without a block (dropped)");
      break;
    }
    const std::size_t prelude = w.i;
    const std::size_t blockFirst = w.i + 1;
    const bool closed = w.skipOne();
    const std::size_t blockLast = closed ? w.i - 1 : w.i;
    if (!closed) report(tokens[prelude].at, "unclosed block (ended with the sheet)");
    // Selectors, split at top-level commas; one bad selector drops the rule.
    Vector<Selector> selectors;
    bool good = true;
    std::size_t from = first;
    // k runs up to prelude inclusive, so the last selector ends at the "{".
    for (std::size_t k = first; k <= prelude && good; ++k) {
      if (k == prelude || tokens[k].type == T::Comma) {
        Selector s;
        String why;
        TextPosition where = tokens[from < prelude ? from : prelude].at;
        if (!selectorOf(tokens, from, k, s, why, where)) {
          report(where, why + " (rule dropped)");
          good = false;
        }
        selectors.push_back(std::move(s));
        from = k + 1;
      } else if (tokens[k].type == T::OpenSquare || tokens[k].type == T::Function ||
                 tokens[k].type == T::OpenParen) {
        // Commas inside brackets are not separators.
        Walk inner{tokens, k, prelude};
        // k is set to the token before the inner walk's position, so the loop's ++k lands just
        // past the bracketed block.
        inner.skipOne();
        k = inner.i - 1;
      }
    }
    Vector<Declaration> list;
    // Declarations are read even for a dropped rule, so their faults are reported too.
    declarations(tokens, blockFirst, blockLast, list, report);
    if (!good) continue;
    // Each selector of a list becomes a rule of its own with the same declarations and its own
    // order number, so "a, b {…}" makes two rules.
    for (Selector& s : selectors) {
      if (full) break;
      if (static_cast<std::int32_t>(rules_.size()) >= kMaxStyleRules) {
        report(head.at, "more than " + std::to_string(kMaxStyleRules) +
                            " style rules (the rest are dropped)");
        full = true;
        break;
      }
      for (const Compound& c : s.parts) {
        if (c.combinator == Compound::Combinator::Adjacent ||
            c.combinator == Compound::Combinator::Sibling || c.lastChild || c.nth || c.firstChild) {
          // siblings_ is what HasSiblingSelectors reports to Restyle, which then recomputes a
          // marked child's siblings.
          siblings_ = true;
        }
      }
      rules_.push_back({std::move(s), list, order++});
    }
  }
}

Vector<Declaration> ParseInlineStyle(const String& text, TextPosition start,
                                     const StyleReport& report) {
  const std::vector<Token> tokens = Css::Tokenize(text, start);
  Vector<Declaration> out;
  // size() - 1 leaves out the End token that Tokenize always adds.
  declarations(tokens, 0, tokens.size() - 1, out, report);
  return out;
}

Vector<PropertyId> LonghandsOf(const String& name) {
  Vector<Declaration> parsed;
  // The longhands a name sets are found by reading it with a value every property takes.
  for (const char* probe :
       {"0", "auto", "none", "normal", "red", "visible", "static", "left", "row", "stretch",
        "solid", "baseline", "border-box", "nowrap", "all", "ease", "1", "running", "0s"}) {
    // Probes are tried in order, and the first value the name accepts decides the result; a name
    // that no probe suits gives an empty list.
    if (ParseProperty(name, probe, parsed)) break;
  }
  Vector<PropertyId> out;
  for (const Declaration& d : parsed) out.push_back(d.id);
  return out;
}

bool ParseProperty(const String& name, const String& value, Vector<Declaration>& out) {
  const std::vector<Token> tokens = Css::Tokenize(value, {1, 1});
  // The name is lowercased; the result is true only when Properties::Parse reports Parsed for the
  // whole value.
  return Properties::Parse(StringUtilities::ToLower(name), tokens, 0, tokens.size() - 1, out) ==
         Properties::Result::Parsed;
}

namespace {

bool attributeMatches(const Compound::Attribute& a, const Element& e) {
  const String* value = e.FindAttribute(a.name);
  if (value == nullptr) return false;
  const String& v = *value;
  switch (a.op) {
    // op 0 tests only that the attribute is present.
    case 0:
      return true;
    case '=':
      return v == a.value;
    // "~=" matches one whole whitespace-separated word: [class~=b] matches "a b c" but not "ab".
    // An empty value never matches, because every word found is non-empty.
    case '~': {
      std::size_t i = 0;
      while (i < v.size()) {
        while (i < v.size() && std::isspace(static_cast<unsigned char>(v[i]))) ++i;
        std::size_t j = i;
        while (j < v.size() && !std::isspace(static_cast<unsigned char>(v[j]))) ++j;
        if (j > i && v.compare(i, j - i, a.value) == 0) return true;
        i = j;
      }
      return false;
    }
    // "^=", "$=" and "*=" never match an empty value.
    case '^':
      return !a.value.empty() && v.starts_with(a.value);
    case '$':
      return !a.value.empty() && v.ends_with(a.value);
    case '*':
      return !a.value.empty() && v.find(a.value) != String::npos;
    case '|':
      // "|=" matches the value itself, or the value followed by "-": [lang|=en] matches "en" and
      // "en-GB" but not "english".
      return v == a.value || v.starts_with(a.value + "-");
    default:
      return false;
  }
}

bool compoundMatches(const Compound& c, const Element& e) {
  // A text element never matches any selector.
  if (e.IsText()) return false;
  if (!c.tag.empty() && c.tag != e.GetTagName()) return false;
  // Every id must equal the element's own, so "#a#b" never matches.
  for (const String& id : c.ids) {
    if (e.GetId() != id) return false;
  }
  for (const String& name : c.classes) {
    if (!e.IsClassSet(name)) return false;
  }
  for (const auto& a : c.attributes) {
    if (!attributeMatches(a, e)) return false;
  }
  if (c.hover && !e.IsPseudoClassSet("hover")) return false;
  if (c.active && !e.IsPseudoClassSet("active")) return false;
  if (c.firstChild || c.lastChild || c.nth) {
    const Element* parent = e.GetParentNode();
    // The root has no parent, so it never matches a structural pseudo-class.
    if (parent == nullptr) return false;
    // Position among the parent's element children (text is not counted).
    std::int32_t index = 0, count = 0;
    for (std::int32_t k = 0; k < parent->GetNumChildren(); ++k) {
      const Element* child = parent->GetChild(k);
      if (child->IsText()) continue;
      if (child == &e) index = count;
      ++count;
    }
    if (c.firstChild && index != 0) return false;
    if (c.lastChild && index != count - 1) return false;
    if (c.nth) {
      const std::int64_t n1 = index + 1;  // 1-based
      // rest, the 1-based position less b, must be a non-negative multiple of a. For 2n+1 on the
      // third element, rest is 2, 2 % 2 == 0 and 2 / 2 == 1, so it matches. For -n+3 on the fifth,
      // rest is 2 and 2 / -1 == -2, so it does not.
      const std::int64_t rest = n1 - c.nthB;
      if (c.nthA == 0) {
        if (rest != 0) return false;
      } else if (rest % c.nthA != 0 || rest / c.nthA < 0) {
        return false;
      }
    }
  }
  return true;
}

// The element sibling just before `e`, or null.
const Element* previousSibling(const Element& e) {
  // Text children are skipped, so the result is the nearest element before e, found by a linear
  // scan of the parent's children.
  const Element* parent = e.GetParentNode();
  if (parent == nullptr) return nullptr;
  const Element* before = nullptr;
  for (std::int32_t k = 0; k < parent->GetNumChildren(); ++k) {
    const Element* child = parent->GetChild(k);
    if (child == &e) return before;
    if (!child->IsText()) before = child;
  }
  return nullptr;
}

}  // namespace

bool Matches(const Selector& selector, const Element& element) {
  // Right to left over every candidate for descendant and sibling combinators, each (part,
  // element) tried once, so deep trees and long selectors stay linear in their product.
  const auto& parts = selector.parts;
  if (parts.empty()) return false;
  struct Frame {
    std::size_t part;
    const Element* element;
  };
  // The search starts with the last compound against the element itself; each frame pairs a
  // compound with a candidate element.
  std::vector<Frame> stack{{parts.size() - 1, &element}};
  // seen guards only descendant and sibling candidates; child and adjacent steps each add a single
  // frame.
  std::set<std::pair<std::size_t, const Element*>> seen;
  while (!stack.empty()) {
    const Frame f = stack.back();
    stack.pop_back();
    if (!compoundMatches(parts[f.part], *f.element)) continue;
    // A match of the leftmost compound ends the search with true, whatever candidates are still
    // pending.
    if (f.part == 0) return true;
    // The combinator is read from the right-hand compound, where selectorOf stores it. For
    // example, "div > p" against a p checks the p, then only its parent against div.
    const Compound::Combinator how = parts[f.part].combinator;
    const std::size_t next = f.part - 1;
    switch (how) {
      case Compound::Combinator::Child:
        if (f.element->GetParentNode() != nullptr) {
          stack.push_back({next, f.element->GetParentNode()});
        }
        break;
      case Compound::Combinator::Descendant:
        // Every ancestor is a candidate, because the nearest div may fail the compounds to its
        // left while a higher one succeeds.
        for (const Element* p = f.element->GetParentNode(); p != nullptr; p = p->GetParentNode()) {
          if (seen.insert({next, p}).second) stack.push_back({next, p});
        }
        break;
      case Compound::Combinator::Adjacent:
        if (const Element* s = previousSibling(*f.element)) stack.push_back({next, s});
        break;
      case Compound::Combinator::Sibling:
        for (const Element* s = previousSibling(*f.element); s != nullptr;
             s = previousSibling(*s)) {
          if (seen.insert({next, s}).second) stack.push_back({next, s});
        }
        break;
      case Compound::Combinator::None:
        break;
    }
  }
  return false;
}

}  // namespace Rml
