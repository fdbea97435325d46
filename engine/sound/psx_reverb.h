// The reverb effect's layout: its six presets after the PlayStation SPU's reverb, and the
// line lengths and tap delays a preset, size and rate give. The reverb effect configures
// itself with it whenever a parameter or the quality changes.
#pragma once

namespace vk::sound {

struct PsxPreset {
  const char* name;
  int same, cross;  // wall reflections, samples at 22,050 Hz
  int comb[4];
  int allpass[2];
  float iir, wall;
  float combGain[4];
  float allpassGain[2];
  float in, out;
};

struct PsxLayout {
  const PsxPreset* preset = nullptr;
  bool halfRate = false;  // steps at half the output rate
  float rate = 0;         // the rate the steps run at
  float tone = 0;         // the reflection filter's coefficient
  int same = 0, cross = 0;
  int leftComb[4] = {}, rightComb[4] = {};
  int allpass1 = 0, allpass2 = 0;  // 0: off
};

// Reflection lines hold 2.2 s at 22,050 Hz and allpass lines 4,096 samples there, scaled to
// the output rate.
int psxReflectionLength(float rate);
int psxAllpassLength(float rate);

// The layout for the reverb's parameters at output `rate`: `preset` a choice value, the
// others as the parameters give them.
PsxLayout psxLayout(float rate, float preset, float size, float tone, float authentic,
                    bool lowQuality);

}  // namespace vk::sound
