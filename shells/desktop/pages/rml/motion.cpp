// Transitions and animations: their lists read from the longhands, timing functions, values
// met part way (numbers, lengths of one unit, colours, and texts of the same shape number by
// number, transforms of other shapes through their matrices), and each element's motions
// stepped to the page clock.
#include "shells/desktop/pages/rml/motion.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "shells/desktop/pages/rml/context.h"
#include "shells/desktop/pages/rml/css_tokens.h"
#include "shells/desktop/pages/rml/effects.h"
#include "shells/desktop/pages/rml/element.h"
#include "shells/desktop/pages/rml/string_utilities.h"

namespace Rml::Motion {

namespace {

using Css::Token;
using T = Css::Token::Type;

// A list's items, each the meaningful tokens of one comma-separated part, with function calls
// kept as the index of their name and the index past their ")".
struct Item {
  // Each pair is one part of the item. A plain token covers itself alone. A call runs from its
  // name token to one past its closing ")", so a call is always a single part, however many tokens
  // are nested inside it.
  std::vector<std::pair<std::size_t, std::size_t>> parts;  // [first, last) in the tokens
};

// Starts with one empty item, and each comma opens a new one; whitespace and End tokens are
// skipped. Fails on an unclosed call, on any token that is not an identifier, dimension, number,
// string or call, and on any empty item. Example: "opacity 1s, steps(3) 2s" gives two items of two
// parts each.
bool itemsOf(const std::vector<Token>& tokens, std::vector<Item>& out) {
  out.assign(1, {});
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const Token& t = tokens[i];
    if (t.type == T::Whitespace || t.type == T::End) continue;
    if (t.type == T::Comma) {
      out.emplace_back();
      continue;
    }
    if (t.type == T::Function) {
      // Nested calls and bare "(" raise the depth and ")" lowers it, so j stops one past the ")"
      // that closes this call.
      std::size_t depth = 1, j = i + 1;
      for (; j < tokens.size() && depth > 0; ++j) {
        if (tokens[j].type == T::Function || tokens[j].type == T::OpenParen) ++depth;
        if (tokens[j].type == T::CloseParen) --depth;
      }
      // A call still open at the end of the text fails the whole list.
      if (depth != 0) return false;
      out.back().parts.push_back({i, j});
      // The loop's ++i then lands on the first token after the ")".
      i = j - 1;
      continue;
    }
    if (t.type != T::Ident && t.type != T::Dimension && t.type != T::Number &&
        t.type != T::String) {
      return false;
    }
    out.back().parts.push_back({i, i + 1});
  }
  for (const Item& item : out) {
    // Empty text, a leading or trailing comma, or ",," all leave an item with no parts, which
    // fails the list.
    if (item.parts.empty()) return false;
  }
  return true;
}

// A time in seconds from one token. "250ms" gives 0.25 and "2S" gives 2, since units ignore case.
// A bare 0 counts as 0s, and any other number without a unit is refused. The clamp to ±1e30 keeps
// the cast to float finite.
std::optional<float> timeOf(const Token& t) {
  if (!std::isfinite(t.number)) return std::nullopt;
  const double n = std::clamp(t.number, -1e30, 1e30);
  if (t.type == T::Number && n == 0) return 0.0f;
  if (t.type != T::Dimension) return std::nullopt;
  const String unit = StringUtilities::ToLower(t.text);
  if (unit == "s") return static_cast<float>(n);
  if (unit == "ms") return static_cast<float>(n / 1000);
  return std::nullopt;
}

// The numbers inside a call's parentheses, or nothing when any argument is not one number.
std::optional<std::vector<double>> numbersIn(const std::vector<Token>& tokens, std::size_t first,
                                             std::size_t last) {
  // Arguments must alternate as number, comma, number. Starting at first + 1 skips the call's name
  // token, and stopping at last - 1 leaves out its ")". "(0.1, 0.2)" gives {0.1, 0.2}, while "(1
  // 2)" gives nothing.
  std::vector<double> out;
  bool expectNumber = true;
  for (std::size_t i = first + 1; i + 1 < last; ++i) {
    const Token& t = tokens[i];
    if (t.type == T::Whitespace) continue;
    if (t.type == T::Comma && !expectNumber) {
      expectNumber = true;
      continue;
    }
    if (t.type != T::Number || !expectNumber || !std::isfinite(t.number)) return std::nullopt;
    out.push_back(t.number);
    expectNumber = false;
  }
  // A trailing comma fails. Empty parentheses give an empty list, which callers reject by its
  // size.
  if (expectNumber && !out.empty()) return std::nullopt;
  return out;
}

// Reads one part as a keyword or a call. A default Timing is what "ease" returns, so other results
// are that default changed.
std::optional<Timing> timingOf(const std::vector<Token>& tokens,
                               std::pair<std::size_t, std::size_t> part) {
  const Token& t = tokens[part.first];
  Timing out;
  const String name = StringUtilities::ToLower(t.text);
  if (t.type == T::Ident) {
    const auto bezier = [&](float x1, float y1, float x2, float y2) {
      out.x1 = x1, out.y1 = y1, out.x2 = x2, out.y2 = y2;
    };
    if (name == "ease") return out;
    if (name == "linear")
      bezier(0, 0, 1, 1);
    else if (name == "ease-in")
      bezier(0.42f, 0, 1, 1);
    else if (name == "ease-out")
      bezier(0, 0, 0.58f, 1);
    else if (name == "ease-in-out")
      bezier(0.42f, 0, 0.58f, 1);
    else if (name == "step-start")
      out.steps = true, out.jump_start = true, out.jump_end = false;
    else if (name == "step-end")
      out.steps = true;
    else
      return std::nullopt;
    return out;
  }
  if (t.type != T::Function) return std::nullopt;
  if (name == "cubic-bezier") {
    const auto n = numbersIn(tokens, part.first, part.second);
    // Both x controls must lie in 0..1 so that x rises with s, which the bisection in Ease relies
    // on. The y controls may overshoot but are clamped to ±1e6.
    if (!n || n->size() != 4 || (*n)[0] < 0 || (*n)[0] > 1 || (*n)[2] < 0 || (*n)[2] > 1)
      return std::nullopt;
    out.x1 = static_cast<float>((*n)[0]);
    out.y1 = static_cast<float>(std::clamp((*n)[1], -1e6, 1e6));
    out.x2 = static_cast<float>((*n)[2]);
    out.y2 = static_cast<float>(std::clamp((*n)[3], -1e6, 1e6));
    return out;
  }
  if (name != "steps") return std::nullopt;
  // steps(n) or steps(n, position).
  std::size_t i = part.first + 1;
  while (i < part.second && tokens[i].type == T::Whitespace) ++i;
  // The step count must be a whole number from 1 to 1e6.
  if (i >= part.second || tokens[i].type != T::Number || !tokens[i].integer ||
      tokens[i].number < 1 || tokens[i].number > 1e6) {
    return std::nullopt;
  }
  out.steps = true;
  out.count = static_cast<std::int32_t>(tokens[i].number);
  ++i;
  while (i < part.second && tokens[i].type == T::Whitespace) ++i;
  if (i < part.second && tokens[i].type == T::Comma) {
    ++i;
    while (i < part.second && tokens[i].type == T::Whitespace) ++i;
    if (i >= part.second || tokens[i].type != T::Ident) return std::nullopt;
    const String position = StringUtilities::ToLower(tokens[i].text);
    // Positions are compared in lower case. "start" is the same as "jump-start", and "end" or
    // "jump-end" leaves the defaults as they are.
    if (position == "jump-start" || position == "start") {
      out.jump_start = true, out.jump_end = false;
    } else if (position == "jump-both") {
      out.jump_start = true;
    } else if (position == "jump-none") {
      out.jump_end = false;
      // With jump-none, Ease divides by count - 1 jumps, so steps(1, jump-none) would have none
      // and is refused.
      if (out.count < 2) return std::nullopt;
    } else if (position != "jump-end" && position != "end") {
      return std::nullopt;
    }
    ++i;
    while (i < part.second && tokens[i].type == T::Whitespace) ++i;
  }
  // The ")" must follow at once: "steps(3, end x)" or "steps(3,)" fail here or above.
  if (i + 1 != part.second) return std::nullopt;
  return out;
}

String spell(const std::vector<Token>& tokens, std::pair<std::size_t, std::size_t> part) {
  return Css::Spell(tokens, part.first, part.second);
}

// The comparison keeps case, so callers pass keywords already lowered.
bool keywordIn(const String& k, std::initializer_list<const char*> set) {
  for (const char* s : set) {
    if (k == s) return true;
  }
  return false;
}

// Joins lists' items with ", ".
void append(String& list, const String& item) {
  // Example: appending "b" to "a" gives "a, b", and appending to an empty list gives just "b".
  if (!list.empty()) list += ", ";
  list += item;
}

// A transition or animation list in its longhands: every item read with `read`, which gives
// the item's parts by longhand index, or false.
template <std::size_t N, typename Read>
bool expand(const String& text, String (&out)[N], Read read) {
  // Example: "opacity 1s, transform 2s ease-in" fills the transition longhands with "opacity,
  // transform", "1s, 2s", "ease, ease-in" and "0s, 0s". When a later item fails, out still holds
  // the items read before it.
  const std::vector<Token> tokens = Css::Tokenize(text, {1, 1});
  std::vector<Item> items;
  if (!itemsOf(tokens, items)) return false;
  for (String& s : out) s.clear();
  for (const Item& item : items) {
    std::vector<String> parts(N);
    if (!read(tokens, item, parts)) return false;
    for (std::size_t i = 0; i < N; ++i) append(out[i], parts[i]);
  }
  return true;
}

// The longhands' lists, each item as text, a missing list as one default.
std::vector<String> listOf(const String& text, const char* otherwise) {
  // Each item's parts are spelled again and joined by single spaces. Empty or unreadable text
  // gives the single default, so callers can always index the list modulo its size.
  std::vector<String> out;
  const std::vector<Token> tokens = Css::Tokenize(text, {1, 1});
  std::vector<Item> items;
  if (!text.empty() && itemsOf(tokens, items)) {
    for (const Item& item : items) {
      String s;
      for (const auto& part : item.parts) {
        if (!s.empty()) s += ' ';
        s += spell(tokens, part);
      }
      out.push_back(s);
    }
  }
  if (out.empty()) out.push_back(otherwise);
  return out;
}

// Only the first token that is not whitespace counts. Anything that is not a time, or no token at
// all, gives 0. For example, "0.5s" gives 0.5.
float seconds(const String& text) {
  const std::vector<Token> tokens = Css::Tokenize(text, {1, 1});
  for (const Token& t : tokens) {
    if (t.type == T::Whitespace) continue;
    if (const auto s = timeOf(t)) return *s;
    return 0;
  }
  return 0;
}

// Only text of exactly one item with one part is read; anything else falls back to the default
// Timing, which is ease.
Timing timing(const String& text) {
  const std::vector<Token> tokens = Css::Tokenize(text, {1, 1});
  std::vector<Item> items;
  if (itemsOf(tokens, items) && items.size() == 1 && items[0].parts.size() == 1) {
    if (const auto t = timingOf(tokens, items[0].parts[0])) return *t;
  }
  return {};
}

// t is not limited to 0..1: an eased value that overshoots gives a result past b.
double lerp(double a, double b, float t) {
  return a + (b - a) * static_cast<double>(t);
}

// Two texts of the same tokens but their numbers, met part way number by number.
std::optional<String> betweenTexts(const String& a, const String& b, float t) {
  const std::vector<Token> ta = Css::Tokenize(a, {1, 1}), tb = Css::Tokenize(b, {1, 1});
  std::vector<const Token*> ma, mb;
  for (const Token& x : ta) {
    if (x.type != T::Whitespace) ma.push_back(&x);
  }
  for (const Token& x : tb) {
    if (x.type != T::Whitespace) mb.push_back(&x);
  }
  if (ma.size() != mb.size()) return std::nullopt;
  String out;
  for (std::size_t i = 0; i < ma.size(); ++i) {
    const Token& x = *ma[i];
    const Token& y = *mb[i];
    if (x.type != y.type) return std::nullopt;
    const bool number = x.type == T::Number || x.type == T::Percentage || x.type == T::Dimension;
    if (x.type == T::Dimension &&
        StringUtilities::ToLower(x.text) != StringUtilities::ToLower(y.text))
      return std::nullopt;
    if (!number && x.text != y.text) return std::nullopt;
    // Tokens are joined by single spaces, except before a comma or a ")".
    if (!out.empty() && x.type != T::Comma && x.type != T::CloseParen) out += ' ';
    if (number) {
      const double v =
          lerp(std::clamp(x.number, -1e30, 1e30), std::clamp(y.number, -1e30, 1e30), t);
      char buffer[64];
      std::snprintf(buffer, sizeof buffer, "%.9g", std::isfinite(v) ? v : 0.0);
      out += buffer;
      if (x.type == T::Percentage) out += '%';
      if (x.type == T::Dimension) out += x.text;
    } else if (x.type == T::Function) {
      out += x.text + "(";
    } else if (x.type == T::Hash) {
      out += "#" + x.text;
    } else if (x.type == T::String) {
      out += "\"" + x.text + "\"";
    } else {
      // Any other token is spelled from a's tokens, with its index found from the pointer's offset
      // into ta.
      out += Css::Spell(ta, static_cast<std::size_t>(&x - ta.data()),
                        static_cast<std::size_t>(&x - ta.data()) + 1);
    }
  }
  return out;
}

// The value `t` of the way from `a` to `b`: numbers, lengths of one unit and colours part
// way; texts of one shape number by number; transforms of other shapes taken apart and met
// part by part; visibility shown all the way when either end shows; anything else flips half
// way.
Value between(PropertyId id, const Value& a, const Value& b, float t, Vector2f size,
              const Effects::Units& units) {
  // Visibility is shown for the whole of the way when either end is visible, and only the ends
  // themselves give the other value exactly. Example: from hidden to visible at t = 0.1 gives
  // visible.
  if (id == PropertyId::Visibility && a.kind == Value::Kind::Keyword &&
      b.kind == Value::Kind::Keyword && (a.text == "visible" || b.text == "visible")) {
    if (t <= 0) return a;
    if (t >= 1) return b;
    return a.text == "visible" ? a : b;
  }
  if (a.kind == b.kind) {
    // Lengths blend only in the same unit: 10px to 20px at t = 0.25 gives 12.5px. Mixed units fall
    // through to the half-way flip.
    if (a.kind == Value::Kind::Number || (a.kind == Value::Kind::Length && a.unit == b.unit)) {
      Value v = a;
      v.number = static_cast<float>(lerp(a.number, b.number, t));
      return v;
    }
    if (a.kind == Value::Kind::Colour) {
      Value v = a;
      const auto channel = [&](byte x, byte y) {
        // Each channel is rounded and clamped to 0..255, because an overshooting Bézier can push t
        // outside 0..1.
        return static_cast<byte>(std::clamp(std::lround(lerp(x, y, t)), 0l, 255l));
      };
      v.colour = {channel(a.colour.red, b.colour.red), channel(a.colour.green, b.colour.green),
                  channel(a.colour.blue, b.colour.blue), channel(a.colour.alpha, b.colour.alpha)};
      return v;
    }
    if (a.kind == Value::Kind::Text) {
      // An empty text is a transform of none, as initialOf gives it. Texts of one shape are
      // blended first; only when that fails are transforms met through their matrices.
      if (!a.text.empty() && !b.text.empty()) {
        if (auto text = betweenTexts(a.text, b.text, t)) {
          Value v = a;
          v.text = *text;
          return v;
        }
      }
      if (id == PropertyId::Transform) {
        Matrix4f ma, mb;
        // Each end is converted by InPixels with the element's units and then turned into a
        // matrix. If either end fails, the code falls through to the flip at t = 0.5.
        if (Effects::Transform(a.text.empty() ? "none" : Effects::InPixels(a.text, units), size,
                               ma) &&
            Effects::Transform(b.text.empty() ? "none" : Effects::InPixels(b.text, units), size,
                               mb)) {
          Matrix4f m;
          // Taken apart and met part by part; a matrix that cannot be flips half way.
          if (!Effects::Blend(ma, mb, t, m)) return t < 0.5f ? a : b;
          String text = "matrix3d(";
          for (int i = 0; i < 16; ++i) {
            char buffer[64];
            const double value = m.values[i];
            // The sixteen entries are written comma-separated in the order of m.values.
            std::snprintf(buffer, sizeof buffer, "%s%.9g", i == 0 ? "" : ",", value);
            text += buffer;
          }
          Value v = a;
          v.text = text + ")";
          return v;
        }
      }
    }
  }
  // Values of different kinds, keywords, or blends that fail show a until t reaches 0.5 and b from
  // then on.
  return t < 0.5f ? a : b;
}

// The ids a transition-property name covers ("all": every one that moves part way).
std::vector<PropertyId> idsOf(const String& name) {
  // "all" lists every id, including ones that cannot move; Step filters those out with
  // movesPartWay. Any other name gives whatever LonghandsOf returns, and an unknown name gives
  // none.
  std::vector<PropertyId> out;
  if (name == "all") {
    for (int i = 0; i < static_cast<int>(PropertyId::Count); ++i)
      out.push_back(static_cast<PropertyId>(i));
    return out;
  }
  for (PropertyId id : LonghandsOf(name)) out.push_back(id);
  return out;
}

// Whether a value of `id` transitions: lengths, numbers, colours, effect texts, and the one
// keyword property that moves, visibility.
bool movesPartWay(PropertyId id, const Value& v) {
  // Every text counts as moving here. Whether it really blends is decided later in between, which
  // flips texts it cannot meet.
  return v.kind == Value::Kind::Length || v.kind == Value::Kind::Number ||
         v.kind == Value::Kind::Colour || v.kind == Value::Kind::Text ||
         (id == PropertyId::Visibility && v.kind == Value::Kind::Keyword);
}

// The value a property has when nothing declares it, for those that move from it: no
// transform, full opacity, a transparent background. False for the others.
bool initialOf(PropertyId id, Value& out) {
  // A transform starts as an empty text, which between reads as none.
  out = Value();
  switch (id) {
    case PropertyId::Transform:
      out.kind = Value::Kind::Text;
      return true;
    case PropertyId::Opacity:
      out.kind = Value::Kind::Number;
      out.number = 1;
      return true;
    case PropertyId::BackgroundColor:
      out.kind = Value::Kind::Colour;
      out.colour = {0, 0, 0, 0};
      return true;
    default:
      return false;
  }
}

// The last value declared for each property, in cascade order.
const Declaration* winner(const Vector<const Declaration*>& declarations, PropertyId id) {
  // The last match wins, so a later entry outranks an earlier one. Step relies on this when it
  // appends its overlay. Gives null when nothing declares the id.
  const Declaration* out = nullptr;
  for (const Declaration* d : declarations) {
    if (d->id == id) out = d;
  }
  return out;
}

// An undeclared property gives empty text, which listOf turns into its default.
String winnerText(const Vector<const Declaration*>& declarations, PropertyId id) {
  const Declaration* d = winner(declarations, id);
  return d != nullptr ? d->value.text : String();
}

// Where an animation stands at `now`: the progress in its cycle (direction applied), or none
// while it shows nothing; `done` once it has finished.
std::optional<float> progressOf(const Animation& a, double now, bool& done) {
  // While paused, the clock is frozen at paused_at. The direction codes are 1 for reverse, 2 for
  // alternate and 3 for alternate-reverse; with alternate, odd cycles run backwards.
  done = false;
  const double clock = a.paused ? a.paused_at : now;
  const double elapsed = clock - a.start - a.delay;
  const auto directed = [&](double cycle, double local) {
    const bool odd = static_cast<std::int64_t>(std::fmod(cycle, 2.0)) != 0;
    bool reverse = a.direction == 1 || (a.direction == 2 && odd) || (a.direction == 3 && !odd);
    return static_cast<float>(reverse ? 1 - local : local);
  };
  if (elapsed < 0) {
    // During the delay nothing shows unless the fill mode is backwards. In that case the first
    // cycle's start shows, which is 1 when the animation is reversed.
    if (!a.fill_backwards) return std::nullopt;
    return directed(0, 0);
  }
  const double total = a.duration * static_cast<double>(a.iterations);
  // A duration that is not above 0, including NaN, ends the animation at once. Infinite iterations
  // make total infinite, so such an animation never ends here.
  if (!(a.duration > 0) || (std::isfinite(total) && elapsed >= total)) {
    done = true;
    if (!a.fill_forwards) return std::nullopt;
    // Example: 2.5 alternate iterations give directed(2, 0.5), so 0.5 shows. Two alternate
    // iterations give directed(1, 1), and that odd cycle reversed shows 0. With infinite
    // iterations and a zero duration, one cycle is assumed.
    const double iterations = std::isfinite(a.iterations) ? a.iterations : 1;
    const double whole = std::floor(iterations);
    const double rest = iterations - whole;
    // Ending on a whole cycle shows that cycle's end.
    if (rest == 0 && whole > 0) return directed(whole - 1, 1);
    return directed(whole, rest);
  }
  double position = elapsed / a.duration;
  // A cycle too short to count in: its start shows.
  if (!std::isfinite(position) || position > 1e15) position = 0;
  // Example: 2.5s into a 1s cycle gives cycle 2 at local position 0.5.
  const double cycle = std::floor(position);
  return directed(cycle, position - cycle);
}

}  // namespace

