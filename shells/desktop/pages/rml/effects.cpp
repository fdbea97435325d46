// Gradient functions read as CSS writes them: a direction, shape or start, then colour stops
// with optional positions, which are put in order and spread out where missing before they
// reach the shader as fractions of the gradient's line, ray or turn.
#include "shells/desktop/pages/rml/effects.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <optional>

#include "shells/desktop/pages/rml/css_tokens.h"
#include "shells/desktop/pages/rml/string_utilities.h"
#include "shells/desktop/pages/rml/style.h"

namespace Rml::Effects {

namespace {

using Css::Token;
using T = Css::Token::Type;

// A token of an argument, a function call folded into one with its whole text.
struct Piece {
  // token points into a token vector the caller keeps alive; spelled is the piece's source text,
  // and for a nested call it is the call's whole text, such as rgb(0,0,255), which ParseColour
  // reads.
  const Token* token = nullptr;
  String spelled;
  // True only for an identifier equal to keyword in any case; keyword itself is given in lower
  // case.
  bool is(const char* keyword) const {
    return token->type == T::Ident && StringUtilities::ToLower(token->text) == keyword;
  }
};
using Argument = std::vector<Piece>;

// The arguments of the call `text`, split at its top-level commas; false when it is not one
// call of a function whose name is `name` on return.
bool callOf(const std::vector<Token>& tokens, String& name, std::vector<Argument>& out) {
  // Leading whitespace is skipped, and the first real token must be a Function token, whose text
  // becomes the name in lower case.
  std::size_t i = 0;
  while (i < tokens.size() && tokens[i].type == T::Whitespace) ++i;
  if (i >= tokens.size() || tokens[i].type != T::Function) return false;
  name = StringUtilities::ToLower(tokens[i].text);
  // out starts with one empty argument, so "f()" gives one empty argument, and each top-level
  // comma opens another: linear-gradient(to right, red 10%, rgb(0,0,255)) gives [to right], [red
  // 10%], [rgb(0,0,255)].
  out.assign(1, {});
  std::size_t j = i + 1;
  for (; j < tokens.size(); ++j) {
    const Token& t = tokens[j];
    if (t.type == T::CloseParen) break;
    if (t.type == T::Whitespace) continue;
    if (t.type == T::Comma) {
      out.emplace_back();
      continue;
    }
    if (t.type == T::Function || t.type == T::OpenParen) {
      // A nested call or parenthesis is folded into one piece: k runs to one past its matching
      // close, and j = k - 1 lets the loop's increment land on k. An unclosed one fails.
      std::size_t depth = 1, k = j + 1;
      for (; k < tokens.size() && depth > 0; ++k) {
        if (tokens[k].type == T::Function || tokens[k].type == T::OpenParen) ++depth;
        if (tokens[k].type == T::CloseParen) --depth;
      }
      if (depth != 0) return false;
      out.back().push_back({&t, Css::Spell(tokens, j, k)});
      j = k - 1;
      continue;
    }
    // An end, a semicolon or a broken string inside the call means the text is not a call.
    if (t.type == T::End || t.type == T::Semicolon || t.type == T::BadString) return false;
    out.back().push_back({&t, Css::Spell(tokens, j, j + 1)});
  }
  // The outer call must be closed, and only whitespace or the end may follow it.
  if (j >= tokens.size() || tokens[j].type != T::CloseParen) return false;
  for (++j; j < tokens.size(); ++j) {
    if (tokens[j].type != T::Whitespace && tokens[j].type != T::End) return false;
  }
  return true;
}

// An angle in radians: deg, rad, grad, turn, or a bare 0.
std::optional<float> angleOf(const Piece& p) {
  const Token& t = *p.token;
  if (!std::isfinite(t.number)) return std::nullopt;
  // Clamped to ±1e9 so huge inputs stay finite; only a bare number 0 is accepted without a unit.
  // For example 90deg gives π/2 ≈ 1.5708 and 0.5turn gives π.
  const double n = std::clamp(t.number, -1e9, 1e9);
  if (t.type == T::Number && n == 0) return 0.0f;
  if (t.type != T::Dimension) return std::nullopt;
  const String unit = StringUtilities::ToLower(t.text);
  if (unit == "deg") return static_cast<float>(n * std::numbers::pi / 180);
  if (unit == "rad") return static_cast<float>(n);
  if (unit == "grad") return static_cast<float>(n * std::numbers::pi / 200);
  if (unit == "turn") return static_cast<float>(n * 2 * std::numbers::pi);
  return std::nullopt;
}

// A length in pixels against `base` for percentages: px, a percentage, or a bare 0.
std::optional<float> lengthOf(const Piece& p, float base) {
  const Token& t = *p.token;
  if (!std::isfinite(t.number)) return std::nullopt;
  // Clamped to ±2^24 so the float stays finite; a percentage is of base, so 25% with base 200
  // gives 50, and callers that pass base 0 turn every percentage into 0.
  const float n = static_cast<float>(std::clamp(t.number, -16777216.0, 16777216.0));
  if (t.type == T::Number && n == 0) return 0.0f;
  if (t.type == T::Percentage) return n * base / 100;
  if (t.type == T::Dimension && StringUtilities::ToLower(t.text) == "px") return n;
  return std::nullopt;
}

// "at x y": keywords, lengths and percentages of the box; the centre when absent.
bool positionOf(const Argument& a, std::size_t from, Vector2f size, Vector2f& out) {
  // The output starts at the centre so any axis no item sets stays centred; one or two items are
  // allowed, and none or more than two fail.
  out = {size.x / 2, size.y / 2};
  std::vector<const Piece*> items;
  for (std::size_t i = from; i < a.size(); ++i) items.push_back(&a[i]);
  if (items.empty() || items.size() > 2) return false;
  bool xSet = false, ySet = false;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const Piece& p = *items[i];
    // Keywords fix their own axis whatever their place, and center leaves both axes where they
    // are.
    if (p.is("left") || p.is("right")) {
      out.x = p.is("left") ? 0 : size.x;
      xSet = true;
    } else if (p.is("top") || p.is("bottom")) {
      out.y = p.is("top") ? 0 : size.y;
      ySet = true;
    } else if (p.is("center")) {
      // Either axis: it is where it already is.
    } else {
      // A length is an x only as the first item while x is unset, otherwise a y: "right 10px"
      // gives (width, 10) and "25% bottom" gives (0.25 width, height).
      const bool asX = i == 0 && !xSet;
      const std::optional<float> l = lengthOf(p, asX ? size.x : size.y);
      if (!l) return false;
      (asX ? out.x : out.y) = *l;
      (asX ? xSet : ySet) = true;
    }
  }
  return true;
}

// The colour stops: a colour and up to two positions each, as fractions of `length` pixels
// (or of a turn for conic ones), put in order and spread out where missing.
bool stopsOf(const std::vector<Argument>& arguments, std::size_t first, float length, bool conic,
             ColorStopList& out) {
  // positions runs alongside out, one entry per stop, empty where the text gave no position.
  std::vector<std::optional<float>> positions;
  for (std::size_t i = first; i < arguments.size(); ++i) {
    const Argument& a = arguments[i];
    // Each argument is a colour followed by at most two positions, and the colour must come first.
    if (a.empty() || a.size() > 3) return false;
    Colourb colour;
    if (!ParseColour(a[0].spelled, colour)) return false;
    // A colour with two positions makes two stops of that colour, one at each, so "red 10% 30%"
    // paints a solid band; with no position or one, it makes a single stop.
    for (std::size_t k = 0; k < std::max<std::size_t>(1, a.size() - 1); ++k) {
      std::optional<float> at;
      if (k + 1 < a.size()) {
        const Piece& p = a[k + 1];
        if (conic) {
          // Conic positions are fractions of a turn (50% gives 0.5, 90deg gives 0.25); the others
          // are fractions of length, so 50px on a 200-pixel length gives 0.25, and a zero length
          // puts every position at 0.
          if (p.token->type == T::Percentage && std::isfinite(p.token->number)) {
            at = static_cast<float>(std::clamp(p.token->number, -1e9, 1e9) / 100);
          } else if (const auto angle = angleOf(p)) {
            at = *angle / (2 * std::numbers::pi_v<float>);
          }
        } else if (const auto l = lengthOf(p, length)) {
          at = length > 0 ? *l / length : 0;
        }
        if (!at) return false;
      }
      // Stops past kMaxColourStops are dropped, but later arguments are still read and can still
      // fail.
      if (static_cast<int>(out.size()) >= kMaxColourStops) break;
      out.push_back({colour.ToPremultiplied(), {}});
      positions.push_back(at);
    }
  }
  // A single stop is accepted as it stands, with no position set; no stops at all fails.
  if (out.size() < 2) return out.size() == 1;
  // Missing ends default to 0 at the start and 1 at the end.
  if (!positions.front()) positions.front() = 0.0f;
  if (!positions.back()) positions.back() = 1.0f;
  // Each set position is raised to at least the largest before it, so [0.5, 0.2] becomes [0.5,
  // 0.5].
  float most = *positions.front();
  for (auto& p : positions) {
    if (p) {
      p = std::max(*p, most);
      most = *p;
    }
  }
  // Each run of missing positions is spread evenly between its set neighbours; the search always
  // stops because the last entry is set. For [0, -, -, 0.9] the run gets 0.3 and 0.6.
  for (std::size_t i = 1; i < positions.size(); ++i) {
    if (positions[i]) continue;
    std::size_t j = i;
    while (!positions[j]) ++j;
    const float a = *positions[i - 1], b = *positions[j];
    for (std::size_t k = i; k < j; ++k) {
      positions[k] = a + (b - a) * static_cast<float>(k - i + 1) / static_cast<float>(j - i + 1);
    }
  }
  // Positions are handed on as plain numbers, the fractions worked out above.
  for (std::size_t i = 0; i < out.size(); ++i) out[i].position = {*positions[i], Unit::NUMBER};
  return true;
}

bool linear(const std::vector<Argument>& arguments, Vector2f size, Dictionary& parameters) {
  // Towards the bottom unless told otherwise.
  Vector2f direction = {0, 1};
  std::size_t first = 0;
  const Argument& a = arguments[0];
  // "to" with one or two side words: dx and dy take the horizontal and vertical sign, and an
  // unknown word fails.
  if (!a.empty() && a[0].is("to")) {
    float dx = 0, dy = 0;
    for (std::size_t i = 1; i < a.size(); ++i) {
      if (a[i].is("left"))
        dx = -1;
      else if (a[i].is("right"))
        dx = 1;
      else if (a[i].is("top"))
        dy = -1;
      else if (a[i].is("bottom"))
        dy = 1;
      else
        return false;
    }
    // No side, or more than two words, fails. For a 200 by 100 box towards right bottom the
    // direction is (100, 200), about (0.447, 0.894) once normalised.
    if ((dx == 0 && dy == 0) || a.size() > 3) return false;
    // Towards a corner, the line is at right angles to the diagonal between the other two.
    direction = dx != 0 && dy != 0 ? Vector2f{dx * size.y, dy * size.x} : Vector2f{dx, dy};
    first = 1;
  } else if (a.size() == 1) {
    if (const auto angle = angleOf(a[0])) {
      direction = {std::sin(*angle), -std::cos(*angle)};
      first = 1;
    }
  }
  // A zero direction, as from a corner of a box with a zero side, fails.
  const float norm = std::hypot(direction.x, direction.y);
  if (!(norm > 0)) return false;
  direction = {direction.x / norm, direction.y / norm};
  // The line runs through the centre, long enough that its ends' perpendiculars touch corners.
  const float length = std::fabs(size.x * direction.x) + std::fabs(size.y * direction.y);
  const Vector2f c = {size.x / 2, size.y / 2};
  ColorStopList stops;
  if (!stopsOf(arguments, first, length, false, stops)) return false;
  parameters["p0"] =
      Variant(Vector2f{c.x - direction.x * length / 2, c.y - direction.y * length / 2});
  parameters["p1"] =
      Variant(Vector2f{c.x + direction.x * length / 2, c.y + direction.y * length / 2});
  parameters["color_stop_list"] = Variant(std::move(stops));
  return true;
}

bool radial(const std::vector<Argument>& arguments, Vector2f size, Dictionary& parameters) {
  const Argument& a = arguments[0];
  bool circle = false, shape = false;
  String extent = "farthest-corner";
  std::vector<float> lengths;
  Vector2f centre = {size.x / 2, size.y / 2};
  Colourb probe;
  // A first argument that starts with a colour is read as a stop, and the defaults apply:
  // farthest-corner ellipse at the centre.
  const bool firstIsStop = !a.empty() && ParseColour(a[0].spelled, probe);
  if (!firstIsStop) {
    for (std::size_t i = 0; i < a.size(); ++i) {
      const Piece& p = a[i];
      if (p.is("at")) {
        // "at" ends the shape part, and everything after it is the position.
        if (!positionOf(a, i + 1, size, centre)) return false;
        break;
      }
      if (p.is("circle") || p.is("ellipse")) {
        circle = p.is("circle");
        shape = true;
      } else if (p.is("closest-side") || p.is("farthest-side") || p.is("closest-corner") ||
                 p.is("farthest-corner")) {
        extent = StringUtilities::ToLower(p.token->text);
      } else if (const auto l = lengthOf(p, lengths.empty() ? size.x : size.y); l && *l >= 0) {
        lengths.push_back(*l);
      } else {
        return false;
      }
    }
    if (lengths.size() > 2) return false;
    // With no written shape, one length means a circle and two mean an ellipse.
    if (!shape) circle = lengths.size() == 1;
  }
  // Distances from the centre to each side, kept positive even when the centre lies outside the
  // box.
  const float left = std::fabs(centre.x), right = std::fabs(size.x - centre.x);
  const float top = std::fabs(centre.y), bottom = std::fabs(size.y - centre.y);
  Vector2f radius;
  if (lengths.size() == 2) {
    radius = {lengths[0], lengths[1]};
  } else if (lengths.size() == 1) {
    radius = {lengths[0], lengths[0]};
  } else {
    // closest takes the nearer side on each axis and farthest the farther; corner sizes reach the
    // corner.
    const bool closest = extent.rfind("closest", 0) == 0;
    const bool corner = extent.find("corner") != String::npos;
    const float rx = closest ? std::min(left, right) : std::max(left, right);
    const float ry = closest ? std::min(top, bottom) : std::max(top, bottom);
    if (circle) {
      // For a centred 200 by 100 box at farthest-corner, a circle gets hypot(100, 50) ≈ 111.8 and
      // an ellipse (100√2, 50√2) ≈ (141.4, 70.7).
      const float r = corner ? std::hypot(rx, ry) : closest ? std::min(rx, ry) : std::max(rx, ry);
      radius = {r, r};
    } else {
      // An ellipse through the corner keeps the shape of the one touching the sides.
      const float f = corner ? std::numbers::sqrt2_v<float> : 1;
      radius = {rx * f, ry * f};
    }
  }
  ColorStopList stops;
  // Stop positions are fractions of the horizontal radius.
  if (!stopsOf(arguments, firstIsStop ? 0 : 1, radius.x, false, stops)) return false;
  parameters["center"] = Variant(centre);
  parameters["radius"] = Variant(radius);
  parameters["color_stop_list"] = Variant(std::move(stops));
  return true;
}

bool conic(const std::vector<Argument>& arguments, Vector2f size, Dictionary& parameters) {
  const Argument& a = arguments[0];
  float from = 0;
  Vector2f centre = {size.x / 2, size.y / 2};
  Colourb probe;
  const bool firstIsStop = !a.empty() && ParseColour(a[0].spelled, probe);
  if (!firstIsStop) {
    for (std::size_t i = 0; i < a.size(); ++i) {
      // "from" needs an angle after it; a "from" at the end of the argument falls to the failing
      // branch.
      if (a[i].is("from") && i + 1 < a.size()) {
        const auto angle = angleOf(a[++i]);
        if (!angle) return false;
        from = *angle;
      } else if (a[i].is("at")) {
        if (!positionOf(a, i + 1, size, centre)) return false;
        break;
      } else {
        return false;
      }
    }
  }
  ColorStopList stops;
  // Length 1 with conic set makes positions fractions of a turn, counted from the start angle.
  if (!stopsOf(arguments, firstIsStop ? 0 : 1, 1, true, stops)) return false;
  parameters["center"] = Variant(centre);
  // The start angle is stored in radians.
  parameters["angle"] = Variant(from);
  parameters["color_stop_list"] = Variant(std::move(stops));
  return true;
}

// Whether the text is the keyword "none" alone.
bool isNone(const String& text) {
  // Counts tokens other than whitespace and the end; the result is true only for a single token
  // that is the identifier none, in any case.
  std::size_t n = 0;
  bool none = false;
  for (const Token& t : Css::Tokenize(text, {1, 1})) {
    if (t.type == T::Whitespace || t.type == T::End) continue;
    ++n;
    none = t.type == T::Ident && StringUtilities::ToLower(t.text) == "none";
  }
  return n == 1 && none;
}

// A filter's amount: a number or a percentage.
std::optional<float> amountOf(const Piece& p) {
  const Token& t = *p.token;
  if (!std::isfinite(t.number)) return std::nullopt;
  // A number stands as it is, and a percentage is divided by 100, so 50% gives 0.5.
  const float n = static_cast<float>(std::clamp(t.number, -1e9, 1e9));
  if (t.type == T::Number) return n;
  if (t.type == T::Percentage) return n / 100;
  return std::nullopt;
}

// The calls of a list such as "blur(2px) opacity(0.5)", each split into its arguments.
bool callsOf(const String& text, std::vector<std::pair<String, std::vector<Argument>>>& out,
             std::vector<Token>& tokens) {
  // tokens belongs to the caller because the pieces handed back point into it.
  tokens = Css::Tokenize(text, {1, 1});
  std::size_t i = 0;
  // Whitespace and ends between calls are skipped, and so is a comma once a call has been read; a
  // leading comma is not skipped and fails.
  while (i < tokens.size()) {
    // Font effects are listed with commas, filters and transforms without.
    if (tokens[i].type == T::Whitespace || tokens[i].type == T::End ||
        (tokens[i].type == T::Comma && !out.empty())) {
      ++i;
      continue;
    }
    // j moves to the close that brings depth back to 0, the end of this call; with no such close,
    // the whole list fails.
    std::size_t depth = 0, j = i;
    for (; j < tokens.size(); ++j) {
      if (tokens[j].type == T::Function || tokens[j].type == T::OpenParen) ++depth;
      if (tokens[j].type == T::CloseParen && --depth == 0) break;
    }
    if (j >= tokens.size()) return false;
    const std::vector<Token> one(tokens.begin() + static_cast<std::ptrdiff_t>(i),
                                 tokens.begin() + static_cast<std::ptrdiff_t>(j + 1));
    // The call alone is copied with one default token appended after it, because callOf checks
    // what follows the close.
    std::vector<Token> ended = one;
    ended.push_back({});
    String name;
    std::vector<Argument> arguments;
    if (!callOf(ended, name, arguments)) return false;
    // The pieces point into `ended`: spell them again against the kept tokens.
    out.push_back({name, {}});
    for (const Argument& a : arguments) {
      Argument kept;
      for (const Piece& p : a) {
        // A piece's offset in ended equals its offset from i in tokens, so it is re-pointed at
        // tokens[i + at].
        const std::size_t at = static_cast<std::size_t>(p.token - ended.data());
        kept.push_back({&tokens[i + at], p.spelled});
      }
      out.back().second.push_back(std::move(kept));
    }
    i = j + 1;
  }
  return true;
}

// A length for a font effect in whole pixels: px, dp, em or a bare 0.
std::optional<int> effectLength(const Piece& p, float dp, float em, bool negative) {
  const Token& t = *p.token;
  if (!std::isfinite(t.number)) return std::nullopt;
  // Clamped to ±1e9 before scaling; dp multiplies by the dp ratio and em by the em size, so 1.5dp
  // at a ratio of 2 is 3 pixels.
  double n = std::clamp(t.number, -1e9, 1e9);
  if (t.type == T::Dimension) {
    const String unit = StringUtilities::ToLower(t.text);
    if (unit == "dp")
      n *= dp;
    else if (unit == "em")
      n *= em;
    else if (unit != "px")
      return std::nullopt;
  } else if (t.type != T::Number || n != 0) {
    return std::nullopt;
  }
  // Negative lengths pass only when the caller allows them; the result is clamped to
  // ±kMaxFontEffectWidth and rounded.
  if (!negative && n < 0) return std::nullopt;
  return static_cast<int>(
      std::lround(std::clamp(n, -1.0 * kMaxFontEffectWidth, 1.0 * kMaxFontEffectWidth)));
}

// Coverage of a glyph read with a border: 0 outside its bitmap.
int coverage(const FontGlyph& g, int x, int y) {
  // The bitmap is read one byte per pixel with rows width bytes apart; reads outside it give 0, so
  // growth and blur can look past the glyph's edge.
  if (g.bitmap_data == nullptr || x < 0 || y < 0 || x >= g.bitmap_dimensions.x ||
      y >= g.bitmap_dimensions.y) {
    return 0;
  }
  return g
      .bitmap_data[static_cast<std::size_t>(y) * static_cast<std::size_t>(g.bitmap_dimensions.x) +
                   static_cast<std::size_t>(x)];
}

// Three box passes each way over an alpha image, in place.
void blurAlpha(std::vector<float>& a, int w, int h, int radius) {
  // A zero radius leaves the image as it is; three box passes each way come close to a Gaussian
  // blur.
  if (radius <= 0) return;
  std::vector<float> line(static_cast<std::size_t>(std::max(w, h)));
  // Each pass first copies one row or column into line, so the sums read the values from before
  // this pass. Samples past the ends count as 0 while the divisor stays 2 radius + 1, so alpha
  // fades at the image's border.
  const auto pass = [&](int count, int stride, int length, float* base) {
    for (int k = 0; k < length; ++k) line[static_cast<std::size_t>(k)] = base[k * stride];
    for (int k = 0; k < length; ++k) {
      float sum = 0;
      for (int d = -radius; d <= radius; ++d) {
        const int at = k + d;
        if (at >= 0 && at < length) sum += line[static_cast<std::size_t>(at)];
      }
      base[k * stride] = sum / static_cast<float>(2 * radius + 1);
    }
    (void)count;
  };
  for (int round = 0; round < 3; ++round) {
    // Rows are contiguous, while columns step by w.
    for (int y = 0; y < h; ++y) pass(0, 1, w, a.data() + static_cast<std::size_t>(y) * w);
    for (int x = 0; x < w; ++x) pass(0, w, h, a.data() + x);
  }
}

// One font effect: an outline grown round the glyph, then blurred, then moved.
class GlyphEffect final : public FontEffect {
 public:
  // grow is an outline radius, blur a blur width and offset a displacement, all in whole pixels.
  GlyphEffect(int grow, int blur, Vector2i offset) : grow_(grow), blur_(blur), offset_(offset) {}

