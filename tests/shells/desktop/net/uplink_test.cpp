// The gateway link against the service double and a stand-in hub: the ticket and the hello,
// confirmation by the first pong, records both ways, chat lines, every retry reason with its
// doubling wait, the keepalive, refusals of the token and of the program, and the service's
// clock. Timers run on a virtual clock that only the tests move.
#include "shells/desktop/net/uplink.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "shells/desktop/net/layer.h"
#include "shells/desktop/net/seams.h"
#include "tests/shells/desktop/net/hub_double.h"
#include "tests/shells/desktop/net/service_double.h"
#include "tests/support/virtual_clock.h"

namespace {

using net::testing::headerOf;
using net::testing::hex;
using net::testing::HubDouble;
using net::testing::pollUntil;

class UplinkTest : public net::testing::ServiceTest<> {
 protected:
  // Receives the records the link passes on from the gateway; its offsets and offset counters hold
  // how many service clock offsets the link reported and the last one.
  HubDouble hub;
  std::unique_ptr<Uplink> link;
  // Each status the link reports through changed, in order, so a test that compares the whole
  // sequence fails on a missing or an extra transition.
  std::vector<std::string> statuses;
  int unpairedCalls = 0;
  // Assigned rather than appended on each call, so after several refusals it holds only the last.
  std::vector<std::string> tooOld;  // detail, url
  // One "words url" entry per announcement, so an announcement made twice shows as two entries.
  std::vector<std::string> updates;

  void SetUp() override {
    ServiceTest::SetUp();
    // Set before the clock is installed and the layer started, so every timer the link arms is
    // measured from this virtual time and moves only when advance moves it.
    virtualNow = 1000;
    net::setClock(virtualClock);
    net::start();
    // The link is built here but not started, so each test chooses when the first ticket request
    // goes out.
    link = std::make_unique<Uplink>(service->url("/"), &hub, "hi");
    // The token the ticket request carries, checked below as the header "Screen T1".
    link->token = [] { return std::string("T1"); };
    // Reads link->status when the callback runs, so each entry is the status just after that
    // change.
    link->changed = [this] { statuses.push_back(link->status); };
    link->unpaired = [this] { ++unpairedCalls; };
    link->tooOld = [this](const std::string& detail, const std::string& url) {
      tooOld = {detail, url};
    };
    link->update = [this](const std::string& words, const std::string& url) {
      updates.push_back(words + " " + url);
    };
  }
  void TearDown() override {
    // The link goes before the layer stops, and the real clock comes back last so the next test
    // starts without the virtual one.
    link.reset();
    net::stop();
    net::setClock(nullptr);
  }

  // Returns pollUntil's result: false when the status never became exactly this text.
  bool waitStatus(const std::string& status) {
    return pollUntil([&] { return link->status == status; });
  }

  // The poll after moving time lets any timer now due fire before the test reads the status;
  // without it a retry due at the new time would not yet have run.
  void advance(double seconds) {
    virtualNow += seconds;
    net::poll();
  }

  // True only once the status is exactly "Connected to Zoket", which the first test ties to the
  // first pong.
  bool connectNow() {
    link->start();
    return waitStatus("Connected to Zoket");
  }

  // Asks the double to wait for count message entries, only those with the given magic when one is
  // named, and returns them with the hex or size fields the tests read.
  std::vector<net::json::Value> messages(int count, const std::string& magic = "") {
    std::string command = R"({"do": "wait", "for": "message", "count": )" + std::to_string(count);
    if (!magic.empty()) command += R"(, "magic": ")" + magic + "\"";
    return service->command(command + "}")["entries"].items;
  }
};

