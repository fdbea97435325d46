// Two screens playing one match through the service double: each a suite of its own showing the
// game scene, bound to a session of its own whose records travel over a WebSocket. The double
// orders the ticks late and out of order from a fixed seed, so predictions fail and rollbacks
// mend them; both screens hash alike throughout and end with the same scene, and a screen
// whose scene differs is named in a desync at the first tick both hashed.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/hash.h"
#include "engine/games/match.h"
#include "engine/games/replay.h"
#include "shells/desktop/net/layer.h"
#include "tests/engine/suite/suite_fixture.h"
#include "tests/shells/desktop/net/service_double.h"
#include "tests/support/match_link.h"
#include "tools/writers/bundle_writer.h"
#include "tools/writers/game_scene.h"

namespace zoket::two_screens_tests {
namespace {

using fixtures::MatchLink;
using vk::u16;
using vk::u32;
using vk::u64;
using vk::u8;

constexpr u64 kMatchMemory = 24u << 20;  // the kept scene and its copies
constexpr u16 kHashEvery = 4;
// Ahead 10 with 12 copies, each inputs record repeating 3 ticks, up to 2 ticks of catch-up: with
// the double's input delay of 4, a screen runs far enough ahead for orders held back 12 ticks.
constexpr u32 kBudget = 10 | 12 << 8 | 3 << 16 | 2 << 24;
// Seconds without progress before a wait gives up: a busy machine slows every step, so a wait
// ends only when nothing moves for this long, however long the whole match takes.
constexpr double kGiveUpSeconds = 60;

using SteadyClock = std::chrono::steady_clock;

SteadyClock::time_point giveUpFromNow() {
  return SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(
                                  std::chrono::duration<double>(kGiveUpSeconds));
}

// The pad a screen's player holds at a tick: it changes every few ticks, each screen at its own
// pace, and is still for the last `still` ticks so that the last predictions hold.
vk::Pad scripted(u8 slot, u32 tick, u32 end, u32 still = 60) {
  vk::Pad pad;
  if (tick + still >= end) return pad;
  const u32 phase = tick / (slot == 1 ? 3 : 5);
  const u32 mixed = phase * 2654435761u ^ slot * 40503u;
  pad.buttons = static_cast<u16>(mixed >> 12);
  pad.leftX = static_cast<vk::i8>(mixed >> 3);
  pad.leftY = static_cast<vk::i8>(mixed >> 21);
  pad.rightTrigger = static_cast<u8>(mixed >> 25);
  return pad;
}

// One screen: its suite, its session and the link that carries the session's records.
struct Screen {
  u8 slot;
  fixtures::Screen suite;
  std::unique_ptr<vk::match::Session> session = std::make_unique<vk::match::Session>();
  std::vector<u8> memory = std::vector<u8>(kMatchMemory);
  MatchLink link;
  std::map<u32, u64> hashes;  // the hashes this screen sent, by tick
  std::vector<vk::match::Desync> desyncs;
  bool playing = false;
  bool ended = false;  // play ended: the scene is as play left it
  u32 endHash = 0;     // the scene's state hash then

  explicit Screen(u8 s) : slot(s) {}

  void start(const writers::Bytes& scene, const std::string& url) {
    ASSERT_TRUE(suite.start());
    const vk::match::Session::Budget budget{kBudget, kHashEvery};
    session->ahead = budget.packed & 0xFF;
    session->copiesUsed = budget.packed >> 8 & 0xFF;
    session->repeats = budget.packed >> 16 & 0xFF;
    session->catchUp = budget.packed >> 24;
    session->hashInterval = budget.hashInterval;
    suite.suite->matchWith(session.get(), memory.data(), memory.size());
    const writers::Bytes model =
        writers::writeBundle({{writers::kGameModel, writers::gameModel()}});
    ASSERT_EQ(suite.receive(model).result, 0);
    ASSERT_EQ(suite.receive(scene).result, 0);
    link.watch = [this](const MatchLink::Record& r, bool sent) {
      vk::match::Hash h;
      vk::match::Desync d;
      if (sent && vk::match::read(r.data(), r.size(), h)) {
        EXPECT_TRUE(hashes.emplace(static_cast<u32>(h.tick), h.hash).second) << h.tick;
      } else if (!sent && vk::match::read(r.data(), r.size(), d)) {
        desyncs.push_back(d);
      }
    };
    std::string error;
    ASSERT_TRUE(link.open(url, error)) << error;
    // The welcome and the game come as two records: a screen that stepped between them would
    // play the game's first tick without its scene and then find the game too late.
    const auto deadline = giveUpFromNow();
    while (session->due() == nullptr && SteadyClock::now() < deadline) {
      link.wait(0.01);
      link.pump(*session);
    }
    ASSERT_NE(session->due(), nullptr) << "no game came";
  }

