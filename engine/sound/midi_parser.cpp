// The MIDI byte parser. It drops what does not fit (stray data bytes, over-long system
// exclusives, messages cut short by a new status) and never reads or writes past its fields.
#include "engine/sound/midi_parser.h"

#include "engine/sound/midi_event.h"

namespace vk::sound {

void MidiParser::feed(const u8* bytes, int length, Out& out) {
  if (bytes == nullptr) return;
  for (int i = 0; i < length; ++i) {
    const u8 b = bytes[i];

    // Real time goes out at once and leaves everything else as it was.
    if (b >= 0xF8) {
      if (b != 0xF9 && b != 0xFD) out.message(&b, 1);
      continue;
    }
    if (b == 0xF7) {
      if (sysexLength >= 1 && sysexLength < kMaxSysex) {
        sysexBytes[sysexLength++] = b;
        out.sysex(sysexBytes, sysexLength);
      }
      sysexLength = -1;
      continue;
    }
    if (b == 0xF0) {
      sysexBytes[0] = b;
      sysexLength = 1;
      runningStatus = 0;
      have = 0;
      need = 0;
      continue;
    }
    if (b >= 0x80) {
      // Any other status ends an open system exclusive unheard.
      sysexLength = -1;
      if (b < 0xF0) {
        runningStatus = b;
        pending[0] = b;
        have = 1;
        need = midiLength(b);
      } else if (b == 0xF1 || b == 0xF2 || b == 0xF3) {
        runningStatus = 0;
        pending[0] = b;
        have = 1;
        need = midiLength(b);
      } else {
        runningStatus = 0;
        have = 0;
        need = 0;
        if (b == 0xF6) out.message(&b, 1);
      }
      continue;
    }

    // A data byte.
    if (sysexLength >= 0) {
      if (sysexLength < kMaxSysex) {
        sysexBytes[sysexLength++] = b;
      } else {
        sysexLength = kMaxSysex;
      }
      continue;
    }
    if (have == 0) {
      if (runningStatus == 0) continue;
      pending[0] = runningStatus;
      need = midiLength(runningStatus);
      have = 1;
    }
    pending[have++] = b;
    if (have >= need) {
      out.message(pending, need);
      have = 0;
    }
  }
}

}  // namespace vk::sound
