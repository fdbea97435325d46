// The fm instrument: MIDI through an OPL3 (two operators a voice, the rhythm section for
// General MIDI drums) or an OPN2 (four operators, eight algorithms). It turns patches into
// register writes, gives notes chip channels, and brings the chip's rate to the engine's.
#include "engine/sound/fm.h"

#include <cmath>

#include "engine/sound/channels.h"
#include "engine/sound/factories.h"
#include "engine/sound/silence.h"

namespace vk::sound {
namespace {

// The slot array is sized for the OPL3's 18 channels. slotsInUse caps how many are used on each
// chip.
constexpr int kSlots = 18;
// The division is done in integers before the conversion to float: 14318181 / 288 gives 49715 and
// 7670453 / 144 gives 53267.
constexpr float kOplRate = 14318181 / (8 * 36);  // 49,715
constexpr float kOpnRate = 7670453 / (6 * 24);   // 53,267
constexpr double kOpnClock = 7670453;
// dc_ follows the output's slow average, 0.15% a frame, and is subtracted from the output to
// remove offset.
constexpr float kDcCoefficient = 0.0015f;
constexpr int kOpnSlots = 6;
constexpr int kOplSlots = 18;
// Rhythm mode gives OPL3 channels 6 to 8 to the drums, which leaves 15 channels.
constexpr int kOplRhythmSlots = 15;

// Register offsets of the OPN2's operators 1 to 4.
constexpr int kOffset[4] = {0, 8, 4, 12};
// Carriers of the OPN2's algorithms 0 to 7, one bit an operator (bit 0 = operator 1).
constexpr u8 kCarrier[8] = {0x8, 0x8, 0x8, 0x8, 0xA, 0xE, 0xE, 0xF};
// Offset of the first operator of the OPL3's channels 0 to 8 in a bank (the second is 3 up).
constexpr int kMod[9] = {0, 1, 2, 8, 9, 10, 16, 17, 18};

// Built-in operators, OPL3 order: attack, decay, sustain, release, level, multiple, wave,
// ksl, tremolo, vibrato, sustained, ksr.
constexpr float kOplDefault[2][12] = {
    {15, 4, 6, 6, 26, 1, 0, 1, 0, 0, 0, 0},
    {15, 2, 4, 6, 0, 1, 0, 0, 0, 0, 0, 0},
};
// OPN2 order: attack, decay, sustainRate, release, sustain, level, multiple, detune,
// keyScale, am.
constexpr float kOpnDefault[4][10] = {
    {31, 12, 2, 6, 3, 30, 1, 3, 0, 0},
    {31, 10, 3, 6, 4, 38, 4, 3, 0, 0},
    {31, 12, 3, 6, 3, 34, 1, 7, 0, 0},
    {31, 8, 4, 7, 2, 0, 1, 7, 0, 0},
};
// Rhythm operators: kick's two, snare, tom, cymbal, hat (OPL3 order, the rest 0).
constexpr float kRhythmDefault[6][12] = {
    {15, 6, 8, 8, 12, 0}, {15, 6, 9, 8, 0, 0},  {15, 7, 9, 8, 2, 1},
    {15, 6, 9, 8, 2, 2},  {15, 4, 10, 6, 6, 1}, {15, 9, 11, 8, 6, 1},
};

// Drum key bits of register 0xBD.
constexpr u32 kBassDrum = 0x10, kSnare = 0x08, kTom = 0x04, kCymbal = 0x02, kHat = 0x01;

enum : int {
  kChip,
  kAlg,
  kFeedback,
  kOp1,
  kOp2,
  kOp3,
  kOp4,
  kLfo,
  kAms,
  kFms,
  kDeep,
  kRhythm,
  kKick,
  kSnareParam,
  kTomParam,
  kCymbalParam,
  kHatParam,
  kVelocity,
  kVoices,
  kGain,
  kTranspose,
};

// Truncates toward zero.
int whole(float v) {
  return static_cast<int>(v);
}

class Fm final : public Instrument {
 public:
  // held is set from note-on until note-off. released counts frames since the slot lost held.
  // stamp orders slots for stealing.
  struct Slot {
    u8 active = 0;
    u8 held = 0;
    u8 channel = 0;
    u8 note = 0;
    u8 velocity = 100;
    u32 stamp = 0;
    i32 released = 0;
  };

