// The timed MIDI message the whole sound side shares: scenes and sequences emit it, the
// suite queues it, the sound engine schedules it and the MIDI ports and wire records carry
// it. Also the byte length of a MIDI message by its status, which every codec uses.
#pragma once

#include <cstddef>

#include "engine/core/fixed.h"

namespace vk::sound {

// Bits of `MidiEvent::flags`.
constexpr u8 kMidiInternal = 1;  // neither played nor sent to MIDI ports or wire records
constexpr u8 kMidiLive = 2;      // arrived from a MIDI port or a wire record
constexpr u8 kMidiChase = 4;     // controller and program state re-sent after a seek or loop
constexpr u8 kMidiSilent = 8;    // not played by the engine, still sent to MIDI out

constexpr u8 kNoTrack = 255;

// 32 bytes, copied whole between threads and rings; the tail stays zero.
struct MidiEvent {
  u8 status = 0;
  u8 data1 = 0;
  u8 data2 = 0;
  u8 length = 0;  // 1 to 3 bytes; 0 for system exclusive
  u8 flags = 0;
  u8 track = kNoTrack;  // the sequence event's track byte
  u16 target = 0;       // engine strip, or on the MIDI side the port
  u32 tick = 0;         // scene tick (60 a second) at which it sounds
  u16 fraction = 0;     // of that tick, in 65536ths
  u8 zero[18] = {};
};
static_assert(sizeof(MidiEvent) == 32);
static_assert(offsetof(MidiEvent, target) == 6 && offsetof(MidiEvent, tick) == 8 &&
              offsetof(MidiEvent, fraction) == 12);

// Bytes of the message that begins with `status`, the status included: 3 for channel
// messages but program change and channel pressure (2), and for song position; 2 for time
// code and song select; 1 for the other system messages. 0 for system exclusive (0xF0,
// 0xF7), which has no fixed length, and for data bytes.
constexpr int midiLength(u8 status) {
  if (status < 0x80 || status == 0xF0 || status == 0xF7) return 0;
  if (status < 0xC0 || (status >= 0xE0 && status < 0xF0) || status == 0xF2) return 3;
  if (status < 0xE0 || status == 0xF1 || status == 0xF3) return 2;
  return 1;
}

}  // namespace vk::sound
