// Frame pacing: how many fixed 60 Hz steps each displayed frame runs, so that scene time
// follows the wall clock (real time) or never skips a frame (full frames), and where that
// choice comes from. The frame loop asks once a frame; the statistics are the shell's.
#pragma once

#include <cstdint>
#include <functional>

namespace zoket {

// What the shell counts of its own pacing and drawing, shown beside the engine's counters.
struct ShellStats {
  std::int32_t fullFrames = 0;         // 1 while pacing by full frames
  std::int32_t paceFromOption = 0;     // 1 when `--pace` chose
  std::int32_t realTimePercent = 100;  // of the last closed window
  std::int32_t ticksBehind = 0;        // in that window
  std::int32_t catchUpSteps = 0;       // cumulative
  std::int32_t droppedFrames = 0;      // frames that dropped time, cumulative
  std::int32_t stepMicroseconds = 0;   // added per step
  std::int32_t drawMicroseconds = 0;   // of the last draw
  std::int32_t drawBytes = 0;          // draw arena bytes the last draw used
  std::int32_t liveEntities = 0;       // of the heard scene
  std::int32_t steps = 0;              // one a step
};

extern ShellStats shellStats;

namespace pace {

enum Mode : std::uint8_t { kRealTime = 0, kFullFrames = 1 };

constexpr int kScanEvery = 28;  // a scan when the count passes it: every 30 frames

struct Choice {
  std::uint8_t useOption = 0;
  std::uint8_t optionMode = kRealTime;
  std::uint8_t sceneMode = kRealTime;
  std::uint32_t lastScene = 0;
  std::uint32_t lastTick = 0;
  std::int32_t framesSinceScan = 1000;  // so the first frame scans
};

// Once a frame: the mode for this frame. The heard scene is scanned (`asksFullFrames`, whether
// a live camera asks for full frames) every 30 frames, or when its id changed or its tick went
// back. Writes both flags into `shellStats`.
Mode choose(Choice& choice, std::uint32_t sceneId, std::uint32_t tick,
            const std::function<bool()>& asksFullFrames);

struct Pacer {
  static constexpr double kMaxCarry = 0.75;

  double last = -1;  // below 0: not started
  double carry = 0;
  double windowStart = 0;
  std::int32_t windowSteps = 0;
  bool fullFrames = false;

  // The steps to run this frame at monotonic time `now` (seconds): never above `cap`, and at
  // most 1 by full frames. `measure` keeps the real-time statistics.
  int ticks(double now, Mode mode, int cap, bool measure);
};

// Rounds to the nearest integer, halves away from zero.
std::int32_t roundHalfAway(double value);

}  // namespace pace
}  // namespace zoket