  Fm(const Context& context, FmChip& opl3, FmChip& opn2) : opl3_(opl3), opn2_(opn2) {
    params_.init(kFmInfo);
    rate_ = rateOf(context);
    quality_ = context.quality;
    opl3_.reset();
    opn2_.reset();
    apply();
  }

  // Changes are applied on the next midi or render call. Changing the chip, rhythm mode or voices
  // also makes that apply clear every slot and reset both chips, which cuts sounding notes.
  void set(int index, const float* values, int count) override {
    params_.set(index, values, count);
    dirty_ = 1;
    if (index == kChip || index == kRhythm || index == kVoices) resetPending_ = 1;
  }

  // On the OPL3, register 0xBD is rewritten with every drum key off.
  void reset() override {
    for (int i = 0; i < kSlots; ++i) {
      if (slots_[i].active) keyOff(i);
      slots_[i] = Slot{};
    }
    channels_.reset();
    rhythmKeys_ = 0;
    if (!opn()) opl(0xBD, (on(kDeep) ? 0xC0 : 0) | (on(kRhythm) ? 0x20 : 0));
  }

  void quality(Quality q) override { quality_ = q; }

  void midi(const MidiEvent& e) override {
    // Pending parameter changes reach the chip before the event, so notes use them.
    if (dirty_) apply();
    channels_.midi(e);
    const int ch = e.status & 15;
    if (isNoteOn(e)) {
      // With rhythm mode on the OPL3, every note-on on any channel strikes a drum.
      if (!opn() && on(kRhythm)) {
        strikeDrum(e.data1, e.data2);
      } else {
        noteOn(ch, e.data1, e.data2);
      }
      return;
    }
    if (isNoteOff(e)) {
      for (int i = 0; i < kSlots; ++i) {
        Slot& s = slots_[i];
        // Only held slots matching the channel and note are keyed off. They keep sounding their
        // release until render retires them.
        if (s.active && s.held && s.channel == ch && s.note == e.data1) {
          s.held = 0;
          keyOff(i);
        }
      }
      return;
    }
    const int kind = e.status & 0xF0;
    // Controllers 7 and 11 feed attenuation, so the channel's sounding slots are reprogrammed.
    if (kind == 0xB0 && (e.data1 == 7 || e.data1 == 11)) {
      for (int i = 0; i < kSlots; ++i) {
        if (slots_[i].active && slots_[i].channel == ch) program(i);
      }
    } else if (kind == 0xB0 && (e.data1 == 120 || e.data1 == 123)) {
      for (int i = 0; i < kSlots; ++i) {
        if (!slots_[i].active || slots_[i].channel != ch) continue;
        slots_[i].held = 0;
        keyOff(i);
      }
    } else if (kind == 0xE0) {
      for (int i = 0; i < kSlots; ++i) {
        // Pitch bend rewrites the frequency. Passing held keeps released slots keyed off.
        if (slots_[i].active && slots_[i].channel == ch) frequency(i, slots_[i].held);
      }
    }
  }

