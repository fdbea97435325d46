// The "VKH1" writer: magic, width, depth, then the heights as given (no count is checked, so
// tests can write short or long files).
#include "tools/writers/heightmap_writer.h"

namespace writers {

Bytes writeHeightmap(std::uint16_t width, std::uint16_t depth,
                     const std::vector<std::uint16_t>& heights) {
  Bytes out = {'V', 'K', 'H', '1'};
  putU16(out, width);
  putU16(out, depth);
  for (std::uint16_t h : heights) putU16(out, h);
  return out;
}

}  // namespace writers
