// The local directing port on POSIX sockets and the queue it shares with the gateway link.
// Each connection has one thread that both reads and writes, on a non-blocking socket: the
// frame loop only appends answers and wakes it, so no peer, however slow, can hold the loop.
#include "shells/desktop/link.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace zoket {

namespace {

std::int64_t nowMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool loopback(const in_addr& address) {
  return (ntohl(address.s_addr) >> 24) == 127;
}

void wakeUp(int wake) {
  if (wake < 0) return;
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(wake, &one, sizeof one);
}

}  // namespace

std::size_t Link::Framer::feed(const std::uint8_t* bytes, std::size_t count, std::size_t budget,
                               std::vector<std::uint8_t>& frame, bool& whole) {
  whole = false;
  std::size_t used = 0;
  if (broken) return 0;
  while (!inFrame && used < count) {
    head[headHave++] = bytes[used++];
    if (headHave < 4) continue;
    const std::uint32_t n =
        static_cast<std::uint32_t>(head[0]) | static_cast<std::uint32_t>(head[1]) << 8 |
        static_cast<std::uint32_t>(head[2]) << 16 | static_cast<std::uint32_t>(head[3]) << 24;
    if (n > kMaxFrame) {
      broken = true;
      return used;
    }
    inFrame = true;
    length = n;
    body.clear();
  }
  if (!inFrame) return used;
  const std::size_t take = std::min({count - used, length - body.size(), budget});
  if (body.capacity() < body.size() + take) {
    body.reserve(std::min<std::size_t>(length, std::max(body.size() * 2, body.size() + take)));
  }
  body.insert(body.end(), bytes + used, bytes + used + take);
  used += take;
  if (body.size() == length) {
    frame = std::move(body);
    body = {};
    length = 0;
    headHave = 0;
    inFrame = false;
    whole = true;
  }
  return used;
}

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

bool Link::reclaimIdle() {
  // Under `readersMutex`. Only a connection that has gone the whole idle time without a
  // frame may go; an active tool is never dropped for another.
  const std::int64_t now = nowMilliseconds();
  Reader* oldest = nullptr;
  for (Reader& r : readers) {
    if (r.done || r.evicted) continue;
    if (oldest == nullptr || r.lastFrame < oldest->lastFrame) oldest = &r;
  }
  if (oldest == nullptr || now - oldest->lastFrame <= kIdleMilliseconds) return false;
  oldest->evicted = true;
  --live;
  std::lock_guard<std::mutex> lock(oldest->connection->mutex);
  wakeUp(oldest->connection->wake);
  return true;
}

