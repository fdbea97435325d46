// Our own YM2612 (OPN2) for the fm instrument: six channels of four operators, eight
// algorithms, operator 1's feedback, detune, multiple, total level, key scaling, the four-rate
// envelope, the LFO's tremolo and vibrato, and panning. It has no DAC, timers or SSG-EG: the
// instrument never turns them on. Operators work in the log domain as the chip does.
#include <array>
#include <cmath>

#include "engine/sound/fm_chip.h"

namespace vk::sound {
namespace {

constexpr int kChannels = 6;
constexpr int kOperators = 4;
constexpr int kMaxAttenuation = 0x3FF;  // 10 bits of 3/32 dB: 96 dB
constexpr int kOutputLimit = 8191;      // the channel sum is 14 bits

// Detune in phase steps for detune 1 to 3, by key code (the chip's table; 5 to 7 negate).
constexpr u8 kDetune[3][32] = {
    {0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2,
     2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 8, 8, 8},
    {1, 1, 1, 1, 2, 2, 2, 2,  2,  3,  3,  3,  4,  4,  4,  5,
     5, 6, 6, 7, 8, 8, 9, 10, 11, 12, 13, 14, 16, 16, 16, 16},
    {2, 2, 2, 2,  2,  3,  3,  3,  4,  4,  4,  5,  5,  6,  6,  7,
     8, 8, 9, 10, 11, 12, 13, 14, 16, 17, 19, 20, 22, 22, 22, 22},
};
// Envelope steps over eight ticks, by the low two bits of the rate.
constexpr u8 kEnvelopeSteps[4][8] = {
    {0, 1, 0, 1, 0, 1, 0, 1},
    {0, 1, 0, 1, 1, 1, 0, 1},
    {0, 1, 1, 1, 0, 1, 1, 1},
    {0, 1, 1, 1, 1, 1, 1, 1},
};
// Samples between the LFO's 128 steps, for frequencies 0 to 7 (3.98 Hz to 72.2 Hz).
constexpr int kLfoPeriod[8] = {108, 77, 71, 67, 62, 44, 8, 5};
// Vibrato depth (fms 0 to 7) as a fraction of the frequency number, in 1/65536.
constexpr int kVibratoDepth[8] = {0, 128, 254, 379, 531, 760, 1526, 3073};
// Tremolo depth (ams 0 to 3) as a right shift of the LFO's 0..126 attenuation.
constexpr int kTremoloShift[4] = {8, 3, 1, 0};
// Register slot (offset / 4) to operator: slots 1, 3, 2, 4 as the chip orders them.
constexpr int kSlotOperator[4] = {0, 2, 1, 3};

enum class Stage : u8 { attack, decay, sustain, release };

struct Tables {
  std::array<u16, 256> logSine{};  // -log2(sin) of a quarter wave, 8 fraction bits
  std::array<u16, 256> power{};    // 2^(-i/256) in 10 fraction bits, less the leading 1

  Tables() {
    for (int i = 0; i < 256; ++i) {
      const double s = std::sin((i + 0.5) * 3.14159265358979323846 / 512);
      logSine[i] = static_cast<u16>(std::lround(-std::log2(s) * 256));
      power[i] = static_cast<u16>(std::lround((std::exp2((255 - i) / 256.0) - 1) * 1024));
    }
  }
};

const Tables& tables() {
  static const Tables t;
  return t;
}

// One sine sample: 10 bits of phase, attenuation in 1/256 octave; gives about ±8180.
int operatorOutput(u32 phase, int attenuation) {
  const Tables& t = tables();
  const u32 quarter = phase & 0xFF;
  const int index = (phase & 0x100) ? static_cast<int>(255 - quarter) : static_cast<int>(quarter);
  const int level = t.logSine[index] + attenuation;
  if (level >= 13 * 256) return 0;
  const int magnitude = ((t.power[level & 0xFF] | 0x400) << 2) >> (level >> 8);
  return (phase & 0x200) ? -magnitude : magnitude;
}

struct Operator {
  // Registers.
  u8 detune = 0, multiple = 0, level = 0, keyScale = 0, attack = 0, decay = 0, am = 0;
  u8 sustainRate = 0, sustain = 0, release = 0;
  // State.
  u32 phase = 0;  // 20 bits, the top 10 index the sine
  int attenuation = kMaxAttenuation;
  Stage stage = Stage::release;
  u8 keyed = 0;
  int output = 0;
};

struct ChipChannel {
  Operator ops[kOperators];
  u16 fnum = 0;
  u8 block = 0;
  u8 latch = 0;  // 0xA4's value until 0xA0 is written
  u8 algorithm = 0, feedback = 0, ams = 0, fms = 0;
  u8 left = 1, right = 1;
  int feedbackHistory[2] = {};
};

class Opn2 final : public FmChip {
 public:
  Opn2() { reset(); }

