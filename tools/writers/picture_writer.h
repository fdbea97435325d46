// Writes library pictures "VKI1": u16 grid width and height, u16 texture width and height, the
// grid's RGB colours rows from the top padded to a multiple of 4, the texture's RGBA texels
// when it has a size, then an optional alpha block "VKIA": u16 width and height and a byte of
// alpha a pixel, rows from the top.
#pragma once

#include <cstdint>

#include "tools/writers/props_writer.h"

namespace writers {

struct Picture {
  std::uint16_t width = 2, height = 2;
  Bytes grid;  // width x height RGB; missing bytes are written as 0
  std::uint16_t textureWidth = 0, textureHeight = 0;
  Bytes texture;  // textureWidth x textureHeight RGBA; missing bytes are written as 0
  std::uint16_t alphaWidth = 0, alphaHeight = 0;
  Bytes alpha;  // written as a "VKIA" block when alphaWidth is not 0
};

Bytes writePicture(const Picture& picture);
// The same for a colour grid and, when sized, a texture, with no alpha block.
Bytes writePicture(std::uint16_t width, std::uint16_t height, Bytes grid,
                   std::uint16_t textureWidth = 0, std::uint16_t textureHeight = 0,
                   Bytes texture = {});

// A picture of one colour over a grid of width x height, with a texture of the same size
// (opaque) when `textured`.
Picture plainPicture(std::uint16_t width, std::uint16_t height, std::uint8_t r, std::uint8_t g,
                     std::uint8_t b, bool textured);

}  // namespace writers
