// The WebSocket client that the gateway link keeps to the service: whole binary messages both
// ways, pings and pongs, on Boost.Beast (with OpenSSL for wss). Each socket owns one I/O thread
// that does every read and write of its stream; the gateway link's receive thread takes whole
// messages from it, and any thread may queue sends.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "shells/desktop/net/http.h"

namespace net {

class Socket {
 public:
  // The kind of an outgoing frame: the program queues binary messages; pings come from `ping`.
  enum class Kind : std::int32_t { Binary = 0, Ping = 1 };

  // What `receive` returns.
  static constexpr std::int32_t kBinary = 0;
  static constexpr std::int32_t kText = 1;
  static constexpr std::int32_t kPong = 2;
  static constexpr std::int32_t kClosed = 3;

  // Connects to a ws or wss URL and upgrades, each of resolving, connecting, the TLS handshake
  // and the upgrade within 20 s. Null on failure, with `error` saying why and `status` the
  // upgrade answer's HTTP status (0 when none came). Messages above `maxMessage` bytes end the
  // connection. Blocks the calling thread (never the main thread's job); `stop` aborts it.
  static std::shared_ptr<Socket> open(const std::string& url, const std::vector<Header>& headers,
                                      std::uint64_t maxMessage, std::string& error,
                                      std::int32_t& status);

  ~Socket();
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  // Queues one binary message; any thread. Dropped once the socket has stopped.
  void send(const void* data, std::size_t size);
  void queue(Kind kind, const void* data, std::size_t size);

  // Stops the socket: what is still queued is never sent, `receive` returns `kClosed`, and the
  // connection is closed without a close frame. Returns at once; a second call does nothing.
  void close();
  // As `close`, then waits for the I/O thread to end.
  void finish();

  // Queues a ping; its pong comes back from `receive` as `kPong`. True: this socket pings.
  bool ping();

  // Blocks until the next whole message (`kBinary` or `kText`, its bytes in `out`), a pong, or
  // the end (`kClosed`, `out` then means nothing). One thread at a time calls it.
  std::int32_t receive(std::vector<std::uint8_t>& out);

  // Marks the socket stopped, wakes `receive` and has the I/O thread close the TCP socket. Any
  // thread, any number of times; it never touches the stream itself.
  void shut();

  struct Io;  // the stream, its I/O context and thread; only socket.cpp sees inside

 private:
  struct Arrival {
    std::int32_t code = kClosed;
    std::vector<std::uint8_t> bytes;
  };

  std::mutex lock;  // guards `outgoing`, `stopped`, `arrivals` and `ended`
  std::condition_variable wake;
  std::deque<std::pair<Kind, std::vector<std::uint8_t>>> outgoing;
  std::uint8_t stopped = 0;
  std::deque<Arrival> arrivals;  // messages and pongs the I/O thread read, oldest first
  std::uint8_t ended = 0;        // the read side has ended
  std::unique_ptr<Io> io;

  Socket();
  friend struct Io;
};

// Shuts every live socket, those still opening included, so that no thread of the layer stays
// blocked on one. `net::stop` calls it before joining the layer's threads.
void shutSockets();

}  // namespace net
