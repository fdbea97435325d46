// The pace choice and the pacer's arithmetic.
#include "shells/desktop/pacer.h"

#include <algorithm>
#include <cmath>

namespace zoket {

ShellStats shellStats;

namespace pace {

std::int32_t roundHalfAway(double value) {
  return static_cast<std::int32_t>(std::round(value));
}

// The count is read before its increment. After a scan resets it to 0, the next scan comes when it
// reads 29, thirty frames later. The tick is compared only with the one seen at the last scan.
Mode choose(Choice& choice, std::uint32_t sceneId, std::uint32_t tick,
            const std::function<bool()>& asksFullFrames) {
  const std::int32_t before = choice.framesSinceScan++;
  if (before > kScanEvery || sceneId != choice.lastScene || tick < choice.lastTick) {
    choice.framesSinceScan = 0;
    choice.lastScene = sceneId;
    choice.sceneMode = asksFullFrames && asksFullFrames() ? kFullFrames : kRealTime;
    choice.lastTick = tick;
  }
  const Mode mode = static_cast<Mode>(choice.useOption ? choice.optionMode : choice.sceneMode);
  shellStats.fullFrames = mode == kFullFrames ? 1 : 0;
  shellStats.paceFromOption = choice.useOption;
  return mode;
}

// The step count is elapsed time times 60 plus the carry, rounded down after adding a quarter. At
// 144 Hz the first frame sees 0.42 (no step, carry 0.42) and the next sees 0.83 (one step, carry
// -0.17).
int Pacer::ticks(double now, Mode mode, int cap, bool measure) {
  fullFrames = mode == kFullFrames;
  shellStats.fullFrames = fullFrames ? 1 : 0;
  if (last < 0) {
    windowStart = last = now;
    windowSteps = 0;
    return 1;
  }
  const double elapsed = std::max(0.0, now - last);
  last = now;
  const double t = 60.0 * elapsed + carry;
  const int n = static_cast<int>(std::floor(t + 0.25));
  const int limit = fullFrames || cap < 2 ? 1 : cap;
  const int steps = std::max(0, std::min(limit, n));
  // Leftover time above three quarters of a step is thrown away. A loss of a quarter step or more
  // is counted below as a dropped frame.
  carry = std::min(kMaxCarry, t - steps);
  // A gap of a second or more is treated as a stall: it adds no statistics, and the window
  // restarts.
  if (measure && elapsed < 1.0) {
    if (steps >= 2) shellStats.catchUpSteps += steps - 1;
    if ((t - steps) - carry >= 0.25) ++shellStats.droppedFrames;
    windowSteps += steps;
    const double span = now - windowStart;
    if (span < 1.0) return steps;
    shellStats.realTimePercent = roundHalfAway(windowSteps * 100.0 / (span * 60.0));
    shellStats.ticksBehind = roundHalfAway(std::max(0.0, span * 60.0 - windowSteps));
  }
  // A closed window, or a stall that is not counted: the next window starts here.
  windowStart = now;
  windowSteps = 0;
  return steps;
}

}  // namespace pace
}  // namespace zoket
