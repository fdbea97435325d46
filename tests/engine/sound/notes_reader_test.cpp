/*
 * Tests the notes text reader: the words for notes, drums, rests, chords, repeat groups and
 * settings; the events, cues, meters and tempos it records; its error messages and word offsets;
 * saturation of large positions and lengths; the word budget shared across lanes; and its fraction
 * reader. Most cases go through readNotes, which runs a counting pass with no arrays, then a
 * writing pass into arrays sized from that count. It checks that both passes agree on success,
 * event count, end and offset. Times are in ticks, 960 a beat.
 */
#include "engine/sound/notes_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vk::sound {
namespace {

// An expected event: start tick, length in ticks, status byte and its two data bytes.
struct Ev {
  u32 time, duration;
  int status, data1, data2;
};

// A lane read the way the sequence kind reads one: a counting pass with no arrays, then a
// writing pass into arrays of exactly the counted size. Both passes must agree.
struct Reading {
  bool ok = false;
  NotesReader reader;  // the writing pass
  std::vector<SeqEvent> events;
  std::vector<NotesCue> cues;
  std::vector<SeqMeter> meters;
};

// Only the counting pass gets the tempo map, so each tempo setting lands in it once. The writing
// pass's lane state is zeroed with = {} before its text, channel and track are set.
Reading readNotes(const std::string& text, u8 channel = 0, detail::TempoMap* map = nullptr) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  NotesReader::S first;
  first.text = begin;
  first.channel = channel;
  first.track = 0x80;
  NotesReader count;
  count.tempoMap = map;
  const bool counted = count.run(first, begin, end, 0);

  Reading r;
  // The arrays are sized exactly to the counts, so the writing pass would fail with too many notes
  // if it needed more than the counting pass found.
  r.events.resize(count.eventCount);
  r.cues.resize(count.cueCount);
  r.meters.resize(count.meterCount);
  r.reader.events = r.events.data();
  r.reader.eventRoom = count.eventCount;
  r.reader.cues = r.cues.data();
  r.reader.cueRoom = count.cueCount;
  r.reader.meters = r.meters.data();
  r.reader.meterRoom = count.meterCount;
  NotesReader::S second = {};
  second.text = begin;
  second.channel = channel;
  second.track = 0x80;
  r.ok = r.reader.run(second, begin, end, 0);

  EXPECT_EQ(counted, r.ok) << text;
  EXPECT_EQ(count.eventCount, r.reader.eventCount) << text;
  EXPECT_EQ(count.end, r.reader.end) << text;
  EXPECT_EQ(count.offset, r.reader.offset) << text;
  return r;
}

