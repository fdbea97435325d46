// Our OPN2 driven through its registers alone: pitch from the frequency number and block,
// total level in 0.75 dB steps, multiple, the release rate, and the key register.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/sound/fm_chip.h"
#include "tests/support/plugin_harness.h"

namespace vk::sound {
namespace {

// Output rate of the chip, about 53267 samples a second; each generate call yields one sample at
// it, and the pitch checks turn sample counts into Hz with it.
constexpr float kOpnRate = 7670453.0f / 144;

struct Tone {
  int level = 0;
  int multiple = 1;
  int release = 8;
  int fnum = 1083;
  int block = 4;
};

// Channel 0 on algorithm 7 with operator 1 alone audible, at full sustain.
std::unique_ptr<FmChip> toneChip(const Tone& tone) {
  auto chip = makeOpn2Chip();
  chip->write(0, 0xB0, 7);
  // 0xC0 sends the channel to both outputs; the high-bank test writes 0x40 for the right side
  // alone.
  chip->write(0, 0xB4, 0xC0);
  for (int slot = 0; slot < 4; ++slot) {
    const int o = slot * 4;
    chip->write(0, 0x30 + o, static_cast<u8>(tone.multiple));
    // Only slot 0 takes the tone's level; the other three get 127, the most attenuation, so they
    // add nothing.
    chip->write(0, 0x40 + o, static_cast<u8>(slot == 0 ? tone.level : 127));
    chip->write(0, 0x50 + o, 31);
    chip->write(0, 0x60 + o, 0);
    chip->write(0, 0x70 + o, 0);
    // The release rate sits in the low four bits; the high four stay zero, so the sustain level is
    // full and the tone holds until key-off.
    chip->write(0, 0x80 + o, static_cast<u8>(tone.release));
  }
  // The high byte goes before 0xA0, which takes both in. For the defaults this is 4 << 3 | 1083 >>
  // 8 = 36 (0x24), then 1083 & 0xFF = 59 (0x3B), the pair the high-bank test writes by hand.
  chip->write(0, 0xA4, static_cast<u8>(tone.block << 3 | tone.fnum >> 8));
  chip->write(0, 0xA0, static_cast<u8>(tone.fnum & 0xFF));
  // 0xF0 keys on all four operators of channel 0; writing 0x00 later keys them off.
  chip->write(0, 0x28, 0xF0);
  return chip;
}

std::vector<float> run(FmChip& chip, int samples) {
  std::vector<float> out(samples);
  for (float& s : out) {
    int v[2] = {};
    chip.generate(v);
    s = static_cast<float>(v[0]);
  }
  return out;
}

TEST(Opn2, one_full_carrier_peaks_near_8160_at_its_frequency) {
  auto chip = toneChip({});
  const auto out = run(*chip, 8000);
  // Skipping the first 1000 samples puts the attack behind the measurements.
  EXPECT_NEAR(testing::peak(out, 1000, 8000), 8160, 40);
  const float hz = 1083 * 16 * kOpnRate / 2097152;
  EXPECT_NEAR(testing::frequencyOf(out, 1000, 8000, kOpnRate), hz, hz * 0.002f);
}

TEST(Opn2, total_level_and_multiple_act_as_the_chip_documents) {
  const auto base = run(*toneChip({}), 8000);
  // Level 8 is 8 × 0.75 dB = 6 dB down.
  const auto quieter = run(*toneChip({.level = 8}), 8000);
  const float db =
      20 * std::log10(testing::rms(quieter, 1000, 8000) / testing::rms(base, 1000, 8000));
  EXPECT_NEAR(db, -6.0f, 0.3f);

  const auto doubled = run(*toneChip({.multiple = 2}), 8000);
  EXPECT_NEAR(testing::frequencyOf(doubled, 1000, 8000, kOpnRate),
              2 * testing::frequencyOf(base, 1000, 8000, kOpnRate), 2.0f);
}

// Samples from the key-off until the operator is 40 dB down.
int releaseTime(int release) {
  auto chip = toneChip({.release = release});
  const auto held = run(*chip, 2000);
  const float start = testing::rms(held, 1000, 2000);
  chip->write(0, 0x28, 0x00);
  for (int done = 0; done < 2000000; done += 500) {
    const auto part = run(*chip, 500);
    // 0.01 in amplitude is 40 dB down. The count is the start of the first 500-sample block below
    // it, so it is accurate to 500 samples, and -1 means it never got there within 2,000,000.
    if (testing::rms(part, 0, 500) < start * 0.01f) return done;
  }
  return -1;
}

TEST(Opn2, key_off_decays_at_the_release_rate_and_each_step_doubles_the_speed) {
  const int slow = releaseTime(6);
  const int fast = releaseTime(7);
  ASSERT_GT(slow, 0);
  ASSERT_GT(fast, 0);
  EXPECT_NEAR(static_cast<float>(slow) / fast, 2.0f, 0.3f);
  EXPECT_LT(releaseTime(15), 2000);
}

TEST(Opn2, key_register_with_operator_bits_clear_stops_the_key_and_high_bank_reaches_channel_3) {
  auto chip = toneChip({.release = 15});
  run(*chip, 1000);
  chip->write(0, 0x28, 0x00);
  const auto after = run(*chip, 4000);
  EXPECT_EQ(testing::peak(after, 2000, 4000), 0.0f);

  // The same tone on channel 3 through the high bank, keyed by code 4, panned right only.
  auto high = makeOpn2Chip();
  high->write(1, 0xB0, 7);
  high->write(1, 0xB4, 0x40);
  for (int slot = 0; slot < 4; ++slot) {
    high->write(1, 0x40 + slot * 4, slot == 0 ? 0 : 127);
    high->write(1, 0x50 + slot * 4, 31);
    high->write(1, 0x30 + slot * 4, 1);
  }
  high->write(1, 0xA4, 0x24);
  high->write(1, 0xA0, 0x3B);
  // The low bits 4 select the high bank's first channel, with all four operators on.
  high->write(0, 0x28, 0xF4);
  int peakLeft = 0, peakRight = 0;
  for (int i = 0; i < 4000; ++i) {
    int v[2] = {};
    high->generate(v);
    peakLeft = std::max(peakLeft, std::abs(v[0]));
    peakRight = std::max(peakRight, std::abs(v[1]));
  }
  EXPECT_EQ(peakLeft, 0);
  EXPECT_GT(peakRight, 8000);
}

}  // namespace
}  // namespace vk::sound