TEST_F(UplinkTest, asks_for_a_ticket_with_the_hello_and_confirms_at_the_first_pong) {
  struct Case {
    std::uint8_t resumeWall;
    bool resumes;
  };
  // Each case resets the double and connects the same link again after stop, so the second case
  // also shows a stopped link starts afresh.
  for (const Case c : {Case{1, true}, Case{0, false}}) {
    service->command(R"({"do": "reset"})");
    statuses.clear();
    link->resumeWall = c.resumeWall;
    ASSERT_TRUE(connectNow()) << link->status;
    EXPECT_EQ(statuses, (std::vector<std::string>{"Connecting to Zoket…", "Connected to Zoket"}));

    const auto tickets = service->requests("/api/screens/me/ticket/");
    ASSERT_EQ(tickets.size(), 1u);
    EXPECT_EQ(headerOf(tickets[0], "Authorization"), "Screen T1");
    EXPECT_TRUE(tickets[0]["mismatches"].items.empty());
    const std::string& body = tickets[0]["body"].text;
    const std::string resume = ", \"resume\": \"wall\"}";
    // The size test first keeps compare inside the body; the body ends with the resume field only
    // when resumeWall is 1.
    EXPECT_EQ(body.size() > resume.size() &&
                  body.compare(body.size() - resume.size(), resume.size(), resume) == 0,
              c.resumes)
        << body;
    const auto upgrades = service->matching("upgrade");
    ASSERT_EQ(upgrades.size(), 1u);
    // The upgrade carries the ticket K1 from the double's answer as a bearer token, not the screen
    // token T1.
    EXPECT_EQ(headerOf(upgrades[0], "Authorization"), "Bearer K1");
    // One ping at connection: the status reads connected only after its pong.
    EXPECT_EQ(service->matching("ping").size(), 1u);

    link->start();  // already running: nothing
    EXPECT_EQ(statuses.size(), 2u);
    link->stop();
    EXPECT_EQ(link->status, "Not connected");
  }
}

TEST_F(UplinkTest, gateway_records_reach_the_hub_and_their_replies_go_back_over_it) {
  ASSERT_TRUE(connectNow());
  service->command(R"({"do": "gw", "text": "not a record"})");
  service->command(R"({"do": "gw", "binary": "564b5331aabb"})");
  HubDouble::Message message;
  // Only the binary frame reaches the hub; the text frame is dropped.
  ASSERT_TRUE(pollUntil([&] { return hub.next(message); }));
  EXPECT_EQ(hex(message.bytes), "564b5331aabb");  // the text message was dropped
  ASSERT_NE(message.connection, nullptr);
  HubDouble::acknowledge(*message.connection, 7);
  const auto acks = messages(1, "VKA1");
  ASSERT_EQ(acks.size(), 1u);
  EXPECT_EQ(acks[0]["hex"].text, "564b413107000000");

  // 31457344 bytes is 64 bytes over 30 MiB; it must reach the hub as one message, and the wider
  // poll limit leaves time for it.
  service->command(R"({"do": "gw", "size": 31457344, "magic": "VKS1"})");
  ASSERT_TRUE(pollUntil([&] { return hub.next(message); }, 60));
  EXPECT_EQ(message.bytes.size(), 31457344u);
  // Nothing else is queued, so the large record did not arrive in pieces.
  EXPECT_FALSE(hub.next(message));

  // A reply after the link moved on goes nowhere.
  link->stop();
  // The connection held from before stop no longer reaches the service, so the count of VKA1
  // messages stays at one.
  HubDouble::acknowledge(*message.connection, 8);
  EXPECT_EQ(service->matching("message", "VKA1").size(), 1u);
}

TEST_F(UplinkTest, chat_lines_go_as_padded_records_only_while_connected) {
  // Refused before connecting, and after it for an empty line and for a negative length.
  EXPECT_FALSE(link->sendSaid("hello", 5));
  ASSERT_TRUE(connectNow());
  EXPECT_TRUE(link->sendSaid("hello", 5));
  EXPECT_FALSE(link->sendSaid("", 0));
  EXPECT_FALSE(link->sendSaid("x", -1));
  // Only the first five bytes are set and the rest are zero; the press goes out as a 28-byte
  // record.
  const std::uint8_t press[28] = {'V', 'K', 'E', '1', 1};
  link->sendPress(press);
  const auto sent = messages(2);
  ASSERT_EQ(sent.size(), 2u);
  // The 5-byte line follows its length and is padded with zero bytes to 8, making a 16-byte
  // record.
  EXPECT_EQ(sent[0]["hex"].text, "564b4b310500000068656c6c6f000000");
  EXPECT_EQ(sent[1]["size"].number, 28);
}

