// The sequence kind in scenes: building from notes texts and MIDI files, problems, loops,
// tempo, begin, rebuilds and the layout of strips; then events through tracks, held notes,
// transposition and mappings, the position and the schema rows.
#include "engine/sound/sequence.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/schema.h"
#include "engine/sound/midi_event.h"
#include "tests/support/scenes.h"
#include "tools/writers/smf_writer.h"

namespace vk::music {
namespace {

using namespace literals;
using ::writers::Bytes;
using ::writers::EntityRow;
using ::writers::names;
using ::writers::num;
using ::writers::nums;
using ::writers::text;

// 120 ticks a bar at 30 ticks a beat means 256 sub-ticks a tick and 7,680 a beat.
constexpr u32 kBarTime = 30720;  // one 4/4 bar at 120 a minute, in sub-ticks

// A scene loaded from entity rows, with helpers to reach a sequence's state, an entity's
// properties and the MIDI each step writes. The tests drive everything through scene.step().
struct Music {
  fixtures::Kinds kinds;  // "fixture" entities for mappings to move
  fixtures::Scene scene{8 << 20, 1 << 16};

  // A failed load only records a failure; the object is still built.
  explicit Music(const std::vector<EntityRow>& rows) { EXPECT_TRUE(scene.load(rows)); }
  Space& space() { return *scene.space; }
  Entity& entity(std::string_view name) { return *scene.find(name); }
  // Casts the entity's state pointer, so it suits only sequence entities.
  SequenceState& state(std::string_view name = "seq") {
    return *static_cast<SequenceState*>(entity(name).state);
  }
  Num number(std::string_view entity_, u32 key, int index = 0) {
    return entity(entity_).props.at(key, index, -1);
  }
  // An empty string stands for "no problem text".
  std::string problem() {
    const char* t = entity("seq").props.text("problem"_h);
    return t != nullptr ? t : "";
  }
  // The MIDI events of each step until `ticks` is reached.
  std::vector<sound::MidiEvent> stepTo(u32 ticks) {
    // Steps until the space's tick reaches `ticks`, appending the MIDI buffer after each step.
    // Nothing runs if the tick is already there, and the result is then empty.
    std::vector<sound::MidiEvent> out;
    while (space().tick < ticks) {
      scene.step();
      out.insert(out.end(), space().midi, space().midi + space().midiCount);
    }
    return out;
  }
};

// Drops note-ons of velocity 0, which MIDI treats as note-offs, and every other status.
std::vector<sound::MidiEvent> noteOns(const std::vector<sound::MidiEvent>& events) {
  std::vector<sound::MidiEvent> out;
  for (const auto& e : events) {
    if ((e.status & 0xF0) == 0x90 && e.data2 != 0) out.push_back(e);
  }
  return out;
}

// A bare sequence writes no MIDI for five ticks and reads 0 for all four position properties. It
// still has a built, empty sequence of length 0 and no problem.
TEST(Sequence, without_music_plays_nothing_and_writes_zeros) {
  Music m(std::vector<EntityRow>{{"seq", "sequence"}});
  EXPECT_TRUE(m.stepTo(5).empty());
  for (u32 key : {"playing"_h, "beats"_h, "bar"_h, "barPhase"_h}) {
    EXPECT_EQ(m.number("seq", key), 0) << key;
  }
  ASSERT_NE(m.state().current, nullptr);
  EXPECT_EQ(m.state().current->length, 0u);
  EXPECT_EQ(m.problem(), "");
}

TEST(Sequence, a_cue_in_the_notes_builds_from_any_arena_position) {
  // A notes cue holds a pointer: its scratch array must be 8-aligned wherever the arena
  // stands when the sequence builds (the sanitizers see a misaligned one).
  for (u64 shift = 0; shift < 16; shift += 4) {
    // Taking `shift` bytes (0, 4, 8 and 12) first moves where the build's allocations start in the
    // arena.
    fixtures::Scene scene{8 << 20, 1 << 16};
    scene.arena.take(shift, 1);
    ASSERT_TRUE(scene.load({{"seq", "sequence", "", text("notes", "cue=a C D E F")}}));
    for (int i = 0; i < 3; ++i) scene.step();
    const auto& state = *static_cast<SequenceState*>(scene.find("seq")->state);
    ASSERT_NE(state.current, nullptr) << shift;
    // The cue's text "a" is read back, and the four notes C D E F remain as events.
    ASSERT_EQ(state.current->cueCount, 1u) << shift;
    EXPECT_STREQ(state.current->cues[0].text, "a") << shift;
    EXPECT_EQ(state.current->eventCount, 4u) << shift;
  }
}

// Begin 1 puts the start at tick 60, where begin 0.5 in the position test gives 30. The first note
// is stamped tick 60 with fraction 0 but appears only in the step that reaches 61, and `playing`
// turns on in that step. With o=4, C is key 60 and D is key 62.
TEST(Sequence, begins_in_the_tick_after_its_begin_stamped_in_the_window) {
  Music m(std::vector<EntityRow>{
      {"seq", "sequence", "", text("notes", "o=4 C D", nums("begin", {num(1)}))}});
  EXPECT_TRUE(noteOns(m.stepTo(60)).empty());
  EXPECT_EQ(m.number("seq", "playing"_h), 0);
  m.scene.step();  // tick 61
  ASSERT_EQ(m.space().midiCount, 1);
  EXPECT_EQ(m.space().midi[0].tick, 60u);
  EXPECT_EQ(m.space().midi[0].fraction, 0);
  EXPECT_EQ(m.space().midi[0].data1, 60);
  EXPECT_EQ(m.space().midi[0].track, kOwnNotes);
  EXPECT_EQ(m.number("seq", "playing"_h), kOne);
  // The second note a beat (30 ticks) later; the first ends as it starts.
  const auto events = m.stepTo(91);
  ASSERT_EQ(noteOns(events).size(), 1u);
  EXPECT_EQ(noteOns(events)[0].tick, 90u);
  EXPECT_EQ(noteOns(events)[0].data1, 62);
}

// "C:14" is 14 beats, 3.5 bars, and grows to 4. "C:5.6" grows from 1.4 bars to 2. "C:1.6" would
// grow from 0.4 bars to 1, more than double, so its length stays at 0.4 × 30,720 = 12,288.
TEST(Sequence, a_loop_rounds_up_to_a_bar_unless_that_more_than_doubles_it) {
  struct Case {
    const char* notes;
    u32 length;
  } cases[] = {
      {"C:14", 4 * kBarTime},       // 3.5 bars
      {"C:5.6", 2 * kBarTime},      // 1.4 bars
      {"C:1.6", kBarTime * 2 / 5},  // 0.4 bars stay
      {"C:4", kBarTime},            // a whole bar stays
  };
  for (const Case& c : cases) {
    Music m(std::vector<EntityRow>{
        {"seq", "sequence", "", text("notes", c.notes, nums("loop", {kOne}))}});
    m.scene.step();
    ASSERT_NE(m.state().current, nullptr) << c.notes;
    EXPECT_EQ(m.state().current->length, c.length) << c.notes;
  }
}

// In tick 120's window the held E (64) gets its note-off before C (60) starts again, both at
// fraction 0. Only the new C is left held.
TEST(Sequence, a_loop_cuts_held_notes_at_its_end_and_starts_again_in_that_tick) {
  // One bar of two half notes: the second sounds into the turn's end at tick 120.
  Music m(std::vector<EntityRow>{
      {"seq", "sequence", "", text("notes", "C:2 E:2", nums("loop", {kOne}))}});
  m.stepTo(119);
  const auto events = m.stepTo(121);  // the turn ends with tick 120's window
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].status, 0x80);
  EXPECT_EQ(events[0].data1, 64);
  EXPECT_EQ(events[1].status, 0x90);
  EXPECT_EQ(events[1].data1, 60);
  for (const auto& e : events) {
    EXPECT_EQ(e.tick, 120u);
    EXPECT_EQ(e.fraction, 0);
  }
  EXPECT_EQ(m.state().heldCount, 1);
}

