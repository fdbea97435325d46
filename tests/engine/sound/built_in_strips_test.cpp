// The built-in instruments and effects on the sound engine's strips: a basic strip and a
// chip strip, each through a reverb and a delay, playing a scheduled chord into the master
// limiter.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/sound/engine.h"
#include "engine/sound/setup.h"
#include "tests/support/sound_fixtures.h"

namespace vk::sound {
namespace {

using fixtures::addEffect;
using fixtures::addStrip;
using fixtures::names;
using fixtures::numbers;

// Builds a three-byte event for one chord note: a note-on (status 0x9n) gets velocity 127 and
// anything else gets 0, aimed at `strip` and stamped with `tick`.
MidiEvent chordNote(u8 status, u8 note, u16 strip, u32 tick) {
  MidiEvent e;
  e.status = status;
  e.data1 = note;
  e.data2 = (status & 0xF0) == 0x90 ? 127 : 0;
  e.length = 3;
  e.target = strip;
  e.tick = tick;
  return e;
}

TEST(BuiltInStrips, basic_and_chip_play_a_chord_through_reverb_delay_and_the_limiter) {
  Engine engine(44100, 2);
  auto setup = std::make_unique<sound::Setup>();  // gtest has a Setup of its own

  StripSetup& basic = addStrip(*setup, 1, "basic");
  basic.params[basic.paramCount++] = numbers(*setup, "program", {17});  // an organ, held
  basic.volume = 2;
  StripSetup& chip = addStrip(*setup, 2, "chip");
  chip.params[chip.paramCount++] = names(*setup, "wave", {"saw"});
  chip.params[chip.paramCount++] = numbers(*setup, "sustain", {1});
  chip.params[chip.paramCount++] = numbers(*setup, "gain", {2});
  chip.volume = 2;
  // Both strips get a hall reverb at mix 0.8 followed by a delay; the effect ids are the strip's
  // entity times ten plus 1 and plus 2, so each effect on each strip has its own id.
  for (StripSetup* s : {&basic, &chip}) {
    EffectSetup& reverb = addEffect(s->effects, s->effectCount, s->entity * 10 + 1, "reverb");
    reverb.params[reverb.paramCount++] = names(*setup, "preset", {"hall"});
    reverb.params[reverb.paramCount++] = numbers(*setup, "mix", {0.8f});
    addEffect(s->effects, s->effectCount, s->entity * 10 + 2, "delay");
  }
  // The serial given here comes back in the engine's stats once the setup has been applied.
  setup->serial = 7;
  engine.apply(*setup);

  engine.tick(10, 1);
  const u8 chord[] = {60, 64, 67, 72};
  std::vector<MidiEvent> on;
  // Four notes on each of the strip targets 0 and 1, all stamped tick 11, one past the tick set
  // just before.
  for (u16 strip = 0; strip < 2; ++strip) {
    for (u8 note : chord) on.push_back(chordNote(0x90, note, strip, 11));
  }
  engine.post(on.data(), static_cast<int>(on.size()));

  std::vector<float> left(1024), right(1024);
  float loudest = 0;
  bool finite = true;
  // Renders `blocks` blocks of 1024 frames; both buffers are zeroed before each render so every
  // block starts from silence, and finite and loudest accumulate over every block played so far.
  auto play = [&](int blocks) {
    for (int b = 0; b < blocks; ++b) {
      std::fill(left.begin(), left.end(), 0.0f);
      std::fill(right.begin(), right.end(), 0.0f);
      engine.render(left.data(), right.data(), 1024);
      for (int i = 0; i < 1024; ++i) {
        finite = finite && std::isfinite(left[i]) && std::isfinite(right[i]);
        loudest = std::fmax(loudest, std::fmax(std::fabs(left[i]), std::fabs(right[i])));
      }
    }
  };
  // 43 blocks of 1024 frames make 44032 frames, about one second at 44100.
  play(43);  // a second
  EXPECT_EQ(engine.stats().strips, 2);
  EXPECT_EQ(engine.stats().voices, 8) << "four notes on each strip";
  EXPECT_EQ(engine.stats().serial, 7u);
  EXPECT_TRUE(finite);
  EXPECT_GT(loudest, 0.3f) << "the chord is heard";
  // The peak must stay within 1 even with both strips at volume 2 and the chip at gain 2.
  EXPECT_LE(loudest, 1.0f);

  std::vector<MidiEvent> off;
  for (u16 strip = 0; strip < 2; ++strip) {
    for (u8 note : chord) off.push_back(chordNote(0x80, note, strip, 70));
  }
  engine.tick(70, 1);
  engine.post(off.data(), static_cast<int>(off.size()));
  // 130 blocks make 133120 frames, a little over three seconds, for the note-offs at tick 70 to
  // die away.
  play(130);  // three seconds of release and tails
  EXPECT_EQ(engine.stats().voices, 0);
  EXPECT_TRUE(finite);
  // loudest and finite still include the first second, so these checks cover the whole run.
  EXPECT_LE(loudest, 1.0f);
}

}  // namespace
}  // namespace vk::sound