  void render(float* left, float* right, int frames) override {
    if (dirty_) apply();
    FmChip& chip = opn() ? opn2_ : opl3_;
    // phase_ counts chip samples, and each output frame moves it by step. Example: 49715 / 48000 ≈
    // 1.036, so about every 28th frame takes two chip samples.
    const float step = (opn() ? kOpnRate : kOplRate) / rate_;
    const float gain = opn() ? params_.value(kGain) / 24000 : params_.value(kGain) / 32768;
    // A silent chip is not run: its samples are exact zeros, counted and skipped at the end.
    const bool silent = chip.silent();
    u64 skipped = 0;
    if (silent && atRest(gain)) {
      // Both samples it reads between are +0, and so is what the DC filter holds: each frame
      // adds +0. Only the chip's clock moves.
      for (int i = 0; i < frames; ++i) {
        // This advances phase_ exactly as the full path would, counting the chip samples that are
        // not generated.
        while (phase_ >= 1) {
          phase_ -= 1;
          ++skipped;
        }
        phase_ += step;
      }
      // This matches the full path, which would add +0 each frame. Adding +0 also turns any -0 in
      // the buffer into +0.
      for (int i = 0; i < frames; ++i) {
        left[i] += 0.0f;
        right[i] += 0.0f;
      }
    } else {
      for (int i = 0; i < frames; ++i) {
        while (phase_ >= 1) {
          phase_ -= 1;
          previous_[0] = current_[0];
          previous_[1] = current_[1];
          int sample[2] = {};
          if (silent) {
            ++skipped;
          } else {
            chip.generate(sample);
          }
          current_[0] = static_cast<float>(sample[0]);
          current_[1] = static_cast<float>(sample[1]);
        }
        for (int side = 0; side < 2; ++side) {
          // Linear interpolation between the last two chip samples, by phase_.
          const float y = (previous_[side] + (current_[side] - previous_[side]) * phase_) * gain;
          dc_[side] += (y - dc_[side]) * kDcCoefficient;
          (side == 0 ? left : right)[i] += y - dc_[side];
        }
        phase_ += step;
      }
    }
    // skip moves the chip's clock on by the samples that were not generated.
    if (skipped > 0) chip.skip(skipped);
    // After two seconds of release, a slot becomes inactive, so voices stops counting it and
    // choose treats it as free.
    const i32 limit = static_cast<i32>(2 * rate_);
    for (Slot& s : slots_) {
      if (!s.active || s.held) continue;
      s.released += frames;
      if (s.released > limit) s.active = 0;
    }
  }

  int voices() const override {
    int n = 0;
    for (const Slot& s : slots_) n += s.active;
    return n;
  }

 private:
  bool opn() const { return params_.value(kChip) >= 0.5f; }

  // The two samples it reads between and the DC filter all +0, and a phase and gain by which
  // they stay so.
  bool atRest(float gain) const {
    for (int side = 0; side < 2; ++side) {
      if (!dsp::positiveZero(previous_[side]) || !dsp::positiveZero(current_[side]) ||
          !dsp::positiveZero(dc_[side])) {
        return false;
      }
    }
    return dsp::finiteNonNegative(gain) && dsp::finiteNonNegative(phase_);
  }
  bool on(int index) const { return params_.value(index) > 0.5f; }

  // The parameter's numbers when it holds at least `needed`, else the built-in.
  const float* numbers(int index, int needed, const float* builtIn, float* scratch) const {
    const int count = params_.counts[index];
    if (count < needed) return builtIn;
    for (int i = 0; i < 12; ++i) scratch[i] = i < count ? params_.values[index][i] : 0.0f;
    return scratch;
  }

  // Bit 8 of reg picks the bank. Example: 0x105 writes register 0x05 of bank 1.
  void opl(int reg, int value) { opl3_.write(reg >> 8, reg & 0xFF, static_cast<u8>(value)); }
  void opnWrite(int bank, int reg, int value) { opn2_.write(bank, reg, static_cast<u8>(value)); }

  // The OPL3 channel of slot i (0 to 17; 9 and up in the high bank).
  int oplChannel(int i) const { return (i >= 6 && on(kRhythm)) ? i + 3 : i; }
  // Register base of an OPL3 channel: its bank in bit 8, its index within the bank.
  static int oplBase(int c) { return c >= 9 ? 0x100 | (c - 9) : c; }
  static int opnBank(int i) { return i >= 3 ? 1 : 0; }
  // Slots 0 to 2 give codes 0 to 2 and slots 3 to 5 give codes 4 to 6. The key register's code 3
  // is skipped.
  static int opnCode(int i) { return i + (i >= 3 ? 1 : 0); }

