// The limiter effect: nothing louder than its ceiling, with no look-ahead. The engine ends
// its master with one at the default ceiling and release; scenes may put more anywhere.
#include <cmath>

#include "engine/sound/factories.h"

namespace vk::sound {
namespace {

class Limiter final : public Effect {
 public:
  explicit Limiter(const Context& context) : rate_(rateOf(context)) { params_.init(kLimiterInfo); }

  void set(int index, const float* values, int count) override {
    params_.set(index, values, count);
  }
  void reset() override { gain_ = 1; }

  void process(float* left, float* right, int frames) override {
    const float ceiling = std::pow(10.0f, params_.value(kCeiling) / 20);
    const float release = std::exp(-1 / (params_.value(kRelease) * 0.001f * rate_));
    for (int i = 0; i < frames; ++i) {
      const float peak = std::fmax(std::fabs(left[i]), std::fabs(right[i])) * gain_;
      if (peak > ceiling) {
        gain_ *= ceiling / peak;  // the frame comes out exactly at the ceiling
      } else {
        gain_ += (1 - gain_) * (1 - release);
      }
      left[i] *= gain_;
      right[i] *= gain_;
    }
  }

 private:
  static constexpr int kCeiling = 0;
  static constexpr int kRelease = 1;

  dsp::Params params_;
  float rate_;
  float gain_ = 1;
};

}  // namespace

Plugin* createLimiter(const Context& context) {
  return new Limiter(context);
}

}  // namespace vk::sound
