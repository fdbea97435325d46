// The line maker's reading: lines the engine opens, with an envelope that follows the sound.
#include "tools/makers/line_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/core/line.h"

namespace {

// Compiles the text under the name "l" and opens the result as a vk::Line from a buffer of 64-bit
// words, so the bytes start 8-aligned; ok records whether open accepted them.
struct OpenedLine {
  std::vector<std::uint64_t> words;
  vk::Line line;
  bool ok = false;

  explicit OpenedLine(const std::string& text) {
    const auto bytes = makers::compileLine("l", text);
    // Rounds up to whole words with one to spare, e.g. 20 bytes take 3 words and 24 bytes take 4,
    // so the copy always fits.
    words.resize(bytes.size() / 8 + 1);
    std::memcpy(words.data(), bytes.data(), bytes.size());
    // Open is given the compiled byte count, not the padded size of words.
    ok = line.open(words.data(), bytes.size());
  }
};

TEST(LineText, a_full_scale_tone_opens_with_a_full_envelope) {
  // One second of a full-amplitude 440 Hz tone at 22050 Hz is 22050 samples; at 50 envelope steps
  // a second that is 50 steps, and every step peaks at full scale, 255.
  OpenedLine l("line beep 22050 50\ntone 440 1 1\n");
  ASSERT_TRUE(l.ok);
  EXPECT_EQ(l.line.soundRate, 22050);
  EXPECT_EQ(l.line.envelopeRate, 50);
  EXPECT_EQ(l.line.sampleCount, 22050u);
  ASSERT_EQ(l.line.envelopeCount, 50u);
  for (std::uint32_t i = 0; i < l.line.envelopeCount; ++i) EXPECT_EQ(l.line.envelope[i], 255) << i;
}

TEST(LineText, the_envelope_follows_tones_noise_and_silence) {
  OpenedLine l("line l 8000 10\nsilence 0.5\ntone 200 0.5 0.5\nnoise 3 0.5 0.25\n");
  ASSERT_TRUE(l.ok);
  ASSERT_EQ(l.line.envelopeCount, 15u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(l.line.envelope[i], 0) << i;
  for (int i = 5; i < 10; ++i) EXPECT_NEAR(l.line.envelope[i], 128, 1) << i;
  for (int i = 10; i < 15; ++i) {
    EXPECT_GT(l.line.envelope[i], 48) << i;
    EXPECT_LE(l.line.envelope[i], 64) << i;
  }
}

// Nine samples make three steps of four, four and one. The peaks are 32768, 16384 and 1, which
// scale to 255, 128 (127.5 rounded) and 0.
TEST(LineText, envelope_values_are_the_peaks_of_their_steps) {
  const std::vector<std::int16_t> samples = {0, 100, -32768, 5, 0, 0, 16384, 0, 1};
  EXPECT_EQ(makers::envelopeOf(samples, 4, 1), (std::vector<std::uint8_t>{255, 128, 0}));
}

TEST(LineText, stops_at_the_first_error_with_its_line) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"tone 440 1 1\n", "l:1: the text starts with: line <name> <rate> <envelope rate>"},
      {"line l 22050 50\n", "l:1: a line holds at least one piece"},
      {"line l 22050 50\ntone 20000 1 1\n", "l:2: a tone's pitch lies between 0 and half the rate"},
      {"line l 22050 50\ntone 440 1 1.5\n", "l:2: an amplitude lies within 0..1"},
      {"line l 22050 50\nsilence 61\n", "l:2: a piece lasts 0 to 60 seconds"},
      {"line l 22050 50\nchirp 1\n",
       "l:2: a piece is one of: tone <hertz> <seconds> <amplitude>; noise <seed> <seconds> "
       "<amplitude>; silence <seconds>"},
  };
  // A text that compiles leaves error empty, so it fails the comparison rather than passing
  // unnoticed.
  for (const Case& c : cases) {
    std::string error;
    try {
      makers::compileLine("l", c.text);
    } catch (const makers::MakeError& e) {
      error = e.what();
    }
    EXPECT_EQ(error, c.error) << c.text;
  }
}

}  // namespace
