// The connection a record came on, as the MIDI bridge needs it: whether it is a local
// directing-port connection or the gateway link, whether replies can still go out, and the
// reply itself. The shell's connections implement it; the bridge keeps only weak references
// to the ones that asked to listen.
#pragma once

#include <cstdint>

namespace zoket::midi {

struct Peer {
  virtual ~Peer() = default;
  // A connection of the local directing port (it has a socket); false for the gateway link.
  virtual bool local() const = 0;
  // True while replies can go out.
  virtual bool open() const = 0;
  // Sends the bytes as one reply, under the connection's lock; nothing on a closed one.
  virtual void reply(const void* bytes, std::uint64_t length) = 0;
};

// Replies "VKA1" and the result as u32 little-endian.
inline void acknowledge(Peer& peer, std::int32_t result) {
  const auto r = static_cast<std::uint32_t>(result);
  const unsigned char bytes[8] = {'V',
                                  'K',
                                  'A',
                                  '1',
                                  static_cast<unsigned char>(r),
                                  static_cast<unsigned char>(r >> 8),
                                  static_cast<unsigned char>(r >> 16),
                                  static_cast<unsigned char>(r >> 24)};
  peer.reply(bytes, sizeof bytes);
}

}  // namespace zoket::midi
