// The sound engine rendering into buffers with fixture plugins: event timing, the mixer's
// routing, parameters and instance reuse, panic, quality adaptation, the mended faults of
// full rings and teardown, and the two threads at work together.
#include "engine/sound/engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/hash.h"
#include "engine/sound/setup.h"
#include "tests/support/sound_fixtures.h"
#include "tests/support/units.h"

namespace vk::sound {
namespace {

using fixtures::addEffect;
using fixtures::addStrip;
using fixtures::names;
using fixtures::numbers;

// Inside a test body `Setup` names the test's own (misspelt) hook.
using SoundSetup = Setup;

// Load clock that always reads 0, so every render measures zero time spent and adaptive quality
// has no load to react to.
double stillClock(void*) {
  return 0;
}

// A load clock that moves on by a fixed time at every reading, so each render measures the
// same load.
struct SteadyLoad {
  // Last reading returned; each call to read adds step first, so the first reading is step, not 0.
  double now = 0;
  // Time added per reading; the quality test sets it to load times the block's length, so the
  // measured load equals that factor.
  double step = 0;
  static double read(void* self) {
    auto* s = static_cast<SteadyLoad*>(self);
    s->now += s->step;
    return s->now;
  }
};

// Builds a three-byte channel message at a tick and a fraction of a tick; the default status 0x90
// is a note-on, 0x80 gives the note-offs used below, and target picks the strip.
MidiEvent note(std::uint32_t tick, std::uint16_t fraction, std::uint8_t pitch,
               std::uint8_t status = 0x90, std::uint16_t target = 0) {
  MidiEvent e;
  e.status = status;
  e.data1 = pitch;
  e.data2 = 100;
  e.length = 3;
  e.tick = tick;
  e.fraction = fraction;
  e.target = target;
  return e;
}

// The event the panic test posts to empty the schedule and reset plugins; only its status, length
// and target are set.
MidiEvent panicEvent() {
  MidiEvent e;
  e.status = 0xFF;
  e.length = 1;
  e.target = 0xFFFF;
  return e;
}

struct Rig {
  // Declared first, so the fixtures are installed before the engine is built and are destroyed
  // only after the engine, whose teardown destroys the plugin instances they count.
  fixtures::InstalledFixtures plugins;
  std::unique_ptr<Engine> engine = std::make_unique<Engine>(kRate, 2);
  std::unique_ptr<Setup> setup = std::make_unique<Setup>();
  std::vector<float> left, right;

  // Load stays at 0 unless a test feeds it, so the quality never moves by itself.
  Rig() { engine->setLoadClock(stillClock, nullptr); }

