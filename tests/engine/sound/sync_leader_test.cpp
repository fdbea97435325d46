// The leader's messages: transport on every restart, clocks and quarter frames along the
// reference, drift pulled in or restarted, late messages skipped rather than burst out.
#include "engine/sound/sync_leader.h"

#include <gtest/gtest.h>

#include <vector>

namespace vk::sound {
namespace {

constexpr double kLeaderHost = 100;

// Runs the leader over host times now to until, with room for 64 messages, and keeps the n it
// wrote.
std::vector<SyncMessage> run(SyncLeader& leader, const TimelineState& state, double now,
                             double until) {
  SyncMessage out[64];
  const int n = leader.run(state, now, until, out, 64);
  return {out, out + n};
}

std::vector<u8> bytesOf(const SyncMessage& m) {
  return {m.bytes, m.bytes + m.length};
}

TEST(SyncLeader, starting_from_zero_sends_start_then_a_clock_every_48th_of_a_second) {
  SyncLeader leader;
  // Playing from scene zero at 120 bpm: 24 clocks per 0.5 s quarter is 48 a second. Clocks fall at
  // 0 to 4/48 s, and 5/48 ≈ 0.104 s is past the window.
  const auto sent = run(leader, {1, 0, 1, kLeaderHost, 0}, kLeaderHost, kLeaderHost + 0.1);
  ASSERT_EQ(sent.size(), 6u);
  EXPECT_EQ(bytesOf(sent[0]), std::vector<u8>{0xFA});
  for (int i = 1; i < 6; ++i) {
    EXPECT_EQ(bytesOf(sent[i]), std::vector<u8>{0xF8}) << i;
    EXPECT_NEAR(sent[i].at, kLeaderHost + (i - 1) / 48.0, 1e-9) << i;
  }
  EXPECT_NEAR(leader.nextAt(), kLeaderHost + 5 / 48.0, 1e-9);
}

TEST(SyncLeader, starting_mid_bar_continues_from_the_next_sixteenth) {
  SyncLeader leader;
  // At 120 bpm a sixteenth is 0.125 s, and 1.03 s is 8.24 sixteenths. So the song position is 9
  // and the clock waits for 1.125 s, 0.095 s on; the next, near 1.146 s, is past the window.
  const auto sent = run(leader, {1, 1.03, 1, kLeaderHost, 0}, kLeaderHost, kLeaderHost + 0.1);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(bytesOf(sent[0]), (std::vector<u8>{0xF2, 9, 0}));
  EXPECT_EQ(bytesOf(sent[1]), std::vector<u8>{0xFB});
  EXPECT_EQ(bytesOf(sent[2]), std::vector<u8>{0xF8});
  EXPECT_NEAR(sent[2].at - kLeaderHost + 1.03, 1.125, 1e-9);  // the clock falls at scene time 1.125
}

TEST(SyncLeader, a_drift_restarts_above_a_quarter_second_and_is_pulled_in_below) {
  struct Case {
    const char* name;
    double off;
    bool restarts;
  };
  const Case cases[] = {{"0.3 s off", 0.3, true}, {"0.2 s off", 0.2, false}};
  for (const Case& c : cases) {
    SyncLeader leader;
    run(leader, {1, 0, 1, kLeaderHost, 0}, kLeaderHost, kLeaderHost + 0.001);
    const double now = kLeaderHost + 0.05;
    // Fifty ms after the start, the timeline reports 0.05 + off scene seconds. An offset of 0.3 s
    // exceeds a quarter second and restarts at that time; 0.2 s only moves the origin 5 % of the
    // way, to 0.06.
    const auto sent = run(leader, {1, 0.05 + c.off, 1, now, 0}, now, now);
    if (c.restarts) {
      ASSERT_GE(sent.size(), 3u) << c.name;
      EXPECT_EQ(bytesOf(sent[0]), std::vector<u8>{0xFC}) << c.name;
      EXPECT_EQ(sent[1].bytes[0], 0xF2) << c.name;
      EXPECT_EQ(bytesOf(sent[2]), std::vector<u8>{0xFB}) << c.name;
      EXPECT_DOUBLE_EQ(leader.sceneOrigin, 0.05 + c.off) << c.name;
    } else {
      for (const SyncMessage& m : sent) EXPECT_EQ(m.bytes[0], 0xF8) << c.name;
      EXPECT_NEAR(leader.sceneOrigin, 0.05 + c.off * 0.05, 1e-12) << c.name;
      EXPECT_EQ(leader.hostOrigin, now) << c.name;
    }
  }
}

TEST(SyncLeader, a_seek_or_a_pause_restarts_with_transport) {
  SyncLeader leader;
  run(leader, {1, 0, 1, kLeaderHost, 0}, kLeaderHost, kLeaderHost);
  // Paused at 2 s: stop, then the song position there (rounded down), and nothing further.
  auto sent = run(leader, {0, 2.01, 1, kLeaderHost + 1, 0}, kLeaderHost + 1, kLeaderHost + 5);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(bytesOf(sent[0]), std::vector<u8>{0xFC});
  EXPECT_EQ(bytesOf(sent[1]), (std::vector<u8>{0xF2, 16, 0}));
  // The same paused state again sends nothing and schedules nothing.
  EXPECT_TRUE(
      run(leader, {0, 2.01, 1, kLeaderHost + 1, 0}, kLeaderHost + 2, kLeaderHost + 5).empty());
  EXPECT_EQ(leader.nextAt(), SyncLeader::kNever);
  // Playing again after a seek to 200 s: song position 1600 sixteenths in two 7-bit halves.
  sent = run(leader, {1, 200, 1, kLeaderHost + 3, 1}, kLeaderHost + 3, kLeaderHost + 3);
  ASSERT_GE(sent.size(), 2u);
  // 1600 splits into a low 7 bits of 64 and a high part of 12.
  EXPECT_EQ(bytesOf(sent[0]), (std::vector<u8>{0xF2, 1600 & 0x7F, 1600 >> 7}));
  EXPECT_EQ(bytesOf(sent[1]), std::vector<u8>{0xFB});
}

TEST(SyncLeader, late_messages_are_skipped_not_sent_in_a_burst) {
  SyncLeader leader;
  run(leader, {1, 0, 1, kLeaderHost, 0}, kLeaderHost, kLeaderHost + 0.01);
  // Run again a second late: the clocks due in between are dropped, and whatever is sent is timed
  // no earlier than now.
  const auto sent = run(leader, {1, 0, 1, kLeaderHost, 0}, kLeaderHost + 1, kLeaderHost + 1.01);
  ASSERT_FALSE(sent.empty());
  EXPECT_LE(sent.size(), 2u);
  for (const SyncMessage& m : sent) EXPECT_GE(m.at, kLeaderHost + 1);
}

TEST(SyncLeader, time_code_sends_a_full_frame_then_quarter_frames_from_an_even_frame) {
  SyncLeader leader;
  // configure reports whether the settings changed: true for new ones, false when the same ones
  // come again.
  ASSERT_TRUE(leader.configure({0, 1, 120, kMtc25}));
  EXPECT_FALSE(leader.configure({0, 1, 120, kMtc25}));
  // 1.01 s is frame 25.25: the full frame names frame 25 (00:00:01:00) and the quarter-frame
  // cycle starts on the next even frame, 26 (00:00:01:01), at 1.04 s.
  const auto sent = run(leader, {1, 1.01, 1, kLeaderHost, 0}, kLeaderHost, kLeaderHost + 0.1);
  ASSERT_GE(sent.size(), 9u);
  // A full frame in the MIDI time code layout: hour byte 0x20 carries the 25 fps rate, then
  // minutes 0, seconds 1 and frame 0.
  EXPECT_EQ(bytesOf(sent[0]), (std::vector<u8>{0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x20, 0, 1, 0, 0xF7}));
  // Each piece has its index in the high nibble and a nibble of the time below: frame 1, seconds
  // 1, and piece 7 ends with the 25 fps rate bits, giving 0x72.
  const u8 pieces[8] = {0x01, 0x10, 0x21, 0x30, 0x40, 0x50, 0x60, 0x72};
  for (int p = 0; p < 8; ++p) {
    EXPECT_EQ(bytesOf(sent[1 + p]), (std::vector<u8>{0xF1, pieces[p]})) << p;
    // Scene 1.04 s is host 100.03. At 25 fps a frame is 40 ms, so quarter frames fall 10 ms apart.
    EXPECT_NEAR(sent[1 + p].at, kLeaderHost + 1.04 - 1.01 + p * 0.01, 1e-9) << p;
  }
}

TEST(SyncLeader, configure_keeps_bpm_in_range_and_a_change_restarts) {
  SyncLeader leader;
  // An out-of-range bpm is held at 400 here, and NaN becomes 20.
  leader.configure({1, 0, 5000, kMtc25});
  EXPECT_EQ(leader.settings.bpm, 400);
  leader.configure({1, 0, 0.0 / 0.0, kMtc25});
  EXPECT_EQ(leader.settings.bpm, 20);
  run(leader, {1, 0, 1, kLeaderHost, 0}, kLeaderHost, kLeaderHost);
  // A change while running returns true and clears running, so the next run begins with Start
  // again.
  EXPECT_TRUE(leader.configure({1, 0, 90, kMtc25}));
  EXPECT_EQ(leader.running, 0);
  EXPECT_EQ(run(leader, {1, 0, 1, kLeaderHost, 0}, kLeaderHost, kLeaderHost)[0].bytes[0], 0xFA);
}

}  // namespace
}  // namespace vk::sound
