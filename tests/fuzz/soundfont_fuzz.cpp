// SoundFont banks: any bytes are handed to the bank loader, and a loaded bank's presets
// counted. Each load makes a FluidSynth synth, some 70 ms under the sanitizers.
// Fuzz runs in CI: 300
#include "engine/sound/soundfont.h"
#include "tests/fuzz/fuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  void* font = vk::sound::loadSoundFont(data, size);
  if (font == nullptr) return 0;
  fuzzing::touch(&font, sizeof font);
  vk::sound::soundFontPresets(font);
  vk::sound::closeSoundFont(font);
  return 0;
}
