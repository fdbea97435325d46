// The gateway link's conversation with the service: the ticket request, the receive thread
// that opens the gateway and reads it, confirmation by the first pong, the keepalive and the
// retry with a doubling wait. Everything but the receive thread runs on the main thread, and
// every callback carries the generation it was made in.
#include "shells/desktop/net/uplink.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/core/kinds.h"
#include "shells/desktop/net/http.h"
#include "shells/desktop/net/json.h"
#include "shells/desktop/net/layer.h"

namespace {

constexpr char kTicketPath[] = "/api/screens/me/ticket/";
constexpr int kHelloRoom = 4096;
// Added before the hello's closing brace when the screen should come back to the wall.
constexpr char kResume[] = ", \"resume\": \"wall\"";
constexpr double kLongestExchange = 5;  // seconds; a slower ticket reply says nothing of clocks

constexpr char kUplinkNotConnected[] = "Not connected";
constexpr char kConnecting[] = "Connecting to Zoket…";
constexpr char kConnected[] = "Connected to Zoket";
constexpr char kTooOld[] = "Too old to connect: update Zoket on this screen";
constexpr char kTooOldDetail[] = "Update Zoket on this screen to keep using it.";
constexpr char kCantReach[] = "Can't reach Zoket";
constexpr char kNoGateway[] = "Zoket has no gateway yet";
constexpr char kTurnedAway[] = "The gateway turned this screen away";
constexpr char kGatewayUnreachable[] = "Can't reach the gateway";
constexpr char kLost[] = "Connection to Zoket lost";
constexpr char kNoAnswer[] = "No answer from Zoket";

bool isText(const net::json::Value& value) {
  return value.kind == net::json::Kind::String;
}

}  // namespace

Uplink::Uplink(std::string backendUrl, net::Hub* inbound, std::string tierWord)
    : backend(std::move(backendUrl)), tier(std::move(tierWord)), hub(inbound) {
  while (!backend.empty() && backend.back() == '/') backend.pop_back();
}

Uplink::~Uplink() {
  liveness.end();
  drop();
}

// The service's clock, from the middle of a quick exchange. A "now" that is not a finite
// number would poison the screen's clock, so it is left out.
bool Uplink::serverClock(const net::json::Value& now, double sent, double received,
                         double& offset) {
  if (now.kind != net::json::Kind::Number || !std::isfinite(now.number)) return false;
  if (!(received - sent < kLongestExchange)) return false;
  offset = now.number - (sent + received) / 2;
  return true;
}

bool Uplink::current(std::uint32_t generation) const {
  return running != 0 && generation == liveness.generation;
}

void Uplink::start() {
  if (running != 0 || outdated != 0) return;
  running = 1;
  delay = kFirstWait;
  connect();
}

void Uplink::stop() {
  running = 0;
  liveness.bump();
  drop();
  status = kUplinkNotConnected;
  confirmed = 0;
  if (changed) changed();
}

void Uplink::set(bool isConfirmed, std::string text) {
  confirmed = isConfirmed ? 1 : 0;
  status = std::move(text);
  if (changed) changed();
}

void Uplink::connect() {
  const std::string held = token ? token() : std::string();
  if (held.empty()) {
    stop();
    return;
  }
  const std::uint32_t g = liveness.bump();

  // The hello, with the resume request before its closing brace when asked for.
  static char hello[kHelloRoom];
  const int length = vk::hello(hello, kHelloRoom, tier.c_str());
  std::string body = length > 0 ? std::string(hello, static_cast<std::size_t>(length)) : "";
  if (resumeWall != 0 && body.size() >= 3 && body.back() == '}') {
    body.insert(body.size() - 1, kResume);
  }

  std::vector<net::Header> headers = {{"Accept", "application/json"},
                                      {"Authorization", "Screen " + held}};
  if (!body.empty()) headers.push_back({"Content-Type", "application/json"});

  status = kConnecting;
  confirmed = 0;
  if (changed) changed();

  net::request(
      "POST", backend + kTicketPath, headers, body,
      liveness.guard([this, g](net::Response response) {
        if (!current(g)) return;
        const std::int32_t code = response.status;
        if (code == 401 || code == 403) {
          stop();
          if (unpaired) unpaired();
          return;
        }
        const net::json::Value reply = net::json::parse(response.body);
        if (code == 426) {
          outdated = 1;
          stop();
          status = kTooOld;
          confirmed = 0;
          if (changed) changed();
          const std::string detail = isText(reply["detail"]) ? reply["detail"].text : kTooOldDetail;
          if (tooOld) tooOld(detail, net::json::textOf(reply["url"]));
          return;
        }

        double offset = 0;
        if (hub != nullptr && serverClock(reply["now"], response.sent, response.received, offset)) {
          hub->serverOffset(offset);
        }

        if (!isText(reply["ticket"]) || code != 200) {
          retry(code != 0 ? "Zoket said " + std::to_string(code) : std::string(kCantReach));
          return;
        }
        const std::string gateway = net::json::textOf(reply["gateway"]);
        if (gateway.empty()) {
          retry(kNoGateway);
          return;
        }
        if (isText(reply["update"]["words"]) && update) {
          update(reply["update"]["words"].text, net::json::textOf(reply["update"]["url"]));
        }
        listen(gateway, "Bearer " + reply["ticket"].text);
      }),
      kTicketSeconds);
}

