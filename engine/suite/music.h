// What the suite tells the MIDI side about the heard scene's music (its transport), and the
// one-operation record that rewrites a sequence's notes text. The suite's music members
// (engine/suite/music.cpp) and the desktop MIDI ports use them.
#pragma once

#include "engine/core/fixed.h"

namespace vk {

// Where the heard scene's music stands, for MIDI transport and clock.
struct Transport {
  u8 playing = 0;
  u32 tick = 0;
  u32 endTick = 0;  // 0 when none
  u32 microsecondsPerQuarter = 500000;
  u32 sixteenths = 0;
  u16 rate = 256;  // 1/256ths
  u8 meterBeats = 4;
  u8 meterValue = 4;
};

// Writes a "VKO1" record of one set operation giving entity `id` the text as its "notes";
// gives the bytes written, or 0 when the buffer is missing, unaligned or too small, or the
// text too long for one operation.
u64 notesOperation(u32 id, const char* text, void* buffer, u64 capacity);

}  // namespace vk
