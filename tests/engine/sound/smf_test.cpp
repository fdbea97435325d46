/*
 * Tests the MIDI file path of the sound engine. SmfReader::open checks the header and finds the
 * tracks, either in a bare file or inside a RIFF wrapper. smfMeasure counts the room a build
 * needs, smfBuild fills caller-owned arrays with events, tempos, meters and cues, and
 * detail::sortEvents then orders the events. The Read struct and read() run those steps in that
 * order over files made by the tool writers, so each test only checks the result. Times come out
 * at 15360 a second and beats at 960 a quarter, and the expected numbers below follow those
 * scales.
 */
#include "engine/sound/smf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/hash.h"
#include "tools/writers/smf_writer.h"

namespace vk::sound {
namespace {

using writers::Bytes;
using writers::riffChunk;
using writers::rmidFile;
using writers::smfChunk;
using writers::smfFile;
using writers::SmfTrackWriter;

// A file read the way the sequence kind reads one: open, measure, take the room, build,
// sort.
struct Read {
  Bytes bytes;
  SmfReader reader;
  bool opened = false;
  bool built = false;
  SeqRoom measured;
  // scratch is the work buffer detail::sortEvents needs alongside the event list.
  std::vector<SeqEvent> events, scratch;
  std::vector<SeqTempo> tempos;
  std::vector<SeqMeter> meters;
  std::vector<SeqCue> cues;
  SeqData data;
  detail::TempoMap map;
  detail::Open opens[detail::Open::kCount];

