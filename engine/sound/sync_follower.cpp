// Following MIDI clock and time code. Clock gives position in sixteenths after a song position
// and speed from the measured intervals; time code gives position once a whole in-order cycle
// of eight quarter frames has arrived, and speed from the quarter-frame spacing.
#include "engine/sound/sync_follower.h"

#include <cmath>

namespace vk::sound {

namespace {

constexpr u8 kFromClock = 1;
constexpr u8 kFromMtc = 2;
constexpr double kLongestQuarter = 0.1;  // a longer gap is a pause, not a tempo
// A gap longer than this between clocks empties the interval history rather than entering the
// mean: 0.25 s per clock at 24 a quarter note would be only 10 bpm.
constexpr double kLongestClock = 0.25;

// Keeps a rate between 0.25 and 2; a NaN fails the first test and becomes 0.25.
double syncFollowerClampRate(double r) {
  return !(r >= 0.25) ? 0.25 : r > 2 ? 2 : r;
}
double notBelowZero(double v) {
  return v > 0 ? v : 0;
}

}  // namespace

// Only `bpm` and the follow flags are carried over, so `followed.jumps` also returns to 0.
void SyncFollower::reset() {
  SyncFollower fresh;
  fresh.bpm = bpm;
  fresh.followClock = followClock;
  fresh.followMtc = followMtc;
  *this = fresh;
}

// Leaves `rate`, `heard` and `jumps` alone; callers set those themselves.
void SyncFollower::publish(double position, double anchor, bool playing, u8 source) {
  followed.valid = 1;
  followed.playing = playing ? 1 : 0;
  followed.position = notBelowZero(position);
  followed.anchor = anchor;
  followed.source = source;
}

// Gaps go into a ring of 24 entries, and the mean needs at least 6 of them. With a mean gap of
// 0.02 s, 60 / (0.02 × 24) gives 125 bpm.
void SyncFollower::clockAt(double at) {
  const double gap = at - lastClock;
  if (gap >= 0 && gap <= kLongestClock) {
    intervals[intervalNext] = gap;
    intervalNext = (intervalNext + 1) % kIntervals;
    if (intervalCount < kIntervals) ++intervalCount;
  } else {
    intervalCount = 0;
    intervalNext = 0;
  }
  lastClock = at;
  if (intervalCount >= 6) {
    double sum = 0;
    for (int i = 0; i < intervalCount; ++i) sum += intervals[i];
    const double mean = sum / intervalCount;
    if (mean > 0) followed.measuredBpm = 60 / (mean * 24);
  }
}

void SyncFollower::message(const u8* bytes, int length, double at) {
  if (bytes == nullptr || length < 1) return;
  // Clocks and transport still move the counters, but they publish nothing while time code arrived
  // within the last half second.
  const bool clockCounts = !(followMtc && at - lastMtc < kMtcHoldsFor);
  // Seconds per clock at the nominal tempo; 120 bpm gives 60 / 2880 ≈ 0.0208 s.
  const double period = 60 / (bpm * 24);
  const u8 status = bytes[0];

  if (status == 0xF1) {
    if (!followMtc || length < 2) return;
    const u8 data = bytes[1];
    const int piece = (data >> 4) & 7;
    // With `lastPiece` at -1, only piece 0 counts as in order.
    const bool inOrder = piece == (lastPiece + 1) % 8;
    const bool backwards = lastPiece >= 0 && piece == (lastPiece + 7) % 8;
    const double gap = at - lastQuarter;
    // Smoothed with weight 0.2, and only from in-order gaps.
    if (inOrder && gap > 0 && gap <= kLongestQuarter) {
      quarterInterval =
          quarterInterval == 0 ? gap : quarterInterval + (gap - quarterInterval) * 0.2;
    }
    lastQuarter = at;
    lastPiece = piece;
    lastMtc = at;

    if (backwards) {
      // Time code running backwards: hold still where the estimate stands.
      locked = 0;
      pieceMask = 0;
      if (!followed.valid || !followed.playing) return;
      followed.playing = 0;
      followed.position = notBelowZero(followed.position + (at - followed.anchor) * followed.rate);
    } else {
      // Piece 0 starts a new cycle, and an out-of-order piece drops the lock. While locked, each
      // in-order quarter advances the position by a quarter frame, which is 0.01 s at 25 fps.
      if (piece == 0) pieceMask = 0;
      if (!inOrder) {
        pieceMask = 0;
        locked = 0;
      }
      nibbles[piece] = data & 0xF;
      pieceMask = static_cast<u8>(pieceMask | (1 << piece));
      const double fps = mtcFps(mtcRate);
      if (inOrder && locked) mtcPosition += 1 / (4 * fps);
      if (piece == 7 && pieceMask == 0xFF) {
        Timecode tc;
        tc.frames = nibbles[0] | ((nibbles[1] & 1) << 4);
        tc.seconds = nibbles[2] | ((nibbles[3] & 3) << 4);
        tc.minutes = nibbles[4] | ((nibbles[5] & 3) << 4);
        tc.hours = nibbles[6] | ((nibbles[7] & 1) << 4);
        // Bits 1–2 of piece 7's nibble carry the frame rate.
        tc.rate = static_cast<MtcRate>((nibbles[7] >> 1) & 3);
        mtcRate = tc.rate;
        const double cycleFps = mtcFps(mtcRate);
        // The frame in a cycle is the one at piece 0, and seven quarters have passed by piece 7;
        // at 25 fps that adds 0.07 s.
        const double position = mtcFrame(tc) / cycleFps + 7 / (4 * cycleFps);
        // A disagreement of more than 1.5 frames (0.06 s at 25 fps) counts as a jump.
        if (!locked || std::fabs(position - mtcPosition) > 1.5 / cycleFps) ++followed.jumps;
        mtcPosition = position;
        locked = 1;
      }
      if (!locked) return;
      followed.heard = at;
      const double nominal = 1 / (4 * mtcFps(mtcRate));
      // Nominal spacing over measured spacing: 0.01 / 0.0105 gives about 0.952. Anything within 2%
      // of 1 is snapped to 1.
      double rate = quarterInterval > 0 ? syncFollowerClampRate(nominal / quarterInterval) : 1;
      if (std::fabs(rate - 1) <= 0.02) rate = 1;
      followed.rate = rate;
      followed.valid = 1;
      followed.playing = 1;
      followed.position = notBelowZero(mtcPosition);
    }
    followed.anchor = at;
    followed.source = kFromMtc;
    return;
  }

  if (!followClock) return;
  switch (status) {
    case 0xF2:
      if (length < 3) return;
      // The song position is in sixteenths, 7 bits at a time with the low byte first, and is worth
      // six clocks each. For example, 0x10 and 0x01 give 144 sixteenths, which is 864 clocks.
      clocks = 6 * (static_cast<i64>(bytes[1] & 0x7F) + 128 * static_cast<i64>(bytes[2] & 0x7F));
      songPositionSet = 1;
      if (clockCounts) {
        ++followed.jumps;
        publish(period * static_cast<double>(clocks), at, clockRunning, kFromClock);
      }
      return;
    case 0xF8:
      clockAt(at);
      if (!clockRunning) return;
      // The first clock after a song position, start or continue marks that position itself, so it
      // does not advance the count.
      if (songPositionSet) {
        songPositionSet = 0;
      } else {
        ++clocks;
      }
      if (clockCounts) {
        followed.heard = at;
        followed.rate =
            followed.measuredBpm > 0 ? syncFollowerClampRate(followed.measuredBpm / bpm) : 1;
        publish(period * static_cast<double>(clocks), at, true, kFromClock);
      }
      return;
    case 0xFA:
    case 0xFB:
      // Start rewinds to 0 and counts as a jump; continue keeps the count. Either one publishes as
      // stopped until the first clock.
      if (status == 0xFA) {
        clocks = 0;
        ++followed.jumps;
      }
      clockRunning = 1;
      songPositionSet = 1;
      if (clockCounts) publish(period * static_cast<double>(clocks), at, false, kFromClock);
      return;
    case 0xFC:
      clockRunning = 0;
      if (clockCounts) publish(period * static_cast<double>(clocks), at, false, kFromClock);
      return;
    default:
      return;
  }
}

void SyncFollower::sysex(const u8* bytes, int length, double at) {
  if (!followMtc) return;
  Timecode tc;
  if (!mtcReadFullFrame(bytes, length, tc)) return;
  mtcRate = tc.rate;
  lastMtc = at;
  // A full frame drops the lock and the quarter-frame timing, so the next complete cycle locks
  // afresh. The position has no seven-quarter offset and is published as stopped at rate 1.
  locked = 0;
  pieceMask = 0;
  lastPiece = -1;
  quarterInterval = 0;
  mtcPosition = mtcFrame(tc) / mtcFps(mtcRate);
  ++followed.jumps;
  followed.rate = 1;
  publish(mtcPosition, at, false, kFromMtc);
}

}  // namespace vk::sound
