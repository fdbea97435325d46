// The image kind's help text and its own property rows, which the property schema points at.
#include "engine/core/schema.h"
#include "engine/look/images.h"

namespace vk::schema {

// The help line for the image kind, stored as a constexpr character array so the schema can point
// at it without a copy at start-up. It describes both uses the rows below cover: a still library
// picture sized by `size` and `fit`, or a surface painted by something live (a view, a video with
// its `src`, a camera, a shader or a page). Rows marked as set by the service, such as `src` and
// `startedAt`, are filled in from outside rather than by hand.
constexpr char kImageHelp[] = "A picture from the library, or a screen showing something live";

// Each row: name, type, fixed count, group size, choices, default, help.
constexpr PropRow kImage[kImageRows] = {
    {"image", kTypeChoice, 0, 0, "", "",
     "The library picture to show; without one, the picture named by video (its poster)."},
    {"size", kTypeNumbers, 0, 0, "", "[1]",
     "Width in metres; a second number is the height. Without it the height follows the "
     "picture's shape, or is 9/16 of the width when there is no picture."},
    {"fit", kTypeChoice, 0, 0, "fill|contain|cover", "fill",
     "How a picture of another shape goes into the size: fill stretches it, contain shows all "
     "of it, cover fills the size and cuts what is over."},
    {"colour", kTypeColour, 0, 0, "", "[16, 16, 24]",
     "The plain rectangle's colour when there is no picture."},
    {"view", kTypeChoice, 0, 0, "", "",
     "A live scene that the screen binds to this name, shown on the surface; not with video, "
     "shader or camera."},
    {"video", kTypeChoice, 0, 0, "", "",
     "A video from the library played on the surface; needs src."},
    {"src", kTypeText, 0, 0, "", "", "Where the video streams from (set by the service)."},
    {"camera", kTypeChoice, 0, 0, "here|phone", "", "A live camera on the surface."},
    {"shader", kTypeChoice, 0, 0, "", "", "A shader from the library that paints the surface."},
    {"page", kTypeChoice, 0, 0, "", "", "A page from the library that paints the surface."},
    {"unlit", kTypeFlag, 0, 0, "", "1", "1: the picture's own colours whatever the light."},
    {"additive", kTypeFlag, 0, 0, "", "0", "1: added to what is behind it."},
    {"bias", kTypeWhole, 0, 0, "", "-8", "Drawing-order nudge for screens without a depth buffer."},
    {"glow", kTypeNumber, 0, 0, "", "",
     "Light of its own: 1 as its colours, 2 or more past white."},
    {"scanlines", kTypeNumber, 0, 0, "", "0",
     "Lines a metre of an old screen's scanlines; 0 none."},
    {"flicker", kTypeNumber, 0, 0, "", "0", "How much an old screen's band flickers, 0 to 1."},
    {"srcWeb", kTypeText, 0, 0, "", "", "Where a web screen streams the video from."},
    {"playing", kTypeFlag, 0, 0, "", "1", "1 while the video or camera plays."},
    {"loop", kTypeFlag, 0, 0, "", "1", "1: the video starts again at its end."},
    {"volume", kTypeNumber, 0, 0, "", "1", "How loud the video is, 0 to 1."},
    {"startedAt", kTypeText, 0, 0, "", "",
     "When the video or camera started, in seconds since 1970 (set by the service)."},
    {"inputs", kTypeNumbers, 0, 0, "", "", "Up to eight numbers handed to the shader."},
    {"pixels", kTypeWhole, 0, 0, "", "512 for a shader, 1024 for a page",
     "Pixels of the surface's longer side: 32 to 1024 for a shader, 32 to 2048 for a page."},
    {"across", kTypeWhole, 0, 0, "", "1000", "The page's design width in CSS pixels, 16 to 8192."},
    {"pressed", kTypeText, 0, 0, "", "",
     "The action sent when the surface is pressed; the image itself does not read it."},
};

}  // namespace vk::schema
