// Host time to scene time and back, playing and paused.
#include "engine/sound/sync_timeline.h"

#include <gtest/gtest.h>

namespace vk::sound {
namespace {

TEST(SyncTimeline, scene_time_runs_at_the_rate_only_while_playing) {
  struct Case {
    const char* name;
    TimelineState state;
    double host;
    u32 ticks;
    u16 fraction;
  };
  // Ticks run 60 a second, with the fraction in 65536ths. At twice the rate, 0.5 s of host time
  // takes the scene from 1.0 s to 2.0 s, or 120 ticks. 1/120 s is half a tick, giving 32768. 0.5 +
  // (9 - 10) is negative and clamps to 0.
  const Case cases[] = {
      {"playing at twice", {1, 1.0, 2, 10, 0}, 10.5, 120, 0},
      {"paused stays", {0, 1.0, 2, 10, 0}, 99, 60, 0},
      {"half a tick", {1, 0, 1, 0, 0}, 1.0 / 120, 0, 32768},
      {"before zero", {1, 0.5, 1, 10, 0}, 9, 0, 0},
      {"not a number", {1, 0.0 / 0.0, 1, 0, 0}, 1, 0, 0},
  };
  for (const Case& c : cases) {
    const MidiTime t = sceneTimeAt(c.state, c.host);
    EXPECT_EQ(t.ticks, c.ticks) << c.name;
    EXPECT_EQ(t.fraction, c.fraction) << c.name;
  }
  EXPECT_GT(sceneTimeAt({1, 1e30, 1, 0, 0}, 0).ticks, 0u);  // huge times clamp, never undefined
}

TEST(SyncTimeline, host_time_of_a_scene_time_inverts_the_playing_line) {
  const TimelineState playing{1, 1.0, 2, 10, 0};
  // 120 ticks is 2.0 s, one scene second past the anchor, which at rate 2 is 0.5 s of host time
  // after 10. When paused or at rate 0, the anchor 10 comes back.
  EXPECT_DOUBLE_EQ(hostTimeOf(playing, {120, 0}), 10.5);
  EXPECT_DOUBLE_EQ(hostTimeOf(playing, sceneTimeAt(playing, 12.25)), 12.25);
  EXPECT_DOUBLE_EQ(hostTimeOf({0, 1.0, 2, 10, 0}, {120, 0}), 10);
  EXPECT_DOUBLE_EQ(hostTimeOf({1, 1.0, 0, 10, 0}, {120, 0}), 10);
}

}  // namespace
}  // namespace vk::sound