  void writeBd() {
    // 0xC0 sets both depth bits, 0x20 turns rhythm mode on, and the low five bits are the drum
    // keys.
    opl(0xBD, (on(kDeep) ? 0xC0 : 0) | static_cast<int>(rhythmKeys_) | (on(kRhythm) ? 0x20 : 0));
  }

  void clearSlots() {
    for (Slot& s : slots_) s = Slot{};
  }

  void apply() {
    dirty_ = 0;
    if (resetPending_) {
      resetPending_ = 0;
      clearSlots();
      opl3_.reset();
      opn2_.reset();
    }
    if (opn()) {
      const int lfo = whole(params_.value(kLfo));
      // kLfo 0 turns the LFO off. Values 1 to 8 set the enable bit with frequencies 0 to 7.
      opnWrite(0, 0x22, lfo >= 1 ? (((lfo - 1) & 7) | 8) : 0);
      opnWrite(0, 0x27, 0);
      opnWrite(0, 0x2B, 0);
    } else {
      // Register 0x105 puts the chip in OPL3 mode and 0x104 keeps every channel two-operator. Bit
      // 5 of 0x01 allows waveforms other than sine.
      opl(0x105, 1);
      opl(0x104, 0);
      opl(0x01, 0x20);
      writeBd();
    }
    for (int i = 0; i < kSlots; ++i) {
      // Sounding slots get the new patch. After a reset there are none.
      if (slots_[i].active) program(i);
    }
  }

  // This turns linear gain into steps of 0.75 dB. Example: volume 1, expression 1, velocity 64 and
  // kVelocity 1 give a ≈ 0.504, which is 5.95 dB, so 8 steps. Gains of 0.001 or less give 127.
  int attenuation(const Slot& s) const {
    const Channel& c = channels_[s.channel];
    const float a =
        c.volume * c.expression * (1 - (1 - s.velocity / 127.0f) * params_.value(kVelocity));
    if (a <= 0.001f) return 127;
    return static_cast<int>(-20 * std::log10(a) / 0.75f + 0.5f);
  }

  void oplOperator(int bank, int offset, const float* n, int attenuation) {
    const int base = (bank ? 0x100 : 0) + offset;
    int level = whole(n[4]) + attenuation;
    // The total level is clamped to the register's 0 to 63.
    level = level < 0 ? 0 : level > 63 ? 63 : level;
    opl(0x20 + base, (n[8] > 0.5f ? 0x80 : 0) | (n[9] > 0.5f ? 0x40 : 0) |
                         (n[10] > 0.5f ? 0x20 : 0) | (n[11] > 0.5f ? 0x10 : 0) |
                         (whole(n[5]) & 15));
    opl(0x40 + base, (whole(n[7]) * 64 | level) & 0xFF);
    opl(0x60 + base, (whole(n[0]) * 16 | (whole(n[1]) & 15)) & 0xFF);
    opl(0x80 + base, (whole(n[2]) * 16 | (whole(n[3]) & 15)) & 0xFF);
    opl(0xE0 + base, whole(n[6]) & 7);
  }

