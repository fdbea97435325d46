// The MIDI bridge over the in-process port back-end: picking ports from the environment, live
// input into the engine, wire records and their answers, echo to listeners, the leader thread's
// output, following, and stopping.
#include "shells/desktop/midi/desktop_midi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <map>
#include <thread>
#include <vector>

#include "engine/core/hash.h"
#include "engine/sound/midi_wire.h"
#include "engine/suite/suite.h"
#include "shells/desktop/midi/in_process_ports.h"
#include "shells/desktop/midi/midi_host.h"
#include "tests/engine/suite/suite_fixture.h"
#include "tests/support/scenes.h"

namespace zoket {
namespace {

using midi::InProcessPorts;
using Bytes = std::vector<unsigned char>;
using vk::sound::MidiEvent;

// A test clock every thread reads.
struct TestClock {
  // Starts at host time 100 and is atomic because the leader thread reads it while a test sets it.
  std::atomic<double> now{100};
  DesktopMidi::HostClock fn() {
    // The function holds `this`: the clock must outlive the bridge that reads it.
    return [this] { return now.load(); };
  }
};

// The suite as the bridge sees it, recording every call.
struct FakeSuite final : midi::MidiSuite {
  // `in` records each event the bridge hands to the suite; `out` is drained by midiOut as the
  // engine's output.
  std::vector<MidiEvent> in;
  std::deque<MidiEvent> out;
  vk::u32 controllerBits = 0;
  midi::SuiteTimeline line;
  std::vector<vk::u32> seeks;
  std::vector<vk::Num> rates;
  std::vector<bool> plays;
  Clock clockMode = 0;

  void midiIn(const MidiEvent& e) override { in.push_back(e); }
  // Copies at most `room` events from the front of `out` and returns how many; the rest stay
  // queued for the next call.
  int midiOut(MidiEvent* events, int room) override {
    int n = 0;
    while (n < room && !out.empty()) {
      events[n++] = out.front();
      out.pop_front();
    }
    return n;
  }
  void setClock(Clock c) override { clockMode = c; }
  Clock clock() const override { return clockMode; }
  Transport transport() const override { return {}; }
  vk::u32 controllers() const override { return controllerBits; }
  midi::SuiteTimeline timeline() const override { return line; }
  bool seek(vk::u32 tick) override {
    seeks.push_back(tick);
    return true;
  }
  void rate(vk::Num r) override { rates.push_back(r); }
  void play(bool p) override { plays.push_back(p); }
};

// A connection that keeps what is replied to it.
struct TestPeer final : midi::Peer {
  bool isLocal = true;
  // Atomic because a test closes it while the bridge may be checking it; once false, reply drops
  // what it is given.
  std::atomic<bool> isOpen{true};
  std::vector<Bytes> replies;
  explicit TestPeer(bool local = true) : isLocal(local) {}
  bool local() const override { return isLocal; }
  bool open() const override { return isOpen; }
  void reply(const void* bytes, std::uint64_t length) override {
    if (!isOpen) return;
    const auto* b = static_cast<const unsigned char*>(bytes);
    replies.emplace_back(b, b + length);
  }
  std::string text(size_t i) const {
    return std::string(replies.at(i).begin(), replies.at(i).end());
  }
};

// "VKA1" followed by `result` as a 32-bit little-endian number; ack(0xFFFFFFFF) is the answer the
// cases treat as a refusal.
Bytes ack(std::uint32_t result) {
  return {'V',
          'K',
          'A',
          '1',
          static_cast<unsigned char>(result),
          static_cast<unsigned char>(result >> 8),
          static_cast<unsigned char>(result >> 16),
          static_cast<unsigned char>(result >> 24)};
}

// "VMD1", a type byte, a flags byte and a 16-bit little-endian count; the tests use type 0 for
// events, 1 for the port list, 2 for listening and 3 for settings.
Bytes header(vk::u8 type, vk::u8 flags, std::uint16_t count) {
  return {'V',
          'M',
          'D',
          '1',
          type,
          flags,
          static_cast<unsigned char>(count),
          static_cast<unsigned char>(count >> 8)};
}

// An events record; each event is {delay, length, status, data1, data2}.
struct WireEvent {
  std::uint16_t delay;
  vk::u8 length, status, data1, data2;
};
// Each event takes 8 bytes: the delay little-endian in two, a zero, then length, status, data1,
// data2 and a closing zero.
Bytes events(vk::u8 flags, std::vector<WireEvent> list) {
  Bytes b = header(0, flags, static_cast<std::uint16_t>(list.size()));
  for (const WireEvent& e : list) {
    const unsigned char bytes[8] = {static_cast<unsigned char>(e.delay),
                                    static_cast<unsigned char>(e.delay >> 8),
                                    0,
                                    e.length,
                                    e.status,
                                    e.data1,
                                    e.data2,
                                    0};
    for (unsigned char byte : bytes) b.push_back(byte);
  }
  return b;
}

Bytes settings(const std::string& json) {
  // For settings the count field carries the JSON's length in bytes rather than a number of
  // events.
  Bytes b = header(3, 0, static_cast<std::uint16_t>(json.size()));
  for (char ch : json) b.push_back(static_cast<unsigned char>(ch));
  return b;
}

using Env = std::map<std::string, std::string>;

struct Bridge {
  std::shared_ptr<InProcessPorts> ports;
  TestClock clock;
  Env env;
  // Declared after `clock` and `env`, so it is destroyed first, before the two objects its lambdas
  // read through `this`.
  std::unique_ptr<DesktopMidi> midi;

