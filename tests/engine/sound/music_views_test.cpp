// The lanes JSON, the notes parts and a part's notes, from scenes with built sequences.
#include "engine/sound/music_views.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/scenes.h"
#include "tools/writers/smf_writer.h"

namespace vk::music {
namespace {

using namespace literals;
using ::writers::Bytes;
using ::writers::EntityRow;
using ::writers::num;
using ::writers::nums;
using ::writers::text;

// Loads the rows and steps the scene, once by default, so the sequences are built before lanes or
// parts are read.
struct Viewed {
  fixtures::Scene scene{8 << 20, 1 << 16};
  explicit Viewed(const std::vector<EntityRow>& rows, int steps = 1) {
    EXPECT_TRUE(scene.load(rows));
    for (int i = 0; i < steps; ++i) scene.step();
  }
  // Prefills the buffer with '#' and keeps only what lanes wrote. A result that reaches the
  // capacity means the lanes did not fit, and the string comes back empty.
  std::string json(u64 capacity = 1 << 20) {
    std::vector<char> buffer(capacity, '#');
    const u64 n = lanes(*scene.space, buffer.data(), capacity);
    return n < capacity ? std::string(buffer.data(), n) : std::string();
  }
};

// Gives the entity id as eight lower-case hex digits, the form the lanes JSON uses for ids; out
// holds the eight digits and the terminating zero.
std::string hexOf(std::string_view name) {
  char out[9];
  std::snprintf(out, sizeof out, "%08x", ::writers::id(name));
  return out;
}

// C:1 and the rest r make two beats, 1.000 s at 120 bpm. Begin 1.5 moves the note's start, the
// tempo entry and the cue go from 0 to 1.500. The lane text opens with a comma. The note array
// starts with start 1.500 and length 0.500 in seconds, then key 60 and loudness 100.
TEST(MusicLanes, a_lane_gives_timing_tempo_sources_and_cues_moved_by_its_begin) {
  Viewed v(std::vector<EntityRow>{
      {"seq", "sequence", "", text("notes", "cue=go C:1 r", nums("begin", {num(1.5)}))}});
  const std::string id = hexOf("seq");
  EXPECT_EQ(v.json(), ",{\"lane\":\"sequence\",\"id\":\"" + id +
                          "\",\"begin\":1.500,\"loop\":false,\"playing\":false,\"length\":1.000,"
                          "\"tempo\":120.000,\"meter\":[4,4],\"tempos\":[[1.500,120.000]],"
                          "\"tracks\":[{\"source\":\"notes\",\"name\":\"notes\",\"id\":\"" +
                          id +
                          "\",\"channel\":1,\"port\":0,\"count\":1,\"text\":\"cue=go C:1 r\","
                          "\"notes\":[[1.500,0.500,60,100,1]]}],\"notes\":1,"
                          "\"cues\":[{\"name\":\"go\",\"start\":1.500}]}");
}

// The midi word names a song that is not in the pool, so the sequence waits and its lane closes
// with ready false. The 14 is the length of that closing text.
TEST(MusicLanes, a_waiting_sequence_says_it_is_not_ready) {
  Bytes midi;
  ::writers::putNames(midi, "midi", {"song"});
  Viewed v(std::vector<EntityRow>{{"seq", "sequence", "", midi}});
  const std::string json = v.json();
  EXPECT_EQ(json.substr(json.size() - 14), "\"ready\":false}");
}

// Seventy rounds of 100 sixteenth notes give 7000 notes. The lane lists 6000 of them, reports both
// counts, and needs the larger 1 << 22 buffer.
TEST(MusicLanes, a_lane_writes_six_thousand_notes_and_counts_the_rest) {
  Viewed v(std::vector<EntityRow>{{"seq", "sequence", "", text("notes", "((C:1/16)x100)x70")}});
  const std::string json = v.json(1 << 22);
  EXPECT_NE(json.find("\"notes\":7000,\"shown\":6000,"), std::string::npos);
}

// When the text does not fit, lanes returns the capacity and writes nothing, not even a zero. With
// no sequence it returns 0 and writes only the terminating zero.
TEST(MusicLanes, a_lane_that_does_not_fit_gives_the_capacity_and_no_zero) {
  Viewed v(std::vector<EntityRow>{{"seq", "sequence", "", text("notes", "C")}});
  char one[1] = {'#'};
  EXPECT_EQ(lanes(*v.scene.space, one, 1), 1u);
  EXPECT_EQ(one[0], '#');

  Viewed none(std::vector<EntityRow>{{"cam", "camera"}});
  char buffer[4] = {'#', '#', '#', '#'};
  EXPECT_EQ(lanes(*none.scene.space, buffer, 4), 0u);
  EXPECT_EQ(buffer[0], 0);
}

// Quotes and backslashes gain a backslash, and the tab becomes a space. A four-byte buffer takes
// only three bytes of abcd and marks ok false, leaving the last byte for the zero.
TEST(MusicLanes, quoting_escapes_quotes_and_blanks_control_characters) {
  char buffer[64];
  Json j{buffer, sizeof buffer, 0, true};
  j.quoted("a\"b\\c\td");
  j.put(0);
  EXPECT_STREQ(buffer, "\"a\\\"b\\\\c d\"");
  Json small{buffer, 4, 0, true};
  small.raw("abcd");
  EXPECT_FALSE(small.ok);
  EXPECT_EQ(small.length, 3u);
}

// smfFile is given 0 and 480, and the one note, key 50 on channel 2, lasts 480 ticks. Parts list
// notes texts first: the sequence's own (track 0xFF), then track t's (0x81, number 2). quiet is
// skipped because it has no notes. File tracks follow, with owner 0.
TEST(MusicParts, lists_notes_texts_then_file_tracks_with_their_notes_in_beats) {
  ::vk::writers::SmfTrackWriter file;
  file.noteOn(0, 2, 50).noteOff(480, 2, 50).end();
  const Bytes smf = ::vk::writers::smfFile(0, 480, {file});
  fixtures::Scene scene{8 << 20, 1 << 16};
  ASSERT_TRUE(scene.pool.put("song"_h, smf.data(), smf.size()));
  Bytes seq = text("notes", "C D");
  ::writers::putNames(seq, "midi", {"song"});
  ASSERT_TRUE(scene.load(std::vector<EntityRow>{{"seq", "sequence", "", seq},
                                                {"quiet", "track", "seq"},
                                                {"t", "track", "seq", text("notes", "E:2")}}));
  scene.step();
  NotesPart list[8];
  ASSERT_EQ(parts(*scene.space, list, 8), 3);
  EXPECT_EQ(list[0].owner, ::writers::id("seq"));
  EXPECT_EQ(list[0].track, 0xFF);
  EXPECT_EQ(list[1].owner, ::writers::id("t"));
  EXPECT_EQ(list[1].track, 0x81);
  EXPECT_EQ(list[1].number, 2u);
  EXPECT_EQ(list[2].owner, 0u);
  EXPECT_EQ(list[2].track, 0);
  EXPECT_EQ(list[2].channel, 2);
  EXPECT_EQ(list[2].total, 1920u);  // two beats of notes

  struct Case {
    int part;
    std::vector<u32> starts;
    u32 length;
    u8 key;
  } cases[] = {{0, {0, 960}, 960, 60}, {1, {0}, 1920, 64}, {2, {0}, 960, 50}};
  for (const Case& c : cases) {
    NoteShown notes[4];
    ASSERT_EQ(fileNotes(*scene.space, list[c.part], notes, 4), static_cast<int>(c.starts.size()));
    for (size_t i = 0; i < c.starts.size(); ++i) {
      EXPECT_EQ(notes[i].start, c.starts[i]) << c.part;
      EXPECT_EQ(notes[i].length, c.length) << c.part;
    }
    EXPECT_EQ(notes[0].key, c.key) << c.part;
  }
  // With room for one part the count is still 3, so parts counts past the room it fills.
  EXPECT_EQ(parts(*scene.space, list, 1), 3);
}

}  // namespace
}  // namespace vk::music
