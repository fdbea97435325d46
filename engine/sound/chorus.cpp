// The chorus effect: each side read from a delay that sways slowly around its middle, the
// two sides a quarter cycle apart, beside the sound as it came. Off at the lowest quality.
#include <cmath>

#include "engine/sound/delay_line.h"
#include "engine/sound/factories.h"

namespace vk::sound {
namespace {

constexpr float kTwoPi = 6.28318530717959f;

class Chorus final : public Effect {
 public:
  explicit Chorus(const Context& context) : rate_(rateOf(context)) {
    params_.init(kChorusInfo);
    const int length =
        dsp::clampToInt(0.05f * rate_, 4, 1 << 24);  // 50 ms: middle and swing at most
    left_.make(length);
    right_.make(length);
    off_ = context.quality == 0;
  }

  void set(int index, const float* values, int count) override {
    params_.set(index, values, count);
  }
  void reset() override {
    left_.clear();
    right_.clear();
    phase_ = 0;
  }
  void quality(Quality q) override { off_ = q == 0; }

  void process(float* left, float* right, int frames) override {
    if (off_) return;
    const float centre = params_.value(kDelay) * 0.001f * rate_;
    const float swing = params_.value(kDepth) * 0.001f * rate_;
    const float mix = params_.value(kMix);
    const float dry = 1 - 0.5f * mix;
    const float increment = params_.value(kRate) / rate_;
    const float longest = static_cast<float>(left_.length() - 1);
    if (silent(left, right, frames, centre, swing, mix, dry, increment)) {
      // Silence into lines that hold only silence: every output is +0. The sway runs on.
      for (int i = 0; i < frames; ++i) {
        phase_ += increment;
        if (phase_ >= 1) phase_ -= 1;
      }
      left_.writeSilence(frames);
      right_.writeSilence(frames);
      return;
    }
    for (int i = 0; i < frames; ++i) {
      phase_ += increment;
      if (phase_ >= 1) phase_ -= 1;
      left_.write(left[i]);
      right_.write(right[i]);
      const float dL = clampDelay(std::sin(kTwoPi * phase_) * swing + centre, longest);
      const float dR = clampDelay(std::sin(kTwoPi * (phase_ + 0.25f)) * swing + centre, longest);
      left[i] = left[i] * dry + read(left_, dL) * mix;
      right[i] = right[i] * dry + read(right_, dR) * mix;
    }
    left_.wrote(frames);
    right_.wrote(frames);
  }

 private:
  enum : int { kRate, kDepth, kDelay, kMix };

  // Any read of the lines gives +0 (a number of delay is kept within them, so its fraction is
  // 0 or more), and what multiplies it and the input keeps +0 so.
  bool silent(const float* left, const float* right, int frames, float centre, float swing,
              float mix, float dry, float increment) const {
    const int whole = left_.length() - 1;
    if (!left_.silentTo(whole) || !right_.silentTo(whole)) return false;
    if (!std::isfinite(centre) || !std::isfinite(swing) || !std::isfinite(increment) ||
        !std::isfinite(phase_) || !(mix >= 0) || !(dry >= 0)) {
      return false;
    }
    return dsp::silentBlock(left, right, frames);
  }

  static float clampDelay(float d, float longest) { return d < 1 ? 1 : d > longest ? longest : d; }

  // Read after the write, so 1 is the value just written.
  static float read(const dsp::DelayLine& line, float d) {
    const int n = dsp::clampToInt(d, 0, line.length());
    const float frac = d - static_cast<float>(n);
    return line.at(n) + (line.at(n + 1) - line.at(n)) * frac;
  }

  dsp::Params params_;
  float rate_;
  float phase_ = 0;
  dsp::DelayLine left_, right_;
  bool off_ = false;
};

}  // namespace

Plugin* createChorus(const Context& context) {
  return new Chorus(context);
}

}  // namespace vk::sound