// A lone tempo of 120.5 plays as 120, giving exactly the 30,720 of a bar. As a two-value list it
// keeps the half: 30,720 × 120 / 120.5 ≈ 30,592.5.
TEST(Sequence, a_single_tempo_is_whole_beats_while_a_change_keeps_its_fraction) {
  struct Case {
    std::initializer_list<Num> tempo;
    u32 length;
  } cases[] = {
      {{num(120.5)}, kBarTime},
      {{0, num(120.5)}, 30592},  // 4 beats at 120.5: 30,592.5 sub-ticks, to the nearest
  };
  for (const Case& c : cases) {
    Music m(std::vector<EntityRow>{
        {"seq", "sequence", "", text("notes", "C:4", nums("tempo", c.tempo))}});
    m.scene.step();
    ASSERT_NE(m.state().current, nullptr);
    EXPECT_NEAR(m.state().current->length, c.length, 1) << c.tempo.size();
  }
}

// 256 × 256 = 65,536 Cs fill the event limit, so one more D is too many. Nesting four deep reaches
// 256^4 words, past the million. The quoted word is cut to 12 characters, "wobblewobble". A
// problem fits in 95 characters, and `current` is null exactly when there is one.
TEST(Sequence, problems_quote_the_failing_word_and_count_the_events) {
  struct Case {
    std::string notes;
    std::string problem;
  } cases[] = {
      {"C D wobblewobblewobble E",
       "its notes: not a note, a drum, a rest or a setting (at "
       "\"wobblewobble\")"},
      {"((C)x256)x256 D", "too many events (65,536 at most)"},
      {"((C)x256)x256", ""},
      {"((((C)x256)x256)x256)x256",
       "its notes: repeats too long (1,000,000 words at most) (at "
       "\"C)x256)x256)\")"},
  };
  for (const Case& c : cases) {
    Music m(std::vector<EntityRow>{{"seq", "sequence", "", text("notes", c.notes)}});
    m.scene.step();
    EXPECT_EQ(m.problem(), c.problem) << c.notes;
    EXPECT_LE(m.problem().size(), 95u);
    EXPECT_EQ(m.state().current != nullptr, c.problem.empty()) << c.notes;
  }
}

