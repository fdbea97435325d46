// The gateway's connection in the shell's `Link`; called by the gateway link from the main
// thread (connect, disconnect) and from its own thread (post, serverOffset).
#include "shells/desktop/link_hub.h"

#include <mutex>
#include <utility>

namespace zoket {

std::shared_ptr<void> LinkHub::connect(net::Reply send) {
  auto connection = std::make_shared<Link::Connection>();
  connection->send = std::move(send);
  return connection;
}

void LinkHub::disconnect(const std::shared_ptr<void>& peer) {
  if (!peer) return;
  auto* connection = static_cast<Link::Connection*>(peer.get());
  std::lock_guard<std::mutex> lock(connection->mutex);
  connection->opened = 0;
}

void LinkHub::post(const std::shared_ptr<void>& peer, std::vector<std::uint8_t> bytes) {
  if (!peer) return;
  Link::Message message{std::static_pointer_cast<Link::Connection>(peer), std::move(bytes)};
  link.post(message);
}

void LinkHub::serverOffset(double seconds) {
  link.serverOffset.exchange(seconds);
}

}  // namespace zoket