  // On the OPL3, FM attenuates only the second operator, while additive attenuates both. A pan
  // past ±0.5 picks one output; otherwise both are used.
  void program(int i) {
    const Slot& s = slots_[i];
    const int t = attenuation(s);
    const float pan = channels_[s.channel].pan;
    float scratch[12];
    if (!opn()) {
      const int c = oplChannel(i);
      const int bank = c >= 9 ? 1 : 0;
      const int within = c % 9;
      const bool additive = params_.value(kAlg) >= 0.5f;
      oplOperator(bank, kMod[within], numbers(kOp1, 6, kOplDefault[0], scratch), additive ? t : 0);
      oplOperator(bank, kMod[within] + 3, numbers(kOp2, 6, kOplDefault[1], scratch), t);
      const int panBits = pan < -0.5f ? 0x10 : pan > 0.5f ? 0x20 : 0x30;
      opl(0xC0 + oplBase(c),
          (additive ? 1 : 0) | panBits | (whole(params_.value(kFeedback)) & 7) * 2);
      return;
    }
    const int bank = opnBank(i);
    const int r = i % 3;
    const int g = whole(params_.value(kAlg)) & 7;
    for (int k = 0; k < 4; ++k) {
      const float* n = numbers(kOp1 + k, 6, kOpnDefault[k], scratch);
      const int o = kOffset[k] + r;
      // Only the operators that are carriers in algorithm g take the attenuation. Example:
      // algorithm 4's mask 0xA gives operators 2 and 4.
      int level = whole(n[5]) + ((kCarrier[g] >> k) & 1 ? t : 0);
      level = level < 0 ? 0 : level > 127 ? 127 : level;
      opnWrite(bank, 0x30 + o, ((whole(n[7]) * 16) & 0x70) | (whole(n[6]) & 15));
      opnWrite(bank, 0x40 + o, level);
      opnWrite(bank, 0x50 + o, (whole(n[8]) * 64 | (whole(n[0]) & 31)) & 0xFF);
      opnWrite(bank, 0x60 + o, (n[9] > 0.5f ? 0x80 : 0) | (whole(n[1]) & 31));
      opnWrite(bank, 0x70 + o, whole(n[2]) & 31);
      opnWrite(bank, 0x80 + o, (whole(n[4]) * 16 | (whole(n[3]) & 15)) & 0xFF);
      opnWrite(bank, 0x90 + o, 0);
    }
    opnWrite(bank, 0xB0 + r, ((whole(params_.value(kFeedback)) * 8) & 0x38) | g);
    // 0x80 and 0x40 each pick one side, and 0xC0 picks both.
    const int panBits = pan < -0.5f ? 0x80 : pan > 0.5f ? 0x40 : 0xC0;
    opnWrite(
        bank, 0xB4 + r,
        panBits | ((whole(params_.value(kAms)) * 16) & 0x30) | (whole(params_.value(kFms)) & 7));
  }

  // The OPL3 frequency rule for channel c at pitch p in semitones.
  void oplFrequency(int c, float p, bool keyOn) {
    // This uses the lowest block whose fnum fits in 10 bits. Example: A4 (p 69, 440 Hz) gives
    // about 9280 at block 0 and 580 at block 4. Pitches above range clamp to block 7 with fnum
    // 1023.
    const float f = 440 * std::exp2((p - 69) / 12);
    int b = 0;
    int fnum = 0;
    for (; b < 8; ++b) {
      fnum = static_cast<int>(f * std::exp2(static_cast<float>(20 - b)) / kOplRate + 0.5f);
      if (fnum < 1024) break;
    }
    if (b == 8) {
      b = 7;
      fnum = 1023;
    }
    opl(0xA0 + oplBase(c), fnum & 0xFF);
    // 0x20 is the key-on bit, the block sits in bits 2 to 4, and bits 0 and 1 hold fnum's top two
    // bits.
    opl(0xB0 + oplBase(c), (keyOn ? 0x20 : 0) | (b * 4) | ((fnum >> 8) & 3));
  }

  void frequency(int i, bool keyOn) {
    const Slot& s = slots_[i];
    const Channel& c = channels_[s.channel];
    // The pitch is the note, plus the transpose, plus the channel's bend.
    const float p = s.note + params_.value(kTranspose) + c.bendSemitones();
    if (!opn()) {
      oplFrequency(oplChannel(i), p, keyOn);
      return;
    }
    const double f = 440 * std::exp2((static_cast<double>(p) - 69) / 12);
    // The OPN2 fnum has 11 bits. Example: A4 gives x ≈ 17323, which fits at block 4 as 1083.
    const double x = f * 144 * 2097152.0 / kOpnClock;
    int b = 0;
    int fnum = 0;
    for (; b < 8; ++b) {
      fnum = static_cast<int>(x / std::exp2(b) + 0.5);
      if (fnum < 2048) break;
    }
    if (b == 8) {
      b = 7;
      fnum = 2047;
    }
    const int bank = opnBank(i);
    const int r = i % 3;
    // 0xA4 goes first because the chip takes that high part when the low byte at 0xA0 is written.
    opnWrite(bank, 0xA4 + r, (b * 8) | ((fnum >> 8) & 7));
    opnWrite(bank, 0xA0 + r, fnum & 0xFF);
  }