// After a failed build, later steps allocate nothing and keep `failed` set. Only a change to the
// notes text brings another build, which here succeeds.
TEST(Sequence, a_failed_build_waits_for_its_inputs_to_change) {
  Music m(
      std::vector<EntityRow>{{"seq", "sequence", "", text("notes", "((((C)x256)x256)x256)x256")}});
  m.scene.step();
  EXPECT_EQ(m.state().failed, 1);
  const u64 used = m.scene.arena.mark();
  m.stepTo(5);
  EXPECT_EQ(m.scene.arena.mark(), used);
  EXPECT_EQ(m.state().failed, 1);
  m.space().setText(::writers::id("seq"), "notes"_h, "C");
  m.scene.step();
  EXPECT_EQ(m.state().failed, 0);
  EXPECT_EQ(m.problem(), "");
}

// One track at 480 per quarter holding a single note of 480, one quarter long.
Bytes midiFile(int key) {
  ::vk::writers::SmfTrackWriter t;
  t.noteOn(0, 0, key).noteOff(480, 0, key).end();
  return ::vk::writers::smfFile(0, 480, {t});
}

// Before the asset is in the pool, there is no build and no problem. Putting a second file under
// the same name brings a rebuild, and its key, 67, plays on the next turn.
TEST(Sequence, a_midi_asset_is_waited_for_and_rebuilt_when_sent_again) {
  Music m(std::vector<EntityRow>{
      {"seq", "sequence", "", names("midi", {"song"}, nums("loop", {kOne}))}});
  m.stepTo(3);
  EXPECT_EQ(m.problem(), "");
  EXPECT_EQ(m.state().current, nullptr);
  const Bytes first = midiFile(60);
  ASSERT_TRUE(m.scene.pool.put("song"_h, first.data(), first.size()));
  // A quarter note's loop (30 ticks) from the begin: it plays from where the scene is.
  auto events = noteOns(m.stepTo(31));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].data1, 60);
  EXPECT_EQ(events[0].tick, 30u);
  // The same length again, with another note.
  const Bytes second = midiFile(67);
  ASSERT_TRUE(m.scene.pool.put("song"_h, second.data(), second.size()));
  events = noteOns(m.stepTo(61));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].data1, 67);
}