  // One frame: the pad, the records both ways, then the suite's step. While the game plays
  // the session steps the scene; once play ended the session alone goes on confirming and
  // hashing, and the scene is left as play left it.
  void frame(u32 end) {
    session->local(slot, scripted(slot, session->head + 1, end));
    link.pump(*session);
    if (!playing && !ended && suite.suite->matchPlaying != 0) playing = true;
    if (playing) {
      suite.step();
      if (suite.suite->matchPlaying == 0) {
        playing = false;
        ended = true;
        endHash = vk::replay::stateHash(suite.suite->openScene);
      }
    } else if (ended) {
      session->step();
    } else {
      suite.step();
    }
    link.pump(*session);
  }
};

class TwoScreensTest : public net::testing::ServiceTest<> {
 protected:
  std::unique_ptr<Screen> one = std::make_unique<Screen>(1);
  std::unique_ptr<Screen> two = std::make_unique<Screen>(2);

  void SetUp() override {
    ServiceTest::SetUp();
    net::start();
  }
  void TearDown() override {
    one.reset();
    two.reset();
    net::stop();
  }

  std::string url() const { return "ws://127.0.0.1:" + std::to_string(service->http) + "/match"; }

  // A match of `ticks` ticks from tick 1: a game on the scene, then a game numbered 0 that ends
  // play after the last tick.
  void setMatch(u32 ticks, int seed) {
    service->command(R"({"do": "match", "seed": )" + std::to_string(seed) +
                     R"(, "games": [[1, 1, 5, ""], [)" + std::to_string(ticks + 1) +
                     R"(, 0, 0, ""]]})");
  }

  // What the screens have done so far; a change is progress.
  std::vector<u64> progress() const {
    std::vector<u64> got;
    for (const Screen* s : {one.get(), two.get()}) {
      got.insert(got.end(), {s->session->head, s->session->confirmed, s->hashes.size(),
                             s->desyncs.size(), s->link.arrived, s->ended ? 1u : 0u});
    }
    return got;
  }

