// Controls moved from outside: the "midi" text, MIDI and OSC onto "control" entities, the
// sixteen slots handing changes upstream as "VKN1", tempo entities following a clock, the
// bits telling the MIDI side what the scene wants, and the screen made a controller.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/hash.h"
#include "engine/suite/controls.h"
#include "engine/suite/suite.h"
#include "tests/engine/suite/suite_fixture.h"
#include "tests/support/scenes.h"

namespace zoket::live_controls_tests {

using fixtures::Bytes;
using fixtures::Screen;
using vk::kOne;
using vk::Num;
using vk::Suite;
using vk::u32;
using vk::u8;
using writers::nums;
using writers::text;

// One control entity to write: its midi text, the range its value is scaled into (0 to kOne by
// default), and more props appended after the range.
struct Control {
  std::string name;
  std::string midi;
  Num bottom = 0;
  Num top = kOne;
  Bytes more = {};
};

// Writes one control-kind entity per Control, with midi text and a two-number range, under the
// scene id hash of "controls"; an empty list writes a scene with none.
Bytes controlScene(const std::vector<Control>& controls) {
  std::vector<writers::EntityRow> rows;
  for (const Control& c : controls) {
    rows.push_back(
        {c.name, "control", "", text("midi", c.midi, nums("range", {c.bottom, c.top}, c.more))});
  }
  return writers::writeScene(rows, vk::fnv1a("controls"));
}

// A started suite that has received and opened the given scene; both steps are checked, not
// assumed.
struct Live : Screen {
  explicit Live(const Bytes& scene) {
    EXPECT_TRUE(start());
    EXPECT_EQ(receive(scene).result, 0);
  }
  // Returns -1 when the entity is missing or the value at index is unset, so tests can tell "never
  // moved" apart from a real 0.
  Num value(const char* name, int index = 0) {
    const vk::Entity* e = find(suite->openScene, name);
    return e == nullptr ? -1 : e->props.at(vk::fnv1a("value"), index, -1);
  }
  // True once anything has written a value prop onto the entity; used to show that input at
  // another address never reached it.
  bool has(const char* name) {
    const vk::Entity* e = find(suite->openScene, name);
    return e != nullptr && e->props.find(vk::fnv1a("value")) != nullptr;
  }
  // Drains the outgoing queue; controlled returns false when nothing is left to send.
  std::vector<vk::ControlMessage> sent() {
    std::vector<vk::ControlMessage> out;
    vk::ControlMessage m;
    while (suite->controlled(m)) out.push_back(m);
    return out;
  }
};

// Reads 4 bytes at byte offset at with memcpy, in host byte order, so the offset needs no
// alignment.
u32 word(const vk::ControlMessage& m, int at) {
  u32 v = 0;
  std::memcpy(&v, m.bytes + at, 4);
  return v;
}

TEST(Controls, reads_midi_texts) {
  struct Case {
    const char* text;
    int cc, note, channel;
    vk::controls::MidiMode mode;
  };
  using enum vk::controls::MidiMode;
  // "cc x 5" takes x as the cc number and so gets no cc, a later "cc" replaces an earlier one,
  // unknown words are skipped, and channel and mode default to 0 and follow.
  const Case cases[] = {
      {"cc 7 ch 2", 7, -1, 2, kMidiFollow},
      {"note,36,,toggle", -1, 36, 0, kMidiToggle},
      {"  note 40 next  ", -1, 40, 0, kMidiNext},
      {"back note 1", -1, 1, 0, kMidiBack},
      {"cc x 5", -1, -1, 0, kMidiFollow},             // the word after cc is taken and is no number
      {"cc 99999999999", 65536, -1, 0, kMidiFollow},  // saturates
      {"cc", -1, -1, 0, kMidiFollow},
      {"fader cc 3 cc 4", 4, -1, 0, kMidiFollow},
      {"ch 0 note 2", -1, 2, 0, kMidiFollow},
      {"", -1, -1, 0, kMidiFollow},
  };
  for (const Case& c : cases) {
    const vk::controls::MidiMatch m = vk::controls::readMidi(c.text);
    EXPECT_EQ(m.cc, c.cc) << c.text;
    EXPECT_EQ(m.note, c.note) << c.text;
    EXPECT_EQ(m.channel, c.channel) << c.text;
    EXPECT_EQ(m.mode, c.mode) << c.text;
  }
  // A null text matches no cc, just as an empty one does.
  EXPECT_EQ(vk::controls::readMidi(nullptr).cc, -1);
}

TEST(Controls, midi_messages_move_controls) {
  struct Message {
    u8 status, data1, data2;
    Num value;  // -1: no value written yet
  };
  struct Case {
    const char* name;
    Control control;
    std::vector<Message> messages;
  };
  // Values scale into the range over 127: data 64 gives 64 * 4096 / 127 = 2064. "ch 2" answers
  // status 0xB1 but not 0xB0, and other cc numbers leave the value alone.
  const Case cases[] = {
      {"cc 7 ch 2",
       {"c", "cc 7 ch 2"},
       {{0xB1, 7, 127, 4096}, {0xB1, 7, 64, 2064}, {0xB0, 7, 0, 2064}, {0xB1, 8, 0, 2064}}},
      {"note 36 follows the key",
       {"c", "note 36"},
       {{0x90, 36, 100, 4096}, {0x80, 36, 0, 0}, {0x90, 36, 100, 4096}, {0x90, 36, 0, 0}}},
      {"note 40 next",
       {"c", "note 40 next", 0, 3 * kOne},
       {{0x90, 40, 1, 4096},
        {0x80, 40, 0, 4096},
        {0x90, 40, 1, 8192},
        {0x90, 40, 1, 12288},
        {0x90, 40, 1, 0}}},
      {"note 40 back wraps to the top",
       {"c", "note 40 back", 0, 3 * kOne},
       {{0x90, 40, 1, 12288}, {0x90, 40, 1, 8192}}},
      {"note 36 toggle ignores the release",
       {"c", "note 36 toggle"},
       {{0x90, 36, 9, 4096}, {0x80, 36, 0, 4096}, {0x90, 36, 0, 4096}, {0x90, 36, 9, 0}}},
      {"a negative range", {"c", "cc 1", -kOne, kOne}, {{0xB5, 1, 127, kOne}, {0xB5, 1, 0, -kOne}}},
      {"cc 99999999999 matches nothing", {"c", "cc 99999999999"}, {{0xB0, 127, 127, -1}}},
      {"other statuses",
       {"c", "cc 7 note 7"},
       {{0xA0, 7, 9, -1}, {0xE0, 7, 9, -1}, {0xC0, 7, 0, -1}}},
  };
  for (const Case& c : cases) {
    Live live(controlScene({c.control}));
    for (const Message& m : c.messages) {
      // Each message goes straight into the open scene, and the value is read back right after it
      // with no step between.
      live.suite->midi(m.status, m.data1, m.data2);
      EXPECT_EQ(live.value("c"), m.value)
          << c.name << ": " << int{m.status} << " " << int{m.data1} << " " << int{m.data2};
    }
  }
}

// With no tile open, a MIDI message moves nothing, queues nothing, and the scene asks for no
// inputs.
TEST(Controls, midi_goes_nowhere_without_a_heard_scene) {
  Screen screen;
  ASSERT_TRUE(screen.start());  // the wall's place, no tile open
  screen.suite->midi(0xB0, 7, 127);
  vk::ControlMessage m;
  EXPECT_FALSE(screen.suite->controlled(m));
  EXPECT_EQ(screen.suite->controllers(), 0u);
}

TEST(Controls, a_control_moved_every_tick_goes_out_every_sixth_tick_with_its_newest_value) {
  Live live(controlScene({{"fader", "cc 7"}}));
  std::vector<std::pair<int, u32>> sent;  // tick, value
  // Each tick moves the fader to (t + 1) / 127 of kOne, then steps and drains whatever was sent.
  for (int t = 0; t < 14; ++t) {
    live.suite->midi(0xB0, 7, static_cast<u8>(t + 1));
    live.step();
    for (const vk::ControlMessage& m : live.sent()) sent.push_back({t, word(m, 16)});
  }
  // The first change goes out at once, then one every six ticks carrying the newest value: tick 6
  // sends 7/127, not 2/127.
  const std::vector<std::pair<int, u32>> want = {
      {0, kOne * 1 / 127}, {6, kOne * 7 / 127}, {12, kOne * 13 / 127}};
  EXPECT_EQ(sent, want);
  // Six more ticks with no change release the value still held back.
  live.step(6);
  const auto last = live.sent();
  ASSERT_EQ(last.size(), 1u);  // the change of tick 13 was still waiting
  EXPECT_EQ(word(last[0], 16), u32{kOne * 14 / 127});
}

TEST(Controls, the_message_carries_entity_slot_count_and_value) {
  Live live(controlScene({{"fader", "cc 7", 0, kOne}}));
  live.suite->midi(0xB0, 7, 127);
  const auto sent = live.sent();
  ASSERT_EQ(sent.size(), 1u);
  // Layout: bytes 0 to 3 are "VKN1", 4 is the entity name hash, 8 the slot, 12 the value count,
  // and 16 onward the values; with one value, 20 stays 0.
  const u8* b = sent[0].bytes;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b), 4), "VKN1");
  EXPECT_EQ(word(sent[0], 4), vk::fnv1a("fader"));
  EXPECT_EQ(word(sent[0], 8), 0u);
  EXPECT_EQ(word(sent[0], 12), 1u);
  EXPECT_EQ(word(sent[0], 16), u32{kOne});
  EXPECT_EQ(word(sent[0], 20), 0u);
}

