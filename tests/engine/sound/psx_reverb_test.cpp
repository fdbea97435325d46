// The reverb: its layout (line lengths, taps, half rate, the second allpass by quality),
// the path of an impulse through its step, and its presets read round.
#include "engine/sound/psx_reverb.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/plugin_harness.h"

namespace vk::sound {
namespace {

using testing::setParam;

// The arguments follow the order of the next test's cases: rate, preset, size, tone, authentic,
// low quality. Preset 3 at size 2, authentic, at 44.1 kHz gives the half rate of 22,050.
TEST(PsxReverb, space_echo_at_double_size_uses_doubled_taps_at_the_halved_rate) {
  const PsxLayout layout = psxLayout(44100, 3, 2, 1, 1, false);
  EXPECT_STREQ(layout.preset->name, "space-echo");
  EXPECT_TRUE(layout.halfRate);
  EXPECT_FLOAT_EQ(layout.rate, 22050);
  EXPECT_EQ(psxReflectionLength(44100), 97084);
  EXPECT_EQ(psxAllpassLength(44100), 8192);
  EXPECT_EQ(layout.leftComb[0], 22006);
  EXPECT_EQ(layout.rightComb[0], 23006);  // 23 x 11003 / 22 = 11503, then doubled
  EXPECT_EQ(layout.same, 13942);
  EXPECT_EQ(layout.cross, 16034);
  EXPECT_EQ(layout.allpass1, 1774);
  EXPECT_EQ(layout.allpass2, 1306);
  // Every tap within its line.
  for (int i = 0; i < 4; ++i) EXPECT_LE(layout.rightComb[i], 97084 - 2);
}

// Each row is passed to psxLayout in field order, and four results are checked: halfRate, the
// first left comb tap, the second allpass tap and the tone coefficient. The quality-0 row halves
// 44.1 kHz, and its 1013 is half of the 2026 seen at the full rate. Preset 7 gives the same 2087
// and 211 as preset 1, so the presets wrap every six.
TEST(PsxReverb, layout_follows_rate_authenticity_quality_size_and_tone) {
  struct Case {
    const char* what;
    float rate, preset, size, tone, authentic;
    bool low;
    bool halfRate;
    int comb1, allpass2;
    float toneCoefficient;
  };
  const Case cases[] = {
      {"authentic at 32 kHz runs at full rate", 32000, 0, 1, 1, 1, false, false, 1470, 216, 0.62f},
      {"not authentic at 44.1 kHz", 44100, 0, 1, 1, 0, false, false, 2026, 298, 0.62f},
      {"quality 0 turns the second allpass off", 44100, 0, 1, 1, 1, true, true, 1013, 0, 0.62f},
      {"size scales every tap", 22050, 2, 0.25f, 1, 1, false, false, 1099, 100, 0.46f},
      {"tone 0 darkens the reflections", 22050, 1, 1, 0, 1, false, false, 2087, 211, 0.21f},
      {"the smallest taps stop at 2", 8820, 5, 0.25f, 1, 1, false, false, 881, 2, 1},
      {"a negative preset counts from the end", 22050, -1, 1, 1, 1, false, false, 8819, 17, 1},
      {"a preset past the end wraps", 22050, 7, 1, 1, 1, false, false, 2087, 211, 0.6f},
  };
  for (const Case& c : cases) {
    const PsxLayout l = psxLayout(c.rate, c.preset, c.size, c.tone, c.authentic, c.low);
    EXPECT_EQ(l.halfRate, c.halfRate) << c.what;
    EXPECT_EQ(l.leftComb[0], c.comb1) << c.what;
    EXPECT_EQ(l.allpass2, c.allpass2) << c.what;
    EXPECT_NEAR(l.tone, c.toneCoefficient, 1e-5f) << c.what;
  }
  // Preset -1 resolves to "delay", the preset the impulse tests select as 5.
  EXPECT_STREQ(psxLayout(22050, -1, 1, 1, 1, false).preset->name, "delay");
}

// The "delay" preset is a pure delay: straight reflections, one comb, allpasses of gain 0.
// An impulse comes out after comb 1 less one (it is read after its write), then both
// allpasses, at 0.6 x 0.5 x 0.8 of its size.
TEST(PsxReverb, an_impulse_takes_the_delay_presets_path_through_the_step) {
  // Each expected arrival is the comb tap plus the two allpass taps, for example 8818 + 31 + 17 at
  // 22,050 Hz. Quality 0 drops the last term. At half rate every term doubles, one frame is added,
  // and the level is halved.
  struct Case {
    const char* what;
    float rate, authentic;
    Quality quality;
    int first, firstRight;  // the right combs are 23/22 of the left ones
    float level;
    bool held;  // each wet value held for two frames
  };
  const Case cases[] = {
      {"22,050 Hz", 22050, 1, 2, 8818 + 31 + 17, 9218 + 31 + 17, 0.24f, false},
      {"quality 0: no second allpass", 22050, 1, 0, 8818 + 31, 9218 + 31, 0.24f, false},
      {"32 kHz authentic: full rate", 32000, 1, 2, 12797 + 44 + 24, 13378 + 44 + 24, 0.24f, false},
      {"44.1 kHz, not authentic", 44100, 0, 2, 17637 + 62 + 34, 18437 + 62 + 34, 0.24f, false},
      // The pair is summed and halved, stepped on the second frame and held.
      {"44.1 kHz authentic: half rate", 44100, 1, 2, 1 + 2 * (8818 + 31 + 17),
       1 + 2 * (9218 + 31 + 17), 0.12f, true},
  };
  // Preset 5 with mix 1 and dry 0 leaves only the wet path, so the first sample above 1e-6 is the
  // impulse's arrival. The final check requires nothing above 1e-6 after it, or after the held
  // pair at half rate, so no further echo follows.
  for (const Case& c : cases) {
    auto reverb = testing::make<Effect>(kReverbInfo, c.rate, c.quality);
    setParam(*reverb, kReverbInfo, "preset", {5});
    setParam(*reverb, kReverbInfo, "authentic", {c.authentic});
    setParam(*reverb, kReverbInfo, "mix", {1});
    setParam(*reverb, kReverbInfo, "dry", {0});
    const testing::Stereo out = testing::impulseResponse(*reverb, 20000);
    EXPECT_EQ(testing::firstAbove(out.left, 1e-6f), c.first) << c.what;
    EXPECT_EQ(testing::firstAbove(out.right, 1e-6f), c.firstRight) << c.what;
    EXPECT_NEAR(out.left[c.first], c.level, 1e-6f) << c.what;
    EXPECT_EQ(out.left[c.first + 1] == out.left[c.first], c.held) << c.what;
    EXPECT_EQ(testing::firstAbove(out.left, 1e-6f, c.first + (c.held ? 2 : 1)), -1) << c.what;
  }
}

// At 22,050 Hz the arrival moves from 8866 to 8849 when quality 0 drops the second allpass: 17
// frames, the last term of 8818 + 31 + 17. Quality 1 gives 8866 again, so only quality 0 turns it
// off. reset() runs after each quality change, so each impulse starts from the reset state rather
// than the previous run's.
TEST(PsxReverb, quality_turns_the_second_allpass_off_and_back_on) {
  auto reverb = testing::make<Effect>(kReverbInfo, 22050);
  setParam(*reverb, kReverbInfo, "preset", {5});
  setParam(*reverb, kReverbInfo, "dry", {0});
  const int steps[] = {2, 0, 1};
  const int expected[] = {8866, 8849, 8866};
  for (int i = 0; i < 3; ++i) {
    reverb->quality(static_cast<Quality>(steps[i]));
    reverb->reset();
    const testing::Stereo out = testing::impulseResponse(*reverb, 9000);
    EXPECT_EQ(testing::firstAbove(out.left, 1e-6f), expected[i]) << "quality " << steps[i];
  }
}

// Both instances run at 44.1 kHz and get the same noise. Preset 5 and preset -1 must then give
// sample-for-sample equal output on both sides.
TEST(PsxReverb, a_negative_preset_plays_as_the_last_one) {
  auto last = testing::make<Effect>(kReverbInfo, 44100);
  auto negative = testing::make<Effect>(kReverbInfo, 44100);
  setParam(*last, kReverbInfo, "preset", {5});
  setParam(*negative, kReverbInfo, "preset", {-1});
  testing::Stereo a = testing::noise(30000), b = testing::noise(30000);
  testing::process(*last, a);
  testing::process(*negative, b);
  EXPECT_EQ(a.left, b.left);
  EXPECT_EQ(a.right, b.right);
}

// Each of the six presets gets one second of noise, then four seconds of silence, through the same
// instance. The RMS of the noise's second half-second must exceed 0.01. The silent tail must stay
// finite with a peak of at most 4. The tail's last second must have a lower RMS than that noisy
// half-second.
TEST(PsxReverb, rooms_build_a_tail_that_stays_bounded) {
  for (float preset = 0; preset < 6; ++preset) {
    auto reverb = testing::make<Effect>(kReverbInfo, 44100);
    setParam(*reverb, kReverbInfo, "preset", {preset});
    setParam(*reverb, kReverbInfo, "dry", {0});
    setParam(*reverb, kReverbInfo, "mix", {1});
    testing::Stereo s = testing::noise(44100);
    testing::Stereo silence(44100 * 4);
    testing::process(*reverb, s);
    testing::process(*reverb, silence);
    EXPECT_GT(testing::rms(s.left, 22050, 44100), 0.01f) << "preset " << preset;
    EXPECT_TRUE(testing::allFinite(silence)) << "preset " << preset;
    EXPECT_LE(testing::peak(silence.left, 0, silence.frames()), 4) << "preset " << preset;
    EXPECT_LT(testing::rms(silence.left, 44100 * 3, 44100 * 4), testing::rms(s.left, 22050, 44100))
        << "preset " << preset << " tail dies down";
  }
}

}  // namespace
}  // namespace vk::sound
