/*
 * Tests cover Pacer::ticks, which turns the time at each display frame into a number of fixed
 * steps, keeping the fraction owed in carry. They also cover its one-second windows, which publish
 * real-time share and counters in the shared shellStats, and choose, which picks the pace mode
 * from a scene scan or an option. Tests set and read the pacer's public fields (carry, last,
 * windowSteps, windowStart) directly. Because shellStats is global and keeps counting across
 * tests, the frames helper reports only the change over its own run.
 */
#include "shells/desktop/pacer.h"

#include <gtest/gtest.h>

namespace zoket::pace {
namespace {

// What one run of frames gave: the last frame's steps, the sum over all frames, the carry left at
// the end, and the change in two global counters.
struct Frames {
  int steps = 0;  // of the last frame
  int totalSteps = 0;
  double carry = 0;
  int catchUp = 0;  // counters gained over the run
  int dropped = 0;
};

// Frames `count` times `interval` seconds apart after a first call at `start`.
Frames frames(Pacer& p, Mode mode, double start, double interval, int count) {
  // A snapshot of the global counters, so earlier tests and the setup call do not count.
  const ShellStats before = shellStats;
  Frames r;
  for (int i = 1; i <= count; ++i) {
    // The stall cases show 8 is the most steps one frame may give: half a second at 60 steps a
    // second would owe 30.
    r.steps = p.ticks(start + interval * i, mode, 8, true);
    r.totalSteps += r.steps;
  }
  r.carry = p.carry;
  r.catchUp = shellStats.catchUpSteps - before.catchUpSteps;
  r.dropped = shellStats.droppedFrames - before.droppedFrames;
  return r;
}

// With no earlier time to measure from, the first call gives exactly one step, even for a negative
// time.
TEST(Pacer, first_call_gives_one_step_whatever_the_time) {
  for (double now : {0.0, 12345.6, -3.0}) {
    Pacer p;
    EXPECT_EQ(p.ticks(now, kRealTime, 8, true), 1) << now;
  }
}

// Traces: at 30 Hz in real time, each frame spans two 1/60 s steps, giving 2 per frame, 20 in all,
// and one catch-up step per frame. In full-frames mode at 30 Hz each frame gives one step and
// counts as dropped. 144 Hz over one second adds up to 60 steps. Both stalls are capped at 8 steps
// with 0.75 carried. Only the half-second one counts 7 catch-up steps and a dropped frame; the
// three-second one starts a new window instead.
TEST(Pacer, steps_follow_the_display_rate_by_mode) {
  struct Case {
    const char* name;
    Mode mode;
    double interval;
    int frameCount;
    int lastSteps, totalSteps;
    double carry;
    int catchUp, dropped;
    // Carry written in after the first call; the full-frames row starts 0.75 behind and still ends
    // there.
    double carryBefore = 0;  // a pacer already that far behind
  };
  const Case cases[] = {
      {"steady 60 Hz", kRealTime, 1.0 / 60, 120, 1, 120, 0.0, 0, 0},
      {"30 Hz real time", kRealTime, 1.0 / 30, 10, 2, 20, 0.0, 10, 0},
      {"30 Hz full frames", kFullFrames, 1.0 / 30, 10, 1, 10, 0.75, 0, 10, 0.75},
      {"144 Hz real time, one second", kRealTime, 1.0 / 144, 144, -1, 60, -1, 0, 0},
      {"half-second stall", kRealTime, 0.5, 1, 8, 8, 0.75, 7, 1},
      {"three-second stall", kRealTime, 3.0, 1, 8, 8, 0.75, 0, 0},
  };
  for (const Case& c : cases) {
    Pacer p;
    // The first call fixes the start time at 100 and gives its one step outside the measured run.
    p.ticks(100.0, c.mode, 8, true);
    p.carry = c.carryBefore;
    const Frames r = frames(p, c.mode, 100.0, c.interval, c.frameCount);
    // -1 in the lastSteps or carry column means that value is not checked; the 144 Hz row lands
    // between steps.
    if (c.lastSteps >= 0) {
      EXPECT_EQ(r.steps, c.lastSteps) << c.name;
    }
    EXPECT_EQ(r.totalSteps, c.totalSteps) << c.name;
    if (c.carry >= 0) {
      EXPECT_NEAR(r.carry, c.carry, 1e-9) << c.name;
    }
    EXPECT_EQ(r.catchUp, c.catchUp) << c.name;
    EXPECT_EQ(r.dropped, c.dropped) << c.name;
  }
}

// Thirty frames end at 50.5; a jump to 53.5 is a stall of 3 s. The window restarts at the stall's
// time with no steps, so the stall is not counted against the share.
TEST(Pacer, a_long_stall_starts_a_new_window_uncounted) {
  Pacer p;
  p.ticks(50.0, kRealTime, 8, true);
  frames(p, kRealTime, 50.0, 1.0 / 60, 30);
  EXPECT_EQ(p.windowSteps, 30);
  p.ticks(53.5, kRealTime, 8, true);
  EXPECT_EQ(p.windowSteps, 0);
  EXPECT_DOUBLE_EQ(p.windowStart, 53.5);
}

// Thirty-two steps in a one-second window: 32/60 is 53.3%, reported as 53, with 60 - 32 = 28 steps
// behind. The window is emptied once it is reported.
TEST(Pacer, a_full_window_reports_the_real_time_share) {
  Pacer p;
  p.ticks(10.0, kFullFrames, 8, true);
  frames(p, kFullFrames, 10.0, 1.0 / 32, 32);  // one step a frame at 32 Hz, one second
  EXPECT_EQ(shellStats.realTimePercent, 53);   // 32 of 60, rounded
  EXPECT_EQ(shellStats.ticksBehind, 28);
  EXPECT_EQ(p.windowSteps, 0);
  EXPECT_EQ(shellStats.fullFrames, 1);
}

// A clock that moves back gives no steps and no negative carry, but last still follows it, so the
// next interval is measured from 9.0.
TEST(Pacer, time_going_back_counts_as_no_time) {
  Pacer p;
  p.ticks(10.0, kRealTime, 8, true);
  EXPECT_EQ(p.ticks(9.0, kRealTime, 8, true), 0);
  EXPECT_DOUBLE_EQ(p.carry, 0);
  EXPECT_DOUBLE_EQ(p.last, 9.0);
}

// choose scans the scene on its first call, again once the frame number is 30 past the last scan,
// whenever the scene number changes, and when the frame number goes backwards. In between it
// returns the mode it last chose, so a changed scan result is seen only at the next scan. A set
// option overrides any scan and is recorded in shellStats.paceFromOption.
TEST(Pacer, choice_scans_every_thirty_frames_or_when_the_scene_changes) {
  Choice c;
  int scans = 0;
  bool full = true;
  auto scan = [&] {
    ++scans;
    return full;
  };
  EXPECT_EQ(choose(c, 7, 0, scan), kFullFrames);  // the first frame scans
  full = false;
  for (int frame = 2; frame <= 30; ++frame) EXPECT_EQ(choose(c, 7, frame, scan), kFullFrames);
  EXPECT_EQ(scans, 1);
  EXPECT_EQ(choose(c, 7, 31, scan), kRealTime);  // frame 31: thirty frames on
  EXPECT_EQ(scans, 2);
  full = true;
  EXPECT_EQ(choose(c, 8, 32, scan), kFullFrames);  // another scene
  full = false;
  // Frame 3 after frame 32 counts as the scene's tick starting again, forcing the fourth scan.
  EXPECT_EQ(choose(c, 8, 3, scan), kRealTime);  // its tick started again
  EXPECT_EQ(scans, 4);
  c.useOption = 1;
  c.optionMode = kFullFrames;
  EXPECT_EQ(choose(c, 8, 4, scan), kFullFrames);  // the option overrides the scene
  EXPECT_EQ(shellStats.paceFromOption, 1);
}

}  // namespace
}  // namespace zoket::pace
