// The test transport for matches against the service double's match service: raw records
// out of a session's outbox reach the service, and what the service sends reaches the
// session's `received` in order, on the thread that pumps.
#include "tests/support/match_link.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "engine/games/match_records.h"
#include "shells/desktop/net/layer.h"
#include "tests/shells/desktop/net/service_double.h"

namespace zoket::match_link_tests {
namespace {

using fixtures::MatchLink;
using Record = MatchLink::Record;

// Stands in for a session: keeps what it is handed, refusing anything that is no match
// record, and gives out what a test put in its outbox.
struct Outbox {
  std::vector<Record> got;
  std::deque<Record> out;

  bool received(const std::uint8_t* bytes, std::uint64_t length) {
    got.emplace_back(bytes, bytes + length);
    return vk::match::kindOf(bytes, length) != 0;
  }
  std::uint64_t outgoing(std::uint8_t* to, std::uint64_t capacity) {
    if (out.empty() || out.front().size() > capacity) return 0;
    const Record r = out.front();
    out.pop_front();
    std::memcpy(to, r.data(), r.size());
    return r.size();
  }
};

// One tick of inputs of one slot, its buttons as given.
Record inputs(vk::i32 tick, vk::u8 slot, vk::u16 buttons) {
  vk::match::Inputs in;
  in.firstTick = tick;
  in.ticks = 1;
  in.entries = 1;
  in.pads[0].slot = slot;
  in.pads[0].pad.buttons = buttons;
  Record r(64);
  r.resize(vk::match::write(r.data(), r.size(), in));
  return r;
}

class MatchLinkTest : public net::testing::ServiceTest<> {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    net::start();  // sockets open only while the network layer runs
  }
  void TearDown() override { net::stop(); }

  std::string url() const { return "ws://127.0.0.1:" + std::to_string(service->http) + "/match"; }

  // Pumps until `done` holds; false after a minute.
  template <typename Session, typename Done>
  static bool pumpUntil(MatchLink& link, Session& session, Done done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done() && std::chrono::steady_clock::now() < end) {
      link.wait(0.01);
      link.pump(session);
    }
    return done();
  }
};

TEST_F(MatchLinkTest, carries_raw_records_both_ways_in_order) {
  service->command(R"({"do": "match", "start": 10, "delay": 0})");
  MatchLink links[2];
  Outbox screens[2];
  std::vector<std::pair<bool, std::uint32_t>> watched;  // sent, magic of screen 1's records
  links[0].watch = [&](const Record& r, bool sent) {
    watched.push_back({sent, vk::match::kindOf(r.data(), r.size())});
  };
  for (MatchLink& link : links) {
    std::string error;
    ASSERT_TRUE(link.open(url(), error)) << error;
  }
  for (int s = 0; s < 2; ++s) {
    ASSERT_TRUE(pumpUntil(links[s], screens[s], [&] { return screens[s].got.size() >= 2; }));
    vk::match::Welcome welcome;
    ASSERT_TRUE(vk::match::read(screens[s].got[0].data(), screens[s].got[0].size(), welcome));
    EXPECT_EQ(welcome.screen, s + 1);
    EXPECT_EQ(welcome.startTick, 10);
    EXPECT_EQ(vk::match::kindOf(screens[s].got[1].data(), 17), vk::match::kGameMagic);
  }

  // Each screen's inputs for ticks 10 to 14; the service orders each tick for both.
  for (vk::i32 tick = 10; tick < 15; ++tick) {
    for (int s = 0; s < 2; ++s) {
      screens[s].out.push_back(
          inputs(tick, static_cast<vk::u8>(s + 1), static_cast<vk::u16>(tick * (s + 1))));
    }
  }
  screens[0].out.push_back({'V', 'M', 'H', '1'});  // no whole record: the service says so
  for (int s = 0; s < 2; ++s) links[s].pump(screens[s]);
  for (int s = 0; s < 2; ++s) {
    ASSERT_TRUE(pumpUntil(links[s], screens[s], [&] { return screens[s].got.size() >= 7; }))
        << "screen " << s + 1;
    EXPECT_TRUE(screens[s].out.empty());
    for (vk::i32 tick = 10; tick < 15; ++tick) {
      const Record& r = screens[s].got[static_cast<std::size_t>(tick - 8)];
      vk::match::Order order;
      ASSERT_TRUE(vk::match::read(r.data(), r.size(), order)) << tick;
      EXPECT_EQ(order.tick, tick) << "orders arrive in the order sent";
      ASSERT_EQ(order.count, 2);
      EXPECT_EQ(order.pads[0].pad.buttons, tick);
      EXPECT_EQ(order.pads[1].pad.buttons, tick * 2);
    }
  }
  EXPECT_EQ(links[0].sent, 6u);
  EXPECT_EQ(links[0].arrived, 7u);
  EXPECT_EQ(links[0].refused, 0u);
  ASSERT_EQ(watched.size(), 13u);
  EXPECT_EQ(watched[0], std::make_pair(false, vk::match::kWelcomeMagic));
  EXPECT_EQ(watched[2], std::make_pair(true, vk::match::kInputsMagic));
  const net::json::Value mismatch = service->command(R"({"do": "wait", "for": "match-record"})");
  ASSERT_TRUE(mismatch["ok"].boolean);
  ASSERT_EQ(mismatch["entries"].items.size(), 1u);
  const net::json::Value& said = mismatch["entries"].items[0]["mismatches"];
  ASSERT_EQ(said.items.size(), 1u);
  EXPECT_EQ(said.items[0].text, "a hash of 4 bytes");
}

TEST_F(MatchLinkTest, ends_when_the_service_does_and_counts_what_the_session_refused) {
  MatchLink link;
  std::string error;
  EXPECT_FALSE(link.open("ws://127.0.0.1:1/match", error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(link.live());

  ASSERT_TRUE(link.open(url(), error)) << error;
  Outbox session;
  ASSERT_TRUE(pumpUntil(link, session, [&] { return session.got.size() >= 2; }));
  EXPECT_TRUE(link.live());
  const std::uint8_t stray[] = {'V', 'K', 'E', '1'};
  link.send(stray, sizeof stray);
  service->command(R"({"do": "match"})");  // a new match ends the old one's connections
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (link.live() && std::chrono::steady_clock::now() < end) link.wait(0.01);
  EXPECT_FALSE(link.live());
  EXPECT_FALSE(link.wait(0.01));
  EXPECT_EQ(link.refused, 0u);

  // A session that takes nothing is told everything all the same, and the link counts it.
  ASSERT_TRUE(link.open(url(), error)) << error;
  struct Deaf {
    int heard = 0;
    bool received(const std::uint8_t*, std::uint64_t) { return ++heard, false; }
    std::uint64_t outgoing(std::uint8_t*, std::uint64_t) { return 0; }
  } deaf;
  EXPECT_TRUE(pumpUntil(link, deaf, [&] { return deaf.heard >= 2; }));
  EXPECT_EQ(deaf.heard, 2);
  EXPECT_EQ(link.refused, 2u);
  link.close();
  link.close();
  EXPECT_FALSE(link.live());
}

}  // namespace
}  // namespace zoket::match_link_tests
