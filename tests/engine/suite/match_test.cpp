// The suite's match, recording, mirroring and watching hooks: recordings and mirrors of a
// sent scene played back by another screen's watch, a bound session playing a due game on the
// kept scene, and what every change of the open scene ends.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "engine/core/bytes.h"
#include "engine/core/hash.h"
#include "engine/games/match.h"
#include "engine/games/replay.h"
#include "engine/suite/suite.h"
#include "tests/engine/suite/timeline_fixture.h"
#include "tools/writers/bundle_writer.h"
#include "tools/writers/game_scene.h"

namespace vk {
namespace match_tests {

using writers::Bytes;
using writers::nums;

// Builds a one-entity scene: a "box" shape whose size is kOne. Its scene id is the hash of the
// given name, so different names make scenes that tell apart by id.
Bytes sentScene(const char* name = "sent") {
  return writers::writeScene({{"box", "shape", {}, nums("size", {kOne})}}, fnv1a(name));
}

// A started screen that already shows a sent scene. The constructor expects both the start and the
// receive to succeed (result 0), so each test begins from a shown scene.
struct Shown : fixtures::Screen {
  explicit Shown(const Bytes& scene = sentScene()) {
    EXPECT_TRUE(start());
    EXPECT_EQ(receive(scene).result, 0);
  }
  Suite& s() { return *suite; }
};

PressMessage press(u32 entity) {
  PressMessage p;
  p.entity = entity;
  return p;
}

// watchTicks gives how many replay ticks to play this step. It is checked for live watching, for
// plain watching and with ticksPerStep at zero.
TEST(Watching, a_live_replay_is_caught_up_by_at_most_8_ticks_a_step) {
  Shown shown;
  Suite& s = shown.s();
  s.watchingLive = 1;
  // Each case sets lastTick relative to this tick, so the replay is c.ahead ticks in front of the
  // open scene.
  const u32 at = s.openScene.tick;
  struct Case {
    u32 ahead;
    int played;
  };
  // Ahead by 4 or more, it plays up to 8 ticks: 20 ahead plays 8, 5 ahead plays 5. Below 4 ahead,
  // including 0, it plays the usual single tick.
  for (const Case c : {Case{20, 8}, Case{8, 8}, Case{5, 5}, Case{4, 4}, Case{3, 1}, Case{0, 1}}) {
    s.replayPlayer.lastTick = at + c.ahead;
    EXPECT_EQ(s.watchTicks(), c.played) << c.ahead << " ahead";
  }
  s.watchingLive = 0;
  EXPECT_EQ(s.watchTicks(), 1);
  s.ticksPerStep = 0;
  EXPECT_EQ(s.watchTicks(), 0);
}

// The suite keeps a ring of watched presses, each with its tick. watched() hands them back oldest
// first and returns false once the ring is empty.
TEST(Watching, the_press_ring_keeps_the_last_64) {
  Shown shown;
  Suite& s = shown.s();
  PressMessage out;
  u32 tick = 0;
  // An empty ring answers false before anything is kept.
  EXPECT_FALSE(s.watched(out, &tick));
  // Seventy presses go in, so the first six (entities 1 to 6) are overwritten. The pops run from
  // entity 7 at tick 107 to entity 70 at tick 170.
  for (u32 i = 1; i <= 70; ++i) s.keepWatched(press(i), 100 + i);
  for (u32 i = 7; i <= 70; ++i) {
    ASSERT_TRUE(s.watched(out, &tick)) << i;
    EXPECT_EQ(out.entity, i);
    EXPECT_EQ(tick, 100 + i);
  }
  // The tick pointer may be null. The ring is drained at this point, so the call answers false.
  EXPECT_FALSE(s.watched(out, nullptr));
}

// A failed watch or watchLive still ends the recording request, the timeline and the match, which
// were all set up just before. The open scene keeps its tick and stays a sent scene.
TEST(Watching, a_replay_that_cannot_open_ends_what_ran_and_leaves_the_scene) {
  Shown shown;
  Suite& s = shown.s();
  shown.step(5);
  const u32 tick = s.openScene.tick;
  std::vector<u8> record(4096);
  s.record(record.data(), record.size());
  s.timelineOn = 1;
  s.matchPlaying = 1;
  const Bytes scene = sentScene();
  // Only the replay's four-letter header is present, followed by zeros, so neither watch call can
  // open it.
  const Bytes replay = {'V', 'K', 'R', '1', 0, 0, 0, 0};
  EXPECT_FALSE(s.watch(scene.data(), scene.size(), replay.data(), replay.size(), 3, 9));
  EXPECT_FALSE(s.watchLive(scene.data(), scene.size(), replay.data(), replay.size()));
  EXPECT_EQ(s.watching, 0);
  EXPECT_EQ(s.watchingLive, 0);
  EXPECT_EQ(s.timelineOn, 0);
  EXPECT_EQ(s.matchPlaying, 0);
  EXPECT_EQ(s.recordRequested, 0);
  EXPECT_EQ(s.openScene.tick, tick);
  EXPECT_EQ(s.sent, 1);
}

// Watching is switched on with no replay behind it. The replay has no ticks to give, so the scene
// holds still while the suite's own tick counter still advances.
TEST(Watching, while_watching_the_replay_runs_the_tick_and_b_leaves_it) {
  Shown shown;
  Suite& s = shown.s();
  const u32 tick = s.openScene.tick;
  const u32 suiteTicks = s.ticks;
  s.watching = 1;
  const Bytes ops = writers::writeOperations({{.entity = "box", .props = nums("size", {2})}});
  // Operations sent to the screen are refused with -1 while watching.
  EXPECT_EQ(shown.receive(ops).result, -1) << "operations are refused while watching";
  shown.step();
  EXPECT_EQ(s.ticks, suiteTicks + 1);
  EXPECT_EQ(s.openScene.tick, tick) << "the scene steps only as the replay gives ticks";
  EXPECT_EQ(s.finished, 1) << "a replay with no more ticks has finished";
  EXPECT_EQ(s.finishResult, 0);
  EXPECT_EQ(s.watching, 1) << "a finished replay keeps showing its last tick";
  // A finished replay that is still being shown gives no heard scene.
  EXPECT_EQ(s.heard(), nullptr);
  // A press of 0x0020 ends watching. This is the bit the menu tests name kB.
  shown.step(1, 0x0020);
  EXPECT_EQ(s.watching, 0);
  s.watching = 1;
  // unwatch() ends watching directly, with no press needed.
  s.unwatch();
  EXPECT_EQ(s.watching, 0);
}

// A scene's state to compare across runs: its tick and every live entity's property bytes.
std::vector<u8> stateBytes(const Space& scene) {
  // The bytes are the 4-byte tick, then the id, parent and used property bytes of each live slot
  // below count. Dead slots are skipped, so freed slots don't change the result.
  std::vector<u8> out;
  const auto put = [&out](const void* p, u64 n) {
    const auto* b = static_cast<const u8*>(p);
    out.insert(out.end(), b, b + n);
  };
  put(&scene.tick, 4);
  for (i32 i = 0; i < scene.count; ++i) {
    const Entity& e = scene.slots[i];
    if (e.live == 0) continue;
    put(&e.id, 4);
    put(&e.parent, 4);
    put(e.props.bytes, e.props.used);
  }
  return out;
}

// Steps with held buttons that change now and then, and a pointer that moves.
void varied(fixtures::Screen& screen, int ticks) {
  // Every three ticks the held button switches between 0x0001 and 0x0010. leftX wraps when cast to
  // i8: at i = 26, 130 becomes -126.
  for (int i = 0; i < ticks; ++i) {
    Pad pad;
    pad.buttons = static_cast<u16>((i / 3) % 2 == 0 ? 0x0001 : 0x0010);
    pad.leftX = static_cast<i8>(i * 5);
    screen.suite->step(pad, screen.moment);
  }
}

// A request only arms recording. The next sent scene takes the request and attaches the suite's
// recorder. recorded() then gives the length and detaches the recorder.
TEST(Recording, a_requested_recording_plays_back_through_a_watch_to_equal_bytes) {
  Shown shown;
  Suite& s = shown.s();
  std::vector<u8> memory(1 << 16);
  s.record(memory.data(), memory.size());
  EXPECT_EQ(s.recordRequested, 1);
  EXPECT_EQ(s.recorded(), 0u) << "no scene was shown since the request";

  // The first request found no scene to record, so recording is asked for again before the next
  // scene is sent.
  s.record(memory.data(), memory.size());
  const Bytes scene = sentScene("next");
  ASSERT_EQ(shown.receive(scene).result, 0);
  EXPECT_EQ(s.recordRequested, 0) << "the request is taken by the next sent scene";
  ASSERT_EQ(s.openScene.recorder, &s.recorder);
  varied(shown, 20);
  ASSERT_EQ(shown.receive(writers::writeOperations({{.entity = "box", .props = nums("size", {2})}}))
                .result,
            0);
  varied(shown, 20);
  const std::vector<u8> recordedState = stateBytes(s.openScene);
  const u32 recordedTick = s.openScene.tick;
  const u64 length = s.recorded();
  // Forty varied ticks and one operation make a recording longer than 60 bytes.
  ASSERT_GT(length, 60u);
  EXPECT_EQ(s.openScene.recorder, nullptr);
  // The recording's header holds the last recorded tick at offset 48 and the end reason at offset
  // 10.
  EXPECT_EQ(readU32(memory.data() + 48), recordedTick);
  EXPECT_EQ(readU16(memory.data() + 10), replay::kEndStopped);

  // Played back in a screen of its own, by the suite's watch.
  Shown other(sentScene("other"));
  Suite& o = other.s();
  // A different screen plays the recording from the same scene bytes. It must end with the same
  // tick and the same state bytes, with no differing tick reported (firstDiffering stays 0).
  ASSERT_TRUE(o.watch(scene.data(), scene.size(), memory.data(), length, 0, 0));
  for (int i = 0; i < 100 && o.finished == 0; ++i) other.step();
  EXPECT_EQ(o.finished, 1);
  EXPECT_EQ(o.finishResult, 1) << "the replay ends in its final state";
  EXPECT_EQ(o.openScene.tick, recordedTick);
  EXPECT_EQ(stateBytes(o.openScene), recordedState);
  EXPECT_EQ(o.replayPlayer.firstDiffering, 0u);
  // A null memory clears the request.
  s.record(nullptr, 100);
  EXPECT_EQ(s.recordRequested, 0);
}

// The suite mirrors the sent scene and then its ticks into shared memory. watchLive on another
// screen follows the mirror up to its last written tick. watchGrown tells it the mirror is now
// longer.
TEST(Recording, a_growing_mirror_is_followed_up_to_8_ticks_a_frame) {
  Shown shown;
  Suite& s = shown.s();
  std::vector<u8> memory(1 << 20);
  s.mirrorInto(memory.data(), 1001);
  // An odd size of 1001 is kept as 1000.
  EXPECT_EQ(s.mirrorSize, 1000u);
  s.mirrorInto(memory.data(), memory.size());
  const Bytes scene = sentScene("mirrored");
  ASSERT_EQ(shown.receive(scene).result, 0);
  EXPECT_EQ(std::memcmp(memory.data(), "VKS1", 4), 0) << "the scene is copied first";
  u64 sceneLength = 0, offset = 0, length = 0;
  u32 count = 0;
  ASSERT_NE(s.mirrored(sceneLength, offset, length, count), nullptr);
  EXPECT_EQ(sceneLength, scene.size());
  // The ticks start after the scene, at its length rounded up to a multiple of 4. For example, a
  // 45-byte scene puts them at 48.
  EXPECT_EQ(offset, (scene.size() + 3) & ~u64{3});
  EXPECT_EQ(count, 1u);
  varied(shown, 4);
  s.mirrored(sceneLength, offset, length, count);

  Shown other(sentScene("other"));
  Suite& o = other.s();
  ASSERT_TRUE(o.watchLive(memory.data(), sceneLength, memory.data() + offset, length));
  other.step(10);
  // After 10 steps the watcher still waits at tick 4, the last tick the mirror holds, and it has
  // not finished.
  EXPECT_EQ(o.openScene.tick, 4u) << "it waits at the mirror's last tick";
  EXPECT_EQ(o.finished, 0);

  varied(shown, 20);
  s.mirrored(sceneLength, offset, length, count);
  o.watchGrown(length);
  other.step();
  // The mirror now reaches tick 24 and the watcher is at 4. Being 20 behind, it plays 8 ticks in
  // this frame and reaches 12; later frames bring it up to 24.
  EXPECT_EQ(o.openScene.tick, 12u) << "20 behind: 8 ticks in a frame";
  other.step(10);
  EXPECT_EQ(o.openScene.tick, 24u);
  EXPECT_EQ(stateBytes(o.openScene), stateBytes(s.openScene));
  EXPECT_EQ(o.finished, 0) << "the mirror has not ended";

  // A null memory stops mirroring and clears the mirror's size.
  s.mirrorInto(nullptr, 100);
  EXPECT_EQ(s.mirroring, 0);
  EXPECT_EQ(s.mirrorSize, 0u);
}

// With match memory of at least twice the scene's size, each received scene is copied into it and
// matchCopy holds the copy's length.
TEST(Match, memory_twice_a_scene_holds_its_copy_until_the_memory_changes) {
  Shown shown;
  Suite& s = shown.s();
  const Bytes scene = sentScene("copied");
  std::vector<u8> memory(2 * scene.size());
  s.matchWith(nullptr, memory.data(), memory.size());
  ASSERT_EQ(shown.receive(scene).result, 0);
  EXPECT_EQ(s.matchCopy, scene.size());
  EXPECT_EQ(Bytes(memory.begin(), memory.begin() + static_cast<long>(scene.size())), scene);

  s.matchWith(nullptr, memory.data(), memory.size());
  EXPECT_EQ(s.matchCopy, scene.size()) << "the same memory keeps it";
  // A call with a different size drops the copy. A scene then received into less than twice its
  // size is not copied at all.
  s.matchWith(nullptr, memory.data(), memory.size() - 1);
  EXPECT_EQ(s.matchCopy, 0u) << "another size forgets it";
  ASSERT_EQ(shown.receive(scene).result, 0);
  EXPECT_EQ(s.matchCopy, 0u) << "less than twice the scene holds no copy";
}

// matchStart refuses when there is no session or no kept copy, and while watching or while the
// timeline is on. Only after all four are clear does it reload the scene.
TEST(Match, a_game_starts_only_over_a_kept_copy_with_nothing_else_running) {
  Shown shown;
  Suite& s = shown.s();
  const Bytes scene = sentScene("game");
  std::vector<u8> memory(8 * scene.size());
  EXPECT_FALSE(s.matchStart(7)) << "no session";
  auto session = std::make_unique<match::Session>();
  match::Welcome w;
  w.screen = 3;
  w.team = 5;
  ASSERT_TRUE(session->welcome(w, {}));
  s.matchWith(session.get(), memory.data(), memory.size());
  EXPECT_FALSE(s.matchStart(7)) << "no copy yet";
  ASSERT_EQ(shown.receive(scene).result, 0);
  s.watching = 1;
  EXPECT_FALSE(s.matchStart(7)) << "watching";
  s.watching = 0;
  s.timelineOn = 1;
  EXPECT_FALSE(s.matchStart(7)) << "timed";
  s.timelineOn = 0;

  // The game's scene loads from the copy with its value as seed; with no game due the session
  // refuses to play it and the suite steps it.
  shown.step(4);
  // Each tick copies the session's screen and team into matchHere.
  EXPECT_EQ(s.matchHere.screen, 3) << "the tick copies the session's here";
  EXPECT_EQ(s.matchHere.team, 5);
  EXPECT_EQ(session->head, 1u) << "a bound session's match goes on without a game";
  // Over 4 ticks the bound session's head moves once and stalls 3 times, with no game due.
  EXPECT_EQ(session->stalls, 3u) << "as far as it may run ahead of its orders";
  EXPECT_TRUE(s.matchStart(7));
  // The scene is reloaded from the kept copy: its tick is back at 0, its id is that of "game", and
  // the fade is at 255. matchPlaying stays 0, so the suite steps it afterwards.
  EXPECT_EQ(s.openScene.tick, 0u);
  EXPECT_EQ(s.openScene.sceneId, fnv1a("game"));
  EXPECT_EQ(s.matchPlaying, 0);
  EXPECT_EQ(s.fade, 255);
  shown.step();
  EXPECT_EQ(s.openScene.tick, 1u);
}

// While the session holds the open scene and matchPlaying is set, the suite leaves stepping to the
// session. Once the session's scene is null, the suite clears matchPlaying and steps the scene
// itself.
TEST(Match, a_playing_game_steps_through_its_session_until_it_lets_go) {
  Shown shown;
  Suite& s = shown.s();
  auto first = std::make_unique<match::Session>();
  auto second = std::make_unique<match::Session>();
  s.matchWith(first.get(), nullptr, 0);
  first->scene = &s.openScene;
  s.matchPlaying = 1;
  const u32 tick = s.openScene.tick;
  shown.step();
  EXPECT_EQ(s.openScene.tick, tick) << "the session steps the scene, not the suite";
  EXPECT_EQ(s.matchPlaying, 1);
  first->scene = nullptr;
  shown.step();
  EXPECT_EQ(s.matchPlaying, 0);
  EXPECT_EQ(s.openScene.tick, tick + 1) << "a scene let go of is the suite's to step";

  // Another session drops the one that plays.
  first->scene = &s.openScene;
  s.matchPlaying = 1;
  // Binding a different session takes the open scene from the old one and ends play.
  s.matchWith(second.get(), nullptr, 0);
  EXPECT_EQ(first->scene, nullptr);
  EXPECT_EQ(s.matchPlaying, 0);
  s.matchHere = {1, 1};
  // Binding no session resets matchHere.
  s.matchWith(nullptr, nullptr, 0);
  EXPECT_EQ(s.matchHere.screen, 0);
}

// The game scene with its walkers' model among the suite's built-in assets.
struct GameShown : fixtures::Screen {
  // The game model is put into a bundle and added as a built-in asset before the game scene is
  // received.
  Bytes bundle = writers::writeBundle({{writers::kGameModel, writers::gameModel()}});
  Bytes scene = writers::gameScene();
  // 64 MiB is far more than twice the game scene, so the received scene is kept as matchCopy.
  std::vector<u8> memory = std::vector<u8>(64u << 20);
  std::unique_ptr<match::Session> session = std::make_unique<match::Session>();