  void reset() override {
    for (ChipChannel& c : channels_) c = ChipChannel{};
    lfoOn_ = 0;
    lfoFrequency_ = 0;
    lfoStep_ = 0;
    lfoCounter_ = 0;
    envelopeCounter_ = 0;
    envelopeDivider_ = 0;
  }

  void write(int bank, int reg, u8 value) override {
    reg &= 0xFF;
    if (bank == 0 && reg < 0x30) {
      writeGlobal(reg, value);
      return;
    }
    const int index = reg & 3;
    if (index == 3 || reg < 0x30) return;
    ChipChannel& c = channels_[index + (bank ? 3 : 0)];
    if (reg < 0xA0) {
      writeOperator(c.ops[kSlotOperator[(reg >> 2) & 3]], reg & 0xF0, value);
      return;
    }
    switch (reg & 0xFC) {
      case 0xA4:
        c.latch = value;
        break;
      case 0xA0:
        c.fnum = static_cast<u16>(((c.latch & 7) << 8) | value);
        c.block = static_cast<u8>((c.latch >> 3) & 7);
        break;
      case 0xB0:
        c.algorithm = value & 7;
        c.feedback = (value >> 3) & 7;
        break;
      case 0xB4:
        c.left = (value >> 7) & 1;
        c.right = (value >> 6) & 1;
        c.ams = (value >> 4) & 3;
        c.fms = value & 7;
        break;
      default:
        break;
    }
  }

  void generate(int out[2]) override {
    stepLfo();
    const bool envelopeTick = ++envelopeDivider_ == 3;
    if (envelopeTick) {
      envelopeDivider_ = 0;
      ++envelopeCounter_;
    }
    int left = 0, right = 0;
    for (ChipChannel& c : channels_) {
      const int sample = channelOutput(c, envelopeTick);
      if (c.left) left += sample;
      if (c.right) right += sample;
    }
    out[0] = left;
    out[1] = right;
  }

  // Every operator released to full attenuation gives exactly 0 whatever its phase, and the
  // feedback it keeps is 0: only the counters and the phases run on.
  bool silent() const override {
    for (const ChipChannel& c : channels_) {
      if (c.feedbackHistory[0] != 0 || c.feedbackHistory[1] != 0) return false;
      for (const Operator& op : c.ops) {
        if (op.stage != Stage::release || op.attenuation != kMaxAttenuation || op.output != 0) {
          return false;
        }
      }
    }
    return true;
  }

  // The envelope clock, the LFO and the phases moved on by many samples at once: in runs
  // over which the LFO, and so every operator's phase step, stays the same.
  void skip(u64 samples) override {
    const u64 envelope = envelopeDivider_ + samples;
    envelopeCounter_ += static_cast<u32>(envelope / 3);
    envelopeDivider_ = static_cast<int>(envelope % 3);
    while (samples > 0) {
      u64 run = samples;  // samples that leave the LFO's step as it is
      if (lfoOn_) {
        const int period = kLfoPeriod[lfoFrequency_];
        const u64 before =
            lfoCounter_ + 1 >= period ? 0 : static_cast<u64>(period - 1 - lfoCounter_);
        if (before < run) run = before;
        lfoCounter_ += static_cast<int>(run);
      }
      turn(run);
      samples -= run;
      if (samples > 0) {  // the sample that steps the LFO, turning by its new step
        stepLfo();
        turn(1);
        --samples;
      }
    }
  }

 private:
  void writeGlobal(int reg, u8 value) {
    if (reg == 0x22) {
      lfoOn_ = (value >> 3) & 1;
      lfoFrequency_ = value & 7;
      if (!lfoOn_) lfoStep_ = 0;
    } else if (reg == 0x28) {
      const int code = value & 7;
      if ((code & 3) == 3) return;
      ChipChannel& c = channels_[(code & 3) + (code & 4 ? 3 : 0)];
      for (int k = 0; k < kOperators; ++k) key(c, c.ops[k], (value >> (4 + k)) & 1);
    }
  }

