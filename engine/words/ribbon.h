// The "ribbon" kind: light across the screen in the colour of the month, brighter by day, as a
// hairline with a glow and rising sparks or as a few swinging bands, drawn additively from the
// scene's tick alone so that every screen shows the same ribbon. It may tint the backdrop.
#pragma once

#include "engine/core/fixed.h"
#include "engine/core/schema.h"

namespace vk {

struct Space;
struct Entity;
struct Frame;
struct Arena;

namespace schema {
constexpr int kRibbonRows = 14;
extern const char kRibbonHelp[];
extern const PropRow kRibbon[kRibbonRows];
}  // namespace schema

namespace ribbonColour {
// The months' colours, January first.
extern const u8 month[12][3];
}  // namespace ribbonColour

// The ribbon's colour now: its "colour", else the month's blended toward the next by the day
// and dimmed by night.
void ribbonColourOf(const Space& space, const Entity& e, u8 out[3]);

void ribbonDraw(Space& space, Entity& e, Frame& frame, Arena& arena, int mode);

}  // namespace vk
