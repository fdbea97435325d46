// Updating the sixteen channel records from MIDI messages, for the synthesised instruments.
#include "engine/sound/channels.h"

namespace vk::sound {

void Channels::reset() {
  for (Channel& c : records) c = Channel{};
}

void Channels::midi(const MidiEvent& e) {
  if (e.status >= 0xF0) return;
  Channel& c = records[e.status & 15];
  switch (e.status & 0xF0) {
    case 0xC0:
      c.program = e.data1;
      return;
    case 0xE0:
      c.bend = static_cast<u32>(e.data2) * 128 + e.data1;
      return;
    case 0xB0:
      break;
    default:
      return;
  }
  const u8 v = e.data2;
  switch (e.data1) {
    case 1:
      c.modulation = v / 127.0f * 0.5f;
      break;
    case 6:
      if (c.rpn == 0) c.bendRange = v;
      break;
    case 7:
      c.volume = v / 127.0f;
      break;
    case 10: {
      // Value 0 would give a little below -1, which the constant-power pan would take the
      // root of a negative number for.
      const float pan = (v - 64) / 63.0f;
      c.pan = pan < -1 ? -1 : pan > 1 ? 1 : pan;
      break;
    }
    case 11:
      c.expression = v / 127.0f;
      break;
    case 64:
      c.sustain = v >= 64 ? 1 : 0;
      break;
    case 100:
      c.rpn = (c.rpn & 0x3F80) | (v & 0x7F);
      break;
    case 101:
      c.rpn = (c.rpn & 0x7F) | (static_cast<u32>(v & 0x7F) << 7);
      break;
    case 121: {
      const u32 program = c.program;
      c = Channel{};
      c.program = program;
      break;
    }
    default:
      break;
  }
}

}  // namespace vk::sound
