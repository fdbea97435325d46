// The shape kind's help text and its own property rows, which the property schema points at.
#include "engine/core/look_rows.h"
#include "engine/core/schema.h"
#include "engine/look/shapes.h"

namespace vk::schema {

// The kind's one-line help. Its eight solids are the eight choices of the "shape" row below, and
// drawShape treats any other word as a box.
constexpr char kShapeHelp[] =
    "A simple solid lit like a model: a box, sphere, cylinder, cone, gable, plane, quad or glow";

// Each row: name, type, fixed count, group size, choices, default, help.
constexpr PropRow kShapeBefore[] = {
    {"shape", kTypeChoice, 0, 0, "box|sphere|cylinder|cone|gable|plane|quad|glow", "box",
     "Which solid; any other word is a box."},
    {"size", kTypeNumbers, 0, 0, "", "[1, 1, 1]",
     "Full size across x, y and z in metres; fewer than two numbers is 1 x 1 x 1 and a missing "
     "third is 1. A plane or a glow uses width and height."},
    {"corners", kTypeNumbers, 12, 3, "", "",
     "A quad's four corners in its own space: the two along its top edge, then the two below "
     "them, counter-clockwise seen from its front."},
    {"bottom", kTypeColour, 0, 0, "", "its colour",
     "A plane's or a quad's colour along its lower edge; a plane blends its rows up to its "
     "colour."},
    {"round", kTypeNumber, 0, 0, "", "0",
     "Radius in metres to which a box's or a cylinder's edges are rounded, on the sharper "
     "screens."},
    {"bias", kTypeWhole, 0, 0, "", "0", "Drawing-order nudge for screens without a depth buffer."},
    {"page", kTypeChoice, 0, 0, "", "", "A page from the library drawn over it."},
    {"material", kTypeEntity, 0, 0, "material", "",
     "A material to look like: its colour, lighting and surface; its own values win."},
    {"colour", kTypeColour, 0, 0, "", "[200, 200, 205]", "Its colour."},
    {"unlit", kTypeFlag, 0, 0, "", "0 (1 for a glow)", "1: its own colours whatever the light."},
    {"additive", kTypeFlag, 0, 0, "", "0 (1 for a glow)", "1: added to what is behind it."},
};

// These rows are listed after the painted look. The "by its shape" default of pageWrap follows
// defaultWrap in shapes.cpp: a box takes faces, a cylinder or cone around, a sphere sphere, and
// every other solid front.
constexpr PropRow kShapeAfter[] = {
    {"pageWrap", kTypeChoice, 0, 0, "front|around|faces|sphere", "by its shape",
     "How the page goes over it: on its front, around it, on each face, or as over a ball."},
    {"pageAspect", kTypeNumber, 0, 0, "", "from its shape", "The page's width over its height."},
    {"across", kTypeWhole, 0, 0, "", "1000", "The page's design width in CSS pixels, 16 to 8192."},
    {"pixels", kTypeWhole, 0, 0, "", "1024", "Pixels of the page's longer side, 32 to 2048."},
    {"ground", kTypeFlag, 0, 0, "", "0",
     "1: a box or plane that people and things stand and walk on."},
};

// The rows in order: the eleven of kShapeBefore, then paintedLook()'s, then the five of
// kShapeAfter. The joined rows fill an array declared kShapeRows long in shapes.h, so a row added
// to either list has to be counted there too.
const std::array<PropRow, kShapeRows> kShape =
    joinRows(std::to_array(kShapeBefore), paintedLook(), std::to_array(kShapeAfter));

}  // namespace vk::schema
