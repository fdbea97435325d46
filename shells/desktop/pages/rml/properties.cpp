// Declarations read into longhand properties (shorthands expanded, keywords checked against each
// property's own), colours in every form a page writes them, and values computed for an
// element: lengths to pixels through the density-independent ratio, em, rem, vw and vh.
#include "shells/desktop/pages/rml/properties.h"
#include "shells/desktop/pages/rml/string_utilities.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>

#include "shells/desktop/pages/rml/effects.h"
#include "shells/desktop/pages/rml/math.h"
#include "shells/desktop/pages/rml/motion.h"
#include "shells/desktop/pages/rml/variant.h"

namespace Rml {

namespace {

using Css::Token;
using T = Css::Token::Type;

// Pairs a colour name with its colour packed as 0xRRGGBB. ParseColour lower-cases its input before
// comparing, so every name here has to be lower case to be found.
struct Named {
  const char* name;
  std::uint32_t rgb;
};
// The colour names pages use most; any other colour is written as a number.
constexpr Named kColourNames[] = {
    {"black", 0x000000},      {"silver", 0xc0c0c0},         {"gray", 0x808080},
    {"grey", 0x808080},       {"white", 0xffffff},          {"maroon", 0x800000},
    {"red", 0xff0000},        {"purple", 0x800080},         {"fuchsia", 0xff00ff},
    {"magenta", 0xff00ff},    {"green", 0x008000},          {"lime", 0x00ff00},
    {"olive", 0x808000},      {"yellow", 0xffff00},         {"navy", 0x000080},
    {"blue", 0x0000ff},       {"teal", 0x008080},           {"aqua", 0x00ffff},
    {"cyan", 0x00ffff},       {"orange", 0xffa500},         {"pink", 0xffc0cb},
    {"brown", 0xa52a2a},      {"gold", 0xffd700},           {"indigo", 0x4b0082},
    {"violet", 0xee82ee},     {"crimson", 0xdc143c},        {"coral", 0xff7f50},
    {"salmon", 0xfa8072},     {"tomato", 0xff6347},         {"orangered", 0xff4500},
    {"khaki", 0xf0e68c},      {"beige", 0xf5f5dc},          {"ivory", 0xfffff0},
    {"lavender", 0xe6e6fa},   {"plum", 0xdda0dd},           {"orchid", 0xda70d6},
    {"tan", 0xd2b48c},        {"chocolate", 0xd2691e},      {"sienna", 0xa0522d},
    {"turquoise", 0x40e0d0},  {"skyblue", 0x87ceeb},        {"steelblue", 0x4682b4},
    {"royalblue", 0x4169e1},  {"darkblue", 0x00008b},       {"darkgreen", 0x006400},
    {"darkred", 0x8b0000},    {"darkgray", 0xa9a9a9},       {"darkgrey", 0xa9a9a9},
    {"lightgray", 0xd3d3d3},  {"lightgrey", 0xd3d3d3},      {"dimgray", 0x696969},
    {"dimgrey", 0x696969},    {"lightblue", 0xadd8e6},      {"lightgreen", 0x90ee90},
    {"limegreen", 0x32cd32},  {"seagreen", 0x2e8b57},       {"forestgreen", 0x228b22},
    {"slategray", 0x708090},  {"slategrey", 0x708090},      {"whitesmoke", 0xf5f5f5},
    {"gainsboro", 0xdcdcdc},  {"hotpink", 0xff69b4},        {"deeppink", 0xff1493},
    {"dodgerblue", 0x1e90ff}, {"cornflowerblue", 0x6495ed}, {"midnightblue", 0x191970},
};

// Numbers of a colour function: each a number or a percentage (of `full`), separated by
// commas or white space, an optional "/" before alpha.
bool functionNumbers(const String& inside, std::vector<std::pair<double, bool>>& out) {
  // Walks the text left to right. Separators are skipped one character at a time, so any mix of
  // commas, spaces, tabs, newlines and slashes between numbers is accepted. Each number is read
  // with strtod from the current position. Example: "255, 0 50% / 0.5" yields (255,false),
  // (0,false), (50,true), (0.5,false).
  std::size_t i = 0;
  while (i < inside.size()) {
    const char c = inside[i];
    if (c == ' ' || c == ',' || c == '/' || c == '\t' || c == '\n') {
      ++i;
      continue;
    }
    char* end = nullptr;
    const double value = std::strtod(inside.c_str() + i, &end);
    // If strtod consumed nothing, end equals the start, so a stray letter or symbol fails the
    // whole colour. Non-finite results are refused as well, so the arithmetic later on only sees
    // finite values.
    if (end == inside.c_str() + i || !std::isfinite(value)) return false;
    i = static_cast<std::size_t>(end - inside.c_str());
    bool percent = false;
    if (i < inside.size() && inside[i] == '%') {
      percent = true;
      ++i;
    } else if (inside.compare(i, 3, "deg") == 0) {
      i += 3;
    }
    // A fifth number fails here, so out never holds more than four entries. The callers then
    // demand exactly three or four.
    if (out.size() >= 4) return false;
    out.emplace_back(value, percent);
  }
  return true;
}

// Turns a channel value into a byte through Math::RoundToInteger, with 0 and 255 as its bounds.
byte channel(double value) {
  return static_cast<byte>(Math::RoundToInteger(value, 0, 255));
}

// Alpha as CSS writes it (0 to 1, or a percentage); a value above 1 is read as 0 to 255, as
// pages written for RmlUi have it.
byte alphaOf(std::pair<double, bool> a) {
  // Worked: 50% gives 50 * 2.55 = 127.5 before rounding, and 0.5 gives 0.5 * 255 = 127.5 as well.
  // 128 is above 1, so it is taken as a byte value directly. Exactly 1 is not above 1, so it
  // scales to 255 (opaque) and is not read as byte 1.
  if (a.second) return channel(a.first * 2.55);
  if (a.first > 1) return channel(a.first);
  return channel(a.first * 255);
}

}  // namespace

// Lower-cases and trims the text, then tries hex (passed whole to ReadColour), "transparent", the
// named table, and last the rgb, rgba, hsl and hsla function forms. Every failure in this function
// itself returns before out is written; what ReadColour does with out on failure is its own
// concern.
bool ParseColour(const String& text, Colourb& out) {
  String s = StringUtilities::ToLower(text);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.erase(s.begin());
  if (s.empty()) return false;
  // Text that starts with '#' is decided by ReadColour alone; the named and function forms are not
  // tried after it.
  if (s[0] == '#') return ReadColour(s, out);
  if (s == "transparent") {
    out = {0, 0, 0, 0};
    return true;
  }
  // Linear search of the table by exact match on the lower-cased, trimmed text. The packed value
  // is split into red (bits 16–23), green (bits 8–15) and blue (bits 0–7), with full alpha.
  for (const Named& n : kColourNames) {
    if (s == n.name) {
      out = {static_cast<byte>(n.rgb >> 16), static_cast<byte>(n.rgb >> 8),
             static_cast<byte>(n.rgb), 255};
      return true;
    }
  }
  const std::size_t open = s.find('(');
  // The function form needs some '(' and a final ')'. The function name is everything before the
  // first '(', so text that matches no name (for example one with a space before the parenthesis)
  // falls through to return false.
  if (open == String::npos || s.back() != ')') return false;
  const String function = s.substr(0, open);
  std::vector<std::pair<double, bool>> n;
  // The slice drops the name, the '(' and the final ')'. Example: "rgb(1,2,3)" has open = 3 and
  // size = 10, so 10 - 3 - 2 = 5 characters are taken, giving "1,2,3".
  if (!functionNumbers(s.substr(open + 1, s.size() - open - 2), n)) return false;
  if (function == "rgb" || function == "rgba") {
    // rgb and rgba accept the same shapes: three numbers plus an optional alpha. So "rgb(0 0 0 /
    // 50%)" and "rgba(0,0,0)" both parse.
    if (n.size() != 3 && n.size() != 4) return false;
    byte c[3];
    // Percentage channels are scaled by 2.55, so 100% becomes 255 and 50% becomes 127.5 before
    // rounding. Plain numbers are used as written and then bounded by channel.
    for (int i = 0; i < 3; ++i) c[i] = channel(n[i].second ? n[i].first * 2.55 : n[i].first);
    out = {c[0], c[1], c[2], n.size() == 4 ? alphaOf(n[3]) : byte{255}};
    return true;
  }
  if (function == "hsl" || function == "hsla") {
    if (n.size() != 3 && n.size() != 4) return false;
    // The hue is wrapped into [0, 360): -30 becomes 330 and 390 becomes 30. Saturation and
    // lightness are divided by 100 whether or not '%' was written, then clamped to 0–1.
    double h = std::fmod(n[0].first, 360.0);
    if (h < 0) h += 360;
    const double sat = std::clamp(n[1].first / 100.0, 0.0, 1.0);
    const double light = std::clamp(n[2].first / 100.0, 0.0, 1.0);
    // chroma is the spread between the largest and smallest component, x is the middle component,
    // and m is the offset added to all three. Worked: hsl(120, 100%, 50%) gives chroma 1, h/60 =
    // 2, fmod(2, 2) = 0 so x = 0, and m = 0. That is sector 2, so g = 1 and b = 0, giving (0, 255,
    // 0).
    const double chroma = (1 - std::fabs(2 * light - 1)) * sat;
    const double x = chroma * (1 - std::fabs(std::fmod(h / 60.0, 2.0) - 1));
    const double m = light - chroma / 2;
    double r = 0, g = 0, b = 0;
    // h is below 360 at this point, so the sector is 0 to 5. The sector decides which of r, g and
    // b receive chroma and x; sector 5 reaches the default branch.
    const int sector = static_cast<int>(h / 60.0) % 6;
    switch (sector) {
      case 0:
        r = chroma, g = x;
        break;
      case 1:
        r = x, g = chroma;
        break;
      case 2:
        g = chroma, b = x;
        break;
      case 3:
        g = x, b = chroma;
        break;
      case 4:
        r = x, b = chroma;
        break;
      default:
        r = chroma, b = x;
        break;
    }
    // Each component is shifted by m and scaled by 255 into a byte. Alpha follows the same reading
    // as in rgb().
    out = {channel((r + m) * 255), channel((g + m) * 255), channel((b + m) * 255),
           n.size() == 4 ? alphaOf(n[3]) : byte{255}};
    return true;
  }
  return false;
}

namespace Properties {

namespace {

// The meaningful tokens of a value (white space dropped, function calls kept whole as text).
struct Part {
  // Points into the token vector given to partsOf, so a Part is only usable while that vector
  // lives.
  const Token* token = nullptr;
  String spelled;  // for functions: the whole call
};

// Copies every non-whitespace token in [first, last) as its own part. A Function token swallows
// everything up to its matching close paren, so "rgb(1, 2, 3)" becomes one part. ok is cleared for
// an unbalanced call and for bare parens, brackets, braces, bad strings and semicolons. The parts
// are returned anyway, so Parse can still resolve the property name before reporting a bad value.
std::vector<Part> partsOf(const std::vector<Token>& tokens, std::size_t first, std::size_t last,
                          bool& ok) {
  std::vector<Part> out;
  ok = true;
  for (std::size_t i = first; i < last; ++i) {
    const Token& t = tokens[i];
    if (t.type == T::Whitespace) continue;
    if (t.type == T::Function) {
      // depth counts nested calls and bare parens. j stops one past the matching CloseParen, or at
      // last if there is none, in which case depth stays above zero.
      std::size_t depth = 1, j = i + 1;
      for (; j < last && depth > 0; ++j) {
        if (tokens[j].type == T::Function || tokens[j].type == T::OpenParen) ++depth;
        if (tokens[j].type == T::CloseParen) --depth;
      }
      if (depth != 0) ok = false;
      out.push_back({&t, Css::Spell(tokens, i, j)});
      // Continues after the call: the loop's ++i lands on j, the first token after the closing
      // paren.
      i = j - 1;
      continue;
    }
    if (t.type == T::OpenParen || t.type == T::OpenSquare || t.type == T::OpenCurly ||
        t.type == T::BadString || t.type == T::Semicolon) {
      ok = false;
    }
    out.push_back({&t, Css::Spell(tokens, i, i + 1)});
  }
  return out;
}

// Turns one token into a Length value. A bare number is accepted only when it is zero, a
// percentage is kept as Percent, and a dimension must be px, dp, em, rem, vw or vh, in any letter
// case. The number is clamped to ±1e30 before narrowing, so the float stays finite.
std::optional<Value> lengthOf(const Part& p, bool allowNegative = true) {
  const Token& t = *p.token;
  if (!std::isfinite(t.number)) return std::nullopt;
  Value v;
  v.kind = Value::Kind::Length;
  v.number = static_cast<float>(std::clamp(t.number, -1e30, 1e30));
  // The sign test runs before the type tests, so with allowNegative false, "-5%" and "-2em" are
  // refused along with negative pixel values.
  if (!allowNegative && v.number < 0) return std::nullopt;
  if (t.type == T::Number) {
    // Only 0 is a valid unitless length: "width: 0" parses and "width: 10" fails. In the accepted
    // case the unit is left at whatever Value starts with.
    if (t.number != 0) return std::nullopt;
    return v;
  }
  if (t.type == T::Percentage) {
    v.unit = Value::Unit::Percent;
    return v;
  }
  if (t.type != T::Dimension) return std::nullopt;
  const String unit = StringUtilities::ToLower(t.text);
  if (unit == "px") {
    v.unit = Value::Unit::Px;
  } else if (unit == "dp") {
    v.unit = Value::Unit::Dp;
  } else if (unit == "em") {
    v.unit = Value::Unit::Em;
  } else if (unit == "rem") {
    v.unit = Value::Unit::Rem;
  } else if (unit == "vw") {
    v.unit = Value::Unit::Vw;
  } else if (unit == "vh") {
    v.unit = Value::Unit::Vh;
  } else {
    return std::nullopt;
  }
  return v;
}

// Matches an identifier against allowed regardless of letter case and returns the lower-cased word
// in text. The kind is not set here, so it keeps Value's default; a non-identifier or a word
// outside the list gives nullopt.
std::optional<Value> keywordOf(const Part& p, std::initializer_list<const char*> allowed) {
  if (p.token->type != T::Ident) return std::nullopt;
  const String k = StringUtilities::ToLower(p.token->text);
  for (const char* a : allowed) {
    if (k == a) {
      Value v;
      v.text = k;
      return v;
    }
  }
  return std::nullopt;
}

// Accepts identifiers (colour names and "transparent"), hash tokens and function calls, and passes
// their spelling to ParseColour. For a function, the spelling is the whole call gathered by
// partsOf.
std::optional<Value> colourOf(const Part& p) {
  if (p.token->type != T::Ident && p.token->type != T::Hash && p.token->type != T::Function) {
    return std::nullopt;
  }
  Value v;
  v.kind = Value::Kind::Colour;
  if (!ParseColour(p.spelled, v.colour)) return std::nullopt;
  return v;
}

// These names are in the same order as the PropertyId values from TransitionProperty onwards.
// motionLonghand converts an index here into an id by adding it to TransitionProperty, and Parse's
// transition and animation branches write 4 and 8 consecutive ids the same way. Both depend on
// this order.
constexpr const char* kMotionLonghands[] = {
    "transition-property",       "transition-duration", "transition-timing-function",
    "transition-delay",          "animation-name",      "animation-duration",
    "animation-timing-function", "animation-delay",     "animation-iteration-count",
    "animation-direction",       "animation-fill-mode", "animation-play-state"};

// A linear, case-sensitive search. Index 5 ("animation-duration") maps to TransitionProperty + 5.
std::optional<PropertyId> motionLonghand(const String& name) {
  for (std::size_t i = 0; i < std::size(kMotionLonghands); ++i) {
    if (name == kMotionLonghands[i]) {
      return static_cast<PropertyId>(static_cast<int>(PropertyId::TransitionProperty) +
                                     static_cast<int>(i));
    }
  }
  return std::nullopt;
}

// A gradient function, kept as its text; "none" as an empty text.
std::optional<Value> gradientOf(const Part& p) {
  // A gradient is checked by converting its lengths with default units and running
  // Effects::Gradient against a 100 by 100 box. Only success matters: the name and parameters are
  // thrown away, and the original text is stored so that Compute converts its units per element.
  Value v;
  v.kind = Value::Kind::Text;
  if (keywordOf(p, {"none"})) return v;
  String name;
  Dictionary parameters;
  if (p.token->type != T::Function ||
      !Effects::Gradient(Effects::InPixels(p.spelled, {}), {100, 100}, name, parameters)) {
    return std::nullopt;
  }
  v.text = p.spelled;
  return v;
}

// Only a Number token counts; percentages and dimensions are refused. The value is clamped to
// ±1e30 before the float conversion, as in lengthOf.
std::optional<Value> numberOf(const Part& p, bool allowNegative) {
  if (p.token->type != T::Number || !std::isfinite(p.token->number)) return std::nullopt;
  if (!allowNegative && p.token->number < 0) return std::nullopt;
  Value v;
  v.kind = Value::Kind::Number;
  v.number = static_cast<float>(std::clamp(p.token->number, -1e30, 1e30));
  return v;
}

// The side arrays run top, right, bottom, left, and the radii run top-left clockwise. The same
// index is used by kSides and kCorners in Parse, and Compute recovers it by subtracting the first
// id of each group.
constexpr PropertyId kMargins[4] = {PropertyId::MarginTop, PropertyId::MarginRight,
                                    PropertyId::MarginBottom, PropertyId::MarginLeft};
constexpr PropertyId kPaddings[4] = {PropertyId::PaddingTop, PropertyId::PaddingRight,
                                     PropertyId::PaddingBottom, PropertyId::PaddingLeft};
constexpr PropertyId kBorderWidths[4] = {PropertyId::BorderTopWidth, PropertyId::BorderRightWidth,
                                         PropertyId::BorderBottomWidth,
                                         PropertyId::BorderLeftWidth};
constexpr PropertyId kBorderColours[4] = {PropertyId::BorderTopColor, PropertyId::BorderRightColor,
                                          PropertyId::BorderBottomColor,
                                          PropertyId::BorderLeftColor};
constexpr PropertyId kRadii[4] = {PropertyId::BorderTopLeftRadius, PropertyId::BorderTopRightRadius,
                                  PropertyId::BorderBottomRightRadius,
                                  PropertyId::BorderBottomLeftRadius};

// One to four values to top, right, bottom, left.
bool fourSides(const std::vector<Part>& parts, const PropertyId (&ids)[4],
               const std::function<std::optional<Value>(const Part&)>& one,
               Vector<Declaration>& out) {
  // One value applies to every side, two give vertical then horizontal, and three give top,
  // horizontal, bottom. Parts are converted before anything is written, so one bad value leaves
  // out unchanged.
  if (parts.empty() || parts.size() > 4) return false;
  std::vector<Value> v;
  for (const Part& p : parts) {
    auto value = one(p);
    if (!value) return false;
    v.push_back(*value);
  }
  const std::size_t n = v.size();
  // Worked: "margin: 1px 2px 3px" has n = 3, so the sides are v0, v1, v2, v1 and left copies
  // right. With n = 1, every index falls back to v0.
  const Value sides[4] = {v[0], v[n > 1 ? 1 : 0], v[n > 2 ? 2 : 0], v[n > 3 ? 3 : (n > 1 ? 1 : 0)]};
  for (int i = 0; i < 4; ++i) out.push_back({ids[i], sides[i], false});
  return true;
}

// Every border style is accepted by name. Only "none" and "hidden" change the result, by forcing
// the width to 0 in border().
const char* const kBorderStyles[] = {"none",   "hidden", "solid", "dashed", "dotted",
                                     "double", "groove", "ridge", "inset",  "outset"};

// "border" and its sides: a width, a style and a colour, in any order, each at most once.
bool border(const std::vector<Part>& parts, std::initializer_list<int> sides,
            Vector<Declaration>& out) {
  // Each part is tried first as a width, then as a style word, then as a colour. A part that
  // matches none of these fails the shorthand, and so does a second width, style or colour. A
  // percentage is not accepted as a width. Example: "border: red 2px solid" gives a 2px width and
  // the colour red.
  if (parts.empty() || parts.size() > 3) return false;
  std::optional<Value> width, colour;
  bool none = false, style = false;
  for (const Part& p : parts) {
    // A percentage, or a length when a width is already set, falls through to the style and colour
    // tests. Neither of those accepts a length token, so the part ends in failure.
    if (auto l = lengthOf(p, false); l && l->unit != Value::Unit::Percent && !width) {
      width = l;
      continue;
    }
    if (p.token->type == T::Ident && !style) {
      const String k = StringUtilities::ToLower(p.token->text);
      bool isStyle = false;
      for (const char* s : kBorderStyles) isStyle = isStyle || k == s;
      if (isStyle) {
        style = true;
        none = k == "none" || k == "hidden";
        continue;
      }
    }
    if (auto c = colourOf(p); c && !colour) {
      colour = c;
      continue;
    }
    return false;
  }
  Value w;
  w.kind = Value::Kind::Length;
  // A "none" or "hidden" style gives width 0 whatever width was written, so "border: 2px none"
  // writes 0. Without a width, the default is the number 3 with Value's default unit. Otherwise
  // the written width is copied whole on the next line, unit included.
  w.number = none ? 0 : (width ? width->number : 3);  // medium
  if (width && !none) w = *width;
  Value c;
  // Without a colour, the side is given the keyword currentcolor. Because that value is not of
  // kind Colour, Compute falls back to the element's text colour for it.
  c.kind = Value::Kind::Keyword;
  c.text = "currentcolor";
  if (colour) c = *colour;
  // sides are indices into kBorderWidths and kBorderColours: "border" passes all four, and
  // "border-top" and the other single sides pass one each.
  for (int s : sides) {
    out.push_back({kBorderWidths[s], w, false});
    out.push_back({kBorderColours[s], c, false});
  }
  return true;
}

// content selects the set for justify-content and align-content, which adds the space-between,
// space-around and space-evenly distributions and leaves out baseline.
std::optional<Value> alignOf(const Part& p, bool content) {
  if (content) {
    return keywordOf(p, {"flex-start", "flex-end", "center", "stretch", "space-between",
                         "space-around", "space-evenly", "start", "end", "normal"});
  }
  return keywordOf(
      p, {"flex-start", "flex-end", "center", "stretch", "baseline", "start", "end", "normal"});
}

}  // namespace

// Reads one declaration's value tokens [first, last) for the property name into got, and appends
// got to out only on full success, so a failed shorthand leaves out unchanged. Returns
// UnknownProperty for a name it does not handle, BadValue when the value does not fit or partsOf
// flagged a token, and Parsed otherwise. Names are compared exactly as given.
Result Parse(const String& name, const std::vector<Token>& tokens, std::size_t first,
             std::size_t last, Vector<Declaration>& out) {
  bool ok = true;
  const std::vector<Part> parts = partsOf(tokens, first, last, ok);
  Vector<Declaration> got;
  // Adds one longhand only when the value is a single part and the converter succeeded. Because it
  // returns false otherwise, callers can chain alternatives with ||.
  auto single = [&](PropertyId id, std::optional<Value> v) {
    if (!v || parts.size() != 1) return false;
    got.push_back({id, *v, false});
    return true;
  };
  // The keyword defaults to "auto"; max-width and max-height pass "none" instead. negative decides
  // whether lengthOf accepts values below zero.
  auto lengthAuto = [&](PropertyId id, bool negative, const char* keyword = "auto") {
    if (parts.size() != 1) return false;
    if (auto k = keywordOf(parts[0], {keyword})) return single(id, k);
    return single(id, lengthOf(parts[0], negative));
  };
  auto keywords = [&](PropertyId id, std::initializer_list<const char*> allowed) {
    return parts.size() == 1 && single(id, keywordOf(parts[0], allowed));
  };
  bool parsed = false;
  bool known = true;
  const auto lengthOrAuto = [](const Part& p) -> std::optional<Value> {
    if (auto k = keywordOf(p, {"auto"})) return k;
    return lengthOf(p);
  };
  const auto positiveLength = [](const Part& p) { return lengthOf(p, false); };

  if (!ok || parts.empty()) {
    parsed = false;
    known = true;
    // Check the name is known all the same, for the right message.
  }
  static const char* const kSides[4] = {"top", "right", "bottom", "left"};
  if (name == "display") {
    parsed = keywords(PropertyId::Display, {"none", "block", "inline", "inline-block", "flex",
                                            "inline-flex", "table", "table-row", "table-row-group",
                                            "table-cell", "table-column", "table-column-group"});
  } else if (name == "position") {
    parsed = keywords(PropertyId::Position, {"static", "relative", "absolute", "fixed"});
  } else if (name == "top" || name == "right" || name == "bottom" || name == "left") {
    // Maps the name to an index in top, right, bottom, left order, used with ids below.
    const int side = name == "top" ? 0 : name == "right" ? 1 : name == "bottom" ? 2 : 3;
    constexpr PropertyId ids[4] = {PropertyId::Top, PropertyId::Right, PropertyId::Bottom,
                                   PropertyId::Left};
    parsed = lengthAuto(ids[side], true);
  } else if (name == "z-index") {
    // z-index takes "auto" or an integer. The token's integer flag refuses "1.5", while negative
    // integers such as -3 are accepted.
    parsed = parts.size() == 1 &&
             (single(PropertyId::ZIndex, keywordOf(parts[0], {"auto"})) ||
              (parts[0].token->integer && single(PropertyId::ZIndex, numberOf(parts[0], true))));
  } else if (name == "width") {
    parsed = lengthAuto(PropertyId::Width, false);
  } else if (name == "height") {
    parsed = lengthAuto(PropertyId::Height, false);
  } else if (name == "min-width") {
    parsed = lengthAuto(PropertyId::MinWidth, false);
  } else if (name == "min-height") {
    parsed = lengthAuto(PropertyId::MinHeight, false);
  } else if (name == "max-width") {
    parsed = lengthAuto(PropertyId::MaxWidth, false, "none");
  } else if (name == "max-height") {
    parsed = lengthAuto(PropertyId::MaxHeight, false, "none");
  } else if (name == "box-sizing") {
    parsed = keywords(PropertyId::BoxSizing, {"content-box", "border-box"});
  } else if (name == "margin") {
    parsed = fourSides(parts, kMargins, lengthOrAuto, got);
  } else if (name == "padding") {
    parsed = fourSides(parts, kPaddings, positiveLength, got);
  } else if (name == "border-width") {
    // Border widths refuse both negative values and percentages.
    parsed = fourSides(
        parts, kBorderWidths,
        [](const Part& p) -> std::optional<Value> {
          auto l = lengthOf(p, false);
          if (l && l->unit == Value::Unit::Percent) return std::nullopt;
          return l;
        },
        got);
  } else if (name == "border-color") {
    parsed = fourSides(parts, kBorderColours, colourOf, got);
  } else if (name == "border-style") {
    // Borders are drawn solid; a style is read so that "none" can be written.
    parsed = !parts.empty() && parts.size() <= 4;
    // This branch only validates: it pushes nothing into got. So "border-style: none" parses to no
    // declarations and leaves the widths as they are; up to four style words are accepted.
    for (const Part& p : parts) {
      bool isStyle = false;
      if (p.token->type == T::Ident) {
        for (const char* s : kBorderStyles)
          isStyle = isStyle || StringUtilities::ToLower(p.token->text) == s;
      }
      parsed = parsed && isStyle;
    }
  } else if (name == "border-radius") {
    parsed = fourSides(parts, kRadii, positiveLength, got);
  } else if (name == "border") {
    parsed = border(parts, {0, 1, 2, 3}, got);
  } else if (name == "background-color") {
    parsed = parts.size() == 1 && single(PropertyId::BackgroundColor, colourOf(parts[0]));
  } else if (name == "background-image" || name == "decorator") {
    parsed = parts.size() == 1 && single(PropertyId::BackgroundImage, gradientOf(parts[0]));
  } else if (name == "mask-image") {
    parsed = parts.size() == 1 && single(PropertyId::MaskImage, gradientOf(parts[0]));
  } else if (name == "opacity") {
    // Accepts a number or a percentage; a percentage is divided by 100, so 50% becomes 0.5. Here
    // the value is bounded only to ±1e9; Compute limits it to 0–1.
    if (parts.size() == 1 && std::isfinite(parts[0].token->number) &&
        (parts[0].token->type == T::Number || parts[0].token->type == T::Percentage)) {
      Value v;
      v.kind = Value::Kind::Number;
      v.number = static_cast<float>(std::clamp(parts[0].token->number, -1e9, 1e9));
      if (parts[0].token->type == T::Percentage) v.number /= 100;
      parsed = single(PropertyId::Opacity, v);
    }
  } else if (name == "filter" || name == "backdrop-filter" || name == "box-shadow") {
    // The whole value text is stored, not its parts. It is validated by converting its lengths
    // with default units and running the shadow or filter reader over the result. When the reader
    // accepts the text but returns no entries, the stored text is cleared, so an empty text means
    // no effect.
    Value v;
    v.kind = Value::Kind::Text;
    v.text = Css::Spell(tokens, first, last);
    std::vector<Effects::FilterCall> filters;
    std::vector<Effects::Shadow> shadows;
    const bool shadow = name == "box-shadow";
    const String inPixels = Effects::InPixels(v.text, {});
    if (shadow ? Effects::Shadows(inPixels, shadows) : Effects::Filters(inPixels, filters)) {
      if (filters.empty() && shadows.empty()) v.text.clear();
      // ok and a non-empty value are checked only after the reader has succeeded. A bad token
      // still ends in BadValue through the final check.
      parsed = ok && !parts.empty();
      if (parsed) {
        got.push_back({shadow                      ? PropertyId::BoxShadow
                       : name == "backdrop-filter" ? PropertyId::BackdropFilter
                                                   : PropertyId::Filter,
                       v, false});
      }
    }
  } else if (name == "transform" || name == "transform-origin") {
    Value v;
    v.kind = Value::Kind::Text;
    v.text = Css::Spell(tokens, first, last);
    Matrix4f m;
    Vector2f o;
    const bool origin = name == "transform-origin";
    // Validated against a 100 by 100 box, with lengths converted using default units; a value of
    // "transform: none" is stored as empty text.
    if (ok && !parts.empty() &&
        (origin ? Effects::Origin(Effects::InPixels(v.text, {}), {100, 100}, o)
                : Effects::Transform(Effects::InPixels(v.text, {}), {100, 100}, m))) {
      if (!origin && parts.size() == 1 && keywordOf(parts[0], {"none"})) v.text.clear();
      got.push_back({origin ? PropertyId::TransformOrigin : PropertyId::Transform, v, false});
      parsed = true;
    }
  } else if (name == "perspective") {
    if (parts.size() == 1) {
      if (auto k = keywordOf(parts[0], {"none"})) {
        parsed = single(PropertyId::Perspective, k);
      } else if (auto l = lengthOf(parts[0], false); l && l->unit != Value::Unit::Percent) {
        parsed = single(PropertyId::Perspective, l);
      }
    }
  } else if (name == "transition" || name == "animation") {
    // The expander fills 4 or 8 strings, one per longhand. These are written to consecutive ids
    // starting at TransitionProperty or AnimationName. The local named first here is a PropertyId,
    // not the token index passed in.
    const String text = Css::Spell(tokens, first, last);
    String transition[4], animation[8];
    const bool isTransition = name == "transition";
    if (ok && !parts.empty() &&
        (isTransition ? Motion::ExpandTransition(text, transition)
                      : Motion::ExpandAnimation(text, animation))) {
      const PropertyId first =
          isTransition ? PropertyId::TransitionProperty : PropertyId::AnimationName;
      const int n = isTransition ? 4 : 8;
      for (int i = 0; i < n; ++i) {
        Value v;
        v.kind = Value::Kind::Text;
        v.text = isTransition ? transition[i] : animation[i];
        got.push_back({static_cast<PropertyId>(static_cast<int>(first) + i), v, false});
      }
      parsed = true;
    }
  } else if (const std::optional<PropertyId> motion = motionLonghand(name)) {
    Value v;
    v.kind = Value::Kind::Text;
    v.text = Css::Spell(tokens, first, last);
    // A single motion longhand is stored as its text once Motion::ReadsAs accepts it for that id.
    if (ok && !parts.empty() && Motion::ReadsAs(*motion, v.text)) {
      got.push_back({*motion, v, false});
      parsed = true;
    }
  } else if (name == "font-effect") {
    Value v;
    v.kind = Value::Kind::Text;
    v.text = Css::Spell(tokens, first, last);
    FontEffectList effects;
    // An accepted value that yields no effects is stored as empty text, so later code sees no font
    // effect.
    if (ok && !parts.empty() && Effects::FontEffects(v.text, 1, 16, effects)) {
      if (effects.empty()) v.text.clear();
      got.push_back({PropertyId::FontEffect, v, false});
      parsed = true;
    }
  } else if (name == "background") {
    // The shorthand gives a colour or a gradient.
    parsed = parts.size() == 1 && (single(PropertyId::BackgroundColor, colourOf(parts[0])) ||
                                   single(PropertyId::BackgroundImage, gradientOf(parts[0])));
    if (!parsed && parts.size() == 1 && keywordOf(parts[0], {"none"})) {
      Value v;
      v.kind = Value::Kind::Colour;
      v.colour = {0, 0, 0, 0};
      parsed = single(PropertyId::BackgroundColor, v);
    }
  } else if (name == "color") {
    parsed = parts.size() == 1 && single(PropertyId::Color, colourOf(parts[0]));
  } else if (name == "font-family") {
    // The first family named.
    if (!parts.empty() && ok) {
      Value v;
      v.kind = Value::Kind::Text;
      for (const Part& p : parts) {
        if (p.token->type == T::Comma) break;
        if (p.token->type != T::Ident && p.token->type != T::String) {
          v.text.clear();
          break;
        }
        if (!v.text.empty()) v.text += ' ';
        v.text += p.token->text;
      }
      if (!v.text.empty()) {
        got.push_back({PropertyId::FontFamily, v, false});
        parsed = true;
      }
    }
  } else if (name == "font-size") {
    // Negative sizes are refused. A percentage is kept as written and resolved against the
    // parent's size in Compute.
    parsed = parts.size() == 1 && single(PropertyId::FontSize, lengthOf(parts[0], false));
  } else if (name == "font-weight") {
    if (parts.size() == 1) {
      if (auto k = keywordOf(parts[0], {"normal", "bold", "bolder", "lighter"})) {
        parsed = single(PropertyId::FontWeight, k);
      } else if (auto n = numberOf(parts[0], false); n && n->number >= 1 && n->number <= 1000) {
        parsed = single(PropertyId::FontWeight, n);
      }
    }
  } else if (name == "font-style") {
    parsed = keywords(PropertyId::FontStyle, {"normal", "italic", "oblique"});
  } else if (name == "line-height") {
    if (parts.size() == 1) {
      // The order of tries matters. A bare number is read as a multiplier before lengthOf would
      // see it, so "1.5" is a factor, and even "0" becomes factor 0 rather than a zero length.
      parsed = single(PropertyId::LineHeight, keywordOf(parts[0], {"normal"})) ||
               single(PropertyId::LineHeight, numberOf(parts[0], false)) ||
               single(PropertyId::LineHeight, lengthOf(parts[0], false));
    }
  } else if (name == "text-align") {
    parsed =
        keywords(PropertyId::TextAlign, {"left", "right", "center", "justify", "start", "end"});
  } else if (name == "text-decoration" || name == "text-decoration-line") {
    // Accepts up to three line keywords, each followed by a space, so "underline overline" becomes
    // "underline overline ". "none" is allowed only on its own, giving "none ". Repeats are
    // accepted, because Compute only searches the joined text for substrings.
    Value v;
    v.kind = Value::Kind::Text;
    parsed = !parts.empty() && parts.size() <= 3;
    for (const Part& p : parts) {
      auto k = keywordOf(p, {"none", "underline", "overline", "line-through"});
      if (!k || (k->text == "none" && parts.size() > 1)) {
        parsed = false;
        break;
      }
      v.text += k->text + " ";
    }
    if (parsed) got.push_back({PropertyId::TextDecoration, v, false});
  } else if (name == "white-space") {
    parsed = keywords(PropertyId::WhiteSpace, {"normal", "pre", "nowrap", "pre-wrap", "pre-line"});
  } else if (name == "vertical-align") {
    parsed = keywords(PropertyId::VerticalAlign, {"baseline", "middle", "top", "bottom", "text-top",
                                                  "text-bottom", "sub", "super"});
  } else if (name == "overflow") {
    // One keyword sets both axes; two give x then y, since parts[0] and parts.back() are the same
    // part when there is only one.
    std::initializer_list<const char*> allowed = {"visible", "hidden", "auto", "scroll", "clip"};
    if (parts.size() == 1 || parts.size() == 2) {
      auto x = keywordOf(parts[0], allowed);
      auto y = keywordOf(parts.back(), allowed);
      if (x && y) {
        got.push_back({PropertyId::OverflowX, *x, false});
        got.push_back({PropertyId::OverflowY, *y, false});
        parsed = true;
      }
    }
  } else if (name == "overflow-x") {
    parsed = keywords(PropertyId::OverflowX, {"visible", "hidden", "auto", "scroll", "clip"});
  } else if (name == "overflow-y") {
    parsed = keywords(PropertyId::OverflowY, {"visible", "hidden", "auto", "scroll", "clip"});
  } else if (name == "visibility") {
    parsed = keywords(PropertyId::Visibility, {"visible", "hidden", "collapse"});
  } else if (name == "flex-direction") {
    parsed =
        keywords(PropertyId::FlexDirection, {"row", "row-reverse", "column", "column-reverse"});
  } else if (name == "flex-wrap") {
    parsed = keywords(PropertyId::FlexWrap, {"nowrap", "wrap", "wrap-reverse"});
  } else if (name == "flex-flow") {
    // Direction and wrap may come in either order. If the same kind is written twice, both
    // declarations are pushed and the later one follows the earlier in out.
    parsed = !parts.empty() && parts.size() <= 2;
    for (const Part& p : parts) {
      if (auto d = keywordOf(p, {"row", "row-reverse", "column", "column-reverse"})) {
        got.push_back({PropertyId::FlexDirection, *d, false});
      } else if (auto w = keywordOf(p, {"nowrap", "wrap", "wrap-reverse"})) {
        got.push_back({PropertyId::FlexWrap, *w, false});
      } else {
        parsed = false;
      }
    }
  } else if (name == "justify-content") {
    parsed = parts.size() == 1 && single(PropertyId::JustifyContent, alignOf(parts[0], true));
  } else if (name == "align-items") {
    parsed = parts.size() == 1 && single(PropertyId::AlignItems, alignOf(parts[0], false));
  } else if (name == "align-self") {
    parsed = parts.size() == 1 && (single(PropertyId::AlignSelf, keywordOf(parts[0], {"auto"})) ||
                                   single(PropertyId::AlignSelf, alignOf(parts[0], false)));
  } else if (name == "align-content") {
    parsed = parts.size() == 1 && single(PropertyId::AlignContent, alignOf(parts[0], true));
  } else if (name == "flex-grow") {
    parsed = parts.size() == 1 && single(PropertyId::FlexGrow, numberOf(parts[0], false));
  } else if (name == "flex-shrink") {
    parsed = parts.size() == 1 && single(PropertyId::FlexShrink, numberOf(parts[0], false));
  } else if (name == "flex-basis") {
    parsed = parts.size() == 1 &&
             (single(PropertyId::FlexBasis, keywordOf(parts[0], {"auto", "content"})) ||
              single(PropertyId::FlexBasis, lengthOf(parts[0], false)));
  } else if (name == "flex") {
    // none | auto | <grow> [<shrink>] [<basis>] | <basis>
    Value grow, shrink, basis;
    grow.kind = shrink.kind = Value::Kind::Number;
    grow.number = 0;
    shrink.number = 1;
    basis.text = "auto";
    if (parts.size() == 1 && keywordOf(parts[0], {"none"})) {
      parsed = true;
      shrink.number = 0;
    } else if (parts.size() == 1 && keywordOf(parts[0], {"auto"})) {
      parsed = true;
      grow.number = 1;
    } else if (!parts.empty() && parts.size() <= 3) {
      parsed = true;
      int numbers = 0;
      bool haveBasis = false;
      for (const Part& p : parts) {
        // A number is tested before a length, so the first two numbers become grow and shrink. In
        // "1 1 0" the third value, 0, falls through to lengthOf and becomes the basis. Any other
        // third number fails, as does a second basis.
        if (auto n = numberOf(p, false); n && numbers < 2 && !(n->number == 0 && numbers == 2)) {
          (numbers == 0 ? grow : shrink).number = n->number;
          ++numbers;
        } else if (auto l = lengthOf(p, false); l && !haveBasis) {
          basis = *l;
          haveBasis = true;
        } else if (auto k = keywordOf(p, {"auto", "content"}); k && !haveBasis) {
          basis = *k;
          haveBasis = true;
        } else {
          parsed = false;
        }
      }
      // When grow or shrink was written and no basis was, the basis becomes 0%. So "flex: 2" gives
      // 2 1 0%, while "flex: 10px" keeps grow 0 and shrink 1.
      if (numbers > 0 && !haveBasis) {
        basis = Value();
        basis.kind = Value::Kind::Length;
        basis.unit = Value::Unit::Percent;
        basis.number = 0;
      }
    }
    if (parsed) {
      got.push_back({PropertyId::FlexGrow, grow, false});
      got.push_back({PropertyId::FlexShrink, shrink, false});
      got.push_back({PropertyId::FlexBasis, basis, false});
    }
  } else if (name == "order") {
    // order takes an integer only, and negative values are allowed.
    parsed = parts.size() == 1 && parts[0].token->integer &&
             single(PropertyId::Order, numberOf(parts[0], true));
  } else if (name == "gap" || name == "row-gap" || name == "column-gap") {
    // One length sets both gaps; two give the row gap, then the column gap. Negative values are
    // refused.
    if (name == "gap" && (parts.size() == 1 || parts.size() == 2)) {
      auto r = lengthOf(parts[0], false), c = lengthOf(parts.back(), false);
      if (r && c) {
        got.push_back({PropertyId::RowGap, *r, false});
        got.push_back({PropertyId::ColumnGap, *c, false});
        parsed = true;
      }
    } else if (name != "gap") {
      // With more than one part, nullopt is passed, so single fails and the result is BadValue.
      parsed = single(name == "row-gap" ? PropertyId::RowGap : PropertyId::ColumnGap,
                      parts.size() == 1 ? lengthOf(parts[0], false) : std::nullopt);
    }
  } else {
    // Per-side and per-corner names are built from kSides and kCorners and compared here. If none
    // matches, known stays false, and the result is UnknownProperty whatever the value was.
    known = false;
    for (int s = 0; s < 4 && !known; ++s) {
      const String side = kSides[s];
      if (name == "margin-" + side) {
        known = true;
        parsed = parts.size() == 1 && single(kMargins[s], lengthOrAuto(parts[0]));
      } else if (name == "padding-" + side) {
        known = true;
        parsed = parts.size() == 1 && single(kPaddings[s], lengthOf(parts[0], false));
      } else if (name == "border-" + side) {
        known = true;
        parsed = border(parts, {s}, got);
      } else if (name == "border-" + side + "-width") {
        known = true;
        auto l = parts.size() == 1 ? lengthOf(parts[0], false) : std::nullopt;
        // Per-side widths refuse percentages, as "border-width" does, and refuse negative values
        // through lengthOf.
        parsed = l && l->unit != Value::Unit::Percent && single(kBorderWidths[s], l);
      } else if (name == "border-" + side + "-color") {
        known = true;
        parsed = parts.size() == 1 && single(kBorderColours[s], colourOf(parts[0]));
      } else if (name == "border-" + side + "-style") {
        known = true;
        // A single identifier of any spelling is accepted here, and no declaration is produced.
        parsed = parts.size() == 1 && parts[0].token->type == T::Ident;
      }
    }
    static const char* const kCorners[4] = {"top-left", "top-right", "bottom-right", "bottom-left"};
    for (int c = 0; c < 4 && !known; ++c) {
      if (name == String("border-") + kCorners[c] + "-radius") {
        known = true;
        parsed = parts.size() == 1 && single(kRadii[c], lengthOf(parts[0], false));
      }
    }
  }
  // Unknown names are reported before bad values, so a misspelt property with a bad value is still
  // reported as unknown.
  if (!known) return Result::UnknownProperty;
  // ok is checked again because several branches reach parsed = true without looking at it.
  if (!parsed || !ok) return Result::BadValue;
  // Only now does got reach the caller, so out gains either all the longhands of a shorthand or
  // none of them.
  out.insert(out.end(), got.begin(), got.end());
  return Result::Parsed;
}

}  // namespace Properties

namespace Style {

namespace {

// Limits a pixel value to ±16777216 (2^24); this also turns an infinite product back into a finite
// bound.
float clampLength(float v) {
  return std::clamp(v, -16777216.0f, 16777216.0f);
}

// A length value in pixels against `em` (the font size it is relative to).
float pixels(const Value& v, float em, const ComputeContext& c) {
  // Worked: with em 16, "2em" gives 32. With a 1280-wide viewport, "50vw" gives 640. A dp value is
  // multiplied by context.dp_ratio, so 10dp at a ratio of 1.5 gives 15. Percent returns the raw
  // number, so callers handle percentages before calling this or use lengthOf.
  float out = v.number;
  switch (v.unit) {
    case Value::Unit::Px:
      break;
    case Value::Unit::Dp:
      out = v.number * c.dp_ratio;
      break;
    case Value::Unit::Em:
      out = v.number * em;
      break;
    case Value::Unit::Rem:
      out = v.number * c.root_font_size;
      break;
    case Value::Unit::Vw:
      out = v.number * c.viewport.x / 100.0f;
      break;
    case Value::Unit::Vh:
      out = v.number * c.viewport.y / 100.0f;
      break;
    case Value::Unit::Percent:
      break;
  }
  return clampLength(out);
}

// Values that are not lengths, such as "auto" or "none", give a default Length. Percentages stay
// percentages for layout to resolve, and every other unit becomes pixels.
Length lengthOf(const Value& v, float em, const ComputeContext& c) {
  if (v.kind != Value::Kind::Length) return {};
  if (v.unit == Value::Unit::Percent) return {Length::Type::Percentage, clampLength(v.number)};
  return {Length::Type::Length, pixels(v, em, c)};
}

// "start" and "normal" both map to FlexStart. "auto" and any unlisted word map to Align::Auto,
// which is what an align-self of auto produces.
Align alignOf(const String& k) {
  if (k == "flex-start" || k == "start" || k == "normal") return Align::FlexStart;
  if (k == "flex-end" || k == "end") return Align::FlexEnd;
  if (k == "center") return Align::Center;
  if (k == "stretch") return Align::Stretch;
  if (k == "baseline") return Align::Baseline;
  if (k == "space-between") return Align::SpaceBetween;
  if (k == "space-around") return Align::SpaceAround;
  if (k == "space-evenly") return Align::SpaceEvenly;
  return Align::Auto;
}

// "clip" is treated the same as hidden, and any unlisted word as visible.
Overflow overflowOf(const String& k) {
  if (k == "hidden" || k == "clip") return Overflow::Hidden;
  if (k == "auto") return Overflow::Auto;
  if (k == "scroll") return Overflow::Scroll;
  return Overflow::Visible;
}

}  // namespace

// Rebuilds out from scratch in a fixed order. Inherited fields are copied from the parent, or the
// root font size is used for a root. The last declaration of each property is found, and font-size
// is resolved first so em is known. Every other property is then applied in PropertyId order,
// followed by line-height inheritance, the out-of-flow display changes and border colours.
// declarations must be in cascade order, with later entries winning.
void Compute(ComputedValues& out, const ComputedValues* parent,
             const Vector<const Declaration*>& declarations, const ComputeContext& context) {
  out = ComputedValues();
  if (parent != nullptr) {
    // Inherited properties.
    out.color = parent->color;
    out.font_family = parent->font_family;
    out.font_size = parent->font_size;
    out.font_weight = parent->font_weight;
    out.italic = parent->italic;
    out.line_height_normal = parent->line_height_normal;
    out.line_height = parent->line_height;
    out.text_align = parent->text_align;
    out.underline = parent->underline;
    out.overline = parent->overline;
    out.line_through = parent->line_through;
    out.white_space = parent->white_space;
    out.visible = parent->visible;
    out.font_effect = parent->font_effect;
  } else {
    out.font_size = context.root_font_size;
  }
  // The em used for font-size itself is the parent's size, or the root size when there is no
  // parent. So "2em" on font-size doubles the parent's size.
  const float parentSize = parent != nullptr ? parent->font_size : context.root_font_size;
  // The last declaration of each property wins; font-size is settled first, since em
  // elsewhere refers to it.
  const Declaration* last[static_cast<int>(PropertyId::Count)] = {};
  // The array, sized by Count and indexed by PropertyId, keeps only the latest pointer for each
  // id. Position in declarations therefore decides precedence.
  for (const Declaration* d : declarations) last[static_cast<int>(d->id)] = d;
  if (const Declaration* d = last[static_cast<int>(PropertyId::FontSize)]) {
    // A percentage font-size is taken of the parent's size: 150% of 16 gives 24. Other units go
    // through pixels with the parent's size as em, and a negative result is raised to 0.
    if (d->value.unit == Value::Unit::Percent) {
      out.font_size = clampLength(parentSize * d->value.number / 100.0f);
    } else {
      out.font_size = pixels(d->value, parentSize, context);
    }
    out.font_size = std::max(0.0f, out.font_size);
  }
  const float em = out.font_size;
  // Effects are kept as text, their lengths in pixels.
  const Effects::Units units{context.dp_ratio, em, context.root_font_size, context.viewport};
  // line-height as a number is inherited as the number; kept here as pixels of this size.
  bool lineHeightSet = false;
  for (int i = 0; i < static_cast<int>(PropertyId::Count); ++i) {
    const Declaration* d = last[i];
    if (d == nullptr) continue;
    const Value& v = d->value;
    const String& k = v.text;
    switch (d->id) {
      case PropertyId::Display:
        if (k == "none") out.display = Display::None;
        if (k == "block") out.display = Display::Block;
        if (k == "inline") out.display = Display::Inline;
        if (k == "inline-block") out.display = Display::InlineBlock;
        if (k == "flex") out.display = Display::Flex;
        if (k == "inline-flex") out.display = Display::InlineFlex;
        if (k == "table") out.display = Display::Table;
        if (k == "table-row") out.display = Display::TableRow;
        if (k == "table-row-group") out.display = Display::TableRowGroup;
        if (k == "table-cell") out.display = Display::TableCell;
        if (k == "table-column") out.display = Display::TableColumn;
        if (k == "table-column-group") out.display = Display::TableColumnGroup;
        break;
      case PropertyId::Position:
        out.position = k == "relative"   ? Position::Relative
                       : k == "absolute" ? Position::Absolute
                       : k == "fixed"    ? Position::Fixed
                                         : Position::Static;
        break;
      case PropertyId::Top:
        out.top = lengthOf(v, em, context);
        break;
      case PropertyId::Right:
        out.right = lengthOf(v, em, context);
        break;
      case PropertyId::Bottom:
        out.bottom = lengthOf(v, em, context);
        break;
      case PropertyId::Left:
        out.left = lengthOf(v, em, context);
        break;
      case PropertyId::ZIndex:
        // z_index_auto is set when the value is not a Number (the "auto" keyword). z_index is
        // still converted from the value's number through Math::ToInteger, bounded to ±1e9.
        out.z_index_auto = v.kind != Value::Kind::Number;
        out.z_index = Math::ToInteger(v.number, -1e9, 1e9);
        break;
      case PropertyId::Width:
        out.width = lengthOf(v, em, context);
        break;
      case PropertyId::Height:
        out.height = lengthOf(v, em, context);
        break;
      case PropertyId::MinWidth:
        // A min-width or min-height of "auto" is not a length, so it is computed as a 0 pixel
        // length rather than the empty default.
        out.min_width = v.kind == Value::Kind::Length ? lengthOf(v, em, context)
                                                      : Length{Length::Type::Length, 0};
        break;
      case PropertyId::MinHeight:
        out.min_height = v.kind == Value::Kind::Length ? lengthOf(v, em, context)
                                                       : Length{Length::Type::Length, 0};
        break;
      case PropertyId::MaxWidth:
        out.max_width = lengthOf(v, em, context);
        break;
      case PropertyId::MaxHeight:
        out.max_height = lengthOf(v, em, context);
        break;
      case PropertyId::BoxSizing:
        out.box_sizing = k == "border-box" ? BoxSizing::BorderBox : BoxSizing::ContentBox;
        break;
      case PropertyId::MarginTop:
      case PropertyId::MarginRight:
      case PropertyId::MarginBottom:
      case PropertyId::MarginLeft:
        // The side index is the offset from MarginTop, so the four ids must stay consecutive in
        // top, right, bottom, left order; the padding and border cases below use the same scheme.
        out.margin[i - static_cast<int>(PropertyId::MarginTop)] = lengthOf(v, em, context);
        break;
      case PropertyId::PaddingTop:
      case PropertyId::PaddingRight:
      case PropertyId::PaddingBottom:
      case PropertyId::PaddingLeft:
        out.padding[i - static_cast<int>(PropertyId::PaddingTop)] = lengthOf(v, em, context);
        break;
      case PropertyId::BorderTopWidth:
      case PropertyId::BorderRightWidth:
      case PropertyId::BorderBottomWidth:
      case PropertyId::BorderLeftWidth:
        // pixels passes a percentage through as its raw number, but Parse refuses percentages for
        // border widths. Negative results are raised to 0.
        out.border_width[i - static_cast<int>(PropertyId::BorderTopWidth)] =
            std::max(0.0f, pixels(v, em, context));
        break;
      case PropertyId::BorderTopLeftRadius:
      case PropertyId::BorderTopRightRadius:
      case PropertyId::BorderBottomRightRadius:
      case PropertyId::BorderBottomLeftRadius:
        // Percentages of a radius are not drawn in this tier.
        out.border_radius[i - static_cast<int>(PropertyId::BorderTopLeftRadius)] =
            v.unit == Value::Unit::Percent ? 0 : std::max(0.0f, pixels(v, em, context));
        break;
      case PropertyId::BackgroundColor:
        out.background_color = v.colour;
        break;
      case PropertyId::Color:
        out.color = v.colour;
        break;
      case PropertyId::FontFamily:
        out.font_family = v.text;
        break;
      case PropertyId::FontSize:
        break;
      case PropertyId::FontWeight:
        if (v.kind == Value::Kind::Number) {
          out.font_weight = static_cast<std::uint16_t>(Math::ToInteger(v.number, 1, 1000));
        } else if (k == "bold") {
          out.font_weight = 700;
        } else if (k == "normal") {
          out.font_weight = 400;
        } else if (k == "bolder") {
          // bolder and lighter start from out.font_weight, which still holds the inherited weight
          // because each property is applied once. Inherited 400 with bolder gives 700, and 700
          // gives 900. Lighter from 700 gives 400, and from 400 gives 100.
          out.font_weight = out.font_weight < 600 ? 700 : 900;
        } else if (k == "lighter") {
          out.font_weight = out.font_weight > 500 ? 400 : 100;
        }
        break;
      case PropertyId::FontStyle:
        out.italic = k != "normal";
        break;
      case PropertyId::LineHeight:
        lineHeightSet = true;
        // A Keyword value marks the line height as normal. A number multiplies this element's em,
        // so 1.5 at 20px gives 30px. A percentage is taken of em, so 120% at 20px gives 24px.
        // Other lengths go through pixels.
        if (v.kind == Value::Kind::Keyword) {
          out.line_height_normal = true;
        } else if (v.kind == Value::Kind::Number) {
          out.line_height_normal = false;
          out.line_height = clampLength(v.number * em);
        } else if (v.unit == Value::Unit::Percent) {
          out.line_height_normal = false;
          out.line_height = clampLength(v.number * em / 100.0f);
        } else {
          out.line_height_normal = false;
          out.line_height = pixels(v, em, context);
        }
        break;
      case PropertyId::TextAlign:
        out.text_align = (k == "right" || k == "end") ? TextAlign::Right
                         : k == "center"              ? TextAlign::Center
                         : k == "justify"             ? TextAlign::Justify
                                                      : TextAlign::Left;
        break;
      case PropertyId::TextDecoration:
        // Substring tests on the joined keyword text. "none " matches none of them, so all three
        // flags become false.
        out.underline = k.find("underline") != String::npos;
        out.overline = k.find("overline") != String::npos;
        out.line_through = k.find("line-through") != String::npos;
        break;
      case PropertyId::WhiteSpace:
        out.white_space = k == "pre"        ? WhiteSpace::Pre
                          : k == "nowrap"   ? WhiteSpace::Nowrap
                          : k == "pre-wrap" ? WhiteSpace::PreWrap
                          : k == "pre-line" ? WhiteSpace::PreLine
                                            : WhiteSpace::Normal;
        break;
      case PropertyId::VerticalAlign:
        out.vertical_align = k == "middle"        ? VerticalAlign::Middle
                             : k == "top"         ? VerticalAlign::Top
                             : k == "bottom"      ? VerticalAlign::Bottom
                             : k == "text-top"    ? VerticalAlign::TextTop
                             : k == "text-bottom" ? VerticalAlign::TextBottom
                             : k == "sub"         ? VerticalAlign::Sub
                             : k == "super"       ? VerticalAlign::Super
                                                  : VerticalAlign::Baseline;
        break;
      case PropertyId::OverflowX:
        out.overflow_x = overflowOf(k);
        break;
      case PropertyId::OverflowY:
        out.overflow_y = overflowOf(k);
        break;
      case PropertyId::Visibility:
        // "hidden" and "collapse" both clear visible.
        out.visible = k == "visible";
        break;
      case PropertyId::FlexDirection:
        out.flex_direction = k == "row-reverse"      ? FlexDirection::RowReverse
                             : k == "column"         ? FlexDirection::Column
                             : k == "column-reverse" ? FlexDirection::ColumnReverse
                                                     : FlexDirection::Row;
        break;
      case PropertyId::FlexWrap:
        out.flex_wrap = k == "wrap"           ? FlexWrap::Wrap
                        : k == "wrap-reverse" ? FlexWrap::WrapReverse
                                              : FlexWrap::Nowrap;
        break;
      case PropertyId::JustifyContent:
        out.justify_content = alignOf(k);
        break;
      case PropertyId::AlignItems:
        out.align_items = alignOf(k);
        break;
      case PropertyId::AlignSelf:
        out.align_self = alignOf(k);
        break;
      case PropertyId::AlignContent:
        out.align_content = alignOf(k);
        break;
      case PropertyId::FlexGrow:
        // Grow and shrink are clamped to 0 to 1e6.
        out.flex_grow = std::clamp(v.number, 0.0f, 1e6f);
        break;
      case PropertyId::FlexShrink:
        out.flex_shrink = std::clamp(v.number, 0.0f, 1e6f);
        break;
      case PropertyId::FlexBasis:
        out.flex_basis = lengthOf(v, em, context);
        break;
      case PropertyId::Order:
        out.order = Math::ToInteger(v.number, -1e6, 1e6);
        break;
      case PropertyId::RowGap:
        out.row_gap = lengthOf(v, em, context);
        break;
      case PropertyId::ColumnGap:
        out.column_gap = lengthOf(v, em, context);
        break;
      case PropertyId::BackgroundImage:
        out.background_image = Effects::InPixels(v.text, units);
        break;
      case PropertyId::Opacity:
        // Percentages were already divided by 100 in Parse. Clamping here turns 1.5 into 1 and
        // -0.2 into 0.
        out.opacity = std::clamp(v.number, 0.0f, 1.0f);
        break;
      case PropertyId::Filter:
        out.filter = Effects::InPixels(v.text, units);
        break;
      case PropertyId::BackdropFilter:
        out.backdrop_filter = Effects::InPixels(v.text, units);
        break;
      case PropertyId::BoxShadow:
        out.box_shadow = Effects::InPixels(v.text, units);
        break;
      case PropertyId::Transform:
        out.transform = Effects::InPixels(v.text, units);
        break;
      case PropertyId::TransformOrigin:
        out.transform_origin = Effects::InPixels(v.text, units);
        break;
      case PropertyId::Perspective:
        // A non-length value ("none") gives 0, and negative lengths are raised to 0.
        out.perspective =
            v.kind == Value::Kind::Length ? std::max(0.0f, pixels(v, em, context)) : 0;
        break;
      case PropertyId::TransitionProperty:
      case PropertyId::TransitionDuration:
      case PropertyId::TransitionTimingFunction:
      case PropertyId::TransitionDelay:
      case PropertyId::AnimationName:
      case PropertyId::AnimationDuration:
      case PropertyId::AnimationTimingFunction:
      case PropertyId::AnimationDelay:
      case PropertyId::AnimationIterationCount:
      case PropertyId::AnimationDirection:
      case PropertyId::AnimationFillMode:
      case PropertyId::AnimationPlayState:
        break;  // motion reads them from the cascade
      case PropertyId::FontEffect:
        out.font_effect = v.text;
        break;
      case PropertyId::MaskImage:
        out.mask_image = Effects::InPixels(v.text, units);
        break;
      case PropertyId::BorderTopColor:
      case PropertyId::BorderRightColor:
      case PropertyId::BorderBottomColor:
      case PropertyId::BorderLeftColor:
      // Border colours are not set in this loop; they are handled after it, once color has its
      // final value.
      case PropertyId::Count:
        break;
    }
  }
  // A line height inherited as a multiple follows the new font size.
  if (!lineHeightSet && parent != nullptr && !parent->line_height_normal &&
      parent->line_height_factor > 0) {
    out.line_height = clampLength(parent->line_height_factor * em);
  }
  // line_height_factor records the multiplier for this element's children. It is this element's
  // number if it declared one, otherwise the parent's factor if line-height was inherited,
  // otherwise 0, meaning the line height is not a multiple.
  if (const Declaration* d = last[static_cast<int>(PropertyId::LineHeight)];
      d != nullptr && d->value.kind == Value::Kind::Number) {
    out.line_height_factor = d->value.number;
  } else if (!lineHeightSet && parent != nullptr) {
    out.line_height_factor = parent->line_height_factor;
  } else {
    out.line_height_factor = 0;
  }
  // A box taken out of the flow is a block.
  if ((out.position == Position::Absolute || out.position == Position::Fixed) &&
      (out.display == Display::Inline || out.display == Display::InlineBlock)) {
    out.display = Display::Block;
  }
  if (out.position == Position::Absolute || out.position == Position::Fixed) {
    if (out.display == Display::InlineFlex) out.display = Display::Flex;
  }
  // Border colours follow the text colour unless given.
  for (int s = 0; s < 4; ++s) {
    // BorderTopColor + s reads side s, so these four ids must stay consecutive in top, right,
    // bottom, left order. currentcolor and missing colours take the final text colour.
    const Declaration* d = last[static_cast<int>(PropertyId::BorderTopColor) + s];
    out.border_color[s] =
        d != nullptr && d->value.kind == Value::Kind::Colour ? d->value.colour : out.color;
  }
}

// Tells whether two computed styles differ only in paint. Both are copied, every paint-only field
// of the first is overwritten with the second's, and the rest are compared with ==. A new
// ComputedValues field that only affects painting counts as a layout difference until it is added
// here. Visibility and z-index are treated as paint.
bool SameLayout(const ComputedValues& a, const ComputedValues& b) {
  ComputedValues x = a, y = b;
  // Paint-only values are set alike before comparing.
  x.color = y.color;
  x.background_color = y.background_color;
  x.background_image = y.background_image;
  x.opacity = y.opacity;
  x.filter = y.filter;
  x.backdrop_filter = y.backdrop_filter;
  x.box_shadow = y.box_shadow;
  x.transform = y.transform;
  x.transform_origin = y.transform_origin;
  x.perspective = y.perspective;
  x.font_effect = y.font_effect;
  x.mask_image = y.mask_image;
  for (int s = 0; s < 4; ++s) x.border_color[s] = y.border_color[s];
  x.border_radius[0] = y.border_radius[0];
  x.border_radius[1] = y.border_radius[1];
  x.border_radius[2] = y.border_radius[2];
  x.border_radius[3] = y.border_radius[3];
  x.underline = y.underline;
  x.overline = y.overline;
  x.line_through = y.line_through;
  x.visible = y.visible;
  x.z_index = y.z_index;
  x.z_index_auto = y.z_index_auto;
  return x == y;
}

}  // namespace Style

}  // namespace Rml
