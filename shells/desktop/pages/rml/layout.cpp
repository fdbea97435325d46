// Layout: block boxes stacked with their margins, inline content broken into lines, inline
// blocks, tables sized by their content, flex containers, and boxes positioned relative,
// absolute and fixed. A box keeps what it was laid out in and is laid out again only when it
// was marked or is given something else; its position is kept from its parent's, so a box
// that did not change keeps its whole subtree.
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "shells/desktop/pages/rml/core.h"
#include "shells/desktop/pages/rml/engine.h"
#include "shells/desktop/pages/rml/math.h"

namespace Rml::Engine {

// NaN cannot be ordered by std::clamp, so it becomes 0. Anything past ±16777216, infinities
// included, lands on the bound: 3e7 gives 16777216 and -inf gives -16777216.
float Clamped(float value) {
  if (std::isnan(value)) return 0;
  return std::clamp(value, -16777216.0f, 16777216.0f);
}

namespace {

using Style::Display;
using Style::Position;
// The same bound Clamped uses, so a clamped length can equal it exactly. It stands for "no limit"
// in max sizes and unbounded measures, and `cbw >= kUnbounded` is how a percentage width detects
// that it has nothing to resolve against.
constexpr float kUnbounded = 16777216.0f;
// Boxes laid out or measured in one update at most: nested flex and shrink-to-fit boxes
// measure their content more than once, and a page nested deep enough would otherwise take
// time without bound.
constexpr std::int64_t kMaxBoxLayouts = 200000;
// Measurements kept a box; more are made again when asked.
constexpr std::size_t kMeasuredKept = 8;

// Out of the flow means display none, absolute or fixed. Only the flex formatter asks this, and
// only for elements; text items never reach it.
bool inFlow(const Element& e) {
  const auto& c = e.state.computed;
  return c.display != Display::None && c.position != Position::Absolute &&
         c.position != Position::Fixed;
}

// Text nodes count as inline-level whatever their computed display. Inline-level children gather
// into one run that is laid out as lines together.
bool inlineLevel(const Element& e) {
  const Display d = e.state.computed.display;
  return e.IsText() || d == Display::Inline || d == Display::InlineBlock ||
         d == Display::InlineFlex;
}

// Elements are never whitespace-only. An empty text counts as whitespace-only because the loop
// never finds a non-blank, and only these five ASCII blanks are recognised.
bool whitespaceOnly(const Element& e) {
  if (!e.IsText()) return false;
  for (char ch : static_cast<const ElementText&>(e).GetText()) {
    if (ch != ' ' && ch != '\n' && ch != '\t' && ch != '\r' && ch != '\f') return false;
  }
  return true;
}

// Made fresh for each Layout call, so the budget, the nesting guard and the measurement depth last
// one update. Every layout and measurement in that update draws on the one budget.
class Layouter {
 public:
  // The viewport is the containing block of fixed boxes. fonts_ may be null; faceOf checks for it
  // before anything asks the font engine.
  Layouter(Context& context) : context_(context), fonts_(GetFontEngineInterface()) {
    const Vector2i d = context.GetDimensions();
    viewport_ = {static_cast<float>(d.x), static_cast<float>(d.y)};
  }

  void layout(Element& e, const LayoutInput& in);
  // The box `e` would have for `in`, from what it was measured at before when it can be.
  LayoutBox measure(Element& e, const LayoutInput& in) {
    if (!e.state.layout_dirty && e.state.laid_out && e.state.last_input == in) return e.state.box;
    if (!e.state.layout_dirty) {
      for (const auto& m : e.state.measured) {
        if (m.input == in) return m.box;
      }
    }
    // While measuring_ is raised, layout marks every box it touches as incomplete, and sized under
    // it measures instead of laying out. A later real layout at the same input therefore redoes
    // the work rather than trusting a measurement.
    ++measuring_;
    layout(e, in);
    --measuring_;
    // At most kMeasuredKept (8) inputs are remembered, oldest dropped first: a ninth distinct
    // input erases the first entry before it is appended.
    if (e.state.measured.size() >= kMeasuredKept) e.state.measured.erase(e.state.measured.begin());
    e.state.measured.push_back({in, e.state.box});
    return e.state.box;
  }
  // Laid out for good, or measured while a measurement is under way.
  LayoutBox sized(Element& e, const LayoutInput& in) {
    // Inside a measurement a final layout would leave boxes sized for a trial input, so it
    // measures instead.
    if (measuring_ > 0) return measure(e, in);
    layout(e, in);
    return e.state.box;
  }
  void positionAbsolutes(Element& container);

 private:
  // Sides are indexed top, right, bottom, left: bpx adds [1] and [3] and bpy adds [0] and [2], and
  // callers take margin[3] as the left margin.
  struct Edges {
    float margin[4], border[4], padding[4];
    bool autoMargin[4];
    float bpx() const { return border[1] + border[3] + padding[1] + padding[3]; }
    float bpy() const { return border[0] + border[2] + padding[0] + padding[2]; }
  };
  // Every side's percentage resolves against `base`, the containing block's width, even vertical
  // ones. Auto margins resolve to 0 but are flagged for centring. Padding is floored at 0, while
  // margins may stay negative.
  Edges edges(const Element& e, float base) const {
    Edges out;
    const auto& c = e.state.computed;
    for (int s = 0; s < 4; ++s) {
      out.autoMargin[s] = c.margin[s].IsAuto();
      out.margin[s] = Clamped(c.margin[s].Resolve(base, 0));
      out.border[s] = Clamped(c.border_width[s]);
      out.padding[s] = std::max(0.0f, Clamped(c.padding[s].Resolve(base, 0)));
    }
    return out;
  }

  // Content size of a block container's children, laid out in a content box `width` wide.
  Vector2f blockContent(Element& e, float width, float height, bool shrink, const Edges& edges,
                        float& baseline, bool& hasBaseline);
  Vector2f inlineContent(Element& origin, const std::vector<Element*>& run, float width, float top,
                         float left, bool shrink, float& baseline, bool& hasBaseline);
  Vector2f flexContent(Element& e, float width, float height, bool shrink, const Edges& edges);
  Vector2f tableContent(Element& e, float width, bool shrink, const Edges& edges);
  // Only position: relative moves the box. left wins over right and top over bottom, and the shift
  // is added to the offset already placed. It must run once, after the caller has set the offset;
  // a second call would shift the box twice.
  void relative(Element& child, float width, float height) {
    const auto& c = child.state.computed;
    if (c.position != Position::Relative) return;
    float dx = 0, dy = 0;
    if (!c.left.IsAuto()) {
      dx = c.left.Resolve(width);
    } else if (!c.right.IsAuto()) {
      dx = -c.right.Resolve(width);
    }
    if (!c.top.IsAuto()) {
      dy = c.top.Resolve(height, 0);
    } else if (!c.bottom.IsAuto()) {
      dy = -c.bottom.Resolve(height, 0);
    }
    child.state.box.offset.x = Clamped(child.state.box.offset.x + dx);
    child.state.box.offset.y = Clamped(child.state.box.offset.y + dy);
  }
  // Clearing layout_dirty with laid_out false keeps a hidden box out of hit tests and paint. A
  // later layout call still lays it out, because its skip test needs laid_out.
  void hide(Element& e) {
    // Neither laid out nor drawn; its subtree is settled once, without recursion.
    std::vector<Element*> stack{&e};
    while (!stack.empty()) {
      Element* x = stack.back();
      stack.pop_back();
      x->state.box = LayoutBox();
      x->state.fragments.clear();
      x->state.inline_rectangles.clear();
      x->state.layout_dirty = false;
      x->state.laid_out = false;
      for (int i = 0; i < x->GetNumChildren(); ++i) stack.push_back(x->GetChild(i));
    }
  }

  // Read through GetFontMetrics and friends only after a non-zero face, which faceOf gives only
  // when this is not null.
  Context& context_;
  FontEngineInterface* fonts_;
  Vector2f viewport_;
  // Nesting depth of layout calls, checked against 300 so a deep page cannot exhaust the stack.
  int depth_ = 0;
  // How many measurements are open around the current call; zero means the results are final.
  int measuring_ = 0;
  // Counted down once per box laid out or measured; at zero, layout gives up for the rest of the
  // update.
  std::int64_t budget_ = kMaxBoxLayouts;

