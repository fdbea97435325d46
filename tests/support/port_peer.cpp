// The loopback client of the local directing port.
#include "tests/support/port_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <random>

namespace fixtures {

// Connects at once. A failed connect closes the socket and sets `s` to -1, so a test can check `s`
// to see whether anything was listening.
Peer::Peer(int port, int timeoutSeconds) {
  s = ::socket(AF_INET, SOCK_STREAM, 0);
  // SO_RCVTIMEO makes each recv below return -1 after the timeout instead of blocking; that is how
  // read, reply and closedByScreen give up.
  timeval tv{timeoutSeconds, 0};
  ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) leave();
}

Peer::~Peer() {
  leave();
}

void Peer::leave() {
  if (s >= 0) ::close(s);
  s = -1;
}

void Peer::send(const Bytes& bytes) const {
  for (std::size_t at = 0; at < bytes.size();) {
    // MSG_NOSIGNAL turns a send on a connection the screen closed into an error return rather than
    // a SIGPIPE that ends the test process. The loop resends the rest after a partial send and
    // stops quietly on an error.
    const ssize_t n = ::send(s, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
    if (n <= 0) return;
    at += static_cast<std::size_t>(n);
  }
}

Bytes Peer::read(std::size_t n) const {
  Bytes out(n);
  std::size_t at = 0;
  while (at < n) {
    // recv gives 0 when the screen closed and -1 on the timeout. Either stops the loop, and the
    // buffer shrinks to what came.
    const ssize_t got = ::recv(s, out.data() + at, n - at, 0);
    if (got <= 0) break;
    at += static_cast<std::size_t>(got);
  }
  out.resize(at);
  return out;
}

Bytes Peer::reply() const {
  const Bytes head = read(4);
  if (head.size() < 4) return {};
  // The length is little-endian, so bytes 05 00 00 00 read 5 more. The top byte is widened to
  // size_t first, because as an int a top byte of 128 or more would not fit after the shift.
  return read(head[0] | head[1] << 8 | head[2] << 16 | std::size_t{head[3]} << 24);
}

bool Peer::closedByScreen() const {
  std::uint8_t b;
  // Waits for a byte, end of stream or the timeout. Only end of stream gives 0, and a byte that
  // does come is consumed.
  return ::recv(s, &b, 1, 0) == 0;
}

Bytes frame(const Bytes& payload) {
  const auto n = static_cast<std::uint32_t>(payload.size());
  Bytes out(4 + payload.size());
  // Little-endian: a 300-byte payload gets the prefix 2C 01 00 00.
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(n >> (8 * i));
  std::copy(payload.begin(), payload.end(), out.begin() + 4);
  return out;
}

std::int32_t answer(const Bytes& reply) {
  if (reply.size() != 8 || reply[0] != 'V' || reply[1] != 'K' || reply[2] != 'A' ||
      reply[3] != '1') {
    return -12345;
  }
  return static_cast<std::int32_t>(reply[4] | reply[5] << 8 | reply[6] << 16 |
                                   std::uint32_t{reply[7]} << 24);
}

int freePort() {
  static std::mt19937 pick(static_cast<unsigned>(::getpid()) * 2654435761u);
  for (;;) {
    // Ports run from 20000 to 59999. A port counts as free when a bind on loopback succeeds, and
    // the socket is closed at once so the caller can take the port.
    const int port = 20000 + static_cast<int>(pick() % 40000);
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    const bool free = ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    if (free) return port;
  }
}

}  // namespace fixtures
