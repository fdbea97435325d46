// The compressor effect: a peak envelope with attack and release; above the threshold the
// level is turned down by the ratio, and the whole turned up by the makeup gain after.
#include <cmath>

#include "engine/sound/delay_line.h"
#include "engine/sound/factories.h"

namespace vk::sound {
namespace {

class Compressor final : public Effect {
 public:
  explicit Compressor(const Context& context) : rate_(rateOf(context)) {
    params_.init(kCompressorInfo);
  }

  void set(int index, const float* values, int count) override {
    params_.set(index, values, count);
  }
  void reset() override { envelope_ = 0; }

  void process(float* left, float* right, int frames) override {
    const float attack = std::exp(-1 / (params_.value(kAttack) * 0.001f * rate_));
    const float release = std::exp(-1 / (params_.value(kRelease) * 0.001f * rate_));
    const float makeup = std::pow(10.0f, params_.value(kMakeup) / 20);
    const float threshold = params_.value(kThreshold);
    const float slope = 1 - 1 / params_.value(kRatio);
    if (dsp::silentBlock(left, right, frames) && dsp::finiteNonNegative(envelope_) &&
        dsp::finiteNonNegative(release) && dsp::finiteNonNegative(makeup) &&
        dsp::finiteNonNegative(slope) && threshold == threshold) {
      // On silence the envelope, never below the peak of 0, only falls; the gain is a finite
      // number of 0 or more, by which +0 stays +0.
      for (int i = 0; i < frames; ++i) envelope_ = release * envelope_ + (1 - release) * 0.0f;
      return;
    }
    for (int i = 0; i < frames; ++i) {
      const float peak = std::fmax(std::fabs(left[i]), std::fabs(right[i]));
      const float c = envelope_ < peak ? attack : release;
      envelope_ = c * envelope_ + (1 - c) * peak;
      const float over = 20 * std::log10(envelope_ + 1e-9f) - threshold;
      const float gain = over > 0 ? makeup * std::pow(10.0f, -over * slope / 20) : makeup;
      left[i] *= gain;
      right[i] *= gain;
    }
  }

 private:
  enum : int { kThreshold, kRatio, kAttack, kRelease, kMakeup };

  dsp::Params params_;
  float rate_;
  float envelope_ = 0;
};

}  // namespace

Plugin* createCompressor(const Context& context) {
  return new Compressor(context);
}

}  // namespace vk::sound