void Link::accepting() {
  while (!closing) {
    const int s = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (s < 0) {
      if (closing) break;
      if (errno == EINTR) continue;
      // Out of descriptors and the like: try again a little later rather than spin.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    // Each answer goes out in one write; without this its last segment would wait for the
    // peer's delayed acknowledgement, some 40 ms a round trip.
    const int on = 1;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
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
    if (closing || (live >= kMaxConnections && !reclaimIdle())) {
      ::close(s);
      continue;
    }
    auto connection = std::make_shared<Connection>();
    connection->socket = s;
    connection->wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (connection->wake < 0) {
      ::close(s);
      continue;
    }
    Reader& reader = readers.emplace_back();
    reader.connection = connection;
    reader.lastFrame = nowMilliseconds();
    try {
      reader.thread = std::thread([this, &reader] { serve(reader); });
      ++live;
    } catch (const std::system_error&) {
      ::close(connection->wake);
      readers.pop_back();
      ::close(s);
    }
  }
}

bool Link::take(Reader& reader) {
  Connection& c = *reader.connection;
  while (reader.pendingAt < reader.pending.size() && !reader.framer.broken) {
    const std::uint8_t* from = reader.pending.data() + reader.pendingAt;
    const std::size_t length = reader.pending.size() - reader.pendingAt;
    std::size_t budget = 0;
    {
      std::lock_guard<std::mutex> lock(mutex);
      // A connection may hold a quarter of the cap, or one whole frame of its own when that
      // is larger; all together never more than the cap.
      const std::size_t frameCost =
          reader.framer.inFrame ? kEntryBytes + reader.framer.length : kEntryBytes;
      const std::size_t own = std::max(kMaxHeld, frameCost);
      const std::size_t ownRoom = c.held < own ? own - c.held : 0;
      const std::size_t allRoom = waiting < kMaxWaiting ? kMaxWaiting - waiting : 0;
      budget = std::min(ownRoom, allRoom);
      // A frame's entry is counted when its head begins, so it needs that much room first.
      if (!reader.framer.inFrame && budget < kEntryBytes) budget = 0;
      if (budget == 0) {
        starved.push_back(reader.connection);
        return false;
      }
      if (!reader.framer.started()) {
        c.held += kEntryBytes;
        waiting += kEntryBytes;
        budget -= kEntryBytes;
      }
      most = std::max(most, waiting);
    }
    std::vector<std::uint8_t> frame;
    bool whole = false;
    const std::size_t before = reader.framer.body.size();
    const std::size_t used = reader.framer.feed(from, length, budget, frame, whole);
    reader.pendingAt += used;
    const std::size_t bodyBytes =
        whole ? frame.size() - before : reader.framer.body.size() - before;
    std::lock_guard<std::mutex> lock(mutex);
    c.held += bodyBytes;
    waiting += bodyBytes;
    most = std::max(most, waiting);
    if (reader.framer.broken) {
      // The entry counted for the head that broke the stream.
      c.held -= kEntryBytes;
      waiting -= kEntryBytes;
    }
    if (whole) {
      Message m;
      m.connection = reader.connection;
      m.counted = kEntryBytes + frame.size();
      m.bytes = std::move(frame);
      queue.push_back(std::move(m));
      reader.lastFrame = nowMilliseconds();
    }
  }
  if (reader.pendingAt == reader.pending.size()) {
    reader.pending.clear();
    reader.pendingAt = 0;
  }
  return true;
}

void Link::drop(const Connection& connection) {
  std::lock_guard<std::mutex> lock(mutex);
  for (auto m = queue.begin(); m != queue.end();) {
    if (m->connection.get() == &connection) {
      waiting -= m->counted;
      m->connection->held -= m->counted;
      m = queue.erase(m);
    } else {
      ++m;
    }
  }
}

void Link::serve(Reader& reader) {
  Connection& c = *reader.connection;
  const int s = c.socket;
  std::vector<std::uint8_t> piece(kMaxPiece);
  reader.lastProgress = nowMilliseconds();
  bool ended = false;  // the peer's side is finished or broken
  while (!closing && !reader.evicted && !ended && !reader.framer.broken) {
    const bool room = take(reader);
    bool overflowed = false, writing = false;
    {
      std::lock_guard<std::mutex> lock(c.mutex);
      overflowed = c.overflowed != 0 || c.opened != 1;
      writing = c.sent < c.unsent.size();
    }
    if (overflowed) break;
    const std::int64_t now = nowMilliseconds();
    // Waiting for room is not the peer's fault; only a started frame the peer leaves
    // unfinished is.
    if (!room || !reader.framer.started()) reader.lastProgress = now;
    if (now - reader.lastProgress > kIdleMilliseconds) break;

    pollfd ends[2] = {{s, 0, 0}, {c.wake, POLLIN, 0}};
    if (room && reader.pending.empty()) ends[0].events |= POLLIN;
    if (writing) ends[0].events |= POLLOUT;
    // Neither reading nor writing: the socket is left out, or a peer that hung up while its
    // bytes wait for room would wake the poll at once, over and over.
    if (ends[0].events == 0) ends[0].fd = -1;
    // Without room the reader looks again now and then as well as when woken.
    const int timeout = room ? 1000 : 100;
    if (::poll(ends, 2, timeout) < 0 && errno != EINTR) break;
    if (ends[1].revents & POLLIN) {
      std::uint64_t count = 0;
      [[maybe_unused]] const ssize_t n = ::read(c.wake, &count, sizeof count);
    }
    if (ends[0].revents & (POLLERR | POLLNVAL)) break;
    if (ends[0].revents & POLLOUT) {
      std::lock_guard<std::mutex> lock(c.mutex);
      const ssize_t n = ::send(s, c.unsent.data() + c.sent, c.unsent.size() - c.sent, MSG_NOSIGNAL);
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) break;
      if (n > 0) c.sent += static_cast<std::size_t>(n);
      if (c.sent == c.unsent.size()) {
        c.unsent.clear();
        c.sent = 0;
      } else if (c.sent > (std::size_t{1} << 20) && c.sent * 2 > c.unsent.size()) {
        c.unsent.erase(c.unsent.begin(), c.unsent.begin() + static_cast<std::ptrdiff_t>(c.sent));
        c.sent = 0;
      }
    }
    if ((ends[0].events & POLLIN) != 0 && (ends[0].revents & (POLLIN | POLLHUP)) != 0) {
      const ssize_t n = ::recv(s, piece.data(), piece.size(), 0);
      if (n == 0) {
        ended = true;
      } else if (n < 0) {
        ended = errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
      } else {
        reader.pending.assign(piece.data(), piece.data() + n);
        reader.pendingAt = 0;
        reader.lastProgress = nowMilliseconds();
      }
    }
  }
  bool overflowed = false;
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    overflowed = c.overflowed != 0;
    c.opened = 0;
    ::close(c.socket);
    c.socket = -1;
    ::close(c.wake);
    c.wake = -1;
    c.unsent = {};
    c.sent = 0;
  }
  {
    // The bytes of a frame left unfinished go back; a connection closed for unread answers
    // loses the input it had queued too.
    std::lock_guard<std::mutex> lock(mutex);
    if (reader.framer.started()) {
      const std::size_t partial = kEntryBytes + reader.framer.body.size();
      waiting -= std::min(waiting, partial);
      c.held -= std::min(c.held, partial);
    }
  }
  if (overflowed) drop(c);
  std::lock_guard<std::mutex> lock(readersMutex);
  if (!reader.evicted) --live;
  reader.done = true;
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
  waiting -= std::min(waiting, out.counted);
  if (out.connection) out.connection->held -= std::min(out.connection->held, out.counted);
  out.counted = 0;
  // Readers that stopped for room look again.
  for (const auto& c : starved) {
    std::lock_guard<std::mutex> hold(c->mutex);
    wakeUp(c->wake);
  }
  starved.clear();
  return true;
}

