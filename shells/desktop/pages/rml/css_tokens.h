// The tokens of style text, as CSS cuts it: each with where it starts in the page.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "shells/desktop/pages/rml/style.h"

namespace Rml::Css {

struct Token {
  enum class Type : std::uint8_t {
    Ident,
    Function,  // the name, without its "("
    AtKeyword,
    Hash,
    String,
    BadString,
    Url,
    Number,
    Percentage,
    Dimension,
    Whitespace,
    Delim,
    Colon,
    Semicolon,
    Comma,
    OpenSquare,
    CloseSquare,
    OpenParen,
    CloseParen,
    OpenCurly,
    CloseCurly,
    End,
  };
  Type type = Type::End;
  String text;  // name, string value, unit, or the delimiter's character
  double number = 0;
  bool integer = false;
  TextPosition at;
};

// Every token of `text` and a final End; positions count from `start`.
std::vector<Token> Tokenize(const String& text, TextPosition start);

// The text a list of tokens reads as (for messages and values kept as text).
String Spell(const std::vector<Token>& tokens, std::size_t first, std::size_t last);

}  // namespace Rml::Css
