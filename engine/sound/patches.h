// The built-in patches of the synthesised instruments: the General MIDI drum kit that chip
// and basic play on channel 10, and basic's 128 programs, one patch each. The factories
// build them once; they never change afterwards.
#pragma once

#include "engine/sound/voice.h"

namespace vk::sound {

constexpr int kPrograms = 128;
constexpr int kDrumNotes = 128;

// The patch of drum `note` (0 to 127) and the pitch it sounds at, as a note number.
void drumPatch(int note, voice::Patch& patch, float& pitch);
// The patch of General MIDI program `program` (0 to 127, one less than its number).
void programPatch(int program, voice::Patch& patch);

}  // namespace vk::sound
