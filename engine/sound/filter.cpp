// The filter effect: a resonant state-variable filter (lowpass, highpass, bandpass or
// notch) whose cutoff follows its parameter in steps, so that a controller moving it does
// not click.
#include <cstring>

#include "engine/sound/choice.h"
#include "engine/sound/factories.h"
#include "engine/sound/silence.h"
#include "engine/sound/svf.h"

namespace vk::sound {
namespace {

constexpr u32 kRetune = 32;           // samples between coefficient updates
constexpr float kGlideShare = 0.25f;  // of the remaining distance, each update

bool sameBits(float a, float b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

class Filter final : public Effect {
 public:
  explicit Filter(const Context& context) : rate_(rateOf(context)) { params_.init(kFilterInfo); }

  void set(int index, const float* values, int count) override {
    params_.set(index, values, count);
  }
  void reset() override {
    sides_[0].clear();
    sides_[1].clear();
  }

  void process(float* left, float* right, int frames) override {
    const int type = dsp::truncated(params_.value(kType)) & 3;
    const float mix = params_.value(kMix);
    const float cutoff = params_.value(kCutoff);
    const float resonance = params_.value(kResonance);
    if (silent(left, right, frames, mix, cutoff, resonance)) {
      // Silence through a filter at rest: every output and both integrators come out +0.
      // The cutoff glides on; the coefficients it gives are worked out when sound comes.
      const u32 first = (kRetune - count_ % kRetune) % kRetune;  // frames to the next update
      for (u32 i = first; i < static_cast<u32>(frames); i += kRetune) {
        smoothed_ += (cutoff - smoothed_) * kGlideShare;
        pendingCutoff_ = smoothed_;
        pendingResonance_ = resonance;
        pending_ = true;
      }
      count_ += static_cast<u32>(frames);
      for (dsp::Svf& side : sides_) side.ic1 = side.ic2 = 0;
      return;
    }
    if (pending_) {
      pending_ = false;
      tune(pendingCutoff_, pendingResonance_);
    }
    for (int i = 0; i < frames; ++i) {
      if (count_++ % kRetune == 0) {
        smoothed_ += (cutoff - smoothed_) * kGlideShare;
        tune(smoothed_, resonance);
      }
      left[i] = run(sides_[0], left[i], type, mix);
      right[i] = run(sides_[1], right[i], type, mix);
    }
  }

 private:
  enum : int { kType, kCutoff, kResonance, kMix };

  // Both sides take the same coefficients, worked out again only when what gives them moved.
  void tune(float cutoff, float resonance) {
    if (tuned_ && sameBits(cutoff, tunedCutoff_) && sameBits(resonance, tunedResonance_)) return;
    sides_[0].tune(cutoff, resonance, rate_);
    dsp::Svf& other = sides_[1];
    other.g = sides_[0].g;
    other.k = sides_[0].k;
    other.a1 = sides_[0].a1;
    other.a2 = sides_[0].a2;
    other.a3 = sides_[0].a3;
    tuned_ = true;
    tunedCutoff_ = cutoff;
    tunedResonance_ = resonance;
  }

  // Silence in, integrators at 0 and every coefficient it will run with a number of 0 or
  // more: then each output is +0.
  bool silent(const float* left, const float* right, int frames, float mix, float cutoff,
              float resonance) const {
    for (const dsp::Svf& side : sides_) {
      if (side.ic1 != 0 || side.ic2 != 0) return false;
    }
    const dsp::Svf& s = sides_[0];
    if (!(mix >= 0) || cutoff != cutoff || resonance != resonance || smoothed_ != smoothed_) {
      return false;
    }
    if (pending_ && (pendingCutoff_ != pendingCutoff_ || pendingResonance_ != pendingResonance_)) {
      return false;
    }
    if (!dsp::finiteNonNegative(s.k) || !dsp::finiteNonNegative(s.a1) ||
        !dsp::finiteNonNegative(s.a2) || !dsp::finiteNonNegative(s.a3)) {
      return false;
    }
    return dsp::silentBlock(left, right, frames);
  }

  static float run(dsp::Svf& svf, float x, int type, float mix) {
    const dsp::Svf::Out o = svf.run(x);
    const float result = type == 0   ? o.low
                         : type == 1 ? o.high
                         : type == 2 ? o.band
                                     : o.low + o.high;
    return x + (result - x) * mix;
  }

  dsp::Params params_;
  float rate_;
  float smoothed_ = 2000;
  dsp::Svf sides_[2];
  u32 count_ = 0;
  bool tuned_ = false;
  float tunedCutoff_ = 0, tunedResonance_ = 0;
  bool pending_ = false;  // a glide step was taken on silence, its coefficients not yet
  float pendingCutoff_ = 0, pendingResonance_ = 0;
};

}  // namespace

Plugin* createFilter(const Context& context) {
  return new Filter(context);
}

}  // namespace vk::sound
