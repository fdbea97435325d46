// Writing and reading "VMD1" records. Events that cannot be MIDI on a wire (internal ones,
// system exclusive, malformed ones) are left out when writing and skipped when reading.
#include "engine/sound/midi_wire.h"

#include <cstring>

namespace vk::sound {

namespace {

constexpr u8 kMagic[4] = {'V', 'M', 'D', '1'};

// Eight bytes: the magic, type, flags, then the count as two little-endian bytes, so 300 becomes
// 0x2C then 0x01; bits above 16 are dropped.
void header(u8* out, u8 type, u8 flags, u32 count) {
  std::memcpy(out, kMagic, 4);
  out[4] = type;
  out[5] = flags;
  out[6] = static_cast<u8>(count & 0xFF);
  out[7] = static_cast<u8>(count >> 8);
}

// A status, its length and its data bytes make one whole message that is not sysex.
bool whole(u8 status, int length, u8 data1, u8 data2) {
  // The length must match what `midiLength` gives the status, so system exclusive (0) and data
  // bytes fail; 0xC0 with length 3 fails, since program change is 2.
  if (length < 1 || length > 3 || midiLength(status) != length) return false;
  // Only the data bytes the length uses must be below 0x80; bytes past the length are not checked.
  return (length < 2 || data1 < 0x80) && (length < 3 || data2 < 0x80);
}

bool travels(const MidiEvent& e) {
  return (e.flags & kMidiInternal) == 0 && whole(e.status, e.length, e.data1, e.data2);
}

}  // namespace

bool midiWireCarries(const u8* bytes, int length) {
  if (bytes == nullptr || length < 1 || length > 3) return false;
  return whole(bytes[0], length, length >= 2 ? bytes[1] : 0, length >= 3 ? bytes[2] : 0);
}

int midiWireWrite(u8* out, int room, u8 type, u8 flags, const MidiEvent* events, const u32* delays,
                  int count) {
  if (out == nullptr || count < 0 || count > kMaxMidiWireEvents || room < kMidiWireHeader) {
    return 0;
  }
  if (count > 0 && events == nullptr) return 0;
  int travelling = 0;
  // Counted before anything is written, so a record that does not fit leaves `out` untouched.
  for (int i = 0; i < count; ++i) travelling += travels(events[i]) ? 1 : 0;
  const int size = kMidiWireHeader + kMidiWireEvent * travelling;
  if (size > room) return 0;

  header(out, type, flags, static_cast<u32>(travelling));
  u8* at = out + kMidiWireHeader;
  for (int i = 0; i < count; ++i) {
    const MidiEvent& e = events[i];
    if (!travels(e)) continue;
    // A null `delays` sends every event at once; 70000 tenths of a millisecond are clamped to
    // 65535.
    u32 delay = delays != nullptr ? delays[i] : 0;
    if (delay > 0xFFFF) delay = 0xFFFF;
    at[0] = static_cast<u8>(delay & 0xFF);
    at[1] = static_cast<u8>(delay >> 8);
    // Only the low byte of the target travels, so target 300 arrives as 44.
    at[2] = static_cast<u8>(e.target & 0xFF);
    at[3] = e.length;
    at[4] = e.status;
    // Unused data bytes and the last byte go out as 0.
    at[5] = e.length >= 2 ? e.data1 : 0;
    at[6] = e.length >= 3 ? e.data2 : 0;
    at[7] = 0;
    at += kMidiWireEvent;
  }
  // The header plus 8 bytes per event that travels, e.g. 3 of them give 32.
  return size;
}

int midiWireRequest(u8* out, int room, u8 type, u8 flags, const char* text, int length) {
  if (out == nullptr || length < 0 || length > 0xFFFF) return 0;
  if (length > 0 && text == nullptr) return 0;
  // Compared against `room` minus the header so `length` + 8 cannot overflow.
  if (room < kMidiWireHeader || length > room - kMidiWireHeader) return 0;
  header(out, type, flags, static_cast<u32>(length));
  if (length > 0) std::memcpy(out + kMidiWireHeader, text, static_cast<std::size_t>(length));
  return length + kMidiWireHeader;
}

int midiWireListen(u8* out, int room, bool listen, bool noAck) {
  if (out == nullptr || room < kMidiWireHeader) return 0;
  // The count is 1 to listen and 0 to stop.
  header(out, kMidiWireListen, noAck ? kMidiWireNoAck : 0, listen ? 1 : 0);
  return kMidiWireHeader;
}

bool midiWireRead(const void* bytes, u64 size, MidiWireRead& out) {
  const auto* b = static_cast<const u8*>(bytes);
  if (b == nullptr || size < kMidiWireHeader || std::memcmp(b, kMagic, 4) != 0) return false;
  out.type = b[4];
  out.flags = b[5];
  out.count = b[6] | u32{b[7]} << 8;
  out.body = b + kMidiWireHeader;
  const u64 after = size - kMidiWireHeader;
  switch (out.type) {
    case kMidiWireEvents:
      // Multiplied in 64 bits; bytes past the last event are allowed.
      return out.count <= kMaxMidiWireEvents && u64{out.count} * kMidiWireEvent <= after;
    case kMidiWirePorts:
      // A ports record is whole with any count and any body.
      return true;
    case kMidiWireListen:
      return out.count <= 1;
    case kMidiWireSettings:
      // The count is the settings' byte length and must fit in what follows the header.
      return out.count <= after;
    default:
      return false;
  }
}

bool MidiWireRead::event(int index, MidiEvent& out, u32& delay) const {
  // With a header `midiWireRead` accepted, `index` below `count` keeps the read inside the body.
  if (type != kMidiWireEvents || body == nullptr || index < 0 || u32(index) >= count) {
    return false;
  }
  const u8* e = body + kMidiWireEvent * index;
  const int length = e[3];
  const u8 status = e[4];
  if (!whole(status, length, e[5], e[6])) return false;
  // Cleared first, so the flags and the tail are 0.
  out = MidiEvent{};
  out.status = status;
  out.data1 = length >= 2 ? e[5] : 0;
  out.data2 = length >= 3 ? e[6] : 0;
  out.length = static_cast<u8>(length);
  out.track = kNoTrack;
  out.target = e[2];
  delay = e[0] | u32{e[1]} << 8;
  return true;
}

}  // namespace vk::sound
