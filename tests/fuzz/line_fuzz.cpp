// Spoken lines "VKP1": any bytes are opened, and an opened line is read over its envelope.
#include "engine/core/line.h"
#include "tests/fuzz/fuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vk::Line line;
  if (!line.open(data, size)) return 0;
  fuzzing::touch(line.envelope, line.envelopeCount);
  fuzzing::touch(line.sound, 2u * line.sampleCount);
  vk::Num loud = 0;
  for (vk::u32 tick = 0; tick < 4096 && line.at(tick, loud); tick += 7) fuzzing::touch(&loud, 4);
  return 0;
}
