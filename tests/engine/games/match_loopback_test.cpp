// Two sessions in one process, each on a scene of its own, joined by a small relay that orders
// their inputs as the match service does and hands each order to each screen after a delay of
// its own: predictions fail, rollbacks mend them, and both scenes end the same as a scene
// stepped straight with the ordered pads.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

#include "engine/characters/rng.h"
#include "engine/games/match.h"
#include "engine/games/replay.h"
#include "tests/engine/games/match_fixture.h"

namespace zoket::match_loopback_tests {
namespace {

using namespace vk;
using namespace match_fixture;

constexpr u32 kVaried = 400;  // frames with pads changing
constexpr u32 kEnd = 460;     // the tick both screens end at, its last ticks with steady pads

// Orders each tick once both screens' inputs for it arrived, and delivers every order to each
// screen 0 to 6 frames later, from a fixed seed.
struct Relay {
  Rng rng{12345};              // the delays
  std::map<u32, Pad> pads[2];  // by tick, for slots 1 and 2
  u32 next = 1;                // the next tick to order
  std::vector<match::Order> orders;
  struct Pending {
    u32 frame;
    match::Order order;
  };
  std::vector<Pending> pending[2];
  std::map<u32, u64> hashes[2];

  void take(int screen, match::Session& s) {
    u8 out[4096];
    for (u64 n; (n = s.outgoing(out, sizeof out)) != 0;) {
      match::Inputs in;
      match::Hash h;
      if (match::read(out, n, in)) {
        for (int t = 0; t < in.ticks; ++t) {
          for (int e = 0; e < in.entries; ++e) {
            const match::PadEntry& p = in.pads[t * in.entries + e];
            ASSERT_EQ(p.slot, screen + 1);
            pads[screen].emplace(static_cast<u32>(in.firstTick + t), p.pad);
          }
        }
      } else if (match::read(out, n, h)) {
        hashes[screen][static_cast<u32>(h.tick)] = h.hash;
      }
    }
  }

  void order(u32 frame, u32 most, bool delayed) {
    while (next <= most && pads[0].count(next) != 0 && pads[1].count(next) != 0) {
      const match::Order o = orderOf(next, pads[0][next], pads[1][next]);
      orders.push_back(o);
      for (auto& p : pending) p.push_back({frame + (delayed ? rng.step() % 7 : 0), o});
      next += 1;
    }
  }

  void deliver(u32 frame, match::Session* sessions[2]) {
    for (int k = 0; k < 2; ++k) {
      std::vector<Pending> left;
      for (const Pending& p : pending[k]) {
        if (p.frame <= frame) {
          EXPECT_TRUE(sessions[k]->received(p.order));
        } else {
          left.push_back(p);
        }
      }
      pending[k] = left;
    }
  }
};

// Each screen's player: a pad that changes every few ticks, then holds still.
Pad scripted(int screen, u32 frame) {
  if (frame >= kVaried) return padWith(0x10, 3);
  const u32 step = frame / (screen == 0 ? 3 : 5);
  Pad p;
  p.buttons = static_cast<u16>((step % 3 == 0 ? 0x10 : 0) | (step % 4 == 1 ? 0x01 : 0));
  p.leftX = static_cast<i8>(static_cast<int>(step * 37 % 200) - 100);
  p.leftY = static_cast<i8>(static_cast<int>(step * 11 % 50) - 25);
  p.rightTrigger = static_cast<u8>(step * 13);
  return p;
}

TEST(MatchLoopback, two_screens_with_delayed_orders_end_alike_after_rollbacks) {
  // Input delay 2, ahead 6, hashes every 10 ticks.
  Playing one(6, 10, 1, 2), two(6, 10, 2, 2);
  match::Session* sessions[2] = {&one.s(), &two.s()};
  Relay relay;
  // No screen samples the ticks before its input delay: the service orders them empty.
  for (auto& p : relay.pads) p = {{1, Pad()}, {2, Pad()}};
  for (u32 frame = 0; one.s().head < kEnd || two.s().head < kEnd; ++frame) {
    ASSERT_LT(frame, 5000u) << "the match stopped moving";
    for (int k = 0; k < 2; ++k) {
      match::Session& s = *sessions[k];
      if (s.head >= kEnd) continue;
      s.local(static_cast<u8>(k + 1), scripted(k, frame));
      s.step();
      relay.take(k, s);
    }
    relay.order(frame, kEnd, true);
    relay.deliver(frame, sessions);
  }
  relay.order(0, kEnd, false);
  relay.deliver(~0u, sessions);

  for (int k = 0; k < 2; ++k) {
    const match::Session& s = *sessions[k];
    EXPECT_EQ(s.stopped, nullptr) << k;
    EXPECT_GT(s.rollbacks, 0u) << k;
    EXPECT_EQ(s.head, kEnd) << k;
    EXPECT_EQ(s.rewind, 0u) << k << ": the steady end was predicted right";
  }
  EXPECT_EQ(one.space().tick, kEnd);
  EXPECT_EQ(replay::stateHash(one.space()), replay::stateHash(two.space()));
  EXPECT_EQ(totalOf(one.scene), totalOf(two.scene));

  // Every hash both screens sent agrees.
  int compared = 0;
  for (const auto& [tick, hash] : relay.hashes[0]) {
    const auto other = relay.hashes[1].find(tick);
    if (other == relay.hashes[1].end()) continue;
    EXPECT_EQ(hash, other->second) << "tick " << tick;
    compared += 1;
  }
  EXPECT_GT(compared, 30);

  // The same scene stepped straight with the ordered pads ends the same.
  fixtures::Scene straight;
  ASSERT_TRUE(straight.load(summingScene()));
  PlayerSlot slots[match::kSlots];
  one.s().rosterAt(0, slots);
  for (const match::Order& o : relay.orders) {
    if (static_cast<u32>(o.tick) > kEnd) break;
    for (int i = 0; i < o.count; ++i) slots[o.pads[i].slot - 1].pad = o.pads[i].pad;
    straight.space->screen = 1;
    straight.space->team = 1;
    match::stepWith(*straight.space, slots, one.s().start);
  }
  EXPECT_EQ(totalOf(straight), totalOf(one.scene));
  EXPECT_EQ(match::hash(*straight.space), match::hash(one.space()));
  EXPECT_NE(totalOf(straight), 0);
}

}  // namespace
}  // namespace zoket::match_loopback_tests
