/*
 * Connects a test to a match service over a WebSocket and reads it on a thread of its own. open
 * connects, then starts read(), which queues each binary record under lock_ and wakes wait();
 * close finishes the socket, joins the reader and marks the link ended. Records leave the queue
 * only through take, on the caller's thread, and send writes straight to the socket.
 */
#include "tests/support/match_link.h"

#include <chrono>
#include <utility>

#include "shells/desktop/net/socket.h"

namespace fixtures {

MatchLink::~MatchLink() {
  close();
}

bool MatchLink::open(const std::string& url, std::string& error) {
  // Closing first joins any previous reader before socket_ is replaced.
  close();
  std::int32_t status = 0;
  socket_ = net::Socket::open(url, {}, kMaxRecord, error, status);
  if (!socket_) return false;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Cleared before the reader starts, so no record from an earlier connection is left and live()
    // turns true.
    waiting_.clear();
    ended_ = false;
  }
  reader_ = std::thread([this] { read(); });
  return true;
}

void MatchLink::close() {
  if (socket_) socket_->finish();  // its `receive` then gives `kClosed`, ending the reader
  // The join must follow finish, or it would wait forever; the socket is dropped only after the
  // reader, which uses it, has stopped.
  if (reader_.joinable()) reader_.join();
  socket_.reset();
  std::lock_guard<std::mutex> hold(lock_);
  ended_ = true;
}

bool MatchLink::live() const {
  std::lock_guard<std::mutex> hold(lock_);
  return !ended_;
}

void MatchLink::read() {
  Record bytes;
  for (;;) {
    const std::int32_t code = socket_->receive(bytes);
    if (code == net::Socket::kClosed) break;
    if (code != net::Socket::kBinary) continue;  // the service speaks only in binary records
    std::lock_guard<std::mutex> hold(lock_);
    waiting_.push_back(std::move(bytes));
    // Gives the moved-from vector a known empty state before the next receive.
    bytes = {};
    woken_.notify_all();
  }
  std::lock_guard<std::mutex> hold(lock_);
  ended_ = true;
  woken_.notify_all();
}

bool MatchLink::wait(double seconds) {
  std::unique_lock<std::mutex> hold(lock_);
  // The predicate guards against spurious wakeups; the result is true whenever records are
  // waiting, even after the connection has ended.
  woken_.wait_for(hold, std::chrono::duration<double>(seconds),
                  [this] { return !waiting_.empty() || ended_; });
  return !waiting_.empty();
}

bool MatchLink::take(Record& record) {
  std::lock_guard<std::mutex> hold(lock_);
  if (waiting_.empty()) return false;
  record = std::move(waiting_.front());
  waiting_.pop_front();
  return true;
}

void MatchLink::send(const std::uint8_t* bytes, std::uint64_t size) {
  if (!socket_ || size == 0) return;
  // watch sees the record before it is sent, and `sent` counts only records that reached the
  // socket call.
  if (watch) watch(Record(bytes, bytes + size), true);
  socket_->send(bytes, size);
  ++sent;
}

}  // namespace fixtures
