// The chase: speed for small errors, seeks for large ones and for each new jump, pause when the
// leader goes quiet.
#include "engine/sound/sync_chase.h"

#include <gtest/gtest.h>

namespace vk::sound {
namespace {

// Host time of every step. Each leader's anchor and heard time equal it, so the leader reads as
// just heard unless a case moves heard back.
constexpr double kNow = 20;

// Builds a valid, playing leader that is ahead seconds past 1.0. kPlaying stands at 1.0 at kNow,
// so ahead is exactly the error the chase sees.
Followed leader(double ahead, double rate = 1, i32 jumps = 0) {
  Followed f;
  f.valid = 1;
  f.playing = 1;
  f.position = 1.0 + ahead;
  f.anchor = kNow;
  f.heard = kNow;
  f.rate = rate;
  f.jumps = jumps;
  return f;
}

constexpr TimelineState kPlaying{1, 1.0, 1, kNow, 0};

// A chase already started. A default SyncChase is used only where the first step itself is under
// test, and that step seeks.
SyncChase answered() {
  SyncChase chase;
  chase.started = 1;
  return chase;
}

TEST(SyncChase, a_small_lead_is_chased_by_speed_at_most_five_percent_over_the_leader) {
  for (double rate : {1.0, 1.5}) {
    SyncChase chase = answered();
    const TimelineState timeline{1, 1.0, rate, kNow, 0};
    ChaseStep s = chase.step(leader(0.1, rate), timeline, kNow);
    EXPECT_FALSE(s.seek) << rate;
    ASSERT_TRUE(s.setRate) << rate;
    EXPECT_GT(s.rate, rate) << rate;
    // After 200 steps on the same 0.1 s lead, the rate has settled between 4 % and 5 % over the
    // leader, e.g. between 1.56 and 1.575 at rate 1.5.
    for (int i = 0; i < 200; ++i) s = chase.step(leader(0.1, rate), timeline, kNow);
    EXPECT_LE(s.rate, rate * 1.05 + 1e-12) << rate;
    EXPECT_GT(s.rate, rate * 1.04) << rate;
  }
}

TEST(SyncChase, answers_by_the_size_of_the_error_and_each_jump_once) {
  struct Case {
    const char* name;
    Followed followed;
    TimelineState timeline;
    bool answered;
    u8 play, pause, seek, setRate;
  };
  Followed silent = leader(0.1);
  silent.heard = kNow - 1;
  Followed stopped = leader(0.5);
  stopped.playing = 0;
  const Case cases[] = {
      {"0.3 s ahead seeks", leader(0.3), kPlaying, true, 0, 0, 1, 0},
      {"a new jump seeks without speed", leader(0.1, 1, 1), kPlaying, true, 0, 0, 1, 0},
      {"the first step seeks", leader(0.1), kPlaying, false, 0, 0, 1, 0},
      {"near on a jump does nothing", leader(0.001, 1, 1), kPlaying, true, 0, 0, 0, 0},
      {"paused timeline seeks and plays", leader(0.1), {0, 1.0, 1, kNow, 0}, true, 1, 0, 1, 0},
      {"leader at another speed", leader(0.3, 1.5), kPlaying, true, 0, 0, 1, 1},
      {"silent leader pauses", silent, kPlaying, true, 0, 1, 1, 0},
      {"stopped leader pauses", stopped, kPlaying, true, 0, 1, 1, 0},
      {"stopped within a tick", leader(0.01), {0, 1.01, 1, kNow, 0}, true, 1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SyncChase chase = c.answered ? answered() : SyncChase{};
    const ChaseStep s = chase.step(c.followed, c.timeline, kNow);
    EXPECT_EQ(s.play, c.play) << c.name;
    EXPECT_EQ(s.pause, c.pause) << c.name;
    EXPECT_EQ(s.seek, c.seek) << c.name;
    EXPECT_EQ(s.setRate, c.setRate) << c.name;
    if (s.seek) {
      // A playing leader heard now is sought at its position. Otherwise the seek adds heard minus
      // anchor, e.g. the silent leader at 1.1 + (19 - 20) = 0.1.
      EXPECT_NEAR(s.seekTo,
                  c.followed.playing && c.followed.heard == kNow
                      ? c.followed.position
                      : c.followed.position + (c.followed.heard - c.followed.anchor),
                  1e-12)
          << c.name;
    }
    // Each step records the jump count it saw, including zero, which is why a jump is sought only
    // once.
    EXPECT_EQ(chase.jumpsSeen, c.followed.jumps) << c.name;
  }
}

TEST(SyncChase, a_jump_is_sought_once_then_chased) {
  SyncChase chase = answered();
  EXPECT_TRUE(chase.step(leader(0.1, 1, 3), kPlaying, kNow).seek);
  // Same jump count again: the 0.1 s lead is now chased by speed, as it is below the 0.3 s lead
  // that seeks.
  const ChaseStep again = chase.step(leader(0.1, 1, 3), kPlaying, kNow);
  EXPECT_FALSE(again.seek);
  EXPECT_TRUE(again.setRate);
}

TEST(SyncChase, nothing_without_a_valid_leader) {
  SyncChase chase;
  // A default Followed is not valid: no action, rate 1, and the chase stays unstarted.
  const ChaseStep s = chase.step(Followed{}, kPlaying, kNow);
  EXPECT_FALSE(s.play || s.pause || s.seek || s.setRate);
  EXPECT_EQ(s.rate, 1);
  EXPECT_EQ(chase.started, 0);
}

}  // namespace
}  // namespace vk::sound
