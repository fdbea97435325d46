// Following clock and time code: positions after transport, speed from clock intervals and
// quarter-frame spacing, locking on whole cycles, and time code taking precedence over clock.
#include "engine/sound/sync_follower.h"

#include <gtest/gtest.h>

namespace vk::sound {
namespace {

constexpr double kHost = 50;

void send(SyncFollower& f, double at, u8 status, u8 d1 = 0, u8 d2 = 0) {
  const u8 bytes[3] = {status, d1, d2};
  f.message(bytes, status == 0xF2 ? 3 : status == 0xF1 ? 2 : 1, at);
}

// Quarter frames of the cycle that starts on `tc`, every `spacing` seconds from `at`.
double cycle(SyncFollower& f, const Timecode& tc, double at, double spacing) {
  for (int p = 0; p < 8; ++p, at += spacing) send(f, at, 0xF1, mtcQuarter(tc, p));
  return at;
}

TEST(SyncFollower, clocks_at_125_bpm_read_as_a_faster_leader_once_six_intervals_are_known) {
  SyncFollower f;
  send(f, kHost, 0xFA);
  EXPECT_TRUE(f.followed.valid);
  EXPECT_FALSE(f.followed.playing);
  EXPECT_EQ(f.followed.jumps, 1);
  const double interval = 60.0 / (125 * 24);
  for (int i = 1; i <= 7; ++i) {
    send(f, kHost + i * interval, 0xF8);
    if (i == 6) {
      EXPECT_EQ(f.followed.rate, 1) << "five intervals are not enough";
    }
  }
  EXPECT_NEAR(f.followed.rate, 125.0 / 120, 1e-6);
  EXPECT_NEAR(f.followed.measuredBpm, 125, 1e-6);
  EXPECT_TRUE(f.followed.playing);
  EXPECT_EQ(f.followed.source, 1);
  // The first clock after Start does not count: six counted clocks are a quarter of a beat.
  EXPECT_NEAR(f.followed.position, 6 * 60.0 / (120 * 24), 1e-12);
}

TEST(SyncFollower, song_position_and_stop_place_the_leader) {
  SyncFollower f;
  send(f, kHost, 0xF2, 9, 0);
  EXPECT_NEAR(f.followed.position, 1.125, 1e-12);
  EXPECT_FALSE(f.followed.playing);
  EXPECT_EQ(f.followed.jumps, 1);
  send(f, kHost + 0.1, 0xFB);
  EXPECT_EQ(f.followed.jumps, 1) << "continue is not a jump";
  send(f, kHost + 0.11, 0xF8);  // the first clock after continue plays without counting
  EXPECT_TRUE(f.followed.playing);
  EXPECT_NEAR(f.followed.position, 1.125, 1e-12);
  send(f, kHost + 0.12, 0xF8);
  EXPECT_NEAR(f.followed.position, 1.125 + 1 / 48.0, 1e-12);
  send(f, kHost + 0.2, 0xFC);
  EXPECT_FALSE(f.followed.playing);
  EXPECT_EQ(f.followed.anchor, kHost + 0.2);
}

TEST(SyncFollower, locks_on_a_whole_cycle_of_quarter_frames_and_counts_on) {
  SyncFollower f;
  const Timecode tc{0, 0, 1, 0, kMtc25};
  send(f, kHost, 0xF1, mtcQuarter(tc, 4));  // a cycle joined halfway does not lock
  EXPECT_FALSE(f.followed.valid);
  double at = cycle(f, tc, kHost + 0.01, 0.01);
  ASSERT_TRUE(f.locked);
  EXPECT_TRUE(f.followed.playing);
  EXPECT_EQ(f.followed.jumps, 1);
  EXPECT_EQ(f.followed.source, 2);
  EXPECT_NEAR(f.followed.position, 1.0 + 7 / 100.0, 1e-12);
  EXPECT_EQ(f.followed.rate, 1);
  // The next cycle is where the count says: no jump, one quarter frame further each piece.
  const Timecode next{0, 0, 1, 2, kMtc25};
  send(f, at, 0xF1, mtcQuarter(next, 0));
  EXPECT_NEAR(f.followed.position, 1.08, 1e-12);
  for (int p = 1; p < 8; ++p) send(f, at += 0.01, 0xF1, mtcQuarter(next, p));
  EXPECT_NEAR(f.followed.position, 1.15, 1e-12);
  EXPECT_EQ(f.followed.jumps, 1);
  at += 0.01;
  // Quarter frames 25 % slow read as a slower leader.
  f.quarterInterval = 0.0125;
  cycle(f, {0, 0, 1, 4, kMtc25}, at - 0.01 + 0.0125, 0.0125);
  EXPECT_NEAR(f.followed.rate, 0.8, 1e-9);
}

TEST(SyncFollower, a_cycle_away_from_the_count_is_a_jump) {
  SyncFollower f;
  double at = cycle(f, {0, 0, 1, 0, kMtc25}, kHost, 0.01);
  at = cycle(f, {0, 0, 9, 0, kMtc25}, at, 0.01);
  EXPECT_EQ(f.followed.jumps, 2);
  EXPECT_NEAR(f.followed.position, 9.07, 1e-12);
}

TEST(SyncFollower, time_code_running_backwards_stops_the_leader_where_it_stood) {
  SyncFollower f;
  const double at = cycle(f, {0, 0, 1, 0, kMtc25}, kHost, 0.01);
  send(f, at, 0xF1, mtcQuarter({0, 0, 1, 0, kMtc25}, 6));
  EXPECT_FALSE(f.followed.playing);
  EXPECT_FALSE(f.locked);
  EXPECT_NEAR(f.followed.position, 1.07 + 0.01, 1e-9);
}

TEST(SyncFollower, a_full_frame_places_the_leader_and_unlocks) {
  SyncFollower f;
  cycle(f, {0, 0, 1, 0, kMtc25}, kHost, 0.01);
  u8 full[kMtcFullFrameBytes];
  mtcFullFrame({0, 1, 0, 2, kMtcDrop}, full);
  f.sysex(full, kMtcFullFrameBytes, kHost + 1);
  EXPECT_EQ(f.mtcRate, kMtcDrop);
  EXPECT_FALSE(f.locked);
  EXPECT_FALSE(f.followed.playing);
  EXPECT_EQ(f.followed.jumps, 2);
  EXPECT_NEAR(f.followed.position, 1800 / mtcFps(kMtcDrop), 1e-9);
  full[9] = 0;
  f.sysex(full, kMtcFullFrameBytes, kHost + 2);
  EXPECT_EQ(f.followed.jumps, 2);
}

TEST(SyncFollower, clocks_leave_the_estimate_alone_while_time_code_is_heard) {
  SyncFollower f;
  double at = cycle(f, {0, 0, 1, 0, kMtc25}, kHost, 0.01);
  const Followed before = f.followed;
  send(f, at, 0xFA);
  for (int i = 0; i < 10; ++i) send(f, at += 0.02, 0xF8);
  EXPECT_EQ(f.followed.position, before.position);
  EXPECT_EQ(f.followed.source, 2);
  EXPECT_EQ(f.followed.jumps, before.jumps + 1) << "start still counts its jump";
  // Half a second after the last time code, clocks move it again.
  send(f, f.lastMtc + 0.5, 0xF8);
  EXPECT_EQ(f.followed.source, 1);
}

TEST(SyncFollower, reset_keeps_the_tempo_and_the_follow_flags) {
  SyncFollower f;
  f.bpm = 90;
  f.followClock = 0;
  send(f, kHost, 0xFA);
  cycle(f, {0, 0, 1, 0, kMtc25}, kHost, 0.01);
  f.reset();
  EXPECT_EQ(f.bpm, 90);
  EXPECT_EQ(f.followClock, 0);
  EXPECT_FALSE(f.followed.valid);
  EXPECT_EQ(f.lastPiece, -1);
  EXPECT_EQ(f.mtcRate, kMtc25);
  f.publish(-3, kHost, true, 2);
  EXPECT_EQ(f.followed.position, 0);
  EXPECT_TRUE(f.followed.valid);
}

}  // namespace
}  // namespace vk::sound