  bool GetGlyphMetrics(Vector2i& origin, Vector2i& dimensions,
                       const FontGlyph& glyph) const override {
    // A glyph without a bitmap gets no effect texture.
    if (glyph.bitmap_data == nullptr) return false;
    // The texture grows by grow plus blur on every side, and its origin moves back by the same
    // amount plus the offset: grow 2 and blur 3 on a 10 by 12 glyph give 20 by 22 at the offset
    // minus 5.
    const int edge = grow_ + blur_;
    origin = {offset_.x - edge, offset_.y - edge};
    dimensions = {glyph.bitmap_dimensions.x + 2 * edge, glyph.bitmap_dimensions.y + 2 * edge};
    return true;
  }

  void GenerateGlyphTexture(byte* destination, Vector2i dimensions, int stride,
                            const FontGlyph& glyph) const override {
    const int edge = grow_ + blur_, w = dimensions.x, h = dimensions.y;
    std::vector<float> alpha(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        // Each pixel takes the largest coverage within a disc of radius grow around its place in
        // the glyph, shifted by edge; the rows stop early once full coverage is found.
        int most = 0;
        for (int dy = -grow_; dy <= grow_ && most < 255; ++dy) {
          for (int dx = -grow_; dx <= grow_; ++dx) {
            if (dx * dx + dy * dy > grow_ * grow_) continue;
            most = std::max(most, coverage(glyph, x - edge + dx, y - edge + dy));
          }
        }
        alpha[static_cast<std::size_t>(y) * w + x] = static_cast<float>(most);
      }
    }
    // The blur radius is half the width, rounded up: blur 5 gives radius 3.
    blurAlpha(alpha, w, h, (blur_ + 1) / 2);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        // The same alpha goes into all four bytes of each pixel, and rows are stride bytes apart.
        const auto a = static_cast<byte>(
            std::clamp(std::lround(alpha[static_cast<std::size_t>(y) * w + x]), 0l, 255l));
        byte* p =
            destination + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * 4;
        p[0] = p[1] = p[2] = p[3] = a;  // premultiplied white, tinted by the effect's colour
      }
    }
  }

 private:
  int grow_, blur_;
  Vector2i offset_;
};

}  // namespace

