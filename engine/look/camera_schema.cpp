// The camera kind's help text and its own property rows, which the property schema points at.
#include "engine/core/schema.h"
#include "engine/look/cameras.h"

namespace vk::schema {

// The defaults and ranges in these rows agree with what cameras.cpp and camera_fit.cpp apply in
// fixed point, with 4096 as one: focal 1.732 is the 7094 both read, near 0.25 and far 64 are kNear
// and kFar, lift's -0.5 to 0.5 is the -2048 to 2048 clamp, and the 0.2 floor of gamma and contrast
// is 819. The fit default, contain with an area and else height, is the same choice fitCamera
// makes.
constexpr char kCameraHelp[] = "Where the scene is seen from, held by a hand that barely moves";

// Each row: name, type, fixed count, group size, choices, default, help.
constexpr PropRow kCamera[kCameraRows] = {
    {"eye", kTypeVector, 0, 0, "", "[0, 1.6, 3]",
     "Where it looks from, in its own space. Without one it looks from its origin along its own "
     "-z, and target is not read."},
    {"target", kTypeVector, 0, 0, "", "[0, 1, 0]",
     "What it looks at, in its own space (read only with an eye)."},
    {"follow", kTypeChoice, 0, 0, "steered", "",
     "A thing to keep with: its position is added to eye and target. steered: the character "
     "the pad steers."},
    {"focal", kTypeNumber, 0, 0, "", "1.732",
     "How far it zooms: 1 / tan of half the field of view across a 4:3 screen (1.732 is 60 "
     "degrees); at least 0.05."},
    {"area", kTypeNumbers, 2, 0, "", "",
     "Metres [width, height] kept in view at the target, whatever the screen's shape (see "
     "fit)."},
    {"fit", kTypeChoice, 0, 0, "contain|cover|width|height", "contain with an area, else height",
     "How the area meets the screen: contain shows all of it, cover fills the screen and cuts "
     "its sides, width or height keeps that side."},
    {"align", kTypeNumbers, 2, 0, "", "[0, 0]",
     "Where the area sits in the screen's spare room, [x, y] from -1 to 1: [0, -1] puts all "
     "the room above it."},
    {"sway", kTypeNumber, 0, 0, "", "0", "Metres the holding hand drifts the eye; 0 is a tripod."},
    {"roll", kTypeNumber, 0, 0, "", "0", "Degrees it turns about the way it looks, -360 to 360."},
    {"near", kTypeNumber, 0, 0, "", "0.25",
     "Metres to the nearest thing drawn; over a terrain seen from high up it moves out by "
     "itself."},
    {"far", kTypeNumber, 0, 0, "", "64", "Metres to the farthest thing drawn."},
    {"subjects", kTypeNames, 0, 0, "", "",
     "Things to keep framed: it finds where to look and from how far to show them all."},
    {"grain", kTypeNumber, 0, 0, "", "0", "Film grain, 0 to 1."},
    {"aberration", kTypeNumber, 0, 0, "", "0",
     "Colour fringes toward the edges, as a cheap lens gives, 0 to 1."},
    {"vignette", kTypeNumber, 0, 0, "", "0", "Darker corners, 0 to 1."},
    {"streaks", kTypeNumber, 0, 0, "", "0",
     "Streaks drawn out sideways from bright lights, 0 to 1."},
    {"flares", kTypeNumber, 0, 0, "", "0", "Lens flares from bright lights, 0 to 1."},
    {"streakColour", kTypeColour, 0, 0, "", "[150, 180, 255]", "The streaks' colour."},
    {"lift", kTypeNumbers, 0, 0, "", "[0, 0, 0]",
     "Grade: raises the shadows, per channel [r, g, b] or one for all, -0.5 to 0.5."},
    {"gamma", kTypeNumbers, 0, 0, "", "[1, 1, 1]",
     "Grade: the midtones, per channel [r, g, b] or one for all, 0.2 to 5."},
    {"gain", kTypeNumbers, 0, 0, "", "[1, 1, 1]",
     "Grade: the highlights, per channel [r, g, b] or one for all, 0 to 4."},
    {"saturation", kTypeNumber, 0, 0, "", "1", "How colourful, 0 (grey) to 3."},
    {"contrast", kTypeNumber, 0, 0, "", "1", "0.2 to 3."},
    {"aperture", kTypeNumber, 0, 0, "", "0",
     "How soft what lies off the focus gets, 0 (all sharp) to 1."},
    {"focus", kTypeNumber, 0, 0, "", "the distance to the target",
     "Metres from the eye that are sharp."},
    {"focusOn", kTypeEntity, 0, 0, "", "",
     "A thing to keep sharp, wherever it goes; wins over focus."},
    {"bars", kTypeNumber, 0, 0, "", "0",
     "Letterbox bars for a picture of this shape, width over height (2.39 for cinema); below "
     "0.2 none, at most 10."},
    {"pace", kTypeChoice, 0, 0, "realtime|full-frames", "realtime",
     "realtime keeps to the clock; full-frames steps once for every picture drawn, so a slow "
     "screen shows every frame, slower."},
    {"begin", kTypeNumber, 0, 0, "", "0",
     "Seconds into the scene at which its shots begin; before then it shows its own values."},
    {"loop", kTypeWhole, 0, 0, "", "0", "Not 0: the shots play again from the first."},
    {"transition", kTypeChoice, 0, 0, "tear|slide|iris|whip|dissolve|dip|look", "",
     "How the picture changes between shots, where a shot does not say: look takes the light's "
     "style."},
    {"transitionSeconds", kTypeNumber, 0, 0, "", "by transition",
     "Seconds a change between shots takes, where a shot does not say; at most 10."},
    {"irisOn", kTypeEntity, 0, 0, "", "the middle", "What an iris closes and opens on."},
    {"shot", kTypeNumber, 0, 0, "", "-1",
     "The shot on now, from 0; -1 before the shots begin or without shots. Written by the "
     "camera."},
    {"fill", kTypeNumber, 0, 0, "", "0.7",
     "Share of the picture's height or width the subjects take, 0.1 to 1."},
    {"headroom", kTypeNumber, 0, 0, "", "0.1",
     "Share of the picture kept above the subjects, 0 to 0.9."},
    {"lookRoom", kTypeNumber, 0, 0, "", "1",
     "With one subject: room on the side it faces, and how far its eyes go toward the upper "
     "third, 0 (off) to 2."},
    {"framing", kTypeChoice, 0, 0, "full|knees|waist|chest|head|face", "full",
     "How much of the subjects is shown: all of them, or cut at the knees, waist, chest, below "
     "the head or round the face."},
};

// The shot rows transition, transitionSeconds and irisOn repeat the camera's rows of those names,
// with the same seven transition choices and the same ten-second cap. Their defaults fall back to
// the camera's value, so a camera can set them once for all its shots.
constexpr char kShotHelp[] =
    "One shot of its camera's film: what the camera shows, for how long, and how it gets there";

// A shot also takes any of its camera's properties, which it overrides while it is on.
constexpr PropRow kShot[kShotRows] = {
    {"seconds", kTypeNumber, 0, 0, "", "4",
     "How long the shot lasts, its move included; 0 is a point passed through."},
    {"by", kTypeChoice, 0, 0, "cut|linear|in|out|inout|glide|anticipate|overshoot|spring", "cut",
     "How the camera gets there: a cut, an eased move, or a glide along a smooth curve through "
     "a run of glides."},
    {"moving", kTypeNumber, 0, 0, "", "the whole shot",
     "Seconds the move takes from the shot's start; negative: the whole shot."},
    {"dip", kTypeNumber, 0, 0, "", "0",
     "Seconds of a dip through dipColour, half before the shot begins and half after."},
    {"dipColour", kTypeColour, 0, 0, "", "[0, 0, 0]", "The dip's colour."},
    {"flash", kTypeNumber, 0, 0, "", "0", "Seconds of a flash as the shot begins."},
    {"flashColour", kTypeColour, 0, 0, "", "[255, 255, 255]", "The flash's colour."},
    {"dissolve", kTypeNumber, 0, 0, "", "0",
     "Seconds of a dissolve from the last picture of the shot before."},
    {"transition", kTypeChoice, 0, 0, "tear|slide|iris|whip|dissolve|dip|look", "the camera's",
     "How the picture changes into this shot: look takes the light's style."},
    {"transitionSeconds", kTypeNumber, 0, 0, "", "the camera's, else by transition",
     "Seconds the change takes; at most 10."},
    {"irisOn", kTypeEntity, 0, 0, "", "the camera's, else the middle",
     "What an iris closes and opens on."},
};

}  // namespace vk::schema