 public:
  // Set once the budget ran out during this update; Layout reads it to warn.
  bool shortfall_ = false;
};

void Layouter::layout(Element& e, const LayoutInput& in) {
  // The skip needs `complete` as well: a box last touched by a measurement has the right input but
  // may hold trial sizes below it.
  if (!e.state.layout_dirty && e.state.laid_out && e.state.complete && e.state.last_input == in) {
    return;
  }
  // A dirty box stays dirty and `complete` turns false, so the next update tries it again. Its old
  // box is left as it was.
  if (budget_ <= 0) {
    // Past the budget the box keeps what it had; it is tried again at the next update.
    if (!shortfall_) {
      shortfall_ = true;
      ++context_.MutableWork().layout_shortfalls;
    }
    e.state.complete = false;
    return;
  }
  --budget_;
  ++context_.MutableWork().boxes_laid_out;
  // Only a layout with no measurement around it leaves the subtree final.
  e.state.complete = measuring_ == 0;
  // The offset belongs to the parent's placement of this box, not to this layout, and is carried
  // through unchanged.
  const Vector2f oldOffset = e.state.box.offset;
  // Marked laid out and clean before the children run, so a measurement reached again during this
  // call finds the input already recorded.
  e.state.last_input = in;
  e.state.laid_out = true;
  e.state.layout_dirty = false;
  const auto& c = e.state.computed;
  if (c.display == Display::None) {
    hide(e);
    return;
  }
  // The depth is bounded by the document's nesting limit; this guards it all the same.
  if (depth_ > 300) return;
  ++depth_;
  // Percent margins and padding resolve against the width this box was given.
  const Edges ed = edges(e, in.available);
  LayoutBox& box = e.state.box;
  for (int s = 0; s < 4; ++s) {
    box.margin[s] = ed.margin[s];
    box.border[s] = ed.border[s];
    box.padding[s] = ed.padding[s];
  }
  // With border-box sizing, declared sizes include border and padding, which come off with a floor
  // of 0. A width of 100 with 2px borders and 10px padding on each side leaves 76 of content.
  const bool borderBox = c.box_sizing == Style::BoxSizing::BorderBox;
  auto contentFrom = [&](float v, bool horizontal) {
    return borderBox ? std::max(0.0f, v - (horizontal ? ed.bpx() : ed.bpy())) : v;
  };
  const float cbw = in.available;
  const float cbh = in.containing_height;
  // A percentage height resolves against containing_height, which may be -1 for unknown. When min
  // exceeds max, max is raised to it, so max 50 with min 80 gives 80.
  float minW = contentFrom(c.min_width.Resolve(cbw, 0), true);
  float maxW =
      c.max_width.IsAuto() ? kUnbounded : contentFrom(c.max_width.Resolve(cbw, kUnbounded), true);
  float minH = contentFrom(c.min_height.Resolve(cbh, 0), false);
  float maxH = c.max_height.IsAuto() ? kUnbounded
                                     : contentFrom(c.max_height.Resolve(cbh, kUnbounded), false);
  maxW = std::max(maxW, minW);
  maxH = std::max(maxH, minH);
  // The first rule that applies sets the width: a forced border-box width minus edges, a definite
  // width, or, when not shrinking, the available width minus margins and edges. Otherwise it stays
  // -1 for shrink-to-fit. A percentage against unbounded room counts as auto. Filling 500 with
  // margins 10+10 and edges 22 gives 458.
  float width = -1;
  if (in.forced_width >= 0) {
    width = std::max(0.0f, in.forced_width - ed.bpx());
  } else if (!c.width.IsAuto() &&
             !(c.width.type == Style::Length::Type::Percentage && cbw >= kUnbounded)) {
    width = std::clamp(contentFrom(Clamped(c.width.Resolve(cbw)), true), minW, maxW);
  } else if (!in.shrink) {
    width = std::clamp(cbw - ed.margin[1] - ed.margin[3] - ed.bpx(), minW, maxW);
    width = std::max(0.0f, width);
  }
  // A percentage height needs a known containing height; otherwise the height stays -1 and comes
  // from the content.
  float height = -1;
  if (in.forced_height >= 0) {
    height = std::max(0.0f, in.forced_height - ed.bpy());
  } else if (!c.height.IsAuto() && (c.height.type == Style::Length::Type::Length || cbh >= 0)) {
    height = std::clamp(contentFrom(Clamped(c.height.Resolve(cbh)), false), minH, maxH);
  }
  float baseline = 0;
  bool hasBaseline = false;
  // Flex and inline-flex go to the flex formatter and tables to the table one; everything else,
  // inline-block included, is a block container. Only the block path reports a baseline.
  auto content = [&](float w, bool shrink) -> Vector2f {
    if (c.display == Display::Flex || c.display == Display::InlineFlex) {
      return flexContent(e, w, height, shrink, ed);
    }
    if (c.display == Display::Table) return tableContent(e, w, shrink, ed);
    return blockContent(e, w, height, shrink, ed, baseline, hasBaseline);
  };
  Vector2f size;
  // Shrink-to-fit takes the content's natural width, capped at the room unless the content cannot
  // fit in it. With room 300, natural 180 gives 180 and natural 420 keeps 420. The content is then
  // laid out again, not shrinking, at that width.
  if (width < 0) {
    // Shrink to fit: the content's own width within what is available, then laid out at it.
    const float room = std::max(0.0f, cbw - ed.margin[1] - ed.margin[3] - ed.bpx());
    ++measuring_;
    const Vector2f natural = content(room, true);
    --measuring_;
    // An auto height takes the content's height, held between min and max.
    width = std::clamp(std::min(natural.x, room), minW, maxW);
    if (natural.x > room) width = std::clamp(natural.x, minW, maxW);
    size = content(width, false);
  } else {
    size = content(width, false);
  }
  if (height < 0) height = std::clamp(size.y, minH, maxH);
  box.size = {Clamped(width + ed.bpx()), Clamped(height + ed.bpy())};
  box.offset = oldOffset;
  // A box with no line takes the bottom of its border box as its baseline.
  box.baseline = hasBaseline ? baseline : box.size.y;
  box.has_baseline = hasBaseline;
  // Only positioned boxes and the document root are containing blocks. Their absolute descendants
  // are placed here, once this box's size is known.
  if (c.position != Position::Static || e.GetParentNode() == nullptr) positionAbsolutes(e);
  --depth_;
}

// Inline-level children gather into runs that become lines. Block children stack with collapsed
// margins between siblings. Positions are from this element's border box. The result is the widest
// outer width and the total height, the last bottom margin included.
Vector2f Layouter::blockContent(Element& e, float width, float height, bool shrink, const Edges& ed,
                                float& baseline, bool& hasBaseline) {
  const float left = ed.border[3] + ed.padding[3];
  const float top = ed.border[0] + ed.padding[0];
  float cursor = 0, widest = 0, lastMargin = 0;
  bool first = true;
  std::vector<Element*> run;
  auto flushRun = [&] {
    // A run of nothing but whitespace makes no line: its texts are emptied and marked done, and
    // the pending margin stays for the next block.
    if (run.empty()) return;
    bool any = false;
    for (Element* r : run) any = any || !whitespaceOnly(*r);
    if (!any) {
      for (Element* r : run) {
        r->state.fragments.clear();
        r->state.box = LayoutBox();
        r->state.laid_out = true;
        r->state.layout_dirty = false;
      }
      run.clear();
      return;
    }
    // The pending bottom margin of the block before goes above the lines; it does not collapse
    // with them.
    cursor += lastMargin;
    lastMargin = 0;
    float lineBaseline = 0;
    bool lineHas = false;
    const Vector2f used =
        inlineContent(e, run, width, top + cursor, left, shrink, lineBaseline, lineHas);
    if (lineHas && !hasBaseline) {
      baseline = top + cursor + lineBaseline;
      hasBaseline = true;
    }
    cursor += used.y;
    widest = std::max(widest, used.x);
    first = false;
    run.clear();
  };
  // This box's own content height, -1 when auto, is the containing height its children resolve
  // percentages against.
  const float containing = height;
  for (int i = 0; i < e.GetNumChildren(); ++i) {
    Element& child = *e.GetChild(i);
    const auto& cc = child.state.computed;
    if (!child.IsText() && cc.display == Display::None) {
      hide(child);
      continue;
    }
    // An out-of-flow box takes up no room here. It is placed later by its containing block.
    if (!child.IsText() && (cc.position == Position::Absolute || cc.position == Position::Fixed)) {
      // Placed later by its containing block; its place in the flow is kept for auto offsets.
      child.state.box.offset = {left, top + cursor + lastMargin};
      continue;
    }
    if (inlineLevel(child)) {
      run.push_back(&child);
      continue;
    }
    flushRun();
    LayoutInput in;
    in.available = width;
    in.containing_height = containing;
    in.shrink = shrink;
    // Sizes come from what was returned (a measurement leaves the child's own box alone).
    const LayoutBox got = sized(child, in);
    LayoutBox& b = child.state.box;
    // Resolved against this content width, the same base the child's layout used for its own
    // edges.
    const Edges ce = edges(child, width);
    // Adjoining vertical margins of siblings collapse to the larger.
    const float mt = ce.margin[0];
    // The first child keeps its whole top margin; it does not collapse with the parent. Otherwise
    // the larger margin is used, plus the negative one if there is one: 20 and 30 give 30, and 20
    // and -5 give 15.
    const float gap =
        first ? mt : std::max(lastMargin, mt) + std::min(0.0f, std::min(lastMargin, mt));
    float x = left + ce.margin[3];
    // Auto margins count as 0 inside `spare`. In a 500 wide content box, a 200 wide child with
    // both side margins auto sits at left+150; with only the left margin auto, it sits at
    // left+300. A shrinking container never centres, since its width is not final yet.
    if (!shrink) {
      const float spare = width - got.size.x - ce.margin[1] - ce.margin[3];
      if (ce.autoMargin[1] && ce.autoMargin[3]) {
        x = left + std::max(0.0f, spare / 2);
      } else if (ce.autoMargin[3]) {
        x = left + std::max(0.0f, spare + ce.margin[3]);
      }
    }
    b.offset = {x, top + cursor + gap};
    // The first child with a baseline gives this box its baseline.
    if (!hasBaseline && got.has_baseline) {
      baseline = b.offset.y + got.baseline;
      hasBaseline = true;
    }
    relative(child, width, containing);
    cursor += gap + got.size.y;
    lastMargin = ce.margin[2];
    widest = std::max(widest, ce.margin[3] + got.size.x + ce.margin[1]);
    first = false;
  }
  flushRun();
  // The trailing bottom margin counts in the content height; it does not collapse through the
  // parent.
  cursor += lastMargin;
  return {widest, cursor};
}

// One line's placed item.
struct Placed {
  Element* owner;  // the text node or the atomic box
  bool atomic = false;
  String text;
  float x = 0, width = 0;
  float ascent = 0, descent = 0;  // above and below the baseline, leading included
  Style::VerticalAlign align = Style::VerticalAlign::Baseline;
};

// Works in three passes. The run is flattened into items: words, forced breaks, atomic boxes and
// the opening and closing edges of inline elements. The items are cut greedily into lines at the
// last break opportunity. Each line is then placed, writing text fragments, atomic boxes' offsets
// and inline elements' rectangles in the origin's frame, starting at `top` and `left`. The result
// is the widest line and the total height.
Vector2f Layouter::inlineContent(Element& origin, const std::vector<Element*>& run, float width,
                                 float top, float left, bool shrink, float& firstBaseline,
                                 bool& hasBaseline) {
  // The strut: the origin's own font and line height on every line.
  const auto& oc = origin.state.computed;
  // The size is rounded into 0..512. There is no face (0) without a font engine or at a size of 0
  // or less.
  auto faceOf = [&](const Style::ComputedValues& c) -> FontFaceHandle {
    if (fonts_ == nullptr) return 0;
    const int size = Math::RoundToInteger(c.font_size, 0, 512);
    if (size <= 0) return 0;
    return fonts_->GetFontFaceHandle(c.font_family,
                                     c.italic ? Style::FontStyle::Italic : Style::FontStyle::Normal,
                                     static_cast<Style::FontWeight>(c.font_weight), size);
  };
  // Half the leading goes above and half below. With no face, size 20 and line-height 30: ascent
  // 16 and descent 4 leave 10 of leading, so the item takes 21 above and 9 below.
  auto lineMetrics = [&](const Style::ComputedValues& c, FontFaceHandle face, float& ascent,
                         float& descent) {
    FontMetrics m;
    if (face != 0) m = fonts_->GetFontMetrics(face);
    const float lineHeight = c.line_height_normal
                                 ? (m.line_spacing > 0 ? m.line_spacing : c.font_size * 1.2f)
                                 : c.line_height;
    const float a = face != 0 ? m.ascent : c.font_size * 0.8f;
    const float d = face != 0 ? m.descent : c.font_size * 0.2f;
    const float half = (lineHeight - (a + d)) / 2;
    ascent = a + half;
    descent = d + half;
  };
  float strutAscent = 0, strutDescent = 0;
  lineMetrics(oc, faceOf(oc), strutAscent, strutDescent);

  // Items in order: words (with the space after them), atomic boxes, and the edges of inline
  // elements (which take room and are drawn around their content).
  struct Item {
    enum class Kind : std::uint8_t { Word, Break, Atomic, Open, Close };
    Kind kind;
    Element* owner;
    String text;
    float width = 0;
    float spaceAfter = 0;    // a collapsible space after the word, dropped at a line's end
    bool breakAfter = true;  // a line may break after this item
  };
  // `walk` is a stack seeded backwards so the run pops in document order. An inline element pushes
  // its closing entry before its children, so the close pops after them.
  std::vector<Item> items;
  std::vector<std::pair<Element*, bool>> walk;  // element, closing
  for (auto it = run.rbegin(); it != run.rend(); ++it) walk.push_back({*it, false});
  std::vector<Element*> inlineElements;
  // Boxes as sized returned them, which can differ from the element's own box when a kept
  // measurement answered.
  std::map<Element*, LayoutBox> atomicBoxes;
  while (!walk.empty()) {
    auto [el, closing] = walk.back();
    walk.pop_back();
    const auto& c = el->state.computed;
    if (closing) {
      items.push_back({Item::Kind::Close, el, {}, 0, 0, true});
      continue;
    }
    if (!el->IsText() && c.display == Display::None) {
      hide(*el);
      continue;
    }
    if (!el->IsText() && (c.position == Position::Absolute || c.position == Position::Fixed))
      continue;
    // A text is laid out entirely here, so its fragments are rebuilt from nothing.
    if (el->IsText()) {
      el->state.box = LayoutBox();
      el->state.fragments.clear();
      el->state.laid_out = true;
      el->state.layout_dirty = false;
      ++context_.MutableWork().boxes_laid_out;
      const FontFaceHandle face = faceOf(c);
      el->state.font = face;
      const String& text = static_cast<ElementText*>(el)->GetText();
      // The default shaping: no language and no letter spacing.
      const TextShapingContext shaping;
      auto measureText = [&](const String& s) -> float {
        return face != 0 ? static_cast<float>(fonts_->GetStringWidth(face, s, shaping)) : 0.0f;
      };
      // One space's width, given to each collapsed run of blanks.
      const float space = measureText(" ");
      const auto ws = c.white_space;
      // Collapse for normal, nowrap and pre-line; keep newlines for pre, pre-wrap and pre-line;
      // wrap for everything but nowrap and pre.
      const bool collapse = ws == Style::WhiteSpace::Normal || ws == Style::WhiteSpace::Nowrap ||
                            ws == Style::WhiteSpace::PreLine;
      const bool newlines = ws == Style::WhiteSpace::Pre || ws == Style::WhiteSpace::PreWrap ||
                            ws == Style::WhiteSpace::PreLine;
      const bool wraps = ws != Style::WhiteSpace::Nowrap && ws != Style::WhiteSpace::Pre;
      std::size_t i = 0;
      while (i < text.size()) {
        const char ch = text[i];
        // A kept newline becomes a Break item, which ends its line.
        if (ch == '\n' && newlines) {
          items.push_back({Item::Kind::Break, el, {}, 0, 0, true});
          ++i;
          continue;
        }
        const bool blank = ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\f';
        // The run of blanks takes newlines with it only when they are not kept. Under pre-line it
        // stops at the newline, which then becomes a Break.
        if (blank && collapse) {
          while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' ||
                                     text[i] == '\f' || (text[i] == '\n' && !newlines))) {
            ++i;
          }
          // A collapsed space joins the word or box before it; at a line's start it is
          // dropped.
          for (auto back = items.rbegin(); back != items.rend(); ++back) {
            if (back->kind == Item::Kind::Word || back->kind == Item::Kind::Atomic) {
              if (back->spaceAfter == 0) back->spaceAfter = space;
              break;
            }
            if (back->kind == Item::Kind::Break) break;
          }
          continue;
        }
        std::size_t j = i;
        // When collapsing or wrapping, a word ends at any blank. Under pre, a piece runs to the
        // next newline.
        if (collapse || wraps) {
          while (j < text.size() && !(text[j] == ' ' || text[j] == '\t' || text[j] == '\n' ||
                                      text[j] == '\r' || text[j] == '\f')) {
            ++j;
          }
          if (!collapse) {
            // pre-wrap: spaces are kept as words of their own.
            if (j == i) {
              while (j < text.size() && (text[j] == ' ' || text[j] == '\t')) ++j;
            }
          }
        } else {
          while (j < text.size() && text[j] != '\n') ++j;
        }
        // breakAfter follows wrapping, so under nowrap and pre no line ends after a word.
        Item word{Item::Kind::Word, el, text.substr(i, j - i), 0, 0, wraps};
        word.width = measureText(word.text);
        items.push_back(std::move(word));
        i = j;
      }
      continue;
    }
    // The edges are stored on the box now, so the Close widths can be read back once the walk
    // ends. An Open never allows a break after it, so no line ends on an opening edge.
    if (c.display == Display::Inline) {
      inlineElements.push_back(el);
      el->state.inline_rectangles.clear();
      el->state.box = LayoutBox();
      const Edges e = edges(*el, width);
      for (int s = 0; s < 4; ++s) {
        el->state.box.margin[s] = e.margin[s];
        el->state.box.border[s] = e.border[s];
        el->state.box.padding[s] = e.padding[s];
      }
      el->state.laid_out = true;
      el->state.layout_dirty = false;
      ++context_.MutableWork().boxes_laid_out;
      items.push_back(
          {Item::Kind::Open, el, {}, e.margin[3] + e.border[3] + e.padding[3], 0, false});
      walk.push_back({el, true});
      for (int k = el->GetNumChildren() - 1; k >= 0; --k) walk.push_back({el->GetChild(k), false});
      continue;
    }
    // An atomic box: inline-block or inline-flex.
    LayoutInput in;
    in.available = width;
    in.shrink = true;
    const LayoutBox got = sized(*el, in);
    const Edges e = edges(*el, width);
    atomicBoxes[el] = got;
    items.push_back({Item::Kind::Atomic,
                     el,
                     {},
                     got.size.x + e.margin[1] + e.margin[3],
                     0,
                     c.white_space != Style::WhiteSpace::Nowrap});
  }
  // Close items take the right edges' room.
  for (Item& item : items) {
    if (item.kind == Item::Kind::Close) {
      const LayoutBox& b = item.owner->state.box;
      item.width = b.margin[1] + b.border[1] + b.padding[1];
      item.breakAfter = true;
    }
  }