bool FontEffects(const String& text, float dp_ratio, float em, FontEffectList& out) {
  // On failure, out keeps the effects read before the bad call.
  out.clear();
  // "none" alone gives an empty list and true.
  if (isNone(text)) return true;
  std::vector<Token> tokens;
  std::vector<std::pair<String, std::vector<Argument>>> calls;
  if (!callsOf(text, calls, tokens) || calls.empty()) return false;
  for (const auto& [name, arguments] : calls) {
    // The arguments as one list, commas or not.
    std::vector<const Piece*> values;
    for (const Argument& a : arguments) {
      for (const Piece& p : a) values.push_back(&p);
    }
    Colourb colour{255, 255, 255, 255};
    std::vector<int> lengths;
    bool coloured = false;
    // All lengths come first, then at most one colour: a length after the colour, a second colour
    // or any other value fails. Negative lengths are allowed only for shadow and glow, whose
    // offsets can be negative.
    for (const Piece* p : values) {
      if (const auto l = effectLength(*p, dp_ratio, em, name == "shadow" || name == "glow")) {
        if (coloured) return false;
        lengths.push_back(*l);
      } else if (!coloured && ParseColour(p->spelled, colour)) {
        coloured = true;
      } else {
        return false;
      }
    }
    std::shared_ptr<GlyphEffect> effect;
    std::uint64_t kind = 0;
    // outline takes a width; shadow takes an x and y offset; blur takes a width; glow takes a
    // width, a blur and an optional x and y offset. Any other name or count fails.
    if (name == "outline" && lengths.size() == 1 && lengths[0] >= 0) {
      effect = std::make_shared<GlyphEffect>(lengths[0], 0, Vector2i{0, 0});
      kind = 1;
    } else if (name == "shadow" && lengths.size() == 2) {
      effect = std::make_shared<GlyphEffect>(0, 0, Vector2i{lengths[0], lengths[1]});
      kind = 2;
    } else if (name == "blur" && lengths.size() == 1 && lengths[0] >= 0) {
      effect = std::make_shared<GlyphEffect>(0, lengths[0], Vector2i{0, 0});
      kind = 3;
    } else if (name == "glow" && lengths.size() >= 2 && lengths.size() <= 4 && lengths[0] >= 0 &&
               lengths[1] >= 0) {
      effect = std::make_shared<GlyphEffect>(
          lengths[0], lengths[1],
          Vector2i{lengths.size() > 2 ? lengths[2] : 0, lengths.size() > 3 ? lengths[3] : 0});
      kind = 4;
    } else {
      return false;
    }
    // Every effect draws behind the text in its colour, which is white when none was given.
    effect->SetLayer(FontEffect::Layer::Back);
    effect->SetColour(colour);
    // Alike effects draw alike: their kind, lengths and colour name them.
    std::uint64_t fingerprint = kind;
    // Each length gets 100 added before its cast. For outline(2px) in white: 1 × 1000003 + 102 =
    // 1000105, then 1000105 × 1000003 + 0xFFFFFFFF for the colour.
    for (int l : lengths)
      fingerprint = fingerprint * 1000003u + static_cast<std::uint32_t>(l + 100);
    fingerprint =
        fingerprint * 1000003u + (static_cast<std::uint32_t>(colour.red) << 24 |
                                  static_cast<std::uint32_t>(colour.green) << 16 |
                                  static_cast<std::uint32_t>(colour.blue) << 8 | colour.alpha);
    effect->SetFingerprint(static_cast<std::size_t>(fingerprint));
    out.push_back(effect);
  }
  return true;
}