  void keyOff(int i) {
    if (opn()) {
      // A code with no operator bits keys all four operators off.
      opnWrite(0, 0x28, opnCode(i));
    } else {
      frequency(i, false);
    }
  }

  int slotsInUse() const {
    // kVoices is capped at 4 at quality 0, at 6 at quality 1, and at the chip's channel count,
    // with at least 1.
    int n = whole(params_.value(kVoices));
    if (quality_ == 0 && n > 4) n = 4;
    if (quality_ == 1 && n > 6) n = 6;
    const int limit = opn() ? kOpnSlots : on(kRhythm) ? kOplRhythmSlots : kOplSlots;
    if (n > limit) n = limit;
    return n < 1 ? 1 : n;
  }

  // A free slot is taken first, then the oldest released one, then the oldest held one, which is
  // stolen.
  int choose() const {
    const int n = slotsInUse();
    for (int i = 0; i < n; ++i) {
      if (!slots_[i].active) return i;
    }
    int best = -1;
    for (int i = 0; i < n; ++i) {
      if (!slots_[i].held && (best < 0 || slots_[i].stamp < slots_[best].stamp)) best = i;
    }
    if (best >= 0) return best;
    best = 0;
    for (int i = 1; i < n; ++i) {
      if (slots_[i].stamp < slots_[best].stamp) best = i;
    }
    return best;
  }

  void noteOn(int ch, u8 note, u8 velocity) {
    const int i = choose();
    Slot& s = slots_[i];
    // A stolen slot is keyed off before it is reused.
    if (s.active) keyOff(i);
    s.active = s.held = 1;
    s.channel = static_cast<u8>(ch);
    s.note = note;
    s.velocity = velocity;
    s.stamp = ++strikes_;
    // The levels are programmed before the frequency write keys the note on.
    program(i);
    s.released = 0;
    frequency(i, true);
    // 0xF0 keys all four operators on.
    if (opn()) opnWrite(0, 0x28, 0xF0 | opnCode(i));
  }

  struct Drum {
    u32 bit;
    int firstChannel;
    int firstNote;
    int secondChannel;
    int secondNote;
  };

  // Example of a tom: note 45 plays pitch 39 on channel 8 and 46 on channel 7. Unlisted notes play
  // a lower snare.
  static Drum drumOf(int n) {
    switch (n) {
      case 35:
      case 36:
        return {kBassDrum, 6, 33, -1, 0};
      case 37:
      case 38:
      case 39:
      case 40:
        return {kSnare, 8, 60, 7, 67};
      case 42:
      case 44:
      case 46:
        return {kHat, 7, 60, 8, 67};
      case 49:
      case 51:
      case 52:
      case 53:
      case 55:
      case 57:
      case 59:
        return {kCymbal, 7, 60, 8, 67};
      case 41:
      case 43:
      case 45:
      case 47:
      case 48:
      case 50:
        return {kTom, 8, 2 * n - 51, 7, 2 * n - 44};
      default:
        return {kSnare, 8, 50, 7, 57};
    }
  }

