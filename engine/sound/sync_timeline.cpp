// Host and scene time conversions for MIDI sync.
#include "engine/sound/sync_timeline.h"

namespace vk::sound {

namespace {

constexpr double kFractionsPerSecond = 60.0 * 65536.0;  // 3932160
// The largest scene time whose fraction count still fits 64 bits, so the conversion below is
// never undefined.
constexpr double kMaxSceneSeconds = 1.8e19 / kFractionsPerSecond;

}  // namespace

MidiTime sceneTimeAt(const TimelineState& state, double host) {
  double t = state.sceneSeconds;
  if (state.playing) t += (host - state.hostSeconds) * state.rate;
  if (!(t > 0)) return {};
  if (t > kMaxSceneSeconds) t = kMaxSceneSeconds;
  const u64 v = static_cast<u64>(t * kFractionsPerSecond);
  return {static_cast<u32>(v >> 16), static_cast<u16>(v & 0xFFFF)};
}

double hostTimeOf(const TimelineState& state, MidiTime time) {
  if (!state.playing || !(state.rate > 0)) return state.hostSeconds;
  const double scene =
      (static_cast<double>(time.ticks) * 65536.0 + time.fraction) / kFractionsPerSecond;
  return (scene - state.sceneSeconds) / state.rate + state.hostSeconds;
}

}  // namespace vk::sound
