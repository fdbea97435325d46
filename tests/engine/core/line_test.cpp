// Spoken lines: what opens, the envelope read between its values, and lines that follow
// their asset when the pool changes.
#include "engine/core/line.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/core/hash.h"
#include "engine/core/library.h"
#include "tools/writers/line_writer.h"

namespace vk {
namespace {

using writers::Bytes;

// Bytes copied to 4-aligned memory, as assets are stored.
struct Blob {
  std::vector<u32> words;
  u64 size;
  explicit Blob(const Bytes& b) : words(b.size() / 4 + 2), size(b.size()) {
    std::memcpy(words.data(), b.data(), b.size());
  }
  u8* data() { return reinterpret_cast<u8*>(words.data()); }
};

void setU32(Bytes& b, std::size_t at, u32 v) {
  std::memcpy(b.data() + at, &v, sizeof v);
}

// Each case starts from one good line and spoils a single field, the size passed to open, or the
// starting address. Reading the good line shows the layout the spoilers rely on: a 16-byte head,
// with the envelope values right after it and the 16-bit samples after the padded envelope.
TEST(Line, opens_whole_lines_only) {
  const Bytes good = writers::writeLine(22050, 30, {10, 20, 30, 40, 50}, {1, -2, 3});
  {
    Blob blob(good);
    Line line;
    ASSERT_TRUE(line.open(blob.data(), blob.size));
    EXPECT_EQ(line.envelopeCount, 5u);
    EXPECT_EQ(line.envelopeRate, 30);
    EXPECT_EQ(line.envelope, blob.data() + 16);
    EXPECT_EQ(line.sampleCount, 3u);
    EXPECT_EQ(line.soundRate, 22050);
    EXPECT_EQ(reinterpret_cast<const u8*>(line.sound), blob.data() + 24);  // 5 padded to 8
    EXPECT_EQ(line.sound[1], -2);
  }

  struct Case {
    const char* what;
    void (*spoil)(Bytes&, u64& size, u64& offset);
  };
  // The cases show where the head keeps its fields: sound rate in bytes 4-5, envelope rate in
  // bytes 6-7, sample count at 8 and envelope count at 12.
  const Case cases[] = {
      {"shorter than its head", [](Bytes&, u64& size, u64&) { size = 15; }},
      {"a wrong magic", [](Bytes& b, u64&, u64&) { b[3] = '2'; }},
      {"sound rate 0", [](Bytes& b, u64&, u64&) { b[4] = b[5] = 0; }},
      {"envelope rate 0", [](Bytes& b, u64&, u64&) { b[6] = b[7] = 0; }},
      {"samples cut short", [](Bytes&, u64& size, u64&) { size -= 1; }},
      {"an envelope past the end", [](Bytes& b, u64&, u64&) { setU32(b, 12, 100); }},
      {"0x80000000 samples", [](Bytes& b, u64&, u64&) { setU32(b, 8, 0x80000000u); }},
      {"0xFFFFFFFF envelope values", [](Bytes& b, u64&, u64&) { setU32(b, 12, 0xFFFFFFFFu); }},
      {"an odd address", [](Bytes&, u64&, u64& offset) { offset = 1; }},
  };
  for (const Case& c : cases) {
    Bytes b = good;
    u64 size = b.size(), offset = 0;
    c.spoil(b, size, offset);
    // Two spare words leave room for the copy to be shifted by one byte.
    std::vector<u32> words(b.size() / 4 + 2);
    std::memcpy(reinterpret_cast<u8*>(words.data()) + offset, b.data(), b.size());
    Line line;
    // A line that was bound is unbound by a failed open.
    Blob blob(good);
    ASSERT_TRUE(line.open(blob.data(), blob.size));
    // The size may be smaller than the buffer, as in the cut-short cases, so open has to go by the
    // size it is given.
    EXPECT_FALSE(line.open(reinterpret_cast<u8*>(words.data()) + offset, size)) << c.what;
    EXPECT_FALSE(line.bound()) << c.what;
  }
  EXPECT_FALSE(Line().open(nullptr, 100));
}

// Loudness comes out with 255 as 4096. For example, 51 gives 51 * 4096 / 255 = 819.2, which
// truncates to 819, and the blend 153 truncates from 2457.6 to 2457. Four values at two ticks each
// end before tick 8.
TEST(Line, reads_the_envelope_between_its_values) {
  // 30 values a second: each value lasts two ticks, the odd tick blends half way.
  Blob blob(writers::writeLine(8000, 30, {255, 51, 0, 102}, {0, 0}));
  Line line;
  ASSERT_TRUE(line.open(blob.data(), blob.size));
  struct Case {
    u32 tick;
    bool within;
    Num loudness;
  };
  const Case cases[] = {
      {0, true, 4096}, {1, true, 2457},  // (255 + 51) / 2 of 255
      {2, true, 819},  {4, true, 0},
      {6, true, 1638}, {7, true, 819},  // the last value blends toward 0
      {8, false, 0},   {0xFFFFFFFFu, false, 0},
  };
  for (const Case& c : cases) {
    // Starting at -1 shows that at writes 0 even when the tick is outside the line.
    Num out = -1;
    EXPECT_EQ(line.at(c.tick, out), c.within) << "tick " << c.tick;
    EXPECT_EQ(out, c.loudness) << "tick " << c.tick;
  }
  Num out = -1;
  EXPECT_FALSE(Line().at(0, out));
  EXPECT_EQ(out, 0);
}

// bind opens the named asset through the library. keep reopens it whenever the pool has changed
// since then and unbinds the line when the name is gone.
TEST(Line, a_bound_line_follows_its_asset_through_the_pool) {
  std::vector<u8> region(4096 + 16);
  AssetPool pool(region.data(), 4096);
  Library library;
  library.pool = &pool;
  // The two versions differ in envelope and sample counts, so a reopen shows in sampleCount.
  const Bytes first = writers::writeLine(8000, 60, {255}, {1, 1});
  const Bytes second = writers::writeLine(8000, 60, {255, 255}, {2, 2, 2});
  ASSERT_TRUE(pool.put(fnv1a("hello"), first.data(), first.size()));

  Line line;
  ASSERT_TRUE(line.bind(library, fnv1a("hello")));
  EXPECT_EQ(line.sampleCount, 2u);
  EXPECT_TRUE(line.keep(library));  // nothing changed
  EXPECT_EQ(line.sampleCount, 2u);

  // Putting the same name again replaces the record and raises the pool generation, which keep
  // notices.
  ASSERT_TRUE(pool.put(fnv1a("hello"), second.data(), second.size()));
  EXPECT_TRUE(line.keep(library));
  EXPECT_EQ(line.sampleCount, 3u);
  EXPECT_EQ(line.sound[0], 2);

  // Gone: a pool that drops it for room.
  pool.keep = [](void*, u32) { return false; };
  // 4064 bytes cannot fit in the 4096 beside the hello records, so with a hook that keeps nothing
  // the put drops them.
  const std::vector<u8> other(4064, 0);
  ASSERT_TRUE(pool.put(fnv1a("other"), other.data(), other.size()));
  EXPECT_FALSE(line.keep(library));
  EXPECT_FALSE(line.bound());
  EXPECT_FALSE(line.bind(library, fnv1a("nothing")));
}

}  // namespace
}  // namespace vk