// p is clamped to 0..1, and NaN becomes 0. For steps(4) at p = 0.3, floor(1.2) = 1 gives 0.25.
// With jump-both, jumps is 5 and the step is 2, giving 0.4. With jump-none, jumps is 3, the step
// is 1, and p = 1 gives 1.
float Ease(const Timing& timing, float p) {
  if (!(p > 0)) p = 0;
  if (p > 1) p = 1;
  if (timing.steps) {
    // The steps taken by p, counting a jump at the start and one at the end as the position says.
    const int jumps = timing.count + (timing.jump_start ? 1 : 0) + (timing.jump_end ? 0 : -1);
    double step = std::floor(static_cast<double>(p) * timing.count);
    if (timing.jump_start) step += 1;
    if (p >= 1 && !timing.jump_end) step = jumps;
    // max(1, jumps) guards the division, and the clamp keeps a jump at the start from passing 1.
    return static_cast<float>(std::clamp(step / std::max(1, jumps), 0.0, 1.0));
  }
  // The Bézier's x(s) = p solved by bisection (x rises with s for control x in 0..1).
  const auto curve = [](double a, double b, double s) {
    const double r = 1 - s;
    return 3 * r * r * s * a + 3 * r * s * s * b + s * s * s;
  };
  double lo = 0, hi = 1, s = p;
  // Forty halvings narrow s to about 1e-12, which is well past float precision.
  for (int i = 0; i < 40; ++i) {
    s = (lo + hi) / 2;
    if (curve(timing.x1, timing.x2, s) < p) {
      lo = s;
    } else {
      hi = s;
    }
  }
  return static_cast<float>(curve(timing.y1, timing.y2, (lo + hi) / 2));
}