  // Lines.
  struct Line {
    // A half-open range [first, last) of items.
    std::size_t first, last;  // items
    float width;
  };
  std::vector<Line> lines;
  {
    // x is the running width of the line. lastBreak is the latest item after which it may end, and
    // widthAtBreak the width it would have there, without the trailing space.
    std::size_t start = 0;
    float x = 0;
    std::size_t lastBreak = SIZE_MAX;  // item after which the line may end
    float widthAtBreak = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
      Item& item = items[i];
      if (item.kind == Item::Kind::Break) {
        // The Break item belongs to the line it ends.
        lines.push_back({start, i + 1, x});
        start = i + 1;
        x = 0;
        lastBreak = SIZE_MAX;
        continue;
      }
      const bool content = item.kind == Item::Kind::Word || item.kind == Item::Kind::Atomic;
      // A word or box that would pass the width (with 0.01 of slack) ends the line at the last
      // break. With no break on this line, it stays and the line overflows.
      if (content && x + item.width > width + 0.01f && lastBreak != SIZE_MAX &&
          lastBreak >= start) {
        lines.push_back({start, lastBreak + 1, widthAtBreak});
        // Re-measure from the item after the break.
        start = lastBreak + 1;
        x = 0;
        // The items carried over to the new line count with their spaces.
        for (std::size_t k = start; k < i; ++k) x += items[k].width + items[k].spaceAfter;
        lastBreak = SIZE_MAX;
      }
      x += item.width;
      // A break opportunity follows content that has a collapsed space after it, and any atomic
      // box, when breakAfter allows. Two words with no space between them stay together, even
      // across elements.
      if (content && item.breakAfter && (item.spaceAfter > 0 || item.kind == Item::Kind::Atomic)) {
        lastBreak = i;
        widthAtBreak = x;
        // Close items straight after belong to this line.
        std::size_t k = i + 1;
        while (k < items.size() && items[k].kind == Item::Kind::Close) {
          widthAtBreak += items[k].width;
          ++k;
        }
        if (k > i + 1) {
          lastBreak = k - 1;
        }
      }
      x += item.spaceAfter;
    }
    // The last line's width keeps its trailing space.
    if (start < items.size()) lines.push_back({start, items.size(), x});
  }

  // Place each line: x positions, then the baseline from the tallest items.
  const auto align = oc.text_align;
  float y = 0, widest = 0;
  bool firstLine = true;
  std::vector<Placed> placed;
  std::vector<std::pair<Element*, std::size_t>> openAt;  // inline element, placed index at open
  for (const Line& line : lines) {
    placed.clear();
    float x = 0;
    bool any = false;
    std::vector<std::pair<Element*, float>> opened;  // open elements on this line, with start x
    for (std::size_t i = line.first; i < line.last; ++i) {
      const Item& item = items[i];
      switch (item.kind) {
        case Item::Kind::Word: {
          Placed p{item.owner, false, item.text, x, item.width};
          lineMetrics(item.owner->state.computed, item.owner->state.font, p.ascent, p.descent);
          p.align = item.owner->GetParentNode() != nullptr
                        ? item.owner->GetParentNode()->state.computed.vertical_align
                        : Style::VerticalAlign::Baseline;
          placed.push_back(std::move(p));
          x += item.width;
          any = true;
          // Spaces count only between items, so a line's last space takes no room.
          if (i + 1 < line.last) x += item.spaceAfter;
          break;
        }
        case Item::Kind::Atomic: {
          Element& el = *item.owner;
          const LayoutBox& b = atomicBoxes[&el];
          // Placed at its left margin, with its border-box width.
          Placed p{&el, true, {}, x + b.margin[3], b.size.x};
          // Measured from the top of the margin: a 40 high box with margins 5 and 5 and a baseline
          // at 30 takes 35 above the baseline and 15 below.
          const float h = b.size.y + b.margin[0] + b.margin[2];
          const float base = b.margin[0] + b.baseline;
          p.ascent = base;
          p.descent = h - base;
          p.align = el.state.computed.vertical_align;
          placed.push_back(std::move(p));
          x += item.width;
          any = true;
          if (i + 1 < line.last) x += item.spaceAfter;
          break;
        }
        case Item::Kind::Open:
          opened.push_back({item.owner, x});
          x += item.width;
          break;
        case Item::Kind::Close:
          x += item.width;
          break;
        case Item::Kind::Break:
          break;
      }
    }
    // A line holding only the edges of empty inline elements, zero wide, makes no line box. A line
    // ending in a kept newline always does, so blank lines keep their height.
    if (!any && line.last - line.first > 0 && items[line.last - 1].kind != Item::Kind::Break) {
      // Only edges of empty inline elements: no line.
      bool edgesOnly = true;
      for (std::size_t i = line.first; i < line.last; ++i) {
        edgesOnly =
            edgesOnly && (items[i].kind == Item::Kind::Open || items[i].kind == Item::Kind::Close);
      }
      if (edgesOnly && x == 0) continue;
    }
    const float lineWidth = x;
    // Heights: baseline-aligned items set ascent and descent; top and bottom ones the rest.
    float ascent = strutAscent, descent = strutDescent;
    for (const Placed& p : placed) {
      if (p.align == Style::VerticalAlign::Top || p.align == Style::VerticalAlign::Bottom) continue;
      // A middle item is centred half an x-height above the baseline, taking half the font size as
      // the x-height when the font gives none. Font 20 with no x-height gives mid 5, and a 30 high
      // item then needs 20 above and 10 below.
      if (p.align == Style::VerticalAlign::Middle) {
        FontMetrics m;
        if (origin.state.font != 0 && fonts_ != nullptr)
          m = fonts_->GetFontMetrics(origin.state.font);
        const float mid = (m.x_height > 0 ? m.x_height : oc.font_size * 0.5f) / 2;
        const float h = p.ascent + p.descent;
        ascent = std::max(ascent, mid + h / 2);
        descent = std::max(descent, h / 2 - mid);
        continue;
      }
      ascent = std::max(ascent, p.ascent);
      descent = std::max(descent, p.descent);
    }
    // Top and bottom items only make the line taller; they do not move the baseline.
    float lineHeight = ascent + descent;
    for (const Placed& p : placed) {
      if (p.align == Style::VerticalAlign::Top || p.align == Style::VerticalAlign::Bottom) {
        lineHeight = std::max(lineHeight, p.ascent + p.descent);
      }
    }
    const float baseline = ascent;
    float shift = 0;
    // Alignment waits for a final width, so a shrinking box aligns nothing. The shift is never
    // negative, so an overflowing line starts at the left. A 200 wide line centred in 300 moves by
    // 50.
    if (!shrink) {
      const float spare = width - lineWidth;
      if (align == Style::TextAlign::Center) shift = spare / 2;
      if (align == Style::TextAlign::Right) shift = spare;
      shift = std::max(0.0f, shift);
    }
    const float lineTop = top + y;
    const Element* previous = nullptr;
    for (Placed& p : placed) {
      float base = lineTop + baseline;
      // A top item hangs its ascent from the line's top; a bottom item stands its descent on the
      // line's bottom.
      if (p.align == Style::VerticalAlign::Top) base = lineTop + p.ascent;
      if (p.align == Style::VerticalAlign::Bottom) base = lineTop + lineHeight - p.descent;
      if (p.align == Style::VerticalAlign::Middle) {
        const float mid = (oc.font_size * 0.5f) / 2;
        base = lineTop + baseline - mid + (p.ascent + p.descent) / 2 - p.descent;
      }
      const float px = left + shift + p.x;
      if (p.atomic) {
        LayoutBox& b = p.owner->state.box;
        // From the origin's frame into the atomic box's parent's (inline parents sit at 0).
        b.offset = {Clamped(px), Clamped(base - p.ascent + b.margin[0])};
        // -1: a line gives no containing height for percentages.
        relative(*p.owner, width, -1);
      } else {
        auto& fragments = p.owner->state.fragments;
        // Words of one text next to each other on one line are drawn as one piece.
        if (previous == p.owner && !fragments.empty() && fragments.back().position.y == base) {
          fragments.back().text += " " + p.text;
          fragments.back().width = px + p.width - fragments.back().position.x;
        } else {
          fragments.push_back({p.text, {Clamped(px), Clamped(base)}, p.width});
        }
      }
      previous = p.atomic ? nullptr : p.owner;
    }
    // Inline elements' rectangles on this line, from their first to last item on it.
    for (Element* el : inlineElements) {
      float x0 = kUnbounded, x1 = -kUnbounded;
      bool opens = false, closes = false;
      for (std::size_t i = line.first; i < line.last; ++i) {
        if (items[i].owner == el && items[i].kind == Item::Kind::Open) opens = true;
        if (items[i].owner == el && items[i].kind == Item::Kind::Close) closes = true;
      }
      // Descendant content placed on this line.
      for (const Placed& p : placed) {
        for (const Element* a = p.owner->GetParentNode(); a != nullptr && a != &origin;
             a = a->GetParentNode()) {
          if (a == el) {
            x0 = std::min(x0, p.x);
            x1 = std::max(x1, p.x + p.width);
            break;
          }
        }
      }
      // With no content on the line, only a line where the element opens gets a rectangle. It is
      // zero wide, just past its left edges.
      if (x0 > x1) {
        if (!opens) continue;
        float at = 0;
        for (auto& [o, ox] : opened) {
          if (o == el) at = ox;
        }
        x0 = x1 = at + el->state.box.margin[3] + el->state.box.border[3] + el->state.box.padding[3];
      }
      const LayoutBox& b = el->state.box;
      // Border and padding, not margin, widen the rectangle on the line where the element opens or
      // closes.
      if (opens) x0 -= b.border[3] + b.padding[3];
      if (closes) x1 += b.border[1] + b.padding[1];
      float a = 0, d = 0;
      lineMetrics(el->state.computed, faceOf(el->state.computed), a, d);
      FontMetrics m;
      const FontFaceHandle face = faceOf(el->state.computed);
      if (face != 0) m = fonts_->GetFontMetrics(face);
      const float fa = face != 0 ? m.ascent : el->state.computed.font_size * 0.8f;
      const float fd = face != 0 ? m.descent : el->state.computed.font_size * 0.2f;
      // The rectangle's height comes from the font's ascent and descent plus vertical padding and
      // border, not from the line height, so it may stick out of its line.
      const float yTop = lineTop + baseline - fa - b.padding[0] - b.border[0];
      const float yBottom = lineTop + baseline + fd + b.padding[2] + b.border[2];
      el->state.inline_rectangles.push_back({{Clamped(left + shift + x0), Clamped(yTop)},
                                             {Clamped(x1 - x0), Clamped(yBottom - yTop)}});
    }
    if (firstLine) {
      // From the run's top; the caller adds where the run begins.
      firstBaseline = y + baseline;
      hasBaseline = true;
      firstLine = false;
    }
    y += lineHeight;
    widest = std::max(widest, lineWidth);
  }
  // Inline elements take the box around their rectangles, for offsets and hit tests.
  for (Element* el : inlineElements) {
    if (el->state.inline_rectangles.empty()) continue;
    relative(*el, width, -1);
  }
  // The widest line before alignment, so a shrinking container sees content width only.
  return {widest, y};
}

