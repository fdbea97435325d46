#include "tools/writers/picture_writer.h"

namespace writers {

Bytes writePicture(std::uint16_t gridWidth, std::uint16_t gridHeight,
                   const std::vector<std::uint8_t>& grid, std::uint16_t textureWidth,
                   std::uint16_t textureHeight, const std::vector<std::uint8_t>& texture) {
  Bytes out = {'V', 'K', 'I', '1'};
  putU16(out, gridWidth);
  putU16(out, gridHeight);
  putU16(out, textureWidth);
  putU16(out, textureHeight);
  out.insert(out.end(), grid.begin(), grid.end());
  while (out.size() % 4 != 0) out.push_back(0);
  out.insert(out.end(), texture.begin(), texture.end());
  return out;
}

}  // namespace writers
