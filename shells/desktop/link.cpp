// The local directing port on POSIX sockets and the queue it shares with the gateway link.
#include "shells/desktop/link.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace zoket {

namespace {

// Reads exactly `length` bytes; false on end of stream or an error.
bool readAll(int socket, std::uint8_t* into, std::size_t length) {
  while (length > 0) {
    const std::size_t piece = length < Link::kMaxPiece ? length : Link::kMaxPiece;
    const ssize_t n = ::recv(socket, into, piece, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    into += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

bool sendAll(int socket, const std::uint8_t* bytes, std::size_t length) {
  while (length > 0) {
    const std::size_t piece = length < Link::kMaxPiece ? length : Link::kMaxPiece;
    const ssize_t n = ::send(socket, bytes, piece, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

bool loopback(const in_addr& address) {
  return (ntohl(address.s_addr) >> 24) == 127;
}

}  // namespace

Link::~Link() {
  close();
}

bool Link::listen(const std::string& address) {
  if (listener >= 0) return false;
  const std::size_t colon = address.rfind(':');
  const std::string host = colon == std::string::npos ? "127.0.0.1" : address.substr(0, colon);
  const std::string portText = colon == std::string::npos ? address : address.substr(colon + 1);
  long port = 0;
  for (char c : portText) {
    if (c < '0' || c > '9' || port > 65535) break;
    port = port * 10 + (c - '0');
  }
  sockaddr_in where{};
  where.sin_family = AF_INET;
  if (port <= 0 || port > 65535 || ::inet_pton(AF_INET, host.c_str(), &where.sin_addr) != 1) {
    return false;
  }
  where.sin_port = htons(static_cast<std::uint16_t>(port));
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  // A restart binds at once; a second live listener is refused by the system all the same.
  const int on = 1;
  ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (::bind(s, reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0 ||
      ::listen(s, kBacklog) != 0) {
    ::close(s);
    return false;
  }
  try {
    closing = false;
    listener = s;
    acceptor = std::thread([this] { accepting(); });
  } catch (const std::system_error&) {
    listener = -1;
    ::close(s);
    return false;
  }
  boundPort = static_cast<int>(port);
  std::printf("listening on %s:%d\n", host.c_str(), boundPort);
  std::fflush(stdout);
  if (!loopback(where.sin_addr)) {
    std::fprintf(stderr,
                 "listening beyond this computer: anyone who reaches %s:%d can direct this "
                 "screen\n",
                 host.c_str(), boundPort);
  }
  return true;
}

void Link::accepting() {
  while (!closing) {
    const int s = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (s < 0) {
      if (closing) break;
      if (errno == EINTR) continue;
      // Out of descriptors and the like: try again a little later rather than spin.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    std::lock_guard<std::mutex> lock(readersMutex);
    // Readers that ended are joined here, so threads never pile up.
    for (auto r = readers.begin(); r != readers.end();) {
      if (r->done) {
        r->thread.join();
        r = readers.erase(r);
      } else {
        ++r;
      }
    }
    if (live >= kMaxConnections || closing) {
      ::close(s);
      continue;
    }
    auto connection = std::make_shared<Connection>();
    connection->socket = s;
    Reader& reader = readers.emplace_back();
    reader.connection = connection;
    try {
      reader.thread = std::thread([this, connection] { read(connection); });
      ++live;
    } catch (const std::system_error&) {
      readers.pop_back();
      ::close(s);
    }
  }
}

bool Link::reserve(std::size_t bytes) {
  std::unique_lock<std::mutex> lock(mutex);
  room.wait(lock, [&] { return closing || waiting == 0 || waiting + bytes <= kMaxWaiting; });
  if (closing) return false;
  waiting += bytes;
  return true;
}

void Link::release(std::size_t bytes) {
  waiting -= bytes < waiting ? bytes : waiting;
  room.notify_all();
}

void Link::read(std::shared_ptr<Connection> connection) {
  const int s = connection->socket;
  for (;;) {
    std::uint8_t head[4];
    if (!readAll(s, head, 4)) break;
    const std::uint32_t n =
        static_cast<std::uint32_t>(head[0]) | static_cast<std::uint32_t>(head[1]) << 8 |
        static_cast<std::uint32_t>(head[2]) << 16 | static_cast<std::uint32_t>(head[3]) << 24;
    if (n > kMaxFrame) break;
    // The frame is counted against the cap before it is allocated; a reader over the cap
    // waits without reading, so its peer is slowed rather than the screen filled.
    if (!reserve(n)) break;
    Message m;
    m.connection = connection;
    m.counted = n;
    m.bytes.resize(n);
    if (!readAll(s, m.bytes.data(), n)) {
      std::lock_guard<std::mutex> lock(mutex);
      release(n);
      break;
    }
    std::lock_guard<std::mutex> lock(mutex);
    queue.push_back(std::move(m));
  }
  {
    std::lock_guard<std::mutex> lock(connection->mutex);
    connection->opened = 0;
    ::close(connection->socket);
    connection->socket = -1;
  }
  std::lock_guard<std::mutex> lock(readersMutex);
  --live;
  for (Reader& r : readers) {
    if (r.connection == connection) r.done = true;
  }
}

void Link::post(Message& message) {
  Message m;
  m.connection = std::move(message.connection);
  m.bytes = std::move(message.bytes);
  message = Message();
  std::lock_guard<std::mutex> lock(mutex);
  queue.push_back(std::move(m));
}

bool Link::next(Message& out) {
  std::lock_guard<std::mutex> lock(mutex);
  if (queue.empty()) return false;
  out = std::move(queue.front());
  queue.pop_front();
  release(out.counted);
  out.counted = 0;
  return true;
}

void Link::reply(Connection& connection, const std::uint8_t* bytes, std::size_t length) {
  std::lock_guard<std::mutex> lock(connection.mutex);
  if (connection.opened != 1) return;
  if (connection.send) {
    connection.send(bytes, length);
    return;
  }
  const std::uint32_t n = static_cast<std::uint32_t>(length);
  const std::uint8_t head[4] = {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                                static_cast<std::uint8_t>(n >> 16),
                                static_cast<std::uint8_t>(n >> 24)};
  if (!sendAll(connection.socket, head, 4) || !sendAll(connection.socket, bytes, length)) {
    connection.opened = 0;
  }
}

void Link::acknowledge(Connection& connection, std::int32_t value) {
  const std::uint32_t v = static_cast<std::uint32_t>(value);
  const std::uint8_t bytes[8] = {'V',
                                 'K',
                                 'A',
                                 '1',
                                 static_cast<std::uint8_t>(v),
                                 static_cast<std::uint8_t>(v >> 8),
                                 static_cast<std::uint8_t>(v >> 16),
                                 static_cast<std::uint8_t>(v >> 24)};
  reply(connection, bytes, sizeof bytes);
}

void Link::close() {
  if (listener < 0) return;
  closing = true;
  ::shutdown(listener, SHUT_RDWR);  // wakes the accept thread
  if (acceptor.joinable()) acceptor.join();
  ::close(listener);
  listener = -1;
  {
    std::lock_guard<std::mutex> lock(mutex);
    room.notify_all();
  }
  std::list<Reader> ending;
  {
    std::lock_guard<std::mutex> lock(readersMutex);
    for (Reader& r : readers) {
      std::lock_guard<std::mutex> hold(r.connection->mutex);
      if (r.connection->opened == 1) ::shutdown(r.connection->socket, SHUT_RDWR);
    }
    ending.splice(ending.end(), readers);
  }
  for (Reader& r : ending) {
    if (r.thread.joinable()) r.thread.join();
  }
}

}  // namespace zoket
