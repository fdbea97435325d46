// The sampler: General MIDI from a SoundFont bank on a FluidSynth synth taken ready-made from
// its bank's stock, sixteen channels with drums on channel 10. Until its bank and a ready
// synth are there it plays the basic instrument, and the engine replaces it once they are.
#include <fluidsynth.h>

#include "engine/sound/engine_impl.h"
#include "engine/sound/factories.h"
#include "engine/sound/soundfont.h"

namespace vk::sound {
namespace {

constexpr int kChunk = 64;  // frames FluidSynth renders at a time
constexpr int kSamplerChannels = 16;
constexpr int kDrumChannel = 9;
constexpr int kDrumBank = 128;
constexpr int kBendCentre = 8192;
constexpr int kStartVolume = 100;
constexpr int kResetControllers = 121;
constexpr int kChannelVolume = 7;
constexpr float kLevel = 0.9f;

class Sampler final : public Instrument {
 public:
  explicit Sampler(const Context& context) : engine_(context.engine) {
    params_.init(kSamplerInfo);
    if (engine_ != nullptr) synth_ = engine_->takeSynth(context.bank);
    fluid_ = static_cast<fluid_synth_t*>(soundFontSynthOf(synth_));
    if (fluid_ == nullptr) {
      fallback_ = static_cast<Instrument*>(createBasic(context));
    } else {
      setUpChannels();
    }
  }

  ~Sampler() override {
    // The synth goes back to the engine's worker: deleting one takes a while.
    if (synth_ != nullptr) engine_->dropSynth(synth_);
    delete fallback_;
  }

  Sampler(const Sampler&) = delete;
  Sampler& operator=(const Sampler&) = delete;

  void set(int index, const float* values, int count) override {
    params_.set(index, values, count);
    if (fallback_ != nullptr && index >= kProgram && index <= kGain) {
      fallback_->set(index, values, count);
    }
    if (index == kProgram && fluid_ != nullptr) setUpChannels();
  }

  void reset() override {
    if (fallback_ != nullptr) {
      fallback_->reset();
      return;
    }
    // FluidSynth's system reset drops the channel state but lets sounding voices ring on;
    // they end at once after it.
    fluid_synth_system_reset(fluid_);
    fluid_synth_all_sounds_off(fluid_, -1);
    setUpChannels();
    position_ = kChunk;  // what is left of the chunk rendered before sounds too
  }

  void quality(Quality q) override {
    quality_ = q;
    if (fallback_ != nullptr) fallback_->quality(q);
  }

  void midi(const MidiEvent& e) override {
    if (fallback_ != nullptr) {
      fallback_->midi(e);
      return;
    }
    const int type = e.status < 0xF0 ? e.status & 0xF0 : e.status;
    const int c = e.status & 0x0F;
    switch (type) {
      case 0x90:
        if (e.data2 > 0) {
          if (fluid_synth_get_active_voice_count(fluid_) < voiceLimit()) {
            fluid_synth_noteon(fluid_, c, e.data1, e.data2);
          }
          break;
        }
        [[fallthrough]];
      case 0x80:
        fluid_synth_noteoff(fluid_, c, e.data1);
        break;
      case 0xB0:
        fluid_synth_cc(fluid_, c, e.data1, e.data2);
        break;
      case 0xC0:
        fluid_synth_program_change(fluid_, c, e.data1);
        break;
      case 0xE0:
        fluid_synth_pitch_bend(fluid_, c, e.data2 * 128 + e.data1);
        break;
      default:
        break;
    }
  }

  void render(float* left, float* right, int frames) override {
    if (fallback_ != nullptr) {
      fallback_->render(left, right, frames);
      return;
    }
    const float g = params_.value(kGain) * kLevel;
    for (int i = 0; i < frames; ++i) {
      if (position_ == kChunk) {
        fluid_synth_write_float(fluid_, kChunk, buffer_, 0, 1, buffer_, kChunk, 1);
        position_ = 0;
      }
      left[i] += buffer_[position_] * g;
      right[i] += buffer_[kChunk + position_] * g;
      ++position_;
    }
  }

  int voices() const override {
    return fallback_ != nullptr ? fallback_->voices() : fluid_synth_get_active_voice_count(fluid_);
  }

  bool playsBank() const { return fluid_ != nullptr; }

 private:
  enum : int { kProgram, kVoices, kGain };

  int voiceLimit() const {
    int limit = static_cast<int>(params_.value(kVoices));
    if (quality_ == 0 && limit > 16) limit = 16;
    if (quality_ == 1 && limit > 32) limit = 32;
    return limit;
  }

  // Every channel from 15 down: controllers reset, the strip's program (the drum kit on
  // channel 10), the bend centred and the usual starting volume.
  void setUpChannels() {
    const int first = static_cast<int>(params_.value(kProgram)) - 1;
    const int program = first < 0 ? 0 : first;
    for (int c = kSamplerChannels - 1; c >= 0; --c) {
      fluid_synth_set_interp_method(fluid_, c, FLUID_INTERP_LINEAR);
      fluid_synth_cc(fluid_, c, kResetControllers, 0);
      const bool drums = c == kDrumChannel;
      fluid_synth_bank_select(fluid_, c, drums ? kDrumBank : 0);
      fluid_synth_program_change(fluid_, c, drums ? 0 : program);
      fluid_synth_pitch_bend(fluid_, c, kBendCentre);
      fluid_synth_cc(fluid_, c, kChannelVolume, kStartVolume);
    }
  }

  Engine::Impl* engine_ = nullptr;
  void* synth_ = nullptr;  // the synth taken from the bank's stock, or null
  fluid_synth_t* fluid_ = nullptr;
  Instrument* fallback_ = nullptr;  // basic, only while there is no synth
  dsp::Params params_;
  Quality quality_ = kBestQuality;
  float buffer_[2 * kChunk] = {};  // one chunk: its left values, then its right
  int position_ = kChunk;          // the next frame of the chunk; a new chunk at kChunk
};

}  // namespace

Plugin* createSampler(const Context& context) {
  return new Sampler(context);
}

bool samplerPlaysBank(const Plugin* sampler) {
  return static_cast<const Sampler*>(sampler)->playsBank();
}

}  // namespace vk::sound