  static void writeOperator(Operator& op, int group, u8 value) {
    switch (group) {
      case 0x30:
        op.detune = (value >> 4) & 7;
        op.multiple = value & 15;
        break;
      case 0x40:
        op.level = value & 0x7F;
        break;
      case 0x50:
        op.keyScale = (value >> 6) & 3;
        op.attack = value & 31;
        break;
      case 0x60:
        op.am = (value >> 7) & 1;
        op.decay = value & 31;
        break;
      case 0x70:
        op.sustainRate = value & 31;
        break;
      case 0x80:
        op.sustain = (value >> 4) & 15;
        op.release = value & 15;
        break;
      default:
        break;  // 0x90: SSG-EG, not emulated
    }
  }

  static int keyCode(const ChipChannel& c) {
    const int f11 = (c.fnum >> 10) & 1, f10 = (c.fnum >> 9) & 1, f9 = (c.fnum >> 8) & 1;
    const int f8 = (c.fnum >> 7) & 1;
    const int low = f11 ? (f10 | f9 | f8) : (f10 & f9 & f8);
    return (c.block << 2) | (f11 << 1) | low;
  }

  static int rate(const ChipChannel& c, const Operator& op, int r) {
    if (r == 0) return 0;
    const int scaled = 2 * r + (keyCode(c) >> (3 - op.keyScale));
    return scaled > 63 ? 63 : scaled;
  }

  void key(ChipChannel& c, Operator& op, int on) {
    if (on && !op.keyed) {
      op.phase = 0;
      op.stage = Stage::attack;
      if (rate(c, op, op.attack) >= 62) op.attenuation = 0;
    } else if (!on && op.keyed) {
      op.stage = Stage::release;
    }
    op.keyed = static_cast<u8>(on);
  }

  void stepLfo() {
    if (!lfoOn_) return;
    if (++lfoCounter_ >= kLfoPeriod[lfoFrequency_]) {
      lfoCounter_ = 0;
      lfoStep_ = (lfoStep_ + 1) & 127;
    }
  }

  // The envelope's step for a rate this tick, 0 when it does not move.
  int envelopeStep(int r) const {
    if (r < 2) return 0;
    if (r < 48) {
      const int shift = 11 - (r >> 2);
      if (envelopeCounter_ & ((1u << shift) - 1)) return 0;
      return kEnvelopeSteps[r & 3][(envelopeCounter_ >> shift) & 7];
    }
    return kEnvelopeSteps[r & 3][envelopeCounter_ & 7] << ((r >> 2) - 12);
  }

  void advanceEnvelope(const ChipChannel& c, Operator& op) {
    const int sustainLevel = op.sustain == 15 ? 0x3E0 : op.sustain << 5;
    switch (op.stage) {
      case Stage::attack: {
        const int r = rate(c, op, op.attack);
        if (r >= 62) {
          op.attenuation = 0;
        } else {
          const int step = envelopeStep(r);
          if (step) op.attenuation += (~op.attenuation * step) >> 4;
        }
        if (op.attenuation <= 0) {
          op.attenuation = 0;
          op.stage = Stage::decay;
        }
        break;
      }
      case Stage::decay:
        if (op.attenuation >= sustainLevel) {
          op.stage = Stage::sustain;
          break;
        }
        op.attenuation += envelopeStep(rate(c, op, op.decay));
        break;
      case Stage::sustain:
        op.attenuation += envelopeStep(rate(c, op, op.sustainRate));
        break;
      case Stage::release:
        op.attenuation += envelopeStep(rate(c, op, op.release * 2 + 1));
        break;
    }
    if (op.attenuation > kMaxAttenuation) op.attenuation = kMaxAttenuation;
  }

  // The LFO's tremolo as attenuation (0 to 126) and its vibrato as -32..32.
  int tremolo() const { return lfoStep_ < 64 ? lfoStep_ * 2 : (127 - lfoStep_) * 2; }
  int vibrato() const {
    const int s = lfoStep_ & 63;
    const int rise = s < 32 ? s : 64 - s;
    return lfoStep_ < 64 ? rise : -rise;
  }