// Fills property, duration, timing and delay, in that order. Within an item, the first time is the
// duration and the second the delay. A negative duration fails. Because timing keywords are tried
// before names, "ease" can never be a property name. Example: "opacity 2s 1s" gives opacity, 2s,
// ease, 1s.
bool ExpandTransition(const String& text, String (&out)[4]) {
  return expand(text, out,
                [](const std::vector<Token>& tokens, const Item& item, std::vector<String>& parts) {
                  int times = 0;
                  bool named = false, timed = false;
                  parts[0] = "all";
                  parts[1] = "0s";
                  parts[3] = "0s";
                  parts[2] = "ease";
                  for (const auto& part : item.parts) {
                    const Token& t = tokens[part.first];
                    // Only a single token counts as a time, and only two of them. A third time
                    // matches no branch and fails the list.
                    if (const auto s = timeOf(t); s && part.second == part.first + 1 && times < 2) {
                      if (times == 0 && *s < 0) return false;
                      parts[times == 0 ? 1 : 3] = spell(tokens, part);
                      ++times;
                    } else if (const auto timing = timingOf(tokens, part); timing && !timed) {
                      parts[2] = spell(tokens, part);
                      timed = true;
                    } else if (t.type == T::Ident && !named) {
                      parts[0] = StringUtilities::ToLower(t.text);
                      if (parts[0] != "all" && parts[0] != "none" && LonghandsOf(parts[0]).empty())
                        return false;
                      named = true;
                    } else {
                      return false;
                    }
                  }
                  return true;
                });
}

