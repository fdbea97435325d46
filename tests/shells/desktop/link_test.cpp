#include "shells/desktop/link.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "tests/support/port_peer.h"

namespace zoket {
namespace {

using fixtures::Bytes;
using fixtures::frame;
using fixtures::Peer;

// Listens on a free loopback port.
int listenSomewhere(Link& link) {
  std::mt19937 pick(static_cast<unsigned>(::getpid()) * 7919u);
  for (int attempt = 0; attempt < 50; ++attempt) {
    const int port = 20000 + static_cast<int>(pick() % 40000);
    if (link.listen(std::to_string(port))) return port;
  }
  return 0;
}

using SteadyClock = std::chrono::steady_clock;

// How long a test waits for the port's threads before it gives up: they do their part at
// once, but a busy machine may keep them from running for a long while.
constexpr std::chrono::seconds kGiveUp{60};

// Polls until `done` or `kGiveUp` has passed; whether it came.
template <class Done>
bool eventually(Done done) {
  const auto end = SteadyClock::now() + kGiveUp;
  while (!done()) {
    if (SteadyClock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The next queued message, waiting for the readers.
bool nextWithin(Link& link, Link::Message& out) {
  return eventually([&] { return link.next(out); });
}

TEST(LinkAddress, only_dotted_hosts_and_positive_ports_listen) {
  struct Case {
    const char* address;
    bool listens;
  };
  const Case cases[] = {
      {"localhost:7421", false},
      {":7421", false},
      {"", false},
      {"0", false},
      {"127.0.0.1:0", false},
      {"127.0.0.1:x", false},
      {"127.0.0.1:70000", false},
      {"1.2.3:7421", false},
  };
  for (const Case& c : cases) {
    Link link;
    EXPECT_EQ(link.listen(c.address), c.listens) << c.address;
  }
}

TEST(LinkAddress, a_port_taken_by_another_listener_fails) {
  Link first, second;
  const int port = listenSomewhere(first);
  ASSERT_GT(port, 0);
  EXPECT_FALSE(second.listen("127.0.0.1:" + std::to_string(port)));
}

class LinkPort : public ::testing::Test {
 protected:
  void SetUp() override {
    port = listenSomewhere(link);
    ASSERT_GT(port, 0);
  }
  Link link;
  int port = 0;
};

TEST_F(LinkPort, an_empty_frame_is_queued_and_acknowledged_exactly) {
  Peer peer(port);
  peer.send({0, 0, 0, 0});
  Link::Message m;
  ASSERT_TRUE(nextWithin(link, m));
  EXPECT_TRUE(m.bytes.empty());
  Link::acknowledge(*m.connection, -1);
  EXPECT_EQ(peer.read(12), (Bytes{8, 0, 0, 0, 'V', 'K', 'A', '1', 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST_F(LinkPort, records_in_one_write_are_handled_and_answered_in_order) {
  Peer peer(port);
  Bytes both = frame({'V', 'K', 'V', '1', 1});
  const Bytes second = frame({'V', 'K', 'V', '1', 2, 3});
  both.insert(both.end(), second.begin(), second.end());
  peer.send(both);
  for (std::int32_t i = 1; i <= 2; ++i) {
    Link::Message m;
    ASSERT_TRUE(nextWithin(link, m));
    EXPECT_EQ(m.bytes.size(), static_cast<std::size_t>(4 + i));
    Link::acknowledge(*m.connection, i * 1000);
  }
  const Bytes answers = peer.read(24);
  ASSERT_EQ(answers.size(), 24u);
  EXPECT_EQ(answers[8], 0xE8);   // 1000
  EXPECT_EQ(answers[20], 0xD0);  // 2000
  EXPECT_EQ(answers[21], 0x07);
}

TEST_F(LinkPort, the_largest_frame_is_read_and_one_byte_more_closes) {
  {
    Peer peer(port);
    peer.send({0x01, 0x00, 0xE0, 0x01});  // 31,457,281
    EXPECT_TRUE(peer.closedByScreen());
  }
  Peer peer(port);
  Bytes largest = frame(Bytes(Link::kMaxFrame, 0x33));
  peer.send(largest);
  Link::Message m;
  ASSERT_TRUE(nextWithin(link, m));
  EXPECT_EQ(m.bytes.size(), 31457280u);
  Link::acknowledge(*m.connection, -1);
  EXPECT_EQ(peer.read(12).size(), 12u);
}

TEST_F(LinkPort, a_peer_that_left_before_its_answers_is_dropped_quietly) {
  Peer peer(port);
  peer.send(frame({'V', 'K', 'V', '1'}));
  peer.send(frame({'V', 'K', 'V', '1'}));
  Link::Message first, second;
  ASSERT_TRUE(nextWithin(link, first));
  ASSERT_TRUE(nextWithin(link, second));
  peer.leave();
  // The reader sees the peer go; replies after that are dropped, never a broken pipe.
  EXPECT_TRUE(eventually([&] { return !first.connection->open(); }));
  Link::acknowledge(*first.connection, 1);
  Link::acknowledge(*second.connection, 1);
  EXPECT_EQ(first.connection->opened, 0);
}

TEST_F(LinkPort, a_seventeenth_connection_is_closed_while_sixteen_are_served) {
  std::vector<std::unique_ptr<Peer>> peers;
  for (int i = 0; i < Link::kMaxConnections; ++i) {
    peers.push_back(std::make_unique<Peer>(port));
    peers.back()->send(frame({'V', 'K', 'V', '1'}));
    Link::Message m;  // served: its record arrives, so its reader runs
    ASSERT_TRUE(nextWithin(link, m)) << i;
    Link::acknowledge(*m.connection, i);
  }
  // A connection silent for ten seconds would give its place to the newcomer, and on a busy
  // machine the sixteen may take that long to come: each sends again just before.
  for (auto& p : peers) p->send(frame({'V', 'K', 'V', '1'}));
  for (int i = 0; i < Link::kMaxConnections; ++i) {
    Link::Message m;
    ASSERT_TRUE(nextWithin(link, m)) << i;
    Link::acknowledge(*m.connection, i);
  }
  Peer extra(port);
  EXPECT_TRUE(extra.closedByScreen());
  for (auto& p : peers) EXPECT_EQ(p->read(24).size(), 24u);
  // One leaves; a new one is served in its place once the screen has seen it go.
  peers.front()->leave();
  const auto end = SteadyClock::now() + kGiveUp;
  while (SteadyClock::now() < end) {
    Peer late(port);
    late.send(frame({'V', 'K', 'V', '1'}));
    Link::Message m;
    const bool served = eventually([&] {
      std::uint8_t b;
      return link.next(m) || ::recv(late.s, &b, 1, MSG_DONTWAIT) == 0;  // closed: still sixteen
    });
    if (served && m.connection != nullptr) {
      Link::acknowledge(*m.connection, 5);
      EXPECT_EQ(late.read(12).size(), 12u);
      return;
    }
  }
  ADD_FAILURE() << "no connection was served after one left";
}

TEST_F(LinkPort, posted_messages_share_the_queue_and_reply_through_their_sender) {
  auto gateway = std::make_shared<Link::Connection>();
  Bytes sent;
  gateway->send = [&](const std::uint8_t* b, std::size_t n) { sent.assign(b, b + n); };
  Link::Message m{gateway, {'V', 'K', 'W', '1'}, 0};
  link.post(m);
  EXPECT_TRUE(m.bytes.empty());
  EXPECT_EQ(m.connection, nullptr);
  Link::Message out;
  ASSERT_TRUE(link.next(out));
  EXPECT_EQ(out.bytes.size(), 4u);
  Link::acknowledge(*out.connection, 2);
  EXPECT_EQ(sent, (Bytes{'V', 'K', 'A', '1', 2, 0, 0, 0}));  // no length in front
  EXPECT_FALSE(link.next(out));
}

// Whether the screen closes the peer's connection within `wait` (at once when it is zero),
// reading past whatever it had sent before.
bool closedWithin(const Peer& peer, SteadyClock::duration wait) {
  const auto end = SteadyClock::now() + wait;
  std::vector<std::uint8_t> sink(1 << 16);
  for (;;) {
    pollfd p{peer.s, POLLIN, 0};
    if (::poll(&p, 1, 50) > 0) {
      const ssize_t n = ::recv(peer.s, sink.data(), sink.size(), MSG_DONTWAIT);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        return true;
      }
      if (n > 0) continue;  // more of what it had sent: look again before the time is up
    }
    if (SteadyClock::now() >= end) return false;
  }
}

TEST_F(LinkPort, answers_wait_for_a_peer_that_does_not_read_and_never_block_the_caller) {
  // Each answer is queued whole and sent by the connection's own thread: 40 MiB of answers
  // to a peer reading nothing leave `reply` returning at once, until past 64 MiB unsent the
  // connection is closed. Another peer is answered all the while.
  Peer deaf(port), other(port);
  deaf.send(frame({'V', 'K', 'V', '1'}));
  Link::Message m;
  ASSERT_TRUE(nextWithin(link, m));
  const Bytes big(1 << 20, 0x5A);
  for (int i = 0; i < 40; ++i) Link::reply(*m.connection, big.data(), big.size());
  EXPECT_TRUE(m.connection->open());
  EXPECT_GT(m.connection->waitingToSend(), std::size_t{20} << 20);
  other.send(frame({'V', 'K', 'V', '1'}));
  Link::Message o;
  ASSERT_TRUE(nextWithin(link, o));
  Link::acknowledge(*o.connection, 7);
  EXPECT_EQ(fixtures::answer(other.reply()), 7);
  for (int i = 0; i < 200 && m.connection->open(); ++i) {
    Link::reply(*m.connection, big.data(), big.size());
  }
  EXPECT_FALSE(m.connection->open()) << "closed once its unsent answers pass 64 MiB";
  EXPECT_TRUE(closedWithin(deaf, kGiveUp));
  other.send(frame({'V', 'K', 'V', '1'}));
  ASSERT_TRUE(nextWithin(link, o));
  Link::acknowledge(*o.connection, 8);
  EXPECT_EQ(fixtures::answer(other.reply()), 8);
}

TEST_F(LinkPort, empty_frames_count_against_the_cap_and_slow_only_their_sender) {
  // 40 MiB of empty frames, unread: each holds its entry against the cap, so the flood stops
  // at its connection's share while a second connection's record still comes through.
  auto flood = std::make_unique<Peer>(port);
  std::thread sender([&] { flood->send(Bytes(40 << 20, 0)); });
  // Wait until the flood is within one entry of its share, so that every frame counted below
  // was queued before the other connection's record.
  EXPECT_TRUE(eventually([&] { return link.heldNow() >= Link::kMaxHeld - Link::kEntryBytes; }));
  EXPECT_LE(link.heldMost(), Link::kMaxHeld);
  Peer other(port);
  other.send(frame({'V', 'K', 'V', '1', 9}));
  // Take the flood's frames until the other's record, as the frame loop would.
  Link::Message m;
  std::size_t empties = 0;
  while (nextWithin(link, m) && m.bytes.size() != 5) ++empties;
  ASSERT_EQ(m.bytes.size(), 5u);
  EXPECT_GE(empties, Link::kMaxHeld / Link::kEntryBytes - 1);
  Link::acknowledge(*m.connection, 3);
  EXPECT_EQ(fixtures::answer(other.reply()), 3);
  EXPECT_LE(link.heldMost(), Link::kMaxWaiting);
  ::shutdown(flood->s, SHUT_RDWR);
  sender.join();
}

TEST_F(LinkPort, frames_announced_large_and_sent_slowly_hold_nothing_ahead_of_their_bytes) {
  // Three connections announce 30 MiB each and send a byte: bytes count as they arrive, so
  // a fourth connection's record is queued at once.
  std::vector<std::unique_ptr<Peer>> slow;
  for (int i = 0; i < 3; ++i) {
    slow.push_back(std::make_unique<Peer>(port));
    slow.back()->send({0x00, 0x00, 0xE0, 0x01, 0x42});
  }
  Peer quick(port);
  quick.send(frame({'V', 'K', 'V', '1'}));
  Link::Message m;
  ASSERT_TRUE(nextWithin(link, m));
  EXPECT_EQ(m.bytes.size(), 4u);
  EXPECT_LT(link.heldMost(), std::size_t{4096});
  Link::acknowledge(*m.connection, 1);
  EXPECT_EQ(fixtures::answer(quick.reply()), 1);
}

TEST(LinkIdle, a_full_port_frees_the_longest_silent_slot_after_ten_seconds) {
  // Sixteen silent connections fill the port: a newcomer is refused before ten seconds and
  // served after them, in the place of the one silent longest. Beside them, on a second port,
  // a connection that starts a frame and stops is closed after ten seconds while a silent one
  // that started nothing stays. Only the ten seconds are timed; every wait for the port's
  // threads has a generous deadline, so a busy machine slows the test but never fails it.
  Link full, stalled;
  const int port = listenSomewhere(full);
  const int other = listenSomewhere(stalled);
  ASSERT_GT(port, 0);
  ASSERT_GT(other, 0);
  std::vector<std::unique_ptr<Peer>> silent;
  for (int i = 0; i < Link::kMaxConnections; ++i) silent.push_back(std::make_unique<Peer>(port));
  Peer started(other), quiet(other);
  started.send({100, 0, 0, 0, 1, 2, 3});
  {
    Peer early(port);
    EXPECT_TRUE(closedWithin(early, kGiveUp)) << "refused while every silent slot is young";
  }
  // Connections are taken in the order they came, so every silent slot was taken before the
  // newcomer was turned away: from here each is silent for as long as the test waits. The
  // started frame, sent well under ten seconds ago, is still waited for.
  const auto refused = SteadyClock::now();
  EXPECT_FALSE(closedWithin(started, SteadyClock::duration::zero())) << "closed before ten seconds";
  std::this_thread::sleep_until(refused + std::chrono::milliseconds(Link::kIdleMilliseconds) +
                                std::chrono::seconds(1));
  Peer late(port);
  late.send(frame({'V', 'K', 'V', '1'}));
  Link::Message m;
  ASSERT_TRUE(nextWithin(full, m)) << "the newcomer was not served after ten seconds";
  Link::acknowledge(*m.connection, 4);
  EXPECT_EQ(fixtures::answer(late.reply()), 4);
  // The first taken goes; once it has, a moment more shows that no other does.
  EXPECT_TRUE(closedWithin(*silent.front(), kGiveUp)) << "the longest silent slot stays";
  int closed = 0;
  for (const auto& p : silent) closed += closedWithin(*p, std::chrono::milliseconds(100)) ? 1 : 0;
  EXPECT_EQ(closed, 1);
  EXPECT_TRUE(closedWithin(started, kGiveUp));
  EXPECT_FALSE(closedWithin(quiet, std::chrono::seconds(1))) << "silent without a frame begun";
}

}  // namespace
}  // namespace zoket
