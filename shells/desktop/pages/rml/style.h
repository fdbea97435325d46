// Style: the values a declaration gives, the style sheets a document's <style> text and style
// attributes make, the selectors that pick elements, and the computed values layout and painting
// read. The sheet reader recovers from bad text as CSS does and reports each fault with the
// line and column it was found at.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "shells/desktop/pages/rml/types.h"

namespace Rml {

class Element;
namespace Css {
struct Token;
}

// Limits, so no sheet can exhaust the process.
constexpr std::int32_t kMaxStyleRules = 2000;
constexpr std::int32_t kMaxCompoundParts = 32;

// Where in the page's text something was read: 1-based line and column.
struct TextPosition {
  std::int32_t line = 1;
  std::int32_t column = 1;
};

enum class PropertyId : std::uint8_t {
  Display,
  Position,
  Top,
  Right,
  Bottom,
  Left,
  ZIndex,
  Width,
  Height,
  MinWidth,
  MinHeight,
  MaxWidth,
  MaxHeight,
  BoxSizing,
  MarginTop,
  MarginRight,
  MarginBottom,
  MarginLeft,
  PaddingTop,
  PaddingRight,
  PaddingBottom,
  PaddingLeft,
  BorderTopWidth,
  BorderRightWidth,
  BorderBottomWidth,
  BorderLeftWidth,
  BorderTopColor,
  BorderRightColor,
  BorderBottomColor,
  BorderLeftColor,
  BorderTopLeftRadius,
  BorderTopRightRadius,
  BorderBottomRightRadius,
  BorderBottomLeftRadius,
  BackgroundColor,
  Color,
  FontFamily,
  FontSize,
  FontWeight,
  FontStyle,
  LineHeight,
  TextAlign,
  TextDecoration,
  WhiteSpace,
  VerticalAlign,
  OverflowX,
  OverflowY,
  Visibility,
  FlexDirection,
  FlexWrap,
  JustifyContent,
  AlignItems,
  AlignSelf,
  AlignContent,
  FlexGrow,
  FlexShrink,
  FlexBasis,
  Order,
  RowGap,
  ColumnGap,
  BackgroundImage,
  Opacity,
  Filter,
  BackdropFilter,
  BoxShadow,
  Transform,
  TransformOrigin,
  Perspective,
  TransitionProperty,
  TransitionDuration,
  TransitionTimingFunction,
  TransitionDelay,
  AnimationName,
  AnimationDuration,
  AnimationTimingFunction,
  AnimationDelay,
  AnimationIterationCount,
  AnimationDirection,
  AnimationFillMode,
  AnimationPlayState,
  FontEffect,
  MaskImage,
  Count,
};

// A declared value: a keyword, a length or percentage in its unit, a plain number, a colour or
// a text.
struct Value {
  enum class Kind : std::uint8_t { Keyword, Length, Number, Colour, Text };
  enum class Unit : std::uint8_t { Px, Dp, Em, Rem, Percent, Vw, Vh };
  Kind kind = Kind::Keyword;
  Unit unit = Unit::Px;
  float number = 0;
  Colourb colour;
  String text;  // the keyword (lower-cased) or the text
  friend bool operator==(const Value&, const Value&) = default;
};

struct Declaration {
  PropertyId id = PropertyId::Display;
  Value value;
  bool important = false;
};

// One compound selector with the combinator that joins it to the one before it.
struct Compound {
  enum class Combinator : std::uint8_t { None, Descendant, Child, Adjacent, Sibling };
  struct Attribute {
    String name;
    char op = 0;  // 0: present; '=', '~', '^', '$', '*', '|'
    String value;
  };
  Combinator combinator = Combinator::None;
  String tag;  // lower-cased; empty for any
  Vector<String> ids, classes;
  Vector<Attribute> attributes;
  bool hover = false, active = false, firstChild = false, lastChild = false;
  bool nth = false;
  std::int32_t nthA = 0, nthB = 0;
};

struct Selector {
  Vector<Compound> parts;         // left to right
  std::uint32_t specificity = 0;  // ids << 16 | classes << 8 | types, each part saturated at 255
};

struct StyleRule {
  Selector selector;
  Vector<Declaration> declarations;
  std::uint32_t order = 0;  // in the document
};

// One frame of a @keyframes rule: where it stands (0 to 1) and what it declares.
struct Keyframe {
  float at = 0;
  Vector<Declaration> declarations;
};
struct Keyframes {
  Vector<Keyframe> frames;  // by where they stand; of two at one place, the later last
};

// Text after "line L, column C: ", with where the fault was found.
using StyleReport = std::function<void(TextPosition, const String&)>;

class StyleSheet {
 public:
  // Reads `text`, whose first byte stands at `start` in the page; the rules are numbered from
  // `order` on. Faults are reported and skipped as CSS recovers from them. `import` is asked
  // for each @import's target and gives its text, or false when it has none.
  void Parse(const String& text, TextPosition start, std::uint32_t& order,
             const StyleReport& report, const std::function<bool(const String&, String&)>& import,
             std::int32_t depth = 0);
  const Vector<StyleRule>& Rules() const { return rules_; }
  bool HasSiblingSelectors() const { return siblings_; }
  // The @keyframes of that name (the last one read), or null.
  const Keyframes* FindKeyframes(const String& name) const;

