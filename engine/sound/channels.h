// The state of the sixteen MIDI channels (program, bend and its range, volume, expression,
// pan, modulation, sustain pedal, registered parameter) as MIDI messages change it. The
// chip, basic and fm instruments each embed one and read it when they strike and render.
#pragma once

#include "engine/core/fixed.h"
#include "engine/sound/midi_event.h"

namespace vk::sound {

constexpr u32 kNoRpn = 0x3FFF;
constexpr int kDrumChannel = 9;  // General MIDI's channel 10

struct Channel {
  u32 program = 0;      // 0 to 127
  u32 bend = 8192;      // 14 bits, 8192 the centre
  float bendRange = 2;  // semitones at full bend
  float volume = 100.0f / 127;
  float expression = 1;
  float pan = 0;         // -1 left to +1 right
  float modulation = 0;  // extra vibrato depth, 0 to 0.5 semitones
  u8 sustain = 0;        // 1 while the pedal is down
  u32 rpn = kNoRpn;      // the selected registered parameter

  // Semitones the bend moves the pitch now.
  float bendSemitones() const { return (static_cast<float>(bend) - 8192) / 8192 * bendRange; }
};

struct Channels {
  static constexpr int kCount = 16;

  Channel records[kCount];

  // Every record back to its reset value, programs included.
  void reset();
  // Obeys program change, pitch bend and controllers 1, 6, 7, 10, 11, 64, 100, 101 and 121
  // on the channel of `event`; system messages change nothing.
  void midi(const MidiEvent& event);

  Channel& operator[](int channel) { return records[channel & 15]; }
  const Channel& operator[](int channel) const { return records[channel & 15]; }
};

// Note-on with a velocity above 0.
constexpr bool isNoteOn(const MidiEvent& e) {
  return (e.status & 0xF0) == 0x90 && e.data2 > 0;
}
// Note-off, or note-on with velocity 0.
constexpr bool isNoteOff(const MidiEvent& e) {
  return (e.status & 0xF0) == 0x80 || ((e.status & 0xF0) == 0x90 && e.data2 == 0);
}
constexpr bool isController(const MidiEvent& e, u8 number) {
  return (e.status & 0xF0) == 0xB0 && e.data1 == number;
}

}  // namespace vk::sound
