// The tempo kind: the beat and the bar from the scene's start, held after a day without
// wrapping on the way; from a start in Unix time; and on the shared clock by an offset.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/characters/reactive.h"
#include "engine/core/calendar.h"
#include "engine/core/hash.h"
#include "tests/support/scenes.h"
#include "tools/writers/props_writer.h"

namespace vk::tempo_tests {
namespace {

using namespace literals;
using writers::Bytes;
using writers::num;
using writers::nums;
using writers::operator+;

struct Beat {
  Num phase, count, bar, barPhase;
};

Beat beatOf(const Entity& e) {
  return {e.props.num("phase"_h, -1), e.props.num("count"_h, -1), e.props.num("bar"_h, -1),
          e.props.num("barPhase"_h, -1)};
}

struct Tempo : ::testing::Test {
  fixtures::Scene scene;

  // Loads one tempo in a scene of its own and steps it so that its step sees tick `tick`.
  static Beat at(const Bytes& props, u32 tick) {
    fixtures::Scene one;
    EXPECT_TRUE(one.load({{"beat", "tempo", {}, props}}));
    one.space->tick = tick - 1;
    one.step();
    EXPECT_EQ(one.space->problems, 0u);
    return beatOf(*one.find("beat"));
  }
};

TEST_F(Tempo, counts_beats_and_bars_from_the_scenes_start) {
  struct Case {
    const char* name;
    Bytes props;
    u32 tick;
    Beat beat;
  };
  const Case cases[] = {
      {"120 bpm after 1.5 s", {}, 90, {0, 12288, 0, 3072}},
      {"half a beat in", {}, 15, {2048, 0, 0, 512}},
      {"three to a bar at 60 bpm, 1.5 s",
       nums("bpm", {num(60)}, nums("beats", {num(3)})),
       90,
       {2048, 4096, 0, 2048}},
      {"three to a bar at 60 bpm, 3 s",
       nums("bpm", {num(60)}, nums("beats", {num(3)})),
       180,
       {0, 12288, 4096, 0}},
      {"beats below 1 count as 1", nums("beats", {num(0)}), 90, {0, 12288, 12288, 0}},
      {"bpm 0 counts as 1", nums("bpm", {0}), 90, {102, 0, 0, 25}},
      {"bpm above 600 counts as 600", nums("bpm", {num(1000)}), 90, {0, 61440, 12288, 3072}},
      {"count wraps after 100000 beats", nums("bpm", {num(600)}), 600000, {0, 0, 25000 * 4096, 0}},
      {"bar wraps after 100000 bars", nums("bpm", {num(600)}), 2400000, {0, 0, 0, 0}},
      {"no wrap at 19.9 hours", {}, 5000000, {2727, 273063936, 170663936, 2729}},
      {"held at 24 hours", {}, 6000000, {0, 298188800, 176947200, 0}},
      {"held beyond", {}, 4000000000u, {0, 298188800, 176947200, 0}},
      {"an unreadable start counts from the scene's",
       writers::text("startedAt", "soon"),
       90,
       {0, 12288, 0, 3072}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Beat b = at(c.props, c.tick);
    EXPECT_EQ(b.phase, c.beat.phase);
    EXPECT_EQ(b.count, c.beat.count);
    EXPECT_EQ(b.bar, c.beat.bar);
    EXPECT_EQ(b.barPhase, c.beat.barPhase);
  }
}

TEST_F(Tempo, counts_from_a_start_in_unix_time_and_nothing_before_it) {
  const u32 now = unixSeconds(Moment());
  struct Case {
    const char* name;
    std::string startedAt;
    Beat beat;
  };
  const Case cases[] = {
      {"ten seconds ahead", std::to_string(now + 10), {0, 0, 0, 0}},
      {"a quarter second ahead", std::to_string(now) + ".25", {0, 0, 0, 0}},
      {"ten and a quarter seconds ago",
       std::to_string(now - 11) + ".75",
       {2048, 20 * 4096, 5 * 4096, 512}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Beat b = at(writers::text("startedAt", c.startedAt), 10);
    EXPECT_EQ(b.phase, c.beat.phase);
    EXPECT_EQ(b.count, c.beat.count);
    EXPECT_EQ(b.bar, c.beat.bar);
    EXPECT_EQ(b.barPhase, c.beat.barPhase);
  }
}

// Two scenes with the same bpm and offset count the same beats whenever they were loaded;
// an offset one beat later counts one beat fewer in the same phase.
TEST_F(Tempo, an_offset_puts_the_beat_on_the_shared_clock) {
  const Bytes offset = nums("offset", {num(1000)});
  ASSERT_TRUE(scene.load({{"a", "tempo", {}, offset},
                          {"b", "tempo", {}, nums("offset", {num(1000.5)})},
                          {"c", "tempo", {}, writers::text("startedAt", "1000", offset)}}));
  scene.step();
  const Beat a = beatOf(*scene.find("a"));
  const Beat b = beatOf(*scene.find("b"));
  const Beat c = beatOf(*scene.find("c"));
  EXPECT_EQ(b.phase, a.phase);
  EXPECT_EQ(b.count, a.count - 4096);
  EXPECT_EQ(c.count, a.count);

  fixtures::Scene later;
  ASSERT_TRUE(later.load({{"a", "tempo", {}, offset}}));
  // The same moment, 30 ticks into another scene.
  for (int i = 0; i < 30; ++i) later.step();
  const Beat again = beatOf(*later.find("a"));
  const Beat here = beatOf(*scene.find("a"));
  EXPECT_EQ(again.count, here.count);
  EXPECT_EQ(again.phase, here.phase);
  EXPECT_EQ(again.barPhase, here.barPhase);
}

}  // namespace
}  // namespace vk::tempo_tests