std::size_t Link::heldNow() {
  std::lock_guard<std::mutex> lock(mutex);
  return waiting;
}

std::size_t Link::heldMost() {
  std::lock_guard<std::mutex> lock(mutex);
  return most;
}

void Link::reply(Connection& connection, const std::uint8_t* bytes, std::size_t length) {
  std::lock_guard<std::mutex> lock(connection.mutex);
  if (connection.opened != 1) return;
  if (connection.send) {
    connection.send(bytes, length);
    return;
  }
  if (connection.unsent.size() - connection.sent + 4 + length > kMaxUnsent) {
    // A peer that does not read its answers is let go rather than held in memory.
    connection.opened = 0;
    connection.overflowed = 1;
    wakeUp(connection.wake);
    return;
  }
  const std::uint32_t n = static_cast<std::uint32_t>(length);
  const std::uint8_t head[4] = {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                                static_cast<std::uint8_t>(n >> 16),
                                static_cast<std::uint8_t>(n >> 24)};
  const bool idle = connection.unsent.size() == connection.sent;
  connection.unsent.insert(connection.unsent.end(), head, head + 4);
  connection.unsent.insert(connection.unsent.end(), bytes, bytes + length);
  if (idle) wakeUp(connection.wake);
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
  std::list<Reader> ending;
  {
    std::lock_guard<std::mutex> lock(readersMutex);
    for (Reader& r : readers) {
      std::lock_guard<std::mutex> hold(r.connection->mutex);
      wakeUp(r.connection->wake);
    }
    ending.splice(ending.end(), readers);
  }
  for (Reader& r : ending) {
    if (r.thread.joinable()) r.thread.join();
  }
  std::lock_guard<std::mutex> lock(mutex);
  starved.clear();
}

}  // namespace zoket
