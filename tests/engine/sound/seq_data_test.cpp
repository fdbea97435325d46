/*
 * Checks SeqData's lookups of the tempo, the meter and the beat at a time, and detail::sortEvents.
 * Times are in sub-ticks. At the default 500,000 µs a quarter, 8 sub-ticks make one beat unit and
 * 960 units make a quarter. beatAt counts from the tempo entry in force and its stored beat.
 * sortEvents orders by time, puts note-ons last within one time and keeps input order otherwise; a
 * stable sort is the reference.
 */
#include "engine/sound/seq_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace vk::sound {
namespace {

// With no tempo table, 15,360 sub-ticks give 1,920 units and 7,680 give 960, one unit per 8
// sub-ticks.
TEST(SeqData, without_tempos_or_meters_gives_120_a_minute_and_4_4) {
  SeqData data;
  const SeqTempo t = data.tempoAt(123456);
  EXPECT_EQ(t.time, 0u);
  EXPECT_EQ(t.usPerQuarter, 500000u);
  EXPECT_EQ(data.beatAt(15360), 1920u);
  EXPECT_EQ(data.beatAt(7680), 960u);
  const SeqMeter m = data.meterAt(99999);
  EXPECT_EQ(m.numerator, 4);
  EXPECT_EQ(m.denominator, 4);
}

TEST(SeqData, picks_the_tempo_and_meter_in_force) {
  SeqTempo tempos[] = {{1000, 0, 500000}, {8680, 960, 250000}, {8680, 960, 1000000}};
  SeqMeter meters[] = {{0, 3, 4}, {2880, 6, 8}};
  SeqData data;
  data.tempos = tempos;
  data.tempoCount = 3;
  data.meters = meters;
  data.meterCount = 2;

  struct Case {
    u32 time;
    u32 tempo;  // index expected
    u32 beat;
  };
  // 8679 is 7,679 sub-ticks past 1000, which is 959 whole units at 8 each. From 8680 the last
  // entry at that time, 1,000,000 µs, counts at half that rate. So 7,680 more sub-ticks add 480 to
  // its stored 960.
  const Case cases[] = {
      {0, 0, 0},       // before the first change: the first, and beat 0
      {1000, 0, 0},    //
      {8679, 0, 959},  // one sub-tick short of a quarter
      {8680, 2, 960},  // the last of two changes at one time
      {8680 + 7680, 2, 960 + 480},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(data.tempoAt(c.time).usPerQuarter, tempos[c.tempo].usPerQuarter) << c.time;
    EXPECT_EQ(data.beatAt(c.time), c.beat) << c.time;
  }
  // The meter entry at 2880 takes over exactly at its time; one sub-tick earlier the first entry's
  // 3 holds.
  EXPECT_EQ(data.meterAt(2879).numerator, 3);
  EXPECT_EQ(data.meterAt(2880).numerator, 6);
}

TEST(SeqData, beat_saturates_instead_of_wrapping) {
  // The entry starts near the top of the beat range at tempo 1. beatAt at the largest time would
  // pass 2^32 and must stop at 0xFFFFFFFF.
  SeqTempo tempos[] = {{0, 0xFFFFFF00u, 1}};
  SeqData data;
  data.tempos = tempos;
  data.tempoCount = 1;
  EXPECT_EQ(data.beatAt(0xFFFFFFFF), 0xFFFFFFFFu);
}

// Sets only time, status and the first data byte. That byte serves as a tag for reading the order
// back.
SeqEvent event(u32 time, u8 status, u8 data1) {
  return {time, 0, status, data1, 0, 0};
}

// At time 0 the controller (5) precedes the note-on (2). At time 10 the program change and bend
// (3, 6) precede both note-ons (1, 4). 0x91 counts as a note-on by its high nibble. Each group
// keeps its input order.
TEST(SortEvents, puts_other_messages_before_note_ons_at_one_time_and_keeps_order) {
  std::vector<SeqEvent> events = {
      event(10, 0x90, 1), event(0, 0x90, 2), event(10, 0xC0, 3),
      event(10, 0x91, 4), event(0, 0xB0, 5), event(10, 0xE0, 6),
  };
  std::vector<SeqEvent> scratch(events.size());
  detail::sortEvents(events.data(), static_cast<u32>(events.size()), scratch.data());
  std::vector<int> order;
  for (const SeqEvent& e : events) order.push_back(e.data1);
  EXPECT_EQ(order, (std::vector<int>{5, 2, 3, 6, 1, 4}));
}

// A fixed-seed xorshift gives the same inputs each run. For every length 0 to 69, with times 0 to
// 7 and note-on or controller statuses, sortEvents must match std::stable_sort under `before`.
// That rule puts a non-note-on first only when the times are equal.
TEST(SortEvents, agrees_with_a_stable_sort_for_every_length) {
  u32 seed = 12345;
  auto next = [&] {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    return seed;
  };
  auto before = [](const SeqEvent& a, const SeqEvent& b) {
    if (a.time != b.time) return a.time < b.time;
    return (a.status & 0xF0) != 0x90 && (b.status & 0xF0) == 0x90;
  };
  for (u32 count = 0; count < 70; ++count) {
    std::vector<SeqEvent> events;
    for (u32 i = 0; i < count; ++i) {
      const u8 status = (next() & 1) != 0 ? 0x90 : 0xB0;
      events.push_back({next() % 8, 0, status, static_cast<u8>(i), 0, 0});
    }
    std::vector<SeqEvent> expected = events;
    std::stable_sort(expected.begin(), expected.end(), before);
    std::vector<SeqEvent> scratch(count);
    detail::sortEvents(events.data(), count, scratch.data());
    for (u32 i = 0; i < count; ++i) {
      ASSERT_EQ(events[i].data1, expected[i].data1) << "count " << count << " at " << i;
    }
  }
}

}  // namespace
}  // namespace vk::sound