TEST(Controls, seventeen_changes_in_a_tick_fill_sixteen_slots_and_drop_the_last) {
  std::vector<Control> controls;
  for (int i = 0; i < 17; ++i)
    controls.push_back({"c" + std::to_string(i), "cc " + std::to_string(i)});
  Live live(controlScene(controls));
  // All seventeen move in one tick, before any step.
  for (u8 i = 0; i < 17; ++i) live.suite->midi(0xB0, i, 127);
  EXPECT_EQ(live.value("c16"), kOne);  // the scene has it all the same
  const auto sent = live.sent();
  // Sixteen slots, so c16's change is the one that was not queued.
  ASSERT_EQ(sent.size(), 16u);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(word(sent[i], 4), vk::fnv1a("c" + std::to_string(i))) << i;
  }
  // Once sent, the least recently sent slot is taken over by the next control.
  live.step();
  // Moved after a step; c16 takes over an already-sent slot and goes out at once with 0.
  live.suite->midi(0xB0, 16, 0);
  const auto next = live.sent();
  ASSERT_EQ(next.size(), 1u);
  EXPECT_EQ(word(next[0], 4), vk::fnv1a("c16"));
  EXPECT_EQ(word(next[0], 16), 0u);
}

TEST(Controls, send_zero_moves_the_control_and_queues_nothing) {
  // The send prop is written as 0 after the range.
  Live live(controlScene({{"c", "cc 7", 0, kOne, nums("send", {0})}}));
  live.suite->midi(0xB0, 7, 127);
  EXPECT_EQ(live.value("c"), kOne);
  EXPECT_TRUE(live.sent().empty());
}

