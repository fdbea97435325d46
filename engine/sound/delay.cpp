// The delay effect: repeats at a time with feedback, each repeat low-passed; in ping-pong
// the repeats go from side to side.
#include <cmath>

#include "engine/sound/delay_line.h"
#include "engine/sound/factories.h"

namespace vk::sound {
namespace {

constexpr float kDelayTwoPi = 6.28318530717959f;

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

    // The lines' positions move on one a frame, so they are kept here rather than worked out
    // again from the write positions at every read; so are the low-passes.
    Cursor l(left_, m), r(right_, m);
    float lpL = lpL_, lpR = lpR_;
    for (int i = 0; i < frames; ++i) {
      const float inL = left[i], inR = right[i];
      const float rL = l.near() + (l.far() - l.near()) * f;
      const float rR = r.near() + (r.far() - r.near()) * f;
      lpL += (rL - lpL) * c;
      lpR += (rR - lpR) * c;
      if (pingpong) {
        // Both sides enter on the right, so a sound on the left is answered from the right
        // first; each repeat then crosses over.
        r.write((inL + inR) * 0.5f + feedback * lpL);
        l.write(feedback * lpR);
      } else {
        l.write(inL + feedback * lpL);
        r.write(inR + feedback * lpR);
      }
      left[i] = inL + lpL * mix;
      right[i] = inR + lpR * mix;
    }
    lpL_ = lpL;
    lpR_ = lpR;
    left_.head = l.head;
    right_.head = r.head;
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

  // A line's write position and the two it reads a delay of `m` and `m + 1` writes back
  // from, as `at` finds them.
  struct Cursor {
    float* data;
    int n, head, a, b;
    Cursor(dsp::DelayLine& line, int m)
        : data(line.data.data()), n(line.length()), head(line.head) {
      a = head - m < 0 ? head - m + n : head - m;
      b = a == 0 ? n - 1 : a - 1;
    }
    float near() const { return data[a]; }
    float far() const { return data[b]; }
    void write(float value) {
      data[head] = value;
      head = head + 1 == n ? 0 : head + 1;
      a = a + 1 == n ? 0 : a + 1;
      b = b + 1 == n ? 0 : b + 1;
    }
  };

  // What the parameters come to, worked out when one is set: the repeats' low-pass, and the
  // delay as whole writes and a fraction.
  void derive() {
    float fc = params_.value(kTone);
    if (fc > 0.49f * rate_) fc = 0.49f * rate_;
    if (fc < 1) fc = 1;
    c_ = 1 - std::exp(-kDelayTwoPi * fc / rate_);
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