TEST(NotesReader, reads_notes_rests_chords_groups_and_settings) {
  struct Case {
    const char* text;
    std::vector<Ev> events;
    // The lane's channel, 0 unless a case gives one.
    u8 channel = 0;
  };
  // A group with no count plays twice; x1 and *3 set the count. A rest's length also carries on,
  // so after R:2 the note E lasts 1920. A chord starts all its notes together but keeps eight: the
  // ninth, D5, adds no event. gate=1/2 sounds half of each 960 step, gate=0 leaves 3 ticks, and
  // gate=3 gives the full step. Bend 1/2 gives 127 and 95, since 95×128+127 = 12287 = 8192+4095.
  const Case cases[] = {
      {"C D E:2 F",
       {{0, 960, 0x90, 60, 100},
        {960, 960, 0x90, 62, 100},
        {1920, 1920, 0x90, 64, 100},
        {3840, 1920, 0x90, 65, 100}}},
      {"o=3 C", {{0, 960, 0x90, 48, 100}}},
      {"O=-5 C o=12 C o=3.9 C",
       {{0, 960, 0x90, 0, 100}, {960, 960, 0x90, 120, 100}, {1920, 960, 0x90, 48, 100}}},
      {"Cs4 Db4 C#4 Bs4 C-1 G9 bb3",
       {{0, 960, 0x90, 61, 100},
        {960, 960, 0x90, 61, 100},
        {1920, 960, 0x90, 61, 100},
        {2880, 960, 0x90, 72, 100},
        {3840, 960, 0x90, 0, 100},
        {4800, 960, 0x90, 127, 100},
        {5760, 960, 0x90, 58, 100}}},
      {"60 c e", {{0, 960, 0x90, 60, 100}, {960, 960, 0x90, 60, 100}, {1920, 960, 0x90, 64, 100}}},
      {"kick snare hat C",
       {{0, 960, 0x99, 36, 100},
        {960, 960, 0x99, 38, 100},
        {1920, 960, 0x99, 42, 100},
        {2880, 960, 0x93, 60, 100}},
       3},
      {"clap crash-2 ride rim bass-drum",
       {{0, 960, 0x99, 39, 100},
        {960, 960, 0x99, 57, 100},
        {1920, 960, 0x99, 51, 100},
        {2880, 960, 0x99, 37, 100},
        {3840, 960, 0x99, 36, 100}}},
      {"(C D)",
       {{0, 960, 0x90, 60, 100},
        {960, 960, 0x90, 62, 100},
        {1920, 960, 0x90, 60, 100},
        {2880, 960, 0x90, 62, 100}}},
      {"(C)x1 (D)*3",
       {{0, 960, 0x90, 60, 100},
        {960, 960, 0x90, 62, 100},
        {1920, 960, 0x90, 62, 100},
        {2880, 960, 0x90, 62, 100}}},
      {"((C:1/4)x2 r:1/2)x2",
       {{0, 240, 0x90, 60, 100},
        {240, 240, 0x90, 60, 100},
        {960, 240, 0x90, 60, 100},
        {1200, 240, 0x90, 60, 100}}},
      {"C+E+G:1/2 D",
       {{0, 480, 0x90, 60, 100},
        {0, 480, 0x90, 64, 100},
        {0, 480, 0x90, 67, 100},
        {480, 480, 0x90, 62, 100}}},
      {"C+D+E+F+G+A+B+C5+D5",
       {{0, 960, 0x90, 60, 100},
        {0, 960, 0x90, 62, 100},
        {0, 960, 0x90, 64, 100},
        {0, 960, 0x90, 65, 100},
        {0, 960, 0x90, 67, 100},
        {0, 960, 0x90, 69, 100},
        {0, 960, 0x90, 71, 100},
        {0, 960, 0x90, 72, 100}}},
      {"C r D R:2 E",
       {{0, 960, 0x90, 60, 100}, {1920, 960, 0x90, 62, 100}, {4800, 1920, 0x90, 64, 100}}},
      {"gate=1/2 C D", {{0, 480, 0x90, 60, 100}, {960, 480, 0x90, 62, 100}}},
      {"GATE=0 C gate=3 D", {{0, 3, 0x90, 60, 100}, {960, 960, 0x90, 62, 100}}},
      {"d=1/2 C D C:1.5 D",
       {{0, 480, 0x90, 60, 100},
        {480, 480, 0x90, 62, 100},
        {960, 1440, 0x90, 60, 100},
        {2400, 1440, 0x90, 62, 100}}},
      {"C:0.0001 D", {{0, 1, 0x90, 60, 100}, {1, 1, 0x90, 62, 100}}},
      {"pan=-1 pan=0 pan=1 pan=5",
       {{0, 0, 0xB0, 10, 1}, {0, 0, 0xB0, 10, 64}, {0, 0, 0xB0, 10, 127}, {0, 0, 0xB0, 10, 127}}},
      {"bend=0 bend=1 bend=-1 bend=1/2",
       {{0, 0, 0xE0, 0, 64}, {0, 0, 0xE0, 127, 127}, {0, 0, 0xE0, 1, 0}, {0, 0, 0xE0, 127, 95}}},
      {"v=0 C V=500 D!5 E",
       {{0, 960, 0x90, 60, 1}, {960, 960, 0x90, 62, 5}, {1920, 960, 0x90, 64, 5}}},
      {"prog=finger-bass prog=1 prog=128",
       {{0, 0, 0xC0, 33, 0}, {0, 0, 0xC0, 0, 0}, {0, 0, 0xC0, 127, 0}}},
      {"ch=2 C vol=200 cc74=-5 CC0=64.9",
       {{0, 960, 0x91, 60, 100},
        {960, 0, 0xB1, 7, 127},
        {960, 0, 0xB1, 74, 0},
        {960, 0, 0xB1, 0, 64}}},
      {"@4 C @1/2 D", {{3840, 960, 0x90, 60, 100}, {480, 960, 0x90, 62, 100}}},
      {"C,D|E\tF\nG",
       {{0, 960, 0x90, 60, 100},
        {960, 960, 0x90, 62, 100},
        {1920, 960, 0x90, 64, 100},
        {2880, 960, 0x90, 65, 100},
        {3840, 960, 0x90, 67, 100}}},
      {"tempo=90 C", {{0, 960, 0x90, 60, 100}}},
  };
  // v=0 gives loudness 1, and a note's !5 holds for the notes after it. prog numbers are one-based
  // and written as data 0 to 127, with finger-bass 33. Controller values clamp to 0..127 and drop
  // fractions, so CC0=64.9 gives 64. @ jumps to an absolute beat, backwards too. Commas, bars,
  // tabs and newlines all separate words, and tempo adds no event.
  for (const Case& c : cases) {
    const Reading r = readNotes(c.text, c.channel);
    ASSERT_TRUE(r.ok) << c.text << ": " << r.reader.message;
    ASSERT_EQ(r.reader.eventCount, c.events.size()) << c.text;
    for (std::size_t i = 0; i < c.events.size(); ++i) {
      const SeqEvent& got = r.events[i];
      const Ev& want = c.events[i];
      EXPECT_EQ(got.time, want.time) << c.text << " #" << i;
      EXPECT_EQ(got.duration, want.duration) << c.text << " #" << i;
      EXPECT_EQ(got.status, want.status) << c.text << " #" << i;
      EXPECT_EQ(got.data1, want.data1) << c.text << " #" << i;
      EXPECT_EQ(got.data2, want.data2) << c.text << " #" << i;
      EXPECT_EQ(got.track, 0x80) << c.text << " #" << i;
    }
  }
}

