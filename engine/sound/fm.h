// The fm instrument on chips that the caller owns, for tests that watch its register writes
// or drive a chip of their own; the catalogue's factory makes one on the real chips.
#pragma once

#include <memory>

#include "engine/sound/fm_chip.h"
#include "engine/sound/plugin.h"

namespace vk::sound {

// Both chips must outlive the instrument.
std::unique_ptr<Instrument> makeFm(const Context& context, FmChip& opl3, FmChip& opn2);

}  // namespace vk::sound
