// The hard-surface kind's help and its own property rows, as tools and scripts read them.
#include "engine/shapes/hull.h"

#include "engine/core/look_rows.h"

namespace vk::schema {

// Help text for the whole kind, shown by tools and scripts. It describes the coarse shape made on
// every screen, and the fine shape drawn where the backend has baked it.
const char kHullHelp[] =
    "Hard-surface modelling from a few lines of text (HARD_SURFACE.md; zoket explain "
    "hard-surface): anything made rather than grown. Furniture, tools, machines, robots, "
    "buildings' details, bottles and lamps, ships, cars, planes, rockets and mechs. Lofted from "
    "cross-sections along a spine, with bevelled boxes, wedges, cylinders and extrusions, "
    "mirrored, turned round an axis and repeated, and sockets named on it (scripts read them: "
    "socketX...). Every screen makes its coarse shape itself and stands on its solid shape; "
    "where the backend has baked its fine shape (cuts, greebles, panel lines, smoothing), "
    "that's drawn. Called hull before 2026-11-18 (scenes saying hull still work). Not on the "
    "PS1. Its origin is its text's 0 0 0.";

// Help for the opacity row that modelledLook adds; 1 is fully solid and lower values show what is
// behind.
constexpr char kHullOpacityHelp[] =
    "How much of what's behind it it hides: 1 solid, less is glass.";
// Help for the draw-order bias row that modelledLook adds; it matters only on screens without a
// depth buffer.
constexpr char kHullBiasHelp[] =
    "A nudge to drawing order on the smallest screens, which have no depth buffer: lower "
    "draws later, on top.";

// Each row: name, type, fixed count, group size, choices, default, help.
constexpr PropRow kHullBefore[] = {
    {"plan", kTypeText, 0, 0, "", "",
     "Its shape, in lines of the hard-surface language (HARD_SURFACE.md; zoket explain "
     "hard-surface). Metres, x right, y up, forward -z. colour RRGGBB (and trim RRGGBB: "
     "greebles, panel lines); loft [x y z] (a new spine, from there, back along +z); section z "
     "point|circle w [h]|rect w h|rounded w h [bevel b] [up y] (each further back than the "
     "last; lofted between); smooth n and panel z (the loft so far); box x y z w h d [bevel b]; "
     "wedge x y z w h d [toward forward|back|left|right]; cyl x y z diameter length [x|y|z] [to "
     "diameter]; extrude x y z depth x|y|z u v u v u v...; cut PART (taken away) and add PART; "
     "greeble top|bottom|sides|all [seed n] [density d]; socket name x y z "
     "[forward|back|left|right|up|down] [up way] [for ROLE] (what it's for: thrust, wheel, "
     "hardpoint, seat, leg, light, any word; its name if unsaid); mirror x|y|z ... end; flip "
     "x|y|z ... end (its mirror image alone); radial n [x|y|z] ... end; rep n dx dy dz ... end. "
     "A copy's sockets are named with its number (gun, gun.2)."},
    {"problem", kTypeText, 0, 0, "", "",
     "Its text's first mistake, if any, with its line (written by the screen). What's fine is "
     "made."},
    {"solid", kTypeFlag, 0, 0, "", "1",
     "1: it's solid: stood on and walked round (a box round each part, and a few along each "
     "loft: the coarse shape's, on every screen), and met by rays. 0: only seen."},
    {"fine", kTypeFlag, 0, 0, "", "1",
     "1: drawn as its fine shape where the screen has it (baked once for its text by the "
     "backend as the scene's saved or sent, fitted to each screen: its cuts, greebles, panel "
     "lines and smoothing); else, and with 0, the coarse shape the screen makes itself (lofts, "
     "boxes, wedges, cylinders, extrusions, as they're mirrored and repeated)."},
    {"material", kTypeEntity, 0, 0, "material", "",
     "A material (an entity of that kind) to look like: its colour, and whether it's lit and "
     "glows. What the entity says itself wins."},
};

// The kind's own rows come first, followed by the shared look rows. The joined length has to equal
// kHullRows, or the std::array type will not match.
const std::array<PropRow, kHullRows> kHull =
    joinRows(std::to_array(kHullBefore), modelledLook(kHullOpacityHelp, kHullBiasHelp));

}  // namespace vk::schema