// Editing the text at tick 10 while C (60) sounds ends C in that step with a note-off stamped 10.
// The new text carries on from the same position, so F (65), its second note, starts at tick 120
// rather than from the start.
TEST(Sequence, editing_notes_ends_sounding_notes_and_goes_on_from_the_same_place) {
  Music m(std::vector<EntityRow>{{"seq", "sequence", "", text("notes", "C:4 D:4")}});
  m.stepTo(10);
  EXPECT_EQ(m.state().heldCount, 1);
  m.space().setText(::writers::id("seq"), "notes"_h, "E:4 F:4");
  const auto events = m.stepTo(11);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].status, 0x80);
  EXPECT_EQ(events[0].data1, 60);
  EXPECT_EQ(events[0].tick, 10u);
  // The second note of the new text starts at beat 4 (tick 120).
  const auto later = noteOns(m.stepTo(121));
  ASSERT_EQ(later.size(), 1u);
  EXPECT_EQ(later[0].data1, 65);
  EXPECT_EQ(later[0].tick, 120u);
}

// Volume and transpose changes leave the fingerprint, the built data and the arena mark as they
// were, so the sequence is not rebuilt.
TEST(Sequence, volume_transpose_and_mappings_do_not_rebuild) {
  Music m(std::vector<EntityRow>{{"seq", "sequence", "", text("notes", "C:4 D:4")}});
  m.scene.step();
  const u32 fingerprint = m.state().fingerprint;
  const sound::SeqData* data = m.state().current;
  const u64 used = m.scene.arena.mark();
  const Num one = kOne;
  m.space().set(::writers::id("seq"), "volume"_h, &one, 1);
  m.space().set(::writers::id("seq"), "transpose"_h, &one, 1);
  m.stepTo(3);
  EXPECT_EQ(m.state().fingerprint, fingerprint);
  EXPECT_EQ(m.state().current, data);
  EXPECT_EQ(m.scene.arena.mark(), used);
}

// Seventeen tracks sit under "seq", but trackCount stops at 16. "next" starts at strip 18, so the
// layout counts a strip for every one of the seventeen tracks plus one more.
TEST(Sequence, layout_numbers_strips_with_every_track_even_past_sixteen) {
  std::vector<std::string> tracks;
  for (int i = 0; i < 17; ++i) tracks.push_back("t" + std::to_string(i));
  std::vector<EntityRow> rows = {{"seq", "sequence"}};
  for (const std::string& t : tracks) rows.push_back({t, "track", "seq", text("notes", "C")});
  rows.push_back({"next", "sequence"});
  Music m(rows);
  m.scene.step();
  EXPECT_EQ(m.state().trackCount, 16);
  EXPECT_EQ(m.state().baseStrip, 0);
  EXPECT_EQ(m.state("next").baseStrip, 18);
  // Sixteen tracks play their notes; the seventeenth's strip stays silent.
  std::vector<int> targets;
  // Reads the MIDI left by the single step.
  for (const auto& e : noteOns({m.space().midi, m.space().midi + m.space().midiCount})) {
    targets.push_back(e.target);
  }
  EXPECT_EQ(targets.size(), 16u);
  for (int t : targets) EXPECT_TRUE(t >= 1 && t <= 16) << t;
}

// ---- Events, held notes and mappings, played directly ----

sound::SeqEvent event(u8 status, u8 data1, u8 data2, u8 track, u32 duration = 256) {
  // Only the fields set here are given; the default duration of 256 sub-ticks is one tick.
  sound::SeqEvent e;
  e.status = status;
  e.data1 = data1;
  e.data2 = data2;
  e.track = track;
  e.duration = duration;
  return e;
}

