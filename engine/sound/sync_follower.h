// The MIDI sync follower: reads clock, transport and time code from an input port (on the
// input callback, under the MIDI ports' follower lock) and keeps an estimate of the leader's
// position and speed, which the chase reads once a frame.
#pragma once

#include "engine/core/fixed.h"
#include "engine/sound/mtc.h"

namespace vk::sound {

// What the follower knows of the leader.
struct Followed {
  u8 valid = 0;
  u8 playing = 0;
  double position = 0;  // the leader's scene time at `anchor`
  double anchor = 0;    // host time
  double rate = 1;      // the leader's speed relative to nominal
  double heard = 0;     // host time of the last clock or quarter frame that moved the estimate
  double measuredBpm = 0;
  i32 jumps = 0;  // start, song position, full frames, time-code jumps
  u8 source = 0;  // 1 clock, 2 time code
};

struct SyncFollower {
  static constexpr int kIntervals = 24;
  // Time code heard this recently makes clocks leave the estimate alone.
  static constexpr double kMtcHoldsFor = 0.5;
  static constexpr double kNeverHeard = -1000000000;

  double bpm = 120;  // the nominal tempo clocks are read against
  u8 followClock = 1;
  u8 followMtc = 1;
  Followed followed;
  // Clock.
  i64 clocks = 0;  // since the song position
  u8 clockRunning = 0;
  u8 songPositionSet = 0;  // the next clock does not count
  double lastClock = kNeverHeard;
  double intervals[kIntervals] = {};
  i32 intervalCount = 0;
  i32 intervalNext = 0;
  // Time code.
  u8 nibbles[8] = {};
  u8 pieceMask = 0;
  i32 lastPiece = -1;
  u8 locked = 0;
  double mtcPosition = 0;
  double lastQuarter = 0;
  double quarterInterval = 0;  // smoothed; 0 until known
  double lastMtc = kNeverHeard;
  MtcRate mtcRate = kMtc25;

  // Both take the host time the bytes arrived.
  void message(const u8* bytes, int length, double at);
  void sysex(const u8* bytes, int length, double at);
  // Back to the start, keeping `bpm` and the follow flags.
  void reset();
  void publish(double position, double anchor, bool playing, u8 source);
  void clockAt(double at);
};

}  // namespace vk::sound