// Items are the in-flow children and non-blank texts, ordered by `order`. Each gets a base size,
// the items are cut into lines, and free space is shared out on each line. Cross sizes follow,
// then align-content, justify-content and align-self place them. The result is the content size,
// main and cross turned back into width and height.
Vector2f Layouter::flexContent(Element& e, float width, float height, bool shrink,
                               const Edges& ed) {
  const auto& c = e.state.computed;
  const bool row = c.flex_direction == Style::FlexDirection::Row ||
                   c.flex_direction == Style::FlexDirection::RowReverse;
  const bool reverse = c.flex_direction == Style::FlexDirection::RowReverse ||
                       c.flex_direction == Style::FlexDirection::ColumnReverse;
  const float left = ed.border[3] + ed.padding[3];
  const float top = ed.border[0] + ed.padding[0];
  // A shrinking row has an indefinite main size, as does a column with an auto height.
  const float mainSize = row ? (shrink ? -1 : width) : height;  // below 0: indefinite
  const float crossSize = row ? height : width;
  // An indefinite size gives gap percentages a base of 0.
  const float mainGap =
      Clamped((row ? c.column_gap : c.row_gap).Resolve(std::max(0.0f, mainSize), 0));
  const float crossGap =
      Clamped((row ? c.row_gap : c.column_gap).Resolve(std::max(0.0f, crossSize), 0));

  struct FlexItem {
    Element* e;
    float base = 0, hypothetical = 0, target = 0;
    float marginMain = 0, marginCross = 0;  // sums of both sides
    float minMain = 0, maxMain = kUnbounded;
    float cross = 0;
    float mainPos = 0, crossPos = 0;
    bool frozen = false;
  };
  std::vector<FlexItem> items;
  for (int i = 0; i < e.GetNumChildren(); ++i) {
    Element& child = *e.GetChild(i);
    // A non-blank text becomes an item of its own, laid out as a line of text.
    if (child.IsText()) {
      if (whitespaceOnly(child)) {
        child.state.fragments.clear();
        child.state.laid_out = true;
        child.state.layout_dirty = false;
        continue;
      }
    } else if (child.state.computed.display == Display::None) {
      hide(child);
      continue;
    } else if (!inFlow(child)) {
      // An out-of-flow box starts at the content origin, as its static position.
      child.state.box.offset = {left, top};
      continue;
    }
    items.push_back({&child});
  }
  // A stable sort, so items with equal `order` keep document order.
  std::stable_sort(items.begin(), items.end(), [](const FlexItem& a, const FlexItem& b) {
    return a.e->state.computed.order < b.e->state.computed.order;
  });
  // Item percentages resolve against the container's content width, in both directions.
  const float percentBase = width;
  // `final` lays the item out for good; otherwise it is only measured.
  auto sizeOf = [&](Element& el, float mainForced, float crossForced, bool final) -> Vector2f {
    // A text item is laid out as lines of itself: at its main size in a row, unbounded while
    // measuring, and at the container's width in a column.
    if (el.IsText()) {
      float b = 0;
      bool h = false;
      el.state.box = LayoutBox();
      const Vector2f s =
          inlineContent(el, {&el}, mainForced >= 0 && row ? mainForced : (row ? kUnbounded : width),
                        0, 0, true, b, h);
      el.state.box.size = s;
      el.state.box.baseline = b;
      el.state.box.has_baseline = h;
      return s;
    }
    LayoutInput in;
    in.available = percentBase;
    in.containing_height = height;
    in.shrink = true;
    if (row) {
      in.forced_width = mainForced;
      in.forced_height = crossForced;
    } else {
      in.forced_height = mainForced;
      in.forced_width = crossForced;
    }
    // `final` picks a real layout; otherwise only a measurement, which leaves the box's subtree to
    // be laid out later.
    return (final ? sized(el, in) : measure(el, in)).size;
  };
  for (FlexItem& item : items) {
    Element& el = *item.e;
    const auto& ic = el.state.computed;
    if (!el.IsText()) {
      const Edges ie = edges(el, percentBase);
      item.marginMain = row ? ie.margin[1] + ie.margin[3] : ie.margin[0] + ie.margin[2];
      item.marginCross = row ? ie.margin[0] + ie.margin[2] : ie.margin[1] + ie.margin[3];
      const float bp = row ? ie.bpx() : ie.bpy();
      const bool borderBox = ic.box_sizing == Style::BoxSizing::BorderBox;
      const Style::Length& mainLength = row ? ic.width : ic.height;
      const float mainBase = mainSize >= 0 ? mainSize : -1;
      // A percentage basis needs a definite main size. Content-box sizing adds border and padding,
      // so the base is always border-box, and border-box sizing floors it at them: a basis of 100
      // with 20 of edges gives 120.
      if (!ic.flex_basis.IsAuto() &&
          (ic.flex_basis.type == Style::Length::Type::Length || mainBase >= 0)) {
        item.base = Clamped(ic.flex_basis.Resolve(mainBase)) + (borderBox ? 0 : bp);
        if (borderBox) item.base = std::max(item.base, bp);
      } else if (!mainLength.IsAuto() &&
                 (mainLength.type == Style::Length::Type::Length || mainBase >= 0)) {
        item.base = Clamped(mainLength.Resolve(mainBase)) + (borderBox ? 0 : bp);
        if (borderBox) item.base = std::max(item.base, bp);
      } else {
        // An auto basis with no definite size falls back to the item's measured natural size.
        const Vector2f natural = sizeOf(el, -1, -1, false);
        item.base = row ? natural.x : natural.y;
      }
      const Style::Length& minL = row ? ic.min_width : ic.min_height;
      const Style::Length& maxL = row ? ic.max_width : ic.max_height;
      // A missing min resolves to 0 (plus edges for content-box).
      item.minMain = Clamped(minL.Resolve(mainBase, 0)) + (borderBox ? 0 : bp);
      item.maxMain = maxL.IsAuto()
                         ? kUnbounded
                         : Clamped(maxL.Resolve(mainBase, kUnbounded)) + (borderBox ? 0 : bp);
    } else {
      const Vector2f natural = sizeOf(el, -1, -1, false);
      item.base = row ? natural.x : natural.y;
      item.maxMain = kUnbounded;
    }
    // Max is raised to min where they conflict.
    item.hypothetical = std::clamp(item.base, item.minMain, std::max(item.minMain, item.maxMain));
  }

  // Lines.
  std::vector<std::pair<std::size_t, std::size_t>> lines;
  {
    // A line breaks only when wrapping is on and the main size is definite, and never before its
    // first item. An empty container still gets one empty line.
    std::size_t start = 0;
    float used = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
      const float outer = items[i].hypothetical + items[i].marginMain;
      if (c.flex_wrap != Style::FlexWrap::Nowrap && mainSize >= 0 && i > start &&
          used + mainGap + outer > mainSize + 0.01f) {
        lines.push_back({start, i});
        start = i;
        used = 0;
      }
      used += (i > start ? mainGap : 0) + outer;
    }
    if (start < items.size() || lines.empty()) lines.push_back({start, items.size()});
  }

  // Flexible lengths, line by line, then cross sizes.
  float contentMain = 0;
  std::vector<float> lineCross(lines.size(), 0);
  for (std::size_t l = 0; l < lines.size(); ++l) {
    const auto [first, last] = lines[l];
    float used = 0;
    for (std::size_t i = first; i < last; ++i) used += items[i].hypothetical + items[i].marginMain;
    used += mainGap * static_cast<float>(last > first ? last - first - 1 : 0);
    // With an indefinite main size the room is what the items use, so nothing grows or shrinks.
    const float room = mainSize >= 0 ? mainSize : used;
    // Grow or shrink, freezing items at their limits until the free space is settled.
    for (std::size_t i = first; i < last; ++i) {
      items[i].target = items[i].hypothetical;
      items[i].frozen = false;
    }
    const bool growing = room > used;
    // Up to 8 rounds. Frozen items count at their target and the rest at their base. Free space is
    // shared by grow factors, or by shrink factor times base. An item pushed past a limit is
    // frozen at it and the round repeats. Room 400 with bases 100 and 100 and grow 1 and 3 gives
    // 150 and 250.
    for (int round = 0; round < 8; ++round) {
      float free = room - mainGap * static_cast<float>(last > first ? last - first - 1 : 0);
      float factors = 0;
      for (std::size_t i = first; i < last; ++i) {
        const FlexItem& it = items[i];
        const auto& ic = it.e->state.computed;
        if (it.frozen) {
          free -= it.target + it.marginMain;
        } else {
          free -= it.base + it.marginMain;
          // A text item never grows and shrinks with factor 1.
          factors += growing ? (it.e->IsText() ? 0 : ic.flex_grow)
                             : (it.e->IsText() ? 1 : ic.flex_shrink) * it.base;
        }
      }
      // No factor to share by: every unfrozen item keeps its hypothetical size.
      if (factors <= 0) {
        for (std::size_t i = first; i < last; ++i) {
          if (!items[i].frozen) items[i].target = items[i].hypothetical;
        }
        break;
      }
      bool clamped = false;
      for (std::size_t i = first; i < last; ++i) {
        FlexItem& it = items[i];
        if (it.frozen) continue;
        const auto& ic = it.e->state.computed;
        const float factor = growing ? (it.e->IsText() ? 0 : ic.flex_grow)
                                     : (it.e->IsText() ? 1 : ic.flex_shrink) * it.base;
        float size = it.base + free * factor / factors;
        // Grow factors summing below 1 share only that fraction: free 100 with grow 0.25 and 0.25
        // gives each 25 and leaves 50.
        if (growing && factors < 1) size = it.base + free * factor;
        const float limited = std::clamp(size, it.minMain, std::max(it.minMain, it.maxMain));
        if (limited != size) {
          it.frozen = true;
          clamped = true;
        }
        it.target = std::max(0.0f, limited);
      }
      if (!clamped) break;
    }
    float lineMain = 0;
    for (std::size_t i = first; i < last; ++i) {
      FlexItem& it = items[i];
      // The cross size is measured at the resolved main size.
      const Vector2f s = sizeOf(*it.e, it.target, -1, false);
      it.cross = row ? s.y : s.x;
      lineCross[l] = std::max(lineCross[l], it.cross + it.marginCross);
      lineMain += it.target + it.marginMain;
    }
    lineMain += mainGap * static_cast<float>(last > first ? last - first - 1 : 0);
    contentMain = std::max(contentMain, lineMain);
  }
  // A single line fills a definite cross size.
  if (lines.size() == 1 && crossSize >= 0) lineCross[0] = crossSize;

  // Lines across the container (align-content).
  float crossUsed = 0;
  for (float lc : lineCross) crossUsed += lc;
  // There is always at least one line, so this count does not wrap.
  crossUsed += crossGap * static_cast<float>(lines.size() - 1);
  float crossStart = 0, crossBetween = crossGap;
  // align-content applies only to several lines in a definite cross size. With space-between,
  // three lines and 60 spare, each gap grows by 30.
  if (crossSize >= 0 && lines.size() > 1) {
    const float spare = crossSize - crossUsed;
    switch (c.align_content) {
      case Style::Align::FlexEnd:
        crossStart = spare;
        break;
      case Style::Align::Center:
        crossStart = spare / 2;
        break;
      case Style::Align::SpaceBetween:
        crossBetween += spare > 0 ? spare / static_cast<float>(lines.size() - 1) : 0;
        break;
      case Style::Align::SpaceAround:
        crossStart = spare > 0 ? spare / static_cast<float>(lines.size()) / 2 : 0;
        crossBetween += spare > 0 ? spare / static_cast<float>(lines.size()) : 0;
        break;
      case Style::Align::SpaceEvenly:
        crossStart = spare > 0 ? spare / static_cast<float>(lines.size() + 1) : 0;
        crossBetween += crossStart;
        break;
      case Style::Align::Stretch:
        if (spare > 0) {
          for (float& lc : lineCross) lc += spare / static_cast<float>(lines.size());
        }
        break;
      default:
        break;
    }
  }

  const float finalMain = mainSize >= 0 ? mainSize : contentMain;
  float crossAt = crossStart;
  for (std::size_t l = 0; l < lines.size(); ++l) {
    const auto [first, last] = lines[l];
    float used = 0;
    for (std::size_t i = first; i < last; ++i) used += items[i].target + items[i].marginMain;
    const std::size_t n = last - first;
    used += mainGap * static_cast<float>(n > 0 ? n - 1 : 0);
    // A negative spare with flex-end or center puts the items before the start.
    const float spare = finalMain - used;
    float start = 0, between = mainGap;
    switch (c.justify_content) {
      case Style::Align::FlexEnd:
        start = spare;
        break;
      case Style::Align::Center:
        start = spare / 2;
        break;
      case Style::Align::SpaceBetween:
        if (n > 1 && spare > 0) between += spare / static_cast<float>(n - 1);
        break;
      case Style::Align::SpaceAround:
        if (spare > 0 && n > 0) {
          start = spare / static_cast<float>(n) / 2;
          between += spare / static_cast<float>(n);
        }
        break;
      case Style::Align::SpaceEvenly:
        if (spare > 0) {
          start = spare / static_cast<float>(n + 1);
          between += start;
        }
        break;
      default:
        break;
    }
    float at = start;
    for (std::size_t i = first; i < last; ++i) {
      FlexItem& it = items[i];
      Element& el = *it.e;
      const auto& ic = el.state.computed;
      // Text items have no align-self and take align-items.
      Style::Align self = el.IsText() ? c.align_items : ic.align_self;
      if (self == Style::Align::Auto) self = c.align_items;
      const Style::Length& crossLength = row ? ic.height : ic.width;
      bool autoMarginCross = false;
      if (!el.IsText()) {
        autoMarginCross = row ? (ic.margin[0].IsAuto() || ic.margin[2].IsAuto())
                              : (ic.margin[1].IsAuto() || ic.margin[3].IsAuto());
      }
      // Stretching needs an auto cross size and no auto cross margins. The item fills the line
      // less its margins, capped by its max, and is laid out with that as a forced size.
      if (self == Style::Align::Stretch && crossLength.IsAuto() && !el.IsText() &&
          !autoMarginCross) {
        float stretched = std::max(0.0f, lineCross[l] - it.marginCross);
        const Style::Length& maxC = row ? ic.max_height : ic.max_width;
        if (!maxC.IsAuto())
          stretched = std::min(stretched, maxC.Resolve(row ? height : width, kUnbounded));
        const Vector2f s = sizeOf(el, it.target, stretched, true);
        it.cross = row ? s.y : s.x;
      } else if (!el.IsText()) {
        // Text items were already laid out by sizeOf and are only placed.
        sizeOf(el, it.target, -1, true);
      }
      float crossOffset = 0;
      const float crossSpare = lineCross[l] - it.cross - it.marginCross;
      if (self == Style::Align::FlexEnd) crossOffset = crossSpare;
      if (self == Style::Align::Center) crossOffset = crossSpare / 2;
      const Edges ie = edges(el, percentBase);
      const float mMainStart = el.IsText() ? 0 : (row ? ie.margin[3] : ie.margin[0]);
      const float mCrossStart = el.IsText() ? 0 : (row ? ie.margin[0] : ie.margin[3]);
      float mainPos = at + mMainStart;
      // Reversed lines mirror from the main end: in 300 of main size, a 100 wide first item with
      // no margins sits at 200.
      if (reverse) mainPos = finalMain - at - mMainStart - it.target;
      const float crossPos = crossAt + crossOffset + mCrossStart;
      // Offsets include the container's border and padding.
      el.state.box.offset = row ? Vector2f{Clamped(left + mainPos), Clamped(top + crossPos)}
                                : Vector2f{Clamped(left + crossPos), Clamped(top + mainPos)};
      if (!el.IsText()) relative(el, width, height);
      at += it.target + it.marginMain + between;
    }
    crossAt += lineCross[l] + crossBetween;
  }
  const float crossTotal = crossSize >= 0 ? crossSize : crossUsed;
  return row ? Vector2f{finalMain, crossTotal} : Vector2f{crossTotal, finalMain};
}