// 0x92 is channel 3. In the first case track 0 has its own notes and is passed over, so track 1,
// on channel 3, takes the event. Channel 0 takes any channel. The target is the track index + 1,
// or 0 when no track takes the event.
TEST(SequenceEvents, file_events_go_to_the_first_track_that_takes_them) {
  struct Case {
    const char* name;
    std::vector<u8> channels;
    std::vector<u8> hasNotes;
    u16 target;
  } cases[] = {
      {"own notes, channel 3, any", {0, 3, 0}, {1, 0, 0}, 2},
      {"any, channel 3", {0, 3}, {0, 0}, 1},
      {"channel 2 only", {2}, {0}, 0},
  };
  for (const Case& c : cases) {
    Music m(std::vector<EntityRow>{{"seq", "sequence"}});
    SequenceState& s = m.state();
    s.trackCount = static_cast<u8>(c.channels.size());
    for (size_t i = 0; i < c.channels.size(); ++i) {
      s.trackChannel[i] = c.channels[i];
      s.trackHasNotes[i] = c.hasNotes[i];
    }
    ASSERT_TRUE(play(m.space(), m.entity("seq"), s, event(0x92, 60, 100, 0), 0, false, 0));
    EXPECT_EQ(m.space().midi[0].target, c.target) << c.name;
  }
}

// Striking key 60 again ends the first note with a note-off stamped tick 0, and one note stays
// held. With 96 notes held, the 97th note-on first ends key 20, whose first field of 5 is the
// smallest, then holds the new note, leaving 96.
TEST(SequenceEvents, a_key_struck_again_or_the_ninety_seventh_ends_a_held_note) {
  Music m(std::vector<EntityRow>{{"seq", "sequence"}});
  SequenceState& s = m.state();
  play(m.space(), m.entity("seq"), s, event(0x90, 60, 100, 0xFF, 1000), 0, false, 0);
  play(m.space(), m.entity("seq"), s, event(0x90, 60, 90, 0xFF, 1000), 10, false, 0);
  EXPECT_EQ(s.heldCount, 1);
  EXPECT_EQ(m.space().midi[1].status, 0x80);
  EXPECT_EQ(m.space().midi[1].tick, 0u);

  Music n(std::vector<EntityRow>{{"seq", "sequence"}});
  SequenceState& t = n.state();
  for (int i = 0; i < 96; ++i) {
    // Key 20 ends first of all.
    t.held[t.heldCount++] = {static_cast<u32>(i == 20 ? 5 : 100 + i), 0, 0, static_cast<u8>(i), 1};
  }
  play(n.space(), n.entity("seq"), t, event(0x91, 100, 100, 0xFF), 0, false, 0);
  EXPECT_EQ(t.heldCount, 96);
  ASSERT_EQ(n.space().midiCount, 2);
  EXPECT_EQ(n.space().midi[0].data1, 20);
  EXPECT_EQ(n.space().midi[0].status, 0x80);
}

// With a transpose of 12, note-on 120 stops at 127. The drum channel (0x99) keeps 120, note-off 50
// becomes 62, and controller 7 is no key, so it stays 7.
TEST(SequenceEvents, transposition_is_limited_and_spares_the_drums) {
  struct Case {
    u8 status;
    u8 key;
    u8 out;
  } cases[] = {{0x90, 120, 127}, {0x99, 120, 120}, {0x80, 50, 62}, {0xB0, 7, 7}};
  for (const Case& c : cases) {
    Music m(std::vector<EntityRow>{{"seq", "sequence", "", nums("transpose", {12 * kOne})}});
    play(m.space(), m.entity("seq"), m.state(), event(c.status, c.key, 100, 0xFF), 0, false, 0);
    EXPECT_EQ(m.space().midi[0].data1, c.out) << int(c.status) << " " << int(c.key);
  }
}

