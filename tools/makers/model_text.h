// The model maker's reading: a skeleton, pieces (boxes, balls, cylinders) on its bones, clips,
// and for version 3 parts, materials and textures, with sockets; written as "VKM1". Geometry
// is made in fixed point so the same text always gives the same bytes.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "tools/makers/text_lines.h"

namespace makers {

// Compiles one model text (see tools/README.md). Throws MakeError at the first error.
std::vector<std::uint8_t> compileModel(std::string_view file, std::string_view contents);

}  // namespace makers
