// The chip instrument, played through its plugin interface: arpeggio, wavetable, voice
// limits by quality, mono with and without glide, the drum channel, choices read round.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "tests/support/plugin_harness.h"
#include "tests/support/units.h"

namespace vk::sound {
namespace {

using testing::controller;
using testing::frequencyOf;
using testing::noteHz;
using testing::noteOff;
using testing::noteOn;
using testing::render;
using testing::rms;
using testing::setParam;

std::unique_ptr<Instrument> chip() {
  return testing::make<Instrument>(kChipInfo, kRate);
}

// A plain sine that holds at full level, for measuring pitch.
std::unique_ptr<Instrument> sineChip() {
  auto c = chip();
  // Wave 5 is the sine; sustain 1 holds the level so pitch windows see a steady tone.
  setParam(*c, kChipInfo, "wave", {5});
  setParam(*c, kChipInfo, "sustain", {1});
  setParam(*c, kChipInfo, "steps", {0});
  return c;
}

TEST(Chip, arpeggio_steps_through_root_third_and_fifth_every_882_samples) {
  auto c = sineChip();
  setParam(*c, kChipInfo, "arp", {0, 4, 7});
  // 50 steps a second at 882 samples each, which matches kRate only at 44100.
  setParam(*c, kChipInfo, "arpRate", {50});
  c->midi(noteOn(1, 84));
  const testing::Stereo out = render(*c, 882 * 5);
  // Each step is heard from the first multiple of 16 samples at or after it.
  struct Window {
    int begin, end;
    float note;
  };
  // Steps start at 0, 882, 1764, 2646 and 3528 and are heard from 0, 896, 1776, 2656 and 3536.
  // Each window starts just after that and ends before the next step, and the notes run 84, +4,
  // +7, then back to 84.
  const Window windows[] = {
      {100, 880, 84}, {900, 1760, 88}, {1780, 2640, 91}, {2660, 3520, 84}, {3540, 4400, 88}};
  for (const Window& w : windows) {
    EXPECT_NEAR(frequencyOf(out.left, w.begin, w.end, kRate), noteHz(w.note), 4)
        << "samples " << w.begin << " to " << w.end;
  }
}

TEST(Chip, one_arpeggio_value_or_none_plays_the_note_as_it_is) {
  struct Case {
    const char* what;
    std::vector<float> arp;
  };
  const Case cases[] = {{"none", {}}, {"one value", {7}}};
  for (const Case& k : cases) {
    auto c = sineChip();
    // An empty array is passed with count 0; with a single value 7 the note must still not move by
    // 7 at any time.
    c->set(testing::paramIndex(kChipInfo, "arp"), k.arp.data(), static_cast<int>(k.arp.size()));
    c->midi(noteOn(1, 84));
    const testing::Stereo out = render(*c, 4410);
    EXPECT_NEAR(frequencyOf(out.left, 100, 2000, kRate), noteHz(84), 3) << k.what;
    EXPECT_NEAR(frequencyOf(out.left, 2000, 4400, kRate), noteHz(84), 3) << k.what;
  }
}

TEST(Chip, a_wavetable_of_equal_points_is_silent_and_a_varied_one_is_not) {
  auto flat = chip();
  setParam(*flat, kChipInfo, "wave", {4});
  setParam(*flat, kChipInfo, "table", {8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8,
                                       8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8});
  flat->midi(noteOn(1, 60));
  const testing::Stereo silent = render(*flat, 4410);
  // All 32 points equal give a constant output, so the peak is exactly 0, yet the note still holds
  // a voice.
  EXPECT_EQ(testing::peak(silent.left, 0, 4410), 0);
  EXPECT_EQ(flat->voices(), 1);

  auto varied = chip();
  setParam(*varied, kChipInfo, "wave", {4});
  // Four points, two high and two low, make one cycle per period at the note's pitch.
  setParam(*varied, kChipInfo, "table", {15, 15, 0, 0});
  varied->midi(noteOn(1, 60));
  const testing::Stereo heard = render(*varied, 4410);
  EXPECT_GT(rms(heard.left, 0, 4410), 0.05f);
  EXPECT_NEAR(frequencyOf(heard.left, 0, 4410, kRate), noteHz(60), 3);
}

TEST(Chip, quality_caps_how_many_notes_sound_at_once) {
  struct Case {
    Quality quality;
    int sounding;
  };
  // Quality 0 allows 3 voices, 1 allows 5 and 2 allows all 16 asked for. Setting quality before or
  // after "voices" must give the same cap.
  const Case cases[] = {{0, 3}, {1, 5}, {2, 16}};
  for (const Case& k : cases) {
    for (bool qualityFirst : {true, false}) {
      auto c = chip();
      if (qualityFirst) c->quality(k.quality);
      setParam(*c, kChipInfo, "voices", {16});
      if (!qualityFirst) c->quality(k.quality);
      setParam(*c, kChipInfo, "sustain", {1});
      for (int n = 0; n < 16; ++n) {
        c->midi(noteOn(1, 50 + n));
        render(*c, 64);
        // Sustain 1 keeps every note alive, so the count only grows, and it may never pass the cap
        // on the way.
        EXPECT_LE(c->voices(), k.sounding) << "quality " << int(k.quality);
      }
      EXPECT_EQ(c->voices(), k.sounding) << "quality " << int(k.quality);
    }
  }
}

TEST(Chip, mono_without_glide_restarts_the_one_voice) {
  auto c = sineChip();
  setParam(*c, kChipInfo, "mono", {1});
  setParam(*c, kChipInfo, "attack", {0.05f});
  c->midi(noteOn(1, 72));
  render(*c, 4410);
  c->midi(noteOn(1, 79));
  const testing::Stereo out = render(*c, 8820);
  EXPECT_EQ(c->voices(), 1);
  // A new attack from silence: quiet at first, full after 50 ms.
  EXPECT_LT(rms(out.left, 0, 200), 0.1f * rms(out.left, 4410, 8820));
  EXPECT_NEAR(frequencyOf(out.left, 4410, 8820, kRate), noteHz(79), 4);
}

TEST(Chip, mono_with_glide_slides_and_outlives_the_first_key) {
  auto c = sineChip();
  setParam(*c, kChipInfo, "mono", {1});
  setParam(*c, kChipInfo, "glide", {0.05f});
  setParam(*c, kChipInfo, "attack", {0});
  c->midi(noteOn(1, 72));
  const testing::Stereo before = render(*c, 4410);
  c->midi(noteOn(1, 84));
  const testing::Stereo sliding = render(*c, 22050);
  EXPECT_EQ(c->voices(), 1);

  // No new attack: as loud straight after the second note as before it.
  EXPECT_NEAR(rms(sliding.left, 0, 400), rms(before.left, 3000, 4400), 0.05f);
  const float early = frequencyOf(sliding.left, 0, 1000, kRate);
  // Between 5% above the old note and 5% below the new one means the pitch is mid-slide in the
  // first 1000 samples.
  EXPECT_GT(early, noteHz(72) * 1.05f);
  EXPECT_LT(early, noteHz(84) * 0.95f);
  EXPECT_NEAR(frequencyOf(sliding.left, 13000, 22050, kRate), noteHz(84), 4);

  // The voice now carries the second note: letting the first key go changes nothing.
  c->midi(noteOff(1, 72));
  const testing::Stereo held = render(*c, 8820);
  EXPECT_EQ(c->voices(), 1);
  EXPECT_NEAR(rms(held.left, 4410, 8820), rms(sliding.left, 13000, 22050), 0.01f);
  c->midi(noteOff(1, 84));
  render(*c, 44100);
  EXPECT_EQ(c->voices(), 0);
}

// Channel 1's two notes share one voice and channel 2 has its own; channel 10, the drum channel,
// takes a voice per note, giving 2 + 3 = 5.
TEST(Chip, mono_keeps_one_note_a_channel_and_never_takes_the_drum_channel) {
  auto c = chip();
  setParam(*c, kChipInfo, "mono", {1});
  setParam(*c, kChipInfo, "sustain", {1});
  c->midi(noteOn(1, 60));
  c->midi(noteOn(1, 62));
  c->midi(noteOn(2, 64));
  EXPECT_EQ(c->voices(), 2);
  c->midi(noteOn(10, 36));
  c->midi(noteOn(10, 38));
  c->midi(noteOn(10, 42));
  EXPECT_EQ(c->voices(), 5) << "every drum note takes a voice of its own";
}

TEST(Chip, the_pedal_holds_released_notes_until_it_lifts) {
  auto c = chip();
  setParam(*c, kChipInfo, "release", {0.01f});
  // Controller 64 is the sustain pedal: 100 presses it and 63, below 64, lifts it.
  c->midi(controller(1, 64, 100));
  c->midi(noteOn(1, 60));
  render(*c, 8000);  // past the decay, at the sustain level
  c->midi(noteOff(1, 60));
  const testing::Stereo pedalled = render(*c, 22050);
  EXPECT_EQ(c->voices(), 1);
  // Equal levels in both halves show the released note is held, not fading at its 0.01 release.
  EXPECT_NEAR(rms(pedalled.left, 11025, 22050), rms(pedalled.left, 0, 11025), 0.02f);
  c->midi(controller(1, 64, 63));
  render(*c, 4410);
  EXPECT_EQ(c->voices(), 0);
}

TEST(Chip, wave_choices_read_round_so_negative_ones_count_from_the_end) {
  struct Case {
    float given;
    float same;
  };
  // Six choices read round: -1 + 6 = 5, -6 + 6 = 0, -4 + 6 = 2, 7 - 6 = 1, 11 - 6 = 5.
  const Case cases[] = {{-1, 5}, {-6, 0}, {-4, 2}, {7, 1}, {11, 5}};
  for (const Case& k : cases) {
    auto a = chip();
    auto b = chip();
    setParam(*a, kChipInfo, "wave", {k.given});
    setParam(*b, kChipInfo, "wave", {k.same});
    a->midi(noteOn(1, 64));
    b->midi(noteOn(1, 64));
    EXPECT_EQ(render(*a, 2048).left, render(*b, 2048).left) << "wave " << k.given;
  }
}

TEST(Chip, reset_silences_and_returns_the_channels_to_rest) {
  auto c = sineChip();
  c->midi(testing::message(0xE0, 0, 127));  // bend up two semitones
  c->midi(noteOn(1, 72));
  render(*c, 512);
  c->reset();
  EXPECT_EQ(c->voices(), 0);
  EXPECT_EQ(testing::peak(render(*c, 512).left, 0, 512), 0);
  c->midi(noteOn(1, 72));
  // Had reset kept the bend, note 72 would sound two semitones high.
  EXPECT_NEAR(frequencyOf(render(*c, 4410).left, 0, 4410, kRate), noteHz(72), 3);
}

TEST(Chip, every_parameter_at_its_limits_plays_finite_sound) {
  for (int index = 0; index < kChipInfo.count; ++index) {
    const ParamInfo& param = kChipInfo.params[index];
    for (float value : {param.min, param.max}) {
      auto c = chip();
      // An array parameter gets the same limit in every element.
      std::vector<float> values(param.count, value);
      c->set(index, values.data(), param.count);
      c->midi(noteOn(1, 30));
      c->midi(noteOn(1, 120));
      c->midi(noteOn(10, 38));
      // Full pitch bend and full modulation wheel, on top of the lowest, highest and drum notes,
      // push the extremes together.
      c->midi(testing::message(0xE0, 127, 127));
      c->midi(controller(1, 1, 127));
      const testing::Stereo out = render(*c, 44100);
      EXPECT_TRUE(testing::allFinite(out)) << param.name << " " << value;
      // Besides staying finite, no parameter may drive the left side past 8.
      EXPECT_LT(testing::peak(out.left, 0, out.frames()), 8) << param.name << " " << value;
    }
  }
}

}  // namespace
}  // namespace vk::sound