TEST(Controls, osc_moves_controls_of_its_address) {
  const Bytes scene =
      writers::writeScene({{"pad", "control", "", text("osc", "/xy", nums("range", {0, 2 * kOne}))},
                           {"other", "control", "", text("osc", "/x")}},
                          vk::fnv1a("osc"));
  Live live(scene);
  // The pad range is 0 to 2kOne: kOne/2 scales to kOne, and 2kOne is clamped to kOne and then
  // scales to 2kOne.
  const Num values[] = {kOne / 2, 2 * kOne, 7};
  live.suite->osc("/xy", values, 3);
  EXPECT_EQ(live.value("pad", 0), kOne);
  EXPECT_EQ(live.value("pad", 1), 2 * kOne);  // clamped to 4096 first
  // "other" listens on "/x" and is untouched, so "/xy" must match its whole address, not a prefix.
  EXPECT_FALSE(live.has("other"));
  const auto sent = live.sent();
  ASSERT_EQ(sent.size(), 1u);
  // The message counts two values, and the second of them, 2kOne, sits at byte 20.
  EXPECT_EQ(word(sent[0], 12), 2u);
  EXPECT_EQ(word(sent[0], 20), u32{2 * kOne});
  // A call with no values, or with a null address, leaves the pad where it was.
  live.suite->osc("/xy", values, 0);
  live.suite->osc(nullptr, values, 1);
  EXPECT_EQ(live.value("pad", 0), kOne);
}