bool Filters(const String& text, std::vector<FilterCall>& out) {
  // out is cleared, and "none" alone gives no filters.
  out.clear();
  if (isNone(text)) return true;
  std::vector<Token> tokens;
  std::vector<std::pair<String, std::vector<Argument>>> calls;
  if (!callsOf(text, calls, tokens) || calls.empty()) return false;
  for (const auto& [name, arguments] : calls) {
    // Each filter takes exactly one argument, so a comma inside it fails.
    const Argument& a = arguments[0];
    if (arguments.size() != 1) return false;
    FilterCall call;
    call.name = name;
    if (name == "blur") {
      // blur's sigma is a length in which percentages read as 0; it is 0 when empty, capped at
      // kMaxSigma, and a negative value fails.
      const std::optional<float> sigma = a.empty() ? 0.0f : lengthOf(a[0], 0);
      if (a.size() > 1 || !sigma || *sigma < 0) return false;
      call.parameters["sigma"] = Variant(std::min(*sigma, kMaxSigma));
    } else if (name == "drop-shadow") {
      // drop-shadow takes two offsets and an optional blur as lengths, plus an optional colour
      // anywhere, opaque black by default; a negative blur becomes 0 instead of failing.
      std::vector<float> lengths;
      Colourb colour{0, 0, 0, 255};
      for (const Piece& p : a) {
        if (const auto l = lengthOf(p, 0)) {
          lengths.push_back(*l);
        } else if (!ParseColour(p.spelled, colour)) {
          return false;
        }
      }
      if (lengths.size() < 2 || lengths.size() > 3) return false;
      call.parameters["offset"] = Variant(Vector2f{lengths[0], lengths[1]});
      call.parameters["sigma"] =
          Variant(std::clamp(lengths.size() > 2 ? lengths[2] : 0.0f, 0.0f, kMaxSigma));
      call.parameters["color"] = Variant(colour);
    } else if (name == "hue-rotate") {
      // The angle is in radians, and 0 when empty.
      const std::optional<float> angle = a.empty() ? 0.0f : angleOf(a[0]);
      if (a.size() > 1 || !angle) return false;
      call.parameters["value"] = Variant(*angle);
    } else if (name == "opacity" || name == "brightness" || name == "contrast" ||
               name == "invert" || name == "grayscale" || name == "sepia" || name == "saturate") {
      // Amounts default to 1 when empty and fail when negative: brightness(150%) gives 1.5.
      const std::optional<float> amount = a.empty() ? 1.0f : amountOf(a[0]);
      if (a.size() > 1 || !amount || *amount < 0) return false;
      // Opacity past 1 shows the same as 1.
      call.parameters["value"] = Variant(name == "opacity" ? std::min(*amount, 1.0f) : *amount);
    } else {
      return false;
    }
    out.push_back(std::move(call));
  }
  return true;
}

