// The filter effect: a resonant state-variable filter (lowpass, highpass, bandpass or
// notch) whose cutoff follows its parameter in steps, so that a controller moving it does
// not click.
#include "engine/sound/choice.h"
#include "engine/sound/factories.h"
#include "engine/sound/svf.h"

namespace vk::sound {
namespace {

constexpr u32 kRetune = 32;           // samples between coefficient updates
constexpr float kGlideShare = 0.25f;  // of the remaining distance, each update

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
    for (int i = 0; i < frames; ++i) {
      if (count_++ % kRetune == 0) {
        smoothed_ += (params_.value(kCutoff) - smoothed_) * kGlideShare;
        for (dsp::Svf& side : sides_) side.tune(smoothed_, params_.value(kResonance), rate_);
      }
      left[i] = run(sides_[0], left[i], type, mix);
      right[i] = run(sides_[1], right[i], type, mix);
    }
  }

 private:
  enum : int { kType, kCutoff, kResonance, kMix };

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
};

}  // namespace

Plugin* createFilter(const Context& context) {
  return new Filter(context);
}

}  // namespace vk::sound