// One tempo entity named beat, following the named clock, with a beats prop of 4.
Bytes tempoScene(const char* follow) {
  return writers::writeScene(
      {{"beat", "tempo", "", writers::names("follow", {follow}, nums("beats", {4 * kOne}))}},
      vk::fnv1a("tempo"));
}

TEST(Controls, tempo_entities_follow_their_clock) {
  Live live(tempoScene("midi"));
  const vk::Entity* beat = Screen::find(live.suite->openScene, "beat");
  ASSERT_NE(beat, nullptr);
  const u32 bpm = vk::fnv1a("bpm"), offset = vk::fnv1a("offset");
  // The bpm comes in 4096ths, so 491520 is 120 beats a minute.
  live.suite->tempo(4, 491520, 10, 250);
  beat = Screen::find(live.suite->openScene, "beat");
  EXPECT_EQ(beat->props.num(bpm, 0), 491520);
  EXPECT_EQ(beat->props.num(offset, 0), 1024);
  auto sent = live.sent();
  ASSERT_EQ(sent.size(), 1u);
  // The bpm and the offset go out together in one two-value message.
  EXPECT_EQ(word(sent[0], 12), 2u);
  EXPECT_EQ(word(sent[0], 16), 491520u);
  EXPECT_EQ(word(sent[0], 20), 1024u);

  // Stepped past the six-tick spacing, so any change could go out now.
  live.step(6);
  // A slightly different bpm inside the tolerance leaves the beat length unchanged and queues
  // nothing.
  live.suite->tempo(4, 491520 - 100, 10, 250);  // within the tolerance, the same beat length
  EXPECT_TRUE(live.sent().empty());
  live.suite->tempo(4, 491520, 4000000000u, 0);  // 64-bit position: the bar starts
  beat = Screen::find(live.suite->openScene, "beat");
  EXPECT_EQ(beat->props.num(offset, -1), 0);
  // A clock of kind 8 is ignored by an entity following "midi"; the link scene below follows it.
  live.suite->tempo(8, 600000, 10, 0);  // a link clock: not followed here
  // 4095 is below one beat a minute (4096) and is ignored, so the bpm stays at 491520.
  live.suite->tempo(4, 4095, 10, 0);    // below one beat a minute
  beat = Screen::find(live.suite->openScene, "beat");
  EXPECT_EQ(beat->props.num(bpm, 0), 491520);

  Live link(tempoScene("link"));
  link.suite->tempo(8, 491520, 10, 250);
  EXPECT_EQ(Screen::find(link.suite->openScene, "beat")->props.num(bpm, 0), 491520);
}

TEST(Controls, tell_what_the_scene_listens_to) {
  struct Case {
    const char* name;
    Bytes scene;
    u32 bits;
  };
  // Control and tempo inputs each add their own bit: MIDI control with MIDI tempo gives 5, and OSC
  // control with link tempo gives 10.
  const Case cases[] = {
      {"nothing", controlScene({}), 0},
      {"midi control and midi tempo",
       writers::writeScene({{"c", "control", "", text("midi", "cc 1")},
                            {"t", "tempo", "", writers::names("follow", {"midi"})}},
                           vk::fnv1a("listens")),
       5},
      {"osc control and link tempo",
       writers::writeScene({{"c", "control", "", text("osc", "/a")},
                            {"t", "tempo", "", writers::names("follow", {"link"})}},
                           vk::fnv1a("listens")),
       10},
  };
  for (const Case& c : cases) {
    Live live(c.scene);
    EXPECT_EQ(live.suite->controllers(), c.bits) << c.name;
    // Starts at 7 so the check proves that controlling wrote 0 into slot.
    u32 slot = 7;
    EXPECT_EQ(live.suite->controlling(slot), &live.suite->openScene) << c.name;
    EXPECT_EQ(slot, 0u) << c.name;
    EXPECT_FALSE(live.suite->listening()) << c.name;
  }
}

