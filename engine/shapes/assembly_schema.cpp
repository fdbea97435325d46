// The assembly kind's own property rows, as tools and scripts read them.
#include "engine/shapes/assembly.h"

namespace vk::schema {

// Each row: name, type, fixed count, group size, choices, default, help.
const PropRow kAssembly[kAssemblyRows] = {
    {"plan", kTypeText, 0, 0, "", "",
     "Its parts, a line each (VEHICLES.md V2; zoket explain vehicles): NAME WHAT [at "
     "PART.SOCKET] [by SOCKET] [mirror] [xN|xLO-HI|each] [scale S [MOST]] [turn DEG] [chance P] "
     "[joint fixed|hinge|slider|ball|wheel axis x y z limits lo hi motor speed|angle goal g "
     "strength s motorSpeed v spring k damping d]. WHAT: hard-surface:NAME, build:NAME (an "
     "inline hard-surface NAME ... end or build NAME ... end in the text, else the scene's of "
     "that id; hull: and hull NAME, its old name, still read), model:NAME (the library's), "
     "scene:ID (a copy of the scene's thing); a|b|c: one of them, by the seed. The first line "
     "is the root; each other goes on its parent's socket of that name, or for that (thrust, "
     "wheel...), its own socket (by, else its root, else its origin facing forward) turned to "
     "face it, ups the same. mirror: and its image across the parent's middle; xN: on N of the "
     "sockets that match; each: all of them."},
    {"kit", kTypeText, 0, 0, "", "",
     "A kit of the library's (VEHICLES.md V2: spaceship, car, plane, rocket, mech): its parts "
     "and rules, put in the scene as it's baked (as a hidden assembly kit.NAME), read before its "
     "own plan (which may add to it). The seed picks."},
    {"seed", kTypeWhole, 0, 0, "", "0",
     "What the kit's (and its own text's) choices are picked by: the same seed, the same "
     "assembly, on every screen."},
    {"variant", kTypeWhole, 0, 0, "", "0",
     "Mixed with the seed: a row of them, one seed, each its own (a knob sets the seed of all)."},
    {"problem", kTypeText, 0, 0, "", "",
     "Its text's first mistake, if any, with its line (written by the screen; a kit's: kit "
     "NAME, line N). What's fine is made."},
    {"material", kTypeEntity, 0, 0, "material", "",
     "A material (an entity of that kind) to look like: its colour, and whether it's lit and "
     "glows. What the entity says itself wins."},
    {"metallic", kTypeNumber, 0, 0, "", "",
     "How metal its parts are, 0 to 1 (each part's own, unless said)."},
    {"roughness", kTypeNumber, 0, 0, "", "",
     "How rough its parts are, 0 to 1 (each part's own, unless said)."},
    {"solid", kTypeFlag, 0, 0, "", "1", "0: its parts only seen (not stood on, nor met by rays)."},
    {"fine", kTypeFlag, 0, 0, "", "1",
     "0: its hard-surface parts drawn coarse, as the screen makes them."},
    {"bias", kTypeWhole, 0, 0, "", "0",
     "A nudge to drawing order on the smallest screens, which have no depth buffer: higher "
     "draws later, on top."},
};

}  // namespace vk::schema