// Rows come directly or from row groups, and a row's cells are its element children that are
// displayed. Cells fill columns by position. Columns take each cell's widest (unbounded room) and
// narrowest (room 0) measured widths, and the table width is shared out between them. Each row is
// as tall as its tallest cell at its column width, and then every cell is laid out at exactly the
// column width and row height.
Vector2f Layouter::tableContent(Element& e, float width, bool shrink, const Edges& ed) {
  const float left = ed.border[3] + ed.padding[3];
  const float top = ed.border[0] + ed.padding[0];
  // Rows, directly or in row groups; anything else is passed over.
  struct Row {
    Element* row;
    Element* group;
    std::vector<Element*> cells;
  };
  std::vector<Row> rows;
  std::vector<Element*> groups;
  for (int i = 0; i < e.GetNumChildren(); ++i) {
    Element& child = *e.GetChild(i);
    if (child.IsText()) {
      // A text among the table's children draws nothing.
      child.state.fragments.clear();
      continue;
    }
    const Display d = child.state.computed.display;
    if (d == Display::TableRowGroup) {
      groups.push_back(&child);
      child.state.laid_out = true;
      child.state.layout_dirty = false;
      for (int k = 0; k < child.GetNumChildren(); ++k) {
        Element& r = *child.GetChild(k);
        if (!r.IsText() && r.state.computed.display == Display::TableRow)
          rows.push_back({&r, &child, {}});
      }
    } else if (d == Display::TableRow) {
      rows.push_back({&child, nullptr, {}});
    } else if (d == Display::None || d == Display::TableColumn || d == Display::TableColumnGroup) {
      hide(child);
    }
  }
  std::size_t columns = 0;
  for (Row& r : rows) {
    for (int k = 0; k < r.row->GetNumChildren(); ++k) {
      Element& cell = *r.row->GetChild(k);
      if (cell.IsText()) {
        cell.state.fragments.clear();
        continue;
      }
      if (cell.state.computed.display == Display::None) {
        hide(cell);
        continue;
      }
      r.cells.push_back(&cell);
    }
    columns = std::max(columns, r.cells.size());
  }
  // most is a column's widest cell measured with unbounded room; least its widest cell measured
  // with none.
  std::vector<float> most(columns, 0), least(columns, 0);
  for (Row& r : rows) {
    for (std::size_t k = 0; k < r.cells.size(); ++k) {
      LayoutInput in;
      in.shrink = true;
      in.available = kUnbounded;
      most[k] = std::max(most[k], measure(*r.cells[k], in).size.x);
      in.available = 0;
      least[k] = std::max(least[k], measure(*r.cells[k], in).size.x);
    }
  }
  float sumMost = 0, sumLeast = 0;
  for (std::size_t k = 0; k < columns; ++k) {
    sumMost += most[k];
    sumLeast += least[k];
  }
  const bool autoWidth = e.state.computed.width.IsAuto();
  // An auto or shrinking table takes its cells' widest widths within the room, a fixed one its
  // width. Neither goes below the narrowest sum.
  float tableWidth = shrink || autoWidth ? std::min(sumMost, width) : width;
  tableWidth = std::max(tableWidth, sumLeast);
  std::vector<float> column(columns, 0);
  for (std::size_t k = 0; k < columns; ++k) {
    // When the widest widths fit, the extra is shared in their proportion: 300 over 100 and 50
    // gives 200 and 100. When they do not, columns go from least toward most in proportion to the
    // difference: 200 with least 50/50 and most 200/100 gives 125 and 75.
    if (sumMost <= tableWidth) {
      column[k] = sumMost > 0 ? most[k] + (tableWidth - sumMost) * most[k] / sumMost
                              : tableWidth / static_cast<float>(columns);
    } else {
      const float spread = sumMost - sumLeast;
      column[k] =
          least[k] + (spread > 0 ? (tableWidth - sumLeast) * (most[k] - least[k]) / spread : 0);
    }
  }
  float y = 0;
  Element* currentGroup = nullptr;
  float groupTop = 0;
  // A group spans its rows' height across the table. Its rows are placed from its top, so it must
  // close before the next group begins.
  auto closeGroup = [&] {
    if (currentGroup == nullptr) return;
    currentGroup->state.box = LayoutBox();
    currentGroup->state.box.offset = {left, top + groupTop};
    currentGroup->state.box.size = {tableWidth, y - groupTop};
    currentGroup = nullptr;
  };
  for (Row& r : rows) {
    if (r.group != currentGroup) {
      closeGroup();
      currentGroup = r.group;
      groupTop = y;
    }
    float rowHeight = 0;
    const auto& rc = r.row->state.computed;
    // Only a length height holds a row open; percentages are ignored.
    if (rc.height.type == Style::Length::Type::Length) rowHeight = rc.height.value;
    float x = 0;
    for (std::size_t k = 0; k < r.cells.size(); ++k) {
      LayoutInput in;
      in.available = tableWidth;
      in.forced_width = column[k];
      rowHeight = std::max(rowHeight, measure(*r.cells[k], in).size.y);
    }
    for (std::size_t k = 0; k < r.cells.size(); ++k) {
      LayoutInput in;
      in.available = tableWidth;
      in.forced_width = column[k];
      in.forced_height = rowHeight;
      sized(*r.cells[k], in);
      // Cells sit from the row's own left edge, side by side with no spacing.
      r.cells[k]->state.box.offset = {x, 0};
      x += column[k];
    }
    ++context_.MutableWork().boxes_laid_out;
    LayoutBox& rb = r.row->state.box;
    rb = LayoutBox();
    rb.size = {tableWidth, rowHeight};
    // Grouped rows are placed from their group's top; other rows from the table's content box.
    rb.offset = r.group != nullptr ? Vector2f{0, y - groupTop} : Vector2f{left, top + y};
    r.row->state.laid_out = true;
    r.row->state.layout_dirty = false;
    y += rowHeight;
  }
  closeGroup();
  return {tableWidth, y};
}