// Names are passed as fnv1a hashes. Drum names give their keys, and note names count C4 as 60, so
// C-1 is 0 and G9 is 127. Unknown or empty names give -1.
TEST(SequenceEvents, key_names_are_drums_then_sharps_and_flats_in_either_case) {
  struct Case {
    const char* name;
    int key;
  } cases[] = {
      {"kick", 36}, {"side-stick", 37}, {"open-triangle", 81}, {"C4", 60}, {"c#4", 61}, {"db4", 61},
      {"Db4", 61},  {"C-1", 0},         {"G9", 127},           {"", -1},   {"H2", -1}};
  for (const Case& c : cases) EXPECT_EQ(keyFromName(fnv1a(c.name)), c.key) << c.name;
}

// A sequence, a mapping under it and a "light" fixture, loaded by one step. hear() clears the MIDI
// buffer and plays a single event at time 0.
struct Mapped {
  Music m;
  explicit Mapped(Bytes mapping, Bytes light = nums("level", {0}))
      : m({{"seq", "sequence"},
           {"map", "mapping", "seq", mapping},
           {"light", "fixture", "", light}}) {
    m.scene.step();
  }
  void hear(u8 status, u8 key, u8 velocity, u8 track = 0xFF) {
    m.space().midiCount = 0;
    play(m.space(), m.entity("seq"), m.state(), event(status, key, velocity, track), 0, false, 0);
  }
};

// Appends to `more` the mapping's target: the light entity and the property to write.
Bytes target(std::string_view prop, Bytes more = {}) {
  Bytes out = more;
  ::writers::putIds(out, "of", {::writers::id("light")});
  ::writers::putNames(out, "prop", {prop});
  return out;
}

// Before each key from 30 to 69 the light's level is set to 0, so a level of kOne afterwards means
// that key was heard at velocity 127. Two numbers form an inclusive range and one number gives one
// key. Text and names resolve as key names.
TEST(SequenceMappings, a_range_or_a_name_picks_the_keys_a_mapping_hears) {
  struct Case {
    Bytes note;
    std::vector<int> heard;
  } cases[] = {
      {nums("note", {36 * kOne, 38 * kOne}), {36, 37, 38}},
      {nums("note", {38 * kOne}), {38}},
      {text("note", "C4"), {60}},
      {names("note", {"db4", "kick"}), {36, 61}},
  };
  for (const Case& c : cases) {
    Mapped a(target("level", c.note));
    std::vector<int> heard;
    for (int key = 30; key < 70; ++key) {
      a.m.entity("light").props = a.m.entity("light").props;
      const Num zero = 0;
      a.m.space().set(::writers::id("light"), "level"_h, &zero, 1);
      a.hear(0x90, static_cast<u8>(key), 127);
      if (a.m.number("light", "level"_h) == kOne) heard.push_back(key);
    }
    EXPECT_EQ(heard, c.heard);
  }
}

// While held, velocity 127 writes kOne and the note-off writes low, 0. Velocity 64 writes a
// proportional 2064.
TEST(SequenceMappings, a_held_mapping_writes_the_velocity_then_low_at_the_note_off) {
  Mapped a(target("level", nums("note", {60 * kOne}, nums("hold", {kOne}))));
  a.hear(0x90, 60, 127);
  EXPECT_EQ(a.m.number("light", "level"_h), kOne);
  a.hear(0x80, 60, 0);
  EXPECT_EQ(a.m.number("light", "level"_h), 0);
  a.hear(0x90, 60, 64);
  EXPECT_EQ(a.m.number("light", "level"_h), 2064);
}

