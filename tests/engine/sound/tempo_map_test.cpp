/*
 * Checks the tempo map's tick times against an independent 128-bit formula, rounded to the nearest
 * 15360th of a second and saturated at the u32 maximum. Entries stay in tick order with one per
 * tick; finish puts a default 500000 µs quarter at tick 0 and keeps running sums of ticks times
 * tempo. Each timing test calls finish after its inserts and before timeOf. Time-code division by
 * frames and beatOf's 960ths of a quarter are checked too.
 */
#include "engine/sound/tempo_map.h"

#include <gtest/gtest.h>

namespace vk::sound::detail {
namespace {

// An independent oracle for the time of a tick: the whole formula in 128 bits.
__extension__ typedef unsigned __int128 Wide;

// Seconds are sum / (division · 1e6), with sum in tick-microseconds. That is scaled by 15360 units
// a second, and half the divisor is added to round to nearest. E.g. 480 ticks at 500000 µs with
// division 480 give 7680.
u32 expectedTime(u64 sum, u32 division) {
  const Wide d = Wide{division} * 1000000u;
  const Wide t = (Wide{sum} * 15360u + Wide{division} * 500000u) / d;
  return t > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<u32>(t);
}

TEST(TempoMap, finish_puts_the_default_tempo_first_unless_tick_zero_has_one) {
  TempoMap empty;
  empty.finish();
  ASSERT_EQ(empty.count, 1);
  EXPECT_EQ(empty.entries[0].tick, 0u);
  EXPECT_EQ(empty.entries[0].usPerQuarter, 500000u);

  TempoMap later;
  later.insert(480, 250000);
  later.finish();
  ASSERT_EQ(later.count, 2);
  EXPECT_EQ(later.entries[0].usPerQuarter, 500000u);
  EXPECT_EQ(later.entries[1].tick, 480u);
  // Each entry's sum holds ticks times tempo up to its own tick: here 480 ticks at the default.
  EXPECT_EQ(later.entries[1].sum, 480 * 500000);

  TempoMap atZero;
  atZero.insert(0, 400000);
  atZero.finish();
  ASSERT_EQ(atZero.count, 1);
  EXPECT_EQ(atZero.entries[0].usPerQuarter, 400000u);
}

TEST(TempoMap, a_full_map_loses_its_last_entry_to_the_default) {
  TempoMap map;
  for (u32 i = 0; i < TempoMap::kMaxEntries; ++i) ASSERT_TRUE(map.insert(10 + i, 1000 + i));
  EXPECT_FALSE(map.insert(1, 7));
  map.finish();
  ASSERT_EQ(map.count, TempoMap::kMaxEntries);
  EXPECT_EQ(map.entries[0].tick, 0u);
  EXPECT_EQ(map.entries[1].tick, 10u);
  // The default displaces the last inserted entry, so the kept ticks end at 10 + kMaxEntries - 2.
  EXPECT_EQ(map.entries[TempoMap::kMaxEntries - 1].tick, 10u + TempoMap::kMaxEntries - 2);
}

TEST(TempoMap, inserts_in_tick_order_and_replaces_a_tempo_at_the_same_tick) {
  TempoMap map;
  map.insert(960, 1);
  map.insert(0, 2);
  map.insert(480, 3);
  // A second tempo at tick 960 replaces the first, so the count stays 3.
  map.insert(960, 4);
  ASSERT_EQ(map.count, 3);
  EXPECT_EQ(map.entries[0].tick, 0u);
  EXPECT_EQ(map.entries[1].tick, 480u);
  EXPECT_EQ(map.entries[2].tick, 960u);
  EXPECT_EQ(map.entries[2].usPerQuarter, 4u);
}

TEST(TempoMap, times_ticks_to_the_nearest_sub_tick_exactly_past_64_bits) {
  struct Case {
    const char* name;
    u32 division;
    u32 usPerQuarter;
    u32 tick;
  };
  // Past 64 bits: 100000000 × 0xFFFFFF is about 1.7e15, and times 15360 about 2.6e19, beyond the
  // u64 limit of about 1.8e19.
  const Case cases[] = {
      {"one quarter at 120", 480, 500000, 480},
      {"rounding to nearest", 3, 500000, 1},
      {"slowest tempo, short file", 32767, 0xFFFFFF, 100000},
      {"slowest tempo, product past 64 bits", 32767, 0xFFFFFF, 100000000},
      {"slowest tempo, last tick", 32767, 0xFFFFFF, 0xFFFFFFFF},
      {"fast tempo, last tick", 32767, 1, 0xFFFFFFFF},
      {"division 1, saturates", 1, 500000, 0xFFFFFFFF},
      {"huge division, saturates", 0xFFFFFFFF, 0xFFFFFF, 0xFFFFFFFF},
      {"huge division, part of a second", 0x80000000, 1000, 0x80000000},
      {"huge division, slow tempo", 0xFFFFFFFF, 0xFFFFFF, 1000000},
  };
  for (const Case& c : cases) {
    TempoMap map;
    map.division = c.division;
    map.insert(0, c.usPerQuarter);
    map.finish();
    EXPECT_EQ(map.timeOf(c.tick), expectedTime(u64{c.tick} * c.usPerQuarter, c.division)) << c.name;
  }
}

TEST(TempoMap, sums_tempo_changes_before_the_tick) {
  TempoMap map;
  map.division = 480;
  map.insert(480, 250000);
  map.insert(960, 0xFFFFFF);
  map.finish();
  // 480 ticks at 500000 µs is 0.5 s, or 7680. Then 240 more at 250000 µs is 0.125 s, or 1920.
  EXPECT_EQ(map.timeOf(480), 7680u);
  EXPECT_EQ(map.timeOf(720), 7680u + 1920u);
  const u64 sum = 480ull * 500000 + 480ull * 250000 + 1000000000ull * 0xFFFFFF;
  EXPECT_EQ(map.timeOf(960 + 1000000000), expectedTime(sum, 480));
}

TEST(TempoMap, times_time_code_ticks_by_frames) {
  TempoMap map;
  map.timecode = 1;
  map.division = 40;
  map.usPerFrame = 40000;  // 25 frames a second
  map.finish();
  // With 40 ticks a frame and 40 ms frames, 1000 ticks are 25 frames: one second, or 15360.
  EXPECT_EQ(map.timeOf(1000), 15360u);
  EXPECT_EQ(map.timeOf(0xFFFFFFFF), 0xFFFFFFFFu);
}

TEST(TempoMap, beat_of_a_tick_truncates_and_saturates) {
  TempoMap map;
  map.division = 480;
  // beatOf counts 960ths of a quarter, truncated. 240 ticks of 480 are 480; 960 / 7 ≈ 137.1 gives
  // 137; division 1 saturates.
  EXPECT_EQ(map.beatOf(240), 480u);
  EXPECT_EQ(map.beatOf(1), 2u);
  map.division = 7;
  EXPECT_EQ(map.beatOf(1), 137u);
  map.division = 1;
  EXPECT_EQ(map.beatOf(0xFFFFFFFF), 0xFFFFFFFFu);
}

}  // namespace
}  // namespace vk::sound::detail
