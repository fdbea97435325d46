// Writes library pictures "VKI1": u16 grid width and height, u16 texture width and height, the
// grid's RGB colours row by row from the top (north), padded to a multiple of 4 bytes, then the
// texture's RGBA texels the same way round when it has one.
#pragma once

#include <vector>

#include "tools/writers/props_writer.h"

namespace writers {

// `grid` holds gridWidth x gridHeight RGB triples; `texture` textureWidth x textureHeight RGBA
// quadruples, or nothing for a picture without a texture.
Bytes writePicture(std::uint16_t gridWidth, std::uint16_t gridHeight,
                   const std::vector<std::uint8_t>& grid, std::uint16_t textureWidth = 0,
                   std::uint16_t textureHeight = 0, const std::vector<std::uint8_t>& texture = {});

}  // namespace writers
