// The mesh kind's and the material kind's help texts and their own property rows, which the
// property schema points at. A material holds the look that meshes and shapes borrow.
#include "engine/core/look_rows.h"
#include "engine/core/schema.h"
#include "engine/look/meshes.h"

namespace vk::schema {

constexpr char kMeshHelp[] = "A built-in model, standing somewhere.";
constexpr char kMaterialHelp[] = "A look that meshes and shapes borrow by naming it.";

// Each row: name, type, fixed count, group size, choices, default, help. The mesh's rows are
// the first 20; a material's are the last 13, the look both share among them.
constexpr PropRow kLookBefore[] = {
    {"model", kTypeChoice, 0, 0, "", "", "The model from the library, found once it is made."},
    {"anim", kTypeChoice, 0, 0, "", "", "The animation of the model playing; none: at rest."},
    {"flags", kTypeNames, 0, 0, "unlit|additive", "",
     "unlit: its own colours whatever the light; additive: added to what is behind it."},
    {"bias", kTypeWhole, 0, 0, "", "0", "Drawing-order nudge for screens without a depth buffer."},
    {"material", kTypeEntity, 0, 0, "material", "",
     "A material to look like: its colour, and whether it is lit and glows; its own values win."},
    {"page", kTypeChoice, 0, 0, "", "", "A page from the library drawn over it."},
    {"pageWrap", kTypeChoice, 0, 0, "front|around|faces|sphere", "front",
     "How the page goes over it: on its front, around it, on each face, or as over a ball."},
    {"pageAspect", kTypeNumber, 0, 0, "", "from its shape", "The page's width over its height."},
    {"across", kTypeWhole, 0, 0, "", "1000", "The page's design width in CSS pixels, 16 to 8192."},
    {"pixels", kTypeWhole, 0, 0, "", "1024", "Pixels of the page's longer side, 32 to 2048."},
};

constexpr PropRow kLookAfter[] = {
    {"colour", kTypeColour, 0, 0, "", "[255, 255, 255]", "The colour of what looks like it."},
    {"unlit", kTypeFlag, 0, 0, "", "0", "1: its own colours whatever the light."},
    {"additive", kTypeFlag, 0, 0, "", "0", "1: added to what is behind it."},
};

const std::array<PropRow, kLookRowsCount> kLookRows =
    joinRows(std::to_array(kLookBefore),
             paintedLook("A texture from the library laid over it from the sides."),
             std::to_array(kLookAfter));

}  // namespace vk::schema