  Bridge(std::vector<std::string> inputs, std::vector<std::string> outputs, Env e)
      : ports(std::make_shared<InProcessPorts>(std::move(inputs), std::move(outputs))),
        env(std::move(e)) {
    midi = std::make_unique<DesktopMidi>(
        ports,
        [this](const char* name) -> const char* {
          auto it = env.find(name);
          return it == env.end() ? nullptr : it->second.c_str();
        },
        clock.fn());
  }
  // The bool is whether the bridge took the record; a record with another magic, as "VKO1" below,
  // returns false.
  bool take(const std::shared_ptr<TestPeer>& peer, const Bytes& b) {
    return midi->take(peer, b.data(), b.size());
  }
};

// The through port and "Zoket in" are the two inputs the default leaves closed; the cases show
// "Zoket in" is never opened or listed.
const std::vector<std::string> kInputs = {"Keys 1", "USB KEYS 61", "Drum Pad",
                                          "Midi Through Port-0", "Zoket in"};

TEST(DesktopMidi, picks_inputs_from_the_environment) {
  struct Case {
    const char* name;
    Env env;
    std::vector<int> opened;  // per input of kInputs
  };
  // Matching is by part of the name regardless of case ("keys" opens "Keys 1" and "USB KEYS 61"),
  // empty items in a comma list pick nothing, and an empty value picks no input at all.
  const Case cases[] = {
      {"unset picks all but the through port", {}, {1, 1, 1, 0, 0}},
      {"empty picks none", {{"ZOKET_MIDI_IN", ""}}, {0, 0, 0, 0, 0}},
      {"keys picks both keyboards", {{"ZOKET_MIDI_IN", "keys"}}, {1, 1, 0, 0, 0}},
      {"the through port by name", {{"ZOKET_MIDI_IN", ",through,"}}, {0, 0, 0, 1, 0}},
      {"never the screen's own", {{"ZOKET_MIDI_IN", "zoket"}}, {0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    Bridge b(kInputs, {}, c.env);
    b.midi->start();
    for (size_t i = 0; i < kInputs.size(); ++i) {
      EXPECT_EQ(b.ports->opened(kInputs[i]), c.opened[i]) << c.name << ": " << kInputs[i];
    }
    const std::string json = b.midi->portsJson();
    EXPECT_EQ(json.find("Zoket in"), std::string::npos) << c.name;
    EXPECT_NE(json.find("{\"name\": \"Keys 1\", \"id\": \"Keys 1\", \"on\": " +
                        std::string(c.opened[0] ? "true" : "false") + "}"),
              std::string::npos)
        << c.name << ": " << json;
  }
}

TEST(DesktopMidi, sync_mode_and_summary_come_from_the_environment) {
  struct Case {
    const char* name;
    Env env;
    const char* sync;
    const char* summary;
  };
  // A sync value is matched exactly, so "Send" leaves sync off; outputs are counted only where
  // ZOKET_MIDI_OUT picks them, so "synth" gives 1 out of the two outputs.
  const Case cases[] = {
      {"Send is not send", {{"ZOKET_MIDI_SYNC", "Send"}}, "\"sync\": \"off\"", "MIDI: 3 in, 0 out"},
      {"sending",
       {{"ZOKET_MIDI_IN", "keys"}, {"ZOKET_MIDI_OUT", "synth"}, {"ZOKET_MIDI_SYNC", "send"}},
       "\"sync\": \"send\"",
       "MIDI: 2 in, 1 out; sending"},
      {"following",
       {{"ZOKET_MIDI_SYNC", "follow"}},
       "\"sync\": \"follow\"",
       "MIDI: 3 in, 0 out; following"},
  };
  for (const Case& c : cases) {
    Bridge b(kInputs, {"Synth A", "Printer"}, c.env);
    EXPECT_NE(b.midi->portsJson().find(c.sync), std::string::npos) << c.name;
    EXPECT_EQ(b.midi->summary(), "MIDI: off") << c.name;
    b.midi->start();
    EXPECT_EQ(b.midi->summary(), c.summary) << c.name;
    b.midi->stop();
    EXPECT_EQ(b.midi->summary(), "MIDI: off") << c.name;
  }
}

TEST(DesktopMidi, a_port_error_is_the_problem_and_midi_goes_on) {
  Bridge b(kInputs, {}, {});
  // Every port the back-end is asked for fails with this text: the bridge stays on with no ports,
  // and the text becomes the summary's reason and the JSON's "problem".
  b.ports->failWith("no sequencer here");
  b.midi->start();
  EXPECT_TRUE(b.midi->on());
  EXPECT_EQ(b.midi->summary(), "MIDI: none (no sequencer here)");
  const std::string json = b.midi->portsJson();
  EXPECT_NE(json.find("\"problem\": \"no sequencer here\", \"inputs\": [], \"outputs\": []"),
            std::string::npos)
      << json;
}

TEST(DesktopMidi, a_note_played_into_a_picked_port_reaches_the_controls_and_the_scene) {
  Bridge b(kInputs, {}, {{"ZOKET_MIDI_IN", "keys"}});
  FakeSuite suite;
  // The timeline is published at host 100 at tick 600 for 10 s, so 60 ticks a second; the note
  // played at host 100.5 lands 30 ticks later, at 630.
  suite.line = {true, true, 600, vk::kOne, 0};
  b.midi->afterStep(suite);  // publishes the timeline: scene 10 s at host 100
  b.midi->start();
  b.clock.now = 100.5;
  b.ports->play("USB KEYS 61", {0x90, 60, 100});
  b.ports->play("Drum Pad", {0x99, 36, 100});  // not picked
  b.ports->settle();
  b.midi->beforeStep(suite);
  ASSERT_EQ(suite.in.size(), 1u);
  const MidiEvent& e = suite.in[0];
  EXPECT_EQ(e.status, 0x90);
  EXPECT_EQ(e.length, 3);
  EXPECT_EQ(e.flags & vk::sound::kMidiLive, vk::sound::kMidiLive);
  EXPECT_EQ(e.target, 2);  // the second picked input's slot
  EXPECT_EQ(e.tick, 630u);
  EXPECT_NE(b.midi->portsJson().find("\"heard\": 1,"), std::string::npos);
}

TEST(DesktopMidi, each_note_steps_a_real_scenes_control_once) {
  fixtures::Screen screen;
  ASSERT_TRUE(screen.start());
  // One control, "pick", listening to note 40 with a range of 0 to 3 * kOne; each note below adds
  // 4096 to its value.
  const fixtures::Bytes scene = writers::writeScene(
      {{"pick", "control", "",
        writers::text("midi", "note 40 next", writers::nums("range", {0, 3 * vk::kOne}))}},
      vk::fnv1a("picker"));
  ASSERT_EQ(screen.receive(scene).result, 0);
  Bridge b(kInputs, {}, {{"ZOKET_MIDI_IN", "keys"}});
  midi::MidiHostOf<vk::Suite> host(*screen.suite);
  // Nothing was started by hand: the scene's listening control is what starts the inputs on this
  // step.
  b.midi->beforeStep(host);  // the scene's control listens: the inputs start
  ASSERT_TRUE(b.midi->on());
  std::vector<vk::Num> values;
  for (int i = 0; i < 3; ++i) {
    b.ports->play("USB KEYS 61", {0x90, 40, 100});
    b.ports->settle();
    b.midi->beforeStep(host);
    const vk::Entity* e = screen.suite->openScene.find(vk::fnv1a("pick"));
    ASSERT_NE(e, nullptr);
    values.push_back(e->props.at(vk::fnv1a("value"), 0, -1));
  }
  EXPECT_EQ(values, (std::vector<vk::Num>{4096, 8192, 12288}));
}

TEST(DesktopMidi, scene_controls_that_listen_start_midi) {
  Bridge b(kInputs, {}, {});
  FakeSuite suite;
  // This controller bit alone, with no ports or environment, is enough for beforeStep to start
  // MIDI.
  suite.controllerBits = midi::kTempoFollowsMidi;
  b.midi->beforeStep(suite);
  EXPECT_TRUE(b.midi->on());
}

TEST(DesktopMidi, wire_events_reach_the_engine_when_due) {
  Bridge b(kInputs, {}, {});
  FakeSuite suite;
  auto peer = std::make_shared<TestPeer>();
  // Events fall due by their delays, not by their order in the record: the zero-delay 0x80 goes on
  // the first step, while the 0x90's delay of 5000 falls due between host 0.491 and 0.492.
  b.clock.now = 0;
  ASSERT_TRUE(b.take(peer, events(0, {{5000, 3, 0x90, 64, 90}, {0, 3, 0x80, 62, 0}})));
  EXPECT_EQ(peer->replies.at(0), ack(0));
  b.midi->beforeStep(suite);
  ASSERT_EQ(suite.in.size(), 1u);
  EXPECT_EQ(suite.in[0].status, 0x80);
  b.clock.now = 0.491;
  b.midi->beforeStep(suite);
  EXPECT_EQ(suite.in.size(), 1u);
  b.clock.now = 0.492;
  b.midi->beforeStep(suite);
  ASSERT_EQ(suite.in.size(), 2u);
  EXPECT_EQ(suite.in[1].status, 0x90);
  EXPECT_EQ(suite.in[1].flags & vk::sound::kMidiLive, vk::sound::kMidiLive);
}

TEST(DesktopMidi, answers_each_wire_record) {
  struct Case {
    const char* name;
    bool local;
    Bytes record;
    bool hasReply;
    Bytes reply;        // exact, when not empty
    const char* holds;  // a text the reply holds, when not null
  };
  // Flag 0x80 asks for no acknowledgement, so this record gets no reply at all.
  const Bytes noAck = events(0x80, {{0, 3, 0x90, 60, 1}});
  // An events answer counts the events not delivered: one malformed of three gives 1, three for
  // outputs with none open give 3; a refused record answers ack(0xFFFFFFFF), and the settings
  // reply shows a bpm of 500 held to 400.
  const Case cases[] = {
      {"port list", true, header(1, 0, 0), true, {}, "{\"platform\": \"linux\", \"midi\": \"off\""},
      {"port list from the gateway", false, header(1, 0, 0), true, {}, "\"platform\": \"linux\""},
      {"settings",
       true,
       settings(R"({"sync":"follow","bpm":500,"mtc":"29.97"})"),
       true,
       {},
       "\"follow\": \"any\", \"sync\": \"follow\", \"mtc\": \"29.97\", \"bpm\": 400,"},
      {"settings from the gateway", false, settings(R"({"sync":"send"})"), true, ack(0xFFFFFFFF),
       nullptr},
      {"listen with count 2", true, header(2, 0, 2), true, ack(0xFFFFFFFF), nullptr},
      {"events", true, events(0, {{0, 3, 0x90, 60, 1}}), true, ack(0), nullptr},
      {"events without acknowledgement", true, noAck, false, {}, nullptr},
      {"one malformed event of three", true,
       events(0, {{0, 3, 0x90, 60, 1}, {0, 2, 0x90, 60, 1}, {0, 3, 0xB0, 7, 100}}), true, ack(1),
       nullptr},
      {"events for outputs with none open", true,
       events(2, {{0, 3, 0x90, 60, 1}, {0, 3, 0x80, 60, 0}, {0, 2, 0xC0, 5, 0}}), true, ack(3),
       nullptr},
      {"a record short of its events", true, Bytes(header(0, 0, 2)), true, ack(0xFFFFFFFF),
       nullptr},
  };
  for (const Case& c : cases) {
    Bridge b(kInputs, {}, {});
    auto peer = std::make_shared<TestPeer>(c.local);
    ASSERT_TRUE(b.take(peer, c.record)) << c.name;
    ASSERT_EQ(peer->replies.size(), c.hasReply ? 1u : 0u) << c.name;
    if (!c.reply.empty()) {
      EXPECT_EQ(peer->replies[0], c.reply) << c.name;
    }
    if (c.holds) {
      EXPECT_NE(peer->text(0).find(c.holds), std::string::npos) << c.name << ": " << peer->text(0);
    }
  }
}

// From a peer that is not local, settings are refused and an events record for outputs delivers
// nothing, counting its one event as undelivered in ack(1), while the bridge stays off.
TEST(DesktopMidi, gateway_traffic_never_changes_settings_or_starts_midi) {
  Bridge b(kInputs, {"Synth"}, {{"ZOKET_MIDI_OUT", "synth"}});
  auto gateway = std::make_shared<TestPeer>(false);
  const std::string before = b.midi->portsJson();
  b.take(gateway, settings(R"({"sync":"send","bpm":90,"on":true})"));
  b.take(gateway, events(2, {{0, 3, 0x90, 60, 1}}));
  EXPECT_FALSE(b.midi->on());
  EXPECT_EQ(b.midi->portsJson(), before);
  EXPECT_EQ(gateway->replies.back(), ack(1));
  // From the local port the same events start MIDI and go out.
  auto local = std::make_shared<TestPeer>();
  b.take(local, events(2, {{0, 3, 0x90, 60, 1}}));
  EXPECT_TRUE(b.midi->on());
  EXPECT_EQ(local->replies.back(), ack(0));
  EXPECT_EQ(b.ports->sent("Synth"), (std::vector<Bytes>{{0x90, 60, 1}}));
  EXPECT_FALSE(b.take(local, Bytes{'V', 'K', 'O', '1', 0, 0, 0, 0}));
}

TEST(DesktopMidi, settings_restart_midi_with_the_new_ports) {
  Bridge b(kInputs, {"Synth", "Lights"}, {});
  auto peer = std::make_shared<TestPeer>();
  b.take(peer, settings(R"({"inputs":["pad"],"outputs":["lig"],"send":["mtc"],"on":true})"));
  EXPECT_TRUE(b.midi->on());
  EXPECT_EQ(b.ports->opened("Drum Pad"), 1);
  EXPECT_EQ(b.ports->opened("Keys 1"), 0);
  EXPECT_EQ(b.ports->opened("Lights"), 1);
  EXPECT_NE(peer->text(0).find("\"allInputs\": false, \"send\": [\"mtc\"]"), std::string::npos)
      << peer->text(0);
  b.take(peer, settings(R"({"inputs":"all","on":false})"));
  EXPECT_FALSE(b.midi->on());
  EXPECT_EQ(b.ports->opened("Drum Pad"), 0);
}

TEST(DesktopMidi, engine_output_goes_to_the_ports_and_is_echoed_to_listeners) {
  Bridge b(kInputs, {"Synth"}, {{"ZOKET_MIDI_OUT", "synth"}});
  FakeSuite suite;
  suite.line = {true, true, 60, vk::kOne, 0};
  b.midi->start();
  auto listener = std::make_shared<TestPeer>();
  // Count 1 with flag 0x80 starts listening and draws no reply; a later count 0 stops it.
  b.take(listener, header(2, 0x80, 1));
  EXPECT_TRUE(listener->replies.empty());
  MidiEvent on{0x90, 60, 100, 3};
  on.tick = 60;
  // An event flagged kMidiInternal goes neither to the ports nor to listeners, so two of the three
  // events are sent and echoed.
  MidiEvent internal{0x90, 61, 100, 3, vk::sound::kMidiInternal};
  MidiEvent off{0x80, 60, 0, 3};
  off.tick = 63;  // 50 ms later
  suite.out = {on, internal, off};
  b.midi->afterStep(suite);
  EXPECT_EQ(b.ports->sent("Synth"), (std::vector<Bytes>{{0x90, 60, 100}, {0x80, 60, 0}}));
  ASSERT_EQ(listener->replies.size(), 1u);
  // The echo is one events record of two; the off's delay bytes F4 01 read 500 little-endian, for
  // the 3 ticks (50 ms) between tick 60 and tick 63.
  EXPECT_EQ(listener->replies[0], (Bytes{'V',  'M', 'D', '1', 0,    0x80, 2, 0, 0,    0,  0, 3,
                                         0x90, 60,  100, 0,   0xF4, 0x01, 0, 3, 0x80, 60, 0, 0}));
  // A listener that closed is dropped at the next echo; one that stopped listening too.
  auto second = std::make_shared<TestPeer>();
  b.take(second, header(2, 0x80, 1));
  listener->isOpen = false;
  suite.out = {on};
  b.midi->afterStep(suite);
  EXPECT_EQ(second->replies.size(), 1u);
  b.take(second, header(2, 0x80, 0));
  suite.out = {on};
  b.midi->afterStep(suite);
  EXPECT_EQ(second->replies.size(), 1u);
  // Four went to the port: the on and off of the first afterStep, then one on in each of the next
  // two, whether or not anyone was listening.
  EXPECT_NE(b.midi->portsJson().find("\"sent\": 4}"), std::string::npos);
}

// Polls until `done` or thirty seconds have passed: the leader thread wakes every 5 ms, but a
// busy machine may keep it waiting far longer.
template <class F>
bool eventually(F done) {
  // A last done() after the deadline lets a condition met during the final sleep still count.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return done();
}

TEST(DesktopMidi, in_send_mode_the_leader_sends_transport_and_the_engine_clock_is_held_back) {
  Bridge b(kInputs, {"Synth"}, {{"ZOKET_MIDI_OUT", "synth"}, {"ZOKET_MIDI_SYNC", "send"}});
  FakeSuite suite;
  // Tick 120 at 60 ticks a second is the 2 s the leader's song position reports.
  suite.line = {true, true, 120, vk::kOne, 0};  // playing at 2 s
  b.midi->afterStep(suite);
  b.midi->start();
  suite.out = {MidiEvent{0xF8, 0, 0, 1}, MidiEvent{0x90, 60, 100, 3}};
  b.midi->afterStep(suite);
  const auto has = [&](const Bytes& m) {
    const auto sent = b.ports->sent("Synth");
    return std::count(sent.begin(), sent.end(), m);
  };
  // 2 s at 120 bpm is 16 sixteenths; the leader's own clock falls right there.
  ASSERT_TRUE(eventually([&] { return has({0xF8}) > 0; }));
  b.midi->stop();
  // The note goes out from the frame's thread and may land anywhere among the leader's
  // transport, so only the system messages are held to an order.
  std::vector<Bytes> transport;
  for (const Bytes& m : b.ports->sent("Synth"))
    if (!m.empty() && m[0] >= 0xF0) transport.push_back(m);
  // Song position counts sixteenths, low byte first: at 120 bpm, 2 s is 4 beats, so 16 sixteenths,
  // sent as 16, 0 and followed by continue (0xFB).
  const auto position = std::find(transport.begin(), transport.end(), Bytes{0xF2, 16, 0});
  ASSERT_NE(position, transport.end());
  ASSERT_NE(position + 1, transport.end());
  EXPECT_EQ(position[1], Bytes{0xFB});
  EXPECT_EQ(has({0x90, 60, 100}), 1);
  // The single 0xF8 is the leader's own; the one from the engine's output is held back in send
  // mode.
  EXPECT_EQ(has({0xF8}), 1) << "the engine's clock is not sent";
}

TEST(DesktopMidi, following_a_port_chases_its_song_position) {
  Bridge b(kInputs, {}, {{"ZOKET_MIDI_SYNC", "follow"}, {"ZOKET_MIDI_IN", "pad"}});
  FakeSuite suite;
  suite.line = {true, false, 0, vk::kOne, 0};
  b.midi->afterStep(suite);
  b.midi->start();
  b.ports->play("Drum Pad", {0xF2, 16, 0});  // two seconds at 120 bpm
  b.ports->play("Drum Pad", {0xFB});
  b.ports->play("Drum Pad", {0xF8});
  b.ports->settle();
  b.midi->beforeStep(suite);
  EXPECT_TRUE(suite.in.empty()) << "transport does not reach the scene as notes";
  ASSERT_EQ(suite.seeks.size(), 1u);
  // The song position of 16 sixteenths at 120 bpm is 2 s, so 120 ticks at 60 a second, and
  // continue (0xFB) turns into play(true).
  EXPECT_EQ(suite.seeks[0], 120u);
  EXPECT_EQ(suite.plays, std::vector<bool>{true});
}

TEST(DesktopMidi, a_port_opened_only_to_be_followed_gives_time_code_but_no_notes) {
  Bridge b(kInputs, {}, {});
  auto peer = std::make_shared<TestPeer>();
  b.take(peer, settings(R"({"sync":"follow","follow":"pad","inputs":["keys"],"on":true})"));
  // Drum Pad is opened only to be followed, so "2 in" counts just the two keyboards picked by
  // "keys".
  EXPECT_EQ(b.midi->summary(), "MIDI: 2 in, 0 out; following");
  EXPECT_EQ(b.ports->opened("Drum Pad"), 1);
  FakeSuite suite;
  suite.line = {true, false, 0, vk::kOne, 0};
  b.midi->afterStep(suite);
  b.ports->play("Drum Pad", {0x99, 36, 100});
  b.ports->play("Drum Pad", {0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x20, 0, 0, 10, 0xF7});  // 10 frames
  b.ports->play("Keys 1", {0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x20, 0, 0, 20, 0xF7});    // not followed
  b.ports->settle();
  b.midi->beforeStep(suite);
  EXPECT_TRUE(suite.in.empty());
  ASSERT_EQ(suite.seeks.size(), 1u);
  // 10 frames at 25 a second is 0.4 s, so 24 ticks; time code seeks but does not start play, so
  // `plays` stays empty.
  EXPECT_EQ(suite.seeks[0], 24u);  // 10 frames at 25 a second
  EXPECT_TRUE(suite.plays.empty());
}

TEST(DesktopMidi, after_stop_nothing_arrives) {
  Bridge b(kInputs, {"Synth"}, {{"ZOKET_MIDI_OUT", "synth"}, {"ZOKET_MIDI_SYNC", "send"}});
  FakeSuite suite;
  b.midi->start();
  b.midi->stop();
  const auto before = b.ports->sent("Synth");  // the leader may have sent its song position
  EXPECT_FALSE(b.midi->on());
  EXPECT_EQ(b.ports->opened("Keys 1"), 0);
  EXPECT_EQ(b.ports->opened("Synth"), 0);
  b.ports->play("Keys 1", {0x90, 60, 100});
  b.ports->settle();
  suite.out = {MidiEvent{0x90, 60, 100, 3}};
  b.midi->beforeStep(suite);
  b.midi->afterStep(suite);
  EXPECT_TRUE(suite.in.empty());
  // Thirty milliseconds spans several of the leader's 5 ms wake-ups, so a leader still running
  // would have sent by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));  // a leader would wake by now
  EXPECT_EQ(b.ports->sent("Synth"), before);
}

}  // namespace
}  // namespace zoket
