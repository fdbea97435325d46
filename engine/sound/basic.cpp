// The basic instrument: General MIDI's 128 programs as synthesised patches, chosen by each
// channel's program, and the drum kit on channel 10. It is also what a sampler plays while
// its bank has not arrived.
#include "engine/sound/factories.h"
#include "engine/sound/patches.h"

namespace vk::sound {
namespace {

using voice::Patch;

class Basic final : public Instrument {
 public:
  explicit Basic(const Context& context) {
    params_.init(kBasicInfo);
    pool_.make(rateOf(context), 24, true);
    for (int p = 0; p < kPrograms; ++p) programPatch(p, programs_[p]);
    for (int n = 0; n < kDrumNotes; ++n) drumPatch(n, drums_[n], drumPitch_[n]);
    countVoices();
  }

  // Only "program" moves the channels: a change of loudness or voices mid-song leaves the
  // programs the song chose.
  void set(int index, const float* values, int count) override {
    params_.set(index, values, count);
    if (index == kProgram) startPrograms();
    countVoices();
  }
  void reset() override {
    pool_.reset();
    channels_.reset();
    startPrograms();
  }
  void quality(Quality q) override {
    quality_ = q;
    countVoices();
  }

  void midi(const MidiEvent& e) override {
    channels_.midi(e);
    if (!isNoteOn(e)) {
      pool_.follow(e, channels_);
      return;
    }
    const u8 ch = e.status & 15;
    const Channel& c = channels_[ch];
    voice::Voice& v = pool_.choose();
    if (ch == kDrumChannel) {
      pool_.strike(v, drums_[e.data1 & 127], ch, e.data1, e.data2, c.pan, -1);
      v.pitch = v.target = drumPitch_[e.data1 & 127];
    } else {
      pool_.strike(v, programs_[c.program & 127], ch, e.data1, e.data2, c.pan, -1);
    }
  }

  void render(float* left, float* right, int frames) override {
    const float gain = params_.value(kGain) * 1.6f;
    for (voice::Voice& v : pool_.voices) {
      if (!v.active) continue;
      const Channel& c = channels_[v.channel];
      const float loud = c.volume * c.expression;
      pool_.render(v, left, right, frames, c.bendSemitones(), loud * loud * gain, c.modulation, 0);
    }
  }

  int voices() const override { return pool_.sounding(); }

 private:
  enum : int { kProgram, kVoices, kGain };

  void startPrograms() {
    const int first = static_cast<int>(params_.value(kProgram)) - 1;
    const u32 program = static_cast<u32>(first < 0 ? 0 : first > 127 ? 127 : first);
    for (Channel& c : channels_.records) c.program = program;
  }

  void countVoices() {
    int count = static_cast<int>(params_.value(kVoices));
    if (quality_ == 0 && count > 8) count = 8;
    if (quality_ == 1 && count > 12) count = 12;
    pool_.setCount(count);
  }

  dsp::Params params_;
  voice::Pool pool_;
  Patch programs_[kPrograms];
  Patch drums_[kDrumNotes];
  float drumPitch_[kDrumNotes] = {};
  Channels channels_;
  Quality quality_ = kBestQuality;
};

}  // namespace

Plugin* createBasic(const Context& context) {
  return new Basic(context);
}

}  // namespace vk::sound
