// Reading one declaration's value into the longhand properties it sets, shorthands expanded.
#pragma once

#include <vector>

#include "shells/desktop/pages/rml/css_tokens.h"
#include "shells/desktop/pages/rml/style.h"

namespace Rml::Properties {

enum class Result : std::uint8_t { Parsed, UnknownProperty, BadValue };

// The value of property `name` (lower-cased) is tokens[first, last); on success its longhands
// are appended to `out`, otherwise nothing is.
Result Parse(const String& name, const std::vector<Css::Token>& tokens, std::size_t first,
             std::size_t last, Vector<Declaration>& out);

}  // namespace Rml::Properties
