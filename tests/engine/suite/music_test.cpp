// The suite's music: collecting the heard scene's MIDI into the synth and MIDI-out queues,
// resets when the scene changes, the queues' limits, MIDI clock, live input, the transport,
// the synth's questions, the notes record and the MIDI host that forwards to the suite.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include <string>
#include <vector>

#include "engine/core/hash.h"
#include "engine/sound/mixer_description.h"
#include "engine/sound/sequence.h"
#include "engine/sound/setup.h"
#include "engine/suite/suite.h"
#include "shells/desktop/midi/midi_host.h"
#include "tests/engine/suite/suite_fixture.h"
#include "tests/support/scenes.h"

namespace {

using fixtures::Bytes;
using fixtures::Screen;
using vk::Suite;
using vk::u32;
using vk::u8;
using vk::sound::MidiEvent;
using writers::nums;
using writers::text;

// A sent scene of that id with one sequence playing the notes.
Bytes musicScene(const char* notes, Bytes more = {}, const char* id = "sent") {
  // Wraps the notes in one "sequence" entity. Extra properties are passed in through more.
  return writers::writeScene({{"seq", "sequence", "", text("notes", notes, more)}}, vk::fnv1a(id));
}

struct Showing : Screen {
  explicit Showing(const Bytes& scene) {
    EXPECT_TRUE(start());
    EXPECT_EQ(receive(scene).result, 0);
  }
  std::vector<MidiEvent> synth() {
    // synth() and ports() drain their queues, up to the full size of each.
    std::vector<MidiEvent> out(Suite::kSynthQueue);
    out.resize(suite->music(out.data(), static_cast<int>(out.size())));
    return out;
  }
  std::vector<MidiEvent> ports() {
    std::vector<MidiEvent> out(Suite::kMidiOutQueue);
    out.resize(suite->midiOut(out.data(), static_cast<int>(out.size())));
    return out;
  }
};

MidiEvent event(u8 status, u8 data1, u8 data2, u32 tick, vk::u16 fraction = 0) {
  MidiEvent e;
  e.status = status;
  e.data1 = data1;
  e.data2 = data2;
  e.length = 3;
  e.tick = tick;
  e.fraction = fraction;
  return e;
}

std::vector<u8> statuses(const std::vector<MidiEvent>& events) {
  std::vector<u8> out;
  for (const MidiEvent& e : events) out.push_back(e.status);
  return out;
}

// The reset is one synth event with status 0xFF aimed at every target (0xFFFF) and no track. The
// ports get 16 controller-123 events, one per channel 0 to 15, all at the same tick.
void expectReset(const std::vector<MidiEvent>& synth, const std::vector<MidiEvent>& ports,
                 u32 tick) {
  ASSERT_FALSE(synth.empty());
  EXPECT_EQ(synth[0].status, 0xFF);
  EXPECT_EQ(synth[0].length, 1);
  EXPECT_EQ(synth[0].target, 0xFFFF);
  EXPECT_EQ(synth[0].track, vk::sound::kNoTrack);
  EXPECT_EQ(synth[0].tick, tick);
  ASSERT_GE(ports.size(), 16u);
  for (int c = 0; c < 16; ++c) {
    EXPECT_EQ(ports[c].status, 0xB0 + c);
    EXPECT_EQ(ports[c].data1, 123);
    EXPECT_EQ(ports[c].data2, 0);
    EXPECT_EQ(ports[c].length, 3);
    EXPECT_EQ(ports[c].target, 0);
    EXPECT_EQ(ports[c].tick, tick);
  }
}

// After 40 steps the reset carries tick 1, the first tick played. The scene's note-ons come after
// it in both queues.
TEST(SuiteMusic, a_new_scene_first_resets_the_synth_and_hushes_every_port_channel) {
  Showing screen(musicScene("C:4 D:4 E:4"));
  screen.step(40);
  std::vector<MidiEvent> synth = screen.synth();
  std::vector<MidiEvent> ports = screen.ports();
  expectReset(synth, ports, 1);
  // The scene's notes follow, to both.
  auto on = [](const MidiEvent& e) { return (e.status & 0xF0) == 0x90 && e.data2 != 0; };
  EXPECT_TRUE(std::any_of(synth.begin() + 1, synth.end(), on));
  EXPECT_TRUE(std::any_of(ports.begin() + 16, ports.end(), on));

  // Another scene: the reset comes at its own tick, before any of its events.
  ASSERT_EQ(screen.receive(musicScene("G:4", {}, "other")).result, 0);
  screen.step(3);
  synth = screen.synth();
  ports = screen.ports();
  // After 3 steps of the new scene, tick - 2 is the first tick it played.
  expectReset(synth, ports, screen.suite->openScene.tick - 2);
  EXPECT_TRUE(std::any_of(synth.begin() + 1, synth.end(), on));
}

// collectMusic moves the heard scene's events into the queues and empties the scene's list. The
// events are sorted by tick, then by fraction.
TEST(SuiteMusic, collects_in_time_order_with_note_offs_first_at_the_same_instant) {
  fixtures::Scene scene;
  ASSERT_TRUE(scene.load(std::vector<writers::EntityRow>{}));
  vk::Space& s = *scene.space;
  auto suite = std::make_unique<Suite>();
  suite->lastHeard = &s;
  const MidiEvent queued[] = {
      event(0x90, 60, 100, 10, 5),  // struck again in the same instant as ...
      event(0x90, 60, 0, 10, 5),    // ... this note-off, queued after it
      event(0xB0, 7, 90, 10, 5),      event(0x80, 62, 0, 10, 5),
      event(0x90, 64, 90, 9, 0xFFFF), event(0x90, 65, 90, 10, 4),
  };
  for (const MidiEvent& e : queued) s.midi[s.midiCount++] = e;
  suite->collectMusic(s);
  EXPECT_EQ(s.midiCount, 0);
  std::vector<MidiEvent> got(8);
  got.resize(suite->music(got.data(), 8));
  std::vector<int> keys;
  for (const MidiEvent& e : got) keys.push_back(e.data1 * 1000 + e.data2);
  // Tick 9 comes first, then tick 10 fraction 4. At tick 10 fraction 5, the two note-offs come
  // first: the zero-velocity note-on and the 0x80. The note-on and the controller follow in the
  // order they were queued.
  EXPECT_EQ(keys, (std::vector<int>{64090, 65090, 60000, 62000, 60100, 7090}));
}

// 2560 note-ons are collected, then 2560 controllers, each marked by a running fraction. The synth
// queue fills up, but note-ons stop at kSynthNoteOns, so the last one kept is controller 2560 +
// 511.
TEST(SuiteMusic, the_synth_queue_refuses_note_ons_first_and_ports_drop_their_oldest) {
  fixtures::Scene scene;
  ASSERT_TRUE(scene.load(std::vector<writers::EntityRow>{}));
  vk::Space& s = *scene.space;
  auto suite = std::make_unique<Suite>();
  suite->lastHeard = &s;
  // Five ticks of 512 note-ons, then five of 512 controllers.
  int sent = 0;
  for (u8 status : {0x90, 0xB0}) {
    for (int round = 0; round < 5; ++round) {
      for (int i = 0; i < vk::Space::kMaxMidi; ++i) {
        MidiEvent e = event(status, static_cast<u8>(sent % 128), 1, 0);
        e.fraction = static_cast<vk::u16>(sent++);
        s.midi[s.midiCount++] = e;
      }
      suite->collectMusic(s);
    }
  }
  EXPECT_EQ(suite->synthCount, Suite::kSynthQueue);
  std::vector<MidiEvent> synth(Suite::kSynthQueue + 1);
  synth.resize(suite->music(synth.data(), static_cast<int>(synth.size())));
  ASSERT_EQ(synth.size(), static_cast<size_t>(Suite::kSynthQueue));
  int noteOns = 0;
  for (const MidiEvent& e : synth) noteOns += e.status == 0x90 ? 1 : 0;
  EXPECT_EQ(noteOns, Suite::kSynthNoteOns);
  EXPECT_EQ(synth.back().fraction, static_cast<vk::u16>(2560 + 511));

  // The ports keep the newest 1024, in order.
  std::vector<MidiEvent> ports(Suite::kMidiOutQueue);
  ASSERT_EQ(suite->midiOut(ports.data(), Suite::kMidiOutQueue), Suite::kMidiOutQueue);
  // With sent at 5120, the ports keep fractions 4096 through 5119.
  EXPECT_EQ(ports.front().fraction, sent - Suite::kMidiOutQueue);
  EXPECT_EQ(ports.back().fraction, sent - 1);
  // A second drain finds the queue empty.
  EXPECT_EQ(suite->midiOut(ports.data(), 1), 0);
}

// The clock messages the ports received, without the reset's controllers.
std::vector<MidiEvent> clockOf(Suite& suite) {
  std::vector<MidiEvent> out(Suite::kMidiOutQueue);
  out.resize(suite.midiOut(out.data(), Suite::kMidiOutQueue));
  std::vector<MidiEvent> clock;
  for (const MidiEvent& e : out) {
    if (e.status >= 0xF0) clock.push_back(e);
  }
  return clock;
}

// The first collect sends Song Position 0 and Start, both at s.tick. Nothing more follows while
// the position stays 0, up to tick 60.
TEST(SuiteMusic, leads_midi_clock_at_24_a_quarter_and_restarts_it_after_a_jump) {
  fixtures::Scene scene{8 << 20, 1 << 16};
  ASSERT_TRUE(scene.load(std::vector<writers::EntityRow>{
      {"seq", "sequence", "",
       text("notes", "C:1 C:1 C:1 C:1", nums("loop", {vk::kOne}, nums("begin", {vk::kOne})))}}));
  vk::Space& s = *scene.space;
  auto suite = std::make_unique<Suite>();
  suite->midiClock = 1;
  // Until the sequence begins its position is 0: Song Position 0 and Start, then nothing.
  scene.step();
  suite->collectMusic(s);
  std::vector<MidiEvent> clock = clockOf(*suite);
  ASSERT_EQ(clock.size(), 2u);
  EXPECT_EQ(clock[0].status, 0xF2);
  EXPECT_EQ(clock[0].data1, 0);
  EXPECT_EQ(clock[0].data2, 0);
  EXPECT_EQ(clock[0].length, 3);
  EXPECT_EQ(clock[1].status, 0xFA);
  EXPECT_EQ(clock[1].length, 1);
  EXPECT_EQ(clock[1].tick, s.tick);
  while (s.tick < 60) {
    scene.step();
    suite->collectMusic(s);
    EXPECT_TRUE(clockOf(*suite).empty()) << s.tick;
  }
  // A second at 120 a minute: 48 timing clocks and nothing else.
  int timing = 0;
  // At 120 a minute, 60 ticks are 2 quarters. With 24 clocks a quarter that makes 48 timing
  // clocks, each stamped with the tick it was collected at.
  for (int i = 0; i < 60; ++i) {
    scene.step();
    suite->collectMusic(s);
    for (const MidiEvent& e : clockOf(*suite)) {
      EXPECT_EQ(e.status, 0xF8);
      EXPECT_EQ(e.tick, s.tick);
      timing += 1;
    }
  }
  EXPECT_EQ(timing, 48);
  // Jumping ahead by more than four beats sends where the music is and Continue.
  s.tick += 100;
  suite->collectMusic(s);
  clock = clockOf(*suite);
  u32 beat = 0, us = 0, end = 0;
  u8 beats = 0, value = 0;
  bool loop = false;
  ASSERT_TRUE(vk::music::position(s, beat, us, beats, value, end, loop));
  ASSERT_EQ(clock.size(), 2u);
  EXPECT_EQ(clock[0].status, 0xF2);
  // There are 240 beat units to a sixteenth, so Song Position sends beat / 240, cut to its low 7
  // bits. lastClock counts clocks as beat / 40, which is 24 to a 960-unit quarter.
  EXPECT_EQ(clock[0].data1, (beat / 240) & 0x7F);
  EXPECT_EQ(clock[1].status, 0xFB);
  EXPECT_EQ(suite->lastClock, beat / 40);
}

// With the timeline on and playing, a seek resets both queues and strikes the held note again. A
// pause sends the reset alone.
TEST(SuiteMusic, a_seek_or_a_pause_of_the_timeline_resets_both_and_restrikes_while_playing) {
  Showing screen(musicScene("C:1 E:1"));
  screen.step(40);
  Suite& s = *screen.suite;
  s.timelineOn = 1;
  s.timelinePlaying = 1;
  (void)screen.synth();
  (void)screen.ports();
  EXPECT_TRUE(screen.synth().empty()) << "nothing changed since the last call";

  // A seek: a reset at the scene's tick, then the held note struck again, to both.
  s.seekCount += 1;
  std::vector<MidiEvent> synth = screen.synth();
  std::vector<MidiEvent> ports = screen.ports();
  expectReset(synth, ports, s.openScene.tick);
  auto held = [](const MidiEvent& e) { return e.status == 0x90 && e.data2 != 0; };
  EXPECT_EQ(std::count_if(synth.begin(), synth.end(), held), 1);
  EXPECT_EQ(std::count_if(ports.begin(), ports.end(), held), 1);
  EXPECT_EQ(s.openScene.midiCount, 0);

  // A pause: the reset alone.
  s.timelinePlaying = 0;
  synth = screen.synth();
  ports = screen.ports();
  expectReset(synth, ports, s.openScene.tick);
  EXPECT_EQ(synth.size(), 1u);
  EXPECT_EQ(ports.size(), 16u);
  EXPECT_EQ(s.musicRate(), 0);
}

// Receiving a scene after timeline() turns the timeline on. Once it is paused, the next step sends
// Stop (0xFC) once and marks the clock stopped; the step after that sends nothing.
TEST(SuiteMusic, stops_the_clock_it_leads_while_the_timeline_is_paused) {
  Showing screen(musicScene("C:4 E:4"));
  Suite& s = *screen.suite;
  std::vector<vk::u8> memory(8u << 20);
  ASSERT_TRUE(s.timeline(memory.data(), memory.size()));
  ASSERT_EQ(screen.receive(musicScene("C:4 E:4", {}, "timed")).result, 0);
  ASSERT_EQ(s.timelineOn, 1);
  s.midiClock = 1;
  screen.step(3);
  EXPECT_EQ(s.clockRunning, 1);
  (void)screen.ports();
  s.play(false);
  screen.step();
  EXPECT_EQ(statuses(screen.ports()), std::vector<u8>{0xFC});
  EXPECT_EQ(s.clockRunning, 0);
  screen.step();
  EXPECT_TRUE(screen.ports().empty());
}

// At 90 a minute, a quarter lasts 60,000,000 / 90, or 666666 µs. sixteenths is beat / 240, and the
// meter is taken from the sequence.
TEST(SuiteMusic, gives_the_transport_of_the_playing_sequence_or_the_defaults) {
  Showing screen(musicScene(
      "C:4 D:4", nums("tempo", {90 * vk::kOne}, nums("meter", {3 * vk::kOne, 4 * vk::kOne}))));
  screen.step(61);
  const vk::Transport t = screen.suite->transport();
  u32 beat = 0, us = 0, end = 0;
  u8 beats = 0, value = 0;
  bool loop = false;
  ASSERT_TRUE(vk::music::position(screen.suite->openScene, beat, us, beats, value, end, loop));
  EXPECT_EQ(t.playing, 1);
  EXPECT_EQ(t.rate, 256);
  EXPECT_EQ(t.tick, screen.suite->openScene.tick);
  EXPECT_EQ(t.microsecondsPerQuarter, 666666u);
  EXPECT_EQ(t.sixteenths, beat / 240);
  EXPECT_GT(t.sixteenths, 0u);
  EXPECT_EQ(t.meterBeats, 3);
  EXPECT_EQ(t.meterValue, 4);
  EXPECT_EQ(t.endTick, end);
  EXPECT_NE(t.endTick, 0u);

  // A scene with no sequence still reports playing and its tick. Everything else takes the
  // defaults, with a 4/4 meter and 0 sixteenths.
  Showing quiet(writers::writeScene({}, vk::fnv1a("sent")));
  quiet.step(5);
  const vk::Transport d = quiet.suite->transport();
  const vk::Transport defaults;
  EXPECT_EQ(d.playing, 1);
  EXPECT_EQ(d.tick, quiet.suite->openScene.tick);
  EXPECT_EQ(d.endTick, defaults.endTick);
  EXPECT_EQ(d.microsecondsPerQuarter, defaults.microsecondsPerQuarter);
  EXPECT_EQ(d.sixteenths, 0u);
  EXPECT_EQ(d.meterBeats, 4);
  EXPECT_EQ(d.meterValue, 4);
}

TEST(SuiteMusic, answers_the_synth_setup_tick_rate_and_volume) {
  Showing screen(musicScene("C:4"));
  screen.step();
  Suite& s = *screen.suite;
  auto setup = std::make_unique<vk::sound::Setup>();
  ASSERT_TRUE(s.soundSetup(*setup, 0));
  EXPECT_EQ(setup->serial, vk::music::setupSerial(s.openScene));
  EXPECT_GE(setup->stripCount, 1);
  // Asking again with the serial already held returns false.
  EXPECT_FALSE(s.soundSetup(*setup, setup->serial));
  EXPECT_EQ(s.musicTick(), s.openScene.tick);
  EXPECT_EQ(s.musicRate(), vk::kOne);
  EXPECT_EQ(s.musicVolume(), vk::kOne);
  // The rate is kept within a quarter and twice.
  struct Case {
    vk::Num given, kept;
  };
  // The rate is clamped between 1024 and 8192, which is a quarter and twice the unit. Zero and
  // negative rates both become 1024.
  for (const Case c : {Case{0, 1024}, Case{2048, 2048}, Case{9000, 8192}, Case{-5, 1024}}) {
    s.rate(c.given);
    EXPECT_EQ(s.playbackRate, c.kept) << c.given;
  }
  // While the place changes, the music fades with it.
  s.nextPlace = Suite::kHearth;
  s.fade = 100;
  // The volume follows the fade while the place changes: fade 100 gives 100/255 of kOne.
  EXPECT_EQ(s.musicVolume(), 100 * vk::kOne / 255);
  // The timeline is off: no seeking, no notes views, no rewriting.
  EXPECT_FALSE(s.seek(10));
  EXPECT_EQ(s.notesParts(nullptr, 0), 0);
  alignas(4) vk::u8 buffer[64];
  EXPECT_FALSE(s.setNotes(writers::id("seq"), "C", buffer, sizeof buffer));
}

TEST(SuiteMusic, live_input_reaches_the_queues_at_once) {
  Showing screen(musicScene("", nums("live", {vk::kOne})));
  screen.step();
  (void)screen.synth();
  (void)screen.ports();
  // Live input goes to both queues at once, without waiting for a step.
  screen.suite->midiIn(event(0x90, 60, 100, screen.suite->openScene.tick));
  const std::vector<MidiEvent> synth = screen.synth();
  ASSERT_EQ(synth.size(), 1u);
  EXPECT_EQ(synth[0].status, 0x90);
  EXPECT_EQ(synth[0].data1, 60);
  EXPECT_EQ(statuses(screen.ports()), std::vector<u8>{0x90});
  EXPECT_EQ(screen.suite->liveChanged, 0);  // the timeline is off
  // Transport messages are obeyed only in follow mode with the timeline on.
  screen.suite->midiIn(event(0xFA, 0, 0, 0));
  EXPECT_TRUE(screen.synth().empty());
  EXPECT_TRUE(screen.ports().empty());
}

TEST(SuiteMusic, the_notes_record_is_one_set_operation_of_whole_words) {
  alignas(4) vk::u8 buffer[128] = {};
  // "C E" with the entity id 0x01020304 writes a 48-byte record. It is checked byte for byte
  // against this one.
  ASSERT_EQ(vk::notesOperation(0x01020304, "C E", buffer, sizeof buffer), 48u);
  const std::vector<vk::u8> got(buffer, buffer + 48);
  std::vector<vk::u8> want = {'V', 'K', 'O', '1', 1, 0, 1, 0, 48, 0, 0, 0,  //
                              2,   0,   36,  0,   4, 3, 2, 1, 0,  0, 0, 0,  //
                              0,   0,   0,   0,   0, 0, 1, 0};
  writers::putU32(want, vk::fnv1a("notes"));
  want.insert(want.end(), {2, 2, 0, 0, 'C', ' ', 'E', 0, 0, 0, 0, 0});
  EXPECT_EQ(got, want);

  // The longest text whose record (text, zeros, whole words) stays below 65535 - 28 bytes.
  const std::string longest(65502, 'x');
  const std::string tooLong = longest + "x";
  std::vector<vk::u32> big(70000 / 4);
  struct Case {
    const char* name;
    const char* text;
    void* buffer;
    vk::u64 capacity;
    vk::u64 written;
  };
  // Each refusal writes 0 bytes. The limit falls between 65502 letters, which write 65544 bytes,
  // and 65503 letters.
  const Case cases[] = {
      {"no buffer", "C", nullptr, 128, 0},
      {"unaligned buffer", "C", buffer + 1, 100, 0},
      {"no text", nullptr, buffer, 128, 0},
      {"one byte short", "C E", buffer, 47, 0},
      {"empty text", "", buffer, 128, 44},
      {"longest text", longest.c_str(), big.data(), 70000, 65504 + 40},
      {"one letter longer", tooLong.c_str(), big.data(), 70000, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vk::notesOperation(7, c.text, c.buffer, c.capacity), c.written) << c.name;
  }
}

TEST(SuiteMusic, the_midi_host_forwards_to_the_suite) {
  Showing screen(musicScene("C:4"));
  screen.step(3);
  // The host passes each call straight to the suite. With the timeline off, seek returns false,
  // and timeline() still reports the rate just set and the scene's tick.
  zoket::midi::MidiHostOf<Suite> host(*screen.suite);
  host.setClock(2);
  EXPECT_EQ(screen.suite->midiClock, 2);
  EXPECT_EQ(host.clock(), 2);
  MidiEvent out[32];
  // The ports hold the 16 reset controllers and one event more, so 17 events fit into 32.
  EXPECT_EQ(host.midiOut(out, 32), std::min(32, 16 + 1));
  EXPECT_EQ(host.transport().tick, screen.suite->openScene.tick);
  EXPECT_EQ(host.controllers(), 0u);
  EXPECT_FALSE(host.seek(5));
  host.rate(2 * vk::kOne);
  const zoket::midi::SuiteTimeline t = host.timeline();
  EXPECT_FALSE(t.on);
  EXPECT_EQ(t.rate, 2 * vk::kOne);
  EXPECT_EQ(t.tick, screen.suite->openScene.tick);
}

}  // namespace