  // Runs both screens' frames until `done`; false when nothing moved for `kGiveUpSeconds`.
  template <typename Done>
  bool run(u32 end, Done done) {
    auto deadline = giveUpFromNow();
    std::vector<u64> seen = progress();
    while (!done()) {
      const u32 before = one->session->head + two->session->head;
      one->frame(end);
      two->frame(end);
      if (one->session->head + two->session->head == before) {
        // Both wait for orders: sleep until one comes rather than spin.
        one->link.wait(0.002);
      }
      std::vector<u64> now = progress();
      if (now != seen) {
        seen = std::move(now);
        deadline = giveUpFromNow();
      } else if (SteadyClock::now() > deadline) {
        return false;
      }
    }
    return true;
  }
};

TEST_F(TwoScreensTest, play_6000_ticks_alike_through_rollbacks) {
  constexpr u32 kTicks = 6000;
  setMatch(kTicks, 20261215);
  const writers::Bytes scene = writers::gameScene();
  one->start(scene, url());
  two->start(scene, url());
  ASSERT_FALSE(HasFatalFailure());

  const bool finished = run(kTicks, [&] {
    return one->ended && two->ended && one->session->confirmed >= kTicks &&
           two->session->confirmed >= kTicks && one->hashes.size() >= kTicks / kHashEvery &&
           two->hashes.size() >= kTicks / kHashEvery;
  });
  for (const Screen* s : {one.get(), two.get()}) {
    EXPECT_TRUE(finished) << "screen " << int{s->slot} << ": head " << s->session->head
                          << ", confirmed " << s->session->confirmed << ", play "
                          << (s->ended ? "ended" : "not ended") << " at scene tick "
                          << s->suite.suite->openScene.tick << ", "
                          << (s->session->stopped ? s->session->stopped : "not stopped") << ", "
                          << s->hashes.size() << " hashes sent";
  }
  ASSERT_TRUE(finished);

  for (const Screen* s : {one.get(), two.get()}) {
    const vk::match::Session& session = *s->session;
    SCOPED_TRACE("screen " + std::to_string(s->slot));
    EXPECT_EQ(session.started, 1u);
    EXPECT_EQ(session.stopped, nullptr) << session.stopped;
    EXPECT_GT(session.rollbacks, 10u) << "orders came late and differed from the predictions";
    EXPECT_EQ(session.desynced, 0);
    EXPECT_TRUE(s->desyncs.empty());
    EXPECT_EQ(s->link.refused, 0u);
    EXPECT_EQ(session.dropped, 0u);
    EXPECT_EQ(s->suite.suite->openScene.tick, kTicks) << "play ended after the last tick";
    EXPECT_EQ(s->hashes.size(), kTicks / kHashEvery);
  }
  EXPECT_TRUE(one->hashes == two->hashes) << "every hash both screens sent agrees";
  EXPECT_EQ(one->endHash, two->endHash);

  // The double compares the last hashes as they come.
  net::json::Value report;
  const auto deadline = giveUpFromNow();
  for (;;) {
    report = service->command(R"({"do": "matched"})");
    if (report["compared"].number >= kTicks / kHashEvery || SteadyClock::now() > deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(report["compared"].number, static_cast<double>(kTicks / kHashEvery));
  EXPECT_EQ(report["agreed"].number, static_cast<double>(kTicks / kHashEvery));
  EXPECT_TRUE(report["desyncs"].items.empty());
  EXPECT_TRUE(service->log()["mismatches"].items.empty());
}

// The scene with the spawned crate's life changed from 20 to 21: one property of one entity.
writers::Bytes changedScene() {
  writers::Bytes scene = writers::gameScene();
  const u32 most = vk::fnv1a("most");
  const vk::i32 twenty = 20 * vk::kOne;
  int found = 0;
  for (std::size_t at = 0; at + 12 <= scene.size(); ++at) {
    u32 key = 0;
    vk::i32 value = 0;
    std::memcpy(&key, scene.data() + at, 4);
    std::memcpy(&value, scene.data() + at + 8, 4);
    if (key == most && value == twenty) {
      const vk::i32 changed = twenty + vk::kOne;
      std::memcpy(scene.data() + at + 8, &changed, 4);
      ++found;
    }
  }
  EXPECT_EQ(found, 1);
  return scene;
}

TEST_F(TwoScreensTest, a_scene_that_differs_is_named_at_the_first_tick_both_hashed) {
  constexpr u32 kTicks = 300;
  setMatch(kTicks, 7);
  one->start(writers::gameScene(), url());
  two->start(changedScene(), url());
  ASSERT_FALSE(HasFatalFailure());

  ASSERT_TRUE(run(kTicks, [&] { return !one->desyncs.empty() && !two->desyncs.empty(); }));
  u32 first = 0;
  for (const auto& [tick, hash] : one->hashes) {
    const auto other = two->hashes.find(tick);
    if (other != two->hashes.end() && other->second != hash) {
      first = tick;
      break;
    }
  }
  ASSERT_NE(first, 0u);
  EXPECT_EQ(first, kHashEvery) << "the scenes differ from their load";
  for (const Screen* s : {one.get(), two.get()}) {
    SCOPED_TRACE("screen " + std::to_string(s->slot));
    const vk::match::Desync& d = s->desyncs.front();
    EXPECT_EQ(static_cast<u32>(d.tick), first);
    ASSERT_EQ(d.count, 2);
    EXPECT_EQ(d.hashes[0].slot, 1);
    EXPECT_EQ(d.hashes[0].hash, one->hashes.at(first));
    EXPECT_EQ(d.hashes[1].slot, 2);
    EXPECT_EQ(d.hashes[1].hash, two->hashes.at(first));
    EXPECT_EQ(s->session->desynced, 1);
    EXPECT_EQ(s->session->desync.tick, s->desyncs.back().tick) << "the session keeps the last";
  }
}

}  // namespace
}  // namespace zoket::two_screens_tests
