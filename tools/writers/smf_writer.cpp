// The MIDI file writer behind the tests' and benchmarks' fixtures.
#include "tools/writers/smf_writer.h"

#include "engine/sound/midi_event.h"

namespace vk::writers {

namespace {

// Writes the low `bytes` bytes of `value`, most significant first.
void putBig(Bytes& out, std::uint32_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Ids are padded with spaces to four characters; anything longer is cut.
void putId(Bytes& out, std::string_view id) {
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<std::uint8_t>(i < int(id.size()) ? id[i] : ' '));
}

}  // namespace

// Gathers 7-bit groups from the low end, then writes them high group first, setting 0x80 on every
// byte but the last. For example, 200 gives groups 0x48, 0x01 and is written as 0x81 0x48; 0
// becomes a single 0x00.
void putNumber(Bytes& out, std::uint32_t value) {
  std::uint8_t groups[5];
  int n = 0;
  do {
    groups[n++] = value & 0x7F;
    value >>= 7;
  } while (value != 0 && n < 5);
  while (n > 1) out.push_back(groups[--n] | 0x80);
  out.push_back(groups[0]);
}

SmfTrackWriter& SmfTrackWriter::channel(std::uint32_t delta, std::uint8_t status,
                                        std::uint8_t data1, std::uint8_t data2) {
  putNumber(bytes, delta);
  // `running` is updated even when running status is off, so switching the flag on later compares
  // against the true last status.
  if (!runningStatus || status != running) bytes.push_back(status);
  running = status;
  // `midiLength` counts the status byte itself, so a program change (length 2) drops `data2`.
  const int length = vk::sound::midiLength(status);
  if (length >= 2) bytes.push_back(data1);
  if (length >= 3) bytes.push_back(data2);
  return *this;
}

SmfTrackWriter& SmfTrackWriter::noteOn(std::uint32_t delta, int channel, int key, int velocity) {
  return this->channel(delta, static_cast<std::uint8_t>(0x90 | channel),
                       static_cast<std::uint8_t>(key), static_cast<std::uint8_t>(velocity));
}

SmfTrackWriter& SmfTrackWriter::noteOff(std::uint32_t delta, int channel, int key) {
  // Note-offs always carry release velocity 64.
  return this->channel(delta, static_cast<std::uint8_t>(0x80 | channel),
                       static_cast<std::uint8_t>(key), 64);
}

SmfTrackWriter& SmfTrackWriter::program(std::uint32_t delta, int channel, int program) {
  return this->channel(delta, static_cast<std::uint8_t>(0xC0 | channel),
                       static_cast<std::uint8_t>(program));
}

// Meta events leave `running` untouched, so a channel message after one may still omit a repeated
// status.
SmfTrackWriter& SmfTrackWriter::meta(std::uint32_t delta, std::uint8_t type,
                                     std::string_view payload) {
  putNumber(bytes, delta);
  bytes.push_back(0xFF);
  bytes.push_back(type);
  putNumber(bytes, static_cast<std::uint32_t>(payload.size()));
  bytes.insert(bytes.end(), payload.begin(), payload.end());
  return *this;
}

SmfTrackWriter& SmfTrackWriter::tempo(std::uint32_t delta, std::uint32_t usPerQuarter) {
  // The tempo is three big-endian bytes; 500000 µs per quarter is written as 07 A1 20.
  const char payload[3] = {static_cast<char>(usPerQuarter >> 16),
                           static_cast<char>(usPerQuarter >> 8), static_cast<char>(usPerQuarter)};
  return meta(delta, 0x51, std::string_view(payload, 3));
}

SmfTrackWriter& SmfTrackWriter::meter(std::uint32_t delta, int numerator, int denominatorPower) {
  // The last two bytes are fixed at 24 MIDI clocks per click and 8 thirty-second notes per
  // quarter.
  const char payload[4] = {static_cast<char>(numerator), static_cast<char>(denominatorPower), 24,
                           8};
  return meta(delta, 0x58, std::string_view(payload, 4));
}

SmfTrackWriter& SmfTrackWriter::name(std::uint32_t delta, std::string_view text) {
  return meta(delta, 0x03, text);
}

SmfTrackWriter& SmfTrackWriter::marker(std::uint32_t delta, std::string_view text) {
  return meta(delta, 0x06, text);
}

SmfTrackWriter& SmfTrackWriter::sysex(std::uint32_t delta, const Bytes& payload) {
  putNumber(bytes, delta);
  bytes.push_back(0xF0);
  putNumber(bytes, static_cast<std::uint32_t>(payload.size()));
  bytes.insert(bytes.end(), payload.begin(), payload.end());
  // Clearing `running` forces the next channel message to write its status again, since no status
  // byte is 0.
  running = 0;
  return *this;
}

SmfTrackWriter& SmfTrackWriter::end(std::uint32_t delta) {
  // End of track: meta type 0x2F with an empty payload.
  return meta(delta, 0x2F, {});
}

// `running` is not changed here, so raw bytes that carry a status do not affect later status
// omission.
SmfTrackWriter& SmfTrackWriter::raw(const Bytes& more) {
  bytes.insert(bytes.end(), more.begin(), more.end());
  return *this;
}

Bytes smfChunk(std::string_view id, const Bytes& body) {
  Bytes out;
  putId(out, id);
  putBig(out, static_cast<std::uint32_t>(body.size()), 4);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// The format, track count and division are each 16 bits big-endian, so `MThd`'s length is 6.
Bytes smfFile(int format, std::uint16_t division, const std::vector<SmfTrackWriter>& tracks) {
  Bytes header;
  putBig(header, static_cast<std::uint32_t>(format), 2);
  putBig(header, static_cast<std::uint32_t>(tracks.size()), 2);
  putBig(header, division, 2);
  Bytes out = smfChunk("MThd", header);
  for (const SmfTrackWriter& track : tracks) {
    const Bytes chunk = smfChunk("MTrk", track.bytes);
    out.insert(out.end(), chunk.begin(), chunk.end());
  }
  return out;
}

// The size field counts the body without its pad byte.
Bytes riffChunk(std::string_view id, const Bytes& body) {
  Bytes out;
  putId(out, id);
  const auto size = static_cast<std::uint32_t>(body.size());
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(size >> (8 * i)));
  out.insert(out.end(), body.begin(), body.end());
  if (size % 2 != 0) out.push_back(0);
  return out;
}

// The size covers "RMID" and the chunks; the chunks are appended as given, with no pad of their
// own added.
Bytes rmidFile(const std::vector<Bytes>& chunks) {
  Bytes body;
  putId(body, "RMID");
  for (const Bytes& chunk : chunks) body.insert(body.end(), chunk.begin(), chunk.end());
  Bytes out;
  putId(out, "RIFF");
  const auto size = static_cast<std::uint32_t>(body.size());
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(size >> (8 * i)));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

}  // namespace vk::writers
