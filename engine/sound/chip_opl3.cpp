// The OPL3 behind the fm chip interface: Nuked OPL3 as Debian's AdPlug ships it, at the
// chip's own 49,716 Hz, its second register bank reached with bit 8 of the register.
//
// A silent chip is skipped by moving on only what keeps running while nothing sounds: the
// sample counter with the tremolo and vibrato positions it drives, the noise generator, and
// the phases of operators whose output cannot leave 0.
#include <new>

#include "engine/sound/fm_chip.h"

extern "C" {
#include <adplug/nukedopl.h>
}

namespace vk::sound {
namespace {

constexpr unsigned kOpl3Rate = 49716;
constexpr int kEnvelopeOff = 0;  // the envelope state of a finished release
constexpr Bit16s kFullAttenuation = 0x1FF;
constexpr u8 kRhythmOn = 0x20;      // register 0xBD's rhythm bit, as the chip keeps it
constexpr u32 kTremoloSteps = 210;  // one swing of the tremolo, up and down
// The chip's frequency multiples, doubled (the half of multiple 0 kept whole).
constexpr u32 kMultiple[16] = {1, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 20, 24, 24, 30, 30};
// The noise generator steps once a sample: a 23-bit shift register with its taps folded in.
constexpr u32 kNoiseTaps = 0x800302;

u32 noiseStep(u32 noise) {
  return ((noise & 1) ? noise ^ kNoiseTaps : noise) >> 1;
}

// The noise step is linear over two-valued bits, so k steps are a 32 x 32 bit matrix: one
// for each power of two of steps, each the square of the one before.
struct NoiseJumps {
  u32 columns[64][32];

  static u32 apply(const u32 (&m)[32], u32 v) {
    u32 r = 0;
    for (int j = 0; j < 32; ++j) {
      if ((v >> j) & 1) r ^= m[j];
    }
    return r;
  }

  NoiseJumps() {
    for (int j = 0; j < 32; ++j) columns[0][j] = noiseStep(1u << j);
    for (int k = 1; k < 64; ++k) {
      for (int j = 0; j < 32; ++j) columns[k][j] = apply(columns[k - 1], columns[k - 1][j]);
    }
  }

  u32 jump(u32 noise, u64 steps) const {
    for (int k = 0; k < 64; ++k) {
      if ((steps >> k) & 1) noise = apply(columns[k], noise);
    }
    return noise;
  }
};

const NoiseJumps& noiseJumps() {
  static const NoiseJumps jumps;
  return jumps;
}

// Phase advance of an operator a sample, without vibrato.
u32 phaseStep(const opl3_slot& slot) {
  const u32 base = (static_cast<u32>(slot.channel->f_num) << slot.channel->block) >> 1;
  return (base * kMultiple[slot.reg_mult & 15]) >> 1;
}

// Waves that give exactly 0 rather than a last negative step once fully attenuated: the
// half, rectified, quarter and rectified-double sines.
bool quietWave(u8 wave) {
  return wave == 1 || wave == 2 || wave == 3 || wave == 5;
}

class Opl3 final : public FmChip {
 public:
  Opl3() {
    noiseJumps();  // built here, on the thread that makes the chip
    reset();
  }
  void reset() override { OPL3_Reset(&chip_, kOpl3Rate); }
  void write(int bank, int reg, u8 value) override {
    OPL3_WriteReg(&chip_, static_cast<Bit16u>((reg & 0xFF) | (bank ? 0x100 : 0)), value);
  }
  void generate(int out[2]) override {
    Bit16s samples[4] = {};
    OPL3_Generate(&chip_, samples);
    out[0] = samples[0];
    out[1] = samples[1];
  }

  // Every operator's release has ended with nothing left in its feedback or output, and each
  // either stands still (no frequency) or turns at a fixed rate in a wave that stays at 0.
  // The rhythm section's phases follow the noise, so it is never taken as silent; nor is a
  // fully attenuated sine, which still gives its negative half as -1.
  bool silent() const override {
    if (chip_.rhy & kRhythmOn) return false;
    if (chip_.mixbuff[0] != 0 || chip_.mixbuff[1] != 0) return false;
    for (const opl3_slot& s : chip_.slot) {
      if (s.eg_gen != kEnvelopeOff || s.eg_rout != kFullAttenuation) return false;
      if (s.out != 0 || s.prout != 0 || s.fbmod != 0) return false;
      if (s.channel->f_num == 0) continue;
      if (s.reg_vib != 0 || !quietWave(s.reg_wf)) return false;
    }
    return true;
  }

  // All but the last sample are moved on here; the chip itself runs the last, which sets
  // what it works out afresh each sample just as the full run would have.
  void skip(u64 samples) override {
    if (samples == 0) return;
    const u64 n = samples - 1;
    const u64 t0 = chip_.timer;
    for (opl3_slot& s : chip_.slot) {
      s.pg_phase += static_cast<u32>(n) * phaseStep(s);
    }
    // The tremolo steps on every 64th sample and the vibrato on every 1024th of the counter.
    const u64 tremolo = (t0 + n) / 64 - t0 / 64;
    chip_.tremolopos = static_cast<Bit8u>((chip_.tremolopos + tremolo) % kTremoloSteps);
    chip_.tremolo = static_cast<Bit8u>((chip_.tremolopos < kTremoloSteps / 2
                                            ? chip_.tremolopos
                                            : kTremoloSteps - chip_.tremolopos) >>
                                       chip_.tremoloshift);
    const u64 vibrato = (t0 + n) / 1024 - t0 / 1024;
    chip_.vibpos = static_cast<Bit8u>((chip_.vibpos + vibrato) & 7);
    chip_.timer = static_cast<Bit16u>(t0 + n);
    chip_.noise = noiseJumps().jump(chip_.noise, n);
    int out[2];
    generate(out);
  }

 private:
  opl3_chip chip_{};
};

}  // namespace

std::unique_ptr<FmChip> makeOpl3Chip() {
  return std::make_unique<Opl3>();
}

}  // namespace vk::sound
