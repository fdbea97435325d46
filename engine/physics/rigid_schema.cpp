// The "rigid" kind's help and its own property rows: the body, its joint, what the kind
// writes back, and the shape kind's look.
#include "engine/physics/rigid_kind.h"

#include "engine/core/look_rows.h"

namespace vk::schema {

// The kind's help text; the header declares it extern, so this is its one definition.
constexpr char kRigidHelp[] =
    "A body that falls, collides and rests: a box, ball or capsule of the scene's physics, "
    "pushed by scripts and met by rays, and joined to another or to the world by a hinge, a "
    "ball, a slider or a fixed joint.";

// Rows that come before the shared painted look. Each gives a name, a value type, a count, a field
// left 0 on every row here, the choices or, on entity rows, a kind name, the default as text, and
// the help. The count is 3 or 2 on number rows that take exactly that many, and 0 on size, whose
// help allows one, two or three numbers. Some defaults, such as "(from its density)" or "its
// colour", describe a value rather than give one.
constexpr PropRow kRigidBefore[] = {
    {"shape", kTypeChoice, 0, 0, "box|sphere|capsule", "box",
     "Which solid; any other word is a box. A capsule stands along its own y."},
    {"size", kTypeNumbers, 0, 0, "", "[0.5, 0.5, 0.5] (a capsule: [0.4, 1])",
     "Full sizes in metres: a box's x, y and z; a ball's diameter; a capsule's diameter and "
     "whole height. One number serves every axis; two give x, y and x again."},
    {"density", kTypeNumber, 0, 0, "", "1", "Mass per cubic metre, water 1."},
    {"mass", kTypeNumber, 0, 0, "", "(from its density)",
     "Above 0 it replaces density times volume; kept within 1/1024 to 16."},
    {"friction", kTypeNumber, 0, 0, "", "0.6", "0 to 4."},
    {"bounce", kTypeNumber, 0, 0, "", "0",
     "0 to 1; only contacts closing at 1 m/s or faster bounce."},
    {"rolling", kTypeNumber, 0, 0, "", "0 (a ball or capsule: 0.05)",
     "Rolling resistance, 0 to 4."},
    {"drag", kTypeNumber, 0, 0, "", "0", "Slowing of velocity and spin per second, 0 to 100."},
    {"gravity", kTypeNumbers, 3, 0, "", "[0, -9.8, 0]", "m/s², world axes."},
    {"velocity", kTypeNumbers, 3, 0, "", "[0, 0, 0]",
     "m/s, world axes: starts the body, is written every tick, and a value written by anyone "
     "else is taken."},
    {"spin", kTypeNumbers, 3, 0, "", "[0, 0, 0]",
     "Degrees a second about the world's x, y and z: written every tick, and a value written "
     "by anyone else is taken."},
    {"fixed", kTypeFlag, 0, 0, "", "0", "1: never moves; others meet it."},
    {"sleeps", kTypeFlag, 0, 0, "", "1", "0: never sleeps."},
    {"asleep", kTypeFlag, 0, 0, "", "0",
     "Whether it starts asleep; written every tick, 1 while asleep."},
    {"impact", kTypeNumber, 0, 0, "", "",
     "Written every tick: the fastest closing speed of a contact this tick in m/s, 0 for none."},
    {"joint", kTypeChoice, 0, 0, "hinge|ball|slider|fixed", "", "Joint type; none: free."},
    {"to", kTypeEntity, 0, 0, "rigid", "", "The other body; none: the world."},
    {"anchor", kTypeVector, 0, 0, "", "[0, 0, 0]", "The joint's point in the body's own terms."},
    {"axis", kTypeNumbers, 3, 0, "", "[0, 1, 0]",
     "A hinge's axis or a slider's direction, in the body's own terms."},
    {"limits", kTypeNumbers, 2, 0, "", "",
     "[lowest, highest] from where it started: degrees for a hinge, metres for a slider."},
    {"motor", kTypeNumbers, 2, 0, "", "",
     "[speed, most]: degrees a second (hinge) or metres a second (slider), and the most force "
     "(default 10)."},
    {"spring", kTypeNumber, 0, 0, "", "0",
     "Pull back toward where it started, in hertz (at most 30 is used)."},
    {"damping", kTypeNumber, 0, 0, "", "0.7", "The spring's damping ratio (at most 20 is used)."},
    {"jointAngle", kTypeNumber, 0, 0, "", "",
     "Written every tick: a hinge's angle in degrees or a slider's travel in metres."},
    {"draws", kTypeFlag, 0, 0, "", "1", "0: the solid is not drawn, only its children."},
    {"material", kTypeEntity, 0, 0, "material", "",
     "A material to look like: its colour, lighting and surface; its own values win."},
    {"colour", kTypeColour, 0, 0, "", "[200, 200, 205]", "Its colour."},
    {"bottom", kTypeColour, 0, 0, "", "its colour", "The colour along its lower edge."},
    {"round", kTypeNumber, 0, 0, "", "0",
     "Radius in metres to which a box's edges are rounded, on the sharper screens."},
};

// Drawing rows that follow the painted look's rows in the joined table.
constexpr PropRow kRigidAfter[] = {
    {"unlit", kTypeFlag, 0, 0, "", "0", "1: its own colours whatever the light."},
    {"additive", kTypeFlag, 0, 0, "", "0", "1: added to what is behind it."},
    {"bias", kTypeWhole, 0, 0, "", "0", "Drawing-order nudge for screens without a depth buffer."},
};

// Joined in the order given: the 29 rows above, the painted look's rows, then these 3. kRigidRows
// in the header is the joined count, so adding or removing a row here means changing it there too.
// Rows whose help says "written every tick" (velocity, spin, asleep, impact, jointAngle) are the
// values the header says the kind writes back.
const std::array<PropRow, kRigidRows> kRigid =
    joinRows(std::to_array(kRigidBefore), paintedLook(), std::to_array(kRigidAfter));

}  // namespace vk::schema
