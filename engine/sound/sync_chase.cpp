// Chasing the leader: small errors are closed by running a little faster or slower, large
// ones and every jump of the leader by seeking; a leader gone silent pauses the timeline.
#include "engine/sound/sync_chase.h"

#include <cmath>

namespace vk::sound {

namespace {

constexpr double kNear = 1.0 / 120;  // half a tick
constexpr double kDrifted = 1.0 / 60;

double clampRate(double r) {
  return !(r >= 0.25) ? 0.25 : r > 2 ? 2 : r;
}

}  // namespace

ChaseStep SyncChase::step(const Followed& followed, const TimelineState& timeline, double now) {
  ChaseStep out;
  if (!followed.valid) return out;

  // Where the leader is.
  const bool running = followed.playing && now - followed.heard < silentAfter;
  double a = followed.position;
  if (running) {
    a += (now - followed.anchor) * followed.rate;
  } else if (followed.playing) {
    a += (followed.heard - followed.anchor) * followed.rate;
  }

  // Where we are.
  double c = timeline.sceneSeconds;
  if (timeline.playing) c += (now - timeline.hostSeconds) * timeline.rate;
  const double e = std::fabs(a - c);
  const bool near = e <= kNear;
  const auto seek = [&] {
    out.seek = 1;
    out.seekTo = a;
  };

  // Each jump of the leader is answered once.
  bool fresh = false;
  if (!started || followed.jumps != jumpsSeen) {
    started = 1;
    jumpsSeen = followed.jumps;
    if (!near) seek();
    integral = 0;
    fresh = e > kNear;
  }

  if (running) {
    const double f = clampRate(followed.rate);
    if (!timeline.playing) {
      if (!fresh && !near) seek();
      out.play = 1;
    } else if (fresh || e > reseekAbove) {
      seek();
    } else {
      integral += (a - c - integral) * smoothing;
      double correction = integral * gain;
      if (correction > maxCorrection) correction = maxCorrection;
      if (correction < -maxCorrection) correction = -maxCorrection;
      const double rate = clampRate((1 + correction) * f);
      if (std::fabs(rate - timeline.rate) > 1.0 / 2048) {
        out.setRate = 1;
        out.rate = rate;
      }
      return out;
    }
    if (std::fabs(f - timeline.rate) > 1.0 / 4096) {
      out.setRate = 1;
      out.rate = f;
    }
  } else {
    if (timeline.playing) out.pause = 1;
    if (!fresh && e > kDrifted) seek();
  }
  integral = 0;
  return out;
}

}  // namespace vk::sound
