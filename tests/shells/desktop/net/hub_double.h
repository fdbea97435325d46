// A stand-in for the shell's inbound hub, with its rules: one queue under a mutex, peers with a
// send function, a mutex and an open flag, replies only while a peer is open, and the service's
// clock offset exchanged atomically. The gateway link's tests drain it as the shell's frame
// would.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "shells/desktop/net/hub.h"

namespace net::testing {

class HubDouble : public Hub {
 public:
  struct Connection {
    Reply send;
    std::mutex lock;
    std::uint8_t open = 1;
  };
  struct Message {
    std::shared_ptr<Connection> connection;
    std::vector<std::uint8_t> bytes;
  };

  std::atomic<double> offset{0};
  std::atomic<int> offsets{0};  // how many times the offset was stored

  std::shared_ptr<void> connect(Reply send) override {
    auto c = std::make_shared<Connection>();
    c->send = std::move(send);
    return c;
  }

  void disconnect(const std::shared_ptr<void>& peer) override {
    auto c = std::static_pointer_cast<Connection>(peer);
    std::lock_guard<std::mutex> hold(c->lock);
    c->open = 0;
  }

  void post(const std::shared_ptr<void>& peer, std::vector<std::uint8_t> bytes) override {
    std::lock_guard<std::mutex> hold(lock_);
    queue_.push_back(Message{std::static_pointer_cast<Connection>(peer), std::move(bytes)});
  }

  void serverOffset(double seconds) override {
    offset.exchange(seconds);
    offsets.fetch_add(1);
  }

  bool next(Message& out) {
    std::lock_guard<std::mutex> hold(lock_);
    if (queue_.empty()) return false;
    out = std::move(queue_.front());
    queue_.pop_front();
    return true;
  }

  static void reply(Connection& c, const std::uint8_t* bytes, std::size_t size) {
    std::lock_guard<std::mutex> hold(c.lock);
    if (c.open == 1 && c.send) c.send(bytes, size);
  }

  static void acknowledge(Connection& c, std::int32_t value) {
    std::uint8_t record[8] = {'V', 'K', 'A', '1'};
    for (int i = 0; i < 4; ++i) {
      record[4 + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> (8 * i));
    }
    reply(c, record, sizeof record);
  }

 private:
  std::mutex lock_;
  std::deque<Message> queue_;
};

}  // namespace net::testing