// What a failed open tells the person: the reason kept where it is one they can act on
// (a certificate this computer does not trust, a sign-in the gateway refused), and never the
// error text itself, which may name the host or carry what was sent.
namespace {

std::string openFailure(const std::string& error) {
  if (error.rfind("the gateway said ", 0) == 0) {
    const std::string status = error.substr(17);
    if (status == "401" || status == "403")
      return std::string(kTurnedAway) + ": the sign-in was refused";
    return kTurnedAway;
  }
  if (error.rfind("the certificate of ", 0) == 0) {
    return std::string(kGatewayUnreachable) + ": the certificate is not trusted";
  }
  return kGatewayUnreachable;
}

}  // namespace

// The receive thread: opens the gateway, then reads it until it ends, posting what it reads.
// It touches nothing of the link; its posts find out on the main thread whether they still
// belong to the running conversation.
void Uplink::listen(const std::string& gateway, const std::string& bearer) {
  const std::uint32_t g = liveness.generation;
  auto weak = std::weak_ptr<const char>(liveness.alive);
  const bool started = net::spawn([this, g, weak, gateway, bearer] {
    std::string error;
    std::int32_t answer = 0;
    std::shared_ptr<net::Socket> socket =
        net::Socket::open(gateway, {{"Authorization", bearer}}, kMaxRecord, error, answer);
    net::toMain([this, g, weak, socket, error] {
      const bool live = !weak.expired() && current(g);
      if (socket && !live) {
        socket->close();  // so that its receive loop ends
      } else if (socket) {
        opened(socket, g);
      } else if (live) {
        retry(openFailure(error));
      }
    });
    if (!socket) return;

    std::vector<std::uint8_t> bytes;
    for (;;) {
      const std::int32_t code = socket->receive(bytes);
      if (code == net::Socket::kClosed) break;
      if (code == net::Socket::kBinary) {
        net::toMain([this, g, weak, bytes = std::move(bytes)]() mutable {
          if (weak.expired() || !current(g) || !connection || hub == nullptr) return;
          hub->post(connection, std::move(bytes));
        });
        bytes = {};
      } else if (code == net::Socket::kPong) {
        net::toMain([this, g, weak] {
          if (weak.expired() || !current(g)) return;
          pongs += 1;
          if (confirmed == 0) {
            confirm();
            check(g);
          }
        });
      }
    }
    net::toMain([this, g, weak] {
      if (weak.expired() || !current(g)) return;
      retry(confirmed != 0 ? kLost : kTurnedAway);
    });
  });
  if (!started) retry(kGatewayUnreachable);
}

void Uplink::opened(std::shared_ptr<net::Socket> opened, std::uint32_t g) {
  socket = std::move(opened);
  // Replies to records from the gateway go back on it while this socket lives.
  if (connection && hub != nullptr) hub->disconnect(connection);
  connection.reset();
  if (hub != nullptr) {
    connection = hub->connect(
        [weak = std::weak_ptr<net::Socket>(socket)](const std::uint8_t* bytes, std::size_t size) {
          if (auto held = weak.lock()) held->send(bytes, size);
        });
  }
  pings = 0;
  pongs = 0;
  if (socket->ping()) {
    pings = 1;
    net::after(kPongWithin, liveness.guard([this, g] {
      if (current(g) && confirmed == 0) retry(kTurnedAway);
    }));
  } else {
    confirm();
  }
}

void Uplink::confirm() {
  delay = kFirstWait;
  status = kConnected;
  confirmed = 1;
  if (changed) changed();
}

void Uplink::check(std::uint32_t g) {
  net::after(kPingEvery, liveness.guard([this, g] {
    if (!current(g) || !socket) return;
    pings += 1;
    socket->ping();
    const std::uint32_t p = pings;
    net::after(kPongWithin, liveness.guard([this, g, p] {
      if (!current(g)) return;
      if (pongs >= p) {
        check(g);
      } else {
        retry(kNoAnswer);
      }
    }));
  }));
}

void Uplink::retry(const std::string& reason) {
  drop();
  if (running == 0) return;
  const double wait = delay;
  delay = std::min(kLongestWait, 2 * wait);
  confirmed = 0;
  status = reason + ": trying again in " + std::to_string(static_cast<long long>(wait)) + " s";
  if (changed) changed();
  const std::uint32_t g = liveness.bump();
  net::after(wait, liveness.guard([this, g] {
    if (current(g)) connect();
  }));
}

void Uplink::drop() {
  if (connection) {
    if (hub != nullptr) hub->disconnect(connection);
    connection.reset();
  }
  if (socket) {
    socket->close();
    socket.reset();
  }
}

void Uplink::sendRecord(const void* data, std::size_t size) {
  if (!socket || confirmed == 0) return;
  socket->send(data, size);
}

void Uplink::sendPress(const void* press) {
  sendRecord(press, kPressBytes);
}

void Uplink::sendControl(const void* control) {
  sendRecord(control, kControlBytes);
}

void Uplink::sendCall(const void* data, std::size_t size) {
  sendRecord(data, size);
}

bool Uplink::sendSaid(const char* text, std::int32_t length) {
  if (!socket || length <= 0 || confirmed == 0) return false;
  const auto n = static_cast<std::uint32_t>(length);
  std::vector<std::uint8_t> record((8 + static_cast<std::size_t>(n) + 3) / 4 * 4, 0);
  std::memcpy(record.data(), "VKK1", 4);
  for (int i = 0; i < 4; ++i) record[4 + i] = static_cast<std::uint8_t>(n >> (8 * i));
  std::memcpy(record.data() + 8, text, n);
  socket->send(record.data(), record.size());
  return true;
}