  // Returns the first note-on of the key on any channel, in sorted order once built, or null when
  // no such note is stored.
  const SeqEvent* note(u8 key) const {
    for (u32 i = 0; i < data.eventCount; ++i) {
      if ((data.events[i].status & 0xF0) == 0x90 && data.events[i].data1 == key) {
        return &data.events[i];
      }
    }
    return nullptr;
  }
};

// fewerEvents shrinks the event room below the measured count to force a build failure; when open
// fails, nothing is sized and built stays false.
std::unique_ptr<Read> read(Bytes file, u32 fewerEvents = 0) {
  auto r = std::make_unique<Read>();
  r->bytes = std::move(file);
  r->opened = r->reader.open(r->bytes.data(), static_cast<u32>(r->bytes.size()));
  if (!r->opened) return r;
  smfMeasure(r->reader, r->measured);
  SeqRoom room = r->measured;
  room.events -= fewerEvents;
  // Events and cues get one slot more than the room, while tempos and meters get exactly the room.
  r->events.resize(room.events + 1);
  r->scratch.resize(room.events + 1);
  r->tempos.resize(room.tempos);
  r->meters.resize(room.meters);
  r->cues.resize(room.cues + 1);
  r->built = smfBuild(r->reader, room, r->events.data(), r->tempos.data(), r->meters.data(),
                      r->cues.data(), r->data, r->map, r->opens, detail::Open::kCount);
  // Only a successful build is sorted, and scratch is sized like the event list.
  if (r->built) detail::sortEvents(r->data.events, r->data.eventCount, r->scratch.data());
  return r;
}

// Writes an MThd with a chosen length, format and division, which may be wrong on purpose. Only
// the low byte of length and format is written, the track count is always 1, and the division is
// big-endian, so 480 becomes 0x01, 0xE0.
Bytes header(u32 length, u16 format, u16 division) {
  return {'M',
          'T',
          'h',
          'd',
          0,
          0,
          0,
          static_cast<u8>(length),
          0,
          static_cast<u8>(format),
          0,
          1,
          static_cast<u8>(division >> 8),
          static_cast<u8>(division)};
}

Bytes join(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A format-0 file at 480 ticks a quarter with key 60 held 480 ticks: one quarter, which is 7680 at
// the default tempo.
Bytes oneNote() {
  SmfTrackWriter t;
  t.noteOn(0, 0, 60).noteOff(480, 0, 60).end();
  return smfFile(0, 480, {t});
}

TEST(SmfReader, refuses_what_is_not_a_midi_file) {
  const Bytes track = smfChunk("MTrk", {0, 0xFF, 0x2F, 0});
  const Bytes note = oneNote();
  Bytes riffWithoutData = rmidFile({riffChunk("INFO", {1, 2, 3})});
  Bytes riffWalkPastEnd = rmidFile({riffChunk("LIST", {1, 2}), riffChunk("data", oneNote())});
  // The chunk before "data" now claims 0xFFFFFFFE bytes: the walk ends instead of wrapping.
  riffWalkPastEnd[16] = 0xFE;
  // RIFF sizes are little-endian and the first chunk's size sits after the 12-byte RIFF/RMID head,
  // so byte 16 is its low byte.
  riffWalkPastEnd[17] = riffWalkPastEnd[18] = riffWalkPastEnd[19] = 0xFF;
  struct Case {
    const char* name;
    Bytes bytes;
    const char* problem;
  };
  // Each case must fail with exactly this problem text. A file too short for the 14-byte header
  // counts as having no MThd rather than a cut header, and so does a RIFF file whose walk never
  // reaches a data chunk.
  const Case cases[] = {
      {"13 bytes", Bytes(note.begin(), note.begin() + 13), "not a MIDI file (no MThd)"},
      {"no MThd", Bytes(40, 'x'), "not a MIDI file (no MThd)"},
      {"empty", {}, "not a MIDI file (no MThd)"},
      {"header length 5", join(header(5, 0, 480), track), "its header is cut short"},
      {"header past the end", join(header(200, 0, 480), track), "its header is cut short"},
      {"format 3", join(header(6, 3, 480), track), "an unknown format (not 0, 1 or 2)"},
      {"division 0", join(header(6, 0, 0), track), "a division of 0"},
      {"no chunk after the header", header(6, 0, 480), "no tracks"},
      {"only other chunks", join(header(6, 0, 480), smfChunk("XTRA", {1, 2})), "no tracks"},
      {"RIFF without a data chunk", riffWithoutData, "not a MIDI file (no MThd)"},
      {"RIFF chunk past the end", riffWalkPastEnd, "not a MIDI file (no MThd)"},
  };
  for (const Case& c : cases) {
    SmfReader reader;
    EXPECT_FALSE(reader.open(c.bytes.data(), static_cast<u32>(c.bytes.size()))) << c.name;
    EXPECT_STREQ(reader.problem, c.problem) << c.name;
  }
}

TEST(SmfReader, takes_tracks_in_file_order_skipping_other_chunks_and_clipping_the_last) {
  SmfTrackWriter a, b;
  a.noteOn(0, 0, 60).end();
  b.noteOn(0, 1, 61).end();
  Bytes file = smfFile(1, 96, {a});
  file = join(file, smfChunk("XTRA", {9, 9, 9}));
  file = join(file, smfChunk("MTrk", b.bytes));
  // This is the high byte of the big-endian MTrk length, so the last track claims over two billion
  // bytes; open clips it to the bytes left, as the last two checks show.
  file[file.size() - b.bytes.size() - 4] = 0x7F;  // claims far more than is there
  SmfReader reader;
  ASSERT_TRUE(reader.open(file.data(), static_cast<u32>(file.size())));
  EXPECT_EQ(reader.format, 1);
  EXPECT_EQ(reader.division, 96);
  ASSERT_EQ(reader.trackCount, 2);
  EXPECT_EQ(reader.tracks[0].length, a.bytes.size());
  EXPECT_EQ(reader.tracks[1].length, b.bytes.size());
  EXPECT_EQ(reader.tracks[1].start, file.data() + file.size() - b.bytes.size());
}

TEST(SmfBuild, times_a_file_without_tempo_at_120_a_minute_in_4_4) {
  const auto r = read(oneNote());
  ASSERT_TRUE(r->built);
  ASSERT_EQ(r->data.eventCount, 1u);
  EXPECT_EQ(r->data.events[0].time, 0u);
  // With no tempo the build uses 500000 µs a quarter, so 480 ticks at 480 a quarter is half a
  // second, 7680. Likewise 15360, one second, is two quarters, beat 1920.
  EXPECT_EQ(r->data.events[0].duration, 7680u);
  EXPECT_EQ(r->data.length, 7680u);
  ASSERT_EQ(r->data.tempoCount, 1);
  EXPECT_EQ(r->data.tempos[0].usPerQuarter, 500000u);
  ASSERT_EQ(r->data.meterCount, 1);
  EXPECT_EQ(r->data.meters[0].numerator, 4);
  EXPECT_EQ(r->data.meters[0].denominator, 4);
  EXPECT_EQ(r->data.beatAt(15360), 1920u);
}

TEST(SmfBuild, times_time_code_files_by_their_frames) {
  struct Case {
    const char* name;
    u16 division;
    u32 tick;
    u32 time;
  };
  // The high byte is the negative frame rate and the low byte the ticks a frame. For 0xE728, 0xE7
  // is -25 and 0x28 is 40, so there are 1000 ticks a second and tick 1000 lands at 15360, one
  // second.
  const Case cases[] = {
      {"25 frames of 40 ticks", 0xE728, 1000, 15360},
      {"30 frames of 80 ticks", 0xE250, 2400, 15360},
      {"24 frames of 80 ticks", 0xE850, 1920, 15360},
      {"29.97 frames, 0 ticks counts 1", 0xE300, 2997, 1535968},
  };
  for (const Case& c : cases) {
    SmfTrackWriter t;
    t.noteOn(c.tick, 0, 60).end(1);
    const auto r = read(smfFile(0, c.division, {t}));
    ASSERT_TRUE(r->built) << c.name;
    EXPECT_EQ(r->data.events[0].time, c.time) << c.name;
  }
}

TEST(SmfBuild, later_tempo_in_track_order_wins_and_changes_time_from_its_tick) {
  SmfTrackWriter first, second;
  // Deltas are relative, so the second track's note sits at tick 960. At ticks 0 and 480 both
  // tracks set a tempo and the second's value is kept, so each of the two quarters at 250000 µs
  // takes 3840.
  first.tempo(0, 400000).tempo(480, 1000000).end();
  second.tempo(0, 250000).tempo(480, 250000).noteOn(480, 0, 60).end();
  const auto r = read(smfFile(1, 480, {first, second}));
  ASSERT_TRUE(r->built);
  ASSERT_EQ(r->data.tempoCount, 2);
  EXPECT_EQ(r->data.tempos[0].usPerQuarter, 250000u);
  EXPECT_EQ(r->data.tempos[1].time, 3840u);
  EXPECT_EQ(r->data.tempos[1].beat, 960u);
  EXPECT_EQ(r->data.tempos[1].usPerQuarter, 250000u);
  EXPECT_EQ(r->data.events[0].time, 3840u + 3840u);
}

TEST(SmfBuild, stores_meters_in_beat_order_with_their_note_value) {
  SmfTrackWriter first, second;
  // Denominators are powers of two, 2 meaning a quarter and 3 an eighth; the power 9 is stored as
  // 4. Tick 480 is beat 960, and the two meters at that beat keep their track order.
  first.meter(0, 3, 2).meter(960, 7, 3).end();
  second.meter(480, 5, 9).meter(0, 2, 1).end();
  const auto r = read(smfFile(1, 480, {first, second}));
  ASSERT_TRUE(r->built);
  ASSERT_EQ(r->data.meterCount, 4);
  struct Want {
    u32 beat;
    u8 numerator, denominator;
  };
  const Want want[] = {{0, 3, 4}, {960, 5, 4}, {960, 2, 2}, {1920, 7, 8}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(r->data.meters[i].beat, want[i].beat) << i;
    EXPECT_EQ(r->data.meters[i].numerator, want[i].numerator) << i;
    EXPECT_EQ(r->data.meters[i].denominator, want[i].denominator) << i;
  }
}

TEST(SmfBuild, an_rmid_file_reads_like_its_data_chunk) {
  SmfTrackWriter t;
  t.name(0, "lead").tempo(0, 600000).meter(0, 3, 2).marker(0, "intro");
  t.program(0, 2, 5).noteOn(0, 2, 60).noteOff(480, 2, 60).end();
  const Bytes plain = smfFile(0, 480, {t});
  const auto a = read(plain);
  const auto b = read(rmidFile({riffChunk("LIST", {1, 2, 3}), riffChunk("data", plain)}));
  ASSERT_TRUE(a->built);
  ASSERT_TRUE(b->built);
  EXPECT_EQ(a->data.eventCount, b->data.eventCount);
  EXPECT_EQ(a->data.length, b->data.length);
  EXPECT_EQ(a->data.tempoCount, b->data.tempoCount);
  EXPECT_EQ(a->data.tempos[0].usPerQuarter, b->data.tempos[0].usPerQuarter);
  EXPECT_EQ(a->data.meters[0].numerator, b->data.meters[0].numerator);
  ASSERT_EQ(b->data.cueCount, 1);
  EXPECT_STREQ(b->data.cues[0].text, "intro");
  EXPECT_STREQ(b->data.trackNames[0], "lead");
  for (u32 i = 0; i < a->data.eventCount; ++i) {
    EXPECT_EQ(a->data.events[i].time, b->data.events[i].time);
    EXPECT_EQ(a->data.events[i].duration, b->data.events[i].duration);
    EXPECT_EQ(a->data.events[i].status, b->data.events[i].status);
  }
}

TEST(SmfBuild, gives_every_note_a_duration) {
  // Deltas add up: 61 ends at tick 480, the first 64 starts at 480 and is cut at 960, the second
  // ends at 1440, and 63 starts at tick 1920, where the track ends.
  SmfTrackWriter t;
  t.noteOn(0, 0, 60).noteOff(0, 0, 60);   // off at the same tick
  t.noteOn(0, 0, 61).noteOn(0, 0, 62);    // 61 ends by a velocity-0 note-on; 62 never
  t.noteOn(480, 0, 61, 0);                //
  t.noteOn(0, 0, 64).noteOn(480, 0, 64);  // a second note-on of a key ends the first
  t.noteOff(480, 0, 64);                  //
  t.noteOn(480, 0, 63).end();             // starts at the very end
  const auto r = read(smfFile(0, 480, {t}));
  ASSERT_TRUE(r->built);
  struct Case {
    const char* name;
    u8 key;
    u32 time, duration;
  };
  // A note off at its own tick still lasts 1, an unended note runs to the track end at 30720, and
  // a note at the end gets 256, one sixtieth of a second.
  const Case cases[] = {
      {"off at the same tick", 60, 0, 1},
      {"velocity-0 note-on", 61, 0, 7680},
      {"no note-off lasts to the end", 62, 0, 30720},
      {"ended by its second note-on", 64, 7680, 7680},
      {"at the very end lasts a scene tick", 63, 30720, 256},
  };
  for (const Case& c : cases) {
    const SeqEvent* e = r->note(c.key);
    ASSERT_NE(e, nullptr) << c.name;
    EXPECT_EQ(e->time, c.time) << c.name;
    EXPECT_EQ(e->duration, c.duration) << c.name;
  }
  EXPECT_EQ(r->data.eventCount, 6u);
  EXPECT_EQ(r->data.length, 30720u + 256u);
}

TEST(SmfBuild, the_257th_open_note_ends_the_note_in_the_first_slot) {
  SmfTrackWriter t;
  // Keys 0 to 127 on channels 0 and 1 give 256 open notes at tick 0. The channel-2 note at tick
  // 480 closes the note in the first slot, and end(480) puts the track end at tick 960, so the
  // rest last 15360.
  for (int i = 0; i < 256; ++i) t.noteOn(0, i / 128, i % 128);
  t.noteOn(480, 2, 0).end(480);
  const auto r = read(smfFile(0, 480, {t}));
  ASSERT_TRUE(r->built);
  ASSERT_EQ(r->data.eventCount, 257u);
  EXPECT_EQ(r->data.events[0].duration, 7680u);  // closed to make room
  for (u32 i = 1; i < 256; ++i) ASSERT_EQ(r->data.events[i].duration, 15360u) << i;
  EXPECT_EQ(r->data.events[256].duration, 7680u);
  // The moved slot still closes: a note-off for the last of the first 256 finds it.
  SmfTrackWriter u;
  // Here the 257th note-on comes at tick 0, and the note-off for key 127 on channel 1 at tick 480
  // must still find event 255.
  for (int i = 0; i < 257; ++i) u.noteOn(0, i / 128, i % 128);
  u.noteOff(480, 1, 127).end(480);
  const auto s = read(smfFile(0, 480, {u}));
  EXPECT_EQ(s->data.events[255].duration, 7680u);
}

TEST(SmfBuild, keeps_names_and_cue_texts_cut_to_their_room) {
  const std::string name25 = "abcdefghijklmnopqrstuvwxy";
  const std::string marker30 = "0123456789abcdefghijklmnopqrst";
  SmfTrackWriter a, b;
  // Empty names are passed over and the first non-empty one is kept, cut to 19 characters. A
  // marker is cut to 22, text stops at an embedded zero, and each cue's name is the fnv1a hash of
  // its kept text.
  a.name(0, "").name(0, name25).name(0, "later").marker(0, marker30);
  a.meta(0, 0x01, std::string("te\0xt", 5)).meta(0, 0x07, "").end();
  b.channel(0, 0xB3, 7, 100).noteOn(0, 5, 60).end();
  const auto r = read(smfFile(1, 480, {a, b}));
  ASSERT_TRUE(r->built);
  EXPECT_EQ(r->data.trackCount, 2);
  EXPECT_EQ(std::string(r->data.trackNames[0]), name25.substr(0, 19));
  EXPECT_STREQ(r->data.trackNames[1], "");
  ASSERT_EQ(r->data.cueCount, 2);  // the empty cue point is not kept
  EXPECT_EQ(std::string(r->data.cues[0].text), marker30.substr(0, 22));
  EXPECT_EQ(r->data.cues[0].name, fnv1a(marker30.substr(0, 22)));
  EXPECT_STREQ(r->data.cues[1].text, "te");
  EXPECT_EQ(r->data.cues[1].name, fnv1a("te"));
  EXPECT_EQ(r->data.trackChannels[0], 0);
  EXPECT_EQ(r->data.trackChannels[1], 4);
}

TEST(SmfBuild, sorts_a_program_change_before_a_note_on_at_the_same_time) {
  SmfTrackWriter a, b;
  a.noteOn(480, 0, 60).end(480);
  // Through the deltas, the program change lands at tick 480 after the note-on in the file, yet it
  // sorts first; the two notes at that time stay in track order.
  b.noteOn(480, 1, 61).program(0, 0, 9).end(480);
  const auto r = read(smfFile(1, 480, {a, b}));
  ASSERT_TRUE(r->built);
  ASSERT_EQ(r->data.eventCount, 3u);
  EXPECT_EQ(r->data.events[0].status, 0xC0);
  EXPECT_EQ(r->data.events[1].data1, 60);
  EXPECT_EQ(r->data.events[1].track, 0);
  EXPECT_EQ(r->data.events[2].data1, 61);
  EXPECT_EQ(r->data.events[2].track, 1);
}

TEST(SmfBuild, fails_with_less_room_than_measured) {
  SmfTrackWriter t;
  t.program(0, 0, 1).noteOn(0, 0, 60).noteOff(10, 0, 60).end();
  // Only the program change and the note-on count as events, so one slot less than measured makes
  // the build fail.
  const auto r = read(smfFile(0, 480, {t}), 1);
  ASSERT_TRUE(r->opened);
  EXPECT_EQ(r->measured.events, 2u);
  EXPECT_FALSE(r->built);
  EXPECT_STREQ(r->reader.problem, "more events than measured");
}

TEST(SmfBuild, measures_what_it_stores) {
  SmfTrackWriter a, b;
  a.tempo(0, 500000).tempo(480, 400000).meter(0, 3, 2).marker(0, "a").meta(0, 0x01, "b");
  a.noteOn(0, 0, 60).noteOn(0, 0, 61, 0).channel(0, 0xA0, 60, 5).channel(0, 0xD0, 9);
  a.sysex(0, {1, 2, 0xF7}).end();
  b.channel(0, 0xE0, 0, 64).meta(0, 0x07, "c").program(0, 0, 3).end().noteOn(0, 0, 70);
  // Measured counts are upper bounds. The tempo and meter at tick 0 take the place of the
  // defaults, so 3 tempos and 2 meters are measured but 2 and 1 are stored. The events are the
  // note-on, the two pressure messages, the pitch bend and the program change; the system
  // exclusive is not one.
  const auto r = read(smfFile(1, 480, {a, b}));
  ASSERT_TRUE(r->built);
  EXPECT_EQ(r->measured.events, 5u);  // not the velocity-0 note-on, nothing after the end
  EXPECT_EQ(r->measured.tempos, 3u);
  EXPECT_EQ(r->measured.meters, 2u);
  EXPECT_EQ(r->measured.cues, 3u);
  EXPECT_EQ(r->data.eventCount, 5u);
  EXPECT_EQ(r->data.tempoCount, 2);
  EXPECT_EQ(r->data.meterCount, 1);
  EXPECT_EQ(r->data.cueCount, 3);
}

TEST(SmfBuild, a_broken_track_keeps_what_came_before_it) {
  struct Case {
    const char* name;
    Bytes tail;  // after a note at tick 0
  };
  const Case cases[] = {
      {"a data byte after system exclusive", {0, 0xF0, 1, 0xF7, 0, 62, 100}},
      {"a meta event cut short", {0, 0xFF, 0x51}},
      {"a payload past the end", {0, 0xFF, 0x01, 0x20, 'a'}},
      {"a delta time of five bytes", {0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 62, 1}},
      {"a data byte under a status without data", {0, 0xF8, 0, 62}},
      {"a message cut short", {0, 0x90, 62}},
  };
  // Each tail breaks the first track right after its note at tick 0 and would add key 62 if read.
  // The build keeps key 60 and the other track's key 61.
  for (const Case& c : cases) {
    SmfTrackWriter broken, whole;
    broken.noteOn(0, 0, 60).raw(c.tail);
    whole.noteOn(960, 1, 61).end();
    const auto r = read(smfFile(1, 480, {broken, whole}));
    ASSERT_TRUE(r->built) << c.name;
    EXPECT_NE(r->note(60), nullptr) << c.name;
    EXPECT_NE(r->note(61), nullptr) << c.name;
    EXPECT_EQ(r->note(62), nullptr) << c.name;
  }
}

TEST(SmfBuild, meta_events_keep_running_status) {
  SmfTrackWriter t;
  // The note after the text event has no status byte and reuses 0x93 from the first note, so the
  // meta event between them must not reset running status.
  t.noteOn(0, 3, 60).meta(0, 0x01, "x").raw({0, 61, 100}).end();
  const auto r = read(smfFile(0, 480, {t}));
  ASSERT_NE(r->note(61), nullptr);
  EXPECT_EQ(r->note(61)->status, 0x93);
}

// Times that must only grow through a build, in track order before the sort.
void expectNoWrap(const Read& r, u32 lastTime, const char* name) {
  // Each key is one more than the last, mod 128, so the events are still in write order; a time
  // that wrapped would have sorted out of place.
  for (u32 i = 1; i < r.data.eventCount; ++i) {
    ASSERT_LE(r.data.events[i - 1].time, r.data.events[i].time) << name << " event " << i;
    ASSERT_EQ(r.data.events[i].data1, (r.data.events[i - 1].data1 + 1) % 128) << name;
  }
  for (u32 i = 1; i < r.data.tempoCount; ++i) {
    ASSERT_LE(r.data.tempos[i - 1].time, r.data.tempos[i].time) << name << " tempo " << i;
  }
  EXPECT_EQ(r.data.events[r.data.eventCount - 1].time, lastTime) << name;
  // The last note starts at the end and lasts a scene tick, as far as 32 bits reach.
  EXPECT_EQ(r.data.length, std::min<u64>(u64{lastTime} + 256, 0xFFFFFFFF)) << name;
}

TEST(SmfBuild, long_files_saturate_their_times_instead_of_wrapping) {
  SmfTrackWriter deltas;
  // Twenty deltas of 0x0FFFFFFF sum to over 5·10^9 ticks, so the tick count has to saturate at
  // 0xFFFFFFFF.
  for (int i = 0; i < 20; ++i) deltas.noteOn(0x0FFFFFFF, 0, i);  // ticks past 2^32
  deltas.end();
  SmfTrackWriter tempos;
  // Each step is 16777215 ticks, about 512 quarters of some 16.8 s each. The 200 steps stay under
  // 2^32 ticks, but their time passes it. The first tempo comes after tick 0, so the default
  // stays, giving 201 tempos.
  for (int i = 0; i < 200; ++i) tempos.tempo(0x00FFFFFF, 0xFFFFFF).noteOn(0, 0, i % 128);
  tempos.end();
  const auto a = read(smfFile(0, 0x7FFF, {deltas}));
  const auto b = read(smfFile(0, 0x7FFF, {tempos}));
  ASSERT_TRUE(a->built);
  ASSERT_TRUE(b->built);
  EXPECT_EQ(b->data.tempoCount, 201);
  // The last tick, 0xFFFFFFFF, at 120 a minute and 32767 ticks a quarter; and past 2^32.
  expectNoWrap(*a, 1006663681, "delta times");
  expectNoWrap(*b, 0xFFFFFFFF, "tempo changes");
}

}  // namespace
}  // namespace vk::sound
