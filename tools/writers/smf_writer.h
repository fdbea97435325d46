// Writes Standard MIDI Files for tests and benchmarks: tracks of timed events with running
// status, meta events and system exclusive, files of format 0, 1 or 2, and the RIFF "RMID"
// wrapper. Raw bytes can be appended anywhere, so broken files are as easy to make.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace vk::writers {

using Bytes = std::vector<std::uint8_t>;

// Appends a variable-length number (seven bits a byte, big-endian).
void putNumber(Bytes& out, std::uint32_t value);

// One track's body. Every event takes the delta time before it.
struct SmfTrackWriter {
  Bytes bytes;
  bool runningStatus = true;  // leave out a channel status that repeats the last one
  std::uint8_t running = 0;

  // A channel message; its data bytes follow its status's length.
  SmfTrackWriter& channel(std::uint32_t delta, std::uint8_t status, std::uint8_t data1,
                          std::uint8_t data2 = 0);
  SmfTrackWriter& noteOn(std::uint32_t delta, int channel, int key, int velocity = 100);
  SmfTrackWriter& noteOff(std::uint32_t delta, int channel, int key);
  SmfTrackWriter& program(std::uint32_t delta, int channel, int program);
  SmfTrackWriter& meta(std::uint32_t delta, std::uint8_t type, std::string_view payload);
  SmfTrackWriter& tempo(std::uint32_t delta, std::uint32_t usPerQuarter);
  // A time signature: the numerator and the power of two of the denominator.
  SmfTrackWriter& meter(std::uint32_t delta, int numerator, int denominatorPower);
  SmfTrackWriter& name(std::uint32_t delta, std::string_view text);
  SmfTrackWriter& marker(std::uint32_t delta, std::string_view text);
  SmfTrackWriter& sysex(std::uint32_t delta, const Bytes& payload);
  SmfTrackWriter& end(std::uint32_t delta = 0);
  // Bytes as they stand: a delta time is not written.
  SmfTrackWriter& raw(const Bytes& more);
};

// A chunk with a big-endian length, as MIDI files have them.
Bytes smfChunk(std::string_view id, const Bytes& body);

// A header ("MThd", length 6) and one "MTrk" chunk a track.
Bytes smfFile(int format, std::uint16_t division, const std::vector<SmfTrackWriter>& tracks);

// A chunk with a little-endian size and a pad byte after an odd body, as RIFF has them.
Bytes riffChunk(std::string_view id, const Bytes& body);

// "RIFF", the size, "RMID", then the chunks (the MIDI file goes in a "data" chunk).
Bytes rmidFile(const std::vector<Bytes>& chunks);

}  // namespace vk::writers
