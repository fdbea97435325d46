// The sync leader keeps a reference line from host time to scene time, restarts it on every
// jump (sending transport and a full frame), and walks clocks and quarter frames along it.
#include "engine/sound/sync_leader.h"

#include <cmath>

namespace vk::sound {

namespace {

constexpr i64 kMaxSongPosition = 16383;  // 14 bits of sixteenths

double clampBpm(double bpm) {
  return !(bpm >= 20) ? 20 : bpm > 400 ? 400 : bpm;
}

i64 songPosition(double sixteenths) {
  if (!(sixteenths > 0)) return 0;
  return sixteenths > kMaxSongPosition ? kMaxSongPosition : static_cast<i64>(sixteenths);
}

// The first quarter frame of the cycle at or after scene time `e`: cycles start on even frames.
i64 firstQuarter(double e, double fps) {
  double frame = std::ceil(e * fps - 0.000001);
  if (!(frame > 0)) frame = 0;
  if (frame > 1e15) frame = 1e15;
  i64 f = static_cast<i64>(frame);
  if (f & 1) ++f;
  return 4 * f;
}

i64 firstClock(double e, double period) {
  const double c = std::ceil(e / period);
  if (!(c > 0)) return 0;
  return c > 1e15 ? static_cast<i64>(1e15) : static_cast<i64>(c);
}

struct Writer {
  SyncMessage* out;
  int room;
  int count = 0;

  void add(double at, const u8* bytes, int length) {
    if (count >= room) return;
    SyncMessage& m = out[count++];
    m.at = at;
    m.length = static_cast<u8>(length);
    for (int i = 0; i < length; ++i) m.bytes[i] = bytes[i];
  }
  void one(double at, u8 status) { add(at, &status, 1); }
  void songPosition(double at, i64 s) {
    const u8 bytes[3] = {0xF2, static_cast<u8>(s & 0x7F), static_cast<u8>((s >> 7) & 0x7F)};
    add(at, bytes, 3);
  }
};

}  // namespace

bool SyncLeader::configure(const Settings& next) {
  Settings s = next;
  s.bpm = clampBpm(s.bpm);
  const bool changed = s.clock != settings.clock || s.mtc != settings.mtc ||
                       s.bpm != settings.bpm || s.rate != settings.rate;
  settings = s;
  if (changed) running = 0;
  return changed;
}

void SyncLeader::reset() {
  const Settings kept = settings;
  *this = SyncLeader{};
  settings = kept;
}

double SyncLeader::nextAt() const {
  if (!running || !wasPlaying) return kNever;
  double next = kNever;
  if (settings.clock) {
    next = (clocks * 60.0 / (settings.bpm * 24) - sceneOrigin) / speed + hostOrigin;
  }
  if (settings.mtc) {
    const double q = (quarters / (4 * mtcFps(settings.rate)) - sceneOrigin) / speed + hostOrigin;
    if (q < next) next = q;
  }
  return next;
}

int SyncLeader::run(const TimelineState& state, double now, double until, SyncMessage* out,
                    int room) {
  Writer w{out, room};
  const u8 playing = state.playing ? 1 : 0;
  const double e =
      playing ? state.sceneSeconds + (now - state.hostSeconds) * state.rate : state.sceneSeconds;
  const double newSpeed = state.rate > 0.01 ? state.rate : 0.01;
  const double fps = mtcFps(settings.rate);
  const double clockPeriod = 60.0 / (settings.bpm * 24);

  // Keep the reference when nothing jumped, re-anchored on a speed change and pulled toward
  // the timeline; a drift too large restarts it.
  bool restart = true;
  if (running && serial == state.serial && wasPlaying == playing) {
    if (!playing) return 0;
    if (std::fabs(newSpeed - speed) > 0.000000001) {
      sceneOrigin += (now - hostOrigin) * speed;
      hostOrigin = now;
      speed = newSpeed;
    }
    const double r = (now - hostOrigin) * speed + sceneOrigin;
    if (std::fabs(e - r) <= kRestartAbove) {
      sceneOrigin = r + (e - r) * kPull;
      hostOrigin = now;
      restart = false;
    }
  }

  if (restart) {
    const bool playedBefore = running && wasPlaying;
    running = 1;
    wasPlaying = playing;
    serial = state.serial;
    speed = newSpeed;
    hostOrigin = now;
    sceneOrigin = e;
    if (settings.clock) {
      if (playedBefore) w.one(now, 0xFC);
      if (playing) {
        const i64 s = songPosition(std::ceil(settings.bpm * e / 15 - 0.000001));
        if (s >= 1) {
          w.songPosition(now, s);
          w.one(now, 0xFB);
        } else {
          w.one(now, 0xFA);
        }
        clocks = 6 * s;
      } else {
        w.songPosition(now, songPosition(std::floor(settings.bpm * e / 15 + 0.000001)));
      }
    }
    if (settings.mtc) {
      u8 full[kMtcFullFrameBytes];
      mtcFullFrame(mtcTimecode(mtcFrameAt(e, settings.rate), settings.rate), full);
      w.add(now, full, kMtcFullFrameBytes);
      if (playing) quarters = firstQuarter(e, fps);
    }
    if (!playing) return w.count;
  }

  // Walk the due messages in time order, the clock first on a tie. One skip ahead always
  // reaches the present; a second would mean counts beyond any real timeline.
  bool skipped = false;
  while (w.count < room) {
    const double clockAt =
        settings.clock ? (clocks * clockPeriod - sceneOrigin) / speed + hostOrigin : kNever;
    const double quarterAt =
        settings.mtc ? (quarters / (4 * fps) - sceneOrigin) / speed + hostOrigin : kNever;
    const bool isClock = clockAt <= quarterAt;
    const double due = isClock ? clockAt : quarterAt;
    if (due >= kNever || due > until) break;
    if (due < now - kLateBy) {
      if (skipped) break;
      skipped = true;
      const double sceneNow = (now - hostOrigin) * speed + sceneOrigin;
      clocks = firstClock(sceneNow, clockPeriod);
      quarters = firstQuarter(sceneNow, fps);
      continue;
    }
    if (isClock) {
      w.one(due, 0xF8);
      ++clocks;
    } else {
      const Timecode tc = mtcTimecode((quarters / 4) & ~static_cast<i64>(1), settings.rate);
      const u8 bytes[2] = {0xF1, mtcQuarter(tc, static_cast<int>(quarters % 8))};
      w.add(due, bytes, 2);
      ++quarters;
    }
  }
  return w.count;
}

}  // namespace vk::sound