// Fills name, duration, timing, delay, iteration count, direction, fill mode and play state. A
// part takes the first free slot it fits, tried in that order, so a name comes last. A bare 0 is
// read as a time before it can be a count, and a name spelled like a keyword fills the keyword's
// slot first.
bool ExpandAnimation(const String& text, String (&out)[8]) {
  return expand(
      text, out,
      [](const std::vector<Token>& tokens, const Item& item, std::vector<String>& parts) {
        int times = 0;
        bool named = false, timed = false, counted = false, directed = false, filled = false,
             played = false;
        parts[0] = "none";
        parts[1] = "0s";
        parts[3] = "0s";
        parts[2] = "ease";
        parts[4] = "1";
        parts[5] = "normal";
        parts[6] = "none";
        parts[7] = "running";
        for (const auto& part : item.parts) {
          const Token& t = tokens[part.first];
          const String k = t.type == T::Ident ? StringUtilities::ToLower(t.text) : String();
          if (const auto s = timeOf(t); s && part.second == part.first + 1 && times < 2) {
            if (times == 0 && *s < 0) return false;
            parts[times == 0 ? 1 : 3] = spell(tokens, part);
            ++times;
          } else if (const auto timing = timingOf(tokens, part); timing && !timed) {
            parts[2] = spell(tokens, part);
            timed = true;
          } else if (!counted &&
                     ((t.type == T::Number && t.number >= 0 && std::isfinite(t.number)) ||
                      k == "infinite")) {
            parts[4] = spell(tokens, part);
            counted = true;
          } else if (!directed &&
                     keywordIn(k, {"normal", "reverse", "alternate", "alternate-reverse"})) {
            parts[5] = k;
            directed = true;
          } else if (!filled && keywordIn(k, {"forwards", "backwards", "both"})) {
            parts[6] = k;
            filled = true;
          } else if (!played && keywordIn(k, {"running", "paused"})) {
            parts[7] = k;
            played = true;
          } else if (!named && (t.type == T::Ident || t.type == T::String)) {
            // The name keeps its case, while the keywords above are lowered.
            parts[0] = t.type == T::String ? t.text : t.text;
            named = true;
          } else {
            return false;
          }
        }
        return true;
      });
}

