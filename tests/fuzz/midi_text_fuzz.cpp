// A control's "midi" text from a scene: any bytes are read into what it listens for.
#include "engine/suite/controls.h"
#include "tests/fuzz/fuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text = fuzzing::text(data, size);
  const vk::controls::MidiMatch m = vk::controls::readMidi(text.c_str());
  fuzzing::touch(&m, sizeof(m));
  return 0;
}
