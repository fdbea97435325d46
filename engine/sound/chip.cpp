// The chip instrument: one sound-chip style patch made from its parameters (pulse with its
// duty, triangle, saw, noise, wavetable or sine, with arpeggio, vibrato, sweep, stepped
// loudness and a mono mode that glides), on every channel but 10, which plays the drum kit.
#include "engine/sound/choice.h"
#include "engine/sound/factories.h"
#include "engine/sound/patches.h"

namespace vk::sound {
namespace {

using voice::Patch;
using voice::Wave;

constexpr Wave kWaves[] = {Wave::pulse, Wave::triangle,  Wave::saw,
                           Wave::noise, Wave::wavetable, Wave::sine};
constexpr int kWaveCount = 6;

class Chip final : public Instrument {
 public:
  explicit Chip(const Context& context) {
    params_.init(kChipInfo);
    pool_.make(rateOf(context), 8, false);
    for (int n = 0; n < kDrumNotes; ++n) drumPatch(n, drums_[n], drumPitch_[n]);
    apply();
  }

  void set(int index, const float* values, int count) override {
    params_.set(index, values, count);
    apply();
  }
  void reset() override {
    pool_.reset();
    channels_.reset();
  }
  void quality(Quality q) override {
    quality_ = q;
    apply();
  }

  void midi(const MidiEvent& e) override {
    channels_.midi(e);
    if (!isNoteOn(e)) {
      pool_.follow(e, channels_);
      return;
    }
    const u8 ch = e.status & 15;
    const Channel& c = channels_[ch];
    if (ch != kDrumChannel && on(kMono)) {
      // One note a channel: the held voice takes the new note, gliding when asked to.
      for (voice::Voice& v : pool_.voices) {
        if (!v.active || !v.held || v.channel != ch) continue;
        pool_.strike(v, melodic_, ch, e.data1, e.data2, c.pan,
                     params_.value(kGlide) > 0 ? v.pitch : -1.0f);
        return;
      }
    }
    voice::Voice& v = pool_.choose();
    if (ch == kDrumChannel) {
      pool_.strike(v, drums_[e.data1 & 127], ch, e.data1, e.data2, c.pan, -1);
      v.pitch = v.target = drumPitch_[e.data1 & 127];
    } else {
      pool_.strike(v, melodic_, ch, e.data1, e.data2, c.pan, -1);
    }
  }

  void render(float* left, float* right, int frames) override {
    const float glide = params_.value(kGlide);
    for (voice::Voice& v : pool_.voices) {
      if (!v.active) continue;
      const Channel& c = channels_[v.channel];
      const float loud = c.volume * c.expression;
      pool_.render(v, left, right, frames, c.bendSemitones(), loud * loud * 1.6f, c.modulation,
                   v.channel == kDrumChannel ? 0.0f : glide);
    }
  }

  int voices() const override { return pool_.sounding(); }

 private:
  enum : int {
    kWave,
    kDuty,
    kAttack,
    kDecay,
    kSustain,
    kRelease,
    kArp,
    kArpRate,
    kVibrato,
    kVibratoRate,
    kVibratoDelay,
    kSweep,
    kSweepTime,
    kSteps,
    kTable,
    kNoise,
    kGlide,
    kMono,
    kVoices,
    kGain
  };

  bool on(int index) const { return params_.value(index) > 0.5f; }

  // Rebuilds the melodic patch, which sounding notes point to, and the voice count.
  void apply() {
    Patch p;  // fixed: no oscillator B, no filter, the stepped triangle
    p.steppedTriangle = 1;
    p.wave = kWaves[dsp::choiceOf(params_.value(kWave), kWaveCount)];
    p.duty = params_.value(kDuty);
    p.attack = params_.value(kAttack);
    p.decay = params_.value(kDecay);
    p.sustain = params_.value(kSustain);
    p.release = params_.value(kRelease);
    p.vibrato = params_.value(kVibrato);
    p.vibratoRate = params_.value(kVibratoRate);
    p.vibratoDelay = params_.value(kVibratoDelay);
    p.sweep = params_.value(kSweep);
    p.sweepTime = params_.value(kSweepTime);
    p.arpRate = params_.value(kArpRate);
    p.steps = static_cast<i32>(params_.value(kSteps));
    p.shortNoise = on(kNoise) ? 1 : 0;
    p.volume = params_.value(kGain);

    const int arps = params_.counts[kArp];
    if (arps >= 2) {
      p.arpCount = arps < voice::kMaxArp ? arps : voice::kMaxArp;
      for (int i = 0; i < p.arpCount; ++i) p.arp[i] = params_.values[kArp][i];
    }

    // The wave loses its offset: the points are centred on 7.5.
    const int points = params_.counts[kTable];
    if (points >= 2) {
      const int n = points < voice::kTablePoints ? points : voice::kTablePoints;
      float sum = 0;
      for (int i = 0; i < n; ++i) sum += params_.values[kTable][i];
      const float mean = sum / n;
      for (int i = 0; i < n; ++i) p.table[i] = params_.values[kTable][i] - mean + 7.5f;
      p.tableLength = n;
    }
    melodic_ = p;

    int count = static_cast<int>(params_.value(kVoices));
    if (quality_ == 0 && count > 3) count = 3;
    if (quality_ == 1 && count > 5) count = 5;
    pool_.setCount(count);
  }

  dsp::Params params_;
  voice::Pool pool_;
  Patch melodic_;
  Patch drums_[kDrumNotes];
  float drumPitch_[kDrumNotes] = {};
  Channels channels_;
  Quality quality_ = kBestQuality;
};

}  // namespace

Plugin* createChip(const Context& context) {
  return new Chip(context);
}

}  // namespace vk::sound
