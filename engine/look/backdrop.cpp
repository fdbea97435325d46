// The "backdrop" kind: the two colours of the background gradient, its own or the sky's of
// the moment, flattened in the cartoon look.
#include "engine/core/frame.h"
#include "engine/core/hash.h"
#include "engine/core/space.h"
#include "engine/look/lights.h"
#include "engine/look/sky.h"

namespace vk {

using namespace literals;

void backdropDraw(Space& scene, Entity& backdrop, Frame& frame, Arena&, int) {
  const Props& p = backdrop.props;
  if (p.integer("sky"_h, 0) != 0) {
    // The calendar's daylight, not a light's fixed one: the sky behind keeps the clock.
    skyColours(scene.moment, frame.skyTop, frame.skyBottom);
  } else {
    p.rgb("top"_h, frame.skyTop);
    for (int c = 0; c < 3; ++c) frame.skyBottom[c] = frame.skyTop[c];
    p.rgb("bottom"_h, frame.skyBottom);
  }
  if (scene.lightStyle != "cartoon"_h) return;
  // A third of the spread about the middle, each share truncated toward zero.
  for (int c = 0; c < 3; ++c) {
    const int top = frame.skyTop[c], bottom = frame.skyBottom[c];
    const int mid = (top + bottom) / 2;
    frame.skyTop[c] = static_cast<u8>(mid + (top - mid) / 3);
    frame.skyBottom[c] = static_cast<u8>(mid + (bottom - mid) / 3);
  }
}

namespace schema {

constexpr char kBackdropHelp[] = "What's behind everything.";

constexpr PropRow kBackdrop[kBackdropRows] = {
    {"top", kTypeColour, 0, 0, "", "[40, 60, 90]", "The colour at the top of the picture."},
    {"bottom", kTypeColour, 0, 0, "", "the top colour", "The colour at the bottom."},
    {"sky", kTypeFlag, 0, 0, "", "0",
     "1: the sky's own colours of the moment, by the clock, in place of top and bottom."},
};

}  // namespace schema
}  // namespace vk
