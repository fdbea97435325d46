/*
 * Feeds byte streams to MidiParser both all at once and one byte at a time, and expects the same
 * messages in the same order from each. The cases cover running status and real-time bytes that
 * land inside a message or a system exclusive and come out first. They also cover system
 * exclusives of up to 510 data bytes, longer ones that are dropped, statuses that cut a message or
 * a system exclusive short, and bytes that give nothing at all.
 */
#include "engine/sound/midi_parser.h"

#include <gtest/gtest.h>

#include <vector>

namespace vk::sound {
namespace {

using Bytes = std::vector<u8>;

// What came out, in order; a system exclusive is marked by its leading 0xF0.
struct Recorder : MidiParser::Out {
  // Messages and system exclusives go into one list, so their order against each other is checked
  // too.
  std::vector<Bytes> got;
  void message(const u8* bytes, int length) override { got.emplace_back(bytes, bytes + length); }
  void sysex(const u8* bytes, int length) override { got.emplace_back(bytes, bytes + length); }
};

// Builds a system exclusive of the given number of data bytes, framed by 0xF0 and 0xF7; 510 data
// bytes give 512 bytes in all.
Bytes sysex(int dataBytes) {
  Bytes b = {0xF0};
  // Masking keeps each byte below 0x80, so none of them reads as a status.
  for (int i = 0; i < dataBytes; ++i) b.push_back(static_cast<u8>(i & 0x7F));
  b.push_back(0xF7);
  return b;
}

TEST(MidiParser, gives_whole_messages_from_the_byte_stream) {
  struct Case {
    const char* name;
    Bytes in;
    std::vector<Bytes> out;
  };
  const Case cases[] = {
      {"running status", {0x90, 0x3C, 0x64, 0x3C, 0x00}, {{0x90, 0x3C, 0x64}, {0x90, 0x3C, 0x00}}},
      {"real time inside a message", {0x90, 0x3C, 0xF8, 0x64}, {{0xF8}, {0x90, 0x3C, 0x64}}},
      {"two-byte channel messages", {0xC5, 0x01, 0x02}, {{0xC5, 0x01}, {0xC5, 0x02}}},
      {"a system exclusive",
       {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7},
       {{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}}},
      {"real time inside a system exclusive",
       {0xF0, 0x01, 0xFE, 0x02, 0xF7},
       {{0xFE}, {0xF0, 0x01, 0x02, 0xF7}}},
      {"the longest system exclusive", sysex(510), {sysex(510)}},
      {"a system exclusive one byte too long", sysex(511), {}},
      {"a system exclusive far too long, then a note",
       [] {
         Bytes b = sysex(2000);
         b.insert(b.end(), {0x90, 1, 2});
         return b;
       }(),
       {{0x90, 1, 2}}},
      {"a status ends a system exclusive unheard",
       {0xF0, 0x01, 0x90, 0x3C, 0x40},
       {{0x90, 0x3C, 0x40}}},
      {"a system exclusive ends running status",
       {0x90, 1, 2, 0xF0, 0xF7, 3, 4},
       {{0x90, 1, 2}, {0xF0, 0xF7}}},
      {"an end without a start", {0xF7, 0x90, 1, 2}, {{0x90, 1, 2}}},
      {"time code, then a stray data byte", {0xF1, 0x23, 0x45}, {{0xF1, 0x23}}},
      {"song position ends running status",
       {0x90, 1, 2, 0xF2, 3, 4, 5},
       {{0x90, 1, 2}, {0xF2, 3, 4}}},
      {"tune request at once", {0xF6}, {{0xF6}}},
      {"undefined bytes", {0xF9, 0xFD, 0xF4, 0xF5, 0x10}, {}},
      {"a new status cuts a message short", {0x90, 0x3C, 0xB0, 0x07, 0x64}, {{0xB0, 0x07, 0x64}}},
      {"data without any status", {0x10, 0x20, 0x30}, {}},
  };
  for (const Case& c : cases) {
    Recorder whole, split;
    MidiParser a, b;
    a.feed(c.in.data(), static_cast<int>(c.in.size()), whole);
    // Byte by byte, as a port may deliver it: the same messages.
    for (u8 byte : c.in) b.feed(&byte, 1, split);
    // Both feeds must match the expected list exactly, including the cases that expect an empty
    // list.
    EXPECT_EQ(whole.got, c.out) << c.name;
    EXPECT_EQ(split.got, c.out) << c.name;
  }
}

}  // namespace
}  // namespace vk::sound
