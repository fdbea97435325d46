// The gateway link: while the screen is paired it asks the service for a ticket, holds a
// WebSocket to the gateway, hands every record that arrives to the shell's inbound hub and
// sends the screen's records back, retrying with a growing wait when anything fails. The shell
// owns one, starts it in pairing states 4 and 5 and stops it in states 1 to 3; main thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "shells/desktop/net/hub.h"
#include "shells/desktop/net/json.h"
#include "shells/desktop/net/liveness.h"
#include "shells/desktop/net/socket.h"

struct Uplink {
  // The largest record the gateway may send: 30 MiB and 64 bytes.
  static constexpr std::uint64_t kMaxRecord = 31457344;
  static constexpr std::size_t kPressBytes = 28;
  static constexpr std::size_t kControlBytes = 24;
  static constexpr std::size_t kMaxCallBytes = 512;
  static constexpr std::int32_t kTicketSeconds = 15;
  static constexpr double kFirstWait = 2;
  static constexpr double kLongestWait = 60;
  static constexpr double kPingEvery = 30;  // seconds between keepalive pings
  static constexpr double kPongWithin = 15;

  std::function<std::string()> token;  // the access token; empty text: not paired
  std::function<void()> changed;       // after every change of `status`
  std::function<void()> unpaired;      // the service refused the token
  std::function<void(const std::string& words, const std::string& url)> update;
  std::function<void(const std::string& detail, const std::string& url)> tooOld;

  std::uint8_t resumeWall = 0;  // the hello asks the service to resume on the wall
  std::string backend;          // without trailing "/"
  std::string tier;
  net::Hub* hub = nullptr;  // not owned

  std::shared_ptr<net::Socket> socket;
  std::shared_ptr<void> connection;  // the hub's peer standing for the gateway
  double delay = kFirstWait;         // seconds before the next retry
  std::uint8_t running = 0;
  std::uint8_t confirmed = 0;  // records are sent only while set
  std::uint8_t outdated = 0;   // refused as too old; `start` does nothing from then on
  std::uint32_t pings = 0;
  std::uint32_t pongs = 0;
  std::string status = "Not connected";
  net::Liveness liveness;  // `alive` and `generation`

  Uplink(std::string backend, net::Hub* hub, std::string tier);
  ~Uplink();
  Uplink(const Uplink&) = delete;
  Uplink& operator=(const Uplink&) = delete;

  void start();
  void stop();
  void set(bool confirmed, std::string status);

  // Each sends one binary message while connected and confirmed, and is dropped otherwise.
  void sendPress(const void* press);                  // the 28-byte press record ("VKE1")
  void sendControl(const void* control);              // the 24-byte control record ("VKN1")
  void sendCall(const void* data, std::size_t size);  // a call-to-server frame ("VKQ1")
  // A chat line as a "VKK1" record; false when not connected or `length` is 0 or less.
  bool sendSaid(const char* text, std::int32_t length);

  // The link's own steps; public so that the shell's tests can read the state they leave.
  void connect();
  void retry(const std::string& reason);
  void opened(std::shared_ptr<net::Socket> opened, std::uint32_t generation);
  void check(std::uint32_t generation);
  void drop();
  // Whether a callback made in `generation` still belongs to the running conversation.
  bool current(std::uint32_t generation) const;

  // How far the service's clock is ahead, from a ticket reply's "now" and the exchange's send
  // and answer times; false when "now" is not a finite number or the exchange took 5 s or more.
  static bool serverClock(const net::json::Value& now, double sent, double received,
                          double& offset);

 private:
  void confirm();
  void sendRecord(const void* data, std::size_t size);
  void listen(const std::string& gateway, const std::string& bearer);
};
