// The one interface the fm instrument drives both of its chips through (the OPL3 on Nuked
// OPL3, the OPN2 on our own emulation): reset, a register write, and one stereo sample at a
// time at the chip's own rate; and, for a chip that has fallen silent, its samples skipped
// at a fraction of their cost. Tests put a chip that only records its writes behind it.
#pragma once

#include <memory>

#include "engine/core/fixed.h"

namespace vk::sound {

class FmChip {
 public:
  virtual ~FmChip() {}
  // Every register and every running state back to the chip's power-on values.
  virtual void reset() = 0;
  // `bank` 0 is the low port pair, 1 the high (the OPL3's second bank, the OPN2's channels
  // 3 to 5); `reg` is the register's number within the bank.
  virtual void write(int bank, int reg, u8 value) = 0;
  // One sample at the chip's own rate, left then right, in the chip's integer scale.
  virtual void generate(int out[2]) = 0;
  // True when every sample up to the next write is sure to be exactly 0 on both sides: no
  // operator sounds, and nothing the chip keeps running (phases, its noise, its tremolo and
  // vibrato) can make one sound again. A chip that cannot tell says false.
  virtual bool silent() const { return false; }
  // While `silent`: the chip moves on by `samples` samples, standing exactly where as many
  // `generate` calls would have left it.
  virtual void skip(u64 samples) {
    int out[2];
    for (u64 i = 0; i < samples; ++i) generate(out);
  }
};

// The YMF262 at 49,716 Hz; its outputs A and B are left and right.
std::unique_ptr<FmChip> makeOpl3Chip();
// The YM2612 at 7,670,453 / 144 Hz; one full carrier on one channel peaks at about ±8160.
std::unique_ptr<FmChip> makeOpn2Chip();

}  // namespace vk::sound