  GameShown() {
    EXPECT_TRUE(start());
    EXPECT_EQ(suite->addBuiltIn(bundle.data(), bundle.size()), 0);
    suite->matchWith(session.get(), memory.data(), memory.size());
    EXPECT_EQ(receive(scene).result, 0);
    EXPECT_EQ(suite->matchCopy, scene.size());
    match::Welcome w;
    w.screen = 1;
    // The match starts at tick 100 and the confirmed tick is 99. There is one member, in slot 1 on
    // screen 1.
    w.startTick = 100;
    w.tickNow = 99;
    w.startTime = 1700000000000;
    w.memberCount = 1;
    w.members[0].slot = 1;
    w.members[0].screen = 1;
    EXPECT_TRUE(session->welcome(w, {4, 0}));
  }
  Suite& s() { return *suite; }
};

// A game due at tick 100 starts on the kept scene in the next frame and plays its first tick in
// that same frame. After that, the session advances only as far as the received orders allow.
TEST(Match, a_bound_session_plays_a_due_game_on_the_kept_scene) {
  GameShown shown;
  Suite& s = shown.s();
  match::Game game;
  game.startTick = 100;
  game.number = 3;
  game.seed = 42;
  ASSERT_TRUE(shown.session->received(game));
  shown.step();
  ASSERT_EQ(s.matchPlaying, 1);
  EXPECT_EQ(shown.session->started, 1u);
  EXPECT_EQ(shown.session->scene, &s.openScene);
  EXPECT_EQ(s.openScene.tick, 1u) << "its first tick is played in the same frame";
  EXPECT_EQ(s.openScene.players[0].in, 1);

  // The session plays only as far as the orders let it, and hashes alike what it played.
  for (int i = 0; i < 10; ++i) shown.step();
  // Scene tick 1 is match tick 100. Confirmed to 99 and allowed 4 ahead, play stops at 103, which
  // is scene tick 4.
  EXPECT_EQ(s.openScene.tick, 4u) << "ahead 4 of the confirmed tick 99";
  EXPECT_GT(shown.session->stalls, 0u);
  // Orders for ticks 100 to 139 hold one pad for slot 1. Its stick moves on every third tick.
  for (u32 t = 100; t < 140; ++t) {
    match::Order o;
    o.tick = static_cast<i32>(t);
    o.count = 1;
    o.pads[0].slot = 1;
    o.pads[0].pad.leftX = static_cast<i8>(t % 3 == 0 ? 100 : 0);
    ASSERT_TRUE(shown.session->received(o));
  }
  for (int i = 0; i < 40; ++i) shown.step();
  // Orders confirm up to 139, and play runs 4 ahead to 143, which is scene tick 44.
  EXPECT_EQ(s.openScene.tick, 44u);
  EXPECT_EQ(s.matchPlaying, 1);
  EXPECT_EQ(shown.session->stopped, nullptr);

  // Play stops: the suite steps the scene itself.
  shown.session->stop("over");
  shown.step();
  EXPECT_EQ(s.matchPlaying, 0);
  // Once the session stops, the suite steps the scene itself, so one step takes it to 45.
  EXPECT_EQ(s.openScene.tick, 45u);
}

// With no kept copy the due game can't start. For 300 frames the match stalls at head 99. The
// 301st frame skips the game, clears matchWaited and lets the head reach 100.
TEST(Match, a_due_game_the_suite_cannot_start_is_skipped_after_300_frames) {
  GameShown shown;
  Suite& s = shown.s();
  s.matchCopy = 0;  // no kept scene
  match::Game game;
  game.startTick = 100;
  game.number = 3;
  ASSERT_TRUE(shown.session->received(game));
  shown.step(300);
  EXPECT_EQ(shown.session->skipped, 0u);
  EXPECT_EQ(shown.session->stalls, 300u) << "the due game stalls the match";
  EXPECT_EQ(shown.session->head, 99u);
  shown.step();
  EXPECT_EQ(shown.session->skipped, 1u);
  EXPECT_EQ(s.matchWaited, 0u);
  EXPECT_EQ(shown.session->head, 100u) << "the match goes on";
}

TEST(Hooks, every_change_of_the_open_scene_ends_watching_the_timeline_and_the_game) {
  struct Case {
    const char* name;
    void (*change)(fixtures::Screen&);
  };
  // Three ways to change the open scene: entering the hearth, receiving a new sent scene, and
  // leaving.
  const Case cases[] = {
      {"enter", [](fixtures::Screen& sc) { sc.suite->enter(Suite::kHearth, sc.moment); }},
      {"show", [](fixtures::Screen& sc) { EXPECT_EQ(sc.receive(sentScene("new")).result, 0); }},
      {"leaving", [](fixtures::Screen& sc) { sc.suite->leaving(); }},
  };
  for (const Case& c : cases) {
    Shown shown;
    auto session = std::make_unique<match::Session>();
    // Each case starts with watching, the timeline and a playing game all set, with the session
    // holding the open scene.
    session->scene = &shown.s().openScene;
    shown.s().matchWith(session.get(), nullptr, 0);
    shown.s().watching = 1;
    shown.s().timelineOn = 1;
    shown.s().matchPlaying = 1;
    c.change(shown);
    EXPECT_EQ(shown.s().watching, 0) << c.name;
    EXPECT_EQ(shown.s().timelineOn, 0) << c.name;
    EXPECT_EQ(shown.s().matchPlaying, 0) << c.name;
    EXPECT_EQ(session->scene, nullptr) << c.name << ": the game is dropped";
  }
}

// Only the open scene is handed the suite's shared inputs after a tick. A live view's scene gets
// none.
TEST(Hooks, a_plain_tick_hands_the_shared_inputs_to_the_open_scene_only) {
  Shown shown;
  Suite& s = shown.s();
  // The arena is sized as two view slots plus 4 MiB plus 64 bytes.
  std::vector<u8> memory(2 * sizeof(Suite::ViewSlot) + (4u << 20) + 64);
  Arena arena(memory.data(), memory.size());
  ASSERT_TRUE(s.initViews(arena));
  const Bytes view = sentScene("view");
  ASSERT_TRUE(s.showView(5, view.data(), view.size(), 7282));
  shown.step();
  EXPECT_EQ(s.openScene.sharedInputs, s.shared);
  EXPECT_EQ(s.liveViews[0].scene.sharedInputs, nullptr);
}

}  // namespace match_tests
}  // namespace vk