bool Shadows(const String& text, std::vector<Shadow>& out) {
  out.clear();
  std::vector<Token> tokens = Css::Tokenize(text, {1, 1});
  // One call holding the whole list reads it with the same splitter as a function's arguments.
  tokens.insert(tokens.begin(), Token{T::Function, "shadows", 0, false, {}});
  // The closing parenthesis goes before the tokenizer's final token, so that token stays last.
  tokens.insert(tokens.end() - 1, Token{T::CloseParen, ")", 0, false, {}});
  String name;
  std::vector<Argument> arguments;
  if (!callOf(tokens, name, arguments)) return false;
  // "none" alone gives no shadows and true.
  if (arguments.size() == 1 && arguments[0].size() == 1 && arguments[0][0].is("none")) return true;
  for (const Argument& a : arguments) {
    std::vector<float> lengths;
    Shadow shadow;
    for (const Piece& p : a) {
      // inset may appear once; a second inset is tried as a length, then as a colour, and fails.
      if (p.is("inset") && !shadow.inset) {
        shadow.inset = true;
      } else if (const auto l = lengthOf(p, 0)) {
        lengths.push_back(*l);
      } else if (!ParseColour(p.spelled, shadow.colour)) {
        return false;
      }
    }
    // Two to four lengths: x and y offset, blur, spread. "2px 4px 6px red" gives offset (2, 4),
    // sigma 3 and spread 0.
    if (lengths.size() < 2 || lengths.size() > 4) return false;
    shadow.offset = {lengths[0], lengths[1]};
    // A negative blur fails.
    if (lengths.size() > 2 && lengths[2] < 0) return false;
    // A blur length is twice the sigma of the Gaussian it makes.
    shadow.sigma = lengths.size() > 2 ? std::min(lengths[2] / 2, kMaxSigma) : 0;
    shadow.spread = lengths.size() > 3 ? lengths[3] : 0;
    out.push_back(shadow);
  }
  return true;
}

String InPixels(const String& text, const Units& units) {
  std::vector<Token> tokens = Css::Tokenize(text, {1, 1});
  bool any = false;
  for (Token& t : tokens) {
    // Only dimensions in dp, em, rem, vw or vh are rewritten, each to px, with vw and vh as
    // hundredths of the viewport: 50vw in an 800-wide viewport gives 400px, and 2em at an em of 16
    // gives 32px.
    if (t.type != T::Dimension) continue;
    const String unit = StringUtilities::ToLower(t.text);
    double f = 0;
    if (unit == "dp")
      f = units.dp;
    else if (unit == "em")
      f = units.em;
    else if (unit == "rem")
      f = units.rem;
    else if (unit == "vw")
      f = units.viewport.x / 100.0;
    else if (unit == "vh")
      f = units.viewport.y / 100.0;
    else
      continue;
    // Products are clamped to ±1e30; a non-finite number keeps its value but still takes the px
    // unit.
    t.number = std::isfinite(t.number) ? std::clamp(t.number * f, -1e30, 1e30) : t.number;
    t.text = "px";
    any = true;
  }
  // When nothing was rewritten the text comes back untouched; otherwise it is spelled again from
  // the tokens.
  return any ? Css::Spell(tokens, 0, tokens.size()) : text;
}

// out = a b, row by column, so with column vectors b acts on a point first.
Matrix4f Multiply(const Matrix4f& a, const Matrix4f& b) {
  Matrix4f out;
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      float sum = 0;
      for (int k = 0; k < 4; ++k) sum += a(r, k) * b(k, c);
      out(r, c) = sum;
    }
  }
  return out;
}

Matrix4f Translation(float x, float y, float z) {
  Matrix4f m;
  // The translation sits in the fourth column, as column vectors need.
  m(0, 3) = x;
  m(1, 3) = y;
  m(2, 3) = z;
  return m;
}