// Three low values against one high write three values, each kOne. Index 2 makes the property
// three long and writes into the last slot. A text property gets the value as text: velocity 64
// gives "0.5".
TEST(SequenceMappings, writes_as_many_values_as_low_or_high_has_from_its_index) {
  Mapped three(
      target("level", nums("note", {60 * kOne}, nums("low", {0, 0, 0}, nums("high", {kOne})))));
  three.hear(0x90, 60, 127);
  EXPECT_EQ(three.m.entity("light").props.count("level"_h), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(three.m.number("light", "level"_h, i), kOne) << i;

  Mapped indexed(target("level", nums("note", {60 * kOne}, nums("index", {2 * kOne}))));
  indexed.hear(0x90, 60, 127);
  EXPECT_EQ(indexed.m.entity("light").props.count("level"_h), 3);
  EXPECT_EQ(indexed.m.number("light", "level"_h, 2), kOne);

  Mapped words(target("text", nums("note", {60 * kOne})), text("text", "x"));
  words.hear(0x90, 60, 64);
  const char* written = words.m.entity("light").props.text("text"_h);
  ASSERT_NE(written, nullptr);
  EXPECT_STREQ(written, "0.5");
}

// Key 60 matches the silent mapping: its note is flagged 8 and not held. Key 61 matches nothing:
// its flag is 0 and it is held.
TEST(SequenceMappings, a_silent_mapping_flags_its_notes_and_holds_none) {
  Mapped a(nums("note", {60 * kOne}, nums("silent", {kOne})));
  a.hear(0x90, 60, 100, 0x80);
  ASSERT_EQ(a.m.space().midiCount, 1);
  EXPECT_EQ(a.m.space().midi[0].flags, 8);
  EXPECT_EQ(a.m.state().heldCount, 0);
  a.hear(0x90, 61, 100, 0x80);
  EXPECT_EQ(a.m.space().midi[0].flags, 0);
  EXPECT_EQ(a.m.state().heldCount, 1);
}

// Controller 74 at 127 writes kOne. Controller 7 matches no mapping, so the level stays.
TEST(SequenceMappings, controllers_move_a_mapping_that_names_their_number) {
  Mapped a(target("level", nums("cc", {74 * kOne})));
  a.hear(0xB0, 74, 127);
  EXPECT_EQ(a.m.number("light", "level"_h), kOne);
  a.hear(0xB0, 7, 0);
  EXPECT_EQ(a.m.number("light", "level"_h), kOne);
}

// Begin 0.5 starts the notes at tick 30, and tickAtBeat(960) gives 60, one 30-tick beat later. The
// end, 270, is 30 plus the 8 beats of C:4 D:4 at 30 ticks each. A looping sequence reports end 0.
// A scene with no sequence returns false, and tickAtBeat gives 0xFFFFFFFF.
TEST(SequencePosition, gives_the_beat_tempo_and_end_and_the_tick_of_a_beat) {
  Music m(std::vector<EntityRow>{
      {"seq", "sequence", "", text("notes", "C:4 D:4", nums("begin", {num(0.5)}))}});
  m.stepTo(30 + 60);  // a beat after the begin
  u32 beat = 0, us = 0, end = 0;
  u8 beats = 0, value = 0;
  bool loop = true;
  ASSERT_TRUE(position(m.space(), beat, us, beats, value, end, loop));
  EXPECT_EQ(beat, 1920u);
  EXPECT_EQ(us, 500000u);
  EXPECT_EQ(beats, 4);
  EXPECT_EQ(value, 4);
  EXPECT_FALSE(loop);
  EXPECT_EQ(end, 30u + 240u);
  EXPECT_EQ(tickAtBeat(m.space(), 960), 60u);
  EXPECT_EQ(m.number("seq", "beats"_h), 2 * kOne);

  Music looping(
      std::vector<EntityRow>{{"seq", "sequence", "", text("notes", "C:4", nums("loop", {kOne}))}});
  looping.stepTo(2);
  ASSERT_TRUE(position(looping.space(), beat, us, beats, value, end, loop));
  EXPECT_TRUE(loop);
  EXPECT_EQ(end, 0u);

  Music none(std::vector<EntityRow>{{"seq", "track"}});
  none.stepTo(2);
  EXPECT_FALSE(position(none.space(), beat, us, beats, value, end, loop));
  EXPECT_EQ(tickAtBeat(none.space(), 960), 0xFFFFFFFFu);
}

// A sequence without `live` returns false and writes nothing. With `live`, the input on channel 2
// goes to the track set to channel 2 (target 1) with flags 2, stamped at the current tick 5. It is
// not held.
TEST(SequenceLive, live_input_plays_through_the_listening_sequence_only) {
  sound::MidiEvent in;
  in.status = 0x91;
  in.data1 = 60;
  in.data2 = 100;
  Music deaf(std::vector<EntityRow>{{"seq", "sequence"}});
  deaf.scene.step();
  deaf.space().midiCount = 0;
  EXPECT_FALSE(live(deaf.space(), in));
  EXPECT_EQ(deaf.space().midiCount, 0);

  Music m(std::vector<EntityRow>{{"seq", "sequence", "", nums("live", {kOne})},
                                 {"t", "track", "seq", nums("channel", {2 * kOne})}});
  m.stepTo(5);
  m.space().midiCount = 0;
  EXPECT_TRUE(live(m.space(), in));
  ASSERT_EQ(m.space().midiCount, 1);
  EXPECT_EQ(m.space().midi[0].target, 1);
  EXPECT_EQ(m.space().midi[0].flags, 2);
  EXPECT_EQ(m.space().midi[0].track, kLiveTrack);
  EXPECT_EQ(m.space().midi[0].tick, 5u);
  EXPECT_EQ(m.state().heldCount, 0);  // its own note-off ends it
}

// The file sets volume 90, program 5 and a bend, then holds note 60. At tick 10 restrike sends the
// four again in that order, each flagged 4 and stamped tick 9 with fraction 0xFF00.
TEST(SequenceRestrike, sends_the_controllers_program_bend_and_held_notes_again) {
  ::vk::writers::SmfTrackWriter t;
  t.channel(0, 0xB0, 7, 90)
      .program(0, 0, 5)
      .channel(0, 0xE0, 0, 64)
      .noteOn(0, 0, 60)
      .noteOff(1920, 0, 60)
      .end();
  const Bytes smf = ::vk::writers::smfFile(0, 480, {t});
  Music m(std::vector<EntityRow>{{"seq", "sequence", "", names("midi", {"song"})}});
  ASSERT_TRUE(m.scene.pool.put("song"_h, smf.data(), smf.size()));
  m.stepTo(10);
  ASSERT_EQ(m.state().heldCount, 1);
  m.space().midiCount = 0;
  restrike(m.space());
  struct Want {
    u8 status, data1, data2;
  } wants[] = {{0xB0, 7, 90}, {0xC0, 5, 0}, {0xE0, 0, 64}, {0x90, 60, 100}};
  ASSERT_EQ(m.space().midiCount, 4);
  for (int i = 0; i < 4; ++i) {
    const sound::MidiEvent& e = m.space().midi[i];
    EXPECT_EQ(e.status, wants[i].status) << i;
    EXPECT_EQ(e.data1, wants[i].data1) << i;
    EXPECT_EQ(e.data2, wants[i].data2) << i;
    EXPECT_EQ(e.flags, 4) << i;
    EXPECT_EQ(e.tick, 9u) << i;
    EXPECT_EQ(e.fraction, 0xFF00) << i;
  }
}

// The per-kind row counts must add up to 49. names() reports which properties hold names: a
// sequence's midi does, its notes do not.
TEST(MusicSchema, lists_every_music_kinds_rows) {
  struct Case {
    const char* kind;
    int rows;
  } cases[] = {{"sequence", 19}, {"track", 13}, {"mapping", 14}, {"effect", 2}, {"bus", 1}};
  int total = 0;
  for (const Case& c : cases) {
    const schema::KindRow* row = schema::find(c.kind);
    ASSERT_NE(row, nullptr) << c.kind;
    EXPECT_EQ(row->count, c.rows) << c.kind;
    total += row->count;
  }
  EXPECT_EQ(total, 49);
  EXPECT_TRUE(schema::names("sequence"_h, "midi"_h));
  EXPECT_TRUE(schema::names("effect"_h, "effect"_h));
  EXPECT_FALSE(schema::names("sequence"_h, "notes"_h));
}

}  // namespace
}  // namespace vk::music
