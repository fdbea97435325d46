// The snes effect: the Super Nintendo's sound path, roughly. The signal is stepped at
// 32 kHz and reduced to its bits, echoed through an 8-tap filter with feedback in 16 ms
// steps, and read back through the console's soft Gaussian interpolation.
#include <cmath>
#include <cstdint>

#include "engine/sound/choice.h"
#include "engine/sound/delay_line.h"
#include "engine/sound/factories.h"

namespace vk::sound {
namespace {

constexpr float kDspRate = 32000;
constexpr int kEchoLength = 7696;  // 240 ms at 32 kHz, and a sample to read it
constexpr int kEchoStep = 512;     // 16 ms at 32 kHz
constexpr int kTaps = 8;
constexpr int kGaussRows = 256;

// clang-format off
constexpr float kFir[3][kTaps] = {
    {0.34f, 0.24f, 0.16f, 0.1f, 0.07f, 0.05f, 0.025f, 0.015f},  // lowpass
    {1, 0, 0, 0, 0, 0, 0, 0},                                    // flat
    {0.9f, -0.25f, 0.2f, -0.1f, 0.12f, 0.08f, 0.03f, 0.02f},     // bright
};
// clang-format on

float clamp(float x, float low, float high) {
  return x < low ? low : x > high ? high : x;
}

// History arrays keep the newest value first.
template <int N>
void push(float (&history)[N], float value) {
  for (int k = N - 1; k > 0; --k) history[k] = history[k - 1];
  history[0] = value;
}

// std::round without a call into the maths library: to the nearest whole number with halves
// away from zero, the same value for every float, the sign of a zero kept.
inline float roundAway(float x) {
  const float a = std::fabs(x);
  if (!(a < 8388608.0f)) return x;  // whole already, infinite or NaN
  const float t = static_cast<float>(static_cast<std::int32_t>(a));
  // a - t is exact (t is a without its fraction); added as a number, not taken as a branch,
  // which sound's fractions would send the wrong way half the time.
  return std::copysign(t + static_cast<float>(a - t >= 0.5f), x);
}

class Snes final : public Effect {
 public:
  explicit Snes(const Context& context) : rate_(rateOf(context)) {
    params_.init(kSnesInfo);
    for (dsp::DelayLine& line : echo_) line.make(kEchoLength);
    // Row i weighs the four newest outputs for a position i / 256 of the way between two.
    for (int i = 0; i < kGaussRows; ++i) {
      const float x = static_cast<float>(i) / kGaussRows;
      float sum = 0;
      for (int k = 0; k < 4; ++k) {
        const float d = static_cast<float>(k - 1) - x;
        gauss_[i][k] = std::exp(-d * d / 0.5408f);
        sum += gauss_[i][k];
      }
      for (float& w : gauss_[i]) w /= sum;
    }
    derive();
  }

  void set(int index, const float* values, int count) override {
    params_.set(index, values, count);
    derive();
  }
  void reset() override {
    for (dsp::DelayLine& line : echo_) line.clear();
    for (auto& h : out_)
      for (float& v : h) v = 0;
    for (auto& h : fir_)
      for (float& v : h) v = 0;
    phase_ = 0;
  }

  void process(float* left, float* right, int frames) override {
    const float step = kDspRate / rate_;
    const float* taps = taps_;
    const int l = delay_;
    const float units = units_, inverse = inverse_;
    const bool power = power_;
    const float echo = params_.value(kEcho);
    const float feedback = params_.value(kFeedback);
    const float dry = params_.value(kDry);
    if (silent(left, right, frames, l, units, echo, feedback, dry)) {
      // Silence in, echoing silence: every step writes and keeps +0, and every frame reads
      // +0 back. The 32 kHz clock runs on.
      int steps = 0;
      for (int i = 0; i < frames; ++i) {
        phase_ += step;
        while (phase_ >= 1) {
          phase_ -= 1;
          ++steps;
        }
      }
      for (int s = 0; s < 2; ++s) {
        echo_[s].writeSilence(steps);
        for (int k = 0; k < steps && k < kTaps; ++k) push(fir_[s], 0.0f);
      }
      return;
    }
    if (params_.value(kGaussian) > 0.5f) {
      run<true>(left, right, frames, {step, taps, l, units, inverse, power, echo, feedback, dry});
    } else {
      run<false>(left, right, frames, {step, taps, l, units, inverse, power, echo, feedback, dry});
    }
  }

