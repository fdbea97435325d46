/*
 * Checks the wire records: an 8-byte header of the letters VMD1, a type, a flags byte and a 16-bit
 * little-endian count, then a body whose meaning depends on the type. The writers return 0 when
 * there is too little room or too many events. midiWireRead accepts a record only when its header,
 * type and count fit the bytes given. After that, event() reads single 8-byte events and refuses
 * each malformed one on its own.
 */
#include "engine/sound/midi_wire.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace vk::sound {
namespace {

using Bytes = std::vector<u8>;

// Builds an event with only the fields the tests set; every other field stays as MidiEvent leaves
// it.
MidiEvent event(u8 status, u8 data1, u8 data2, u8 length, u16 target = 0, u8 flags = 0) {
  MidiEvent e;
  e.status = status;
  e.data1 = data1;
  e.data2 = data2;
  e.length = length;
  e.target = target;
  e.flags = flags;
  return e;
}

// Builds a raw record by hand: a header with the given type, flags 0 and the count low byte first,
// then the body copied in from byte 8.
Bytes record(u8 type, u16 count, const Bytes& body = {}) {
  Bytes b(8 + body.size(), 0);
  const u8 head[8] = {
      'V', 'M', 'D', '1', type, 0, static_cast<u8>(count), static_cast<u8>(count >> 8)};
  std::memcpy(b.data(), head, 8);
  for (std::size_t i = 0; i < body.size(); ++i) b[8 + i] = body[i];
  return b;
}

TEST(MidiWire, tells_which_messages_can_travel) {
  struct Case {
    Bytes bytes;
    bool carries;
  };
  // A message is carried only when it has a status byte, exactly the length that status calls for,
  // data bytes below 0x80, and is not a system exclusive start or end.
  const Case cases[] = {
      {{0x90, 0x3C, 0x64}, true},
      {{0xC0, 0x05}, true},
      {{0xF8}, true},
      {{0xF2, 1, 2}, true},
      {{0x90, 0x3C}, false},
      {{0x90, 0x3C, 0x80}, false},
      {{0xF0, 1}, false},
      {{0xF7}, false},
      {{0x3C}, false},
      {{}, false},
      {{0xF8, 0x00}, false},
      {{0x90, 1, 2, 3}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(midiWireCarries(c.bytes.data(), static_cast<int>(c.bytes.size())), c.carries)
        << ::testing::PrintToString(c.bytes);
  }
  EXPECT_FALSE(midiWireCarries(nullptr, 1));
}

TEST(MidiWire, writes_events_that_can_travel_and_reads_them_back) {
  const MidiEvent events[] = {
      event(0x90, 0x3C, 0x64, 3, 0x0102),
      event(0x90, 0x3D, 0x64, 3, 0, kMidiInternal),  // not meant for MIDI out
      event(0xF0, 0, 0, 0),                          // system exclusive
      event(0xC3, 0x05, 0x77, 2, 7),
      event(0xF8, 0x11, 0x22, 1, 9),
  };
  // There is one delay per event, including the events that are skipped, so each written event
  // keeps its own delay.
  const u32 delays[] = {70000, 1, 2, 300, 65535};
  u8 out[64];
  // Of the five events, the internal one and the system exclusive are left out, so 3 events follow
  // a header that carries flags 3.
  const int size = midiWireWrite(out, sizeof out, kMidiWireEvents, 3, events, delays, 5);
  ASSERT_EQ(size, 8 + 3 * 8);
  // Each event is its delay (low byte first, with 70000 held at 0xFFFF), the low byte of its
  // target (0x0102 gives 0x02), its length, then the status and two data bytes. Bytes past the
  // length are written as 0: the 0x77 of the two-byte program change becomes 0, and a delay of 300
  // becomes 0x2C 0x01.
  const Bytes expected = {'V',  'M',  'D',  '1', 0,    3,    3,    0,  //
                          0xFF, 0xFF, 0x02, 3,   0x90, 0x3C, 0x64, 0,  //
                          0x2C, 0x01, 0x07, 2,   0xC3, 0x05, 0,    0,  //
                          0xFF, 0xFF, 0x09, 1,   0xF8, 0,    0,    0};
  EXPECT_EQ(Bytes(out, out + size), expected);

  MidiWireRead read;
  ASSERT_TRUE(midiWireRead(out, static_cast<u64>(size), read));
  EXPECT_EQ(read.type, kMidiWireEvents);
  EXPECT_EQ(read.flags, 3);
  ASSERT_EQ(read.count, 3u);
  MidiEvent e;
  u32 delay = 0;
  // Index 1 is the second event written, the program change; its track comes back as 0xFF and its
  // tick as 0.
  ASSERT_TRUE(read.event(1, e, delay));
  EXPECT_EQ(delay, 300u);
  EXPECT_EQ(e.status, 0xC3);
  EXPECT_EQ(e.data1, 0x05);
  EXPECT_EQ(e.data2, 0);
  EXPECT_EQ(e.length, 2);
  EXPECT_EQ(e.flags, 0);
  EXPECT_EQ(e.track, 0xFF);
  EXPECT_EQ(e.target, 7);
  EXPECT_EQ(e.tick, 0u);
  // An index at or past the count is refused, and so is a negative index.
  EXPECT_FALSE(read.event(3, e, delay));
  EXPECT_FALSE(read.event(-1, e, delay));

  // Without delays every delay is 0.
  ASSERT_EQ(midiWireWrite(out, sizeof out, kMidiWireEvents, 0, events, nullptr, 1), 16);
  EXPECT_EQ(out[8], 0);
  EXPECT_EQ(out[9], 0);
}

TEST(MidiWire, writes_nothing_when_the_room_or_count_is_wrong) {
  const MidiEvent note = event(0x90, 1, 2, 3);
  std::vector<MidiEvent> many(513, note);
  std::vector<u8> out(8 + 8 * 513);
  const int room = static_cast<int>(out.size());
  // 513 events is one over the limit and writes nothing even with room for all of them; 512 events
  // fit exactly.
  EXPECT_EQ(midiWireWrite(out.data(), room, 0, 0, many.data(), nullptr, 513), 0);
  EXPECT_EQ(midiWireWrite(out.data(), room, 0, 0, many.data(), nullptr, 512), 8 + 8 * 512);
  // One event needs 16 bytes and a bare header needs 8, so rooms of 15 and 7 are refused.
  EXPECT_EQ(midiWireWrite(out.data(), 15, 0, 0, &note, nullptr, 1), 0);
  EXPECT_EQ(midiWireWrite(out.data(), 7, 0, 0, &note, nullptr, 0), 0);
  EXPECT_EQ(midiWireWrite(out.data(), 8, 0, 0, &note, nullptr, 0), 8);
}

TEST(MidiWire, writes_requests_and_listen_records) {
  u8 out[32];
  const char json[] = "{\"in\":[0]}";
  const int length = static_cast<int>(std::strlen(json));
  // A request is the header followed by the text, with the count set to the text length.
  ASSERT_EQ(midiWireRequest(out, sizeof out, kMidiWireSettings, 0x80, json, length), length + 8);
  MidiWireRead read;
  ASSERT_TRUE(midiWireRead(out, static_cast<u64>(length + 8), read));
  EXPECT_EQ(read.type, kMidiWireSettings);
  EXPECT_EQ(read.flags, 0x80);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(read.body), read.count), json);
  // Room one byte short of what the request needs writes nothing.
  EXPECT_EQ(midiWireRequest(out, length + 7, kMidiWireSettings, 0, json, length), 0);
  EXPECT_EQ(midiWireRequest(out, sizeof out, kMidiWirePorts, 0, nullptr, 0), 8);

