// Writes tiny SoundFont 2 banks for tests and benchmarks: each preset is one instrument of one
// looped sine sample over every key, so a note sounds one voice at a known pitch and peak.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/writers/smf_writer.h"

namespace vk::writers {

struct Sf2Preset {
  std::string name = "sine";
  std::uint16_t preset = 0;  // the General MIDI program, 0-based
  std::uint16_t bank = 0;    // 128 for a drum kit
  double hz = 440;           // rounded to whole cycles over the sample, see `sf2Pitch`
  std::int16_t peak = 16384;
  std::uint8_t rootKey = 69;  // the key that plays the sample at its own pitch
  int frames = 4410;          // the sample's length, looped whole while the key is held
  int rate = 44100;
};

// The pitch the preset's sample really has: whole cycles fill the sample, so its loop is seamless.
double sf2Pitch(const Sf2Preset& preset);

// A whole "RIFF" "sfbk" file with the presets in order.
Bytes sf2File(const std::vector<Sf2Preset>& presets);

}  // namespace vk::writers
