// The desktop synth rendering into buffers: silence, muting, note voices and their
// envelopes, unease's waver and hum, spoken lines and cues with their own copy of the
// samples, the engine fed through takeMusic, the callback's chunks, no heap on the audio
// path, and the main and audio threads at work together.
#include "shells/desktop/synth.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <memory>
#include <new>
#include <numbers>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/hash.h"
#include "tests/support/sound_fixtures.h"
#include "tools/writers/heap_counter.h"

namespace zoket {
namespace {

using vk::sound::MidiEvent;
using vk::sound::fixtures::addEffect;
using vk::sound::fixtures::addStrip;
using vk::sound::fixtures::numbers;
using writers::heapCalls;
using writers::kHeapCounted;

// Plays the suite's part in `takeMusic`: a mixer setup to hand over once, the tick, rate
// and volume, and a queue of events.
struct SuiteMusic {
  // `next` is the setup handed over whenever `changed` is set. The remaining fields are what the
  // synth reads back through the accessors below.
  std::unique_ptr<vk::sound::Setup> next = std::make_unique<vk::sound::Setup>();
  bool changed = false;
  std::uint32_t tick = 0;
  vk::Num rate = 4096;
  vk::Num volumeQ12 = 4096;
  std::deque<MidiEvent> queue;
  std::vector<int> batches;
  bool defaultsGiven = true;