  // A listen record has no body; its first flag becomes a count of 1 or 0, and its second becomes
  // the kMidiWireNoAck flag.
  ASSERT_EQ(midiWireListen(out, 8, true, true), 8);
  ASSERT_TRUE(midiWireRead(out, 8, read));
  EXPECT_EQ(read.type, kMidiWireListen);
  EXPECT_EQ(read.count, 1u);
  EXPECT_EQ(read.flags, kMidiWireNoAck);
  ASSERT_EQ(midiWireListen(out, 8, false, false), 8);
  ASSERT_TRUE(midiWireRead(out, 8, read));
  EXPECT_EQ(read.count, 0u);
  EXPECT_EQ(read.flags, 0);
  EXPECT_EQ(midiWireListen(out, 7, true, false), 0);
}

TEST(MidiWire, refuses_records_that_are_not_whole) {
  struct Case {
    const char* name;
    Bytes bytes;
    bool ok;
  };
  Bytes wrongMagic = record(1, 0);
  // Changing only the fourth magic letter is enough for the record to be refused.
  wrongMagic[3] = '2';
  // A port list's count asks for no body. A listen count above 1, an event count over 512, and a
  // body shorter than its count are each refused.
  const Case cases[] = {
      {"events, whole", record(0, 1, Bytes(8, 0)), true},
      {"events, 513 claimed", record(0, 513, Bytes(8 * 513, 0)), false},
      {"events, one short", record(0, 2, Bytes(15, 0)), false},
      {"port list", record(1, 77), true},
      {"listen, count 1", record(2, 1), true},
      {"listen, count 2", record(2, 2), false},
      {"settings, whole", record(3, 3, {'{', '}', ' '}), true},
      {"settings, text shorter than its count", record(3, 4, {'{', '}', ' '}), false},
      {"unknown type", record(4, 0), false},
      {"header cut short", Bytes{'V', 'M', 'D', '1', 1, 0, 0}, false},
      {"wrong magic", wrongMagic, false},
  };
  for (const Case& c : cases) {
    MidiWireRead read;
    EXPECT_EQ(midiWireRead(c.bytes.data(), c.bytes.size(), read), c.ok) << c.name;
  }
  MidiWireRead read;
  EXPECT_FALSE(midiWireRead(nullptr, 8, read));
}

