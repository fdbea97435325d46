// The pages layer as the renderer calls it: whether any font was given, a page's painted
// pixels, and the sweep that drops pages no longer painted. Until fonts are added nothing is
// painted, so instances show their own pictures.
#pragma once

#include <cstdint>

#include "engine/core/frame.h"

namespace zoket::pages {

// A page's painted picture: premultiplied RGBA rows from the top.
struct Pixels {
  const std::uint8_t* pixels = nullptr;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::uint32_t version = 0;  // grows each time the pixels change
};

bool hasFonts();
// Null when the page cannot be made or has nothing to show yet.
const Pixels* paint(const vk::Page& page);
// Ages every kept page by one.
void sweep();

}  // namespace zoket::pages