// A finger held on the first button, and the buttons the tick then saw held.
u32 heldWithAFingerOnButtonOne(Screen& screen) {
  // Writes the first finger straight into the suite, held on the button-1 entity, then steps once
  // and returns heldBefore, the buttons that tick saw held.
  Suite& s = *screen.suite;
  s.fingers[0] = Suite::Finger();
  s.fingers[0].id = 1;
  s.fingers[0].held = vk::fnv1a("button-1");
  s.fingers[0].down = 1;
  screen.step();
  return s.heldBefore;
}

TEST(Controls, the_screen_becomes_a_controller) {
  Live live(controlScene({{"c", "cc 7"}}));
  const char* pads[] = {"a", "start"};
  const char* labels[] = {"Jump", nullptr};
  // Two pads and two labels: the null second label leaves the scene's own label in place.
  ASSERT_TRUE(live.suite->controller("twin-stick", 2, pads, labels));
  const vk::Space& scene = live.suite->openScene;
  EXPECT_EQ(scene.sceneId, vk::fnv1a("controller-twin-stick"));
  EXPECT_EQ(live.suite->sent, 1);  // shown as a sent scene
  struct Button {
    const char* name;
    Num hidden;
    const char* pad;
    const char* label;
  };
  // Buttons past the two given pads are hidden (hidden kOne) and keep the scene's own pads and
  // labels.
  const Button buttons[] = {{"button-1", 0, "a", "Jump"},
                            {"button-2", 0, "start", "B"},  // no label given: the scene's own
                            {"button-3", kOne, "c", "C"},
                            {"button-4", kOne, "d", "D"}};
  for (const Button& b : buttons) {
    const vk::Entity* e = Screen::find(scene, b.name);
    ASSERT_NE(e, nullptr) << b.name;
    EXPECT_EQ(e->props.num(vk::fnv1a("hidden"), -1), b.hidden) << b.name;
    EXPECT_EQ(e->props.name(vk::fnv1a("pad"), 0), vk::fnv1a(b.pad)) << b.name;
    const vk::Entity* label = Screen::find(scene, (std::string(b.name) + "-label").c_str());
    ASSERT_NE(label, nullptr) << b.name;
    EXPECT_STREQ(label->props.text(vk::fnv1a("text")), b.label) << b.name;
  }
  // The finger on a button stays the scene's own: it no longer joins the screen's pad.
  EXPECT_EQ(heldWithAFingerOnButtonOne(live) & 0x0010u, 0u);

  // The same scene sent as any other keeps the finger pad.
  Screen sent;
  ASSERT_TRUE(sent.start());
  // Received as an ordinary sent scene rather than through controller(), so the finger pad still
  // applies.
  ASSERT_EQ(sent.receive(fixtures::builtInScene("controller-twin-stick")).result, 0);
  EXPECT_EQ(heldWithAFingerOnButtonOne(sent) & 0x0010u, 0x0010u);
}

TEST(Controls, an_unknown_controller_layout_leaves_the_scene) {
  Live live(controlScene({{"c", "cc 7"}}));
  const u32 before = live.suite->openScene.sceneId;
  const char* pads[] = {"a"};
  // Both an unknown layout and a null one return false before anything replaces the open scene.
  EXPECT_FALSE(live.suite->controller("nope", 1, pads, nullptr));
  EXPECT_FALSE(live.suite->controller(nullptr, 1, pads, nullptr));
  EXPECT_EQ(live.suite->openScene.sceneId, before);
  EXPECT_EQ(live.suite->controllerMode, 0);
}

}  // namespace zoket::live_controls_tests