 private:
  void readKeyframes(const std::vector<Css::Token>& tokens, std::size_t first, std::size_t stop,
                     std::size_t last, const StyleReport& report);
  Vector<StyleRule> rules_;
  std::map<String, Keyframes> keyframes_;
  bool siblings_ = false;
};

// A style attribute's declarations (the text between its quotes).
Vector<Declaration> ParseInlineStyle(const String& text, TextPosition start,
                                     const StyleReport& report);
// One property by name, as a style attribute would have it: false (nothing added) when the
// name or the value is not understood.
bool ParseProperty(const String& name, const String& value, Vector<Declaration>& out);
// The longhands a property name sets (itself for a longhand); empty for an unknown name.
Vector<PropertyId> LonghandsOf(const String& name);

bool Matches(const Selector& selector, const Element& element);

namespace Style {

enum class Display : std::uint8_t {
  None,
  Block,
  Inline,
  InlineBlock,
  Flex,
  InlineFlex,
  Table,
  TableRow,
  TableRowGroup,
  TableCell,
  TableColumn,
  TableColumnGroup,
};
enum class Position : std::uint8_t { Static, Relative, Absolute, Fixed };
enum class BoxSizing : std::uint8_t { ContentBox, BorderBox };
enum class TextAlign : std::uint8_t { Left, Right, Center, Justify };
enum class WhiteSpace : std::uint8_t { Normal, Pre, Nowrap, PreWrap, PreLine };
enum class VerticalAlign : std::uint8_t {
  Baseline,
  Middle,
  Top,
  Bottom,
  TextTop,
  TextBottom,
  Sub,
  Super
};
enum class Overflow : std::uint8_t { Visible, Hidden, Auto, Scroll };
enum class FlexDirection : std::uint8_t { Row, RowReverse, Column, ColumnReverse };
enum class FlexWrap : std::uint8_t { Nowrap, Wrap, WrapReverse };
// justify-content, align-items, align-self and align-content share one set.
enum class Align : std::uint8_t {
  Auto,
  FlexStart,
  FlexEnd,
  Center,
  Stretch,
  Baseline,
  SpaceBetween,
  SpaceAround,
  SpaceEvenly,
};

// A length resolved to pixels, a percentage of what it is measured against, or auto (for
// max sizes: none).
struct LengthPercentageAuto {
  enum class Type : std::uint8_t { Auto, Length, Percentage };
  Type type = Type::Auto;
  float value = 0;
  bool IsAuto() const { return type == Type::Auto; }
  // Pixels against `base` (auto gives `otherwise`; a percentage of an unknown base, below 0,
  // also gives `otherwise`).
  float Resolve(float base, float otherwise = 0) const {
    if (type == Type::Length) return value;
    if (type == Type::Percentage && base >= 0) return value * base / 100.0f;
    return otherwise;
  }
  friend bool operator==(const LengthPercentageAuto&, const LengthPercentageAuto&) = default;
};
using Length = LengthPercentageAuto;

struct ComputedValues {
  Display display = Display::Inline;
  Position position = Position::Static;
  Length top, right, bottom, left;
  bool z_index_auto = true;
  std::int32_t z_index = 0;
  Length width, height, min_width{Length::Type::Length, 0}, min_height{Length::Type::Length, 0};
  Length max_width, max_height;  // auto: none
  BoxSizing box_sizing = BoxSizing::ContentBox;
  Length margin[4] = {{Length::Type::Length, 0},
                      {Length::Type::Length, 0},
                      {Length::Type::Length, 0},
                      {Length::Type::Length, 0}};
  Length padding[4] = {{Length::Type::Length, 0},
                       {Length::Type::Length, 0},
                       {Length::Type::Length, 0},
                       {Length::Type::Length, 0}};
  float border_width[4] = {0, 0, 0, 0};  // top, right, bottom, left
  Colourb border_color[4];
  float border_radius[4] = {0, 0, 0, 0};  // top left, top right, bottom right, bottom left
  Colourb background_color{0, 0, 0, 0};
  Colourb color{255, 255, 255, 255};
  String font_family;
  float font_size = 16;
  std::uint16_t font_weight = 400;
  bool italic = false;
  bool line_height_normal = true;
  float line_height = 0;         // pixels, when not normal
  float line_height_factor = 0;  // when given as a multiple of the font size (inherited so)
  TextAlign text_align = TextAlign::Left;
  bool underline = false, overline = false, line_through = false;
  WhiteSpace white_space = WhiteSpace::Normal;
  VerticalAlign vertical_align = VerticalAlign::Baseline;
  Overflow overflow_x = Overflow::Visible, overflow_y = Overflow::Visible;
  bool visible = true;
  FlexDirection flex_direction = FlexDirection::Row;
  FlexWrap flex_wrap = FlexWrap::Nowrap;
  Align justify_content = Align::FlexStart;
  Align align_items = Align::Stretch;
  Align align_self = Align::Auto;
  Align align_content = Align::Stretch;
  float flex_grow = 0, flex_shrink = 1;
  Length flex_basis;  // auto
  std::int32_t order = 0;
  Length row_gap{Length::Type::Length, 0}, column_gap{Length::Type::Length, 0};
  String background_image;  // a gradient function, or empty
  float opacity = 1;
  String filter, backdrop_filter, box_shadow;  // as written; empty for none
  String transform, transform_origin;          // as written; empty for none and the centre
  float perspective = 0;                       // pixels; 0 for none
  String font_effect;                          // as written, inherited; empty for none
  String mask_image;                           // a gradient function, or empty

  friend bool operator==(const ComputedValues&, const ComputedValues&) = default;
};

// What a value is computed against.
struct ComputeContext {
  float dp_ratio = 1;
  float root_font_size = 16;
  Vector2f viewport;
};

// Applies `declarations` (in cascade order: later wins) over the values `parent` hands down;
// the parent's font size resolves em in font-size, the element's own elsewhere.
void Compute(ComputedValues& out, const ComputedValues* parent,
             const Vector<const Declaration*>& declarations, const ComputeContext& context);

// Whether two computed values lay out alike (they may still paint differently).
bool SameLayout(const ComputedValues& a, const ComputedValues& b);

}  // namespace Style

// Colour names, #rgb, #rgba, #rrggbb, #rrggbbaa, rgb(), rgba(), hsl() and hsla().
bool ParseColour(const String& text, Colourb& out);

}  // namespace Rml
