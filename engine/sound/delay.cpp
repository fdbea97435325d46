// The delay effect: repeats at a time with feedback, each repeat low-passed; in ping-pong
// the repeats go from side to side.
#include <cmath>

#include "engine/sound/delay_line.h"
#include "engine/sound/factories.h"

namespace vk::sound {
namespace {

constexpr float kTwoPi = 6.28318530717959f;

class Delay final : public Effect {
 public:
  explicit Delay(const Context& context) : rate_(rateOf(context)) {
    params_.init(kDelayInfo);
    const int length = dsp::clampToInt(2.05f * rate_, 4, 1 << 24);
    left_.make(length);
    right_.make(length);
    derive();
  }

  void set(int index, const float* values, int count) override {
    params_.set(index, values, count);
    derive();
  }
  void reset() override {
    left_.clear();
    right_.clear();
    lpL_ = lpR_ = 0;
  }

  void process(float* left, float* right, int frames) override {
    const float c = c_;
    const int m = m_;
    const float f = f_;
    const float feedback = params_.value(kFeedback);
    const float mix = params_.value(kMix);
    const bool pingpong = params_.value(kPingpong) > 0.5f;
    if (silent(left, right, frames, m, f, c, feedback, mix)) {
      // Silence in, and silence as far back as the repeats read: every output, repeat and
      // write is +0.
      left_.writeSilence(frames);
      right_.writeSilence(frames);
      return;
    }

    for (int i = 0; i < frames; ++i) {
      const float inL = left[i], inR = right[i];
      const float rL = left_.at(m) + (left_.at(m + 1) - left_.at(m)) * f;
      const float rR = right_.at(m) + (right_.at(m + 1) - right_.at(m)) * f;
      lpL_ += (rL - lpL_) * c;
      lpR_ += (rR - lpR_) * c;
      if (pingpong) {
        // Both sides enter on the right, so a sound on the left is answered from the right
        // first; each repeat then crosses over.
        right_.write((inL + inR) * 0.5f + feedback * lpL_);
        left_.write(feedback * lpR_);
      } else {
        left_.write(inL + feedback * lpL_);
        right_.write(inR + feedback * lpR_);
      }
      left[i] = inL + lpL_ * mix;
      right[i] = inR + lpR_ * mix;
    }
    left_.wrote(frames);
    right_.wrote(frames);
  }

 private:
  enum : int { kTime, kFeedback, kMix, kPingpong, kTone };

  // The read at `m` and `m + 1` falls on +0 with a fraction of 0 or more, the repeats' low-pass
  // holds +0, and what multiplies them keeps +0 so.
  bool silent(const float* left, const float* right, int frames, int m, float f, float c,
              float feedback, float mix) const {
    if (!dsp::positiveZero(lpL_) || !dsp::positiveZero(lpR_)) return false;
    if (!left_.silentTo(m + 1) || !right_.silentTo(m + 1)) return false;
    if (!(f >= 0) || !dsp::finiteNonNegative(c) || !(feedback >= 0) || !(mix >= 0)) {
      return false;
    }
    return dsp::silentBlock(left, right, frames);
  }

  // What the parameters come to, worked out when one is set: the repeats' low-pass, and the
  // delay as whole writes and a fraction.
  void derive() {
    float fc = params_.value(kTone);
    if (fc > 0.49f * rate_) fc = 0.49f * rate_;
    if (fc < 1) fc = 1;
    c_ = 1 - std::exp(-kTwoPi * fc / rate_);
    float d = params_.value(kTime) * rate_;
    const float longest = static_cast<float>(left_.length() - 2);
    d = d < 1 ? 1 : d > longest ? longest : d;
    m_ = dsp::clampToInt(d, 1, left_.length());
    f_ = d - static_cast<float>(m_);
  }

  dsp::Params params_;
  float rate_;
  float c_ = 1;
  int m_ = 1;
  float f_ = 0;
  dsp::DelayLine left_, right_;
  float lpL_ = 0, lpR_ = 0;
};

}  // namespace

Plugin* createDelay(const Context& context) {
  return new Delay(context);
}

}  // namespace vk::sound
