// The timed MIDI message shared by the whole system: scenes and sequences emit it, the suite
// queues it, the sound engine schedules it and the MIDI side reads and writes it.
#pragma once

#include <cstdint>

namespace vk::sound {

struct MidiEvent {
  // Flag bits.
  static constexpr std::uint8_t kInternal = 1;  // neither played nor sent out
  static constexpr std::uint8_t kLive = 2;      // came from a MIDI port or a wire record
  static constexpr std::uint8_t kChase = 4;     // state re-sent after a seek or a loop
  static constexpr std::uint8_t kSilent = 8;    // sent to MIDI out, not played

  std::uint8_t status = 0;  // 0xFF is the engine's panic message
  std::uint8_t data1 = 0;
  std::uint8_t data2 = 0;
  std::uint8_t length = 0;  // 1 to 3 bytes; 0 for system exclusive
  std::uint8_t flags = 0;
  std::uint8_t track = 255;    // the source sequence track; 255 when none
  std::uint16_t target = 0;    // engine strip, or on the MIDI side the port
  std::uint32_t tick = 0;      // the scene tick at which it sounds
  std::uint16_t fraction = 0;  // of that tick, in 65536ths
  std::uint8_t zero[14] = {};
};
static_assert(sizeof(MidiEvent) == 32);

}  // namespace vk::sound
