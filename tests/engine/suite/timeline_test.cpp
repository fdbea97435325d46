// The timeline: slots from the memory given, snapshots kept and thinned, seeks that match a
// scene stepped straight, playing at a rate, stopping, looping, live input, operations applied
// into the past, and the film read from a camera's shots.
#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/hash.h"
#include "engine/games/replay.h"
#include "engine/suite/suite.h"
#include "tests/engine/suite/timeline_fixture.h"

namespace vk {
namespace timeline_tests {

using fixtures::countingScene;
using fixtures::filmScene;
using fixtures::Straight;
using fixtures::Timed;
using writers::Bytes;
using writers::nums;

TEST(Timeline, divides_its_memory_into_at_most_257_slots_and_needs_one) {
  const Bytes scene = countingScene();
  Timed t(scene);
  ASSERT_EQ(t.s().timelineOn, 1);
  // Each slot holds a snapshot plus more than 64 KiB of room, and its size is a multiple of 16.
  const u64 slot = t.s().slotSize;
  ASSERT_GT(slot, t.scene().snapshotBytes() + 65536);
  EXPECT_EQ(slot % 16, 0u);

  struct Case {
    const char* name;
    u64 bytes;
    u8 on;
    i32 slots;
  };
  // `slotCount` is one less than the slots the memory holds and never goes over 256. A single slot
  // still turns the timeline on, but less than one slot leaves it off.
  const Case cases[] = {
      {"257 slots", 257 * slot, 1, 256},
      {"more than 257", 300 * slot, 1, 256},
      {"one short of 257", 257 * slot - 1, 1, 255},
      {"two slots", 2 * slot, 1, 1},
      {"one slot", slot, 1, 0},
      {"less than one", slot - 1, 0, 0},
  };
  std::vector<u8> memory(300 * slot);
  for (const Case& c : cases) {
    // New memory turns the timeline off until the next scene arrives and sets it up.
    t.suite->timeline(memory.data(), c.bytes);
    EXPECT_EQ(t.s().timelineOn, 0) << c.name << ": slots over other memory start over";
    ASSERT_EQ(t.receive(countingScene(c.name)).result, 0) << c.name;
    EXPECT_EQ(t.s().timelineOn, c.on) << c.name;
    if (c.on != 0) {
      EXPECT_EQ(t.s().slotCount, c.slots) << c.name;
    }
    // Without a timeline the scene runs live all the same.
    const u32 before = t.scene().tick;
    t.step(2);
    EXPECT_EQ(t.scene().tick, before + 2) << c.name;
  }
  // The same scene sent again keeps its time: it returns to the tick it showed.
  t.suite->timeline(memory.data(), memory.size());
  ASSERT_EQ(t.receive(countingScene("again")).result, 0);
  t.step(7);
  const u32 seed = t.s().keptSeed;
  ASSERT_EQ(t.receive(countingScene("again")).result, 0);
  EXPECT_EQ(t.scene().tick, 7u);
  EXPECT_EQ(t.s().keptSeed, seed);
  EXPECT_EQ(t.s().timelineOn, 1);

  // Null memory is refused and clears the request for a timeline.
  EXPECT_FALSE(t.suite->timeline(nullptr, 100));
  EXPECT_EQ(t.s().timelineWanted, 0);
}

TEST(Timeline, keeps_snapshots_at_multiples_of_an_interval_that_doubles_as_it_thins) {
  Timed t(countingScene());
  const u64 slot = t.s().slotSize;
  // Three slots of memory give a `slotCount` of 2. Slot 0 keeps tick 0.
  t.suite->timeline(t.memory.data(), 3 * slot);
  ASSERT_EQ(t.receive(countingScene("two slots")).result, 0);
  ASSERT_EQ(t.s().slotCount, 2);

  // Snapshots are kept every 120 ticks: 120 goes to slot 1 and 240 to slot 2.
  t.step(120);
  ASSERT_EQ(t.scene().tick, 120u);
  EXPECT_EQ(t.s().snapshotsKept(), 1);
  EXPECT_EQ(t.slotTick(1), 120u);
  t.step(120);
  EXPECT_EQ(t.s().snapshotsKept(), 2);
  EXPECT_EQ(t.slotTick(2), 240u);
  t.step(120);
  // At tick 360 both slots are full, so the interval doubles to 240. The snapshot at 120 is
  // dropped, 240 moves to slot 1, and 360 is not kept.
  ASSERT_EQ(t.scene().tick, 360u);
  EXPECT_EQ(t.s().keepInterval, 240u);
  EXPECT_EQ(t.s().snapshotsKept(), 1) << "360 is no multiple of 240";
  EXPECT_EQ(t.slotTick(1), 240u);
  EXPECT_EQ(t.s().kept[1], 0);
  // At tick 480, a multiple of 240, a snapshot goes to slot 2 again.
  t.step(120);
  EXPECT_EQ(t.s().snapshotsKept(), 2);
  EXPECT_EQ(t.slotTick(2), 480u);
  EXPECT_EQ(t.slotTick(0), 0u);
}

TEST(Timeline, seeks_back_and_forward_to_the_scene_a_straight_run_gives) {
  const Bytes scene = countingScene();
  Timed t(scene);
  t.step(500);
  ASSERT_EQ(t.scene().tick, 500u);
  const i32 seeks = t.s().seekCount;

  // Seeks back and forward must leave the counter's properties equal to those of a scene stepped
  // straight to the target. `count` equals target × kOne.
  for (const u32 target : {150u, 400u, 10u, 260u}) {
    ASSERT_TRUE(t.s().seek(target)) << target;
    EXPECT_EQ(t.scene().tick, target);
    const Straight straight(t.s(), scene, target);
    EXPECT_EQ(t.props("counter"), straight.props("counter")) << target;
    EXPECT_EQ(fixtures::Screen::find(t.scene(), "counter")->props.num(fnv1a("count"), 0),
              i32(target) * kOne);
  }
  EXPECT_EQ(t.s().seekCount, seeks + 4);
  // Each seek is counted, and the view stays at full fade.
  EXPECT_EQ(t.s().fade, 255);
}

TEST(Timeline, a_seek_hushes_what_the_re_stepped_ticks_made) {
  Timed t(countingScene());
  t.step(3);
  ASSERT_GT(t.scene().cueCount, 0) << "the cue sounds in a plain timed step";
  ASSERT_GT(t.scene().outboxUsed, 0);
  // The ticks stepped again during a seek leave no notes, cues, sayings, outbox, press, go request
  // or shared inputs behind.
  ASSERT_TRUE(t.s().seek(103));
  EXPECT_EQ(t.scene().noteCount, 0);
  EXPECT_EQ(t.scene().cueCount, 0);
  EXPECT_EQ(t.scene().sayingCount, 0);
  EXPECT_EQ(t.scene().outboxUsed, 0);
  EXPECT_EQ(t.scene().outgoing.entity, 0u);
  EXPECT_EQ(t.scene().goRequest, 0u);
  EXPECT_EQ(t.scene().sharedInputs, nullptr);
}

TEST(Timeline, a_seek_to_the_tick_shown_restores_nothing_and_skips_the_next_step) {
  Timed t(countingScene());
  t.step(50);
  // The marker is set by hand after tick 50. It surviving the seek shows that nothing was
  // restored.
  const Num marker[] = {12345};
  ASSERT_TRUE(t.scene().set(fnv1a("counter"), fnv1a("marker"), marker, 1));
  t.scene().cueCount = 1;
  ASSERT_TRUE(t.s().seek(50));
  EXPECT_EQ(t.scene().tick, 50u);
  EXPECT_EQ(fixtures::Screen::find(t.scene(), "counter")->props.num(fnv1a("marker"), 0), 12345);
  // The seek still clears cues that were waiting.
  EXPECT_EQ(t.scene().cueCount, 0);
  // The step after a seek shows the tick that was sought instead of advancing.
  t.step();
  EXPECT_EQ(t.scene().tick, 50u) << "the tick after a seek shows the sought tick";
  t.step();
  EXPECT_EQ(t.scene().tick, 51u);
}

TEST(Timeline, seeks_stop_at_an_hour_and_refuse_with_the_timeline_off) {
  Timed t(writers::writeScene({{"still", "shot"}}, fnv1a("still")));
  ASSERT_TRUE(t.s().seek(300000));
  // Seeks stop at 216000, an hour at 60 ticks a second.
  EXPECT_EQ(t.scene().tick, 216000u);
  EXPECT_GT(t.s().snapshotsKept(), 0);
  t.s().timelineOn = 0;
  // With the timeline off, a seek is refused and the tick is unchanged.
  EXPECT_FALSE(t.s().seek(5));
  EXPECT_EQ(t.scene().tick, 216000u);
}

TEST(Timeline, steps_at_its_rate) {
  struct Case {
    Num rate;
    int suiteTicks;
    u32 sceneTicks;
  };
  for (const Case c :
       {Case{1024, 8, 2}, Case{1024, 7, 1}, Case{4096, 5, 5}, Case{8192, 3, 6}, Case{6144, 2, 3}}) {
    Timed t(countingScene());
    t.s().rate(c.rate);
    t.step(c.suiteTicks);
    EXPECT_EQ(t.scene().tick, c.sceneTicks) << c.rate << " over " << c.suiteTicks;
  }
}

TEST(Timeline, a_film_stops_at_its_end_and_plays_again_from_the_start) {
  // Two shots of half a second: 60 ticks.
  Timed t(filmScene({2048, 2048}));
  bool loops = true;
  ASSERT_EQ(t.s().filmLength(&loops), 60u);
  EXPECT_FALSE(loops);
  t.step(70);
  // The film stops at its end instead of running on, and stops playing.
  EXPECT_EQ(t.scene().tick, 60u);
  EXPECT_EQ(t.s().timelinePlaying, 0);
  t.s().play(true);
  EXPECT_EQ(t.scene().tick, 0u) << "a finished film starts again";
  EXPECT_EQ(t.s().timelinePlaying, 1);

  // With a loop range set it does not; the range wraps back instead.
  ASSERT_TRUE(t.s().seek(60));
  t.s().play(false);
  // An end before the start is set equal to the start.
  t.s().loop(10, 5);
  EXPECT_EQ(t.s().loopStart, 10u);
  EXPECT_EQ(t.s().loopEnd, 10u);
  t.s().loop(20, 40);
  EXPECT_EQ(t.scene().tick, 20u) << "outside the range the loop seeks to its start";
  ASSERT_TRUE(t.s().seek(60));
  t.s().play(true);
  EXPECT_EQ(t.scene().tick, 60u);
  t.s().loop(20, 30);
  // The loop seeks to tick 20, skips one step, then wraps within 20 to 30.
  t.step(12);  // one skipped after the seek, then 20..30 and round
  EXPECT_GE(t.scene().tick, 20u);
  EXPECT_LE(t.scene().tick, 30u);
  EXPECT_EQ(t.s().timelinePlaying, 1);

  // A looping film never stops.
  Timed looping(filmScene({2048}, 0, kOne, "looping"));
  ASSERT_EQ(looping.s().filmLength(&loops), 30u);
  EXPECT_TRUE(loops);
  looping.step(45);
  EXPECT_EQ(looping.scene().tick, 45u);
}

TEST(Timeline, live_input_or_a_heard_microphone_makes_it_inexact_and_stops_keeping) {
  // Panels with buttons take the pad; the pad's input is live.
  Timed t(countingScene());
  // A panel with buttons takes the pad. A scene that takes the pad has no film length.
  t.scene().hasButtons = 1;
  ASSERT_TRUE(t.s().takesPad());
  EXPECT_EQ(t.s().filmLength(nullptr), 0u);
  // Pad input in such a scene marks the timeline as no longer exact.
  t.step(1, 0x0010);
  EXPECT_EQ(t.s().liveChanged, 1);
  t.step(200);
  // While it is inexact, no snapshots are kept.
  EXPECT_EQ(t.s().snapshotsKept(), 0) << "nothing is kept while inexact";
  // The next seek restores even forward, and makes it exact again.
  const u32 at = t.scene().tick;
  // A seek restores a snapshot even when moving forward, and clears the inexact mark.
  ASSERT_TRUE(t.s().seek(at + 5));
  EXPECT_EQ(t.s().liveChanged, 0);
  EXPECT_EQ(t.scene().tick, at + 5);

  // A scene that listens while the shared microphone record is valid.
  Timed heard(countingScene());
  heard.step(2);
  heard.scene().listening = 1;
  // Sets the shared byte used here to mark the microphone record as valid.
  heard.s().shared[16] = 1;
  heard.step();
  EXPECT_EQ(heard.s().liveChanged, 1);

  Timed quiet(countingScene());
  quiet.step(2);
  quiet.scene().listening = 1;
  quiet.step();
  // Listening with no valid microphone record leaves the timeline exact.
  EXPECT_EQ(quiet.s().liveChanged, 0) << "no microphone, nothing heard";
}

TEST(Timeline, operations_join_the_scenes_past) {
  const Bytes scene = countingScene();
  Timed t(scene);
  t.step(300);
  ASSERT_EQ(t.scene().tick, 300u);
  const Bytes ops = writers::writeOperations(
      {{.op = writers::kMake, .entity = "later", .props = nums("size", {kOne}), .kind = "shot"},
       {.op = writers::kSet, .entity = "missing", .props = nums("size", {kOne})}});
  const Received r = t.receive(ops);
  // The result counts refused operations: here 1, for the set on a missing entity. The make is
  // still applied.
  EXPECT_EQ(r.result, 1) << "the set on a missing entity is refused and counted";
  EXPECT_EQ(t.scene().tick, 300u);
  ASSERT_NE(fixtures::Screen::find(t.scene(), "later"), nullptr);

  // Equal to a scene that had them from tick 0.
  Straight straight(t.s(), scene, 0);
  straight.space->apply(ops.data(), ops.size());
  while (straight.space->tick < 300) {
    straight.space->aspect = t.s().aspect;
    straight.space->step(Pad(), 0, replay::clockAt(t.s().timelineMoment, straight.space->tick + 1));
  }
  EXPECT_EQ(t.props("counter"), straight.props("counter"));
  EXPECT_EQ(t.s().timelineOn, 1);

  // A malformed record is refused whole.
  const Bytes bad = {'V', 'K', 'O', '1', 9, 0, 0, 0};
  // A record that cannot be read is refused whole, with -1.
  EXPECT_EQ(t.receive(bad).result, -1);
}

TEST(Timeline, a_scene_grown_past_its_slot_sets_the_slots_up_again_or_runs_without) {
  const Bytes scene = countingScene();
  Timed t(scene);
  t.step(30);
  const u64 slot = t.s().slotSize;
  // Entities with long texts, more than the growth room a slot leaves.
  std::vector<writers::OpRow> rows;
  std::vector<std::string> names;
  const std::string long_(60000, 'x');
  const u64 room = slot - t.scene().snapshotBytes();
  // Adds 60000-character entities until their texts go past the room a slot leaves above the
  // snapshot.
  for (u64 added = 0; added <= room; added += long_.size()) {
    names.push_back("big" + std::to_string(names.size()));
  }
  for (const std::string& n : names) {
    rows.push_back(
        {.op = writers::kMake, .entity = n, .props = writers::text("note", long_), .kind = "shot"});
  }
  const Bytes ops = writers::writeOperations(rows);
  EXPECT_EQ(t.receive(ops).result, 0);
  EXPECT_EQ(t.s().timelineOn, 1);
  // The slots are set up again, larger, and the scene keeps its tick.
  EXPECT_GT(t.s().slotSize, slot);
  EXPECT_EQ(t.scene().tick, 30u);

  // With memory for no larger slot, the scene still returns to its tick, without a timeline.
  Timed small(scene);
  std::vector<u8> memory(slot);
  small.suite->timeline(memory.data(), memory.size());
  ASSERT_EQ(small.receive(countingScene("again")).result, 0);
  ASSERT_EQ(small.s().timelineOn, 1);
  small.step(30);
  EXPECT_EQ(small.receive(ops).result, 0);
  // With memory for no larger slot, the timeline turns off. The tick is kept, cues are cleared,
  // and stepping goes on live.
  EXPECT_EQ(small.s().timelineOn, 0);
  EXPECT_EQ(small.scene().tick, 30u);
  EXPECT_EQ(small.scene().cueCount, 0);
  small.step();
  EXPECT_EQ(small.scene().tick, 31u);
}

TEST(Timeline, a_timed_scene_hears_no_unease_and_no_players_unless_it_takes_the_pad) {
  Timed t(countingScene());
  t.s().players[0].in = 1;
  t.s().players[0].pad.buttons = 0x0010;
  t.s().disturb();
  // A disturbance raises the suite's unease, yet a timed scene never sees it, nor the players' pad
  // input. Neither makes the timeline inexact.
  t.step(400);
  EXPECT_GT(t.s().unease, 0);
  EXPECT_EQ(t.scene().unease, 0);
  EXPECT_EQ(t.s().levels[4], 0);
  EXPECT_EQ(t.scene().players[0].in, 0);
  EXPECT_EQ(t.s().liveChanged, 0);
  EXPECT_EQ(t.scene().sharedInputs, t.s().shared) << "a timed step hears the shared inputs";
}

TEST(Timeline, the_film_takes_the_last_qualifying_camera_and_its_shots_in_order) {
  struct Case {
    const char* name;
    std::vector<writers::EntityRow> rows;
    const char* camera;
    std::vector<i32> lengths;
    i32 begin;
  };
  // Shot lengths are seconds × 60 ticks, and a negative length counts as 0. A shot with no seconds
  // gets 240 ticks. The last camera with shots that begins within the hour is the one used.
  const Case cases[] = {
      {"two cameras, the last wins",
       {{"a", "camera"},
        {"a1", "shot", "a", nums("seconds", {kOne})},
        {"b", "camera", {}, nums("begin", {kOne})},
        {"b1", "shot", "b", nums("seconds", {2 * kOne})},
        {"b2", "shot", "b", nums("seconds", {-kOne})},
        {"b3", "shot", "b"}},
       "b",
       {120, 0, 240},
       60},
      {"a camera beginning after the hour is no film camera",
       {{"a", "camera"},
        {"a1", "shot", "a", nums("seconds", {kOne})},
        {"b", "camera", {}, nums("begin", {3600 * kOne})},
        {"b1", "shot", "b"}},
       "a",
       {60},
       0},
      {"a camera without shots is none", {{"a", "camera"}, {"x", "shot"}}, nullptr, {}, 0},
  };
  for (const Case& c : cases) {
    fixtures::Screen screen;
    ASSERT_TRUE(screen.start());
    ASSERT_EQ(screen.receive(writers::writeScene(c.rows, fnv1a("film"))).result, 0) << c.name;
    // Clips start one after another, so each start is the sum of the lengths before it.
    const Film film(screen.suite->openScene);
    if (c.camera == nullptr) {
      EXPECT_EQ(film.camera, nullptr) << c.name;
      EXPECT_EQ(film.length(), 0u) << c.name;
      continue;
    }
    ASSERT_NE(film.camera, nullptr) << c.name;
    EXPECT_EQ(film.camera->id, writers::id(c.camera)) << c.name;
    ASSERT_EQ(film.count, static_cast<i32>(c.lengths.size())) << c.name;
    i32 start = 0;
    for (int i = 0; i < film.count; ++i) {
      EXPECT_EQ(film.lengths[i], static_cast<u32>(c.lengths[i])) << c.name << " clip " << i;
      EXPECT_EQ(film.starts[i], static_cast<u32>(start)) << c.name << " clip " << i;
      start += c.lengths[i];
    }
    EXPECT_EQ(film.total, start) << c.name;
    EXPECT_EQ(film.begin, c.begin) << c.name;
  }
}

TEST(Timeline, a_film_of_more_than_64_shots_keeps_64_and_a_played_scene_has_no_length) {
  std::vector<writers::EntityRow> rows = {{"cam", "camera"}};
  std::vector<std::string> names;
  for (int i = 0; i < 70; ++i) names.push_back("s" + std::to_string(i));
  for (const std::string& n : names) rows.push_back({n, "shot", "cam"});
  Timed t(writers::writeScene(rows, fnv1a("long")));
  std::vector<Clip> clips(80);
  // Only 64 of the 70 shots are kept. At 240 ticks each with no seconds set, they give a length of
  // 64 × 240.
  EXPECT_EQ(t.s().shots(clips.data(), 80), 64);
  EXPECT_EQ(clips[63].id, writers::id("s63"));
  EXPECT_EQ(t.s().filmLength(nullptr), 64u * 240u);
  // A scene that holds the pad runs live, so it has no film length.
  t.s().holds = 1;
  EXPECT_EQ(t.s().filmLength(nullptr), 0u) << "a scene that takes the pad runs live";
}

}  // namespace timeline_tests
}  // namespace vk
