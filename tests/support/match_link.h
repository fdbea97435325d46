// A test transport for a match: carries one screen's match records over a WebSocket
// (`net::Socket`) to a match service, such as the service double's "/match" path. A thread of
// its own reads the socket; the records it read reach the session only in `pump`, on the
// calling thread, which also sends what the session's outbox holds. Sockets open only while
// the network layer runs (`net::start`). The program itself has no such transport.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace net {
class Socket;
}

namespace fixtures {

class MatchLink {
 public:
  // The largest record the service may send: a welcome with 32 members of long names.
  static constexpr std::uint64_t kMaxRecord = 1 << 16;
  // Room for any one record of the session's outbox.
  static constexpr std::uint64_t kOutRoom = 4096;

  using Record = std::vector<std::uint8_t>;

  // Each record as it passes, for tests that follow the exchange: `sent` is true for what the
  // session sent. Called on the thread that runs `pump`.
  std::function<void(const Record& record, bool sent)> watch;

  std::uint64_t arrived = 0;  // records handed to the session
  std::uint64_t refused = 0;  // of them, those it did not take
  std::uint64_t sent = 0;

  MatchLink() = default;
  ~MatchLink();
  MatchLink(const MatchLink&) = delete;
  MatchLink& operator=(const MatchLink&) = delete;

  // Connects to a ws:// URL; false, with `error` saying why, when it cannot.
  bool open(const std::string& url, std::string& error);
  // Ends the connection; what was not yet sent is lost. A second call does nothing.
  void close();

  // True while the socket is open and the service has not closed it.
  bool live() const;

  // Hands every record that arrived to `session.received` in the order it arrived, then sends
  // every record of the session's outbox (`session.outgoing`); gives the records handed over.
  // Any type with the session's `received(const u8*, u64)` and `outgoing(u8*, u64)` will do.
  template <class Session>
  std::uint64_t pump(Session& session) {
    std::uint64_t handed = 0;
    Record record;
    while (take(record)) {
      if (watch) watch(record, false);
      ++arrived;
      ++handed;
      if (!session.received(record.data(), record.size())) ++refused;
    }
    std::uint8_t out[kOutRoom];
    for (;;) {
      const std::uint64_t n = session.outgoing(out, sizeof out);
      if (n == 0) break;
      send(out, n);
    }
    return handed;
  }

  // Blocks until a record is waiting, the connection ends or `seconds` pass; true when a
  // record is waiting.
  bool wait(double seconds);
  // The next record that arrived, or false when none is waiting.
  bool take(Record& record);
  // Sends one record as a binary message.
  void send(const std::uint8_t* bytes, std::uint64_t size);

 private:
  std::shared_ptr<net::Socket> socket_;
  std::thread reader_;
  mutable std::mutex lock_;  // guards `waiting_` and `ended_`
  std::condition_variable woken_;
  std::deque<Record> waiting_;
  bool ended_ = true;

  void read();
};

}  // namespace fixtures
