// The attack-decay-sustain-release envelope of the synthesised voices: a linear rise, then
// exponential falls that cover 60 dB in the given time. The voice pool runs two a voice,
// one for loudness and one for the filter.
#pragma once

#include <cmath>

#include "engine/core/fixed.h"

namespace vk::sound::dsp {

struct Adsr {
  static constexpr u8 kIdle = 0;
  static constexpr u8 kAttack = 1;
  static constexpr u8 kDecay = 2;
  static constexpr u8 kSustain = 3;
  static constexpr u8 kRelease = 4;

  // Times this short are taken as none: the stage ends on its first sample.
  static constexpr float kInstant = 0.0005f;

  u8 stage = kIdle;
  float level = 0;
  float attack = 0.005f;
  float decay = 0.2f;
  float sustain = 0.7f;
  float release = 0.2f;
  float rate = 44100;     // samples a second
  float step = 0;         // the attack's rise a sample
  float coefficient = 1;  // the decay's or release's multiplier a sample

  // e^-6.9 is about 0.001: a fall of 60 dB toward its target in `seconds`.
  float fall(float seconds) const {
    return seconds <= kInstant ? 0.0f : std::exp(-6.9f / (seconds * rate));
  }

  // From silence, into the attack.
  void start(float a, float d, float s, float r) {
    attack = a;
    decay = d;
    sustain = s;
    release = r;
    stage = kAttack;
    level = 0;
    step = a > kInstant ? 1 / (a * rate) : 1.0f;
  }

  // Into the release from the current level, whatever the stage; an idle envelope stays so.
  void letGo() {
    if (stage == kIdle) return;
    stage = kRelease;
    coefficient = fall(release);
  }

  float next() {
    switch (stage) {
      case kAttack:
        level += step;
        if (level >= 1) {
          level = 1;
          stage = kDecay;
          coefficient = fall(decay);
        }
        return level;
      case kDecay:
        level = (level - sustain) * coefficient + sustain;
        if (level - sustain < 0.0005f) {
          level = sustain;
          stage = kSustain;
          if (sustain <= 0.0001f) return silence();
        }
        return level;
      case kSustain:
        return level;
      case kRelease:
        level *= coefficient;
        if (level < 0.0002f) return silence();
        return level;
      default:
        return 0;
    }
  }

 private:
  float silence() {
    stage = kIdle;
    level = 0;
    return 0;
  }
};

}  // namespace vk::sound::dsp