// The offset is where the failing word starts. For C+E+X:2 it is the chord's start, 0; for the
// nesting it is the fifth open bracket, at 4; and for C D E (F it is the unclosed bracket, at 6.
TEST(NotesReader, stops_at_the_first_error_with_its_message_and_word) {
  struct Case {
    const char* text;
    const char* message;
    i32 offset;
  };
  const Case cases[] = {
      {"A9", "not a note, a drum, a rest or a setting", 0},
      {"C Kick", "not a note, a drum, a rest or a setting", 2},
      {"C+E+X:2", "not a note, a drum, a rest or a setting", 0},
      {"C-", "not a note, a drum, a rest or a setting", 0},
      {"C (C)x257", "a repeat's count: )x2 to )x256", 2},
      {"(C)x0", "a repeat's count: )x2 to )x256", 0},
      {"(C)x", "a repeat's count: )x2 to )x256", 0},
      {"(((((C)))))", "repeats more than four deep", 4},
      {"C D E (F", "a ( with no )", 6},
      {"C )", "a ) with no (", 2},
      {"@-1", "@ says a beat: @16", 0},
      {"@x C", "@ says a beat: @16", 0},
      {"C:x", "a length in beats after the colon: C4:1/2", 0},
      {"C:0", "a length in beats after the colon: C4:1/2", 0},
      {"r:1/0", "a length in beats after the colon: C4:1/2", 0},
      {"C!0", "a loudness after the !: 1 to 127", 0},
      {"C!128", "a loudness after the !: 1 to 127", 0},
      {"C!1.5", "a loudness after the !: 1 to 127", 0},
      {"C4(", "something after a note that isn't its length (:) or loudness (!)", 0},
      {"C:1/2x", "something after a note that isn't its length (:) or loudness (!)", 0},
      {"tempo=0", "tempo=BEATS a minute", 0},
      {"tempo=fast", "tempo=BEATS a minute", 0},
      {"meter=3/5", "meter=3/4", 0},
      {"meter=0/4", "meter=3/4", 0},
      {"meter=33/4", "meter=3/4", 0},
      {"meter=3", "meter=3/4", 0},
      {"prog=0", "prog=1 to 128, or a General MIDI name (finger-bass)", 0},
      {"prog=Finger-bass", "prog=1 to 128, or a General MIDI name (finger-bass)", 0},
      {"prog=129", "prog=1 to 128, or a General MIDI name (finger-bass)", 0},
      {"v=loud", "a setting's value is a number", 0},
      {"pan=1x", "a setting's value is a number", 0},
      {"o=", "a setting's value is a number", 0},
      {"d=0", "d=BEATS", 0},
      {"ch=0", "ch=1 to 16", 0},
      {"ch=17", "ch=1 to 16", 0},
      {"ch=1.5", "ch=1 to 16", 0},
      {"cc120=5", "ccN=VALUE: a controller's number, 0 to 119", 0},
      {"cc=5", "ccN=VALUE: a controller's number, 0 to 119", 0},
      {"foo=1", "not a setting (tempo, meter, o, d, v, gate, ch, prog, ccN, vol, pan, bend, cue)",
       0},
      {"C cc7x=1",
       "not a setting (tempo, meter, o, d, v, gate, ch, prog, ccN, vol, pan, bend, cue)", 2},
  };
  for (const Case& c : cases) {
    const Reading r = readNotes(c.text);
    EXPECT_FALSE(r.ok) << c.text;
    EXPECT_STREQ(r.reader.message, c.message) << c.text;
    EXPECT_EQ(r.reader.offset, c.offset) << c.text;
  }
}

