// The MIDI clock and time-code leader: from the timeline's last publication it works out which
// clocks (24 a quarter note), transport messages and time-code messages fall due, and when.
// It runs on the MIDI ports' leader thread only.
#pragma once

#include "engine/core/fixed.h"
#include "engine/sound/mtc.h"
#include "engine/sound/sync_timeline.h"

namespace vk::sound {

struct SyncMessage {
  static constexpr int kMaxBytes = 10;
  double at = 0;  // host time to send it
  u8 bytes[kMaxBytes] = {};
  u8 length = 0;
};

struct SyncLeader {
  struct Settings {
    u8 clock = 1;  // send MIDI clock
    u8 mtc = 0;    // send time code
    double bpm = 120;
    MtcRate rate = kMtc25;
  };

  // A drift beyond this restarts the reference (as a jump); below it the reference is pulled
  // toward the timeline.
  static constexpr double kRestartAbove = 0.25;
  static constexpr double kPull = 0.05;
  // Messages due longer ago than this are skipped rather than sent in a burst.
  static constexpr double kLateBy = 0.1;
  static constexpr double kNever = 1e300;

  Settings settings;
  u8 running = 0;     // a reference is set up
  u8 wasPlaying = 0;  // the timeline played when the reference was made
  i32 serial = 0;     // the timeline serial of the reference
  double speed = 1;   // at least 0.01
  double hostOrigin = 0;
  double sceneOrigin = 0;  // scene time = (host - hostOrigin) x speed + sceneOrigin
  i64 clocks = 0;          // index of the next clock
  i64 quarters = 0;        // index of the next quarter frame

  // Stores the settings (bpm kept in 20..400); true when something changed, and then the next
  // `run` restarts.
  bool configure(const Settings& next);
  void reset();
  // Host time of the next clock or quarter frame; kNever when none is coming.
  double nextAt() const;
  // Writes the messages due up to `until` into `out` and gives their count.
  int run(const TimelineState& state, double now, double until, SyncMessage* out, int room);
};

}  // namespace vk::sound
