// Time code numbering at every rate, drop-frame included, and the two message forms.
#include "engine/sound/mtc.h"

#include <gtest/gtest.h>

#include <vector>

namespace vk::sound {
namespace {

// Drop-frame skips frame numbers 0 and 1 at each minute except every tenth, so frame 1800 is
// 0:01:00:02. A ten-minute block is 9×1798+1800 = 17982 frames, and an hour is six blocks, 107892.
// At 25 fps, 93079 = 90000+2×1500+3×25+4 gives 1:02:03:04. Each case must also convert back with
// mtcFrame.
TEST(Mtc, numbers_frames_at_every_rate_and_back) {
  struct Case {
    const char* name;
    i64 frame;
    MtcRate rate;
    Timecode tc;
  };
  const Case cases[] = {
      {"first drop minute", 1800, kMtcDrop, {0, 1, 0, 2, kMtcDrop}},
      {"last frame before a dropped minute", 1799, kMtcDrop, {0, 0, 59, 29, kMtcDrop}},
      {"tenth minute keeps its numbers", 17982, kMtcDrop, {0, 10, 0, 0, kMtcDrop}},
      {"eleventh minute drops again", 17982 + 1800, kMtcDrop, {0, 11, 0, 2, kMtcDrop}},
      {"one hour drop-frame", 107892, kMtcDrop, {1, 0, 0, 0, kMtcDrop}},
      {"25 fps", 93079, kMtc25, {1, 2, 3, 4, kMtc25}},
      {"24 fps", 24 * 61 + 5, kMtc24, {0, 1, 1, 5, kMtc24}},
      {"30 fps", 30 * 3600 + 29, kMtc30, {1, 0, 0, 29, kMtc30}},
  };
  for (const Case& c : cases) {
    const Timecode tc = mtcTimecode(c.frame, c.rate);
    EXPECT_EQ(tc.hours, c.tc.hours) << c.name;
    EXPECT_EQ(tc.minutes, c.tc.minutes) << c.name;
    EXPECT_EQ(tc.seconds, c.tc.seconds) << c.name;
    EXPECT_EQ(tc.frames, c.tc.frames) << c.name;
    EXPECT_EQ(mtcFrame(c.tc), c.frame) << c.name;
  }
}

// Steps by 7 through a whole day of drop-frame counts (24 × 107892). Each time must convert back
// to its count and must not land on a skipped number.
TEST(Mtc, every_drop_frame_count_of_a_day_round_trips) {
  for (i64 f = 0; f < 24 * 107892; f += 7) {
    const Timecode tc = mtcTimecode(f, kMtcDrop);
    ASSERT_EQ(mtcFrame(tc), f) << f;
    ASSERT_FALSE(tc.seconds == 0 && tc.frames < 2 && tc.minutes % 10 != 0) << f;
  }
}

// A count of -5 reads as frame 0. The count 25×3600×24+3 is one day and three frames at 25 fps, so
// the hours wrap to 0 and the frames stay 3.
TEST(Mtc, negative_counts_read_as_zero_and_hours_wrap_at_a_day) {
  EXPECT_EQ(mtcFrame(mtcTimecode(-5, kMtc25)), 0);
  EXPECT_EQ(mtcTimecode(25 * 3600 * 24 + 3, kMtc25).hours, 0);
  EXPECT_EQ(mtcTimecode(25 * 3600 * 24 + 3, kMtc25).frames, 3);
}

// mtcFrameAt takes the frame the time falls in, rounding down: 0.0399 × 25 = 0.9975 gives frame 0,
// and 0.04 gives 1. Rate 7, above 2, counts as 30 fps, and a NaN time gives frame 0.
TEST(Mtc, frame_of_a_time_takes_the_frame_it_stands_on) {
  struct Case {
    const char* name;
    double seconds;
    MtcRate rate;
    i64 frame;
  };
  const Case cases[] = {
      {"exact frame at 29.97", mtcSecondsOf(1800, kMtcDrop), kMtcDrop, 1800},
      {"just before a frame", 0.0399, kMtc25, 0},
      {"one frame at 25", 0.04, kMtc25, 1},
      {"rates above 2 are 30", 1.0, 7, 30},
      {"not a number", 0.0 / 0.0, kMtc25, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(mtcFrameAt(c.seconds, c.rate), c.frame) << c.name;
  EXPECT_DOUBLE_EQ(mtcFps(kMtcDrop), 30000.0 / 1001.0);
  EXPECT_DOUBLE_EQ(mtcFps(9), 30);
}

// The full-frame message is ten bytes long.
TEST(Mtc, writes_and_reads_the_full_frame_message) {
  const Timecode tc{1, 2, 3, 4, kMtc25};
  u8 bytes[kMtcFullFrameBytes];
  mtcFullFrame(tc, bytes);
  const std::vector<u8> expected = {0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x21, 0x02, 0x03, 0x04, 0xF7};
  EXPECT_EQ(std::vector<u8>(bytes, bytes + kMtcFullFrameBytes), expected);

  Timecode back;
  ASSERT_TRUE(mtcReadFullFrame(bytes, kMtcFullFrameBytes, back));
  EXPECT_EQ(mtcFrame(back), mtcFrame(tc));
  EXPECT_EQ(back.rate, kMtc25);

  // Byte 2 may name any device and the message still reads.
  bytes[2] = 0x05;  // another device still reads
  EXPECT_TRUE(mtcReadFullFrame(bytes, kMtcFullFrameBytes, back));
  struct Case {
    const char* name;
    int index;
    u8 value;
    int length;
  };
  const Case refused[] = {
      {"short", 0, 0xF0, 9},           {"not sysex", 0, 0xF1, 10},
      {"not real time", 1, 0x7E, 10},  {"not time code", 3, 0x02, 10},
      {"not full frame", 4, 0x02, 10}, {"unterminated", 9, 0x00, 10},
      {"hour 24", 5, 0x38, 10},        {"minute 60", 6, 60, 10},
      {"second 60", 7, 60, 10},        {"frame 25 at 25", 8, 25, 10},
  };
  // Each refused case sets one byte of a fresh copy, or passes a length of 9, and the read must
  // fail. Frame 25 is out of range at 25 fps, whose frames run 0 to 24.
  for (const Case& c : refused) {
    u8 copy[kMtcFullFrameBytes];
    mtcFullFrame(tc, copy);
    copy[c.index] = c.value;
    EXPECT_FALSE(mtcReadFullFrame(copy, c.length, back)) << c.name;
  }
}

// Piece p's byte has p in its high nibble. Its low nibble takes, in turn, the low and high nibbles
// of frames, seconds, minutes and hours, and the last piece also holds the rate above the hours'
// top bit. For 1:02:03:04, frames 4 gives 0x04 then 0x10. For 23:59:59:29, frames 29 = 0x1D gives
// 0x0D then 0x11.
TEST(Mtc, quarter_frames_carry_the_time_code_in_nibbles) {
  const Timecode tc{1, 2, 3, 4, kMtc25};
  const u8 expected[8] = {0x04, 0x10, 0x23, 0x30, 0x42, 0x50, 0x61, 0x72};
  for (int p = 0; p < 8; ++p) EXPECT_EQ(mtcQuarter(tc, p), expected[p]) << p;
  const Timecode high{23, 59, 59, 29, kMtc30};
  const u8 highExpected[8] = {0x0D, 0x11, 0x2B, 0x33, 0x4B, 0x53, 0x67, 0x77};
  for (int p = 0; p < 8; ++p) EXPECT_EQ(mtcQuarter(high, p), highExpected[p]) << p;
}

}  // namespace
}  // namespace vk::sound
