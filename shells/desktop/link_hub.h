// The gateway link's view of the shell's inbound queue: the gateway gets a connection of its
// own in the `Link`, its records join the queue the local port feeds, and its clock offset
// lands where the frame reads it. The shell owns one beside its `Link` and lends it to `Online`.
#pragma once

#include "shells/desktop/link.h"
#include "shells/desktop/net/hub.h"

namespace zoket {

struct LinkHub final : net::Hub {
  Link& link;

  explicit LinkHub(Link& l) : link(l) {}
  std::shared_ptr<void> connect(net::Reply send) override;
  void disconnect(const std::shared_ptr<void>& peer) override;
  void post(const std::shared_ptr<void>& peer, std::vector<std::uint8_t> bytes) override;
  void serverOffset(double seconds) override;
};

}  // namespace zoket
