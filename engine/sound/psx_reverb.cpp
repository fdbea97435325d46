// The reverb effect after the PlayStation SPU's algorithm: reflections off two walls (same
// side and crossed), four combs, two allpasses, with six presets. In its authentic mode it
// steps at half the output rate (22,050 Hz at 44,100), holding each wet pair for two frames.
#include "engine/sound/psx_reverb.h"

#include <iterator>

#include "engine/sound/choice.h"
#include "engine/sound/delay_line.h"
#include "engine/sound/factories.h"

namespace vk::sound {
namespace {

// Preset delays and line sizes are counted at this rate. Dividing an output rate by it gives the
// scale, so 44,100 Hz doubles every delay.
constexpr float kSpuRate = 22050;

// clang-format off
constexpr PsxPreset kPsx[] = {
    // name          same  cross  comb 1, 2, 3, 4              allpass     iir    wall   comb gains                   allpass gains  in     out
    {"room",         431,  557,  {1013, 879, 761, 653},       {227, 149}, 0.62f, 0.58f, {0.56f, -0.48f, 0.42f, -0.38f}, {0.62f, 0.58f}, 0.56f, 0.72f},
    {"studio",       853,  1091, {2087, 1789, 1511, 1223},    {331, 211}, 0.6f,  0.68f, {0.58f, -0.5f, 0.44f, -0.4f},   {0.62f, 0.56f}, 0.52f, 0.7f},
    {"hall",         1747, 2297, {4397, 3889, 3301, 2879},    {607, 401}, 0.46f, 0.8f,  {0.6f, -0.52f, 0.46f, -0.42f},  {0.64f, 0.6f},  0.48f, 0.74f},
    {"space-echo",   6971, 8017, {11003, 9497, 8209, 6997},   {887, 653}, 0.72f, 0.84f, {0.62f, -0.5f, 0.42f, -0.36f},  {0.5f, 0.46f},  0.44f, 0.7f},
    {"echo",         8819, 8819, {8819, 8819, 4409, 4409},    {61, 37},   0.85f, 0.5f,  {0.5f, 0, 0.25f, 0},            {0.1f, 0.1f},   0.55f, 0.8f},
    {"delay",        8819, 8819, {8819, 8819, 8819, 8819},    {31, 17},   1.0f,  0,     {0.5f, 0, 0, 0},                {0, 0},         0.6f,  0.8f},
};
// clang-format on
constexpr int kPresets = static_cast<int>(std::size(kPsx));

// (int)(value x scale), kept within 2 and the line's length - 2.
int tap(int value, float scale, int line) {
  // A tap reads `value` x `scale` samples back. Room's same-side 431 at scale 2 gives 862, and the
  // clamp keeps every read inside its line.
  return dsp::clampToInt(static_cast<float>(value) * scale, 2, line - 2);
}

float clamp4(float x) {
  // This limits the wet pair to ±4 before it is mixed into the output.
  return x < -4 ? -4 : x > 4 ? 4 : x;
}

class PsxReverb final : public Effect {
 public:
  // The lines are sized once, from the output rate alone. A change of preset or size only moves
  // taps in `configure`, and the lines are never made again.
  explicit PsxReverb(const Context& context) : rate_(rateOf(context)) {
    params_.init(kReverbInfo);
    for (dsp::DelayLine& line : reflections_) line.make(psxReflectionLength(rate_));
    for (dsp::DelayLine& line : allpasses_) line.make(psxAllpassLength(rate_));
    // Quality 0 counts as low quality, and `psxLayout` then turns the second allpass off.
    lowQuality_ = context.quality == 0;
    configure();
  }

  void set(int index, const float* values, int count) override {
    params_.set(index, values, count);
    // The lines are not cleared when a parameter changes, so what they hold keeps ringing at the
    // new taps.
    configure();
  }
  void quality(Quality q) override {
    lowQuality_ = q == 0;
    configure();
  }
  void reset() override {
    for (dsp::DelayLine& line : reflections_) line.clear();
    for (dsp::DelayLine& line : allpasses_) line.clear();
    // This drops a pending half-rate frame and the held wet pair, so the next block starts on a
    // fresh pair of frames.
    counter_ = 0;
    wetL_ = wetR_ = sumL_ = sumR_ = 0;
  }

