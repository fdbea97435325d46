// The lofi effect: fewer bits, a lower rate held from sample to sample (aliasing and all),
// a speaker's one-pole low-pass and hiss under it.
#include <cmath>

#include "engine/sound/factories.h"
#include "engine/sound/silence.h"

namespace vk::sound {
namespace {

constexpr float kLofiTwoPi = 6.28318530717959f;

// The low-pass coefficient of a one-pole at `tone` Hz, the tone kept below the Nyquist
// frequency and at 1 Hz or more.
float onePole(float tone, float rate) {
  float fc = tone < 0.49f * rate ? tone : 0.49f * rate;
  if (fc < 1) fc = 1;
  return 1 - std::exp(-kLofiTwoPi * fc / rate);
}

class Lofi final : public Effect {
 public:
  explicit Lofi(const Context& context) : rate_(rateOf(context)) {
    params_.init(kLofiInfo);
    derive();
  }

  void set(int index, const float* values, int count) override {
    params_.set(index, values, count);
    derive();
  }
  // The noise generator runs on.
  void reset() override {
    heldL_ = heldR_ = 0;
    phase_ = 0;
    lpL_ = lpR_ = 0;
  }

  void process(float* left, float* right, int frames) override {
    const float units = units_, c = c_, hiss = hiss_, advance = advance_;
    const float mix = params_.value(kMix);
    if (silent(left, right, frames, units, c, hiss, mix)) {
      // Held and low-passed silence with no hiss is +0 throughout; the hold's clock and the
      // noise generator (two draws a frame) run on.
      for (int i = 0; i < frames; ++i) {
        phase_ += advance;
        if (phase_ >= 1) phase_ -= whole(phase_);
      }
      state_ = noiseAfter(state_, 2 * static_cast<u32>(frames));
      return;
    }
    for (int i = 0; i < frames; ++i) {
      const float xL = left[i], xR = right[i];
      phase_ += advance;
      if (phase_ >= 1) {
        phase_ -= whole(phase_);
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
  static constexpr u32 kNoiseMultiplier = 1664525u;
  static constexpr u32 kNoiseIncrement = 1013904223u;

  // Silence in, nothing held or passed but +0, no hiss, and numbers that keep +0 so.
  bool silent(const float* left, const float* right, int frames, float units, float c, float hiss,
              float mix) const {
    if (!dsp::positiveZero(heldL_) || !dsp::positiveZero(heldR_) || !dsp::positiveZero(lpL_) ||
        !dsp::positiveZero(lpR_) || !dsp::positiveZero(hiss)) {
      return false;
    }
    if (!(units > 0) || !dsp::finiteNonNegative(units) || !dsp::finiteNonNegative(c) ||
        !(mix >= 0)) {
      return false;
    }
    return dsp::silentBlock(left, right, frames);
  }

  // The generator's state `steps` draws on: each draw is x -> a x + b, and so is any number
  // of them, composed by squaring.
  static u32 noiseAfter(u32 state, u32 steps) {
    u32 a = kNoiseMultiplier, b = kNoiseIncrement;
    u32 totalA = 1, totalB = 0;
    for (; steps != 0; steps >>= 1) {
      if (steps & 1) {
        totalA *= a;
        totalB = totalB * a + b;
      }
      b = b * a + b;
      a *= a;
    }
    return totalA * state + totalB;
  }

  // std::floor of a phase of 1 or more: 1 below 2, as a hold's clock almost always is.
  static float whole(float phase) { return phase < 2 ? 1.0f : std::floor(phase); }

  // What the parameters come to, worked out when one is set.
  void derive() {
    units_ = std::exp2(params_.value(kBits) - 1);
    c_ = onePole(params_.value(kTone), rate_);
    hiss_ = params_.value(kNoise) * 0.02f;
    advance_ = params_.value(kRate) / rate_;
  }

  static float crush(float x, float units) {
    const float clamped = x < -1 ? -1 : x > 1 ? 1 : x;
    return std::round(clamped * units) / units;
  }

  float noise() {
    state_ = state_ * kNoiseMultiplier + kNoiseIncrement;
    return static_cast<float>(static_cast<i32>(state_)) * (1.0f / 2147483648.0f);
  }

  dsp::Params params_;
  float rate_;
  float units_ = 1, c_ = 1, hiss_ = 0, advance_ = 0;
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
