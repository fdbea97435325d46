// The property rows of the interface kinds, beside the kinds that read them; the schema's kind
// table points at them.
#include "engine/words/ui_panel.h"
#include "engine/words/ui_paths.h"

namespace vk::schema {

// These are defined constexpr, yet the extern declarations in ui_panel.h and ui_paths.h, included
// above, keep them visible to other files. A constexpr name with no earlier extern declaration
// would stay local to this file.
constexpr char kPanelHelp[] =
    "A box that lays out what's in it (the panels, labels and pictures whose parent it is), in "
    "a row, a column or a grid (columns). The panel at the top of a tree places it all in the "
    "world and draws it. A group in it (a prefab used there) is see-through: what's in the "
    "group is laid out in its place.";
constexpr char kFieldHelp[] =
    "A label you can type into: what's typed goes in at once, on the screen (Suite::type), with "
    "a caret while it's active; Return sends it.";
constexpr char kLabelHelp[] =
    "Words in a panel: they take the room they need, or wrap to the room they're given.";
constexpr char kPictureHelp[] = "A picture from your library, in a panel.";
// kPathHelp and kChartHelp are declared in ui_paths.h, and the other help strings in ui_panel.h.
constexpr char kPathHelp[] =
    "Lines and shapes in a panel: points and arcs, a line along them, their inside filled.";
constexpr char kChartHelp[] =
    "Numbers drawn in a panel: bars, a line, an area, a pie or a donut, with grid lines and "
    "labels.";

// Each row gives a name, a type, two numbers, the choices separated by '|', the default as text
// and the help. The size is kPanelRows from ui_panel.h: an extra row fails to compile, and a count
// raised without a row leaves a zero-filled row at the end. Of these rows, Metres reads anchor and
// unit from the top panel only; anchor's nine choices are the names its constructor tests.
constexpr PropRow kPanel[kPanelRows] = {
    {"direction", kTypeChoice, 0, 0, "row|column", "column",
     "Which way its children go, in the scene's order."},
    {"gap", kTypeNumber, 0, 0, "", "0", "Units between children."},
    {"padding", kTypeNumbers, 0, 0, "", "0",
     "Units inside its edge: [all], [top and bottom, sides] or [top, right, bottom, left]."},
    {"align", kTypeChoice, 0, 0, "start|centre|end|stretch", "start",
     "Where children sit across; stretch: children without a fixed size fill it."},
    {"justify", kTypeChoice, 0, 0, "start|centre|end|between", "start",
     "Where children sit along when there is room to spare; between: spread."},
    {"columns", kTypeWhole, 0, 0, "", "0",
     "A grid this many across, filled row by row (0: a row or a column)."},
    {"cell", kTypeNumber, 0, 0, "", "0",
     "With columns: the narrowest column in units; fewer columns when they do not fit, rows "
     "kept even."},
    {"width", kTypeSize, 0, 0, "fit|grow", "fit",
     "Units across; fit: as much as its content needs; grow: a share of what is left."},
    {"height", kTypeSize, 0, 0, "fit|grow", "fit", "Units down, the same way."},
    {"fill", kTypeColour, 0, 0, "", "",
     "Its box colour; with neither fill nor material it draws no box."},
    {"material", kTypeEntity, 0, 0, "material", "", "A material whose colour it takes."},
    {"radius", kTypeNumber, 0, 0, "", "0", "Units its corners are rounded by."},
    {"clip", kTypeFlag, 0, 0, "", "0",
     "1: children cut to its box inside its padding (also when scrolling or crawling)."},
    {"scroll", kTypeNumber, 0, 0, "", "0", "Units its content is scrolled along."},
    {"scrollFrom", kTypeChoice, 0, 0, "start|end", "start",
     "End: scrolled from the end, 0 keeps the end in view."},
    {"crawl", kTypeNumber, 0, 0, "", "0",
     "Units a second the content moves by itself, coming round again."},
    {"action", kTypeChoice, 0, 0, "", "", "Makes it a button; the name its press says."},
    {"link", kTypeChoice, 0, 0, "", "",
     "Makes it a button the screen follows itself: a scene by name, or previous."},
    {"focus", kTypeFlag, 0, 0, "", "0", "1: the button chosen first."},
    {"pad", kTypeChoice, 0, 0, "a|b|c|d|up|down|left|right|start|select|l1|r1|l2|r2|l3|r3", "",
     "A controller button held while a finger is on it."},
    {"stick", kTypeChoice, 0, 0, "left|right", "", "A controller stick pushed by a finger."},
    {"reach", kTypeNumber, 0, 0, "", "0.14",
     "A stick's full push as a share of the screen's height."},
    {"rest", kTypeNumbers, 2, 0, "", "", "A stick's: where base and thumb rest while untouched."},
    {"base", kTypeEntity, 0, 0, "", "", "A stick's: shown where the finger landed."},
    {"thumb", kTypeEntity, 0, 0, "", "", "A stick's: shown under the finger."},
    {"touched", kTypeFlag, 0, 0, "", "0", "Set by the screen while a finger is on it."},
    {"push", kTypeNumbers, 2, 0, "", "[0, 0]",
     "Set by the screen: how far a stick is pushed, -1 to 1."},
    {"ring", kTypeColour, 0, 0, "", "[255, 244, 225]",
     "The ring round it while it is the focused button."},
    {"anchor", kTypeChoice, 0, 0,
     "centre|top|bottom|left|right|top-left|top-right|bottom-left|bottom-right", "centre",
     "The top panel: which point of it is at its origin."},
    {"unit", kTypeNumber, 0, 0, "", "0.003", "The top panel: metres to a unit."},
    {"appear", kTypeNumber, 0, 0, "", "0",
     "Seconds after the scene begins that it starts to come up."},
    {"fadeIn", kTypeNumber, 0, 0, "", "0.5", "Seconds it takes to come up."},
    {"until", kTypeNumber, 0, 0, "", "", "Seconds after the scene begins that it starts to go."},
    {"fadeOut", kTypeNumber, 0, 0, "", "0.5", "Seconds it takes to go."},
    {"bias", kTypeWhole, 0, 0, "", "0",
     "A nudge to drawing order on screens without a depth buffer."},
};

// kLabelRows must equal these eleven rows. Sizes here are in panel units, which Metres turns to
// metres by the top panel's unit, so size 24 at the default unit is about 0.07 m.
constexpr PropRow kLabel[kLabelRows] = {
    {"text", kTypeText, 0, 0, "", "", "The words; a newline starts a new line."},
    {"clock", kTypeChoice, 0, 0, "time|date", "",
     "The screen's time or date instead of the words, kept current."},
    {"size", kTypeNumber, 0, 0, "", "24", "Units to an em."},
    {"material", kTypeEntity, 0, 0, "material", "", "A material whose colour it takes."},
    {"colour", kTypeColour, 0, 0, "", "[235, 235, 240]", "The words' colour."},
    {"font", kTypeChoice, 0, 0, "", "font", "A font asset by name."},
    {"align", kTypeChoice, 0, 0, "left|centre|right", "left", "Where each line sits in its width."},
    {"wrap", kTypeFlag, 0, 0, "", "0", "1: lines break between words to fit its width."},
    {"width", kTypeSize, 0, 0, "fit|grow", "fit", "Units across; fit or grow."},
    {"height", kTypeSize, 0, 0, "fit|grow", "fit", "Units down; fit or grow."},
    {"room", kTypeWhole, 0, 0, "", "0", "Bytes kept for its words to grow, at most 8192."},
};

// kFieldRows must equal these twelve rows. Beside kLabel's rows a field lacks clock and adds
// placeholder and active, and its wrap defaults to 1.
constexpr PropRow kField[kFieldRows] = {
    {"text", kTypeText, 0, 0, "", "", "The words typed so far."},
    {"size", kTypeNumber, 0, 0, "", "24", "Units to an em."},
    {"material", kTypeEntity, 0, 0, "material", "", "A material whose colour it takes."},
    {"colour", kTypeColour, 0, 0, "", "[235, 235, 240]", "The words' colour."},
    {"font", kTypeChoice, 0, 0, "", "font", "A font asset by name."},
    {"align", kTypeChoice, 0, 0, "left|centre|right", "left", "Where each line sits in its width."},
    {"wrap", kTypeFlag, 0, 0, "", "1", "A field always wraps."},
    {"width", kTypeSize, 0, 0, "fit|grow", "fit", "Units across; fit or grow."},
    {"height", kTypeSize, 0, 0, "fit|grow", "fit", "Units down; fit or grow."},
    {"placeholder", kTypeText, 0, 0, "", "", "What it says while empty, in a softer colour."},
    {"active", kTypeFlag, 0, 0, "", "0", "1 while typing goes into it, shown by a blinking caret."},
    {"room", kTypeWhole, 0, 0, "", "0", "Bytes kept for what is typed, at most 8192."},
};

// kPictureRows must equal these eighteen rows. Width offers only the word grow and height only
// fit, each beside a number in units. Pressed and startedAt are text rows the help describes as
// set while running, not typed in.
constexpr PropRow kPicture[kPictureRows] = {
    {"image", kTypeChoice, 0, 0, "", "",
     "A library picture; with no image, video or shader it takes no room."},
    {"width", kTypeSize, 0, 0, "grow", "200", "Units across, or grow."},
    {"height", kTypeSize, 0, 0, "fit", "fit",
     "Units down; fit: from the width and the picture's shape."},
    {"fit", kTypeChoice, 0, 0, "fill|contain|cover", "fill", "How the picture fills its box."},
    {"video", kTypeChoice, 0, 0, "", "",
     "A library video; its poster is the picture of the same name."},
    {"camera", kTypeChoice, 0, 0, "here|phone", "", "A live camera over its picture."},
    {"shader", kTypeChoice, 0, 0, "", "", "A library shader picture."},
    {"inputs", kTypeNumbers, 0, 0, "", "", "Up to eight shader inputs."},
    {"pixels", kTypeWhole, 0, 0, "", "512", "Pixels along the surface's longer side."},
    {"page", kTypeChoice, 0, 0, "", "", "A library page."},
    {"across", kTypeWhole, 0, 0, "", "1000", "The page's design width."},
    {"pressed", kTypeText, 0, 0, "", "", "Set as something on its page is pressed."},
    {"src", kTypeText, 0, 0, "", "", "Where the video streams from."},
    {"srcWeb", kTypeText, 0, 0, "", "", "Where the video streams from on the web."},
    {"playing", kTypeFlag, 0, 0, "", "1", "1 while the video plays."},
    {"loop", kTypeFlag, 0, 0, "", "1", "1: the video starts again at its end."},
    {"startedAt", kTypeText, 0, 0, "", "", "When the video started."},
    {"volume", kTypeNumber, 0, 0, "", "1", "How loud the video plays."},
};

// drawPath reads these rows. points are pairs of which at most 160 are kept, and arc needs only
// its first three numbers. stroke and fill draw only when present, and closed changes nothing
// without a stroke. thickness is converted to metres and halved. Width and height are read by
// layout, not by drawPath.
constexpr PropRow kPath[kPathRows] = {
    {"points", kTypeNumbers, 0, 2, "", "",
     "Its points, [x, y, x, y, ...] in units from its top left, y down."},
    {"arc", kTypeNumbers, 0, 0, "", "",
     "A curve after its points: [x, y, radius, from, to], degrees clockwise from three o'clock."},
    {"closed", kTypeFlag, 0, 0, "", "0", "1: its last point joined to its first."},
    {"stroke", kTypeColour, 0, 0, "", "", "A line along it in this colour (none: no line)."},
    {"thickness", kTypeNumber, 0, 0, "", "4",
     "The line's thickness in units; joins and ends are rounded."},
    {"fill", kTypeColour, 0, 0, "", "", "Its inside in this colour."},
    {"width", kTypeSize, 0, 0, "grow", "200", "Units across, or grow."},
    {"height", kTypeSize, 0, 0, "grow", "120", "Units down, or grow."},
};

constexpr PropRow kChart[kChartRows] = {
    {"type", kTypeChoice, 0, 0, "bar|line|area|pie|donut", "bar", "What is drawn."},
    {"values", kTypeNumbers, 0, 0, "", "", "The numbers, in order."},
    {"values2", kTypeNumbers, 0, 0, "", "", "A second series (bars side by side, a second line)."},
    {"min", kTypeNumber, 0, 0, "", "", "The bottom of the range; none: 0, or the least."},
    {"max", kTypeNumber, 0, 0, "", "", "The top of the range; none: the most, and a little."},
    {"colour", kTypeColour, 0, 0, "", "[90, 170, 255]", "The first series' colour."},
    {"colour2", kTypeColour, 0, 0, "", "[255, 170, 80]", "The second series' colour."},
    {"colours", kTypeNumbers, 0, 3, "", "", "A pie's slice colours, [r, g, b, r, g, b, ...]."},
    {"labels", kTypeText, 0, 0, "", "", "Words under each bar or point, separated by |."},
    {"labelSize", kTypeNumber, 0, 0, "", "18", "Units to the labels' em."},
    {"labelColour", kTypeColour, 0, 0, "", "[200, 204, 214]", "The labels' colour."},
    {"font", kTypeChoice, 0, 0, "", "font", "The labels' font."},
    {"grid", kTypeWhole, 0, 0, "", "0", "Lines across it, this many (and always the nought line)."},
    {"gridColour", kTypeColour, 0, 0, "", "[90, 96, 110]", "Their colour."},
    {"gap", kTypeNumber, 0, 0, "", "0.25", "Between bars, a share of each bar's room."},
    {"thickness", kTypeNumber, 0, 0, "", "4", "A line's thickness in units."},
    {"hole", kTypeNumber, 0, 0, "", "0.55", "A donut's hole, a share of its radius."},
    {"width", kTypeSize, 0, 0, "grow", "200", "Units across, or grow."},
    {"height", kTypeSize, 0, 0, "grow", "120", "Units down, or grow."},
};

}  // namespace vk::schema
