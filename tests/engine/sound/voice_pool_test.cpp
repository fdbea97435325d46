// The voice pool: which voice a note takes, the pedal and the channel-wide controllers,
// the strike, the plucked string, and what render does with pitch.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/sound/voice.h"
#include "tests/support/plugin_harness.h"
#include "tests/support/units.h"

namespace vk::sound::voice {
namespace {

using testing::controller;
using testing::noteOff;

struct Fixture {
  Pool pool;
  Channels channels;
  Patch patch;
  std::vector<float> left = std::vector<float>(4096), right = std::vector<float>(4096);

  explicit Fixture(int voices = 4, bool pluck = false) { pool.make(kRate, voices, pluck); }

  Voice& strike(int note, int channel = 0) {
    Voice& v = pool.choose();
    // Passes -1 as the last argument where the legato test passes the voice's current pitch, so
    // each strike here starts the voice afresh.
    pool.strike(v, patch, static_cast<u8>(channel), static_cast<u8>(note), 100, 0, -1);
    return v;
  }
  void midi(const MidiEvent& e) {
    channels.midi(e);
    pool.follow(e, channels);
  }
  void render(int frames) {
    // Renders every voice in the pool, not only those sounding, with bend, vibrato and glide at 0
    // (the fifth, seventh and eighth arguments, as the other tests vary them).
    for (Voice& v : pool.voices) pool.render(v, left.data(), right.data(), frames, 0, 1, 0, 0);
  }
  // The voice's position in the pool, found by subtracting the pool's first voice from its
  // address; valid only for a voice that lives in `pool.voices`.
  int index(const Voice& v) const { return static_cast<int>(&v - pool.voices); }
};

TEST(VoicePool, a_note_takes_a_free_voice_then_the_quietest_released_then_the_oldest) {
  Fixture f(4);
  f.patch.attack = 0;
  f.patch.decay = 0.5f;
  f.patch.sustain = 0.5f;
  f.patch.release = 1;
  // With every voice free, the four strikes take voices 0 to 3 in order.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(f.index(f.strike(60 + i)), i) << "free voice " << i;

  // Every voice held: the oldest strike goes, whatever its level.
  f.render(64);
  // All four voices are still held, and voice 0 was struck first, so it is the one taken.
  EXPECT_EQ(f.index(f.pool.choose()), 0);
  // strike() takes the voice that choose() returns, so this reuses voice 0 and leaves voice 1 as
  // the oldest.
  f.strike(70);  // voice 0 again, now the newest
  EXPECT_EQ(f.index(f.pool.choose()), 1);

  // Released voices: the quietest of them, though a held one is quieter still.
  f.pool.voices[2].amp.level = 0.3f;
  f.pool.voices[3].amp.level = 0.2f;
  // Voice 1 stays held at 0.1, below both released voices, yet 3 wins at 0.2 because a released
  // voice is preferred over a held one.
  f.pool.voices[1].amp.level = 0.1f;
  f.pool.voices[2].held = 0;
  f.pool.voices[3].held = 0;
  EXPECT_EQ(f.index(f.pool.choose()), 3);

  // Voices above the count are never taken, even when free.
  f.pool.setCount(2);
  f.pool.voices[0].amp.level = 0.4f;
  f.pool.voices[0].held = 0;
  f.pool.voices[1].held = 0;
  EXPECT_EQ(f.index(f.pool.choose()), 1);
}

TEST(VoicePool, a_note_released_under_the_pedal_holds_its_sustain_until_the_pedal_lifts) {
  Fixture f(4);
  f.patch.attack = 0;
  f.patch.decay = 0.01f;
  f.patch.sustain = 0.5f;
  f.patch.release = 0.05f;
  Voice& v = f.strike(60, 0);
  Voice& other = f.strike(64, 1);
  // The MIDI helpers number channels one above the voice's channel: controller 64 on 1 reaches the
  // voice struck on channel 0, and 2 reaches the one on 1.
  f.midi(controller(1, 64, 127));
  f.midi(controller(2, 64, 127));
  f.midi(noteOff(1, 60));
  // 4,096 frames is far past the 0.01 s decay, so the level has settled exactly on the 0.5 sustain
  // and the pedal keeps the released note alive.
  f.render(4096);
  EXPECT_EQ(v.active, 1);
  EXPECT_EQ(v.sustained, 1);
  EXPECT_FLOAT_EQ(v.amp.level, 0.5f);

  // A pedal value of 64 still counts as down and 63 as up, so the boundary lies between them.
  f.midi(controller(1, 64, 64));  // still down
  EXPECT_EQ(v.amp.stage, dsp::Adsr::kSustain);
  f.midi(controller(1, 64, 63));
  EXPECT_EQ(v.amp.stage, dsp::Adsr::kRelease);
  EXPECT_EQ(v.held, 0);
  EXPECT_EQ(v.sustained, 0);
  // About 93 ms at 44,100 Hz, longer than the 0.05 s release, so the voice lifted by the pedal has
  // finished and gone idle.
  f.render(4096);
  EXPECT_EQ(v.active, 0);
  EXPECT_EQ(other.active, 1) << "the other channel's pedal is its own";
  EXPECT_EQ(other.amp.stage, dsp::Adsr::kSustain);
}

TEST(VoicePool, channel_wide_controllers_reach_only_their_channel) {
  struct Case {
    const char* what;
    int number;
    bool pedalFirst;
    u8 active, stage;
  };
  // Each case uses controller value 0; 120 stops the voice outright, 123 and 121 only move it to
  // release, and the pedal cases check that a note the pedal holds is let go too.
  const Case cases[] = {
      {"sound off stops at once", 120, false, 0, dsp::Adsr::kIdle},
      {"notes off releases", 123, false, 1, dsp::Adsr::kRelease},
      {"notes off releases what the pedal holds", 123, true, 1, dsp::Adsr::kRelease},
      // Resetting the controllers lifts the pedal: a note it held must not hang on.
      {"resetting controllers lets pedalled notes go", 121, true, 1, dsp::Adsr::kRelease},
  };
  for (const Case& c : cases) {
    Fixture f(4);
    f.patch.attack = 0;
    f.patch.sustain = 0.5f;
    Voice& v = f.strike(60, 3);
    // Same note on the neighbouring channel: it must stay held whatever the controller does to
    // channel 3 (helper channel 4).
    Voice& other = f.strike(60, 4);
    f.render(16);
    if (c.pedalFirst) {
      f.midi(controller(4, 64, 127));
      f.midi(noteOff(4, 60));
      ASSERT_EQ(v.sustained, 1) << c.what;
    }
    // Controllers go to helper channel 4, the one that reaches voices struck on channel 3.
    f.midi(controller(4, c.number, 0));
    EXPECT_EQ(v.active, c.active) << c.what;
    // A stopped voice has no stage worth checking, so the stage is only compared when the case
    // expects the voice to stay active.
    if (c.active) {
      EXPECT_EQ(v.amp.stage, c.stage) << c.what;
    }
    EXPECT_EQ(other.active, 1) << c.what;
    EXPECT_EQ(other.held, 1) << c.what;
  }

  // Without the pedal, resetting the controllers leaves held notes alone.
  Fixture f(4);
  Voice& v = f.strike(60, 3);
  // No render has run, so the voice is still in its attack; the reset must leave both held and
  // stage as they were.
  f.midi(controller(4, 121, 0));
  EXPECT_EQ(v.held, 1);
  EXPECT_EQ(v.amp.stage, dsp::Adsr::kAttack);
}

TEST(VoicePool, note_off_finds_every_voice_of_its_note_and_channel) {
  Fixture f(4);
  Voice& a = f.strike(60);
  Voice& b = f.strike(60);
  Voice& c = f.strike(61);
  // Status 0x90 is a note-on on the first channel, the one that reaches voices struck on channel
  // 0; both voices on note 60 are released and note 61 is left held.
  f.midi(testing::message(0x90, 60, 0));  // a note-on of velocity 0 is a note-off
  EXPECT_EQ(a.held, 0);
  EXPECT_EQ(b.held, 0);
  EXPECT_EQ(c.held, 1);
}

TEST(VoicePool, a_legato_strike_keeps_envelopes_and_phase_and_only_glides) {
  Fixture f(4);
  f.patch.attack = 0.5f;
  Voice& v = f.strike(60);
  f.render(1000);
  const float level = v.amp.level;
  const float time = v.time;
  const float phase = v.phaseA;
  // Passing the voice's own pitch as the last argument makes this a legato strike: note and target
  // move to 72 while pitch, envelope level, time and oscillator phase carry on.
  f.pool.strike(v, f.patch, 0, 72, 100, 0, v.pitch);
  EXPECT_EQ(v.note, 72);
  EXPECT_FLOAT_EQ(v.target, 72);
  EXPECT_FLOAT_EQ(v.pitch, 60);
  EXPECT_FLOAT_EQ(v.amp.level, level);
  EXPECT_FLOAT_EQ(v.time, time);
  EXPECT_FLOAT_EQ(v.phaseA, phase);

  // A glide of 0.1 s covers 1 - 1/e of the distance in that time.
  for (int i = 0; i < 4410; ++i) f.pool.render(v, f.left.data(), f.right.data(), 1, 0, 1, 0, 0.1f);
  // From 60 toward 72, 1 - 1/e of the 12 semitones is covered: 72 - 12 × 0.368 ≈ 67.59.
  EXPECT_NEAR(v.pitch, 72 - 12 * std::exp(-1.0f), 0.05f);
}

TEST(VoicePool, arpeggio_steps_the_pitch_every_882_samples_at_rate_50) {
  Fixture f(1);
  f.patch.sustain = 1;
  f.patch.arp[0] = 0;
  f.patch.arp[1] = 4;
  f.patch.arp[2] = 7;
  f.patch.arpCount = 3;
  // At rate 50 a step lasts 44,100 / 50 = 882 samples, and the three offsets 0, 4 and 7 repeat.
  f.patch.arpRate = 50;
  Voice& v = f.strike(60);
  struct Step {
    int at;  // samples rendered
    float note;
  };
  // The pitch is worked out every 16 samples, so each step (at 882, 1,764 and 2,646) is
  // heard from the next multiple of 16.
  const Step steps[] = {{16, 60},   {896, 60},  {897, 64}, {1776, 64},
                        {1777, 67}, {2656, 67}, {2657, 60}};
  int done = 0;
  for (const Step& s : steps) {
    // One frame per render call, so `done` counts samples exactly and the frequency can be checked
    // right after a given sample.
    for (; done < s.at; ++done) f.pool.render(v, f.left.data(), f.right.data(), 1, 0, 1, 0, 0);
    // After 896 samples the pitch is still 60 because the next 16-sample update starts at 896; it
    // reads 64 after 897. The seventh step shows the pattern wrapping from 67 back to 60.
    EXPECT_NEAR(v.frequency, testing::noteHz(s.note), 0.01f) << "after " << s.at;
  }
}

TEST(VoicePool, a_plucked_string_keeps_its_pitch_under_bend_and_vibrato_but_oscillator_b_follows) {
  Patch plucked;
  plucked.wave = Wave::pluck;
  plucked.sustain = 1;
  plucked.vibratoDelay = 0;
  Patch withB = plucked;
  withB.waveB = Wave::sine;

  struct Run {
    std::vector<float> left = std::vector<float>(8192), right = std::vector<float>(8192);
  };
  auto play = [](const Patch& p, float bend, float vibrato) {
    Pool pool;
    // A fresh one-voice pool with pluck memory per run, so both runs start from the same state and
    // can be compared sample for sample.
    pool.make(kRate, 1, true);
    Run out;
    pool.strike(pool.voices[0], p, 0, 57, 100, 0, -1);
    for (int i = 0; i < 8192; i += 256) {
      pool.render(pool.voices[0], &out.left[i], &out.right[i], 256, bend, 1, vibrato, 0);
    }
    return out;
  };

  // Note 57 is 220 Hz; the bent run adds 7 semitones of bend and 0.5 of vibrato.
  const Run still = play(plucked, 0, 0);
  const Run bent = play(plucked, 7, 0.5f);
  // Exact equality, not nearness: bend and vibrato must leave the string's samples untouched.
  EXPECT_EQ(still.left, bent.left) << "the string ignores bend and vibrato";
  EXPECT_GT(testing::rms(still.left, 0, 8192), 0.01f);

  const Run stillB = play(withB, 0, 0);
  // Played with vibrato 0, so only the bend moves oscillator B, taking it from 57 to 64.
  const Run bentB = play(withB, 7, 0);
  std::vector<float> sineOnly(8192), sineBent(8192);
  // Subtracting the string-only run from the string-plus-sine run leaves oscillator B alone; this
  // relies on the string part being identical with or without B, and `bent` equals `still`, so the
  // vibrato given to `bent` does no harm.
  for (int i = 0; i < 8192; ++i) {
    sineOnly[i] = stillB.left[i] - still.left[i];
    sineBent[i] = bentB.left[i] - bent.left[i];
  }
  EXPECT_NEAR(testing::frequencyOf(sineOnly, 0, 8192, kRate), 220, 1);
  EXPECT_NEAR(testing::frequencyOf(sineBent, 0, 8192, kRate), testing::noteHz(64), 1.5f);
}

TEST(VoicePool, the_string_length_follows_the_note_and_stops_at_2047_samples) {
  struct Case {
    int note;
    int period;
  };
  // 44100 / 440 = 100.2; note 16 is 20.6 Hz, which would need 2,140 samples.
  const Case cases[] = {{69, 100}, {57, 200}, {21, 1603}, {16, 2047}, {0, 2047}, {127, 3}};
  for (const Case& c : cases) {
    Fixture f(1, true);
    f.patch.wave = Wave::pluck;
    Voice& v = f.strike(c.note);
    EXPECT_EQ(v.period, c.period) << "note " << c.note;
    // A new strike puts the string's read position back at 0.
    EXPECT_EQ(v.cursor, 0);
  }

  // Each voice plucks its own 2,048 floats; without pluck memory there is no string.
  Fixture f(2, true);
  f.patch.wave = Wave::pluck;
  Voice& a = f.strike(60);
  Voice& b = f.strike(60);
  // The voices' strings lie one after another, kStringLength floats apart.
  EXPECT_EQ(b.pluck - a.pluck, kStringLength);
  EXPECT_NE(a.pluck[5], b.pluck[5]) << "each voice has its own generator";
  Fixture none(1, false);
  // A pool made without pluck memory gives its voices no string at all.
  EXPECT_EQ(none.pool.voices[0].pluck, nullptr);
}

TEST(VoicePool, a_sweep_upward_for_ever_stays_finite) {
  Fixture f(1);
  f.patch.wave = Wave::noise;
  f.patch.waveB = Wave::sine;
  f.patch.sustain = 1;
  // 96 semitones per second; 40 seconds from note 100 would reach about 3,940 semitones.
  f.patch.sweep = 96;  // a second of it is 8 octaves
  Voice& v = f.strike(100);
  // 40 seconds: far past where 2^(pitch/12) overflows a float.
  for (int i = 0; i < 40 * 44100; i += 4096) {
    f.render(4096);
    // Every sample of every block must stay finite, not just the last.
    for (float s : f.left) ASSERT_TRUE(std::isfinite(s));
  }
  EXPECT_TRUE(std::isfinite(v.frequency));
  // The voice is not stopped to escape the overflow; it keeps sounding.
  EXPECT_EQ(v.active, 1);
}

TEST(VoicePool, reset_silences_every_voice_at_once) {
  Fixture f(4);
  f.patch.sustain = 1;
  for (int i = 0; i < 4; ++i) f.strike(60 + i);
  EXPECT_EQ(f.pool.sounding(), 4);
  f.pool.reset();
  EXPECT_EQ(f.pool.sounding(), 0);
  // Cleared first, so the peak measures only what this render leaves in the buffer.
  std::fill(f.left.begin(), f.left.end(), 0.0f);
  f.render(256);
  EXPECT_EQ(testing::peak(f.left, 0, 256), 0);
}

}  // namespace
}  // namespace vk::sound::voice
