// The basic instrument, played through its plugin interface: programs by channel, the drum
// kit on channel 10, voice limits by quality, and which parameters move the programs.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/sound/patches.h"
#include "engine/sound/voice.h"
#include "tests/support/plugin_harness.h"
#include "tests/support/units.h"

namespace vk::sound {
namespace {

using testing::noteOn;
using testing::program;
using testing::render;
using testing::setParam;

std::unique_ptr<Instrument> basic() {
  return testing::make<Instrument>(kBasicInfo, kRate);
}

// What one note on `channel` (1 to 16) sounds like, once every earlier note is silenced.
std::vector<float> play(Instrument& instrument, int channel, int note, int frames = 8192) {
  for (int ch = 1; ch <= 16; ++ch) instrument.midi(testing::controller(ch, 120, 0));
  instrument.midi(noteOn(channel, note));
  return render(instrument, frames).left;
}

// A basic that started on `number` (1 to 128) and was never told otherwise.
std::vector<float> startedOn(int number, int channel, int note, float gain = 1) {
  auto b = basic();
  setParam(*b, kBasicInfo, "program", {static_cast<float>(number)});
  setParam(*b, kBasicInfo, "gain", {gain});
  return play(*b, channel, note);
}

TEST(Basic, a_program_change_plays_the_new_program_on_any_channel_but_10) {
  const int channels[] = {1, 2, 9, 11, 16};
  for (int ch : channels) {
    auto b = basic();
    b->midi(program(ch, 80));  // lead 1, a square
    EXPECT_EQ(play(*b, ch, 67), startedOn(81, ch, 67)) << "channel " << ch;
    EXPECT_NE(play(*b, ch, 67), startedOn(1, ch, 67)) << "channel " << ch;
  }
  // Another channel keeps its own program.
  auto b = basic();
  b->midi(program(1, 80));
  EXPECT_EQ(play(*b, 2, 67), startedOn(1, 2, 67));
  // Channel 10 plays drums whatever its program.
  auto drums = basic();
  drums->midi(program(10, 80));
  EXPECT_EQ(play(*drums, 10, 38), startedOn(1, 10, 38));
}

TEST(Basic, drum_channel_plays_the_kit_at_its_pitches) {
  struct Case {
    int note;
  };
  // 60 is no drum: short noise at pitch 100; 45 is a tom at pitch 48.
  const Case cases[] = {{60}, {45}, {36}, {42}};
  for (const Case& c : cases) {
    auto b = basic();
    const std::vector<float> heard = play(*b, 10, c.note);

    voice::Patch patch;
    float pitch = 0;
    drumPatch(c.note, patch, pitch);
    voice::Pool pool;
    pool.make(kRate, 24, true);
    voice::Voice& v = pool.voices[0];
    pool.strike(v, patch, 9, static_cast<u8>(c.note), 100, 0, -1);
    v.pitch = v.target = pitch;
    testing::Stereo expected(8192);
    const float loud = 100.0f / 127;
    for (int i = 0; i < 8192; i += 256) {
      pool.render(v, &expected.left[i], &expected.right[i], 256, 0, loud * loud * 1.6f, 0, 0);
    }
    EXPECT_EQ(heard, expected.left) << "note " << c.note;
  }
}

TEST(Basic, quality_caps_how_many_notes_sound_at_once) {
  struct Case {
    Quality quality;
    float voices;
    int sounding;
  };
  const Case cases[] = {{0, 24, 8}, {1, 24, 12}, {2, 24, 24}, {2, 32, 32}, {0, 4, 4}};
  for (const Case& k : cases) {
    auto b = basic();
    b->quality(k.quality);
    setParam(*b, kBasicInfo, "voices", {k.voices});
    setParam(*b, kBasicInfo, "program", {17});  // an organ holds
    for (int n = 0; n < 40; ++n) b->midi(noteOn(1, 40 + n));
    render(*b, 256);
    EXPECT_EQ(b->voices(), k.sounding) << "quality " << int(k.quality) << ", " << k.voices;
  }
}

TEST(Basic, only_the_program_parameter_moves_the_channels_programs) {
  // Channel 1 changed to program 40 (the 41st, a violin) by the song.
  auto b = basic();
  b->midi(program(1, 40));
  setParam(*b, kBasicInfo, "gain", {0.5f});
  EXPECT_EQ(play(*b, 1, 60), startedOn(41, 1, 60, 0.5f)) << "gain leaves the program";
  setParam(*b, kBasicInfo, "voices", {16});
  EXPECT_EQ(play(*b, 1, 62), startedOn(41, 1, 62, 0.5f)) << "voices leave the program";

  auto c = basic();
  c->midi(program(1, 40));
  setParam(*c, kBasicInfo, "program", {5});
  EXPECT_EQ(play(*c, 1, 60), startedOn(5, 1, 60)) << "program puts every channel on 4";
  EXPECT_EQ(play(*c, 3, 60), startedOn(5, 3, 60));
}

TEST(Basic, reset_silences_and_puts_every_channel_back_on_the_starting_program) {
  auto b = basic();
  setParam(*b, kBasicInfo, "program", {25});
  b->midi(program(1, 70));
  b->midi(noteOn(1, 60));
  render(*b, 256);
  b->reset();
  EXPECT_EQ(b->voices(), 0);
  EXPECT_EQ(play(*b, 1, 60), startedOn(25, 1, 60));
}

TEST(Basic, every_program_and_drum_at_once_stays_finite) {
  auto b = basic();
  setParam(*b, kBasicInfo, "voices", {32});
  setParam(*b, kBasicInfo, "gain", {2});
  for (int p = 0; p < 128; ++p) {
    const int ch = 1 + p % 9;
    b->midi(program(ch, p));
    b->midi(noteOn(ch, 24 + p % 96, 127));
    b->midi(noteOn(10, p));
    b->midi(testing::message(static_cast<u8>(0xE0 | (ch - 1)), 0, static_cast<u8>(p)));
    const testing::Stereo out = render(*b, 512);
    ASSERT_TRUE(testing::allFinite(out)) << "program " << p + 1;
    EXPECT_LE(b->voices(), 32);
  }
}

}  // namespace
}  // namespace vk::sound