TEST_F(UplinkTest, a_press_sent_while_waiting_to_retry_never_arrives) {
  ASSERT_TRUE(connectNow());
  // Close code 1001 drops the connection and starts the 2 s retry wait.
  service->command(R"({"do": "gw", "close": 1001})");
  ASSERT_TRUE(waitStatus("Connection to Zoket lost: trying again in 2 s"));
  const std::uint8_t lost[28] = {'V', 'K', 'E', '1', 0xAA};
  link->sendPress(lost);
  advance(2);
  ASSERT_TRUE(waitStatus("Connected to Zoket"));
  const std::uint8_t kept[28] = {'V', 'K', 'E', '1', 0xBB};
  link->sendPress(kept);
  const auto presses = messages(1, "VKE1");
  ASSERT_EQ(presses.size(), 1u);
  // Characters 8 and 9 of the hex are the byte right after the four-byte magic, telling the kept
  // press from the lost one.
  EXPECT_EQ(presses[0]["hex"].text.substr(8, 2), "bb");
}

TEST_F(UplinkTest, waits_double_up_to_a_minute_and_start_again_after_a_confirmed_connection) {
  // Seven failures in a row: the waits double 2, 4, 8, 16, 32 and then stay at 60, and the eighth
  // ticket request succeeds.
  service->script("/api/screens/me/ticket/", R"([{"status": 500, "times": 7}])");
  link->start();
  for (const int wait : {2, 4, 8, 16, 32, 60, 60}) {
    const std::string expected = "Zoket said 500: trying again in " + std::to_string(wait) + " s";
    ASSERT_TRUE(waitStatus(expected)) << link->status;
    // Half a second short of the wait the retry must not yet have run, so the status is unchanged.
    advance(wait - 0.5);
    EXPECT_EQ(link->status, expected);  // never early
    advance(0.5);
  }
  ASSERT_TRUE(waitStatus("Connected to Zoket"));
  // After a confirmed connection the doubling starts over, so the next loss waits 2 s again.
  service->command(R"({"do": "gw", "close": 1001})");
  EXPECT_TRUE(waitStatus("Connection to Zoket lost: trying again in 2 s")) << link->status;
}

TEST_F(UplinkTest, each_failure_names_its_reason) {
  const net::testing::ClosedPort closedPort;
  const std::string closed = R"([{"body": "{\"ticket\": \"K1\", \"gateway\": \"ws://127.0.0.1:)" +
                             std::to_string(closedPort.port) + R"(/gw\"}"}])";
  struct Case {
    const char* name;
    const char* gatewayMode;
    std::string ticketAnswers;
    std::string reason;
  };
  const Case cases[] = {
      {"empty gateway", "", R"([{"body": "{\"ticket\": \"K1\", \"gateway\": \"\"}"}])",
       "Zoket has no gateway yet"},
      {"no gateway", "", R"([{"body": "{\"ticket\": \"K1\"}"}])", "Zoket has no gateway yet"},
      {"no ticket", "", R"([{"body": "{\"gateway\": \"ws://127.0.0.1:1/gw\"}"}])",
       "Zoket said 200"},
      {"not JSON", "", R"([{"body": "<html>"}])", "Zoket said 200"},
      {"service error", "", R"([{"status": 503}])", "Zoket said 503"},
      {"no answer", "", R"([{"close": true}])", "Can't reach Zoket"},
      {"refused sign-in", R"({"do": "gateway", "refuse": 403})", "",
       "The gateway turned this screen away: the sign-in was refused"},
      {"unknown credential", R"({"do": "gateway", "refuse": 401})", "",
       "The gateway turned this screen away: the sign-in was refused"},
      {"refused upgrade", R"({"do": "gateway", "refuse": 500})", "",
       "The gateway turned this screen away"},
      {"closed before confirmed", R"({"do": "gateway", "closeAfterUpgrade": true})", "",
       "The gateway turned this screen away"},
      {"closed port", "", closed, "Can't reach the gateway"},
  };
  // The double is reset and the link stopped for every case, so each failure is the first of its
  // kind and waits 2 s.
  for (const Case& c : cases) {
    service->command(R"({"do": "reset"})");
    // An empty gatewayMode leaves the gateway as the reset left it.
    if (*c.gatewayMode != 0) service->command(c.gatewayMode);
    if (!c.ticketAnswers.empty()) service->script("/api/screens/me/ticket/", c.ticketAnswers);
    link->start();
    EXPECT_TRUE(waitStatus(c.reason + ": trying again in 2 s")) << c.name << ": " << link->status;
    link->stop();
  }

  // The next failure of the same kind waits twice as long.
  service->command(R"({"do": "reset"})");
  // Two failures of the same kind: the second retry waits 4 s, not 2.
  service->script("/api/screens/me/ticket/",
                  R"([{"body": "{\"ticket\": \"K1\", \"gateway\": \"\"}", "times": 2}])");
  link->start();
  ASSERT_TRUE(waitStatus("Zoket has no gateway yet: trying again in 2 s"));
  advance(2);
  EXPECT_TRUE(waitStatus("Zoket has no gateway yet: trying again in 4 s")) << link->status;
}

