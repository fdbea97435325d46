// Writes spoken lines "VKP1": a loudness envelope and 16-bit sound, as the service makes
// them from recorded speech.
#pragma once

#include <vector>

#include "tools/writers/props_writer.h"

namespace writers {

Bytes writeLine(std::uint16_t soundRate, std::uint16_t envelopeRate,
                const std::vector<std::uint8_t>& envelope,
                const std::vector<std::int16_t>& samples);

}  // namespace writers