  void process(float* left, float* right, int frames) override {
    const float mix = params_.value(kMix);
    const float dry = params_.value(kDry);
    if (silent(left, right, frames, mix, dry)) {
      // Silence into lines that hold it as far back as they are read: every step writes +0
      // and gives +0, and every frame leaves as +0.
      int steps = frames;
      // This uses the same counting as the loop below. With counter 1 and 5 frames there are 3
      // steps, and the counter ends at 0.
      if (layout_.halfRate) {
        steps = (counter_ + frames) / 2;
        counter_ = (counter_ + frames) % 2;
      }
      eachWritten([steps](dsp::DelayLine& line) { line.writeSilence(steps); });
      return;
    }
    int steps = 0;
    for (int i = 0; i < frames; ++i) {
      const float inL = left[i], inR = right[i];
      if (layout_.halfRate) {
        // At half rate, two input frames are summed and one step runs on their average at the
        // second frame. The wet pair from that step is held until the next one, so the first frame
        // of a pair still hears the previous pair.
        sumL_ += inL;
        sumR_ += inR;
        if (counter_ == 1) {
          step(sumL_ * 0.5f, sumR_ * 0.5f, wetL_, wetR_);
          ++steps;
          sumL_ = sumR_ = 0;
          counter_ = 0;
        } else {
          counter_ = 1;
        }
      } else {
        step(inL, inR, wetL_, wetR_);
        ++steps;
      }
      left[i] = inL * dry + wetL_ * mix;
      right[i] = inR * dry + wetR_ * mix;
    }
    // Each written line is told once per block how many writes it took, after every step has run.
    eachWritten([steps](dsp::DelayLine& line) { line.wrote(steps); });
  }

 private:
  // These are the indices `set` receives, read through `params_`.
  enum : int { kPreset, kMix, kDry, kSize, kTone, kAuthentic };
  // The `s` lines take same-side reflections and the `x` lines crossed ones; the left crossed line
  // feeds the right and the right feeds the left.
  enum : int { kLs, kRs, kLx, kRx };  // reflection lines
  enum : int { kL1, kR1, kL2, kR2 };  // allpass lines

  void configure() {
    layout_ = psxLayout(rate_, params_.value(kPreset), params_.value(kSize), params_.value(kTone),
                        params_.value(kAuthentic), lowQuality_);
  }

  // Calls `f` on each line a step writes: the four reflections and the allpasses in use.
  template <typename F>
  void eachWritten(F f) {
    for (dsp::DelayLine& line : reflections_) f(line);
    // An allpass with delay 0 is off and its lines are skipped. `step` and `silent` test the same
    // way, so all three agree on which lines are in use.
    if (layout_.allpass1 > 0) {
      f(allpasses_[kL1]);
      f(allpasses_[kR1]);
    }
    if (layout_.allpass2 > 0) {
      f(allpasses_[kL2]);
      f(allpasses_[kR2]);
    }
  }

  // Every tap reads +0, the held wet pair and the half-rate sums are +0, and what multiplies
  // them keeps +0 so (every preset's gains and walls are 0 or more, its first comb above 0).
  bool silent(const float* left, const float* right, int frames, float mix, float dry) const {
    // `positiveZero` demands exactly +0, so -0 fails the check. The `!(x >= 0)` form also rejects
    // a NaN mix or dry.
    if (!dsp::positiveZero(wetL_) || !dsp::positiveZero(wetR_) || !dsp::positiveZero(sumL_) ||
        !dsp::positiveZero(sumR_) || !(mix >= 0) || !(dry >= 0)) {
      return false;
    }
    // `reach` is the farthest tap any step reads from a reflection line. Starting at 1 covers the
    // `at(1)` reads in the one-pole filter.
    int reach = 1;
    for (const int t : {layout_.same, layout_.cross}) reach = t > reach ? t : reach;
    for (int i = 0; i < 4; ++i) {
      reach = layout_.leftComb[i] > reach ? layout_.leftComb[i] : reach;
      reach = layout_.rightComb[i] > reach ? layout_.rightComb[i] : reach;
    }
    for (const dsp::DelayLine& line : reflections_) {
      if (!line.silentTo(reach)) return false;
    }
    if (layout_.allpass1 > 0 && (!allpasses_[kL1].silentTo(layout_.allpass1) ||
                                 !allpasses_[kR1].silentTo(layout_.allpass1))) {
      return false;
    }
    if (layout_.allpass2 > 0 && (!allpasses_[kL2].silentTo(layout_.allpass2) ||
                                 !allpasses_[kR2].silentTo(layout_.allpass2))) {
      return false;
    }
    // The input block is checked last, after the cheaper state checks.
    return dsp::silentBlock(left, right, frames);
  }

  static float allpass(dsp::DelayLine& line, int delay, float gain, float x) {
    const float t = line.at(delay);
    // Example with gain 0.5, tap 0 and input 1: the line takes 1 and the output is 0.5.
    const float y = x - gain * t;
    line.write(y);
    return y * gain + t;
  }

