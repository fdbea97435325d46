// The "VKH1" hearing writer. Tests cut or stretch what it writes to make assets that do not
// fit their header.
#include "tools/writers/hearing_writer.h"

#include <cstddef>

namespace writers {

Bytes hearingHeader(std::uint16_t fps, std::uint16_t bytesPerFrame, std::uint32_t frames) {
  Bytes out = {'V', 'K', 'H', '1'};
  putU16(out, fps);
  putU16(out, bytesPerFrame);
  putU32(out, frames);
  return out;
}

Bytes writeHearing(const HearingSpec& spec) {
  Bytes out = hearingHeader(spec.fps, spec.bytesPerFrame, spec.frames);
  for (std::uint32_t i = 0; i < spec.frames; ++i) {
    for (std::size_t b = 0; b < spec.bytesPerFrame; ++b) {
      if (b >= 4) {
        out.push_back(0xEE);
      } else {
        out.push_back(i < spec.bands.size() ? spec.bands[i][b] : spec.fill);
      }
    }
  }
  while (out.size() % 4 != 0) out.push_back(0);
  std::vector<std::uint32_t> words((static_cast<std::size_t>(spec.frames) + 31) / 32, 0);
  for (std::uint32_t f : spec.beats) {
    if (f / 32 < words.size()) words[f / 32] |= 1u << (f % 32);
  }
  for (std::uint32_t w : words) putU32(out, w);
  return out;
}

}  // namespace writers
