// The drum kit: which sound and pitch each note gets, and that every note sounds and dies.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/sound/patches.h"
#include "tests/support/plugin_harness.h"

namespace vk::sound {
namespace {

using voice::Wave;

TEST(DrumPatches, notes_get_their_drum_sound_and_pitch) {
  struct Case {
    int note;
    Wave a, b;
    u8 shortNoise;
    float pitch;
  };
  const Case cases[] = {
      {36, Wave::sine, Wave::none, 0, 52},       // bass drum
      {38, Wave::noise, Wave::triangle, 0, 96},  // snare
      {39, Wave::noise, Wave::none, 0, 90},      // clap
      {41, Wave::triangle, Wave::none, 0, 40},   // lowest tom
      {45, Wave::triangle, Wave::none, 0, 48},   // third tom
      {50, Wave::triangle, Wave::none, 0, 60},   // highest tom
      {42, Wave::noise, Wave::none, 0, 120},     // closed hi-hat: long noise
      {51, Wave::noise, Wave::none, 1, 118},     // ride: short noise
      {56, Wave::pulse, Wave::pulse, 0, 80},     // cowbell
      {60, Wave::noise, Wave::none, 1, 100},     // not in the kit: short noise at note + 40
      {0, Wave::noise, Wave::none, 1, 40},      {54, Wave::noise, Wave::none, 1, 94},
      {127, Wave::noise, Wave::none, 1, 167},
  };
  for (const Case& c : cases) {
    voice::Patch p;
    float pitch = 0;
    drumPatch(c.note, p, pitch);
    EXPECT_EQ(p.wave, c.a) << "note " << c.note;
    EXPECT_EQ(p.waveB, c.b) << "note " << c.note;
    EXPECT_EQ(p.shortNoise, c.shortNoise) << "note " << c.note;
    EXPECT_FLOAT_EQ(pitch, c.pitch) << "note " << c.note;
    // A drum is struck and dies away on its own.
    EXPECT_FLOAT_EQ(p.sustain, 0) << "note " << c.note;
    EXPECT_EQ(p.steppedTriangle, 0) << "note " << c.note;
  }
}

TEST(DrumPatches, every_note_sounds_and_falls_silent_by_itself) {
  voice::Pool pool;
  pool.make(44100, 1, false);
  std::vector<float> left(44100 * 2), right(44100 * 2);
  for (int note = 0; note < 128; ++note) {
    voice::Patch p;
    float pitch = 0;
    drumPatch(note, p, pitch);
    voice::Voice& v = pool.voices[0];
    pool.strike(v, p, 9, static_cast<u8>(note), 127, 0, -1);
    v.pitch = v.target = pitch;
    std::fill(left.begin(), left.end(), 0.0f);
    pool.render(v, left.data(), right.data(), static_cast<int>(left.size()), 0, 1, 0, 0);
    EXPECT_EQ(v.active, 0) << "note " << note << " still sounds after two seconds";
    const float top = testing::peak(left, 0, static_cast<int>(left.size()));
    EXPECT_GT(top, 0.02f) << "note " << note;
    EXPECT_LT(top, 2.0f) << "note " << note;
    for (float s : left) ASSERT_TRUE(std::isfinite(s)) << "note " << note;
  }
}

}  // namespace
}  // namespace vk::sound
