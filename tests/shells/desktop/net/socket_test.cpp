// The WebSocket client against the service double's gateway on loopback: opening and its
// failures, TLS trust, what the upgrade carries, whole messages in and out, the largest
// message, closing, and many threads meeting one socket.
#include "shells/desktop/net/socket.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "shells/desktop/net/layer.h"
#include "shells/desktop/net/seams.h"
#include "tests/shells/desktop/net/service_double.h"

namespace {

using net::Header;
using net::Socket;
using net::testing::headerOf;
using net::testing::hex;

std::vector<std::uint8_t> bytesOf(const std::string& text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

// The TLS variant, so the suite's double also serves TLS with its own certificate whenever openssl
// could make one.
class SocketTest : public net::testing::ServiceTest<true> {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    // The base SetUp's reset comes first, so the gateway is opened again for every test.
    service->command(R"({"do": "gateway", "open": true})");
    net::start();
  }
  void TearDown() override {
    net::stop();
    // An empty trust file returns trust to the system store, so a certificate trusted in one test
    // does not carry over to the next.
    net::trustOnly("");
  }

  std::string gateway() const { return "ws://127.0.0.1:" + std::to_string(service->http) + "/gw"; }

  // The socket is returned even when opening failed, so callers still assert that it is not null;
  // 101 is the status of an accepted upgrade.
  std::shared_ptr<Socket> openGateway(std::uint64_t maxMessage = 1 << 20,
                                      const std::vector<Header>& headers = {}) {
    std::string error;
    std::int32_t status = -1;
    auto socket = Socket::open(gateway(), headers, maxMessage, error, status);
    EXPECT_NE(socket, nullptr) << error;
    EXPECT_EQ(status, 101);
    return socket;
  }

  // `receive` with a limit: a test that waits in vain fails instead of hanging.
  static std::int32_t receiveWithin(Socket& socket, std::vector<std::uint8_t>& out,
                                    double seconds = 20) {
    // Receive runs on another thread; if it is not ready in time, shut() is called to unblock it,
    // so get() always returns instead of hanging.
    auto got = std::async(std::launch::async, [&] { return socket.receive(out); });
    if (got.wait_for(std::chrono::duration<double>(seconds)) != std::future_status::ready) {
      socket.shut();
      ADD_FAILURE() << "nothing arrived";
    }
    return got.get();
  }
};

// A refusal at the gateway or a bad accept key reports the HTTP status it got, 403 or 101. A bad
// URL or an unreachable port fails before any answer, with status 0.
TEST_F(SocketTest, refusals_give_null_a_status_and_a_reason) {
  const net::testing::ClosedPort closedPort;
  struct Case {
    const char* name;
    const char* gatewayMode;  // applied before opening
    std::string url;
    std::int32_t status;
    std::string error;  // exact, or a prefix when it ends with "("
  };
  const std::string http = "http://127.0.0.1:" + std::to_string(service->http) + "/gw";
  // The refusal set by the first case stays in the double through the URL cases, which never reach
  // it, until the accept-key case clears it with refuse null.
  const Case cases[] = {
      {"refused upgrade", R"({"do": "gateway", "refuse": 403})", gateway(), 403,
       "the gateway said 403"},
      {"http URL", "", http, 0, "not a WebSocket URL: " + http},
      {"no host", "", "ws:///gw", 0, "not a WebSocket URL: ws:///gw"},
      {"wrong accept key", R"({"do": "gateway", "refuse": null, "badAccept": true})", gateway(),
       101, "not a WebSocket"},
      {"closed port", "", "ws://127.0.0.1:" + std::to_string(closedPort.port) + "/gw", 0,
       "can't reach 127.0.0.1 ("},
  };
  for (const Case& c : cases) {
    // An empty mode string is skipped; only its first character is checked.
    if (*c.gatewayMode != 0) service->command(c.gatewayMode);
    std::string error;
    std::int32_t status = -1;
    EXPECT_EQ(Socket::open(c.url, {}, 1 << 20, error, status), nullptr) << c.name;
    EXPECT_EQ(status, c.status) << c.name;
    // rfind with position 0 is a starts-with test: the closed-port error begins with this prefix,
    // and a reason follows it.
    if (c.error.back() == '(') {
      EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.name << ": " << error;
    } else {
      EXPECT_EQ(error, c.error) << c.name;
    }
  }
}

TEST_F(SocketTest, upgrade_names_the_host_the_program_and_the_given_headers) {
  // The double logs the upgrade request, so its headers can be checked after the open.
  auto socket = openGateway(1 << 20, {{"Authorization", "Bearer K9"}, {"X-Screen", "den"}});
  ASSERT_NE(socket, nullptr);
  // Besides the given headers, the upgrade also carries a Host with the port and a User-Agent; an
  // empty mismatches list means the double accepted the request as sent.
  const auto upgrades = service->command(R"({"do": "wait", "for": "upgrade"})")["entries"].items;
  ASSERT_EQ(upgrades.size(), 1u);
  EXPECT_EQ(headerOf(upgrades[0], "Host"), "127.0.0.1:" + std::to_string(service->http));
  EXPECT_EQ(headerOf(upgrades[0], "User-Agent"), "Zoket-desktop");
  EXPECT_EQ(headerOf(upgrades[0], "Authorization"), "Bearer K9");
  EXPECT_EQ(headerOf(upgrades[0], "X-Screen"), "den");
  EXPECT_TRUE(upgrades[0]["mismatches"].items.empty());
}

TEST_F(SocketTest, never_sends_a_credential_in_the_clear_or_a_header_that_splits_lines) {
  struct Case {
    const char* name;
    std::string url;
    Header header;
    std::string error;
  };
  const std::string port = std::to_string(service->http);
  // An Authorization header, matched in either case, is refused over ws to a host name. A header
  // value holding CR LF, or a name holding a colon, is refused too. Each fails with status 0.
  const Case cases[] = {
      {"ticket to a name",
       "ws://localhost:" + port + "/gw",
       {"Authorization", "Bearer K1"},
       "won't send a credential in the clear to localhost"},
      {"ticket in lower case",
       "ws://localhost:" + port + "/gw",
       {"authorization", "Bearer K1"},
       "won't send a credential in the clear to localhost"},
      {"line break",
       gateway(),
       {"X-Screen", "den\r\nX-Evil: 1"},
       "can't send a header named X-Screen to 127.0.0.1"},
      {"colon in a name",
       gateway(),
       {"X:Screen", "den"},
       "can't send a header named X:Screen to 127.0.0.1"},
  };
  for (const Case& c : cases) {
    std::string error;
    std::int32_t status = -1;
    EXPECT_EQ(Socket::open(c.url, {c.header}, 1 << 20, error, status), nullptr) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
    EXPECT_EQ(status, 0) << c.name;
  }
  // Nothing reached the gateway; a ticket over ws to this computer's own address does.
  EXPECT_TRUE(service->matching("upgrade").empty());
  auto socket = openGateway(1 << 20, {{"Authorization", "Bearer K1"}});
  EXPECT_NE(socket, nullptr);
}

TEST_F(SocketTest, delivers_a_message_of_the_largest_size_and_ends_on_a_larger_one) {
  struct Case {
    int size;
    std::int32_t code;
  };
  // With a limit of 65536, a message of exactly that size arrives whole as binary, and one byte
  // more ends the socket with kClosed. Each case opens its own socket because the second case
  // closes it.
  for (const Case c : {Case{65536, Socket::kBinary}, Case{65537, Socket::kClosed}}) {
    auto socket = openGateway(65536);
    ASSERT_NE(socket, nullptr);
    service->command(R"({"do": "gw", "size": )" + std::to_string(c.size) + R"(, "magic": "VKS1"})");
    std::vector<std::uint8_t> got;
    EXPECT_EQ(receiveWithin(*socket, got), c.code) << c.size;
    if (c.code == Socket::kBinary) {
      ASSERT_EQ(got.size(), 65536u);
      EXPECT_EQ(std::string(got.begin(), got.begin() + 4), "VKS1");
    }
  }
}

TEST_F(SocketTest, joins_fragments_and_tells_binary_text_and_pongs_apart) {
  auto socket = openGateway();
  ASSERT_NE(socket, nullptr);
  std::vector<std::uint8_t> got;

  // The double splits each message into the given number of fragments, and receive gives them back
  // joined as one message with its type.
  service->command(R"({"do": "gw", "binary": "564b533100010203040506", "fragments": 3})");
  EXPECT_EQ(receiveWithin(*socket, got), Socket::kBinary);
  EXPECT_EQ(hex(got), "564b533100010203040506");

  service->command(R"({"do": "gw", "text": "hello there", "fragments": 2})");
  EXPECT_EQ(receiveWithin(*socket, got), Socket::kText);
  EXPECT_EQ(got, bytesOf("hello there"));

  // A pong answering our ping reaches the reader as kPong, and the double logs exactly one ping.
  EXPECT_TRUE(socket->ping());
  EXPECT_EQ(receiveWithin(*socket, got), Socket::kPong);
  EXPECT_EQ(service->command(R"({"do": "wait", "for": "ping"})")["entries"].items.size(), 1u);

  // A ping from the gateway is answered without reaching the reader.
  service->command(R"({"do": "gw", "ping": "0102"})");
  // The gateway's ping is answered with a pong that carries the same payload, which the double
  // logs in hex.
  const auto pongs = service->command(R"({"do": "wait", "for": "pong"})")["entries"].items;
  ASSERT_EQ(pongs.size(), 1u);
  EXPECT_EQ(pongs[0]["hex"].text, "0102");
}

TEST_F(SocketTest, sends_whole_masked_binary_messages_in_order) {
  auto socket = openGateway();
  ASSERT_NE(socket, nullptr);
  // The last record is 70004 bytes, more than 65535, so its frame needs the longest length form;
  // the double receives all three whole, in the order they were sent.
  const std::vector<std::string> records = {"VKE1 first", "VKN1", "VKQ1" + std::string(70000, 'q')};
  for (const std::string& r : records) socket->send(r.data(), r.size());
  const auto got =
      service->command(R"({"do": "wait", "for": "message", "count": 3})")["entries"].items;
  ASSERT_EQ(got.size(), 3u);
  for (std::size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(got[i]["type"].text, "binary") << i;
    EXPECT_EQ(got[i]["hex"].text, hex(bytesOf(records[i]))) << i;
  }
  EXPECT_TRUE(service->log()["mismatches"].items.empty());
}

TEST_F(SocketTest, after_close_nothing_more_is_sent_and_a_second_close_does_nothing) {
  auto socket = openGateway();
  ASSERT_NE(socket, nullptr);
  socket->send("VKA1", 4);
  // Waiting until the first message is logged makes sure it arrived before the close.
  service->command(R"({"do": "wait", "for": "message", "magic": "VKA1"})");
  socket->close();
  // A send after close is dropped, and the second close changes nothing: both later receives give
  // kClosed, and the double logs the end but no message sent after the close.
  socket->send("VKB1", 4);
  socket->close();
  std::vector<std::uint8_t> got;
  EXPECT_EQ(receiveWithin(*socket, got), Socket::kClosed);
  EXPECT_EQ(receiveWithin(*socket, got), Socket::kClosed);
  EXPECT_TRUE(service->command(R"({"do": "wait", "for": "end"})")["ok"].boolean);
  EXPECT_TRUE(service->matching("message", "VKB1").empty());
}

TEST_F(SocketTest, wss_opens_only_with_a_trusted_certificate_for_its_host) {
  ASSERT_TRUE(certificate->made);
  net::testing::Certificate otherName("DNS:elsewhere.test");
  ASSERT_TRUE(otherName.made);
  // A second double serves TLS with a certificate named for another host, so a certificate that is
  // trusted but does not match the host can be tried.
  net::testing::ServiceDouble misnamed(&otherName);
  ASSERT_TRUE(misnamed.running());
  misnamed.command(R"({"do": "gateway", "open": true})");

  struct Case {
    const char* name;
    std::string trust;
    int port;
    bool opens;
  };
  const Case cases[] = {
      {"trusted", certificate->cert, service->https, true},
      {"system store", "", service->https, false},
      {"issued for another name", otherName.cert, misnamed.https, false},
  };
  for (const Case& c : cases) {
    net::trustOnly(c.trust);
    std::string error;
    std::int32_t status = -1;
    const std::string url = "wss://127.0.0.1:" + std::to_string(c.port) + "/gw";
    auto socket = Socket::open(url, {{"Authorization", "Bearer K1"}}, 1 << 20, error, status);
    EXPECT_EQ(socket != nullptr, c.opens) << c.name << ": " << error;
    if (c.opens) {
      service->command(R"({"do": "gw", "binary": "564b5331"})");
      std::vector<std::uint8_t> got;
      EXPECT_EQ(receiveWithin(*socket, got), Socket::kBinary) << c.name;
      EXPECT_EQ(got, bytesOf("VKS1")) << c.name;
    } else {
      EXPECT_EQ(error, "the certificate of 127.0.0.1 can't be trusted") << c.name;
      EXPECT_EQ(status, 0) << c.name;
    }
  }
}

TEST_F(SocketTest, many_senders_meet_a_close_and_a_reset_cleanly) {
  for (const char* ending : {"close", "reset"}) {
    auto socket = openGateway();
    ASSERT_NE(socket, nullptr);
    std::atomic<int> sent{0};
    std::vector<std::thread> senders;
    // Four threads send 1000 eight-byte records each; the second word, t * 1000 + i, differs for
    // every record.
    for (int t = 0; t < 4; ++t) {
      senders.emplace_back([&socket, &sent, t] {
        for (int i = 0; i < 1000; ++i) {
          const std::uint32_t record[2] = {0x31454b56u, static_cast<std::uint32_t>(t * 1000 + i)};
          socket->send(record, sizeof record);
          sent.fetch_add(1);
        }
      });
    }
    std::vector<std::uint8_t> got;
    // The reader keeps receiving until kClosed and ignores every other result.
    auto reader = std::async(std::launch::async, [&] {
      while (socket->receive(got) != Socket::kClosed) {
      }
    });
    while (sent.load() < 2000) std::this_thread::yield();
    if (std::string(ending) == "close") {
      socket->close();
    } else {
      service->command(R"({"do": "gw", "reset": true})");
    }
    // Every sender must return and the reader must see kClosed within 20 seconds, whichever side
    // ended the socket.
    for (std::thread& sender : senders) sender.join();
    EXPECT_EQ(reader.wait_for(std::chrono::seconds(20)), std::future_status::ready) << ending;
    // The last reference is dropped here, before the next ending opens a new socket.
    socket.reset();
  }
}

TEST_F(SocketTest, stop_ends_a_blocked_receive_and_an_open_that_waits) {
  auto socket = openGateway();
  ASSERT_NE(socket, nullptr);
  std::vector<std::uint8_t> got;
  // This receive blocks, because the gateway sends nothing.
  auto reader = std::async(std::launch::async, [&] { return socket->receive(got); });

  const net::testing::SilentPort silent;
  // The silent port accepts the connection into its backlog but never answers, so this open waits
  // for the upgrade's answer.
  auto opening = std::async(std::launch::async, [&] {
    std::string error;
    std::int32_t status = -1;
    return Socket::open("ws://127.0.0.1:" + std::to_string(silent.port) + "/gw", {}, 1 << 20, error,
                        status);
  });
  // The open has connected into the silent port's backlog and waits for the upgrade's answer.
  EXPECT_EQ(opening.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);

  // Stopping the layer ends both waits: the blocked receive returns kClosed and the waiting open
  // returns null.
  net::stop();
  ASSERT_EQ(reader.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(reader.get(), Socket::kClosed);
  ASSERT_EQ(opening.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(opening.get(), nullptr);
}

}  // namespace