// Checks a list for one longhand: every item must be a single part that fits that longhand.
// Durations must not be negative, but delays may be. Ids without a case are refused.
bool ReadsAs(PropertyId id, const String& text) {
  const std::vector<Token> tokens = Css::Tokenize(text, {1, 1});
  std::vector<Item> items;
  if (!itemsOf(tokens, items)) return false;
  for (const Item& item : items) {
    if (item.parts.size() != 1 && id != PropertyId::AnimationName) return false;
    const auto part = item.parts[0];
    const Token& t = tokens[part.first];
    const String k = t.type == T::Ident ? StringUtilities::ToLower(t.text) : String();
    bool ok = false;
    switch (id) {
      case PropertyId::TransitionProperty:
        ok = t.type == T::Ident && (k == "all" || k == "none" || !LonghandsOf(k).empty());
        break;
      case PropertyId::TransitionDuration:
      case PropertyId::TransitionDelay:
      case PropertyId::AnimationDuration:
      case PropertyId::AnimationDelay: {
        const auto s = part.second == part.first + 1 ? timeOf(t) : std::nullopt;
        ok =
            s && (*s >= 0 || id == PropertyId::TransitionDelay || id == PropertyId::AnimationDelay);
        break;
      }
      case PropertyId::TransitionTimingFunction:
      case PropertyId::AnimationTimingFunction:
        ok = timingOf(tokens, part).has_value();
        break;
      case PropertyId::AnimationName:
        ok = item.parts.size() == 1 && (t.type == T::Ident || t.type == T::String);
        break;
      case PropertyId::AnimationIterationCount:
        ok = (t.type == T::Number && t.number >= 0 && std::isfinite(t.number)) || k == "infinite";
        break;
      case PropertyId::AnimationDirection:
        ok = keywordIn(k, {"normal", "reverse", "alternate", "alternate-reverse"});
        break;
      case PropertyId::AnimationFillMode:
        ok = keywordIn(k, {"none", "forwards", "backwards", "both"});
        break;
      case PropertyId::AnimationPlayState:
        ok = keywordIn(k, {"running", "paused"});
        break;
      default:
        break;
    }
    if (!ok) return false;
  }
  return true;
}