  void strikeDrum(u8 note, u8 velocity) {
    const Drum drum = drumOf(note);
    // Velocity attenuates only the drum that is struck.
    float h = 1 - (1 - velocity / 127.0f) * params_.value(kVelocity);
    if (h < 0.01f) h = 0.01f;
    const int t = static_cast<int>(-20 * std::log10(h) / 0.75f);
    float kick[24];
    const int kickCount = params_.counts[kKick];
    // A custom kick needs 24 values, 12 for each operator. Otherwise both of its operators use the
    // built-ins.
    const bool ownKick = kickCount >= 24;
    for (int i = 0; i < 24; ++i) kick[i] = params_.values[kKick][i];
    float scratch[12];
    const auto at = [&](u32 bit) { return drum.bit == bit ? t : 0; };
    // 0x10 and 0x13 are channel 6's operators for the bass drum. 0x11 is the hat, 0x14 the snare,
    // 0x12 the tom and 0x15 the cymbal.
    oplOperator(0, 0x10, ownKick ? kick : kRhythmDefault[0], 0);
    oplOperator(0, 0x13, ownKick ? kick + 12 : kRhythmDefault[1], at(kBassDrum));
    oplOperator(0, 0x11, numbers(kHatParam, 6, kRhythmDefault[5], scratch), at(kHat));
    oplOperator(0, 0x14, numbers(kSnareParam, 6, kRhythmDefault[2], scratch), at(kSnare));
    oplOperator(0, 0x12, numbers(kTomParam, 6, kRhythmDefault[3], scratch), at(kTom));
    oplOperator(0, 0x15, numbers(kCymbalParam, 6, kRhythmDefault[4], scratch), at(kCymbal));
    // Channels 6 to 8 go to both outputs, and only channel 6 takes feedback.
    opl(0xC6, 0x30 | ((whole(params_.value(kFeedback)) * 2) & 0x0E));
    opl(0xC7, 0x30);
    opl(0xC8, 0x30);
    // The key-on bit is left clear, because the drum keys come through 0xBD.
    oplFrequency(drum.firstChannel, static_cast<float>(drum.firstNote), false);
    if (drum.secondChannel >= 0) {
      oplFrequency(drum.secondChannel, static_cast<float>(drum.secondNote), false);
    }
    // Writing the key off and then on restarts a drum already sounding. The bit stays clear in
    // rhythmKeys_, so the next write of 0xBD keys it off.
    rhythmKeys_ &= ~drum.bit;
    writeBd();
    rhythmKeys_ |= drum.bit;
    writeBd();
    rhythmKeys_ &= ~drum.bit;
  }

  // The chips are referenced, not owned, and must outlive this object.
  FmChip& opl3_;
  FmChip& opn2_;
  dsp::Params params_;
  Channels channels_;
  Slot slots_[kSlots];
  u32 strikes_ = 0;
  u32 rhythmKeys_ = 0;
  float rate_ = 44100;
  // Starting at 1 makes the first frame take a chip sample at once.
  float phase_ = 1;
  float previous_[2] = {};
  float current_[2] = {};
  float dc_[2] = {};
  u8 dirty_ = 1;
  u8 resetPending_ = 1;
  Quality quality_ = kBestQuality;
};

// The catalogue's instance: the instrument on chips of its own.
class OwnedFm final : public Instrument {
 public:
  explicit OwnedFm(const Context& context)
      : opl3_(makeOpl3Chip()), opn2_(makeOpn2Chip()), fm_(context, *opl3_, *opn2_) {}
  void set(int index, const float* values, int count) override { fm_.set(index, values, count); }
  void reset() override { fm_.reset(); }
  void quality(Quality q) override { fm_.quality(q); }
  void midi(const MidiEvent& e) override { fm_.midi(e); }
  void render(float* left, float* right, int frames) override { fm_.render(left, right, frames); }
  int voices() const override { return fm_.voices(); }

 private:
  // The chips are declared before fm_, so they are built before it binds to them and destroyed
  // after it.
  std::unique_ptr<FmChip> opl3_;
  std::unique_ptr<FmChip> opn2_;
  Fm fm_;
};

}  // namespace

// The caller keeps the chips, which must outlive the instrument.
std::unique_ptr<Instrument> makeFm(const Context& context, FmChip& opl3, FmChip& opn2) {
  return std::make_unique<Fm>(context, opl3, opn2);
}

Plugin* createFm(const Context& context) {
  return new OwnedFm(context);
}

}  // namespace vk::sound
