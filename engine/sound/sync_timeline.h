// The timeline as MIDI sync sees it: what the main thread publishes once a frame, and the
// conversions between host time (the steady clock, in seconds) and scene time (ticks at 60 a
// second). The MIDI ports stamp live input with it and place echoed output by it.
#pragma once

#include "engine/core/fixed.h"

namespace vk::sound {

struct TimelineState {
  u8 playing = 0;           // the timeline is on and playing
  double sceneSeconds = 0;  // the open scene's tick / 60 while the timeline is on, else 0
  double rate = 1;          // music and timeline rate, 1 normal
  double hostSeconds = 0;   // host time of the publication
  i32 serial = 0;           // the suite's count of seeks; a change means a jump
};

struct MidiTime {
  u32 ticks = 0;
  u16 fraction = 0;  // 65536ths of a tick
};

// Where the scene is at a host time; times at or before 0 give {0, 0}.
MidiTime sceneTimeAt(const TimelineState& state, double host);
// When the scene reaches a time: the publication's host time while not playing.
double hostTimeOf(const TimelineState& state, MidiTime time);

}  // namespace vk::sound
