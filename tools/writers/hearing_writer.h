// Writes hearing analyses "VKH1" as the service sends them with a track: frames a second, bytes
// a frame, the frame count, the frames, padding to a whole word, then the beat bits.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "tools/writers/props_writer.h"

namespace writers {

struct HearingSpec {
  std::uint16_t fps = 60;
  std::uint16_t bytesPerFrame = 4;
  std::uint32_t frames = 1;
  // Every frame's level, bass, mid and treble, unless `bands` gives the frame its own.
  std::uint8_t fill = 0;
  std::vector<std::array<std::uint8_t, 4>> bands;  // frames 0, 1, ... in order
  std::vector<std::uint32_t> beats;                // frames a beat falls in
};

// The 12-byte header alone, stating whatever it is given.
Bytes hearingHeader(std::uint16_t fps, std::uint16_t bytesPerFrame, std::uint32_t frames);

// A whole analysis; a frame's bytes beyond its four bands are 0xEE.
Bytes writeHearing(const HearingSpec& spec);

}  // namespace writers
