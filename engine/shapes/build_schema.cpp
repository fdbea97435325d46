// The build kind's own property rows.
#include "engine/shapes/build.h"

#include "engine/core/look_rows.h"

namespace vk::schema {

// Help text for the opacity row. It is handed to modelledLook below, so the look rows made there
// describe opacity in this kind's own words.
constexpr char kBuildOpacityHelp[] =
    "How much of what's behind it it hides: 1 solid, less is glass, blended over what's behind "
    "(it casts no shadow, and hides nothing). The PS1 and PS2 add it as a glow.";

// The build kind's own rows, one PropRow each, set out positionally. Their order here is their
// order at the front of the joined table, ahead of every look row. Only "material" fills the fifth
// field, with the entity kind it refers to.
constexpr PropRow kBuildBefore[] = {
    {"plan", kTypeText, 0, 0, "", "",
     "What's built, in lines of the plan language (zoket explain toyblocks). Whole blocks, y up. "
     "Each line: unit 0.25; c r d1432f (a colour's name and hex); box, fill or walls x y z w h d "
     "col; slope x y z w h d col n|e|s|w; cyl x y z w h d col x|y|z; ball, cone x y z w h d col; "
     "cut x y z w h d; pic or top x y z (rows of colour letters, . empty, until end); rep n dx dy "
     "dz ... end; mirror x|z c ... end; def name ... end; use name x y z [turns]; socket name x y "
     "z [forward|back|left|right|up|down (or n s w e)] [up way] [for ROLE] (a point for an "
     "assembly's parts and drives, in cells: 1.5 is between two)."},
    {"problem", kTypeText, 0, 0, "", "",
     "The plan's first mistake, if any, with its line (written by the screen). What's fine is "
     "built."},
    {"smash", kTypeNumbers, 0, 4, "", "",
     "What's been smashed out of it, [x, y, z, radius] each, in its own metres (256 at most; the "
     "script's smash(thing, x, y, z, radius) adds to it from the world): the truth, so a screen "
     "that arrives later has the same holes. Pieces touching a ball go, flying where the screen "
     "sees it happen."},
    {"blast", kTypeNumber, 0, 0, "", "6",
     "How hard pieces are thrown as they're smashed, metres a second."},
    {"fall", kTypeFlag, 0, 0, "", "1",
     "1: what's no longer joined to the ground falls. 0: it stays up."},
    {"linger", kTypeNumber, 0, 0, "", "4 (rigid: they stay)",
     "Seconds what's flown off stays before shrinking away."},
    {"rigid", kTypeFlag, 0, 0, "", "0",
     "1: what comes loose and falls is rigid bodies (VEHICLES.md V5): its pieces land on what's "
     "left and on each other, stack, topple and come to rest, staying (unless linger says) until "
     "it's made again; what the ball smashed out still flies off and shrinks away. Only looks, as "
     "before: the smash list is still the truth. 0: they fall and scatter, through each other. "
     "Not on the PS1."},
    {"pads", kTypeFlag, 0, 0, "", "1",
     "1: a low diamond on each block's top (none on the PS1 and PS2)."},
    {"vary", kTypeNumber, 0, 0, "", "0.04",
     "How much each piece's colour is lighter or darker, by where it is (0: exactly; 0.5 at "
     "most)."},
    {"solid", kTypeFlag, 0, 0, "", "1",
     "1: it's solid: walls and ground for walking, and met by rays, block by block (a slope or a "
     "round thing: as its box)."},
    {"material", kTypeEntity, 0, 0, "material", "",
     "A material (an entity of that kind) to look like: its colour, and whether it's lit and "
     "glows. What the entity says itself wins."},
};

// std::to_array turns the C array into a std::array so joinRows can append the look rows after it.
// The whole table is built once, at namespace scope, from constants.
const std::array<PropRow, kBuildRows> kBuild =
    joinRows(std::to_array(kBuildBefore), modelledLook(kBuildOpacityHelp));

}  // namespace vk::schema
