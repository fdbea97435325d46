// Effects fed silence (+0 in every value, as the engine's cleared buffers hold it) move on
// without working each frame out once everything they would read is silence too. Sound
// after such a rest must come out bit for bit as from an effect that worked every frame.
// The reference is fed the least positive denormal in place of silence: with denormals
// flushed, as the engine renders, every sum and product takes it as +0, but it is not the
// +0 the effects look for, so the reference never rests.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "engine/sound/denormals.h"
#include "tests/support/plugin_harness.h"

namespace vk::sound::effects_at_rest_tests {

using Setting = std::pair<const char*, float>;

struct Case {
  const char* name;
  const PluginInfo* info;
  float rate;
  std::vector<Setting> settings;  // before anything is played
  std::vector<Setting> resting;   // set halfway through each silence
  std::vector<Setting> waking;    // set just before the sound comes back
  float seconds;                  // of each silence
  // Whether its tail reaches exact 0 within the silence, so that it rests again after sound.
  // A tail may instead settle a step above the least number, where a flushed product no
  // longer takes anything from it: then it works every frame out, as it must.
  bool tailDies;
};

// Blocks of many sizes, so that the rests end and sound comes back at every kind of offset
// (mid retune, on either half of a half-rate pair, between 32 kHz steps).
constexpr int kBlocks[] = {256, 64, 1, 200, 256, 13, 7, 256, 3};

void run(Effect& effect, testing::Stereo& s) {
  int b = 0;
  for (int done = 0; done < s.frames(); ++b) {
    const int want = kBlocks[b % std::size(kBlocks)];
    const int n = s.frames() - done < want ? s.frames() - done : want;
    effect.process(s.left.data() + done, s.right.data() + done, n);
    done += n;
  }
}

void apply(Effect& effect, const PluginInfo& info, const std::vector<Setting>& settings) {
  for (const auto& [name, value] : settings) testing::setParam(effect, info, name, {value});
}

testing::Stereo silence(int frames, bool asDenormal) {
  testing::Stereo s(frames);
  if (asDenormal) {
    const float least = std::numeric_limits<float>::denorm_min();
    for (int i = 0; i < frames; ++i) s.left[i] = s.right[i] = least;
  }
  return s;
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::bit_cast<std::uint32_t>(a[i]) != std::bit_cast<std::uint32_t>(b[i])) return false;
  }
  return true;
}

TEST(EffectsAtRest, sound_after_a_rest_is_bit_for_bit_as_if_every_frame_was_worked_out) {
#if !(defined(__x86_64__) || defined(__SSE2__))
  GTEST_SKIP() << "the reference needs denormals flushed";
#endif
  FlushDenormals flush;
  const Case cases[] = {
      {"reverb at half rate", &kReverbInfo, 44100, {}, {{"size", 0.5f}}, {{"mix", 0.6f}}, 14, true},
      {"reverb at full rate",
       &kReverbInfo,
       44100,
       {{"authentic", 0}, {"preset", 0}},
       {},
       {{"preset", 2}},
       6,
       false},
      {"reverb, echo preset at 32 kHz", &kReverbInfo, 32000, {{"preset", 4}}, {}, {}, 6, false},
      {"snes", &kSnesInfo, 44100, {}, {{"delay", 9}}, {{"echo", 0.8f}}, 4, true},
      {"snes plain, bright, negative feedback, 5 bits",
       &kSnesInfo,
       48000,
       {{"gaussian", 0}, {"fir", 2}, {"feedback", -0.6f}, {"bits", 5.5f}},
       {},
       {{"delay", 2}},
       4,
       true},
      {"lofi", &kLofiInfo, 44100, {}, {{"rate", 8000}}, {{"bits", 4}}, 1, false},
      {"lofi, its hiss started as sound comes",
       &kLofiInfo,
       44100,
       {},
       {},
       {{"noise", 0.2f}},
       1,
       false},
      {"delay", &kDelayInfo, 44100, {{"feedback", 0.1f}}, {}, {{"time", 1.2f}}, 4, false},
      {"delay ping-pong",
       &kDelayInfo,
       44100,
       {{"pingpong", 1}, {"time", 0.05f}, {"feedback", 0.5f}},
       {{"tone", 300}},
       {{"time", 0.5f}},
       2,
       false},
      {"filter low-pass", &kFilterInfo, 44100, {{"resonance", 6}}, {{"cutoff", 300}}, {}, 1, false},
      {"filter high-pass, the resonance moved as sound comes",
       &kFilterInfo,
       44100,
       {{"type", 1}},
       {{"cutoff", 9000}},
       {{"resonance", 3}},
       1,
       false},
      {"filter band-pass", &kFilterInfo, 22050, {{"type", 2}}, {}, {{"cutoff", 50}}, 2, true},
      {"filter notch", &kFilterInfo, 44100, {{"type", 3}, {"mix", 0.5f}}, {}, {}, 2, true},
      {"chorus", &kChorusInfo, 44100, {}, {{"rate", 3}}, {{"depth", 9}}, 1, true},
      {"compressor",
       &kCompressorInfo,
       44100,
       {{"threshold", -40}, {"makeup", 6}},
       {},
       {{"attack", 1}},
       1,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto resting = testing::make<Effect>(*c.info, c.rate);
    auto reference = testing::make<Effect>(*c.info, c.rate);
    const int quiet = static_cast<int>(c.seconds * c.rate);
    std::vector<float> heard[2];
    for (Effect* effect : {resting.get(), reference.get()}) {
      const bool isReference = effect == reference.get();
      std::vector<float>& out = heard[isReference ? 1 : 0];
      apply(*effect, *c.info, c.settings);
      // A fresh effect rests from the start; after sound, once its tail has died away.
      for (int round = 0; round < 3; ++round) {
        testing::Stereo first = silence(quiet / 2, isReference);
        testing::Stereo second = silence(quiet - quiet / 2, isReference);
        run(*effect, first);
        apply(*effect, *c.info, c.resting);
        run(*effect, second);
        apply(*effect, *c.info, c.waking);
        testing::Stereo sound = testing::noise(3000, 5 + round);
        run(*effect, sound);
        if (!isReference && round > 0 && c.tailDies) {
          const int from = second.frames() - static_cast<int>(c.rate / 2);
          EXPECT_EQ(testing::peak(second.left, from, second.frames()), 0);
          EXPECT_EQ(testing::peak(second.right, from, second.frames()), 0);
        }
        for (const testing::Stereo* s : {&first, &second, &sound}) {
          out.insert(out.end(), s->left.begin(), s->left.end());
          out.insert(out.end(), s->right.begin(), s->right.end());
        }
      }
    }
    EXPECT_TRUE(sameBits(heard[0], heard[1]));
  }
}

}  // namespace vk::sound::effects_at_rest_tests
