/*
 * Checks the byte packer against exact streams for small inputs, its 16-bit offset limit, broken
 * or wrongly sized streams, random round trips and an output too small to hold the stream. packed
 * gives pack an output with slack and a scratch table of 4096 u32, then trims the output to the
 * length pack returns. unpacks fills one byte past the output so that any overrun shows.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "engine/sculpt/volume_file.h"

namespace zoket::volume_pack_tests {

using namespace vk;
using Bytes = std::vector<u8>;

// One extra length byte per 255 literals, plus 16, covers input that finds no match.
Bytes packed(const Bytes& in) {
  std::vector<u32> table(4096);
  Bytes out(in.size() + in.size() / 255 + 16);
  const u64 n = volume::pack(in.data(), in.size(), out.data(), out.size(), table.data());
  out.resize(n);
  return out;
}

bool unpacks(const Bytes& stream, u64 length, Bytes* into = nullptr) {
  // The byte at length keeps its 0xEE fill unless unpack writes past the output it was given.
  Bytes out(length + 1, 0xEE);
  const bool ok = volume::unpack(stream.data(), stream.size(), out.data(), length);
  if (out[length] != 0xEE) ADD_FAILURE() << "wrote past the output";
  if (into != nullptr) *into = Bytes(out.begin(), out.begin() + static_cast<long>(length));
  return ok;
}

TEST(VolumePack, SmallInputsPackToTheirExactStreams) {
  struct Case {
    const char* name;
    Bytes in;
    Bytes out;
  };
  // A token's high nibble counts literals and its low nibble plus 4 is the match length. So 0x1F,
  // 7, offset 1, 0x50 is one literal 7, then 15 + 4 + 80 = 99 copied bytes: 100 in all.
  const std::vector<Case> cases = {
      {"empty", {}, {0x00}},
      {"abc", {'a', 'b', 'c'}, {0x30, 'a', 'b', 'c'}},
      {"100 equal", Bytes(100, 7), {0x1F, 7, 0x01, 0x00, 0x50}},
      {"four then more", {1, 2, 3, 4, 1, 2, 3, 4, 9}, {0x40, 1, 2, 3, 4, 0x04, 0x00, 0x10, 9}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(packed(c.in), c.out) << c.name;
    Bytes back;
    EXPECT_TRUE(unpacks(c.out, c.in.size(), &back)) << c.name;
    EXPECT_EQ(back, c.in) << c.name;
  }
}

TEST(VolumePack, NoMatchIsTakenSixtyFiveThousandFiveHundredAndThirtySixBackOrMore) {
  for (const u64 gap : {65534ull, 65535ull, 65536ull, 70000ull}) {
    // A word, zeros, then the word again at exactly `gap` from the first.
    Bytes in(gap + 4, 0);
    const u8 word[4] = {0x11, 0x22, 0x33, 0x44};
    for (int i = 0; i < 4; ++i) in[i] = in[gap + i] = word[i];
    const Bytes out = packed(in);
    // Walk the stream and note the farthest offset.
    u64 at = 0, made = 0, farthest = 0;
    while (at < out.size()) {
      const u8 token = out[at++];
      u64 lit = token >> 4;
      if (lit == 15) {
        for (u8 b = 255; b == 255;) lit += b = out[at++];
      }
      at += lit;
      made += lit;
      if (at >= out.size()) break;
      const u64 offset = out[at] | out[at + 1] << 8;
      at += 2;
      u64 n = (token & 15) + 4u;
      if (n == 19) {
        for (u8 b = 255; b == 255;) n += b = out[at++];
      }
      farthest = offset > farthest ? offset : farthest;
      made += n;
    }
    EXPECT_EQ(made, in.size()) << gap;
    // Offsets fit in 16 bits, so at a gap of 65536 or more the second word goes out as literals,
    // and only the zero run's offset of 1 is used.
    EXPECT_EQ(farthest, gap <= 65535 ? gap : 1) << gap;
    Bytes back;
    EXPECT_TRUE(unpacks(out, in.size(), &back));
    EXPECT_EQ(back, in) << gap;
  }
}

TEST(VolumePack, BrokenStreamsAndWrongLengthsFail) {
  const Bytes hundred = {0x1F, 7, 0x01, 0x00, 0x50};
  EXPECT_TRUE(unpacks(hundred, 100));
  // The length asked for must match what the stream makes exactly.
  EXPECT_FALSE(unpacks(hundred, 99));
  EXPECT_FALSE(unpacks(hundred, 101));
  EXPECT_TRUE(unpacks({0x00}, 0));
  EXPECT_TRUE(unpacks({}, 0));
  EXPECT_FALSE(unpacks({}, 1));
  struct Case {
    const char* name;
    Bytes stream;
    u64 length;
  };
  const std::vector<Case> cases = {
      {"offset 0", {0x10, 7, 0x00, 0x00}, 5},
      {"one before the start", {0x10, 7, 0x02, 0x00}, 5},
      {"cut in a literal run of 255s", {0xF0, 255, 255}, 600},
      {"cut in a match run of 255s", {0x1F, 7, 0x01, 0x00, 255, 255}, 600},
      {"literals past the input", {0x50, 1, 2}, 5},
      {"one offset byte", {0x10, 7, 0x01}, 5},
      {"match past the output", {0x1F, 7, 0x01, 0x00, 0x50}, 50},
  };
  for (const Case& c : cases) EXPECT_FALSE(unpacks(c.stream, c.length)) << c.name;
}

TEST(VolumePack, RandomBuffersRoundTrip) {
  std::mt19937 random(11);
  for (const u64 size : {0ull, 1ull, 3ull, 4ull, 5ull, 17ull, 4096ull, 70001ull, 1ull << 20}) {
    Bytes in(size);
    // Runs of repeats among noise, so both literals and matches of every length appear.
    for (u64 i = 0; i < size; ++i) {
      const u32 r = static_cast<u32>(random());
      // Fresh bytes fill the first 16 and about a quarter of the rest. The others copy one of the
      // 16 bytes before, so matches of many lengths appear.
      in[i] = (r & 3) == 0 || i < 16 ? static_cast<u8>(r >> 8) : in[i - 1 - (r >> 28)];
    }
    const Bytes out = packed(in);
    ASSERT_FALSE(out.empty()) << size;
    Bytes back;
    EXPECT_TRUE(unpacks(out, size, &back)) << size;
    EXPECT_EQ(back, in) << size;
  }
}

TEST(VolumePack, AStreamThatDoesNotFitGivesZero) {
  const Bytes in = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  std::vector<u32> table(4096);
  // Ten unmatched bytes need a token plus 10 literals, 11 bytes in all, so 10 bytes of room give
  // 0.
  Bytes out(10);
  EXPECT_EQ(volume::pack(in.data(), in.size(), out.data(), out.size(), table.data()), 0u);
  out.resize(11);
  EXPECT_EQ(volume::pack(in.data(), in.size(), out.data(), out.size(), table.data()), 11u);
}

}  // namespace zoket::volume_pack_tests
