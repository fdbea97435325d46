// SoundFont 2 banks on FluidSynth: a bank keeps its own copy of the file's bytes, served to
// FluidSynth from memory, and a template synth that checks them and holds the samples its
// other synths share. The engine loads and closes banks; samplers make synths from them.
#pragma once

#include <cstdint>

namespace vk::sound {

// A bank from the bytes of a .sf2 file, or null when `data` is null, `size` is below 12 or
// above 2^31 - 1, or the bytes are no readable SoundFont. The caller may free its bytes.
void* loadSoundFont(const void* data, std::uint64_t size);
// Frees the bank; every synth made from it must be gone. Null is allowed.
void closeSoundFont(void* font);
// The presets of the bank; 0 for null.
int soundFontPresets(const void* font);

// A synth playing the bank at `rate` frames a second (44100 when 0 or less), sharing the
// template's samples; null when it cannot be made. Making one takes tens of milliseconds, so
// never on the audio thread. Delete it before closing its bank; null is allowed.
void* makeSoundFontSynth(const void* font, float rate);
void deleteSoundFontSynth(void* synth);
// The synth's `fluid_synth_t`, which the sampler plays; null for null.
void* soundFontSynthOf(void* synth);

}  // namespace vk::sound