Matrix4f Perspective(float distance) {
  Matrix4f m;
  // With column vectors this gives w' = w - z / distance; for 500 the entry is -0.002, and a
  // distance of 0 or less sets nothing.
  if (distance > 0) m(3, 2) = -1 / distance;
  return m;
}

namespace {

// A matrix taken apart: M = P T R K S, with P the perspective (identity but its last row), T
// the translation, R the rotation, K the skew (upper unit triangle) and S the scale.
struct Parts {
  // The last row of P; decompose sets its fourth entry to 1 - p·t, so the recomposed matrix has 1
  // at (3, 3).
  double perspective[4] = {0, 0, 0, 1};
  double translation[3] = {0, 0, 0};
  double scale[3] = {1, 1, 1};
  double skew[3] = {0, 0, 0};           // xy, xz, yz
  // Unit quaternion of R; decompose never makes w negative.
  double quaternion[4] = {0, 0, 0, 1};  // x, y, z, w
};

double dot3(const double* a, const double* b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

double det3(const double (&m)[3][3]) {
  return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
         m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
         m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

bool decompose(const Matrix4f& matrix, Parts& out) {
  double m[4][4];  // m[row][column]
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) m[r][c] = matrix(r, c);
  }
  for (const auto& row : m) {
    for (double v : row) {
      if (!std::isfinite(v)) return false;
    }
  }
  // The matrix is scaled so m[3][3] is 1, and a corner entry near zero fails.
  if (std::fabs(m[3][3]) < 1e-12) return false;
  const double w = matrix(3, 3);
  for (auto& row : m) {
    for (double& v : row) v /= w;
  }
  double a[3][3];
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) a[r][c] = m[r][c];
  }
  const double det = det3(a);
  // A near-singular 3 by 3 part fails, because the perspective needs its inverse.
  if (!(std::fabs(det) > 1e-12)) return false;
  // The perspective p solves p A = the last row's first three: p = last row times A's inverse.
  const double inv[3][3] = {
      {(a[1][1] * a[2][2] - a[1][2] * a[2][1]) / det, (a[0][2] * a[2][1] - a[0][1] * a[2][2]) / det,
       (a[0][1] * a[1][2] - a[0][2] * a[1][1]) / det},
      {(a[1][2] * a[2][0] - a[1][0] * a[2][2]) / det, (a[0][0] * a[2][2] - a[0][2] * a[2][0]) / det,
       (a[0][2] * a[1][0] - a[0][0] * a[1][2]) / det},
      {(a[1][0] * a[2][1] - a[1][1] * a[2][0]) / det, (a[0][1] * a[2][0] - a[0][0] * a[2][1]) / det,
       (a[0][0] * a[1][1] - a[0][1] * a[1][0]) / det}};
  for (int c = 0; c < 3; ++c) {
    out.perspective[c] = m[3][0] * inv[0][c] + m[3][1] * inv[1][c] + m[3][2] * inv[2][c];
  }
  // The translation is the last column, and P's last entry is chosen so that P [A t; 0 1] has 1 at
  // (3, 3).
  for (int r = 0; r < 3; ++r) out.translation[r] = m[r][3];
  out.perspective[3] = 1 - dot3(out.perspective, out.translation);
  // The columns of A are where the axes go: made orthonormal one after another.
  double col[3][3];
  for (int c = 0; c < 3; ++c) {
    for (int r = 0; r < 3; ++r) col[c][r] = a[r][c];
  }
  // Gram-Schmidt on A's columns: each scale is a column's length after the earlier columns are
  // removed, and each skew is its overlap with an earlier column divided by the later scale. For
  // scale(2), A is diag(2, 2, 1), giving scales (2, 2, 1) and no skew.
  out.scale[0] = std::sqrt(dot3(col[0], col[0]));
  // A zero or degenerate column fails.
  if (!(out.scale[0] > 0)) return false;
  for (double& v : col[0]) v /= out.scale[0];
  out.skew[0] = dot3(col[0], col[1]);
  for (int r = 0; r < 3; ++r) col[1][r] -= out.skew[0] * col[0][r];
  out.scale[1] = std::sqrt(dot3(col[1], col[1]));
  if (!(out.scale[1] > 0)) return false;
  for (double& v : col[1]) v /= out.scale[1];
  out.skew[0] /= out.scale[1];
  out.skew[1] = dot3(col[0], col[2]);
  for (int r = 0; r < 3; ++r) col[2][r] -= out.skew[1] * col[0][r];
  out.skew[2] = dot3(col[1], col[2]);
  for (int r = 0; r < 3; ++r) col[2][r] -= out.skew[2] * col[1][r];
  out.scale[2] = std::sqrt(dot3(col[2], col[2]));
  if (!(out.scale[2] > 0)) return false;
  for (double& v : col[2]) v /= out.scale[2];
  out.skew[1] /= out.scale[2];
  out.skew[2] /= out.scale[2];
  // A mirrored frame: turned the other way with negative scales.
  const double cross[3] = {col[1][1] * col[2][2] - col[1][2] * col[2][1],
                           col[1][2] * col[2][0] - col[1][0] * col[2][2],
                           col[1][0] * col[2][1] - col[1][1] * col[2][0]};
  // A negative triple product means a left-handed frame; negating all three columns and scales
  // leaves R K S unchanged while making R a rotation.
  if (dot3(col[0], cross) < 0) {
    for (int c = 0; c < 3; ++c) {
      out.scale[c] = -out.scale[c];
      for (double& v : col[c]) v = -v;
    }
  }
  // R(r, c) = col[c][r].
  const double r00 = col[0][0], r11 = col[1][1], r22 = col[2][2];
  double* q = out.quaternion;
  // Each component's size comes from R's diagonal, clamped at 0 against rounding; the signs of x,
  // y and z come from the off-diagonal differences, and w stays non-negative. The identity gives
  // (0, 0, 0, 1).
  q[0] = 0.5 * std::sqrt(std::max(1 + r00 - r11 - r22, 0.0));
  q[1] = 0.5 * std::sqrt(std::max(1 - r00 + r11 - r22, 0.0));
  q[2] = 0.5 * std::sqrt(std::max(1 - r00 - r11 + r22, 0.0));
  q[3] = 0.5 * std::sqrt(std::max(1 + r00 + r11 + r22, 0.0));
  if (col[1][2] - col[2][1] < 0) q[0] = -q[0];  // R(2,1) - R(1,2)
  if (col[2][0] - col[0][2] < 0) q[1] = -q[1];  // R(0,2) - R(2,0)
  if (col[0][1] - col[1][0] < 0) q[2] = -q[2];  // R(1,0) - R(0,1)
  return true;
}

