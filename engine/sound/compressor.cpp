// The compressor effect: a peak envelope with attack and release; above the threshold the
// level is turned down by the ratio, and the whole turned up by the makeup gain after.
#include <cmath>

#include "engine/sound/factories.h"
#include "engine/sound/silence.h"

namespace vk::sound {
namespace {

class Compressor final : public Effect {
 public:
  explicit Compressor(const Context& context) : rate_(rateOf(context)) {
    params_.init(kCompressorInfo);
    derive();
  }

  void set(int index, const float* values, int count) override {
    params_.set(index, values, count);
    derive();
  }
  void reset() override { envelope_ = 0; }

  void process(float* left, float* right, int frames) override {
    const float attack = attack_, release = release_, makeup = makeup_;
    const float threshold = params_.value(kThreshold);
    const float slope = slope_;
    if (dsp::silentBlock(left, right, frames) && dsp::finiteNonNegative(envelope_) &&
        dsp::finiteNonNegative(release) && dsp::finiteNonNegative(makeup) &&
        dsp::finiteNonNegative(slope) && threshold == threshold) {
      // On silence the envelope, never below the peak of 0, only falls (and stays at 0 once
      // there); the gain is a finite number of 0 or more, by which +0 stays +0.
      if (envelope_ != 0) {
        for (int i = 0; i < frames; ++i) envelope_ = release * envelope_ + (1 - release) * 0.0f;
      }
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

  // What the parameters come to, worked out when one is set.
  void derive() {
    attack_ = std::exp(-1 / (params_.value(kAttack) * 0.001f * rate_));
    release_ = std::exp(-1 / (params_.value(kRelease) * 0.001f * rate_));
    makeup_ = std::pow(10.0f, params_.value(kMakeup) / 20);
    slope_ = 1 - 1 / params_.value(kRatio);
  }

  dsp::Params params_;
  float rate_;
  float attack_ = 0, release_ = 0, makeup_ = 1, slope_ = 0;
  float envelope_ = 0;
};

}  // namespace

Plugin* createCompressor(const Context& context) {
  return new Compressor(context);
}

}  // namespace vk::sound
