// Paths and charts in a panel tree: the two elements that draw shapes of their own inside
// their box. The top panel's draw gives each its own mesh; these fill it in panel units,
// converted to metres by the top panel's anchor and unit.
#pragma once

#include "engine/core/fixed.h"
#include "engine/core/schema.h"
#include "engine/words/ui_layout.h"

namespace vk {

struct Dyn;

namespace ui {

// Panel units to metres in the top panel's own space: its anchor point is the origin.
struct Metres {
  i64 unit = 12;             // metres to a unit, as a Num
  i64 ax = 2048, ay = 2048;  // 4096ths of the width and height
  i64 width = 0, height = 0;

  Metres(const Entity& top, const Node& root);
  // Units past the Num range are held to it first, so the product stays within 64 bits.
  Num scale(i64 units) const;
  Num x(i64 units) const;
  Num y(i64 units) const;
  Num depthZ(i64 depth) const;
};

// A chart's own slice colours, in order.
constexpr int kPaletteColours = 8;
extern const u8 palette[kPaletteColours][3];

// The most points a path holds and the most values of a chart's series.
constexpr int kMaxPathPoints = 160;
constexpr int kMaxChartValues = 64;
// Room of a path's or chart's mesh, vertices and faces alike; more when the tree clips.
constexpr int kShapeRoom = 2400;
constexpr int kClippedShapeRoom = 4832;

// Each draws its element into `dyn`, colours faded by `shown`, every vertex at the node's
// depth plus one.
void drawPath(const Entity& e, const Node& node, Dyn& dyn, const Metres& m, Num shown);
void drawChart(Tree& tree, const Node& node, Dyn& dyn, const Metres& m, Num shown);

}  // namespace ui

namespace schema {
constexpr int kPathRows = 8;
constexpr int kChartRows = 19;
extern const PropRow kPath[kPathRows];
extern const PropRow kChart[kChartRows];
}  // namespace schema

}  // namespace vk
