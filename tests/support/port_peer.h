// A client of a screen's local directing port on loopback: it frames records, sends them and
// reads their "VKA1" answers. Used by the port's own tests and by those of the running
// program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fixtures {

using Bytes = std::vector<std::uint8_t>;

// A connection to 127.0.0.1:port; `s` is -1 when it could not connect. Reads give up after
// `timeoutSeconds`, so a missing answer fails rather than hangs. The default is as long as a
// screenshot run of the program is given: an answer may wait for a first frame drawn on
// software OpenGL on a busy machine.
struct Peer {
  int s = -1;

  explicit Peer(int port, int timeoutSeconds = 240);
  ~Peer();
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  void leave();
  void send(const Bytes& bytes) const;
  // Exactly n bytes, or fewer when the screen closed the connection or went quiet.
  Bytes read(std::size_t n) const;
  // One reply frame's payload; nothing when no whole length came.
  Bytes reply() const;
  // True when the screen closed the connection (end of stream, nothing more to read).
  bool closedByScreen() const;
};

// A loopback port nothing listens on now, picked at random so that test programs run side by
// side rarely reach for the same one.
int freePort();

// The payload behind its u32 little-endian length.
Bytes frame(const Bytes& payload);

// The result of a "VKA1" answer's payload; -12345 when it is no such answer.
std::int32_t answer(const Bytes& reply);

}  // namespace fixtures
