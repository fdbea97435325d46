// The inbound queue of every record that reaches the screen from outside, and the local
// directing port that feeds it: an accept thread and one reader thread a connection post
// framed records; the frame loop takes them and answers on the connection they came on. The
// gateway link posts into the same queue on a connection of its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shells/desktop/midi/peer.h"

namespace zoket {

struct Link {
  static constexpr std::uint32_t kMaxFrame = 31457280;               // 30 MiB of payload
  static constexpr std::size_t kMaxWaiting = std::size_t{64} << 20;  // port bytes in the queue
  // One connection's share of the cap; a single frame larger than it may still complete.
  static constexpr std::size_t kMaxHeld = kMaxWaiting / 4;
  // What each queued frame costs against the cap beyond its payload: its entry in the queue,
  // so a flood of empty frames slows its own peer and nothing else.
  static constexpr std::size_t kEntryBytes = 64;
  // Answers a peer has not read; past this its connection is closed.
  static constexpr std::size_t kMaxUnsent = std::size_t{64} << 20;
  static constexpr int kMaxConnections = 16;
  static constexpr int kBacklog = 4;
  // A connection silent this long on a started frame is closed, and one this long without a
  // whole frame gives its slot to a newcomer when all are taken.
  static constexpr std::int64_t kIdleMilliseconds = 10000;
  static constexpr std::size_t kMaxPiece = std::size_t{1} << 16;  // one read

  // The port's framing: a u32 little-endian length, then that many bytes. Fed any bytes in
  // any pieces; a length over `kMaxFrame` breaks the stream.
  struct Framer {
    std::uint8_t head[4] = {};
    unsigned headHave = 0;
    bool inFrame = false;  // the head is whole; `body` is filling
    bool broken = false;
    std::uint32_t length = 0;  // the frame under way's payload, as its head says
    // What has arrived of it: grown as bytes come, never to the stated length at once, so a
    // head alone costs nothing.
    std::vector<std::uint8_t> body;

    // Takes bytes from the front of `bytes` (at most `budget` of them into a body), up to
    // and including the end of one frame; returns how many it took. `whole` is set when a
    // frame ended, its payload moved into `frame`. Takes nothing once broken.
    std::size_t feed(const std::uint8_t* bytes, std::size_t count, std::size_t budget,
                     std::vector<std::uint8_t>& frame, bool& whole);
    bool started() const { return headHave > 0; }
  };

  // Also the peer the MIDI bridge answers and keeps its listeners by.
  struct Connection final : midi::Peer {
    int socket = -1;  // -1 for the gateway's connection
    // Set for the gateway's connection: sends one reply as one message, unframed.
    std::function<void(const std::uint8_t*, std::size_t)> send;
    mutable std::mutex mutex;  // guards `opened`, the answers waiting and the wake
    std::uint8_t opened = 1;
    std::uint8_t overflowed = 0;  // closed for answers left unread
    // Framed answers not yet sent, from `sent` on; the connection's thread sends them.
    std::vector<std::uint8_t> unsent;
    std::size_t sent = 0;
    int wake = -1;         // an eventfd that wakes the connection's thread
    std::size_t held = 0;  // its bytes against the port's cap, under the link's lock

    bool local() const override { return !send; }  // only the gateway's has `send`
    bool open() const override {
      std::lock_guard<std::mutex> lock(mutex);
      return opened == 1;
    }
    void reply(const void* bytes, std::uint64_t length) override {
      Link::reply(*this, static_cast<const std::uint8_t*>(bytes), static_cast<std::size_t>(length));
    }
    // Answers queued and not yet sent.
    std::size_t waitingToSend() const {
      std::lock_guard<std::mutex> lock(mutex);
      return unsent.size() - sent;
    }
  };

  struct Message {
    std::shared_ptr<Connection> connection;
    std::vector<std::uint8_t> bytes;
    std::size_t counted = 0;  // bytes held against the port's cap
  };

  // The service's clock minus this computer's, in seconds, stored by the gateway link.
  std::atomic<double> serverOffset{0};

  Link() = default;
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;
  // Stops listening, wakes and joins every thread.
  ~Link();

  // "host:port" or a port alone (host 127.0.0.1); dotted IPv4 hosts only. Prints the
  // "listening on" line on success.
  bool listen(const std::string& address);
  // Queues a message made elsewhere, moving it in.
  void post(Message& message);
  // Moves the oldest message out; false when none waits.
  bool next(Message& out);
  // Queues a reply frame on the connection (one buffer, head and body) for its thread to
  // send, and returns at once; dropped when the peer is gone. A connection whose unsent
  // answers would pass `kMaxUnsent` is closed and its queued input dropped.
  static void reply(Connection& connection, const std::uint8_t* bytes, std::size_t length);
  // "VKA1" and the value.
  static void acknowledge(Connection& connection, std::int32_t value);
  // Stops listening and closes every connection; messages already queued stay.
  void close();

  int port() const { return boundPort; }
  // The port's bytes held against the cap now, and the most ever held.
  std::size_t heldNow();
  std::size_t heldMost();

 private:
  struct Reader;
  void accepting();
  // Makes room for a newcomer when every slot is taken; false when none may go.
  bool reclaimIdle();
  void serve(Reader& reader);
  // Moves what has arrived into the framer and the queue as far as the cap allows; false
  // when it stopped for want of room.
  bool take(Reader& reader);
  // Takes every queued message of a connection out, releasing its bytes.
  void drop(const Connection& connection);

  std::mutex mutex;  // guards the queue, the counts and the starved readers
  std::deque<Message> queue;
  std::size_t waiting = 0;
  std::size_t most = 0;
  std::vector<std::shared_ptr<Connection>> starved;  // woken when room is made

  int listener = -1;
  int boundPort = 0;
  std::atomic<bool> closing{false};
  std::thread acceptor;
  std::mutex readersMutex;  // guards the readers and the live count
  struct Reader {
    std::shared_ptr<Connection> connection;
    std::thread thread;
    std::atomic<bool> done{false};
    std::atomic<bool> evicted{false};  // closed to free its slot; no longer live
    // Milliseconds on the steady clock: the last whole frame (or the start), and the last
    // byte that moved a started frame on.
    std::atomic<std::int64_t> lastFrame{0};
    std::int64_t lastProgress = 0;
    Framer framer;
    std::vector<std::uint8_t> pending;  // arrived, not yet framed
    std::size_t pendingAt = 0;
  };
  std::list<Reader> readers;
  int live = 0;
};

}  // namespace zoket