// C and D stay recorded, ending at 1920, when X stops the reading.
TEST(NotesReader, keeps_what_it_read_before_an_error) {
  const Reading r = readNotes("C D X E");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.reader.eventCount, 2u);
  EXPECT_EQ(r.reader.end, 1920u);
}

// The chord C+E needs two slots, D one more, and vol=9 another. Room 1 fails on the chord at 0,
// room 2 on D at 4, and room 3 on the controller at 6. Events past the room stop the run.
TEST(NotesReader, reports_too_many_notes_when_the_array_is_full) {
  const std::string text = "C+E D vol=9";
  SeqEvent events[3];
  struct Case {
    u32 room;
    i32 offset;
  };
  const Case cases[] = {{1, 0}, {2, 4}, {3, 6}};
  for (const Case& c : cases) {
    NotesReader reader;
    reader.events = events;
    reader.eventRoom = c.room;
    NotesReader::S lane;
    lane.text = text.data();
    EXPECT_FALSE(reader.run(lane, text.data(), text.data() + text.size(), 0)) << c.room;
    EXPECT_STREQ(reader.message, "too many notes") << c.room;
    EXPECT_EQ(reader.offset, c.offset) << c.room;
  }
}

// meter=3/4.5 is accepted, with denominator 4 at beat 960. The empty cue= gives a cue of length 0.
TEST(NotesReader, records_meters_and_cues_counting_past_their_room) {
  const std::string notes = "meter=6/8 C cue=chorus meter=3/4.5 cue= D";  // cues point into it
  const Reading r = readNotes(notes);
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(r.reader.meterCount, 2u);
  EXPECT_EQ(r.meters[0].beat, 0u);
  EXPECT_EQ(r.meters[0].numerator, 6);
  EXPECT_EQ(r.meters[0].denominator, 8);
  EXPECT_EQ(r.meters[1].beat, 960u);
  EXPECT_EQ(r.meters[1].denominator, 4);
  ASSERT_EQ(r.reader.cueCount, 2u);
  EXPECT_EQ(std::string(r.cues[0].text, r.cues[0].length), "chorus");
  EXPECT_EQ(r.cues[0].at, 960u);
  EXPECT_EQ(r.cues[0].track, 0x80);
  EXPECT_EQ(r.cues[1].length, 0u);

  // With room for one cue and one meter, the run still succeeds. It counts two of each but keeps
  // only the first, a and 2/4.
  const std::string text = "cue=a cue=b meter=2/4 meter=3/4";
  NotesCue cue;
  SeqMeter meter;
  NotesReader reader;
  reader.cues = &cue;
  reader.cueRoom = 1;
  reader.meters = &meter;
  reader.meterRoom = 1;
  NotesReader::S lane;
  lane.text = text.data();
  ASSERT_TRUE(reader.run(lane, text.data(), text.data() + text.size(), 0));
  EXPECT_EQ(reader.cueCount, 2u);
  EXPECT_EQ(reader.meterCount, 2u);
  EXPECT_EQ(*cue.text, 'a');
  EXPECT_EQ(meter.numerator, 2);
}

// A tempo becomes microseconds a quarter note, 60,000,000 over the beats a minute with the
// remainder dropped, so 90 gives 666666. Two tempos at the same tick leave only the last one. The
// result is held between 1 and 16777215, the largest value three bytes can hold.
TEST(NotesReader, puts_tempo_settings_into_the_map_limited_to_what_a_file_can_state) {
  struct Case {
    const char* text;
    u32 tick;
    u32 usPerQuarter;
  };
  const Case cases[] = {
      {"tempo=90", 0, 666666},
      {"C tempo=120", 960, 500000},
      {"TEMPO=60 tempo=240", 0, 250000},
      {"tempo=0.00001", 0, 16777215},
      {"tempo=1/99999999999999", 0, 16777215},
      {"tempo=100000000", 0, 1},
  };
  for (const Case& c : cases) {
    detail::TempoMap map;
    const Reading r = readNotes(c.text, 0, &map);
    ASSERT_TRUE(r.ok) << c.text;
    ASSERT_EQ(map.count, 1) << c.text;
    EXPECT_EQ(map.entries[0].tick, c.tick) << c.text;
    EXPECT_EQ(map.entries[0].usPerQuarter, c.usPerQuarter) << c.text;
  }
}

