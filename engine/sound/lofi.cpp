// The lofi effect: fewer bits, a lower rate held from sample to sample (aliasing and all),
// a speaker's one-pole low-pass and hiss under it.
#include <cmath>

#include "engine/sound/factories.h"

namespace vk::sound {
namespace {

constexpr float kTwoPi = 6.28318530717959f;

// The low-pass coefficient of a one-pole at `tone` Hz, the tone kept below the Nyquist
// frequency and at 1 Hz or more.
float onePole(float tone, float rate) {
  float fc = tone < 0.49f * rate ? tone : 0.49f * rate;
  if (fc < 1) fc = 1;
  return 1 - std::exp(-kTwoPi * fc / rate);
}

class Lofi final : public Effect {
 public:
  explicit Lofi(const Context& context) : rate_(rateOf(context)) { params_.init(kLofiInfo); }

  void set(int index, const float* values, int count) override {
    params_.set(index, values, count);
  }
  // The noise generator runs on.
  void reset() override {
    heldL_ = heldR_ = 0;
    phase_ = 0;
    lpL_ = lpR_ = 0;
  }

  void process(float* left, float* right, int frames) override {
    const float units = std::exp2(params_.value(kBits) - 1);
    const float c = onePole(params_.value(kTone), rate_);
    const float hiss = params_.value(kNoise) * 0.02f;
    const float advance = params_.value(kRate) / rate_;
    const float mix = params_.value(kMix);
    for (int i = 0; i < frames; ++i) {
      const float xL = left[i], xR = right[i];
      phase_ += advance;
      if (phase_ >= 1) {
        phase_ -= std::floor(phase_);
        heldL_ = crush(xL, units);
        heldR_ = crush(xR, units);
      }
      lpL_ += (heldL_ + noise() * hiss - lpL_) * c;
      lpR_ += (heldR_ + noise() * hiss - lpR_) * c;
      left[i] = xL + (lpL_ - xL) * mix;
      right[i] = xR + (lpR_ - xR) * mix;
    }
  }

 private:
  enum : int { kBits, kRate, kTone, kNoise, kMix };

  static float crush(float x, float units) {
    const float clamped = x < -1 ? -1 : x > 1 ? 1 : x;
    return std::round(clamped * units) / units;
  }

  float noise() {
    state_ = state_ * 1664525u + 1013904223u;
    return static_cast<float>(static_cast<i32>(state_)) * (1.0f / 2147483648.0f);
  }

  dsp::Params params_;
  float rate_;
  float phase_ = 1;  // the first frame is held at once
  float heldL_ = 0, heldR_ = 0;
  float lpL_ = 0, lpR_ = 0;
  u32 state_ = 22222;
};

}  // namespace

Plugin* createLofi(const Context& context) {
  return new Lofi(context);
}

}  // namespace vk::sound