Matrix4f recompose(const Parts& p) {
  const double x = p.quaternion[0], y = p.quaternion[1], z = p.quaternion[2], w = p.quaternion[3];
  // The rotation matrix of the unit quaternion (x, y, z, w).
  const double rotation[3][3] = {
      {1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
      {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
      {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}};
  const double skew[3][3] = {{1, p.skew[0], p.skew[1]}, {0, 1, p.skew[2]}, {0, 0, 1}};
  double a[3][3];
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      double sum = 0;
      for (int k = 0; k < 3; ++k) sum += rotation[r][k] * skew[k][c];
      // A = R K S: each column c of R K scaled by scale[c].
      a[r][c] = sum * p.scale[c];
    }
  }
  // P times [A t; 0 1].
  Matrix4f out;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) out(r, c) = static_cast<float>(a[r][c]);
    out(r, 3) = static_cast<float>(p.translation[r]);
  }
  for (int c = 0; c < 3; ++c) {
    out(3, c) = static_cast<float>(p.perspective[0] * a[0][c] + p.perspective[1] * a[1][c] +
                                   p.perspective[2] * a[2][c]);
  }
  // p·t + p[3], which is 1 for parts that came from decompose.
  out(3, 3) = static_cast<float>(dot3(p.perspective, p.translation) + p.perspective[3]);
  return out;
}

}  // namespace

