// The inbound queue of every record that reaches the screen from outside, and the local
// directing port that feeds it: an accept thread and one reader thread a connection post
// framed records; the frame loop takes them and answers on the connection they came on. The
// gateway link posts into the same queue on a connection of its own.
#pragma once

#include <atomic>
#include <condition_variable>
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
  static constexpr int kMaxConnections = 16;
  static constexpr int kBacklog = 4;
  static constexpr std::size_t kMaxPiece = std::size_t{1} << 30;  // one read or send

  // Also the peer the MIDI bridge answers and keeps its listeners by.
  struct Connection final : midi::Peer {
    int socket = -1;  // -1 for the gateway's connection
    // Set for the gateway's connection: sends one reply as one message, unframed.
    std::function<void(const std::uint8_t*, std::size_t)> send;
    mutable std::mutex mutex;  // guards writes and `opened`
    std::uint8_t opened = 1;

    bool local() const override { return !send; }  // only the gateway's has `send`
    bool open() const override {
      std::lock_guard<std::mutex> lock(mutex);
      return opened == 1;
    }
    void reply(const void* bytes, std::uint64_t length) override {
      Link::reply(*this, static_cast<const std::uint8_t*>(bytes), static_cast<std::size_t>(length));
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
  // A reply frame on the connection; dropped when the peer is gone.
  static void reply(Connection& connection, const std::uint8_t* bytes, std::size_t length);
  // "VKA1" and the value.
  static void acknowledge(Connection& connection, std::int32_t value);
  // Stops listening and closes every connection; messages already queued stay.
  void close();

  int port() const { return boundPort; }

 private:
  void accepting();
  void read(std::shared_ptr<Connection> connection);
  // The reader's wait for room under the cap; false once the link closes.
  bool reserve(std::size_t bytes);
  void release(std::size_t bytes);

  std::mutex mutex;  // guards the queue and the waiting count
  std::condition_variable room;
  std::deque<Message> queue;
  std::size_t waiting = 0;

  int listener = -1;
  int boundPort = 0;
  std::atomic<bool> closing{false};
  std::thread acceptor;
  std::mutex readersMutex;  // guards the readers and the live count
  struct Reader {
    std::shared_ptr<Connection> connection;
    std::thread thread;
    std::atomic<bool> done{false};
  };
  std::list<Reader> readers;
  int live = 0;
};

}  // namespace zoket