  bool soundSetup(vk::sound::Setup& setup, std::uint32_t serial) {
    // Returns false when nothing changed or when the serial passed in already matches `next`'s.
    // Otherwise it copies the setup and clears `changed`, so each change is applied once.
    if (!changed || next->serial == serial) return false;
    setup = *next;
    changed = false;
    return true;
  }
  std::uint32_t musicTick() const { return tick; }
  vk::Num musicRate() const { return rate; }
  vk::Num musicVolume() const { return volumeQ12; }
  int music(MidiEvent* events, int capacity) {
    // Before handing anything out, this checks that every slot of the caller's buffer was reset to
    // status 0 and track 255. Any other value clears `defaultsGiven`.
    for (int i = 0; i < capacity; ++i) {
      if (events[i].status != 0 || events[i].track != 255) defaultsGiven = false;
    }
    int n = 0;
    while (n < capacity && !queue.empty()) {
      events[n++] = queue.front();
      queue.pop_front();
    }
    // Each call's count is recorded, including an empty one, so a test can see how many calls the
    // synth made.
    batches.push_back(n);
    return n;
  }
};

std::unique_ptr<Synth> makeSynth() {
  auto synth = std::make_unique<Synth>();
  // Every test starts with the engine's adaptive mode off. The heap test turns it back on.
  synth->engine.setAdaptive(false);
  return synth;
}

struct Stereo {
  std::vector<float> left, right;
};

// Renders `frames` frames through the callback's path, stereo.
Stereo play(Synth& synth, int frames) {
  // The buffer is interleaved, left then right for each frame.
  std::vector<float> buffer(static_cast<std::size_t>(frames) * 2);
  synth.play(buffer.data(), frames, 2);
  Stereo out;
  for (int i = 0; i < frames; ++i) {
    out.left.push_back(buffer[2 * i]);
    out.right.push_back(buffer[2 * i + 1]);
  }
  return out;
}

double rms(const std::vector<float>& x, std::size_t from, std::size_t to) {
  double sum = 0;
  for (std::size_t i = from; i < to; ++i) sum += static_cast<double>(x[i]) * x[i];
  // The range is [from, to), and `to` must be above `from`, or the division is by zero.
  return std::sqrt(sum / static_cast<double>(to - from));
}

double peak(const std::vector<float>& x, std::size_t from, std::size_t to) {
  double most = 0;
  for (std::size_t i = from; i < to; ++i) most = std::fmax(most, std::fabs(x[i]));
  return most;
}

// The energy of x at one frequency (Goertzel), per sample.
double energyAt(const std::vector<float>& x, double hz) {
  // This is Goertzel's recurrence at w radians per sample. Dividing by N squared makes results
  // comparable across lengths: a sine of amplitude A exactly at hz gives about (A N / 2)^2 / N^2 =
  // A^2 / 4.
  const double w = 2 * std::numbers::pi * hz / Synth::kRate;
  double s1 = 0, s2 = 0;
  for (float v : x) {
    const double s = v + 2 * std::cos(w) * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  const double power = s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2;
  return power / static_cast<double>(x.size() * x.size());
}

vk::Note note(std::uint8_t pitch, std::uint8_t velocity, std::uint8_t timbre,
              std::uint16_t length = 0, std::int8_t pan = 0) {
  vk::Note n;
  n.pitch = pitch;
  n.velocity = velocity;
  n.voice = timbre;
  n.length = length;
  n.pan = pan;
  return n;
}

void setLevels(Synth& synth, float fire, float wind, float crickets, float purr, float unease,
               float volume = 1) {
  // The array order fixes which argument feeds which layer: fire, wind, crickets, purr, unease.
  const float levels[Synth::kLevels] = {fire, wind, crickets, purr, unease};
  synth.publish(levels, volume);
}

// ---- Silence and muting ----

TEST(Synth, renders_exact_zero_when_everything_is_silent) {
  auto synth = makeSynth();
  SuiteMusic suite;
  suite.changed = true;
  // The test expects exact zeros, not just small values, once this empty setup is taken.
  suite.next->serial = 1;  // a default setup: one group, no strips
  synth->takeMusic(suite);
  const Stereo out = play(*synth, 5000);
  for (int i = 0; i < 5000; ++i) {
    ASSERT_EQ(out.left[i], 0.0f) << i;
    ASSERT_EQ(out.right[i], 0.0f) << i;
  }
}

TEST(Synth, muting_fades_everything_to_zero_and_unmuting_fades_it_back) {
  auto synth = makeSynth();
  // All five layers are up, a note is held for 2000 ticks, and a square wave of period 50 frames
  // (882 Hz at 44100) runs for 400000 samples. So everything is still sounding when the mute
  // comes.
  setLevels(*synth, 1, 1, 1, 1, 1);
  synth->queueNote(note(60, 127, 1, 2000));
  std::vector<std::int16_t> samples(400000);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = (i % 50) < 25 ? 8000 : -8000;
  synth->queueSaying({samples.data(), static_cast<std::uint32_t>(samples.size()), 44100});
  const Stereo before = play(*synth, 30000);
  const double loud = rms(before.left, 28000, 30000);
  ASSERT_GT(loud, 0.05);

  synth->setMuted(true);
  const Stereo muted = play(*synth, 9000);
  // The first 200 muted frames still hold over half the level. By frames 8000 to 9000 everything
  // is under 0.001.
  EXPECT_GT(rms(muted.left, 0, 200), loud * 0.5);  // a fade, not a click
  EXPECT_LT(peak(muted.left, 5000, 9000), 0.01);
  EXPECT_LT(peak(muted.left, 8000, 9000), 0.001);
  EXPECT_LT(peak(muted.right, 8000, 9000), 0.001);

  synth->setMuted(false);
  const Stereo back = play(*synth, 9000);
  // Unmuting starts near silence: the first 100 frames stay below a fifth of the earlier peak. By
  // frames 7000 to 9000 the level is back.
  EXPECT_LT(peak(back.left, 0, 100), 0.2 * peak(before.left, 20000, 30000));
  EXPECT_GT(rms(back.left, 7000, 9000), loud * 0.5);

  // A volume of 0 from the suite silences it the same way.
  setLevels(*synth, 1, 1, 1, 1, 1, 0);
  const Stereo quiet = play(*synth, 9000);
  EXPECT_LT(peak(quiet.left, 8000, 9000), 0.001);
}

// ---- Notes ----

TEST(SynthNotes, a_velocity_zero_note_takes_a_voice_and_is_silent) {
  auto synth = makeSynth();
  // A note of velocity zero is still accepted and takes a voice, yet the output stays exactly
  // zero.
  ASSERT_TRUE(synth->queueNote(note(60, 0, 0)));
  ASSERT_TRUE(synth->queueNote(note(72, 0, 1, 100)));
  const Stereo out = play(*synth, 3000);
  EXPECT_EQ(synth->voices[0].active, 1);
  EXPECT_EQ(synth->voices[1].active, 1);
  for (int i = 0; i < 3000; ++i) ASSERT_EQ(out.left[i], 0.0f) << i;
}

TEST(SynthNotes, the_twenty_fifth_note_steals_the_oldest_voice) {
  auto synth = makeSynth();
  // The first note is given 100 frames of a head start, so it is the oldest of the 24 voices once
  // the next 23 fill the rest.
  synth->queueNote(note(40, 100, 0));
  play(*synth, 100);
  for (std::uint8_t p = 41; p < 64; ++p) synth->queueNote(note(p, 100, 2));
  play(*synth, 100);
  for (const Synth::Voice& v : synth->voices) ASSERT_EQ(v.active, 1);
  synth->queueNote(note(100, 100, 0));
  play(*synth, 1);
  // A voice's frequency is 440 * 2^((pitch - 69) / 12). Pitch 100 gives about 2637 Hz, and voice
  // 0's age restarts at 1 after one frame.
  EXPECT_FLOAT_EQ(synth->voices[0].frequency, 440.0f * std::pow(2.0f, (100.0f - 69) / 12));
  EXPECT_EQ(synth->voices[0].age, 1);
  EXPECT_FLOAT_EQ(synth->voices[1].frequency, 440.0f * std::pow(2.0f, (41.0f - 69) / 12));

  // The note ring holds 64 until the audio side takes them.
  int queued = 0;
  while (synth->queueNote(note(60, 1, 0))) ++queued;
  EXPECT_EQ(queued, 64);
}

TEST(SynthNotes, a_held_voice_rises_holds_then_decays_and_a_piano_ignores_its_hold) {
  auto synth = makeSynth();
  // A high pitch, so that the three detuned oscillators beat fast within each window.
  synth->queueNote(note(96, 40, 1, 600));  // held 600 ticks: ten seconds
  const Stereo out = play(*synth, Synth::kRate * 17);
  auto level = [&](double from, double to) {
    return rms(out.left, static_cast<std::size_t>(from * Synth::kRate),
               static_cast<std::size_t>(to * Synth::kRate));
  };
  const double held = level(5, 6);
  // The envelope rises over 2.4 s, and sounds squared.
  EXPECT_LT(level(0.2, 0.6) / held, 0.05);
  EXPECT_LT(level(0.2, 0.6), level(1.0, 1.4));
  EXPECT_LT(level(1.0, 1.4), level(1.8, 2.2));
  for (double at : {3.0, 5.0, 7.0, 9.0}) EXPECT_NEAR(level(at, at + 1) / held, 1, 0.1) << at;
  // Then e^-(t - 10) / 2.6, squared.
  EXPECT_GT(level(10.3, 10.5) / held, 0.6);
  // The window's centre is 12.6 s, and (12.6 - 10) / 2.6 = 1. Squared, that gives e^-2, about
  // 0.135 of the held level.
  EXPECT_NEAR(level(12.5, 12.7) / held, std::exp(-2.0), 0.05);
  EXPECT_LT(level(16, 17) / held, 0.01);
  // After 17 s the voice is nearly silent but still counts as active.
  EXPECT_EQ(synth->voices[0].active, 1);

  // Two piano notes, one held for ten seconds, end on the same frame.
  auto pianos = makeSynth();
  pianos->queueNote(note(69, 100, 0, 0));
  pianos->queueNote(note(69, 100, 0, 600));
  int ended[2] = {-1, -1};
  // The loop runs at most 40 * 44 blocks of 1000 frames, about 40 s at 44100. Each voice's age, in
  // frames, is recorded on the first block that finds it inactive.
  for (int block = 0; block < 40 * 44 && (ended[0] < 0 || ended[1] < 0); ++block) {
    play(*pianos, 1000);
    for (int v = 0; v < 2; ++v) {
      if (ended[v] < 0 && pianos->voices[v].active == 0) ended[v] = pianos->voices[v].age;
    }
  }
  EXPECT_GT(ended[0], 20 * Synth::kRate);
  EXPECT_EQ(ended[0], ended[1]);
}

TEST(SynthNotes, unease_makes_the_pitch_waver_by_at_most_one_point_four_percent) {
  for (const float unease : {0.0f, 1.0f}) {
    auto synth = makeSynth();
    setLevels(*synth, 0, 0, 0, 0, unease);
    // Both copies of the voice start from a level that has settled, so the waver tested below is
    // the full one.
    play(*synth, 80000);  // the level as heard settles
    synth->queueNote(note(69, 100, 0));
    play(*synth, 1);
    Synth::Voice v = synth->voices[0];
    const double nominal = 2 * std::numbers::pi * 440 / Synth::kRate;
    double most = 0;
    for (int i = 0; i < 8 * Synth::kRate; ++i) {
      const double before = v.phase[0];
      // The copy `v` is stepped through `sample` directly. Each frame's phase advance of
      // oscillator 0 is compared with the nominal 2 pi 440 / rate, and adding 2 pi undoes a wrap.
      synth->sample(v);
      double step = v.phase[0] - before;
      if (step < 0) step += 2 * std::numbers::pi;
      most = std::fmax(most, std::fabs(step / nominal - 1));
    }
    if (unease == 0) {
      EXPECT_LT(most, 1e-4);
    } else {
      EXPECT_LT(most, 0.0141);
      EXPECT_GT(most, 0.013);  // eight seconds cover the peak of the slowest waver
    }
  }
}

// ---- Ambience ----

TEST(SynthAmbience, each_layer_sounds_alone_and_only_while_its_level_is_up) {
  const char* names[Synth::kLevels] = {"fire", "wind", "crickets", "purr", "unease"};
  // Each pass lights one layer alone. It must be audible in the second second, finite and under
  // 1.0 at every sample. Once set to 0, it must fall below 1% of that level within 5 to 6 s.
  for (int layer = 0; layer < Synth::kLevels; ++layer) {
    auto synth = makeSynth();
    float levels[Synth::kLevels] = {};
    levels[layer] = 1;
    synth->publish(levels, 1);
    const Stereo out = play(*synth, 2 * Synth::kRate);
    const double level = rms(out.left, Synth::kRate, 2 * Synth::kRate);
    EXPECT_GT(level, 0.003) << names[layer];
    EXPECT_LT(peak(out.left, 0, out.left.size()), 1.0) << names[layer];
    EXPECT_TRUE(std::isfinite(level)) << names[layer];

    // Brought down, it fades away and stops exactly.
    levels[layer] = 0;
    synth->publish(levels, 1);
    const Stereo after = play(*synth, 6 * Synth::kRate);
    EXPECT_LT(rms(after.left, 5 * Synth::kRate, 6 * Synth::kRate), level * 0.01) << names[layer];
  }
}

TEST(SynthAmbience, unease_hums_near_41_hz_with_a_fifth_above) {
  auto synth = makeSynth();
  setLevels(*synth, 0, 0, 0, 0, 1);
  play(*synth, 4 * Synth::kRate);
  const Stereo out = play(*synth, 2 * Synth::kRate);
  auto band = [&](double from) {
    double sum = 0;
    // Each band sums 13 probes at 0.25 Hz steps over 3 Hz. The 40 Hz band holds the hum near 41
    // Hz, and the 60 Hz band holds the fifth above it, near 41 * 1.5 = 61.5 Hz.
    for (double hz = from; hz <= from + 3; hz += 0.25) sum += energyAt(out.left, hz);
    return sum;
  };
  const double hum = band(40);
  const double fifth = band(60);
  // The hum outweighs its fifth at least fourfold, and the fifth is ten times stronger than the
  // bands at 30, 50 and 80 Hz.
  EXPECT_GT(hum, 4 * fifth);
  EXPECT_GT(fifth, 10 * band(30));
  EXPECT_GT(fifth, 10 * band(50));
  EXPECT_GT(fifth, 10 * band(80));
}

// ---- Sayings and cues ----

TEST(SynthLines, a_saying_at_22050_hz_advances_half_a_sample_a_frame_interpolated) {
  auto synth = makeSynth();
  play(*synth, 40000);  // the saying gain settles at 0.9
  std::vector<std::int16_t> samples(400);
  for (std::size_t k = 0; k < samples.size(); ++k) samples[k] = k % 2 ? 2000 : -1000;
  ASSERT_TRUE(synth->queueSaying({samples.data(), 400, 22050}));
  const float gain = synth->cueGain;
  const Stereo out = play(*synth, 900);
  for (int i = 0; i < 797; ++i) {
    // Even frames land on a sample, odd frames halfway between two.
    const float expected = i % 2 ? 500 : samples[static_cast<std::size_t>(i / 2)];
    // The output is the sample times 0.9 and cueGain, through tanh, so atanh recovers the value.
    ASSERT_NEAR(std::atanh(out.left[i]) / (0.9f * gain), expected / 32768.0f, 2e-5) << i;
    ASSERT_EQ(out.left[i], out.right[i]) << i;
  }
  // From frame 798 on, the left channel is exactly zero.
  for (int i = 798; i < 900; ++i) ASSERT_EQ(out.left[i], 0.0f) << i;  // it has ended
}

TEST(SynthLines, a_saying_plays_its_own_copy_after_the_scene_memory_is_reused) {
  auto synth = makeSynth();
  play(*synth, 40000);
  auto samples = std::make_unique<std::int16_t[]>(1000);
  for (int k = 0; k < 1000; ++k) samples[k] = static_cast<std::int16_t>(k * 30);
  ASSERT_TRUE(synth->queueSaying({samples.get(), 1000, 44100}));
  vk::Cue cue;
  cue.saying = {samples.get(), 1000, 44100};
  cue.loudness = 255;
  cue.pan = -64;
  ASSERT_TRUE(synth->queueCue(cue));
  // The scene's pool reuses the bytes, then gives them back.
  for (int k = 0; k < 1000; ++k) samples[k] = 32767;
  samples.reset();
  const float gain = synth->cueGain;
  const Stereo out = play(*synth, 500);
  // The saying plays centred, with gain 1 on both sides. The cue at pan -64 adds sqrt(0.9) * 1.41
  // on the left and sqrt(0.1) * 1.41 on the right. For example, at frame 100 the left value is
  // 3000 / 32768 * 2.34.
  const float cueLeft = std::sqrt(0.9f) * 1.41f;
  const float cueRight = std::sqrt(0.1f) * 1.41f;
  for (int i = 0; i < 500; ++i) {
    const float s = static_cast<float>(i * 30) / 32768;
    ASSERT_NEAR(std::atanh(out.left[i]) / (0.9f * gain), s * (1 + cueLeft), 1e-4) << i;
    ASSERT_NEAR(std::atanh(out.right[i]) / (0.9f * gain), s * (1 + cueRight), 1e-4) << i;
  }
}

TEST(SynthLines, refuses_lines_it_cannot_play_and_drops_what_does_not_fit) {
  auto synth = makeSynth();
  std::int16_t one[4] = {1, 2, 3, 4};
  struct Case {
    const char* what;
    bool isCue;
    vk::Saying saying;
    std::uint8_t loudness;
    bool queued;
  };
  const Case cases[] = {
      {"a saying", false, {one, 4, 8000}, 255, true},
      {"a saying without samples", false, {nullptr, 4, 8000}, 255, false},
      {"a saying of rate 0", false, {one, 4, 0}, 255, false},
      {"a saying of no samples", false, {one, 0, 8000}, 255, true},
      {"a cue", true, {one, 4, 8000}, 1, true},
      {"a cue without samples", true, {nullptr, 4, 8000}, 255, false},
      {"a cue of rate 0", true, {one, 4, 0}, 255, false},
      {"a cue of loudness 0", true, {one, 4, 8000}, 0, false},
  };
  for (const Case& c : cases) {
    vk::Cue cue;
    cue.saying = c.saying;
    cue.loudness = c.loudness;
    EXPECT_EQ(c.isCue ? synth->queueCue(cue) : synth->queueSaying(c.saying), c.queued) << c.what;
  }
  // The rings hold 8 sayings and 16 cues until the audio side takes them.
  int sayings = 2, cues = 1;
  while (synth->queueSaying({one, 4, 8000})) ++sayings;
  vk::Cue cue;
  cue.saying = {one, 4, 8000};
  cue.loudness = 255;
  while (synth->queueCue(cue)) ++cues;
  EXPECT_EQ(sayings, 8);
  EXPECT_EQ(cues, 16);
  // Playing 16 frames lets the audio side take lines, and the saying ring accepts again.
  play(*synth, 16);
  EXPECT_TRUE(synth->queueSaying({one, 4, 8000}));
}

TEST(SynthLines, players_take_lines_round_robin_replacing_what_they_played) {
  auto synth = makeSynth();
  std::vector<std::int16_t> samples(100000, 100);
  // Five sayings go to four players in turn. The fifth replaces player 0, giving counts 5000,
  // 2000, 3000 and 4000.
  for (std::uint32_t n = 1; n <= 5; ++n) synth->queueSaying({samples.data(), 1000 * n, 8000});
  for (std::uint32_t n = 1; n <= 9; ++n) {
    vk::Cue cue;
    cue.saying = {samples.data(), 2000 * n, 8000};
    cue.loudness = static_cast<std::uint8_t>(n * 25);
    cue.pan = 64;
    synth->queueCue(cue);
  }
  play(*synth, 1);
  const std::uint32_t sayingCounts[] = {5000, 2000, 3000, 4000};
  for (int p = 0; p < 4; ++p) EXPECT_EQ(synth->sayingPlayers[p].count, sayingCounts[p]) << p;
  // Nine cues share eight players. The ninth (2000 * 9 = 18000 samples, loudness 225) replaces
  // player 0, and player 1 keeps the second.
  EXPECT_EQ(synth->cuePlayers[0].count, 18000u);
  EXPECT_EQ(synth->cuePlayers[1].count, 4000u);
  const float l = 225.0f / 255;
  // Pan 64 mirrors pan -64: sqrt(0.1) on the left and sqrt(0.9) on the right, times loudness / 255
  // and 1.41.
  EXPECT_FLOAT_EQ(synth->cuePlayers[0].gainLeft, std::sqrt(0.1f) * l * 1.41f);
  EXPECT_FLOAT_EQ(synth->cuePlayers[0].gainRight, std::sqrt(0.9f) * l * 1.41f);
  // The step is the line's rate over the output rate: 8000 / 44100 is about 0.181 of a sample per
  // frame.
  EXPECT_FLOAT_EQ(synth->sayingPlayers[0].step, 8000.0f / 44100);
}

TEST(SynthLines, store_room_comes_back_once_a_line_is_no_longer_held) {
  auto synth = makeSynth();
  // The long line takes 7 * 2^20 samples of the store, and `next` needs 2 * 2^20. `next` is
  // refused until player 0 lets the long line go.
  const std::uint32_t big = 7u << 20;
  std::vector<std::int16_t> bigLine(big, 7);
  std::vector<std::int16_t> small(1000);
  std::iota(small.begin(), small.end(), std::int16_t{1});
  std::vector<std::int16_t> later(2u << 20, 9);
  const vk::Saying longOne = {bigLine.data(), big, 44100};
  const vk::Saying shortOne = {small.data(), 1000, 44100};
  const vk::Saying next = {later.data(), static_cast<std::uint32_t>(later.size()), 44100};

  ASSERT_TRUE(synth->queueSaying(longOne));   // player 0
  ASSERT_TRUE(synth->queueSaying(shortOne));  // player 1
  EXPECT_FALSE(synth->queueSaying(next));     // no room while the long line waits
  play(*synth, 256);
  EXPECT_FALSE(synth->queueSaying(next));  // nor while it plays
  ASSERT_TRUE(synth->queueSaying(shortOne));
  ASSERT_TRUE(synth->queueSaying(shortOne));
  ASSERT_TRUE(synth->queueSaying(shortOne));  // player 0 again: the long line goes
  play(*synth, 256);
  ASSERT_TRUE(synth->queueSaying(next));  // at the start of the store, behind the short ones

  // The short line still playing kept its samples.
  const Synth::Player& p = synth->sayingPlayers[1];
  ASSERT_EQ(p.count, 1000u);
  ASSERT_NE(p.samples, nullptr);
  for (int k = 0; k < 1000; ++k) ASSERT_EQ(p.samples[k], k + 1) << k;
  play(*synth, 1);
  // Round robin gives the fifth saying, `next`, to player 1. Its samples hold 9 after one frame.
  EXPECT_EQ(synth->sayingPlayers[1].samples[0], 9);
}

// ---- The engine and the callback ----

TEST(SynthMusic, takes_the_setup_events_rate_and_volume_from_the_suite) {
  vk::sound::fixtures::InstalledFixtures plugins;
  auto synth = makeSynth();
  SuiteMusic suite;
  auto& s = addStrip(*suite.next, 21, "tone");
  // The tone strip plays at level 0.25 with serial 9. A volume of 2048 in Q12 is half of 4096.
  s.params[s.paramCount++] = numbers(*suite.next, "level", {0.25f});
  suite.next->serial = 9;
  suite.changed = true;
  suite.volumeQ12 = 2048;
  for (int i = 0; i < 600; ++i) {
    MidiEvent e;
    e.status = 0x90;
    e.data1 = static_cast<std::uint8_t>(i % 128);
    e.data2 = 1;
    e.tick = 1;
    suite.queue.push_back(e);
  }
  suite.tick = 1;
  synth->takeMusic(suite);
  // For 600 events with room for 256 per call, the synth keeps asking until a call returns none:
  // 256, 256, 88, then 0.
  EXPECT_EQ(suite.batches, (std::vector<int>{256, 256, 88, 0}));
  EXPECT_TRUE(suite.defaultsGiven);
  EXPECT_EQ(synth->engine.serial(), 9u);

  const Stereo out = play(*synth, 20000);
  ASSERT_EQ(plugins.tones.size(), 1u);
  EXPECT_EQ(plugins.tones[0]->heard.size(), 600u);
  // The engine's half volume, through the synth's master and soft clip.
  EXPECT_NEAR(out.left[19999], std::tanh(0.9f * 0.125f), 1e-4);

  // An unchanged setup is not applied again.
  for (std::uint32_t t = 2; t < 10; ++t) {
    suite.tick = t;
    synth->takeMusic(suite);
    // Eight more ticks follow, each with 735 frames, which is 44100 / 60. The unchanged serial
    // means the instrument is made only once and no event is dropped.
    play(*synth, 735);
  }
  EXPECT_EQ(plugins.made, 1);
  EXPECT_EQ(synth->engine.stats().dropped, 0);
}

// Reads the fixture instrument's rendered frames each time the engine measures its load:
// at the start and the end of each `Engine::render`.
struct ChunkMarks {
  vk::sound::fixtures::InstalledFixtures* plugins = nullptr;
  std::vector<std::uint64_t> marks;
  // Returns a load of 0 each time. The read itself records how many frames the tone has rendered
  // so far, or 0 before it exists.
  static double read(void* self) {
    auto* m = static_cast<ChunkMarks*>(self);
    m->marks.push_back(m->plugins->tones.empty() ? 0 : m->plugins->tones[0]->frames);
    return 0;
  }
};

TEST(SynthCallback, renders_in_chunks_of_1024_frames_into_each_channel_layout) {
  vk::sound::fixtures::InstalledFixtures plugins;
  auto synth = makeSynth();
  SuiteMusic suite;
  auto& s = addStrip(*suite.next, 1, "tone");
  s.params[s.paramCount++] = numbers(*suite.next, "level", {0.25f});
  s.pan = -1;  // the left side only
  suite.next->serial = 1;
  suite.changed = true;
  synth->takeMusic(suite);
  // One frame played first makes the tone and renders its first frame, so marks start at 1.
  play(*synth, 1);
  ChunkMarks chunks{&plugins, {}};
  synth->engine.setLoadClock(ChunkMarks::read, &chunks);
  std::vector<float> stereo(2500 * 2);
  synth->play(stereo.data(), 2500, 2);
  // 2500 frames split into chunks of 1024, 1024 and 452. Each chunk is marked before and after: 1
  // to 1025, 1025 to 2049, 2049 to 2501.
  EXPECT_EQ(chunks.marks, (std::vector<std::uint64_t>{1, 1025, 1025, 2049, 2049, 2501}));

  struct Case {
    const char* what;
    int channels;
  };
  const Case cases[] = {{"mono", 1}, {"stereo", 2}, {"four channels", 4}};
  for (const Case& c : cases) {
    // The buffer is prefilled with 7, so channels beyond the first two can be seen to stay
    // untouched. The strip's pan of -1 leaves channel 1 at exactly zero.
    std::vector<float> buffer(static_cast<std::size_t>(3000 * c.channels), 7.0f);
    synth->play(buffer.data(), 3000, c.channels);
    for (int i = 0; i < 3000; ++i) {
      const float* f = &buffer[static_cast<std::size_t>(i * c.channels)];
      ASSERT_GT(f[0], 0.1f) << c.what << " frame " << i;
      if (c.channels > 1) {
        ASSERT_EQ(f[1], 0.0f) << c.what << " frame " << i;
      }
      for (int k = 2; k < c.channels; ++k) ASSERT_EQ(f[k], 7.0f) << c.what << " frame " << i;
    }
  }
  synth->play(stereo.data(), 0, 2);  // nothing to do
  // The clock is cleared because `chunks` goes out of scope when the test ends.
  synth->engine.setLoadClock(nullptr, nullptr);
}

TEST(SynthCallback, plays_without_touching_the_heap) {
  if (!kHeapCounted) GTEST_SKIP() << "the heap is not counted under ThreadSanitizer";
  auto synth = makeSynth();
  synth->engine.setAdaptive(true);
  SuiteMusic suite;
  vk::sound::Setup& next = *suite.next;
  const char* instruments[] = {"sampler", "fm", "chip", "basic"};
  // The load is 32 strips of four instruments, spread over 8 buses and 8 groups, each strip with a
  // reverb and a limiter, plus all ambience layers.
  for (std::uint32_t i = 0; i < 32; ++i) {
    auto& s = addStrip(next, i + 1, instruments[i % 4]);
    s.bus = static_cast<std::int8_t>(i % 8);
    s.send = 0.5f;
    s.group = static_cast<std::uint8_t>(i % 8);
    addEffect(s.effects, s.effectCount, 100 + i, "reverb");
    addEffect(s.effects, s.effectCount, 200 + i, "limiter");
  }
  next.busCount = 8;
  next.groupCount = 8;
  next.serial = 3;
  suite.changed = true;
  setLevels(*synth, 1, 1, 1, 1, 1);
  std::vector<std::int16_t> samples(20000, 1000);
  for (int round = 0; round < 4; ++round) {
    // The main thread's work, allocations allowed.
    for (int n = 0; n < 24; ++n)
      synth->queueNote(note(static_cast<std::uint8_t>(40 + n), 90, n % 3, 60));
    for (int n = 0; n < 4; ++n) synth->queueSaying({samples.data(), 20000, 22050});
    vk::Cue cue;
    cue.saying = {samples.data(), 20000, 44100};
    cue.loudness = 255;
    for (int n = 0; n < 8; ++n) synth->queueCue(cue);
    MidiEvent on;
    on.status = 0x90;
    on.data1 = 60;
    on.data2 = 90;
    suite.queue.push_back(on);
    suite.tick = static_cast<std::uint32_t>(round + 1);
    // In round 2 the serial changes, so a new setup is applied in the middle of the run.
    if (round == 2) {
      next.serial = 4;
      next.strips[0].volume = 0.5f;
      suite.changed = true;
    }
    synth->takeMusic(suite);

    std::vector<float> buffer(2500 * 2);
    // Only the play calls are counted. The queueing and takeMusic above may allocate.
    const std::uint64_t before = heapCalls;
    for (int call = 0; call < 8; ++call) synth->play(buffer.data(), 2500, 2);
    EXPECT_EQ(heapCalls, before) << "round " << round;
  }
}

// ---- Two threads ----

TEST(SynthThreads, main_and_audio_sides_run_together_and_lines_keep_their_samples) {
  vk::sound::fixtures::InstalledFixtures plugins;
  auto synth = makeSynth();
  std::atomic<bool> stop{false};
  std::atomic<int> blocks{0};
  std::atomic<int> corrupt{0};
  std::thread audio([&] {
    std::vector<float> buffer(1024 * 2);
    while (!stop.load()) {
      synth->play(buffer.data(), 1024, 2);
      // Every line is one value throughout; another value means its room was reused while
      // it played.
      auto check = [&](const Synth::Player& p) {
        // A line of one value throughout is checked at every 997th sample and at its last sample.
        if (p.samples == nullptr || p.count == 0) return;
        const std::int16_t value = p.samples[0];
        for (std::uint32_t k = 0; k < p.count; k += 997) {
          if (p.samples[k] != value) corrupt.fetch_add(1);
        }
        if (p.samples[p.count - 1] != value) corrupt.fetch_add(1);
      };
      for (const Synth::Player& p : synth->sayingPlayers) check(p);
      for (const Synth::Player& p : synth->cuePlayers) check(p);
      blocks.fetch_add(1);
    }
  });

  SuiteMusic suite;
  auto& s = addStrip(*suite.next, 1, "tone");
  s.params[s.paramCount++] = numbers(*suite.next, "level", {0.1f});
  suite.next->serial = 1;
  suite.changed = true;
  // Many short cues churn the store while a few long sayings hold their room for a long
  // time: a cue written over a saying still playing would show.
  std::vector<std::int16_t> line(100000);
  std::uint32_t seed = 1;
  int queued = 0;
  for (std::uint32_t step = 1; step <= 4000; ++step) {
    // A linear congruential step gives each cue a count between 5000 and 99999, a rate between
    // 40000 and 64999 and a pan between -64 and 64.
    seed = seed * 1664525u + 1013904223u;
    // Every 200th step, starting with step 1, queues a 100000-sample saying. Each line is filled
    // with 1 + step % 30000, so lines next to each other differ.
    const bool saying = step % 200 == 1;
    const std::uint32_t count = saying ? 100000 : 5000 + (seed >> 8) % 95000;
    std::fill(line.begin(), line.begin() + count, static_cast<std::int16_t>(1 + step % 30000));
    const auto rate = static_cast<std::uint16_t>(saying ? 44100 : 40000 + seed % 25000);
    const vk::Saying said = {line.data(), count, rate};
    if (saying) {
      queued += synth->queueSaying(said) ? 1 : 0;
    } else {
      vk::Cue cue;
      cue.saying = said;
      cue.loudness = 200;
      cue.pan = static_cast<std::int8_t>(static_cast<int>(seed % 129) - 64);
      queued += synth->queueCue(cue) ? 1 : 0;
    }
    if (step % 64 == 0) synth->queueNote(note(static_cast<std::uint8_t>(30 + step % 60), 80, 0));
    // Unease flips between 0 and 1 on alternate steps, and every 50th step mutes.
    setLevels(*synth, 0.5f, 0.5f, 0.5f, 0.5f, static_cast<float>(step % 2));
    synth->setMuted(step % 50 == 0);
    MidiEvent e;
    e.status = 0x90;
    e.data1 = 60;
    e.data2 = 64;
    e.tick = step;
    suite.queue.push_back(e);
    suite.tick = step;
    synth->takeMusic(suite);
    // Sixteen steps a block, so that the audio side takes lines about as they come.
    while (blocks.load() < static_cast<int>(step / 16)) std::this_thread::yield();
  }
  stop.store(true);
  audio.join();
  EXPECT_GT(queued, 20);
  // A store head past kStoreSamples shows the writes wrapped while long sayings still held their
  // room.
  EXPECT_GT(synth->storeHead, Synth::kStoreSamples);  // the store went round
  EXPECT_EQ(corrupt.load(), 0);
}

}  // namespace
}  // namespace zoket
