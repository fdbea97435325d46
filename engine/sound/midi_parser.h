// Turns the raw byte stream of a MIDI input port into whole messages: running status,
// real-time bytes anywhere (even inside other messages), system exclusive up to 512 bytes.
// The MIDI ports keep one parser per input and call `feed` from the input callback.
#pragma once

#include "engine/core/fixed.h"

namespace vk::sound {

struct MidiParser {
  static constexpr int kMaxSysex = 512;

  // Receives what the parser completes; the bytes are valid only during the call.
  struct Out {
    virtual ~Out() = default;
    virtual void message(const u8* bytes, int length) = 0;  // 1 to 3 bytes
    virtual void sysex(const u8* bytes, int length) = 0;    // from its 0xF0 to its 0xF7
  };

  u8 runningStatus = 0;  // the last channel status, 0 after a system message
  u8 pending[3] = {};    // the message being gathered
  i32 have = 0;          // bytes in `pending`
  i32 need = 0;          // the length of the message in `pending`
  u8 sysexBytes[kMaxSysex] = {};
  i32 sysexLength = -1;  // -1 when none is open; kMaxSysex once one overflowed

  void feed(const u8* bytes, int length, Out& out);
};

}  // namespace vk::sound