bool Blend(const Matrix4f& a, const Matrix4f& b, float t, Matrix4f& out) {
  Parts pa, pb;
  // If either matrix cannot be taken apart, the blend fails.
  if (!decompose(a, pa) || !decompose(b, pb)) return false;
  Parts p;
  const double f = t;
  // Perspective, translation, scale and skew are mixed linearly, so t = 0 gives a's parts and t =
  // 1 gives b's.
  const auto mix = [&](const double* x, const double* y, double* to, int n) {
    for (int i = 0; i < n; ++i) to[i] = x[i] + (y[i] - x[i]) * f;
  };
  mix(pa.perspective, pb.perspective, p.perspective, 4);
  mix(pa.translation, pb.translation, p.translation, 3);
  mix(pa.scale, pb.scale, p.scale, 3);
  mix(pa.skew, pb.skew, p.skew, 3);
  // Along the sphere of rotations, the way CSS takes it (not always the shorter).
  const double product =
      std::clamp(pa.quaternion[0] * pb.quaternion[0] + pa.quaternion[1] * pb.quaternion[1] +
                     pa.quaternion[2] * pb.quaternion[2] + pa.quaternion[3] * pb.quaternion[3],
                 -1.0, 1.0);
  // Nearly equal or opposite quaternions take a's rotation.
  if (std::fabs(product) >= 1 - 1e-12) {
    for (int i = 0; i < 4; ++i) p.quaternion[i] = pa.quaternion[i];
  } else {
    const double theta = std::acos(product);
    // w = sin(tθ) / sin θ, and keep works out to sin((1 - t)θ) / sin θ. From rotate(0) to
    // rotate(90deg) at t = 0.5: product ≈ 0.7071, θ = π/4, both weights ≈ 0.5412, giving (0, 0,
    // 0.3827, 0.9239), a 45° turn.
    const double w = std::sin(f * theta) / std::sqrt(1 - product * product);
    const double keep = std::cos(f * theta) - product * w;
    for (int i = 0; i < 4; ++i) p.quaternion[i] = pa.quaternion[i] * keep + pb.quaternion[i] * w;
  }
  out = recompose(p);
  // Any non-finite entry after recomposing fails.
  for (float v : out.values) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

bool Unproject(const Matrix4f& m, Vector2f point, Vector2f& out) {
  // On the plane z = 0 the matrix is a homography of rows x, y, w and columns x, y, 1.
  const double h[3][3] = {
      {m(0, 0), m(0, 1), m(0, 3)}, {m(1, 0), m(1, 1), m(1, 3)}, {m(3, 0), m(3, 1), m(3, 3)}};
  const double det = h[0][0] * (h[1][1] * h[2][2] - h[1][2] * h[2][1]) -
                     h[0][1] * (h[1][0] * h[2][2] - h[1][2] * h[2][0]) +
                     h[0][2] * (h[1][0] * h[2][1] - h[1][1] * h[2][0]);
  // A non-finite or near-singular homography fails.
  if (!std::isfinite(det) || std::fabs(det) < 1e-12) return false;
  const double inv[3][3] = {
      {(h[1][1] * h[2][2] - h[1][2] * h[2][1]) / det, (h[0][2] * h[2][1] - h[0][1] * h[2][2]) / det,
       (h[0][1] * h[1][2] - h[0][2] * h[1][1]) / det},
      {(h[1][2] * h[2][0] - h[1][0] * h[2][2]) / det, (h[0][0] * h[2][2] - h[0][2] * h[2][0]) / det,
       (h[0][2] * h[1][0] - h[0][0] * h[1][2]) / det},
      {(h[1][0] * h[2][1] - h[1][1] * h[2][0]) / det, (h[0][1] * h[2][0] - h[0][0] * h[2][1]) / det,
       (h[0][0] * h[1][1] - h[0][1] * h[1][0]) / det}};
  // The point is mapped back through the inverse, and dividing by w gives the plane point: for a
  // translation by (10, 20), the point (15, 25) gives (5, 5).
  const double x = inv[0][0] * point.x + inv[0][1] * point.y + inv[0][2];
  const double y = inv[1][0] * point.x + inv[1][1] * point.y + inv[1][2];
  const double w = inv[2][0] * point.x + inv[2][1] * point.y + inv[2][2];
  if (!(std::fabs(w) > 1e-12)) return false;
  // Behind the viewer: the plane's point there is not what is seen at the point.
  const double forward = h[2][0] * (x / w) + h[2][1] * (y / w) + h[2][2];
  if (!(forward > 0)) return false;
  out = {static_cast<float>(x / w), static_cast<float>(y / w)};
  return std::isfinite(out.x) && std::isfinite(out.y);
}

bool Origin(const String& text, Vector2f size, Vector2f& out) {
  std::vector<Token> tokens = Css::Tokenize(text, {1, 1});
  // Wrapped as a synthetic call origin(...) so callOf can split it; a comma fails, because exactly
  // one argument is required.
  tokens.insert(tokens.begin(), Token{T::Function, "origin", 0, false, {}});
  tokens.insert(tokens.end() - 1, Token{T::CloseParen, ")", 0, false, {}});
  String name;
  std::vector<Argument> arguments;
  if (!callOf(tokens, name, arguments) || arguments.size() != 1) return false;
  Argument a = arguments[0];
  // A third length places the origin off the page's plane, which draws the same here.
  if (a.size() == 3 && lengthOf(a[2], 0)) a.pop_back();
  // "left 10px" gives (0, 10).
  return positionOf(a, 0, size, out);
}

bool Transform(const String& text, Vector2f size, Matrix4f& out) {
  // out starts as the identity; on failure it holds the product of the functions read so far.
  out = Matrix4f::Identity();
  std::vector<Token> tokens;
  std::vector<std::pair<String, std::vector<Argument>>> calls;
  // "none" alone leaves the identity.
  if (isNone(text)) return true;
  if (!callsOf(text, calls, tokens) || calls.empty()) return false;
  for (const auto& [name, arguments] : calls) {
    // Every argument is one value.
    std::vector<const Piece*> values;
    for (const Argument& a : arguments) {
      // Each argument must be a single piece, so translate(10px 20px) without a comma fails.
      if (a.size() != 1) return false;
      values.push_back(&a[0]);
    }
    const auto number = [&](std::size_t i) -> std::optional<float> {
      // Accepts only unitless numbers, clamped to ±1e9.
      const Token& t = *values[i]->token;
      if (t.type != T::Number || !std::isfinite(t.number)) return std::nullopt;
      return static_cast<float>(std::clamp(t.number, -1e9, 1e9));
    };
    const auto count = [&](std::size_t lo, std::size_t hi) {
      return values.size() >= lo && values.size() <= hi;
    };
    Matrix4f m;
    bool read = true;
    if (name == "translate" || name == "translatex" || name == "translatey" ||
        name == "translatez" || name == "translate3d") {
      float t[3] = {0, 0, 0};
      // translate takes 1 or 2 lengths, translate3d exactly 3, and the one-axis forms 1; x and y
      // percentages are of the width and height, and a z percentage fails.
      const int axis = name == "translatey" ? 1 : name == "translatez" ? 2 : 0;
      const std::size_t most = name == "translate" ? 2 : name == "translate3d" ? 3 : 1;
      read = count(name == "translate3d" ? 3 : 1, most);
      for (std::size_t i = 0; read && i < values.size(); ++i) {
        const int k = most == 1 ? axis : static_cast<int>(i);
        const auto l = lengthOf(*values[i], k == 0 ? size.x : k == 1 ? size.y : 0);
        read = l.has_value() && (k < 2 || values[i]->token->type != T::Percentage);
        if (read) t[k] = *l;
      }
      m = Translation(t[0], t[1], t[2]);
    } else if (name == "scale" || name == "scalex" || name == "scaley" || name == "scalez" ||
               name == "scale3d") {
      float f[3] = {1, 1, 1};
      const std::size_t most = name == "scale" ? 2 : name == "scale3d" ? 3 : 1;
      read = count(name == "scale3d" ? 3 : 1, most);
      for (std::size_t i = 0; read && i < values.size(); ++i) {
        const auto n = number(i);
        read = n.has_value();
        const int k = most == 1 ? (name == "scaley"   ? 1
                                   : name == "scalez" ? 2
                                                      : 0)
                                : static_cast<int>(i);
        if (read) f[k] = *n;
      }
      // scale with one number scales x and y alike, but not z.
      if (name == "scale" && values.size() == 1) f[1] = f[0];
      m(0, 0) = f[0];
      m(1, 1) = f[1];
      m(2, 2) = f[2];
    } else if (name == "rotate" || name == "rotatez" || name == "rotatex" || name == "rotatey" ||
               name == "rotate3d") {
      float axis[3] = {0, 0, 1};
      if (name == "rotatex") axis[0] = 1, axis[2] = 0;
      if (name == "rotatey") axis[1] = 1, axis[2] = 0;
      // rotate3d takes an x, y, z axis and an angle; the other forms take only the angle, about
      // their own axis.
      read = count(name == "rotate3d" ? 4 : 1, name == "rotate3d" ? 4 : 1);
      for (std::size_t i = 0; read && name == "rotate3d" && i < 3; ++i) {
        const auto n = number(i);
        read = n.has_value();
        if (read) axis[i] = *n;
      }
      const auto angle = read ? angleOf(*values.back()) : std::nullopt;
      read = read && angle.has_value();
      const double len = std::sqrt(static_cast<double>(axis[0]) * axis[0] +
                                   static_cast<double>(axis[1]) * axis[1] +
                                   static_cast<double>(axis[2]) * axis[2]);
      // Rotation by the angle about the normalised axis (Rodrigues' formula); a zero axis leaves m
      // as it was constructed.
      if (read && len > 0) {
        const double x = axis[0] / len, y = axis[1] / len, z = axis[2] / len;
        const double c = std::cos(*angle), sn = std::sin(*angle), t = 1 - c;
        const double r[3][3] = {{t * x * x + c, t * x * y - sn * z, t * x * z + sn * y},
                                {t * x * y + sn * z, t * y * y + c, t * y * z - sn * x},
                                {t * x * z - sn * y, t * y * z + sn * x, t * z * z + c}};
        for (int i = 0; i < 3; ++i) {
          for (int j = 0; j < 3; ++j) m(i, j) = static_cast<float>(r[i][j]);
        }
      }
    } else if (name == "skew" || name == "skewx" || name == "skewy") {
      read = count(1, name == "skew" ? 2 : 1);
      float a[2] = {0, 0};
      for (std::size_t i = 0; read && i < values.size(); ++i) {
        const auto angle = angleOf(*values[i]);
        read = angle.has_value();
        // skewY puts its angle in the second slot; the matrix holds tan of each angle, x's at (0,
        // 1) and y's at (1, 0).
        if (read) a[name == "skewy" ? 1 : i] = *angle;
      }
      m(0, 1) = std::tan(a[0]);
      m(1, 0) = std::tan(a[1]);
    } else if (name == "matrix" || name == "matrix3d") {
      const std::size_t n = name == "matrix" ? 6 : 16;
      read = count(n, n);
      float f[16] = {};
      for (std::size_t i = 0; read && i < n; ++i) {
        const auto v = number(i);
        read = v.has_value();
        if (read) f[i] = *v;
      }
      if (read && n == 6) {
        // matrix(a, b, c, d, e, f) fills the 2D affine part: a, c, e in the first row and b, d, f
        // in the second.
        m(0, 0) = f[0], m(1, 0) = f[1], m(0, 1) = f[2], m(1, 1) = f[3], m(0, 3) = f[4],
             m(1, 3) = f[5];
      } else if (read) {
        // matrix3d's 16 numbers are copied in the matrix's own storage order.
        for (std::size_t i = 0; i < 16; ++i) m.values[i] = f[i];
      }
    } else if (name == "perspective") {
      read = count(1, 1);
      const auto d = read ? lengthOf(*values[0], 0) : std::nullopt;
      // perspective needs a non-negative length that is not a percentage.
      read = read && d.has_value() && *d >= 0 && values[0]->token->type != T::Percentage;
      if (read) m = Perspective(*d);
    } else {
      read = false;
    }
    if (!read) return false;
    // Each function multiplies on the right, so the last one listed acts on the point first:
    // translate(10px) scale(2) sends (1, 0) to (12, 0).
    out = Multiply(out, m);
  }
  return true;
}

bool Gradient(const String& text, Vector2f size, String& name, Dictionary& parameters) {
  const std::vector<Token> tokens = Css::Tokenize(text, {1, 1});
  std::vector<Argument> arguments;
  // name comes back in lower case, with any repeating- prefix removed below.
  if (!callOf(tokens, name, arguments) || arguments.empty()) return false;
  // A non-finite box size fails before parameters is touched.
  if (!std::isfinite(size.x) || !std::isfinite(size.y)) return false;
  parameters.clear();
  // "repeating-" is 10 characters long; its flag is stored with the other parameters.
  const bool repeating = name.rfind("repeating-", 0) == 0;
  if (repeating) name = name.substr(10);
  bool made = false;
  if (name == "linear-gradient") made = linear(arguments, size, parameters);
  if (name == "radial-gradient") made = radial(arguments, size, parameters);
  if (name == "conic-gradient") made = conic(arguments, size, parameters);
  if (!made) return false;
  parameters["repeating"] = Variant(repeating);
  return true;
}

}  // namespace Rml::Effects