TEST_F(UplinkTest, keepalive_needs_a_pong_within_fifteen_seconds) {
  // No first pong: turned away.
  service->command(R"({"do": "gateway", "ignorePings": true})");
  link->start();
  // Waiting for the socket first means the ping the double waits for is the one the 15 s count
  // from.
  ASSERT_TRUE(pollUntil([&] { return link->socket != nullptr; }));
  service->command(R"({"do": "wait", "for": "ping"})");
  // At 14.9 s the link is still connecting; at 15 s without the first pong it gives up as turned
  // away.
  advance(14.9);
  EXPECT_EQ(link->status, "Connecting to Zoket…");
  advance(0.1);
  EXPECT_EQ(link->status, "The gateway turned this screen away: trying again in 2 s");
  link->stop();

  // Pongs every 30 s keep it; pongs that stop lose it after 30 + 15 s.
  service->command(R"({"do": "reset"})");
  ASSERT_TRUE(connectNow());
  // Thirty seconds on a second ping goes out, and pongs reaching 2 shows both were answered.
  advance(30);
  ASSERT_EQ(
      service->command(R"({"do": "wait", "for": "ping", "count": 2})")["entries"].items.size(), 2u);
  ASSERT_TRUE(pollUntil([&] { return link->pongs == 2; }));
  advance(15);
  EXPECT_EQ(link->status, "Connected to Zoket");
  service->command(R"({"do": "gateway", "ignorePings": true})");
  // With pings ignored the third ping after another 30 s goes unanswered, and the link is lost 15
  // s after it with "No answer".
  advance(30);
  service->command(R"({"do": "wait", "for": "ping", "count": 3})");
  advance(14.9);
  EXPECT_EQ(link->status, "Connected to Zoket");
  advance(0.1);
  EXPECT_EQ(link->status, "No answer from Zoket: trying again in 2 s");
}

TEST_F(UplinkTest, a_refused_token_stops_the_link_and_a_refused_program_stops_it_for_good) {
  // A 401 on the ticket calls unpaired once and leaves the link stopped rather than retrying.
  service->script("/api/screens/me/ticket/", R"([{"status": 401}])");
  link->start();
  ASSERT_TRUE(pollUntil([&] { return unpairedCalls == 1; }));
  EXPECT_EQ(link->running, 0);
  EXPECT_EQ(link->status, "Not connected");

  service->script(
      "/api/screens/me/ticket/",
      R"([{"status": 426, "body": "{\"detail\": \"old\", \"url\": \"https://u/x\"}"}])");
  // A 426 hands its detail and url to tooOld and stops the link; a later start sends nothing, so
  // only two requests are ever made.
  link->start();
  ASSERT_TRUE(waitStatus("Too old to connect: update Zoket on this screen"));
  EXPECT_EQ(tooOld, (std::vector<std::string>{"old", "https://u/x"}));
  EXPECT_EQ(link->running, 0);
  link->start();
  EXPECT_EQ(link->running, 0);
  EXPECT_EQ(service->matching("request").size(), 2u);
}

TEST_F(UplinkTest, an_empty_token_stops_the_link_before_asking) {
  // With an empty token the link reports "Not connected" once and, even after a poll, asks
  // nothing.
  link->token = [] { return std::string(); };
  link->start();
  EXPECT_EQ(link->running, 0);
  EXPECT_EQ(statuses, (std::vector<std::string>{"Not connected"}));
  net::poll();
  EXPECT_TRUE(service->matching("request").empty());
}

