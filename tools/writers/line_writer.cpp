// The "VKP1" writer: a 16-byte head, the envelope padded to 4 bytes, then the samples.
#include "tools/writers/line_writer.h"

namespace writers {

Bytes writeLine(std::uint16_t soundRate, std::uint16_t envelopeRate,
                const std::vector<std::uint8_t>& envelope,
                const std::vector<std::int16_t>& samples) {
  Bytes out = {'V', 'K', 'P', '1'};
  putU16(out, soundRate);
  putU16(out, envelopeRate);
  putU32(out, static_cast<std::uint32_t>(samples.size()));
  putU32(out, static_cast<std::uint32_t>(envelope.size()));
  out.insert(out.end(), envelope.begin(), envelope.end());
  while (out.size() % 4 != 0) out.push_back(0);
  for (std::int16_t s : samples) putU16(out, static_cast<std::uint16_t>(s));
  return out;
}

}  // namespace writers