  // Zeroes both buffers before rendering, since the engine adds its output into whatever they hold
  // (see adds_into_the_buffers_and_glides_to_a_new_volume).
  void render(int frames) {
    left.assign(static_cast<std::size_t>(frames), 0);
    right.assign(static_cast<std::size_t>(frames), 0);
    engine->render(left.data(), right.data(), frames);
  }
  void post(const MidiEvent& e) { engine->post(&e, 1); }
  // A strip playing "tone" at `level`, for `entity`.
  StripSetup& tone(std::uint32_t entity, float level) {
    // addStrip appends the strip to the shared setup; the reference stays tied to that slot, so
    // callers may chain field changes onto it.
    StripSetup& s = addStrip(*setup, entity, "tone");
    s.params[s.paramCount++] = numbers(*setup, "level", {level});
    return s;
  }
};

// Collects the frame on which the tone fixture heard each event, in the order it heard them, for
// comparing against expected timings.
std::vector<std::uint64_t> framesHeard(const fixtures::Tone& tone) {
  std::vector<std::uint64_t> frames;
  for (const fixtures::Heard& h : tone.heard) frames.push_back(h.frame);
  return frames;
}

// ---- Timing ----

TEST(EngineRate, refuses_rates_outside_8000_to_192000_and_renders_nothing_there) {
  const struct {
    float rate;
    bool refused;
  } cases[] = {{0, true},         {-1, true},     {NAN, true},    {INFINITY, true},
               {-INFINITY, true}, {1e9f, true},   {7999, true},   {192001, true},
               {8000, false},     {44100, false}, {192000, false}};
  // Each rate gets fresh fixtures and a fresh engine, so a refused engine cannot inherit state
  // from an earlier case.
  for (const auto& c : cases) {
    fixtures::InstalledFixtures installed;
    Engine engine(c.rate, 2);
    engine.setLoadClock(stillClock, nullptr);
    EXPECT_EQ(engine.refused(), c.refused) << c.rate;
    auto setup = std::make_unique<SoundSetup>();
    StripSetup& s = addStrip(*setup, 1, "tone");
    s.params[s.paramCount++] = numbers(*setup, "level", {0.5f});
    engine.apply(*setup);
    engine.tick(1, 1);
    const MidiEvent on = note(1, 0, 60);
    engine.post(&on, 1);
    // Buffers start at 0.25 rather than 0, so a refused engine can be told apart by leaving every
    // sample untouched; 8000 and 192000 themselves are accepted.
    std::vector<float> left(4096, 0.25f), right(4096, 0.25f);
    engine.render(left.data(), right.data(), 4096);
    for (std::size_t f = 0; f < left.size(); ++f) {
      // Output must stay finite even at rates such as NaN or infinity, where any division by the
      // rate would otherwise spread NaN through the mix.
      ASSERT_TRUE(std::isfinite(left[f]) && std::isfinite(right[f])) << c.rate << " frame " << f;
      if (c.refused) {
        ASSERT_EQ(left[f], 0.25f) << c.rate << ": a refused engine adds nothing";
      }
    }
  }
}

TEST(EngineTiming, places_events_on_the_frame_their_tick_maps_to) {
  struct Event {
    std::uint32_t tick;
    std::uint16_t fraction;
  };
  struct Case {
    const char* what;
    int before;  // frames rendered before the step
    float rate;
    std::vector<Event> events;
    std::vector<std::uint64_t> expected;
  };
  // Worked numbers: one tick is 735 frames, so 1247 is 735 of lead plus 512 of latency; fraction
  // 32768 adds half a tick, 735 / 2 truncated to 367; at rate 2 ticks are 367.5 frames apart,
  // giving 1247, 1614 and 1982.
  const Case cases[] = {
      {"a tick's start, one tick of lead and the latency later", 0, 1, {{100, 0}}, {1247}},
      {"counted from the clock when the tick was taken", 300, 1, {{100, 0}}, {300 + 1247}},
      {"half a tick later for fraction 32768", 0, 1, {{100, 32768}}, {1247 + 367}},
      {"735 frames a tick", 0, 1, {{100, 0}, {101, 0}, {102, 0}}, {1247, 1982, 2717}},
      {"735 / rate at rate 2", 0, 2, {{100, 0}, {101, 0}, {102, 0}}, {1247, 1614, 1982}},
      {"at once while the rate is 0", 200, 0, {{100, 0}, {140, 0}}, {200, 200}},
      {"an earlier tick at once", 0, 1, {{90, 0}}, {0}},
  };
  for (const Case& c : cases) {
    Rig rig;
    rig.tone(1, 0);
    rig.engine->apply(*rig.setup);
    // Renders first so the engine's frame clock stands at 300 when the tick is taken; the expected
    // frame then shifts by those 300 frames.
    if (c.before > 0) rig.render(c.before);
    // Every case syncs to tick 100; the events' ticks are measured from it, and tick 90 lies in
    // the past so it plays at frame 0.
    rig.engine->tick(100, c.rate);
    for (const Event& e : c.events) rig.post(note(e.tick, e.fraction, 60));
    rig.render(4096);
    // Level 0 keeps the output silent, yet the fixture still records each event it hears, which is
    // all this test checks.
    ASSERT_EQ(rig.plugins.tones.size(), 1u) << c.what;
    EXPECT_EQ(framesHeard(*rig.plugins.tones[0]), c.expected) << c.what;
  }
}

TEST(EngineTiming, plays_events_at_once_before_the_first_tick_or_while_paused) {
  Rig rig;
  rig.tone(1, 0);
  rig.engine->apply(*rig.setup);
  rig.render(100);
  // Heard at frame 100, the start of the next block, since unsynced events are not scheduled
  // ahead.
  rig.post(note(5000, 0, 60));  // no tick yet: the clock is not synced
  rig.render(100);
  rig.engine->tick(10, 1);
  rig.render(2000);
  // Rate 0 counts as paused: the event for tick 20 plays at frame 2200, where rendering stands
  // (100 + 100 + 2000), not at its tick's time.
  rig.engine->tick(11, 0);  // paused
  rig.post(note(20, 0, 61));
  rig.render(100);
  EXPECT_EQ(framesHeard(*rig.plugins.tones[0]), (std::vector<std::uint64_t>{100, 2200}));
}

TEST(EngineTiming, keeps_posting_order_at_one_frame_and_time_order_across_frames) {
  Rig rig;
  rig.tone(1, 0);
  rig.engine->apply(*rig.setup);
  // Ticks 100 and 101 map to frames 735 apart; the three events for tick 100 share one frame, so
  // they keep the order they were posted in (2, 3, 4) and the later tick's note (1) comes last.
  rig.engine->tick(100, 1);
  rig.post(note(101, 0, 1));
  rig.post(note(100, 0, 2));
  rig.post(note(100, 0, 3));
  rig.post(note(100, 0, 4, 0x80));
  rig.render(4096);
  const auto& heard = rig.plugins.tones[0]->heard;
  ASSERT_EQ(heard.size(), 4u);
  const std::uint8_t order[] = {2, 3, 4, 1};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(heard[i].event.data1, order[i]) << i;
  // delivered counts each event handed to a plugin, here all four.
  EXPECT_EQ(rig.engine->stats().delivered, 4);
}

TEST(EngineTiming, tracks_a_steady_stream_of_ticks_without_drifting) {
  // The audio side renders in blocks of 1024 while ticks come every 735 frames: the events
  // of each tick still land 735 frames apart.
  Rig rig;
  rig.tone(1, 0);
  rig.engine->apply(*rig.setup);
  std::uint64_t rendered = 0;
  std::uint64_t stepped = 0;
  // Each tick advances the main side's notion of time by 735 frames, but rendering only catches up
  // in whole 1024-frame blocks, so a tick often arrives mid-block or several blocks late.
  for (std::uint32_t tick = 1; tick <= 600; ++tick) {
    rig.engine->tick(tick, 1);
    rig.post(note(tick, 0, 60));
    stepped += 735;
    // Only renders blocks fully covered by ticks already stepped, keeping the audio side from
    // running ahead of the clock.
    while (rendered + 1024 <= stepped) {
      rig.render(1024);
      rendered += 1024;
    }
  }
  const auto frames = framesHeard(*rig.plugins.tones[0]);
  // Fewer than 600 events are heard because the last ones are still scheduled ahead when rendering
  // stops.
  ASSERT_GT(frames.size(), 500u);
  for (std::size_t i = 1; i < frames.size(); ++i) {
    const auto gap = static_cast<std::int64_t>(frames[i] - frames[i - 1]);
    // A tolerance of 24 frames allows for the jitter of syncing to ticks that arrive at block
    // boundaries rather than exactly on time.
    ASSERT_NEAR(gap, 735, 24) << "event " << i;
  }
}

// ---- Posting ----

TEST(EnginePost, skips_internal_and_silent_events_and_keeps_room_for_note_offs) {
  Rig rig;
  rig.tone(1, 0);
  rig.engine->apply(*rig.setup);
  MidiEvent internal = note(0, 0, 60);
  // Internal and silent events are dropped at posting; only the live note, pitch 62, reaches the
  // instrument.
  internal.flags = kMidiInternal;
  MidiEvent silent = note(0, 0, 61);
  silent.flags = kMidiSilent;
  MidiEvent live = note(0, 0, 62);
  live.flags = kMidiLive;
  const MidiEvent batch[] = {internal, silent, live};
  rig.engine->post(batch, 3);
  // This render takes every posted event out of the ring, so the counting below starts from an
  // empty ring of 16384 entries.
  rig.render(64);
  ASSERT_EQ(rig.plugins.tones[0]->heard.size(), 1u);
  EXPECT_EQ(rig.plugins.tones[0]->heard[0].event.data1, 62);

  // Fill the ring with note-offs until fewer than 256 entries are free.
  const MidiEvent off = note(0, 0, 60, 0x80);
  // 16384 - 256 = 16128 note-offs leave exactly 256 free entries.
  for (int i = 0; i < 16384 - 256; ++i) rig.post(off);
  rig.post(note(0, 0, 60));  // 256 free: a note-on still fits
  EXPECT_EQ(rig.engine->stats().dropped, 0);
  // The first note-on took one entry, leaving 255, below the 256 a note-on needs, so this one is
  // dropped.
  rig.post(note(0, 0, 60));  // 255 free: it no longer does
  EXPECT_EQ(rig.engine->stats().dropped, 1);
  // Note-offs may use the reserve: these 255 fill the ring to its last entry without a drop, and
  // the next one has no room at all.
  for (int i = 0; i < 255; ++i) rig.post(off);  // note-offs do, to the last entry
  EXPECT_EQ(rig.engine->stats().dropped, 1);
  rig.post(off);
  EXPECT_EQ(rig.engine->stats().dropped, 2);
}

// ---- Mixer ----

struct MixCase {
  // Label printed with a failed expectation, telling which case failed.
  const char* what;
  // Fills the rig's setup for the case; apply and render happen in the shared loop below.
  std::function<void(Rig&)> build;
  // Expected samples at frame 599, after 600 frames, where any volume glide has settled.
  float left, right;
};

TEST(EngineMixer, routes_strips_buses_and_groups_with_their_gains) {
  // Pan expectations follow an equal-power law scaled by √2, so a centred strip plays at unity:
  // pan p gives left √((1 - p) / 2) · √2 and right √((1 + p) / 2) · √2; pan -0.5 gives √0.75 · √2
  // and √0.25 · √2.
  const float r2 = std::sqrt(2.0f);
  // Worked gains: a strip at 0.5 sending 0.5 to a bus at 0.5 gives 0.125; direct 0.25 plus a full
  // send 0.25 gives 0.5; group 1 at 0.25 gives 0.125, while an out-of-range group falls back to
  // group 0 at 0.5, giving 0.25; three gain effects of 0.5, 0.5 and -0.5 give -0.0625.
  const MixCase cases[] = {
      {"a default setup is silent", [](Rig&) {}, 0, 0},
      {"a centred strip", [](Rig& r) { r.tone(1, 0.5f); }, 0.5f, 0.5f},
      {"two strips add up",
       [](Rig& r) {
         r.tone(1, 0.25f);
         r.tone(2, 0.125f);
       },
       0.375f, 0.375f},
      {"the strip's volume", [](Rig& r) { r.tone(1, 0.5f).volume = 0.5f; }, 0.25f, 0.25f},
      {"panned hard right", [](Rig& r) { r.tone(1, 0.5f).pan = 1; }, 0, 0.5f * r2},
      {"panned half left", [](Rig& r) { r.tone(1, 0.5f).pan = -0.5f; },
       0.5f * std::sqrt(0.75f) * r2, 0.5f * std::sqrt(0.25f) * r2},
      {"a pan past the side counts as the side", [](Rig& r) { r.tone(1, 0.5f).pan = 3; }, 0,
       0.5f * r2},
      {"muted", [](Rig& r) { r.tone(1, 0.5f).mute = 1; }, 0, 0},
      {"no bus and not direct is silent", [](Rig& r) { r.tone(1, 0.5f).direct = 0; }, 0, 0},
      {"heard through its bus only",
       [](Rig& r) {
         StripSetup& s = r.tone(1, 0.5f);
         s.direct = 0;
         s.bus = 0;
         s.send = 0.5f;
         r.setup->busCount = 1;
         r.setup->buses[0].volume = 0.5f;
       },
       0.125f, 0.125f},
      {"heard twice, directly and through its bus",
       [](Rig& r) {
         StripSetup& s = r.tone(1, 0.25f);
         s.bus = 0;
         s.send = 1;
         r.setup->busCount = 1;
       },
       0.5f, 0.5f},
      {"a send to a bus that does not exist",
       [](Rig& r) {
         StripSetup& s = r.tone(1, 0.5f);
         s.direct = 0;
         s.bus = 3;
         s.send = 1;
         r.setup->busCount = 1;
       },
       0, 0},
      {"in its group",
       [](Rig& r) {
         r.tone(1, 0.5f).group = 1;
         r.setup->groupCount = 2;
         r.setup->groups[0].volume = 0.5f;
         r.setup->groups[1].volume = 0.25f;
       },
       0.125f, 0.125f},
      {"a group out of range is group 0",
       [](Rig& r) {
         r.tone(1, 0.5f).group = 5;
         r.setup->groupCount = 2;
         r.setup->groups[0].volume = 0.5f;
         r.setup->groups[1].volume = 0.25f;
       },
       0.25f, 0.25f},
      {"a bus feeds its group",
       [](Rig& r) {
         StripSetup& s = r.tone(1, 0.5f);
         s.direct = 0;
         s.bus = 0;
         s.send = 1;
         r.setup->busCount = 1;
         r.setup->buses[0].group = 1;
         r.setup->groupCount = 2;
         r.setup->groups[1].volume = 0.5f;
       },
       0.25f, 0.25f},
      {"effects of strip, bus and group in turn",
       [](Rig& r) {
         StripSetup& s = r.tone(1, 0.5f);
         EffectSetup& a = addEffect(s.effects, s.effectCount, 11, "gain");
         a.params[a.paramCount++] = numbers(*r.setup, "gain", {0.5f});
         s.direct = 0;
         s.bus = 0;
         s.send = 1;
         r.setup->busCount = 1;
         BusSetup& b = r.setup->buses[0];
         EffectSetup& e = addEffect(b.effects, b.effectCount, 12, "gain");
         e.params[e.paramCount++] = numbers(*r.setup, "gain", {0.5f});
         r.setup->groupCount = 1;
         GroupSetup& g = r.setup->groups[0];
         EffectSetup& f = addEffect(g.effects, g.effectCount, 13, "gain");
         f.params[f.paramCount++] = numbers(*r.setup, "gain", {-0.5f});
       },
       -0.0625f, -0.0625f},
      {"a bypassed effect is not run",
       [](Rig& r) {
         StripSetup& s = r.tone(1, 0.5f);
         EffectSetup& a = addEffect(s.effects, s.effectCount, 11, "gain");
         a.params[a.paramCount++] = numbers(*r.setup, "gain", {0});
         a.bypass = 1;
       },
       0.5f, 0.5f},
      {"an instrument in an effect slot leaves it empty",
       [](Rig& r) {
         StripSetup& s = r.tone(1, 0.5f);
         addEffect(s.effects, s.effectCount, 11, "tone");
         EffectSetup& a = addEffect(s.effects, s.effectCount, 12, "gain");
         a.params[a.paramCount++] = numbers(*r.setup, "gain", {0.5f});
       },
       0.25f, 0.25f},
      {"an effect named as instrument plays as the sampler",
       [](Rig& r) { addStrip(*r.setup, 1, "gain"); }, 0, 0},
      {"an unknown instrument plays as the sampler",
       [](Rig& r) { addStrip(*r.setup, 1, "theremin"); }, 0, 0},
  };
  for (const MixCase& c : cases) {
    Rig rig;
    c.build(rig);
    rig.engine->apply(*rig.setup);
    rig.render(600);
    // Checks the last frame only; a tolerance of 1e-6 still demands the exact mix.
    EXPECT_NEAR(rig.left[599], c.left, 1e-6) << c.what;
    EXPECT_NEAR(rig.right[599], c.right, 1e-6) << c.what;
    // Every tone instance must render all 600 frames, even when muted or routed nowhere.
    for (const fixtures::Tone* t : rig.plugins.tones) EXPECT_EQ(t->frames, 600u) << c.what;
  }
}

TEST(EngineMixer, renders_exact_silence_from_a_default_setup) {
  Rig rig;
  rig.engine->apply(*rig.setup);
  rig.render(2048);
  for (int i = 0; i < 2048; ++i) {
    ASSERT_EQ(rig.left[i], 0.0f);
    ASSERT_EQ(rig.right[i], 0.0f);
  }
  // An empty setup creates no strips and no voices.
  const Engine::Stats s = rig.engine->stats();
  EXPECT_EQ(s.strips, 0);
  EXPECT_EQ(s.voices, 0);
}

TEST(EngineMixer, adds_into_the_buffers_and_glides_to_a_new_volume) {
  Rig rig;
  rig.tone(1, 0.5f);
  rig.engine->apply(*rig.setup);
  rig.left.assign(64, 1);
  rig.right.assign(64, 1);
  // Buffers preset to 1 prove the engine adds its 0.5 to what is there rather than overwriting it.
  rig.engine->render(rig.left.data(), rig.right.data(), 64);
  EXPECT_FLOAT_EQ(rig.left[63], 1.5f);

  // The master volume glides rather than jumps: each frame moves 0.002 of the remaining distance,
  // so after 5000 frames the gain is about 0.998^5000, near 4.5e-5, below 1e-4.
  rig.engine->setVolume(0);
  rig.render(5000);
  EXPECT_NEAR(rig.left[0], 0.5f * 0.998f, 1e-6);  // 0.002 of the way a frame
  EXPECT_LT(rig.left[4999], 0.5f * 0.0001f);
  // Even at volume 0 the strip and its voice stay alive.
  EXPECT_EQ(rig.engine->stats().strips, 1);
  EXPECT_EQ(rig.engine->stats().voices, 1);
}

TEST(EngineMixer, sends_events_to_the_strip_they_target) {
  Rig rig;
  rig.tone(1, 0);
  rig.tone(2, 0);
  rig.engine->apply(*rig.setup);
  // Target 1 reaches the second strip and target 0 the first, as the heard pitches show: targets
  // are positions among the strips, not entity numbers.
  rig.post(note(0, 0, 10, 0x90, 1));
  rig.post(note(0, 0, 11, 0x90, 0));
  rig.post(note(0, 0, 12, 0x90, 2));  // no such strip
  rig.render(16);
  EXPECT_EQ(rig.plugins.tones[0]->heard.size(), 1u);
  EXPECT_EQ(rig.plugins.tones[0]->heard[0].event.data1, 11);
  EXPECT_EQ(rig.plugins.tones[1]->heard.size(), 1u);
  EXPECT_EQ(rig.plugins.tones[1]->heard[0].event.data1, 10);
  // The event for a missing strip still counts as delivered, though no plugin hears it.
  EXPECT_EQ(rig.engine->stats().delivered, 3);
}

// ---- Parameters and instances ----

TEST(EngineParams, reapplying_an_identical_setup_keeps_instances_and_sends_nothing) {
  Rig rig;
  for (std::uint32_t entity = 1; entity <= 2; ++entity) {
    StripSetup& s = rig.tone(entity, 0.1f);
    // Twenty values for one parameter, more than one chunk holds, so the engine must assemble
    // them.
    s.params[s.paramCount++] = numbers(*rig.setup, "many", std::vector<float>(20, 2));
    s.params[s.paramCount++] = names(*rig.setup, "shape", {"saw"});
    EffectSetup& e = addEffect(s.effects, s.effectCount, 100 + entity, "gain");
    e.params[e.paramCount++] = numbers(*rig.setup, "gain", {0.5f});
  }
  rig.setup->busCount = 1;
  BusSetup& b = rig.setup->buses[0];
  b.entity = 7;
  // The bus and group gains take no parameters, so they receive no sets at all.
  addEffect(b.effects, b.effectCount, 200, "gain");
  rig.setup->groupCount = 1;
  GroupSetup& g = rig.setup->groups[0];
  g.entity = 8;
  addEffect(g.effects, g.effectCount, 300, "gain");
  rig.setup->serial = 5;

  rig.engine->apply(*rig.setup);
  rig.render(256);
  EXPECT_EQ(rig.engine->serial(), 5u);
  // Six instances: two tones, one gain on each strip, one on the bus and one on the group.
  EXPECT_EQ(rig.plugins.made, 6);
  const std::vector<fixtures::Tone*> tones = rig.plugins.tones;
  const std::vector<fixtures::Gain*> gains = rig.plugins.gains;
  std::vector<std::size_t> sets;
  for (auto* t : tones) sets.push_back(t->sets.size());
  for (auto* e : gains) sets.push_back(e->sets.size());
  // Each tone gets one set per parameter given (level, many, shape), each strip gain one, the bus
  // and group gains none.
  EXPECT_EQ(sets, (std::vector<std::size_t>{3, 3, 1, 1, 0, 0}));

  // Reapplying the same setup must neither make instances nor send values again.
  for (int again = 0; again < 3; ++again) {
    rig.engine->apply(*rig.setup);
    rig.render(256);
  }
  EXPECT_EQ(rig.plugins.made, 6);
  // The same pointers prove the instances were kept rather than remade.
  EXPECT_EQ(rig.plugins.tones, tones);
  EXPECT_EQ(rig.plugins.gains, gains);
  std::vector<std::size_t> after;
  for (auto* t : tones) after.push_back(t->sets.size());
  for (auto* e : gains) after.push_back(e->sets.size());
  EXPECT_EQ(after, sets);

  // One changed value sends exactly that parameter, assembled whole from its chunks.
  rig.setup->strips[1].params[1] = numbers(*rig.setup, "many", std::vector<float>(20, 3));
  rig.engine->apply(*rig.setup);
  rig.render(256);
  ASSERT_EQ(tones[1]->sets.size(), 4u);
  EXPECT_EQ(tones[1]->sets[3].index, 1);
  EXPECT_EQ(tones[1]->sets[3].values, std::vector<float>(20, 3));
  EXPECT_EQ(tones[0]->sets.size(), 3u);

  // A parameter no longer given returns to its default.
  rig.setup->strips[1].paramCount = 2;
  rig.engine->apply(*rig.setup);
  rig.render(256);
  ASSERT_EQ(tones[1]->sets.size(), 5u);
  EXPECT_EQ(tones[1]->sets[4].index, 2);
  EXPECT_TRUE(tones[1]->sets[4].values.empty());
}

TEST(EngineParams, converts_values_for_new_and_playing_instances_alike) {
  std::vector<float> forty(40);
  // Values -3.5, -2.5 up to 35.5, so truncation to the first 32 shows exactly which ones were
  // kept.
  for (int i = 0; i < 40; ++i) forty[i] = static_cast<float>(i) - 3.5f;
  const std::vector<float> firstThirtyTwo(forty.begin(), forty.begin() + 32);
  struct Case {
    const char* what;
    std::function<ParamValue(SoundSetup&)> value;
    int index;
    std::vector<float> expected;  // empty: the parameter is not given at all
  };
  // Indices follow the tone's declared parameters: level 0, many 1, shape 2; choices "saw" and
  // "sine" sit at positions 2 and 0.
  const Case cases[] = {
      {"numbers in Q12", [](SoundSetup& s) { return numbers(s, "level", {-1.25f}); }, 0, {-1.25f}},
      {"40 values give 32", [&](SoundSetup& s) { return numbers(s, "many", forty); }, 1,
       firstThirtyTwo},
      {"choice names give positions",
       [](SoundSetup& s) {
         return names(s, "shape", {"saw", "sine"});
       },
       2,
       {2, 0}},
      {"a name matching no choice is ignored whole",
       [](SoundSetup& s) {
         return names(s, "shape", {"saw", "nope"});
       },
       2,
       {}},
      {"names for a parameter without choices give nothing",
       [](SoundSetup& s) { return names(s, "level", {"saw"}); },
       0,
       {}},
      {"numbers without data give zeros",
       [](SoundSetup&) {
         ParamValue v;
         v.name = fnv1a("many");
         v.count = 3;
         return v;
       },
       1,
       {0, 0, 0}},
      {"a value naming no parameter is ignored",
       [](SoundSetup& s) { return numbers(s, "missing", {1}); },
       0,
       {}},
  };
  for (const Case& c : cases) {
    // Each case runs twice: with the value in the first apply, and added to a strip already
    // playing; both must send the same converted set.
    for (int playing = 0; playing < 2; ++playing) {
      const std::string what = std::string(c.what) + (playing ? ", playing" : ", new");
      Rig rig;
      StripSetup& s = addStrip(*rig.setup, 1, "tone");
      // Only the first pass puts the value in before the instance exists.
      if (!playing) s.params[s.paramCount++] = c.value(*rig.setup);
      rig.engine->apply(*rig.setup);
      rig.render(16);
      if (playing) {
        // The same slot reference is written after the first apply, so the second apply sees the
        // value on a playing instance.
        s.params[s.paramCount++] = c.value(*rig.setup);
        rig.engine->apply(*rig.setup);
        rig.render(16);
      }
      ASSERT_EQ(rig.plugins.tones.size(), 1u) << what;
      const auto& sets = rig.plugins.tones[0]->sets;
      if (c.expected.empty()) {
        // An ignored or unknown value sends nothing, not even a reset.
        EXPECT_TRUE(sets.empty()) << what;
      } else {
        ASSERT_EQ(sets.size(), 1u) << what;
        EXPECT_EQ(sets[0].index, c.index) << what;
        EXPECT_EQ(sets[0].values, c.expected) << what;
      }
    }
  }
}

TEST(EngineParams, keys_instances_by_their_place_in_the_mixer) {
  Rig rig;
  // One tone and two gains, in effect slots 0 and 1.
  StripSetup& s = rig.tone(1, 0);
  addEffect(s.effects, s.effectCount, 10, "gain");
  addEffect(s.effects, s.effectCount, 11, "gain");
  rig.engine->apply(*rig.setup);
  rig.render(16);
  ASSERT_EQ(rig.plugins.made, 3);
  fixtures::Tone* first = rig.plugins.tones[0];

  // The same entity in another strip position keeps its instrument; the effects swapped
  // between slots are new instances, since a slot's position is part of its key.
  SoundSetup& next = *rig.setup;
  // Moves the strip to position 1 and puts a new strip with entity 2 at position 0.
  next.strips[1] = next.strips[0];
  next.strips[0] = StripSetup();
  next.strips[0].entity = 2;
  next.strips[0].instrument = fnv1a("tone");
  next.stripCount = 2;
  // Swaps the two effects between slots, which counts as new instances because slot position is
  // part of the key.
  std::swap(next.strips[1].effects[0], next.strips[1].effects[1]);
  rig.engine->apply(next);
  rig.render(16);
  // The second apply takes the old graph back from the audio side; the tick afterwards is where
  // the test expects retired instances to be destroyed, since destroyed is checked only after it.
  rig.engine->apply(next);  // hands the old graph back so its leftovers are freed
  rig.render(16);
  rig.engine->tick(1, 1);
  // Three new instances (the entity 2 tone and both gains) make six; the two old gains are
  // destroyed and the tone keeps its first instance.
  EXPECT_EQ(rig.plugins.made, 6);
  EXPECT_EQ(rig.plugins.destroyed, 2);
  ASSERT_EQ(rig.plugins.tones.size(), 2u);
  EXPECT_EQ(rig.plugins.tones[0], first);
}

TEST(EngineBanks, lists_the_banks_samplers_want_cut_to_31_characters) {
  Rig rig;
  StripSetup& a = addStrip(*rig.setup, 1, "sampler");
  std::strcpy(a.bankName, "generaluser-gs");
  a.bank = fnv1a("generaluser-gs");
  StripSetup& b = addStrip(*rig.setup, 2, "theremin");  // plays as the sampler
  // Fills all 32 bytes with no terminator, so the engine must bound the name itself and cut it to
  // 31 characters.
  std::memset(b.bankName, 'x', sizeof b.bankName);      // 32 characters, no NUL
  b.bank = 7;
  StripSetup& c = addStrip(*rig.setup, 3, "sampler");
  std::strcpy(c.bankName, "generaluser-gs");  // asked for once
  c.bank = a.bank;
  StripSetup& d = addStrip(*rig.setup, 4, "chip");  // not a sampler
  std::strcpy(d.bankName, "chip-bank");
  addStrip(*rig.setup, 5, "sampler");  // no bank named
  rig.engine->apply(*rig.setup);

  char wanted[4][32];
  // A limit of 0 writes nothing; a limit of 1 keeps only the first wanted bank.
  EXPECT_EQ(rig.engine->wantedBanks(wanted, 0), 0);
  EXPECT_EQ(rig.engine->wantedBanks(wanted, 1), 1);
  EXPECT_STREQ(wanted[0], "generaluser-gs");
  // Two banks: the shared name once, the 31 x's once; the chip strip is not a sampler and the
  // fifth names no bank.
  ASSERT_EQ(rig.engine->wantedBanks(wanted, 4), 2);
  EXPECT_EQ(std::string(wanted[1]), std::string(31, 'x'));
  EXPECT_FALSE(rig.engine->hasBank("generaluser-gs"));
  EXPECT_FALSE(rig.engine->hasBank(nullptr));

  // With no strips left nothing is wanted any more.
  rig.setup->stripCount = 0;
  rig.engine->apply(*rig.setup);
  EXPECT_EQ(rig.engine->wantedBanks(wanted, 4), 0);
}

// ---- Panic and quality ----

TEST(EnginePanic, empties_the_schedule_and_resets_every_plugin_and_the_limiter) {
  Rig rig;
  // Level 4 is about 4.5 times the limiter's ceiling of 10^(-1/20), about 0.891, so the limiter
  // must press the output down to it.
  StripSetup& s = rig.tone(1, 4);  // far above the limiter's ceiling
  addEffect(s.effects, s.effectCount, 10, "gain");
  s.bus = 0;
  s.send = 0;
  rig.setup->busCount = 1;
  addEffect(rig.setup->buses[0].effects, rig.setup->buses[0].effectCount, 20, "gain");
  rig.setup->groupCount = 1;
  addEffect(rig.setup->groups[0].effects, rig.setup->groups[0].effectCount, 30, "gain");
  rig.engine->apply(*rig.setup);
  rig.engine->tick(10, 1);
  // Tick 20 is ten ticks, 7350 frames, past the tick, well beyond the 4096 rendered, so the panic
  // still finds it scheduled.
  rig.post(note(20, 0, 60));  // due well after the panic
  rig.render(4096);
  // The limiter holds the output at its ceiling, within 2e-3.
  EXPECT_NEAR(rig.left[4095], std::pow(10.0f, -1.0f / 20), 2e-3);
  EXPECT_TRUE(rig.plugins.tones[0]->heard.empty());

  // Quiet again, a panic, and an event posted after it in the same step.
  rig.setup->strips[0].params[0] = numbers(*rig.setup, "level", {0.25f});
  rig.engine->apply(*rig.setup);
  rig.engine->tick(11, 1);
  // The panic and the next note are posted in one step; the note is posted after the panic, so it
  // must survive it.
  rig.post(panicEvent());
  rig.post(note(11, 0, 61));
  rig.render(1);
  // The limiter's gain is 1 again at once: without the reset it would still be near 0.22.
  EXPECT_FLOAT_EQ(rig.left[0], 0.25f);
  // Each instrument and every effect on strip, bus and group is reset exactly once.
  EXPECT_EQ(rig.plugins.tones[0]->resets, 1);
  for (const fixtures::Gain* g : rig.plugins.gains) EXPECT_EQ(g->resets, 1);
  rig.render(8192);
  const auto& heard = rig.plugins.tones[0]->heard;
  ASSERT_EQ(heard.size(), 1u);
  // The note for tick 20 was thrown away by the panic; only pitch 61 is heard.
  EXPECT_EQ(heard[0].event.data1, 61);
}

TEST(EngineQuality, falls_under_load_and_climbs_back_when_calm) {
  Rig rig;
  StripSetup& s = rig.tone(1, 0);
  addEffect(s.effects, s.effectCount, 10, "gain");
  rig.engine->apply(*rig.setup);
  SteadyLoad clock;
  rig.engine->setLoadClock(SteadyLoad::read, &clock);
  const int frames = 1024;
  // Length of a block in seconds; the clock advancing load times this per reading makes measured
  // load equal load.
  const double blockSeconds = frames / 44100.0;
  // At least about 2 seconds, 86 blocks, must pass between two drops in quality.
  const int hold = static_cast<int>(44100 * 2 / frames);
  // About 5 seconds of calm, 215 blocks, must pass before each climb.
  const int calm = static_cast<int>(44100 * 5 / frames);

  // Returns the block numbers at which the level changed, and the levels reached.
  auto run = [&](double load, int blocks, std::vector<int>& at, std::vector<int>& levels) {
    clock.step = load * blockSeconds;
    // Records only changes, so a run that keeps the level adds nothing.
    Quality was = rig.engine->stats().quality;
    for (int b = 0; b < blocks; ++b) {
      rig.render(frames);
      const Quality now = rig.engine->stats().quality;
      if (now != was) {
        at.push_back(b);
        levels.push_back(now);
        was = now;
      }
    }
  };

  std::vector<int> at, levels;
  run(1.0, 400, at, levels);
  // Full load drops the quality twice, to 1 and then 0, with at least the hold between the drops.
  ASSERT_EQ(levels, (std::vector<int>{1, 0}));
  EXPECT_GE(at[1] - at[0], hold);
  EXPECT_NEAR(rig.engine->stats().load, 1.0f, 1e-3);

  // Instruments and effects are told each step.
  EXPECT_EQ(rig.plugins.tones[0]->qualities.back(), 0);
  // Effects are told each new level in turn, so the gain saw 1 and then 0.
  EXPECT_EQ(rig.plugins.gains[0]->qualities, (std::vector<Quality>{1, 0}));

  at.clear();
  levels.clear();
  run(0.1, 1200, at, levels);
  // Light load climbs back one level at a time, each after the calm time.
  ASSERT_EQ(levels, (std::vector<int>{1, 2}));
  EXPECT_GE(at[0], calm);
  EXPECT_GE(at[1] - at[0], calm);

  // Never above the ceiling: lowered at once, then held there.
  rig.engine->setQuality(1);
  EXPECT_EQ(rig.engine->stats().quality, 1);
  at.clear();
  levels.clear();
  run(0.1, 800, at, levels);
  EXPECT_TRUE(levels.empty());

  // Not adaptive: load no longer matters.
  rig.engine->setAdaptive(false);
  run(1.0, 300, at, levels);
  EXPECT_TRUE(levels.empty());
}

TEST(EngineQuality, gives_new_instruments_the_current_level) {
  Rig rig;
  rig.engine->setQuality(1);
  rig.tone(1, 0);
  rig.engine->apply(*rig.setup);
  rig.render(16);
  EXPECT_EQ(rig.plugins.tones[0]->context.quality, 1);
  // A new instrument is told the current level once on arrival, and sees it in its context too.
  EXPECT_EQ(rig.plugins.tones[0]->qualities, (std::vector<Quality>{1}));  // told on arrival
}

// ---- Faults mended ----

TEST(EngineFaults, frees_every_graph_and_plugin_once_whatever_the_rings_hold) {
  // Each case leaves the engine in another state before it is destroyed; AddressSanitizer
  // tells a graph freed twice or never.
  struct Case {
    const char* what;
    std::function<void(Rig&)> steps;
  };
  // Each call replaces the setup's strips with one new tone, so every apply builds a new graph
  // with a new instrument.
  auto apply = [](Rig& r, std::uint32_t entity) {
    r.setup->stripCount = 0;
    r.tone(entity, 0);
    r.engine->apply(*r.setup);
  };
  // The cases leave graphs posted but not taken, taken but not handed back, or handed back and
  // collected.
  const Case cases[] = {
      {"nothing applied", [](Rig&) {}},
      {"applied, never rendered",
       [&](Rig& r) {
         apply(r, 1);
         apply(r, 2);
       }},
      {"the audio side took the last graph",
       [&](Rig& r) {
         apply(r, 1);
         r.render(8);
         apply(r, 2);
         r.render(8);
       }},
      {"graphs in both rings",
       [&](Rig& r) {
         apply(r, 1);
         r.render(8);
         apply(r, 2);
         apply(r, 3);
         r.render(8);
         apply(r, 4);
       }},
      {"graphs handed back and collected",
       [&](Rig& r) {
         for (std::uint32_t e = 1; e < 10; ++e) {
           apply(r, e);
           r.render(8);
         }
         // The tick after rendering is where the collection of handed-back graphs is expected to
         // happen.
         r.engine->tick(1, 1);
       }},
  };
  for (const Case& c : cases) {
    Rig rig;
    c.steps(rig);
    const int made = rig.plugins.made;
    // Destroying the engine must free every instance it made, whatever graph state the case left.
    rig.engine.reset();
    EXPECT_EQ(rig.plugins.destroyed, made) << c.what;
  }
}

TEST(EngineFaults, an_apply_that_finds_the_ring_full_keeps_the_playing_instances) {
  Rig rig;
  rig.tone(1, 0.25f);
  rig.setup->serial = 1;
  rig.engine->apply(*rig.setup);
  rig.render(64);
  fixtures::Tone* playing = rig.plugins.tones[0];

  // Fill the ring, then apply a setup without that strip: it cannot be posted.
  const MidiEvent off = note(0, 0, 60, 0x80);
  // The earlier render emptied the ring, so 16384 note-offs fill it completely.
  for (int i = 0; i < 16384; ++i) rig.post(off);
  const int droppedBefore = rig.engine->stats().dropped;
  SoundSetup empty;
  empty.serial = 2;
  // The graph for the empty setup has no room in the ring: it counts as dropped and the serial
  // stays at 1.
  rig.engine->apply(empty);
  EXPECT_EQ(rig.engine->stats().dropped, droppedBefore + 1);
  EXPECT_EQ(rig.engine->serial(), 1u);

  rig.render(64);
  // The old instrument still plays at 0.25, since the failed apply did not retire it.
  EXPECT_FLOAT_EQ(rig.left[63], 0.25f);  // still the old graph
  rig.setup->serial = 3;
  rig.engine->apply(*rig.setup);
  rig.render(64);
  rig.engine->apply(*rig.setup);
  rig.render(64);
  rig.engine->tick(1, 1);
  EXPECT_EQ(rig.engine->serial(), 3u);
  // Reapplying the original setup reuses the playing tone: no instance was made beyond the first.
  EXPECT_EQ(rig.plugins.made, 1);
  ASSERT_EQ(rig.plugins.tones.size(), 1u);
  EXPECT_EQ(rig.plugins.tones[0], playing);
  EXPECT_FLOAT_EQ(rig.left[63], 0.25f);
}

TEST(EngineFaults, a_parameter_lost_to_a_full_ring_is_sent_again) {
  Rig rig;
  rig.tone(1, 0.25f);
  rig.engine->apply(*rig.setup);
  rig.render(64);
  const MidiEvent off = note(0, 0, 60, 0x80);
  for (int i = 0; i < 16384; ++i) rig.post(off);
  rig.setup->strips[0].params[0] = numbers(*rig.setup, "level", {0.5f});
  // With the ring full, the new level and the graph are both lost; rendering drains the ring, and
  // the next apply sends the level again because it was never delivered.
  rig.engine->apply(*rig.setup);  // neither the value nor the graph fits
  rig.render(64);
  rig.engine->apply(*rig.setup);
  rig.render(64);
  EXPECT_FLOAT_EQ(rig.left[63], 0.5f);
}

TEST(EngineFaults, posts_no_more_than_48_graphs_before_they_come_back) {
  Rig rig;
  // At most 48 graphs may be outstanding; the 49th is dropped and the serial stops at 48.
  for (std::uint32_t serial = 1; serial <= 49; ++serial) {
    rig.setup->serial = serial;
    rig.engine->apply(*rig.setup);
  }
  EXPECT_EQ(rig.engine->serial(), 48u);
  EXPECT_EQ(rig.engine->stats().dropped, 1);
  // Rendering takes the posted graphs, freeing room for more.
  rig.render(16);
  rig.setup->serial = 50;
  rig.engine->apply(*rig.setup);
  EXPECT_EQ(rig.engine->serial(), 50u);
  // With a render after each apply, graphs return as fast as they are sent and none is dropped.
  for (std::uint32_t serial = 51; serial <= 200; ++serial) {
    rig.setup->serial = serial;
    rig.engine->apply(*rig.setup);
    rig.render(16);
  }
  EXPECT_EQ(rig.engine->serial(), 200u);
  EXPECT_EQ(rig.engine->stats().dropped, 1);
}

// ---- Two threads ----

TEST(EngineThreads, main_and_audio_sides_run_together) {
  Rig rig;
  std::atomic<bool> stop{false};
  std::atomic<int> blocks{0};
  // The audio thread renders blocks of 512 continually while the main thread applies, ticks and
  // posts.
  std::thread audio([&] {
    std::vector<float> l(512), r(512);
    while (!stop.load()) {
      rig.engine->render(l.data(), r.data(), 512);
      blocks.fetch_add(1);
    }
  });

  int posted = 0;
  for (std::uint32_t step = 1; step <= 600; ++step) {
    rig.setup->stripCount = 0;
    // Resets the setup's value pool along with its strips, so each step's setup is built afresh.
    rig.setup->poolUsed = 0;
    // Strips come and go, so instances are made, retired and freed while audio runs.
    for (std::uint32_t e = 1; e <= 1 + step % 4; ++e) {
      // Entities e + step % 3 with e up to 4 give between one and four strips whose entities shift
      // between steps, so instances are kept, made and retired.
      StripSetup& s = rig.tone(e + step % 3, 0.01f * static_cast<float>(step % 5));
      addEffect(s.effects, s.effectCount, 10 + e, "gain");
    }
    rig.setup->serial = step;
    rig.engine->apply(*rig.setup);
    rig.engine->tick(step, 1);
    for (int n = 0; n < 8; ++n) {
      // Eight notes per step, spread through the tick by fractions 0 to 56000 and alternating
      // between targets 0 and 1.
      rig.post(note(step, static_cast<std::uint16_t>(n * 8000), 60, 0x90,
                    static_cast<std::uint16_t>(n % 2)));
      ++posted;
    }
    rig.engine->setVolume(0.5f + 0.1f * static_cast<float>(step % 3));
    if (step % 50 == 0) {
      const Engine::Stats s = rig.engine->stats();
      // Never more than four strips, the most a step applies.
      EXPECT_LE(s.strips, 4);
    }
  }
  // Let the audio side take everything posted and play it out.
  const int target = blocks.load() + 200;
  while (blocks.load() < target) std::this_thread::yield();
  // Stops only after 200 more blocks have rendered, so everything posted has had time to play.
  stop.store(true);
  audio.join();

  // Every event is delivered unless something was dropped (graphs count there too).
  const Engine::Stats s = rig.engine->stats();
  EXPECT_GT(s.delivered, 0);
  EXPECT_LE(s.delivered, posted);
  // Graphs dropped count in dropped too, so delivered plus dropped may exceed the events posted
  // but never fall short of them.
  EXPECT_GE(s.delivered + s.dropped, posted);
  const int made = rig.plugins.made;
  EXPECT_GT(made, 0);
  rig.engine.reset();
  // After both threads stop, destroying the engine frees every instance made.
  EXPECT_EQ(rig.plugins.destroyed, made);
}

}  // namespace
}  // namespace vk::sound