  void step(float inL, float inR, float& outL, float& outR) {
    const PsxPreset& p = *layout_.preset;
    const float g = layout_.tone;
    const float lin = inL * p.in, rin = inR * p.in;
    dsp::DelayLine& ls = reflections_[kLs];
    dsp::DelayLine& rs = reflections_[kRs];
    dsp::DelayLine& lx = reflections_[kLx];
    dsp::DelayLine& rx = reflections_[kRx];

    // Reflections: all four reads before any write.
    const float nls = (lin + p.wall * ls.at(layout_.same) - ls.at(1)) * g + ls.at(1);
    const float nrs = (rin + p.wall * rs.at(layout_.same) - rs.at(1)) * g + rs.at(1);
    const float nlx = (lin + p.wall * rx.at(layout_.cross) - lx.at(1)) * g + lx.at(1);
    const float nrx = (rin + p.wall * lx.at(layout_.cross) - rx.at(1)) * g + rx.at(1);
    ls.write(nls);
    rs.write(nrs);
    lx.write(nlx);
    rx.write(nrx);

    // Combs, after those writes: a tap of 1 is the value just written.
    const int* lc = layout_.leftComb;
    const int* rc = layout_.rightComb;
    // Left reads only the left lines and right only the right ones, and the right taps are about
    // 23/22 longer. The presets' comb gains alternate in sign.
    float l = p.combGain[0] * ls.at(lc[0]) + p.combGain[1] * lx.at(lc[1]) +
              p.combGain[2] * ls.at(lc[2]) + p.combGain[3] * lx.at(lc[3]);
    float r = p.combGain[0] * rs.at(rc[0]) + p.combGain[1] * rx.at(rc[1]) +
              p.combGain[2] * rs.at(rc[2]) + p.combGain[3] * rx.at(rc[3]);

    if (layout_.allpass1 > 0) {
      l = allpass(allpasses_[kL1], layout_.allpass1, p.allpassGain[0], l);
      r = allpass(allpasses_[kR1], layout_.allpass1, p.allpassGain[0], r);
    }
    if (layout_.allpass2 > 0) {
      l = allpass(allpasses_[kL2], layout_.allpass2, p.allpassGain[1], l);
      r = allpass(allpasses_[kR2], layout_.allpass2, p.allpassGain[1], r);
    }
    // The output gain applies after the allpasses, and the result is clamped.
    outL = clamp4(l * p.out);
    outR = clamp4(r * p.out);
  }

  dsp::Params params_;
  float rate_;
  dsp::DelayLine reflections_[4];
  dsp::DelayLine allpasses_[4];
  PsxLayout layout_;
  bool lowQuality_ = false;
  // `counter_` is 1 while a half-rate frame waits in `sumL_` and `sumR_`.
  int counter_ = 0;
  float wetL_ = 0, wetR_ = 0;
  float sumL_ = 0, sumR_ = 0;
};

}  // namespace

int psxReflectionLength(float rate) {
  // At 44,100 Hz this is 2 x 48510 + 64 = 97084 samples.
  return dsp::clampToInt(rate / kSpuRate * 48510 + 64, 4, 1 << 24);
}

int psxAllpassLength(float rate) {
  // At 44,100 Hz this is 8192 samples.
  return dsp::clampToInt(rate / kSpuRate * 4096, 4, 1 << 24);
}

PsxLayout psxLayout(float rate, float preset, float size, float tone, float authentic,
                    bool lowQuality) {
  PsxLayout out;
  const PsxPreset& p = kPsx[dsp::choiceOf(preset, kPresets)];
  out.preset = &p;
  // Half rate needs both authentic mode and an output rate of at least 40000, so 32,000 Hz always
  // steps at full rate.
  out.halfRate = authentic > 0.5f && rate >= 40000;
  out.rate = out.halfRate ? rate / 2 : rate;

  // At 44,100 Hz a half-rate layout gives s equal to size, and a full-rate one gives twice size.
  // For example, hall's same-side 1747 at size 1 becomes 3494 at full rate.
  const float s = size * out.rate / kSpuRate;
  const int reflection = psxReflectionLength(rate);
  const int allpass = psxAllpassLength(rate);
  out.same = tap(p.same, s, reflection);
  out.cross = tap(p.cross, s, reflection);
  for (int i = 0; i < 4; ++i) {
    out.leftComb[i] = tap(p.comb[i], s, reflection);
    // Integer arithmetic: room's first comb of 1013 gives 23299 / 22 = 1059 on the right.
    out.rightComb[i] = tap(23 * p.comb[i] / 22, s, reflection);
  }
  out.allpass1 = tap(p.allpass[0], s, allpass);
  // A second allpass of 0 means off.
  out.allpass2 = lowQuality ? 0 : tap(p.allpass[1], s, allpass);

  // Tone 0 gives 0.35 x iir and tone 1 gives the whole iir. A result of 0 or less, such as from a
  // negative tone, becomes 0.01, because at 0 the reflection lines would never take any input.
  const float t = (tone * 0.65f + 0.35f) * p.iir;
  out.tone = t > 0 ? t : 0.01f;
  return out;
}

Plugin* createReverb(const Context& context) {
  return new PsxReverb(context);
}

}  // namespace vk::sound