  u32 increment(const ChipChannel& c, const Operator& op) const {
    int fnum = c.fnum;
    if (lfoOn_ && c.fms) {
      fnum +=
          static_cast<int>((static_cast<long long>(fnum) * kVibratoDepth[c.fms] * vibrato()) >> 21);
    }
    int step = ((fnum << c.block) >> 1);
    if (op.detune & 3) {
      const int d = kDetune[(op.detune & 3) - 1][keyCode(c)];
      step += (op.detune & 4) ? -d : d;
    }
    step &= 0x1FFFF;
    return op.multiple ? static_cast<u32>(step * op.multiple) : static_cast<u32>(step >> 1);
  }

  // Every phase on by `samples` steps of the LFO's present state.
  void turn(u64 samples) {
    if (samples == 0) return;
    for (ChipChannel& c : channels_) {
      for (Operator& op : c.ops) {
        const u64 by = (samples & 0xFFFFF) * increment(c, op);
        op.phase = static_cast<u32>((op.phase + by) & 0xFFFFF);
      }
    }
  }

  int run(const ChipChannel& c, Operator& op, int modulation) {
    const u32 index = ((op.phase >> 10) + static_cast<u32>(modulation)) & 0x3FF;
    int attenuation = op.attenuation + (op.level << 3);
    if (op.am && lfoOn_) attenuation += tremolo() >> kTremoloShift[c.ams];
    if (attenuation > kMaxAttenuation) attenuation = kMaxAttenuation;
    op.output = attenuation >= kMaxAttenuation ? 0 : operatorOutput(index, attenuation << 2);
    return op.output;
  }

  int channelOutput(ChipChannel& c, bool envelopeTick) {
    Operator* o = c.ops;
    for (Operator& op : c.ops) {
      if (envelopeTick) advanceEnvelope(c, op);
      op.phase = (op.phase + increment(c, op)) & 0xFFFFF;
    }
    const int fb =
        c.feedback ? (c.feedbackHistory[0] + c.feedbackHistory[1]) >> (10 - c.feedback) : 0;
    const int m1 = run(c, o[0], fb);
    c.feedbackHistory[1] = c.feedbackHistory[0];
    c.feedbackHistory[0] = m1;
    int sum = 0;
    switch (c.algorithm) {
      case 0:
        sum = run(c, o[3], run(c, o[2], run(c, o[1], m1 >> 1) >> 1) >> 1);
        break;
      case 1:
        sum = run(c, o[3], run(c, o[2], (m1 + run(c, o[1], 0)) >> 1) >> 1);
        break;
      case 2:
        sum = run(c, o[3], (m1 + run(c, o[2], run(c, o[1], 0) >> 1)) >> 1);
        break;
      case 3:
        sum = run(c, o[3], (run(c, o[1], m1 >> 1) + run(c, o[2], 0)) >> 1);
        break;
      case 4:
        sum = run(c, o[1], m1 >> 1) + run(c, o[3], run(c, o[2], 0) >> 1);
        break;
      case 5:
        sum = run(c, o[1], m1 >> 1) + run(c, o[2], m1 >> 1) + run(c, o[3], m1 >> 1);
        break;
      case 6:
        sum = run(c, o[1], m1 >> 1) + run(c, o[2], 0) + run(c, o[3], 0);
        break;
      default:
        sum = m1 + run(c, o[1], 0) + run(c, o[2], 0) + run(c, o[3], 0);
        break;
    }
    if (sum > kOutputLimit) sum = kOutputLimit;
    if (sum < -kOutputLimit) sum = -kOutputLimit;
    // The 9-bit DAC keeps the top bits only.
    const int magnitude = (sum < 0 ? -sum : sum) >> 5 << 5;
    return sum < 0 ? -magnitude : magnitude;
  }

  ChipChannel channels_[kChannels];
  u8 lfoOn_ = 0;
  u8 lfoFrequency_ = 0;
  int lfoStep_ = 0;
  int lfoCounter_ = 0;
  u32 envelopeCounter_ = 0;
  int envelopeDivider_ = 0;
};

}  // namespace

std::unique_ptr<FmChip> makeOpn2Chip() {
  return std::make_unique<Opn2>();
}

}  // namespace vk::sound
