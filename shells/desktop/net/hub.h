// What the gateway link needs of the shell's inbound hub (its `Link`): a peer that stands for
// the gateway, so that replies to the records that came on it go back over the gateway, the
// queue those records join, and the service's clock offset. The shell plugs its hub in here;
// tests plug in a stand-in with the same rules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace net {

// Sends a reply as it is, as one message (no length prefix).
using Reply = std::function<void(const std::uint8_t* bytes, std::size_t size)>;

class Hub {
 public:
  virtual ~Hub() = default;
  // A new open peer with no socket, whose replies go to `send`. Main thread.
  virtual std::shared_ptr<void> connect(Reply send) = 0;
  // Marks the peer closed under its own lock, so later replies to it go nowhere. Main thread.
  virtual void disconnect(const std::shared_ptr<void>& peer) = 0;
  // Queues one record as having come from the peer. Any thread.
  virtual void post(const std::shared_ptr<void>& peer, std::vector<std::uint8_t> bytes) = 0;
  // Stores how far the service's clock is ahead of this computer's, in seconds, atomically.
  virtual void serverOffset(double seconds) = 0;
};

}  // namespace net
