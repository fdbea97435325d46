// The state-variable filter in its trapezoidal form: low, band and high outputs of one
// two-pole section. Each voice of the pool runs its low-pass; the filter effect runs all.
#pragma once

#include <cmath>

namespace vk::sound::dsp {

struct Svf {
  float ic1 = 0, ic2 = 0;  // the two integrators' state
  float g = 0.1f, k = 1.4f;
  float a1 = 0, a2 = 0, a3 = 0;

  struct Out {
    float low, band, high;
  };

  // Cutoff below 10 Hz counts as 10 and stops short of the Nyquist frequency; `q` is taken
  // between 0.3 and 20.
  void tune(float cutoff, float q, float rate) {
    constexpr float kPi = 3.14159265358979f;
    const float top = 0.49f * rate;
    const float fc = cutoff < 10 ? 10 : cutoff > top ? top : cutoff;
    g = std::tan(kPi * fc / rate);
    k = 1 / (q < 0.3f ? 0.3f : q > 20 ? 20 : q);
    a1 = 1 / (1 + g * (g + k));
    a2 = g * a1;
    a3 = g * a2;
  }

  Out run(float x) {
    const float d = x - ic2;
    const float band = a1 * ic1 + a2 * d;
    const float low = ic2 + a2 * ic1 + a3 * d;
    ic1 = 2 * band - ic1;
    ic2 = 2 * low - ic2;
    return {low, band, x - k * band - low};
  }

  float lowpass(float x) { return run(x).low; }

  void clear() { ic1 = ic2 = 0; }
};

}  // namespace vk::sound::dsp