// The record as a whole is accepted while each malformed event inside it is refused on its own;
// the good events around them still read.
TEST(MidiWire, skips_malformed_events_alone) {
  const Bytes body = {
      0, 0, 1, 3, 0x90, 0x3C, 0x64, 0,  // good
      0, 0, 1, 2, 0x90, 0x3C, 0x64, 0,  // a note-on two bytes long
      0, 0, 1, 3, 0x90, 0x80, 0x64, 0,  // a data byte with its top bit set
      0, 0, 1, 1, 0xF0, 0,    0,    0,  // system exclusive
      0, 0, 1, 0, 0xF8, 0,    0,    0,  // length 0
      0, 0, 1, 1, 0x3C, 0,    0,    0,  // no status
      5, 0, 2, 1, 0xFA, 0x99, 0x99, 0,  // good: bytes past the length are not read
  };
  const Bytes bytes = record(0, 7, body);
  MidiWireRead read;
  ASSERT_TRUE(midiWireRead(bytes.data(), bytes.size(), read));
  const bool expected[] = {true, false, false, false, false, false, true};
  for (int i = 0; i < 7; ++i) {
    MidiEvent e;
    u32 delay = 0;
    EXPECT_EQ(read.event(i, e, delay), expected[i]) << i;
  }
  MidiEvent e;
  u32 delay = 0;
  ASSERT_TRUE(read.event(6, e, delay));
  EXPECT_EQ(e.status, 0xFA);
  // The byte 0x99 lies past the length of 1, so data1 comes back as 0.
  EXPECT_EQ(e.data1, 0);
  EXPECT_EQ(e.target, 2);
  EXPECT_EQ(delay, 5u);

  MidiWireRead settings;
  const Bytes text = record(3, 8, Bytes(8, 0));
  ASSERT_TRUE(midiWireRead(text.data(), text.size(), settings));
  // A settings record holds no events, so event() refuses even index 0.
  EXPECT_FALSE(settings.event(0, e, delay));
}

}  // namespace
}  // namespace vk::sound