// A depth-first walk from the container. It places each absolute box, and fixed boxes when the
// container is the document, and stops at other positioned boxes, which do their own. pw and ph
// are the padding box's size, the containing block.
void Layouter::positionAbsolutes(Element& container) {
  // Absolute descendants whose containing block this is (not crossing another positioned
  // box), fixed ones only from the document; found with a list, not recursion.
  const bool document = container.GetParentNode() == nullptr;
  const LayoutBox& cb = container.state.box;
  const float pw = std::max(0.0f, cb.size.x - cb.border[1] - cb.border[3]);
  const float ph = std::max(0.0f, cb.size.y - cb.border[0] - cb.border[2]);
  std::vector<std::pair<Element*, Vector2f>>
      stack;  // element, its parent's origin from the container's
  for (int i = 0; i < container.GetNumChildren(); ++i)
    stack.push_back({container.GetChild(i), {0, 0}});
  while (!stack.empty()) {
    auto [el, parentAt] = stack.back();
    stack.pop_back();
    if (el->IsText()) continue;
    const auto& c = el->state.computed;
    if (c.display == Display::None) continue;
    const bool isAbsolute = c.position == Position::Absolute;
    const bool isFixed = c.position == Position::Fixed;
    if (isAbsolute || (isFixed && document)) {
      // The static position its parent's flow gave it, in that parent's frame.
      const Vector2f staticAt = el->state.box.offset;
      const float w = isFixed ? viewport_.x : pw;
      const float h = isFixed ? viewport_.y : ph;
      LayoutInput in;
      in.available = w;
      in.containing_height = h;
      in.shrink = true;
      const bool l = !c.left.IsAuto(), r = !c.right.IsAuto(), t = !c.top.IsAuto(),
                 b = !c.bottom.IsAuto();
      const Edges e = edges(*el, w);
      // With both left and right set, an auto width is forced: 800 wide with left 100 and right
      // 100 and no margins gives 600.
      if (l && r && c.width.IsAuto()) {
        in.forced_width =
            std::max(0.0f, w - c.left.Resolve(w) - c.right.Resolve(w) - e.margin[1] - e.margin[3]);
      }
      if (t && b && c.height.IsAuto()) {
        in.forced_height =
            std::max(0.0f, h - c.top.Resolve(h) - c.bottom.Resolve(h) - e.margin[0] - e.margin[2]);
      }
      const LayoutBox box = sized(*el, in);
      // Against the padding box's corner: the container's border inside its top left.
      float x = staticAt.x + parentAt.x - cb.border[3], y = staticAt.y + parentAt.y - cb.border[0];
      // left wins over right and top over bottom; an axis with neither keeps the static position.
      if (l) {
        x = c.left.Resolve(w) + e.margin[3];
      } else if (r) {
        x = w - c.right.Resolve(w) - box.size.x - e.margin[1];
      }
      if (t) {
        y = c.top.Resolve(h) + e.margin[0];
      } else if (b) {
        y = h - c.bottom.Resolve(h) - box.size.y - e.margin[2];
      }
      Vector2f origin = {cb.border[3], cb.border[0]};
      // A fixed box is placed from the page's origin, so the container's own offset is undone.
      if (isFixed) origin = {-container.state.box.offset.x, -container.state.box.offset.y};
      // Back into the frame of the element's parent.
      el->state.box.offset = {Clamped(origin.x + x - parentAt.x),
                              Clamped(origin.y + y - parentAt.y)};
      continue;  // it positions its own absolute descendants
    }
    if (c.position != Position::Static) continue;  // a containing block of its own
    // at: this element's origin in the container's border-box frame, passed down to its children.
    const Vector2f at = {parentAt.x + el->state.box.offset.x, parentAt.y + el->state.box.offset.y};
    for (int i = 0; i < el->GetNumChildren(); ++i) stack.push_back({el->GetChild(i), at});
  }
}

}  // namespace

