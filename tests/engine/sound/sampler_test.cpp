// The sampler on tiny banks of sine presets: the basic fallback without a bank, pitch, the
// channel set-up and the drum channel, gain and level, the voice limit per quality, and the
// engine's stock of ready synths that lets a strip take its bank up.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "engine/core/hash.h"
#include "engine/sound/engine_impl.h"
#include "tests/support/plugin_harness.h"
#include "tests/support/sound_fixtures.h"
#include "tests/support/units.h"
#include "tools/writers/sf2_writer.h"

namespace vk::sound {
namespace {

using namespace testing;

// The name the bank is loaded under. The engine and the samplers refer to it by its fnv1a hash.
constexpr const char* kBank = "tiny";
// The level each sample in tinyBank is written at, as a fraction of full scale. Scaled to 16 bits
// it is 0.25 × 32768 = 8192.
constexpr float kPeak = 0.25f;  // every sample's peak
// The samples sound at these pitches on key 57; key 69 plays them an octave up.
constexpr float kPianoHz = 300, kGuitarHz = 660, kKitHz = 220;

// Three sine presets. Piano and guitar are programs 0 and 24 of bank 0; the tests reach the guitar
// as program parameter 25 or as MIDI program 24. The kit sits in bank 128, which channel ten
// plays.
writers::Bytes tinyBank() {
  const auto peak = static_cast<std::int16_t>(kPeak * 32768);
  return writers::sf2File({
      {"piano", 0, 0, kPianoHz, peak, 57},
      {"guitar", 24, 0, kGuitarHz, peak, 57},
      {"kit", 0, 128, kKitHz, peak, 57},
  });
}

// Polls until `done`, or a minute has passed: the worker makes synths on its own thread, which a
// busy machine may keep waiting for a long while.
template <class Done>
bool waitUntil(Done done) {
  // The deadline is taken once, so the minute counts from the first poll. The 5 ms sleep keeps the
  // loop from spinning. The result is false only when the deadline passes first.
  const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// A failed load is recorded as a test failure, but the engine is returned all the same.
std::unique_ptr<Engine::Impl> engineWithBank() {
  auto engine = std::make_unique<Engine::Impl>(kRate, 2);
  const writers::Bytes bytes = tinyBank();
  EXPECT_TRUE(engine->loadBank(kBank, bytes.data(), bytes.size()));
  return engine;
}

// A sampler of the tiny bank; with a bank loaded, once the worker has a synth ready for it.
std::unique_ptr<Instrument> sampler(Engine::Impl* engine, Quality quality = 2) {
  // The wait also ends when the engine finds no bank under the hash, as with the bank-less engine.
  // That case then goes on at once instead of waiting the full minute. A timeout is ignored, and
  // the sampler is made anyway.
  if (engine != nullptr) {
    waitUntil(
        [&] { return engine->readySynths(kBank) != 0 || engine->find(fnv1a(kBank)) == nullptr; });
  }
  // The engine pointer may be null. The created plugin is cast to Instrument and owned by the
  // returned pointer.
  const Context context{kRate, quality, engine, fnv1a(kBank)};
  return std::unique_ptr<Instrument>(static_cast<Instrument*>(kSamplerInfo.create(context)));
}

// Sends one note-on, renders 8192 frames and measures the left channel's frequency over frames
// 1024 to 8192, skipping the first 1024.
float pitchOf(Instrument& instrument, const MidiEvent& on) {
  instrument.midi(on);
  const Stereo out = render(instrument, 8192);
  return frequencyOf(out.left, 1024, 8192, kRate);
}

// A null engine and an engine with no bank must both give a sampler identical to kBasicInfo's
// instrument. With the voice limit at 8, ten notes leave both with 8 voices, and their stereo
// output is bit-equal. The basic instrument is set through kSamplerInfo's parameter names, so the
// two share them.
TEST(Sampler, without_a_synth_plays_exactly_the_basic_instrument) {
  auto engine = std::make_unique<Engine::Impl>(kRate, 2);  // no bank loaded
  for (Engine::Impl* e : {static_cast<Engine::Impl*>(nullptr), engine.get()}) {
    auto s = sampler(e);
    auto basic = make<Instrument>(kBasicInfo);
    for (Instrument* i : {s.get(), basic.get()}) {
      setParam(*i, kSamplerInfo, "voices", {8});
      setParam(*i, kSamplerInfo, "program", {25});
      for (int n = 0; n < 10; ++n) i->midi(noteOn(1, 50 + n));
    }
    EXPECT_EQ(s->voices(), basic->voices());
    EXPECT_EQ(s->voices(), 8);
    const Stereo a = render(*s, 2048), b = render(*basic, 2048);
    EXPECT_EQ(a.left, b.left);
    EXPECT_EQ(a.right, b.right);
    EXPECT_GT(peak(a.left, 0, 2048), 0.01f);
  }
}

// Key 57 plays the piano at its 300 Hz. Twelve keys up doubles it to 600 Hz and twelve down halves
// it to 150 Hz, each within 0.5% and with one voice sounding.
TEST(Sampler, plays_its_bank_at_the_pitch_of_each_key) {
  auto engine = engineWithBank();
  struct Case {
    int key;
    float hz;
  } cases[] = {{57, kPianoHz}, {69, 2 * kPianoHz}, {45, kPianoHz / 2}};
  for (const Case& c : cases) {
    auto s = sampler(engine.get());
    EXPECT_NEAR(pitchOf(*s, noteOn(1, c.key)), c.hz, c.hz * 0.005f) << "key " << c.key;
    EXPECT_EQ(s->voices(), 1) << "key " << c.key;
  }
}

// Controller 11 at 0 on the note's channel would leave it silent, so hearing a pitch shows the
// program parameter reset the controllers. Channels 1, 2 and 16 take program 25, the guitar;
// channel 10 stays on the kit.
TEST(Sampler, program_sets_every_channel_but_the_drums_and_resets_their_controllers) {
  auto engine = engineWithBank();
  struct Case {
    int channel;
    float hz;
  } cases[] = {{1, kGuitarHz}, {2, kGuitarHz}, {16, kGuitarHz}, {10, kKitHz}};
  for (const Case& c : cases) {
    auto s = sampler(engine.get());
    s->midi(controller(c.channel, 11, 0));  // silenced until the controllers are reset
    setParam(*s, kSamplerInfo, "program", {25});
    EXPECT_NEAR(pitchOf(*s, noteOn(c.channel, 57)), c.hz, c.hz * 0.005f) << "channel " << c.channel;
  }
}

// Program changes act per channel: program 24 on channel 1 gives the guitar, while program 0 on
// channel 10 still plays the kit. reset() between parts clears earlier notes. Program 0 on channel
// 1 then brings back the piano.
TEST(Sampler, a_program_change_on_channel_ten_takes_the_drum_bank) {
  auto engine = engineWithBank();
  auto s = sampler(engine.get());
  s->midi(program(1, 24));
  s->midi(program(10, 0));
  EXPECT_NEAR(pitchOf(*s, noteOn(1, 57)), kGuitarHz, kGuitarHz * 0.005f);
  s->reset();
  EXPECT_NEAR(pitchOf(*s, noteOn(10, 57)), kKitHz, kKitHz * 0.005f);
  s->reset();
  s->midi(program(10, 0));
  s->midi(program(1, 0));
  EXPECT_NEAR(pitchOf(*s, noteOn(1, 57)), kPianoHz, kPianoHz * 0.005f);
}

// At volume 127 and velocity 127, the peak over frames 2048 to 8192 must lie within 1 dB of 0.9 ×
// gain × 0.25 on both sides. That is 0.225 at gain 1, 0.1125 at 0.5 and 0.45 at 2. The pitch must
// stay at 300 Hz within 2 Hz.
TEST(Sampler, full_velocity_and_volume_peak_at_nine_tenths_of_gain_times_the_sample) {
  auto engine = engineWithBank();
  for (float gain : {1.0f, 0.5f, 2.0f}) {
    auto s = sampler(engine.get());
    setParam(*s, kSamplerInfo, "gain", {gain});
    s->midi(controller(1, 7, 127));
    s->midi(noteOn(1, 57, 127));
    const Stereo out = render(*s, 8192);
    const float expected = 0.9f * gain * kPeak;
    for (const std::vector<float>* side : {&out.left, &out.right}) {
      const float db = 20 * std::log10(peak(*side, 2048, 8192) / expected);
      EXPECT_LT(std::fabs(db), 1.0f) << "gain " << gain;
    }
    EXPECT_NEAR(frequencyOf(out.left, 1024, 8192, kRate), kPianoHz, 2) << "gain " << gain;
  }
}

// Every left frame of the half-gain instance equals the plain one's times 0.5, so gain changes
// neither envelope nor timing. The peak check keeps the comparison from passing on silence.
TEST(Sampler, gain_scales_only_the_level) {
  auto engine = engineWithBank();
  auto plain = sampler(engine.get()), half = sampler(engine.get());
  setParam(*half, kSamplerInfo, "gain", {0.5f});
  for (Instrument* i : {plain.get(), half.get()}) i->midi(noteOn(3, 60, 90));
  const Stereo a = render(*plain, 4096), b = render(*half, 4096);
  for (int f = 0; f < 4096; ++f) ASSERT_FLOAT_EQ(b.left[f], a.left[f] * 0.5f) << "frame " << f;
  EXPECT_GT(peak(a.left, 0, 4096), 0.05f);
}

// Seventeen notes with a voice limit of 64: only 16 sound at quality 0, and all 17 at qualities 1
// and 2. The count must hold after 256 frames are rendered too. Quality is changed after creation
// at the default 2.
TEST(Sampler, voices_are_capped_at_sixteen_at_the_lowest_quality) {
  auto engine = engineWithBank();
  struct Case {
    Quality quality;
    int sounding;
  } cases[] = {{0, 16}, {1, 17}, {2, 17}};
  for (const Case& c : cases) {
    auto s = sampler(engine.get());
    s->quality(c.quality);
    setParam(*s, kSamplerInfo, "voices", {64});
    for (int n = 0; n < 17; ++n) s->midi(noteOn(1, 40 + n));
    EXPECT_EQ(s->voices(), c.sounding) << "quality " << int(c.quality);
    render(*s, 256);
    EXPECT_EQ(s->voices(), c.sounding) << "quality " << int(c.quality);
  }
}

// One note ends by note-off and the other by a note-on of velocity 0; 8192 frames later no voice
// is left. After reset(), frames 128 to 1024 must be exactly silent; the first 128 frames are not
// checked.
TEST(Sampler, notes_end_and_reset_silences_at_once) {
  auto engine = engineWithBank();
  auto s = sampler(engine.get());
  s->midi(noteOn(1, 60));
  s->midi(noteOn(2, 64));
  render(*s, 1024);
  s->midi(noteOff(1, 60));
  s->midi(noteOn(2, 64, 0));
  render(*s, 8192);
  EXPECT_EQ(s->voices(), 0);
  s->midi(noteOn(1, 60));
  render(*s, 1024);
  s->reset();
  EXPECT_EQ(peak(render(*s, 1024).left, 128, 1024), 0.0f);
}

// ---- Through the engine ----

float enginePitch(Engine& engine, int key) {
  // The first render is kept only for its effect on the engine. The note is posted after it and
  // measured from frame 2048. The note-off is posted before returning, so the note is already
  // ended when the next call posts its own.
  std::vector<float> left(8192, 0.0f), right(8192, 0.0f);
  engine.render(left.data(), right.data(), 256);  // takes the graph
  const MidiEvent on = noteOn(1, key, 110);
  engine.post(&on, 1);
  std::fill(left.begin(), left.end(), 0.0f);
  engine.render(left.data(), right.data(), 8192);
  const MidiEvent off = noteOff(1, key);
  engine.post(&off, 1);
  return frequencyOf(left, 2048, 8192, kRate);
}

// One sampler strip that names the tiny bank by both text and hash. Each setup gets a serial,
// which the tests read back through engine.serial().
std::unique_ptr<Setup> samplerSetup(std::uint32_t serial) {
  auto setup = std::make_unique<Setup>();
  StripSetup& s = fixtures::addStrip(*setup, 1, "sampler");
  std::strcpy(s.bankName, kBank);
  s.bank = fnv1a(kBank);
  setup->serial = serial;
  return setup;
}

// True once the engine holds at least `ready` synths for the bank, or false after a minute.
bool waitFor(Engine& engine, int ready) {
  return waitUntil([&] { return engine.readySynths(kBank) >= ready; });
}

// Applied before the bank exists, the strip plays the basic instrument, more than 100 Hz away from
// the bank's 600 Hz at key 69. Loading the bank fills a stock of two. Applying serial 2 takes one
// up, so key 69 plays 600 Hz. After the worker refills, serial 3 leaves the stock at two, so no
// second synth is taken.
TEST(SamplerStock, a_strip_made_before_its_bank_takes_it_up_at_the_next_apply) {
  Engine engine(kRate, 2);
  engine.apply(*samplerSetup(1));
  EXPECT_GT(std::fabs(enginePitch(engine, 69) - 2 * kPianoHz), 100);  // the basic piano

  const writers::Bytes bytes = tinyBank();
  ASSERT_TRUE(engine.loadBank(kBank, bytes.data(), bytes.size()));
  EXPECT_EQ(engine.readySynths(kBank), 2);
  // The first apply had set the serial to 1; after the bank load it reads 0.
  EXPECT_EQ(engine.serial(), 0u);
  engine.apply(*samplerSetup(2));
  EXPECT_EQ(engine.serial(), 2u);
  EXPECT_NEAR(enginePitch(engine, 69), 2 * kPianoHz, 4);
  ASSERT_TRUE(waitFor(engine, 2));  // the worker refills the stock after the take
  // Re-applying keeps the instance that has its synth.
  engine.apply(*samplerSetup(3));
  EXPECT_EQ(engine.readySynths(kBank), 2);
}

// holdStock(true) keeps the stock at zero, so both applies fall back to the basic instrument while
// the serial still follows each setup. Releasing the hold lets the worker make one synth. The
// third apply then takes it up and plays the bank's 600 Hz.
TEST(SamplerStock, with_no_synth_ready_a_strip_plays_basic_until_the_worker_makes_one) {
  Engine engine(kRate, 2);
  const writers::Bytes bytes = tinyBank();
  ASSERT_TRUE(engine.loadBank(kBank, bytes.data(), bytes.size()));
  engine.holdStock(true);
  EXPECT_EQ(engine.readySynths(kBank), 0);
  engine.apply(*samplerSetup(1));
  EXPECT_GT(std::fabs(enginePitch(engine, 69) - 2 * kPianoHz), 100);
  engine.apply(*samplerSetup(2));  // still none ready: the same fallback plays on
  EXPECT_EQ(engine.serial(), 2u);

  engine.holdStock(false);
  ASSERT_TRUE(waitFor(engine, 1));
  EXPECT_EQ(engine.serial(), 0u);  // a synth arrived for a bank whose stock was empty
  engine.apply(*samplerSetup(3));
  EXPECT_NEAR(enginePitch(engine, 69), 2 * kPianoHz, 4);
}

}  // namespace
}  // namespace vk::sound
