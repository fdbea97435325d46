// A match session playing a small scene whose script sums the players' pads into "total", so
// that every pad used shows in the scene's state, and the welcomes and orders its tests send.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/core/hash.h"
#include "engine/games/match.h"
#include "tests/support/scenes.h"
#include "tools/writers/scene_writer.h"

namespace zoket::match_fixture {

using namespace vk;

constexpr char kSumming[] =
    "let total = 0\n"
    "on tick {\n"
    "  total = total + player1.x + player2.x * 3 + player1.y * 5\n"
    "  if (player1.a) total += 7\n"
    "  if (player2.a) total += 11\n"
    "  self.total = total\n"
    "}\n";

inline writers::Bytes summingScene() {
  return writers::writeScene({{"sum", "script", {}, writers::texts("code", {kSumming})}},
                             fnv1a("summing"));
}

inline match::Member member(u8 slot, u8 screen, u8 team = 0, const char* name = "") {
  match::Member m;
  m.slot = slot;
  m.screen = screen;
  m.team = team;
  for (int i = 0; i < match::kNameBytes && name[i] != 0; ++i) m.name[i] = name[i];
  return m;
}

// A welcome for this screen, with players 1 on screen 1 and 2 on screen 2.
inline match::Welcome welcomeOf(u8 screen, i32 start = 1, i32 now = 0, u8 delay = 0) {
  match::Welcome w;
  w.screen = screen;
  w.startTick = start;
  w.tickNow = now;
  w.matchId = 77;
  w.startTime = 1700000000000;
  w.inputDelay = delay;
  w.memberCount = 2;
  w.members[0] = member(1, 1, 1, "one");
  w.members[1] = member(2, 2, 2, "two");
  return w;
}

inline match::Order orderOf(u32 tick, const Pad& one, const Pad& two) {
  match::Order o;
  o.tick = static_cast<i32>(tick);
  o.count = 2;
  o.pads[0] = {1, one};
  o.pads[1] = {2, two};
  return o;
}

inline Pad padWith(u16 buttons, i8 x = 0, u8 trigger = 0) {
  Pad p;
  p.buttons = buttons;
  p.leftX = x;
  p.rightTrigger = trigger;
  return p;
}

inline Num totalOf(const fixtures::Scene& s) {
  return s.find("sum")->props.num(fnv1a("total"), -1);
}

// A session on screen 1 playing the summing scene from tick 1, its copies in its own buffer.
struct Playing {
  std::unique_ptr<match::Session> session = std::make_unique<match::Session>();
  fixtures::Scene scene;
  std::vector<u8> copies;
  Moment moment;

  explicit Playing(u32 packed = 0x00000004, u16 hashInterval = 0, u8 screen = 1, u8 delay = 0,
                   u64 copyBytes = 32u << 20) {
    EXPECT_TRUE(scene.load(summingScene()));
    copies.resize(copyBytes);
    resolve(moment);
    EXPECT_TRUE(session->begin(*scene.space, copies.data(), copies.size(),
                               welcomeOf(screen, 1, 0, delay), moment, {packed, hashInterval}));
  }
  match::Session& s() { return *session; }
  Space& space() { return *scene.space; }
};

}  // namespace zoket::match_fixture
