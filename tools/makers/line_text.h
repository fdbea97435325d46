// The line maker's reading: spoken lines made of tones, noise and silence, written as "VKP1"
// with their loudness envelope. Integer arithmetic only.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "tools/makers/text_lines.h"

namespace makers {

// Compiles one line text (see tools/README.md). Throws MakeError at the first error.
std::vector<std::uint8_t> compileLine(std::string_view file, std::string_view contents);

// The loudness envelope of the samples: each value the peak of its step's samples, scaled so
// that a full-scale peak (32767 or -32768) is 255.
std::vector<std::uint8_t> envelopeOf(const std::vector<std::int16_t>& samples, int soundRate,
                                     int envelopeRate);

}  // namespace makers
