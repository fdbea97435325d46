// Writes heightmaps "VKH1": u16 width and depth, then the heights in sixty-fourths of a metre
// row by row from the north, each row from the west.
#pragma once

#include <vector>

#include "tools/writers/props_writer.h"

namespace writers {

Bytes writeHeightmap(std::uint16_t width, std::uint16_t depth,
                     const std::vector<std::uint16_t>& heights);

}  // namespace writers