// Rebuilds the element's motion overlay for time now and appends pointers into s.overlay to
// declarations. Those pointers stay valid only until the next Step clears the overlay. allowed is
// a budget shared by the caller: each new transition or animation spends one. Units come from the
// element's font size, the context's density and viewport, and the document root's font size.
void Step(Element& element, Vector<const Declaration*>& declarations, double now, int& allowed) {
  State& s = element.state.motion;
  if (!std::isfinite(now)) now = 0;
  s.overlay.clear();
  s.running = false;
  const Vector2f size = element.state.box.size;
  Effects::Units units;
  units.em = element.state.computed.font_size;
  if (const Context* context = element.GetContext()) {
    units.dp = context->GetDensityIndependentPixelRatio();
    const Vector2i d = context->GetDimensions();
    units.viewport = {static_cast<float>(d.x), static_cast<float>(d.y)};
  }
  if (const Element* root = element.GetOwnerDocument()) units.rem = root->state.computed.font_size;

  // Transitions: a value the cascade now gives differently moves there from what was shown.
  const auto list = [&](PropertyId id, const char* otherwise) {
    return listOf(winnerText(declarations, id), otherwise);
  };
  // The lists are cycled by index: "opacity, transform" with durations "1s" gives both properties
  // 1s.
  const std::vector<String> properties = list(PropertyId::TransitionProperty, "all");
  const std::vector<String> durations = list(PropertyId::TransitionDuration, "0s");
  const std::vector<String> timings = list(PropertyId::TransitionTimingFunction, "ease");
  const std::vector<String> delays = list(PropertyId::TransitionDelay, "0s");
  const bool anyTransition = winner(declarations, PropertyId::TransitionProperty) != nullptr ||
                             winner(declarations, PropertyId::TransitionDuration) != nullptr;
  std::map<PropertyId, Value> declared;
  // When nothing declares a transition and nothing is remembered from before, this whole pass is
  // skipped.
  if (anyTransition || !s.transitions.empty() || !s.declared.empty()) {
    for (std::size_t i = 0; i < properties.size(); ++i) {
      const float duration = seconds(durations[i % durations.size()]);
      const float delay = seconds(delays[i % delays.size()]);
      if (properties[i] == "none") continue;
      for (PropertyId id : idsOf(properties[i])) {
        // "all" covers these two longhands too, and they must not transition themselves.
        if (id == PropertyId::TransitionProperty || id == PropertyId::TransitionDuration) continue;
        const Declaration* d = winner(declarations, id);
        // Undeclared, a property with an initial value that moves transitions from and to it.
        Value initial;
        const Value* value = d != nullptr ? &d->value : initialOf(id, initial) ? &initial : nullptr;
        if (value == nullptr || !movesPartWay(id, *value)) continue;
        // Every moving value is recorded so the next Step can see what changed.
        declared[id] = *value;
        const auto before = s.declared.find(id);
        // A property seen for the first time, or unchanged, does not start a transition. The first
        // Step for an element therefore never transitions.
        if (before == s.declared.end() || before->second == *value) continue;
        // From what shows now: a running transition's value, else the value declared before.
        Value from = before->second;
        // An interrupted transition starts again from the value it shows now, not from its old
        // target.
        for (const Transition& t : s.transitions) {
          if (t.id != id) continue;
          const double p = t.duration > 0 ? (now - t.start) / t.duration : 1;
          from = between(id, t.from, t.to,
                         Ease(t.timing, static_cast<float>(std::clamp(p, 0.0, 1.0))), size, units);
        }
        std::erase_if(s.transitions, [&](const Transition& t) { return t.id == id; });
        // A negative delay shortens the run. Duration 1s with delay -0.4s starts 40% of the way
        // through, while -1s starts nothing. With the budget spent, the property jumps to its new
        // value.
        if (!(duration + std::min(delay, 0.0f) > 0) || allowed <= 0) continue;
        --allowed;
        s.transitions.push_back(
            {id, from, *value, now + delay, duration, timing(timings[i % timings.size()])});
      }
    }
  }
  // Properties no longer listed for transition drop out here, and their transitions are removed
  // just below.
  s.declared = std::move(declared);
  std::erase_if(s.transitions, [&](const Transition& t) {
    // This also removes transitions that are finished, since now >= start + duration.
    return !(now < t.start + t.duration) || s.declared.count(t.id) == 0;
  });
  Vector<Declaration> moving;
  for (const Transition& t : s.transitions) {
    // duration is above 0 for every kept transition. During a positive delay p is negative and
    // clamps to 0, so the start value shows.
    const double p = (now - t.start) / t.duration;
    const float eased = Ease(t.timing, static_cast<float>(std::clamp(p, 0.0, 1.0)));
    moving.push_back({t.id, between(t.id, t.from, t.to, eased, size, units), false});
    s.running = true;
  }

  // Animations: started when their names change, then read from their keyframes.
  String key;
  // The key joins seven longhands' texts, each ended by a newline. The play state is left out, so
  // pausing or resuming does not restart anything.
  for (PropertyId id : {PropertyId::AnimationName, PropertyId::AnimationDuration,
                        PropertyId::AnimationTimingFunction, PropertyId::AnimationDelay,
                        PropertyId::AnimationIterationCount, PropertyId::AnimationDirection,
                        PropertyId::AnimationFillMode}) {
    key += winnerText(declarations, id);
    key += '\n';
  }
  const std::vector<String> playStates = list(PropertyId::AnimationPlayState, "running");
  // Any change to these longhands restarts every animation from now.
  if (key != s.animation_key) {
    s.animation_key = key;
    s.animations.clear();
    const std::vector<String> names = list(PropertyId::AnimationName, "none");
    const std::vector<String> aDurations = list(PropertyId::AnimationDuration, "0s");
    const std::vector<String> aTimings = list(PropertyId::AnimationTimingFunction, "ease");
    const std::vector<String> aDelays = list(PropertyId::AnimationDelay, "0s");
    const std::vector<String> counts = list(PropertyId::AnimationIterationCount, "1");
    const std::vector<String> directions = list(PropertyId::AnimationDirection, "normal");
    const std::vector<String> fills = list(PropertyId::AnimationFillMode, "none");
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] == "none") continue;
      Animation a;
      a.name = names[i];
      a.start = now;
      a.duration = seconds(aDurations[i % aDurations.size()]);
      a.delay = seconds(aDelays[i % aDelays.size()]);
      a.timing = timing(aTimings[i % aTimings.size()]);
      const String& count = counts[i % counts.size()];
      double n = 1;
      // "infinite" gives an endless count. A number that ReadNumber accepts, non-negative and
      // finite, is capped at 1e9. Anything else counts as 1.
      a.iterations = count == "infinite" ? std::numeric_limits<float>::infinity()
                     : ReadNumber(count, n) && n >= 0 && std::isfinite(n)
                         ? static_cast<float>(std::min(n, 1e9))
                         : 1;
      const String& direction = directions[i % directions.size()];
      // The codes match the directed lambda in progressOf.
      a.direction = direction == "reverse"             ? 1
                    : direction == "alternate"         ? 2
                    : direction == "alternate-reverse" ? 3
                                                       : 0;
      const String& fill = fills[i % fills.size()];
      a.fill_backwards = fill == "backwards" || fill == "both";
      a.fill_forwards = fill == "forwards" || fill == "both";
      // Past the limit, an animation shows its end at once.
      if (allowed <= 0) {
        a.duration = 0;
      } else {
        --allowed;
      }
      s.animations.push_back(a);
    }
  }
  const ElementDocument* document = element.GetOwnerDocument();
  for (std::size_t i = 0; i < s.animations.size(); ++i) {
    Animation& a = s.animations[i];
    const bool paused = playStates[i % playStates.size()] == "paused";
    // Pausing records the time. Resuming moves the start on by the paused span: paused at 3 and
    // resumed at 5 adds 2, so progress picks up where it stopped.
    if (paused && !a.paused) a.paused_at = now;
    if (!paused && a.paused) a.start += now - a.paused_at;
    a.paused = paused;
    bool done = false;
    const std::optional<float> p = progressOf(a, now, done);
    // An animation still in its delay also counts as running, so the caller keeps stepping.
    if (!done) s.running = true;
    const Keyframes* frames =
        document != nullptr ? document->Sheet().FindKeyframes(a.name) : nullptr;
    // Nothing is shown without progress, a document, or keyframes with that name.
    if (!p || frames == nullptr || frames->frames.empty()) continue;
    // Each property between the frames that give it around p, the cascade's value standing in
    // for a missing first or last frame.
    std::vector<PropertyId> ids;
    // Properties are collected in the order the frames first name them.
    for (const Keyframe& f : frames->frames) {
      for (const Declaration& d : f.declarations) {
        if (std::find(ids.begin(), ids.end(), d.id) == ids.end()) ids.push_back(d.id);
      }
    }
    for (PropertyId id : ids) {
      std::vector<std::pair<float, Value>> stops;
      for (const Keyframe& f : frames->frames) {
        for (const Declaration& d : f.declarations) {
          if (d.id == id) stops.push_back({f.at, d.value});
        }
      }
      // The cascade's value fills in 0 and 1 when those frames are missing. Without it, a p before
      // the first stop shows the first stop's value, because local clamps to 0.
      if (const Declaration* base = winner(declarations, id)) {
        if (stops.front().first > 0) stops.insert(stops.begin(), {0.0f, base->value});
        if (stops.back().first < 1) stops.push_back({1.0f, base->value});
      }
      std::size_t lo = 0;
      for (std::size_t k = 0; k < stops.size(); ++k) {
        // lo is the last stop in frame order at or before p, or 0 when there is none.
        if (stops[k].first <= *p) lo = k;
      }
      const std::size_t hi = std::min(lo + 1, stops.size() - 1);
      const float span = stops[hi].first - stops[lo].first;
      // A zero span, at the last stop or between stops at the same offset, shows hi's value.
      // Example: stops at 0.5 and 1 with p = 0.75 give local 0.5. Timing is applied to each
      // segment separately.
      const float local = span > 0 ? std::clamp((*p - stops[lo].first) / span, 0.0f, 1.0f) : 1;
      s.overlay.push_back(
          {id, between(id, stops[lo].second, stops[hi].second, Ease(a.timing, local), size, units),
           false});
    }
  }
  // Transitions stand over animations.
  s.overlay.insert(s.overlay.end(), moving.begin(), moving.end());
  // These entries come after the cascade's, so winner picks them; transitions come last of all.
  for (const Declaration& d : s.overlay) declarations.push_back(&d);
}

}  // namespace Rml::Motion