TEST_F(UplinkTest, takes_the_service_clock_only_from_a_quick_exchange_with_a_finite_now) {
  struct Case {
    const char* now;
    double received;
    bool stored;
    double offset;
  };
  // Sent at 900, received at 902 with now 1000: the midpoint is 901, so the offset is 1000 - 901 =
  // 99; a round trip of 5 or 6 is refused, as are a NaN, a quoted number and 1e400, which lies
  // beyond a double's range.
  const Case cases[] = {
      {"1000", 902, true, 99}, {"1000", 906, false, 0},     {"1000", 905, false, 0},
      {"nan", 902, false, 0},  {"\"1000\"", 902, false, 0}, {"1e400", 902, false, 0},
  };
  for (const Case& c : cases) {
    const net::json::Value reply = net::json::parse(std::string("{\"now\": ") + c.now + "}");
    // Starts at -1 so a stored offset is visible; it is compared only in the cases that store one.
    double offset = -1;
    EXPECT_EQ(Uplink::serverClock(reply["now"], 900, c.received, offset), c.stored) << c.now;
    if (c.stored) {
      EXPECT_EQ(offset, c.offset) << c.now;
    }
  }

  // And on the wire: the double's clock, ahead by about a day, reaches the hub.
  service->command(R"({"do": "set", "clock": )" + std::to_string(net::wallSeconds() + 86400) + "}");
  ASSERT_TRUE(connectNow());
  // The hub gets exactly one offset, within 5 s of the double's day ahead.
  EXPECT_EQ(hub.offsets.load(), 1);
  EXPECT_NEAR(hub.offset.load(), 86400, 5);
}

TEST_F(UplinkTest, announces_a_newer_program_with_each_good_ticket) {
  service->script(
      "/api/screens/me/ticket/",
      R"([{"body": "{\"ticket\": \"K1\", \"gateway\": \"\", \"update\": {\"words\": \"A new Zoket\", \"url\": \"https://u/x\"}}"}])");
  link->start();
  ASSERT_TRUE(waitStatus("Zoket has no gateway yet: trying again in 2 s"));
  // The first ticket has an empty gateway, so its update is not announced.
  EXPECT_TRUE(updates.empty());  // only a ticket with a gateway counts
  service->command(R"({"do": "reset"})");
  service->script(
      "/api/screens/me/ticket/",
      R"([{"body": "{\"ticket\": \"K1\", \"gateway\": \"ws://127.0.0.1:)" +
          std::to_string(service->http) +
          R"(/gw\", \"update\": {\"words\": \"A new Zoket\", \"url\": \"https://u/x\"}}"}])");
  // The gateway opens, the retry after 2 s gets the new ticket, and its update is announced once.
  service->command(R"({"do": "gateway", "open": true})");
  advance(2);
  ASSERT_TRUE(waitStatus("Connected to Zoket")) << link->status;
  EXPECT_EQ(updates, (std::vector<std::string>{"A new Zoket https://u/x"}));
}

TEST_F(UplinkTest, ends_cleanly_with_a_ticket_or_a_socket_in_flight) {
  struct Case {
    const char* name;
    const char* ticketAnswers;
  };
  // One case ends with the ticket request hanging, the other once connected; each is followed by a
  // layer restart.
  for (const Case& c : {Case{"ticket hangs", R"([{"hang": true}])"}, Case{"connected", "[]"}}) {
    service->command(R"({"do": "reset"})");
    service->script("/api/screens/me/ticket/", c.ticketAnswers);
    link->start();
    if (std::string(c.name) == "connected") {
      ASSERT_TRUE(waitStatus("Connected to Zoket")) << c.name;
    } else {
      service->requests("/api/screens/me/ticket/");
    }
    // The link goes while a request or socket is still open; the layer then restarts and a fresh
    // link is built for the next case.
    link.reset();
    net::stop();
    net::start();
    link = std::make_unique<Uplink>(service->url(""), &hub, "hi");
    link->token = [] { return std::string("T1"); };
  }
}

}  // namespace