 private:
  enum : int { kEcho, kDelay, kFeedback, kFirChoice, kBits, kDry, kGaussian };

  // What the parameters come to, worked out when one is set.
  void derive() {
    taps_ = kFir[dsp::choiceOf(params_.value(kFirChoice), 3)];
    const float delay = params_.value(kDelay);
    delay_ = dsp::clampToInt(static_cast<float>(kEchoStep) * std::floor(delay), 1, kEchoLength - 1);
    units_ = std::exp2(params_.value(kBits) - 1);
    // Whole bits make the units a power of two, by whose inverse a product is the quotient
    // exactly; other units divide.
    int exponent = 0;
    power_ = std::frexp(units_, &exponent) == 0.5f;
    inverse_ = power_ ? 1 / units_ : 0;
  }

  // What one call's parameters come to.
  struct Block {
    float step;
    const float* taps;
    int delay;
    float units, inverse;
    bool power;
    float echo, feedback, dry;
  };

  // The echo reads +0 as far back as its delay, the filter's history and the outputs hold
  // zeros (the outputs +0), and what multiplies them keeps +0 so.
  bool silent(const float* left, const float* right, int frames, int delay, float units, float echo,
              float feedback, float dry) const {
    if (!echo_[0].silentTo(delay) || !echo_[1].silentTo(delay)) return false;
    for (int s = 0; s < 2; ++s) {
      for (const float v : out_[s]) {
        if (!dsp::positiveZero(v)) return false;
      }
      for (const float v : fir_[s]) {
        if (v != 0) return false;
      }
    }
    if (!(units > 0) || !dsp::finiteNonNegative(units) || !(echo >= 0) || feedback != feedback ||
        !(dry >= 0)) {
      return false;
    }
    return dsp::silentBlock(left, right, frames);
  }

  template <bool kGaussianRead>
  void run(float* left, float* right, int frames, const Block b) {
    const float units = b.units, inverse = b.inverse;
    const bool power = b.power;
    const auto quantise = [units, inverse, power](float v) {
      const float r = roundAway(v * units);
      return power ? r * inverse : r / units;
    };
    float* sides[2] = {left, right};
    int steps = 0;
    for (int i = 0; i < frames; ++i) {
      phase_ += b.step;
      while (phase_ >= 1) {
        phase_ -= 1;
        ++steps;
        for (int s = 0; s < 2; ++s) {
          push(fir_[s], echo_[s].at(b.delay));
          float y = 0;
          for (int k = 0; k < kTaps; ++k) y += b.taps[k] * fir_[s][k];
          const float q = quantise(sides[s][i]);
          echo_[s].write(clamp(q + b.feedback * y, -1.5f, 1.5f));
          const float o = quantise(q * b.dry + b.echo * y);
          push(out_[s], clamp(o, -1, 1));
        }
      }
      if constexpr (kGaussianRead) {
        const float* w = gauss_[dsp::clampToInt(phase_ * kGaussRows, 0, kGaussRows - 1)];
        for (int s = 0; s < 2; ++s) {
          const float* o = out_[s];
          sides[s][i] = w[0] * o[3] + w[1] * o[2] + w[2] * o[1] + w[3] * o[0];
        }
      } else {
        left[i] = out_[0][1];
        right[i] = out_[1][1];
      }
    }
    echo_[0].wrote(steps);
    echo_[1].wrote(steps);
  }

  dsp::Params params_;
  float rate_;
  dsp::DelayLine echo_[2];
  float out_[2][4] = {};
  float fir_[2][kTaps] = {};
  float gauss_[kGaussRows][4] = {};
  float phase_ = 0;
  const float* taps_ = kFir[0];
  int delay_ = 1;
  float units_ = 1, inverse_ = 1;
  bool power_ = true;
};

}  // namespace

Plugin* createSnes(const Context& context) {
  return new Snes(context);
}

}  // namespace vk::sound
