// MIDI wire records ("VMD1"): timed MIDI events, a port list request, a listen request and
// MIDI settings as JSON, carried between the screen's MIDI bridge and the tools or service
// that talk to it. Writers fill caller buffers; readers check every count against the size.
#pragma once

#include "engine/core/fixed.h"
#include "engine/sound/midi_event.h"

namespace vk::sound {

constexpr int kMidiWireHeader = 8;
constexpr int kMidiWireEvent = 8;
constexpr int kMaxMidiWireEvents = 512;

// Record types.
constexpr u8 kMidiWireEvents = 0;
constexpr u8 kMidiWirePorts = 1;
constexpr u8 kMidiWireListen = 2;
constexpr u8 kMidiWireSettings = 3;

// Flags: no acknowledgement for the record; for events, where they go (bits 0 and 1: 0 or
// 1 into the engine, 2 out of the MIDI ports only, 3 both).
constexpr u8 kMidiWireNoAck = 0x80;

// A decoded header.
struct MidiWireRead {
  u8 type = 0;
  u8 flags = 0;
  u32 count = 0;             // events, listen (1) or stop (0), or the settings' bytes
  const u8* body = nullptr;  // just after the header

  // Event `index` of an events record, as a `MidiEvent` for the wire's port with track
  // 0xFF, and its delay in tenths of a millisecond. False for a malformed event, which the
  // caller skips alone.
  bool event(int index, MidiEvent& out, u32& delay) const;
};

// Whether the message can travel in a record: 1 to 3 bytes of one whole message that is
// not system exclusive.
bool midiWireCarries(const u8* bytes, int length);

// An events record of the events that can travel (not internal, not system exclusive);
// delays (0.1 ms, clamped to 65535) may be null. Gives its size, or 0 when `count` is above
// 512 or it does not fit.
int midiWireWrite(u8* out, int room, u8 type, u8 flags, const MidiEvent* events, const u32* delays,
                  int count);

// A header with `length` as its count, then the text. Gives `length` + 8, or 0.
int midiWireRequest(u8* out, int room, u8 type, u8 flags, const char* text, int length);

// A listen (or stop) request. Gives 8, or 0 when `room` is below 8.
int midiWireListen(u8* out, int room, bool listen, bool noAck);

// Decodes the header; true when the record is whole for its type.
bool midiWireRead(const void* bytes, u64 size, MidiWireRead& out);

}  // namespace vk::sound
