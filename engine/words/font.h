// A built-in pre-triangulated font ("VKF1"), bound in place in the asset that holds it. The
// drawing parts open one for every kind that writes text; the glyphs are read by the text
// code.
#pragma once

#include "engine/core/fixed.h"

namespace vk {

struct Font {
  static constexpr u64 kHeaderBytes = 32;
  const u8* bytes = nullptr;  // the font's first byte; null while unbound. Owns nothing.

  // Unbinds, then binds the bytes when they are 4-aligned and hold a version 1 "VKF1" header
  // whose stated size lies within them and whose units are above 0.
  bool open(const void* data, u64 length);
};

}  // namespace vk