// A position past the 32-bit range sticks at 0xFFFFFFFF, and notes after it stay there instead of
// wrapping to small times. Long lengths likewise hold at the maximum, as does the start of the
// note after them.
TEST(NotesReader, positions_and_lengths_saturate_instead_of_wrapping) {
  const Reading at = readNotes("@99999999999999999999 C D");
  ASSERT_TRUE(at.ok);
  EXPECT_EQ(at.events[0].time, 0xFFFFFFFFu);
  EXPECT_EQ(at.events[1].time, 0xFFFFFFFFu);
  EXPECT_EQ(at.reader.end, 0xFFFFFFFFu);

  const Reading length = readNotes("C:99999999999 D d=99999999999.99999/1 E");
  ASSERT_TRUE(length.ok);
  EXPECT_EQ(length.events[0].time, 0u);
  EXPECT_EQ(length.events[0].duration, 0xFFFFFFFFu);
  EXPECT_EQ(length.events[1].time, 0xFFFFFFFFu);
  EXPECT_EQ(length.events[2].duration, 0xFFFFFFFFu);
  EXPECT_EQ(length.reader.end, 0xFFFFFFFFu);
}

// Four nested x256 groups would need 256^4 words, so reading stops at the 1,000,000-word budget. A
// chord keeps at most eight notes, so the events stay at or below 8,000,000. The empty group
// spends words too.
TEST(NotesReader, repeats_stop_when_the_word_budget_runs_out) {
  for (const char* text : {"((((C)x256)x256)x256)x256", "((((C+E+G+A+B+D+F+C5)x256)x256)x256)x256",
                           "(((()x256)x256)x256)x256"}) {
    const Reading r = readNotes(text);
    EXPECT_FALSE(r.ok) << text;
    EXPECT_STREQ(r.reader.message, "repeats too long (1,000,000 words at most)") << text;
    EXPECT_EQ(r.reader.words, 1000000u) << text;
    EXPECT_LE(r.reader.eventCount, 8000000u) << text;
  }

  // A budget the caller sets, shared by the lanes of one reader; the offset is the word's
  // in its own lane.
  const std::string first = "C (D)x2", second = "E F G";
  NotesReader reader;
  // wordLimit carries across run calls on the same reader. The first lane spends 5 words, so E is
  // the sixth, and F, at offset 2 in the second lane, is refused. The events read are C, D twice
  // and E.
  reader.wordLimit = 6;
  NotesReader::S a, b;
  a.text = first.data();
  b.text = second.data();
  EXPECT_TRUE(reader.run(a, first.data(), first.data() + first.size(), 0));
  EXPECT_EQ(reader.words, 5u);  // C, the group twice, D twice
  EXPECT_FALSE(reader.run(b, second.data(), second.data() + second.size(), 0));
  EXPECT_STREQ(reader.message, "repeats too long (1,000,000 words at most)");
  EXPECT_EQ(reader.offset, 2);
  EXPECT_EQ(reader.eventCount, 4u);
}

// number reads a signed decimal or fraction into a numerator and denominator and moves at past
// what it used. 1.5 gives 15/10, and +.5x stops before the x. Decimals keep five places, so
// 1.1234567 gives 112345/100000 yet uses all nine characters. Values past 2^40 hold at 2^40. A
// sign with no digits, a slash with no number after it and a zero denominator all fail.
TEST(NotesReader, reads_numbers_as_fractions) {
  struct Case {
    const char* text;
    bool ok;
    i64 numerator, denominator;
    int used;
  };
  const Case cases[] = {
      {"1/2", true, 1, 2, 3},
      {"1.5", true, 15, 10, 3},
      {"-3", true, -3, 1, 2},
      {"+.5x", true, 5, 10, 3},
      {"1.1234567", true, 112345, 100000, 9},
      {"1.5/3", true, 15, 30, 5},
      {"99999999999999999999", true, i64{1} << 40, 1, 20},
      {"1/99999999999999999999", true, 1, i64{1} << 40, 22},
      {"-", false, 0, 0, 0},
      {"-x", false, 0, 0, 0},
      {"1/", false, 0, 0, 0},
      {"1/0", false, 0, 0, 0},
      {"x", false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    NotesReader reader;
    const std::string text = c.text;
    const char* at = text.data();
    i64 n = 0, d = 0;
    ASSERT_EQ(reader.number(at, text.data() + text.size(), n, d), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(n, c.numerator) << c.text;
    EXPECT_EQ(d, c.denominator) << c.text;
    EXPECT_EQ(at - text.data(), c.used) << c.text;
  }
}

}  // namespace
}  // namespace vk::sound
