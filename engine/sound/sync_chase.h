// The chase: once a frame, on the main thread, compares what the follower knows of the leader
// with the screen's own timeline and says whether to play, pause, seek or change speed.
#pragma once

#include "engine/core/fixed.h"
#include "engine/sound/sync_follower.h"
#include "engine/sound/sync_timeline.h"

namespace vk::sound {

struct ChaseStep {
  u8 play = 0;
  u8 pause = 0;
  u8 seek = 0;
  u8 setRate = 0;
  double seekTo = 0;  // scene seconds
  double rate = 1;
};

struct SyncChase {
  double reseekAbove = 0.25;  // seconds of error answered by a seek rather than by speed
  double gain = 0.5;
  double maxCorrection = 0.05;  // of the leader's speed
  double silentAfter = 0.3;     // seconds without clock or time code before the leader stopped
  double smoothing = 0.1;
  double integral = 0;
  i32 jumpsSeen = 0;
  u8 started = 0;

  ChaseStep step(const Followed& followed, const TimelineState& timeline, double now);
};

}  // namespace vk::sound