// The whole document is laid out when it is itself marked, was never laid out, or the viewport
// changed. Otherwise only the marked roots are laid out again, each at its last input.
void Layout(Context& context, ElementDocument& document) {
  Layouter layouter(context);
  auto& roots = document.RelayoutRoots();
  const Vector2i d = context.GetDimensions();
  LayoutInput top;
  top.available = static_cast<float>(d.x);
  top.containing_height = static_cast<float>(d.y);
  // Warns at most once per document, however many updates fall short.
  const auto told = [&] {
    if (!layouter.shortfall_) return;
    // Boxes left unsized stay so until something in them changes: another update would
    // spend the same budget to the same end.
    if (!document.LayoutShortfallTold()) {
      document.SetLayoutShortfallTold();
      Log::Message(Log::LT_WARNING, "line " + std::to_string(document.position.line) + ", column " +
                                        std::to_string(document.position.column) +
                                        ": the page needs more layout than allowed (some boxes "
                                        "keep their last size)");
    }
  };
  // A full layout covers every root, so they are dropped unlaid.
  if (roots.count(&document) > 0 || !document.state.laid_out ||
      !(document.state.last_input == top)) {
    roots.clear();
    layouter.layout(document, top);
    told();
    return;
  }
  // Shallowest first: a root inside another is laid out with it.
  std::vector<std::pair<int, Element*>> ordered;
  for (Element* root : roots) {
    int depth = 0;
    for (Element* p = root->GetParentNode(); p != nullptr; p = p->GetParentNode()) ++depth;
    ordered.push_back({depth, root});
  }
  roots.clear();
  std::sort(ordered.begin(), ordered.end());
  for (auto& [depth, root] : ordered) {
    // A root inside one laid out earlier in this loop is clean by now and skipped.
    if (!root->state.layout_dirty) continue;
    // An element never laid out has no input to reuse, so the whole document runs.
    if (!root->state.laid_out) {
      layouter.layout(document, top);
      told();
      return;
    }
    // The root is laid out at its last input, so its parent's sizing stands and the root stays
    // where the parent put it.
    const Vector2f offset = root->state.box.offset;
    layouter.layout(*root, root->state.last_input);
    root->state.box.offset = offset;
  }
  told();
}

}  // namespace Rml::Engine
