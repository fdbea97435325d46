// Paths (points and an arc, a line along them, their inside filled) and charts (bars, lines,
// areas, pies and donuts with grid lines and labels), drawn in panel units and turned into
// metres point by point. Working storage is fixed: 160 path points, 64 values a series.
#include "engine/words/ui_paths.h"

#include "engine/core/hash.h"
#include "engine/core/mesh_builder.h"
#include "engine/core/parts.h"
#include "engine/core/space.h"
#include "engine/words/font.h"
#include "engine/words/text.h"
#include "engine/words/ui_fills.h"
#include "engine/words/ui_panel.h"
#include "engine/words/wide.h"

namespace vk::ui {

using namespace literals;

const u8 palette[kPaletteColours][3] = {
    {90, 170, 255},  {255, 170, 80},  {120, 210, 140}, {240, 110, 120},
    {180, 140, 240}, {250, 220, 100}, {100, 210, 220}, {200, 200, 210},
};

namespace {

constexpr Num kDefaultThickness = 4 * kOne;
constexpr Num kDefaultArcRadius = 10 * kOne;
constexpr Num kFullTurn = 360 * kOne;
constexpr i64 kLeastArcSegments = 4;
constexpr i64 kMostArcSegments = 60;
constexpr i64 kArcStepDegrees = 6;
constexpr Num kPieStart = -90 * kOne;  // twelve o'clock
constexpr i64 kPieStepDegrees = 5;
constexpr Num kDefaultHole = 2253;  // 0.55
constexpr Num kMostHole = 3891;     // 0.95
constexpr Num kDefaultGap = 1024;   // 0.25
constexpr Num kMostGap = 3686;      // 0.9
constexpr Num kHeadroom = 410;      // 0.1 of the range above the most
constexpr Num kAreaShade = 2253;    // 0.55
constexpr Num kPointRadius = 6554;  // 1.6 times the line's half thickness
constexpr Num kGridHalf = 3072;     // 0.75 of a unit
constexpr Num kLeastGridHalf = 4;   // 4/4096 m
constexpr Num kNoughtHalf = 6144;   // 1.5 times the grid's
constexpr Num kDefaultLabelSize = 18 * kOne;
constexpr Num kLabelBand = 6144;      // 1.5 label ems
constexpr Num kLabelBaseline = 1434;  // 0.35 of the label size above the bottom
constexpr int kMostGridLines = 12;
constexpr int kLabelBytes = 47;
constexpr u8 kChartColour[3] = {90, 170, 255};
constexpr u8 kChartColour2[3] = {255, 170, 80};
constexpr u8 kGridColour[3] = {90, 96, 110};
constexpr u8 kLabelColour[3] = {200, 204, 214};
constexpr u8 kWhite[3] = {255, 255, 255};

// Degrees to the nearest 65536th of a turn, formed in 64 bits so that any sum of degrees
// turns the way it says.
Angle angleOf(i64 degrees) {
  // Degrees arrive as a Num. Adding 2048 before the last shift rounds to the nearest step, and the
  // mask wraps any count of turns into 0 to 65535, negative ones included. So -90 degrees lands on
  // 49152, three quarters of a turn.
  return static_cast<Angle>((((degrees * 745654) >> 12) + 2048) >> 12 & 0xFFFF);
}

// A point of a circle in panel units, y down, so the angle turns clockwise on the screen.
void onCircle(i64 cx, i64 cy, Num radius, i64 degrees, i64& x, i64& y) {
  const Angle a = angleOf(degrees);
  // The shift by 12 takes the fraction bits of cos and sin back out, leaving panel units. y adds
  // sin rather than subtracting it because panel y grows downward.
  x = cx + ((static_cast<i64>(radius) * cos(a)) >> 12);
  y = cy + ((static_cast<i64>(radius) * sin(a)) >> 12);
}

// Binds one node, the panel's conversion and one depth, so every vertex of a shape lands on the
// same z.
struct Shape {
  const Node& node;
  const Metres& m;
  Num z;
  // at takes points relative to the node's top-left corner, while atBox takes points already in
  // the tree's own units.
  Vec3 at(i64 x, i64 y) const { return {m.x(node.x + x), m.y(node.y + y), z}; }
  Vec3 atBox(i64 x, i64 y) const { return {m.x(x), m.y(y), z}; }
};

// The fallback is copied in first, so it stands whenever p.rgb writes nothing for the key; the
// colour is then faded by shown.
void colourOf(const Props& p, u32 key, const u8* fallback, Num shown, u8* out) {
  u8 c[3] = {fallback[0], fallback[1], fallback[2]};
  p.rgb(key, c);
  parts::scaled(c, shown, out);
}

}  // namespace

Metres::Metres(const Entity& top, const Node& root) {
  const Props& p = top.props;
  unit = p.num("unit"_h, kDefaultPanelUnit);
  const u32 anchor = p.name("anchor"_h, "centre"_h);
  // Anchors touching the left or right edge set ax to 0 or one, and top and bottom set ay the same
  // way. Centre, and the bare word of the other axis, keep the default half, so "top" leaves x
  // centred.
  if (anchor == "left"_h || anchor == "top-left"_h || anchor == "bottom-left"_h) ax = 0;
  if (anchor == "right"_h || anchor == "top-right"_h || anchor == "bottom-right"_h) ax = kOne;
  if (anchor == "top"_h || anchor == "top-left"_h || anchor == "top-right"_h) ay = 0;
  if (anchor == "bottom"_h || anchor == "bottom-left"_h || anchor == "bottom-right"_h) ay = kOne;
  // The root's size fixes where the anchor point sits; x and y below offset every unit by it.
  width = root.width;
  height = root.height;
}

Num Metres::scale(i64 units) const {
  // Units are held to the Num range before the multiply by unit and again after the shift. For
  // example, 100 units (409600 as a Num) times the default unit of 12 shifts down to 1200, about
  // 0.29 m.
  return wide::held((static_cast<i64>(wide::held(units)) * unit) >> 12);
}
Num Metres::x(i64 units) const {
  // Panel x counts from the left edge, and subtracting ax times the width moves the origin to the
  // anchor. With the centre anchor and a width of 200 units, x 0 becomes -100 units' worth of
  // metres.
  return scale(units - ((ax * width) >> 12));
}
Num Metres::y(i64 units) const {
  // The reversed subtraction flips y, since panel y grows down and metres grow up. With a top
  // anchor (ay 0), every point below the top gets a negative y.
  return scale(((ay * height) >> 12) - units);
}
Num Metres::depthZ(i64 depth) const {
  // Each depth step is half a unit; drawPath and drawChart use depth plus one to set their shapes
  // one step off their node's box.
  return wide::held(depth * unit / 2);
}

void drawPath(const Entity& e, const Node& node, Dyn& dyn, const Metres& m, Num shown) {
  const Props& p = e.props;
  // These are static, so every call shares this storage, and nothing in it outlives the call that
  // fills it.
  static i64 xs[kMaxPathPoints], ys[kMaxPathPoints];
  static Vec3 points[kMaxPathPoints];
  int n = 0;

  // The points, then the arc after them.
  const int c = p.count("points"_h);
  if (c >= 2) {
    // Points come as x, y pairs: an odd trailing number is dropped, and pairs past kMaxPathPoints
    // are ignored.
    n = c / 2 < kMaxPathPoints ? c / 2 : kMaxPathPoints;
    for (int i = 0; i < n; ++i) {
      xs[i] = p.at("points"_h, 2 * i, 0);
      ys[i] = p.at("points"_h, 2 * i + 1, 0);
    }
  }
  // Three numbers suffice for an arc. from defaults to 0 and to to a full turn, so [x, y, radius]
  // alone draws a whole circle.
  if (p.count("arc"_h) >= 3) {
    const i64 cx = p.at("arc"_h, 0, 0), cy = p.at("arc"_h, 1, 0);
    const Num radius = p.at("arc"_h, 2, kDefaultArcRadius);
    const i64 from = p.at("arc"_h, 3, 0), to = p.at("arc"_h, 4, kFullTurn);
    const i64 sweep = to - from;
    // The arc gets one segment per 6 degrees of sweep, held to 4..60. A 90-degree arc gets 15
    // segments and 16 points, a full circle gets 60, and a 10-degree arc still gets 4.
    const i64 s = clamp64((sweep < 0 ? -sweep : sweep) / (kArcStepDegrees * kOne),
                          kLeastArcSegments, kMostArcSegments);
    // The arc's points follow any listed points, so the line joins the last listed point to the
    // arc's start. No points are added once the buffer is full.
    for (i64 k = 0; k <= s && n < kMaxPathPoints; ++k, ++n) {
      onCircle(cx, cy, radius, from + k * sweep / s, xs[n], ys[n]);
    }
  }
  // Fewer than two points draw nothing, which covers an absent points list with no arc.
  if (n < 2) return;

  const Shape shape{node, m, m.depthZ(static_cast<i64>(node.depth) + 1)};
  for (int i = 0; i < n; ++i) points[i] = shape.at(xs[i], ys[i]);
  // Whether the property is present, not its value, decides whether a fill or a line is drawn.
  const bool hasFill = p.find("fill"_h) != nullptr, hasStroke = p.find("stroke"_h) != nullptr;
  const bool closed = p.num("closed"_h, 0) != 0 || (hasFill && !hasStroke);

  if (hasFill) {
    u8 fill[3];
    colourOf(p, "fill"_h, kWhite, shown, fill);
    fillPolygon(dyn, points, n, fill);
  }
  if (hasStroke) {
    u8 line[3];
    colourOf(p, "stroke"_h, kWhite, shown, line);
    const Num half = m.scale(p.num("thickness"_h, kDefaultThickness)) / 2;
    // The stroke is drawn as segments plus a disc at every point, which rounds the joins and ends.
    // closed adds the segment from the last point back to the first.
    for (int i = 0; i + 1 < n; ++i) stroke(dyn, points[i], points[i + 1], half, line);
    if (closed) stroke(dyn, points[n - 1], points[0], half, line);
    for (int i = 0; i < n; ++i) disc(dyn, points[i], half, line, kDiscSegments);
  }
}

namespace {

void drawPie(const Props& p, const Node& node, Dyn& dyn, const Shape& shape, const Num* values,
             int n, bool donut, Num shown) {
  // Negative values count as zero, both in the total and in their own slice, so they take no
  // angle. If no value is positive, nothing is drawn.
  i64 total = 0;
  for (int i = 0; i < n; ++i) total += values[i] > 0 ? values[i] : 0;
  if (total == 0) return;
  // The pie fits the shorter side of the node's box: its radius is half that side and its centre
  // is the box's middle.
  const i64 r = (node.width < node.height ? node.width : node.height) >> 1;
  const i64 cx = node.width / 2, cy = node.height / 2;
  const Num hole = static_cast<Num>(clamp64(p.num("hole"_h, kDefaultHole), 0, kMostHole));
  const Num outer = wide::held(r);
  const Num inner = donut ? wide::held((r * hole) >> 12) : 0;
  const int given = p.count("colours"_h);
  i64 start = kPieStart;
  for (int i = 0; i < n; ++i) {
    // Each slice gets its value's share of 360 degrees of the positive total.
    const i64 sweep = divWide(static_cast<i64>(values[i] > 0 ? values[i] : 0) * 360, total);
    u8 rgb[3] = {palette[i % kPaletteColours][0], palette[i % kPaletteColours][1],
                 palette[i % kPaletteColours][2]};
    // A slice takes its own colour only when colours holds all three numbers for it. The shift by
    // 12 turns each Num into a whole channel, clamped to 0..255.
    if (given >= 3 * (i + 1)) {
      for (int k = 0; k < 3; ++k) {
        rgb[k] = static_cast<u8>(clamp64(p.at("colours"_h, 3 * i + k, 0) >> 12, 0, 255));
      }
    }
    parts::scaled(rgb, shown, rgb);
    // Slices get about one step per 5 degrees, with at least 2, so a 90-degree slice takes 18
    // steps and even a sliver bends.
    const i64 whole = sweep / (kPieStepDegrees * kOne);
    const i64 steps = whole < 2 ? 2 : whole;
    for (i64 k = 0; k < steps; ++k) {
      i64 ox0, oy0, ox1, oy1, ix0 = cx, iy0 = cy, ix1 = cx, iy1 = cy;
      const i64 a0 = start + k * sweep / steps, a1 = start + (k + 1) * sweep / steps;
      onCircle(cx, cy, outer, a0, ox0, oy0);
      onCircle(cx, cy, outer, a1, ox1, oy1);
      if (donut) {
        onCircle(cx, cy, inner, a0, ix0, iy0);
        onCircle(cx, cy, inner, a1, ix1, iy1);
      }
      // In a pie the inner points stay at the centre, so each step is one fan triangle; a donut
      // adds a second triangle to make a quad between the two radii.
      dyn.tri(shape.at(ix0, iy0), shape.at(ox0, oy0), shape.at(ox1, oy1), rgb[0], rgb[1], rgb[2]);
      if (donut) {
        dyn.tri(shape.at(ix0, iy0), shape.at(ox1, oy1), shape.at(ix1, iy1), rgb[0], rgb[1], rgb[2]);
      }
    }
    // Slices follow one another clockwise from twelve o'clock.
    start += sweep;
  }
}

// Where values stand in the plot, in panel units from the node's top.
struct Plot {
  i64 min = 0, top = kOne, height = 0;  // the height held to the Num range
  // level clamps a value into [min, top] and measures it from min.
  i64 level(i64 v) const { return v < min ? 0 : (v < top ? v : top) - min; }
  // A range past 31 bits is narrowed with its level, so that the product stays in 64 bits.
  i64 at(i64 level) const {
    i64 range = top - min;
    while (range > kNumMax) level >>= 1, range >>= 1;
    // Level 0 (min) maps to height, the plot's bottom, and the full range (top) maps to 0, the
    // node's top.
    return height - level * height / range;
  }
  i64 y(i64 v) const { return at(level(v)); }
  // This finds where zero falls. With min -10, top 30 and height 120, level 10 gives 120 -
  // 10*120/40 = 90. A range wholly above zero puts the line at the bottom, and one wholly below
  // puts it at the top.
  i64 nought() const { return at(min <= 0 ? (top < 0 ? top : 0) - min : 0); }
};

void drawLabels(Tree& tree, const Node& node, const Props& p, Dyn& dyn, const Shape& shape, int n,
                i64 slot, Num size, Num shown) {
  const Font* font = fontFor(tree, node.font);
  const char* labels = p.text("labels"_h, 0);
  if (font == nullptr || labels == nullptr) return;
  u8 colour[3];
  colourOf(p, "labelColour"_h, kLabelColour, shown, colour);
  // The baseline sits 0.35 of the label size above the node's bottom, inside the band drawChart
  // left free.
  const i64 baseline =
      static_cast<i64>(node.height) - ((static_cast<i64>(size) * kLabelBaseline) >> 12);
  char label[kLabelBytes + 1];
  const char* at = labels;
  for (int i = 0; i < n; ++i) {
    int used = 0;
    // Labels are split on '|'. A label longer than kLabelBytes is cut, but the scan still skips
    // the rest of it.
    while (*at != 0 && *at != '|') {
      if (used < kLabelBytes) label[used++] = *at;
      ++at;
    }
    label[used] = 0;
    const i64 w = textWidth(font->width(label), font->units(), size);
    // Each label is centred under its slot's middle; with slot 40, label 1 centres at 60.
    const i64 left = ((2 * i + 1) * slot) / 2 - w / 2;
    font->draw(dyn, label, shape.at(left, baseline), {kOne, 0, 0}, {0, kOne, 0},
               shape.m.scale(size), colour);
    // Fewer labels than values stop here, and labels past n are never read.
    if (*at == 0) break;
    ++at;
  }
}

}  // namespace

void drawChart(Tree& tree, const Node& node, Dyn& dyn, const Metres& m, Num shown) {
  const Props& p = node.entity->props;
  Num values[kMaxChartValues], values2[kMaxChartValues];
  const int counted = p.count("values"_h), counted2 = p.count("values2"_h);
  // Series longer than kMaxChartValues are cut. An empty values draws nothing, even when values2
  // has numbers.
  const int n = counted < kMaxChartValues ? counted : kMaxChartValues;
  const int n2 = counted2 < kMaxChartValues ? counted2 : kMaxChartValues;
  if (n <= 0) return;
  for (int i = 0; i < n; ++i) values[i] = p.at("values"_h, i, 0);
  for (int i = 0; i < n2; ++i) values2[i] = p.at("values2"_h, i, 0);
  const u32 type = p.name("type"_h, "bar"_h);
  const Shape shape{node, m, m.depthZ(static_cast<i64>(node.depth) + 1)};

  // Pie and donut use neither values2, labels, grid nor the range.
  if (type == "pie"_h || type == "donut"_h) {
    drawPie(p, node, dyn, shape, values, n, type == "donut"_h, shown);
    return;
  }
  const char* labels = p.text("labels"_h, 0);
  const Num labelSize = p.num("labelSize"_h, kDefaultLabelSize);
  // A band of 1.5 label ems is kept at the bottom for labels only when labels has text; otherwise
  // the plot takes the full height.
  const i64 band =
      labels != nullptr && labels[0] != 0 ? (static_cast<i64>(labelSize) * kLabelBand) >> 12 : 0;

  // The range: the least and the most of both series, the given bounds winning.
  i64 lo = values[0], hi = values[0];
  for (int i = 0; i < n; ++i)
    lo = values[i] < lo ? values[i] : lo, hi = values[i] > hi ? values[i] : hi;
  for (int i = 0; i < n2; ++i)
    lo = values2[i] < lo ? values2[i] : lo, hi = values2[i] > hi ? values2[i] : hi;
  Plot plot;
  plot.height = clamp64(static_cast<i64>(node.height) - band, -kNumMax, kNumMax);
  // Without min the range starts at 0, or lower when any value in either series is negative.
  plot.min = p.find("min"_h) != nullptr ? p.num("min"_h, 0) : (lo < 0 ? lo : 0);
  // Without max the top is the largest value plus a tenth of the range, so values from 0 to 50
  // give a top of 55.
  const i64 max = p.find("max"_h) != nullptr ? p.num("max"_h, kOne)
                                             : hi + (((hi - plot.min) * kHeadroom) >> 12);
  // A top at or below min would leave no range, so the top then becomes min plus one.
  plot.top = max > plot.min ? max : plot.min + kOne;

  // Grid lines across, then always the nought line.
  u8 grid[3];
  colourOf(p, "gridColour"_h, kGridColour, shown, grid);
  const i64 lines = clamp64(p.integer("grid"_h, 0), 0, kMostGridLines);
  const Num gridHalf =
      static_cast<Num>(clamp64((m.unit * kGridHalf) >> 12, kLeastGridHalf, kNumMax));
  for (i64 k = 1; k <= lines; ++k) {
    // The lines split the plot evenly: 3 lines over a height of 120 sit at 90, 60 and 30.
    const i64 y = plot.height - k * plot.height / (lines + 1);
    stroke(dyn, shape.at(0, y), shape.at(node.width, y), gridHalf, grid);
  }
  const i64 noughtY = plot.nought();
  // The nought line is drawn whatever grid says, half again as thick as the grid.
  stroke(dyn, shape.at(0, noughtY), shape.at(node.width, noughtY), mulNum(gridHalf, kNoughtHalf),
         grid);

  // Each value gets an equal slot of the width. Bars sit inside their slot, and line points sit at
  // its middle.
  const i64 slot = static_cast<i64>(node.width) / n;
  u8 colours[2][3];
  colourOf(p, "colour"_h, kChartColour, shown, colours[0]);
  colourOf(p, "colour2"_h, kChartColour2, shown, colours[1]);
  if (type == "bar"_h) {
    const i64 gap = clamp64(p.num("gap"_h, kDefaultGap), 0, kMostGap);
    const int series = n2 > 0 ? 2 : 1;
    // With slot 40, gap 0.25 and two series, each bar is 15 wide and lead is 5. The first bar then
    // spans 5..20 and the second 20..35.
    const i64 bar = (((kOne - gap) * slot) >> 12) / series;
    const i64 lead = ((gap * slot) >> 12) / 2;
    for (int i = 0; i < n; ++i) {
      for (int s = 0; s < series; ++s) {
        // The second series stops at its own length, and values2 past n is never drawn as bars.
        if (s == 1 && i >= n2) break;
        const i64 left = i * slot + lead + s * bar;
        const i64 y = plot.y(s == 0 ? values[i] : values2[i]);
        // Bars run from the nought line to the value, so negative values hang below it.
        const i64 top = y < noughtY ? y : noughtY, bottom = y < noughtY ? noughtY : y;
        dyn.quad(shape.at(left, top), shape.at(left + bar, top), shape.at(left + bar, bottom),
                 shape.at(left, bottom), colours[s], colours[s]);
      }
    }
  } else {
    // Any type other than bar, pie or donut draws lines here, and area adds a filled shape under
    // them.
    const Num half = m.scale(p.num("thickness"_h, kDefaultThickness)) / 2;
    Vec3 outline[kMaxChartValues + 2];
    for (int s = 0; s < (n2 > 0 ? 2 : 1); ++s) {
      const Num* v = s == 0 ? values : values2;
      const int c = s == 0 ? n : n2;
      for (int i = 0; i < c; ++i) outline[i] = shape.at(((2 * i + 1) * slot) / 2, plot.y(v[i]));
      if (type == "area"_h && c > 1) {
        // Area closes the outline down to the nought line under the last and first points, which
        // is why outline has two spare entries. The fill is 0.55 of the series colour.
        outline[c] = shape.at(((2 * c - 1) * slot) / 2, noughtY);
        outline[c + 1] = shape.at(slot / 2, noughtY);
        u8 shade[3];
        parts::scaled(colours[s], kAreaShade, shade);
        fillPolygon(dyn, outline, c + 2, shade);
      }
      // A line needs two points, but each point still gets a disc 1.6 times the line's half
      // thickness.
      for (int i = 0; c > 1 && i + 1 < c; ++i) {
        stroke(dyn, outline[i], outline[i + 1], half, colours[s]);
      }
      for (int i = 0; i < c; ++i) {
        disc(dyn, shape.at(((2 * i + 1) * slot) / 2, plot.y(v[i])), mulNum(half, kPointRadius),
             colours[s], kDiscSegments);
      }
    }
  }

  // Labels are drawn only when the band was kept, that is when labels holds text.
  if (band > 0) drawLabels(tree, node, p, dyn, shape, n, slot, labelSize, shown);
}

}  // namespace vk::ui
