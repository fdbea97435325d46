// The match's games: the queue, games that come too late, a due game stalling the match until
// it starts, a game numbered 0 ending play, the copies' room and the calendar of a game.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/games/match.h"
#include "engine/games/replay.h"
#include "tests/engine/games/match_fixture.h"

namespace zoket::match_games_tests {
namespace {

using namespace vk;
using namespace match_fixture;

// A game queued to start at `start`, with its number and seed.
match::Game gameOf(i32 start, i32 number, i32 seed = 5) {
  match::Game g;
  g.startTick = start;
  g.number = number;
  g.seed = seed;
  return g;
}

// Welcomed at tick 90 for a start of 100, the head sits at 99, so a game starting at 100 belongs
// to the next tick.
std::unique_ptr<match::Session> at99() {
  auto s = std::make_unique<match::Session>();
  EXPECT_TRUE(s->welcome(welcomeOf(1, 100, 90), {}));
  EXPECT_EQ(s->head, 99u);
  return s;
}

TEST(MatchGames, the_queue_keeps_four_games_in_order_and_each_once) {
  auto s = at99();
  // Starts 130, 110, 120 and 110 again, numbered start / 10; the repeat of game 11 at 110 returns
  // true but adds nothing.
  for (i32 start : {130, 110, 120, 110}) ASSERT_TRUE(s->received(gameOf(start, start / 10)));
  ASSERT_EQ(s->gameCount, 3) << "the same game twice is queued once";
  ASSERT_TRUE(s->received(gameOf(110, 99))) << "another game at the same tick goes after it";
  ASSERT_EQ(s->gameCount, 4);
  // Sorted by start tick, and by arrival within one tick.
  const i32 order[4][2] = {{110, 11}, {110, 99}, {120, 12}, {130, 13}};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(s->games[k].startTick, order[k][0]) << k;
    EXPECT_EQ(s->games[k].number, order[k][1]) << k;
  }
  EXPECT_FALSE(s->received(gameOf(140, 14))) << "a fifth";
  EXPECT_EQ(s->dropped, 1u);
  // Tick 0 is before the head, so the game is refused.
  EXPECT_FALSE(s->received(gameOf(0, 1)));
  match::Session fresh;
  EXPECT_FALSE(fresh.received(gameOf(10, 1))) << "not welcomed";
  EXPECT_FALSE(s->received(gameOf(static_cast<i32>(99u + (1u << 31)), 1))) << "2^31 away";
}

TEST(MatchGames, a_game_for_a_tick_already_played_detaches_unless_it_is_the_one_playing) {
  Playing p;
  // Head 210 is past every start below; the game numbered 1 from tick 1 is the one Playing began
  // with, so the scene stays.
  p.s().head = 210;
  EXPECT_TRUE(p.s().received(gameOf(1, 1))) << "the game being played";
  EXPECT_NE(p.s().scene, nullptr);
  EXPECT_EQ(p.s().skipped, 0u);
  // Game 4, starting at 200, is already behind the head: the scene is detached and the game is
  // counted as skipped.
  EXPECT_TRUE(p.s().received(gameOf(200, 4)));
  EXPECT_EQ(p.s().scene, nullptr);
  EXPECT_EQ(p.s().skipped, 1u);
  EXPECT_TRUE(p.s().received(gameOf(205, 0)));
  EXPECT_EQ(p.s().skipped, 1u) << "a game numbered 0 is no skipped game";
}

TEST(MatchGames, a_numbered_game_at_the_next_tick_stalls_until_it_starts) {
  auto s = at99();
  ASSERT_TRUE(s->received(gameOf(100, 3, 42)));
  ASSERT_NE(s->due(), nullptr);
  EXPECT_EQ(s->due()->seed, 42);
  for (int i = 1; i <= 3; ++i) {
    // While the game at 100 is due, step runs no tick, counts a stall and leaves the head at 99.
    EXPECT_EQ(s->step(), 0u);
    EXPECT_EQ(s->stalls, static_cast<u32>(i));
    EXPECT_EQ(s->head, 99u);
  }
  fixtures::Scene scene;
  ASSERT_TRUE(scene.load(summingScene()));
  std::vector<u8> copies(8u << 20);
  // Playing takes the due game off the queue, records the head 99 as its game tick, and writes the
  // roster and screen into the scene.
  ASSERT_TRUE(s->play(*scene.space, copies.data(), copies.size()));
  EXPECT_EQ(s->due(), nullptr);
  EXPECT_EQ(s->gameTick, 99u);
  EXPECT_EQ(s->current.number, 3);
  EXPECT_EQ(s->started, 1u);
  EXPECT_EQ(scene.space->players[0].in, 1) << "the roster is in the scene";
  EXPECT_EQ(scene.space->screen, 1);
  EXPECT_EQ(s->step(), 1u);
  EXPECT_EQ(scene.space->tick, 1u) << "the game's scene runs from its tick 0";
  EXPECT_EQ(s->head, 100u);
  EXPECT_FALSE(s->play(*scene.space, copies.data(), copies.size())) << "nothing due";
}

TEST(MatchGames, a_game_numbered_0_ends_play_without_stalling) {
  Playing p;
  // One step brings the scene to tick 1, so the game numbered 0 at tick 2 ends play at the next
  // step without ever becoming due.
  p.s().step();
  ASSERT_TRUE(p.s().received(gameOf(2, 0)));
  EXPECT_EQ(p.s().due(), nullptr);
  EXPECT_EQ(p.s().step(), 1u);
  EXPECT_EQ(p.s().stalls, 0u);
  EXPECT_EQ(p.s().scene, nullptr);
  EXPECT_EQ(p.s().current.number, 0);
  EXPECT_EQ(p.space().tick, 1u) << "play ended before tick 2";
}

TEST(MatchGames, a_late_queued_game_is_skipped_and_skip_drops_the_due_one) {
  auto s = at99();
  ASSERT_TRUE(s->received(gameOf(100, 3)));
  ASSERT_TRUE(s->received(gameOf(101, 4)));
  // The due game at 100 is dropped and counted; the game at 101 is not yet due, yet skip still
  // returns 1.
  EXPECT_EQ(s->skip(), 1u);
  EXPECT_EQ(s->skipped, 1u);
  EXPECT_EQ(s->skip(), 1u) << "the next is not due yet";
  s->head = 105;
  // With the head past 101, gamesDue drops the late game at 101 and counts it as skipped.
  s->gamesDue();
  EXPECT_EQ(s->gameCount, 0);
  EXPECT_EQ(s->skipped, 2u);
}

TEST(MatchGames, the_copies_share_the_buffer_in_multiples_of_8) {
  auto s = at99();
  ASSERT_TRUE(s->received(gameOf(100, 3)));
  fixtures::Scene scene;
  ASSERT_TRUE(scene.load(summingScene()));
  std::vector<u8> copies(3000007);
  // Both calls give ⌊bytes / 3⌋ rounded down to a multiple of 8: 100000 gives 33333, then 33328;
  // 3000007 gives 1000002, then 1000000. Too little room stops play and keeps the game due.
  ASSERT_FALSE(s->play(*scene.space, copies.data(), 100000));
  EXPECT_EQ(s->copyBytes, 33328u);
  EXPECT_STREQ(s->stopped, match::kNoRoomForCopies);
  ASSERT_NE(s->due(), nullptr) << "the game stays due";
  ASSERT_TRUE(s->play(*scene.space, copies.data(), copies.size()));
  EXPECT_EQ(s->copyBytes, 1000000u);
  EXPECT_EQ(s->stopped, nullptr);

  // Refused: a scene not just loaded, no buffer, a scene with no arena.
  ASSERT_TRUE(s->received(gameOf(101, 4)));
  // The step moves the scene to tick 1, so it is no longer just loaded.
  s->step();
  ASSERT_NE(s->due(), nullptr);
  EXPECT_FALSE(s->play(*scene.space, copies.data(), copies.size())) << "tick 1";
  fixtures::Scene fresh;
  ASSERT_TRUE(fresh.load(summingScene()));
  EXPECT_FALSE(s->play(*fresh.space, nullptr, copies.size()));
  Space unloaded;
  EXPECT_FALSE(s->play(unloaded, copies.data(), copies.size()));
}

TEST(MatchGames, a_game_runs_on_the_calendar_of_its_start) {
  struct Case {
    u64 ms;
    i32 year, month, day, hour, minute, second, millisecond;
  };
  const Case cases[] = {
      {0, 1970, 1, 1, 0, 0, 0, 0},
      {1700000000123, 2023, 11, 14, 22, 13, 20, 123},
      {951782400000, 2000, 2, 29, 0, 0, 0, 0},
      {4107542399999, 2100, 2, 28, 23, 59, 59, 999},
      {(u64{1} << 32) * 1000 + 5007, 1970, 1, 1, 0, 0, 5, 7},  // the seconds are a u32
  };
  for (const Case& c : cases) {
    // Milliseconds since 1970 in UTC: 2000 is a leap year and 2100 is not; the zone, latitude and
    // longitude always come out the same.
    const Moment m = match::momentAt(c.ms);
    EXPECT_EQ(m.year, c.year) << c.ms;
    EXPECT_EQ(m.month, c.month) << c.ms;
    EXPECT_EQ(m.day, c.day) << c.ms;
    EXPECT_EQ(m.hour, c.hour) << c.ms;
    EXPECT_EQ(m.minute, c.minute) << c.ms;
    EXPECT_EQ(m.second, c.second) << c.ms;
    EXPECT_EQ(m.millisecond, c.millisecond) << c.ms;
    EXPECT_EQ(m.zone, 0);
    EXPECT_EQ(m.latitude, 9375);
    EXPECT_EQ(m.longitude, -18);
  }

  // The game tick's moment: the due game's start - 1 from the match's start time.
  auto s = at99();
  ASSERT_TRUE(s->received(gameOf(100, 3)));
  const Moment due = s->gameStart();
  // The game starts at tick 100, so its moment is the match's start time advanced by 99 ticks.
  const Moment expected = replay::clockAt(match::momentAt(1700000000000), 99);
  EXPECT_EQ(due.second, expected.second);
  EXPECT_EQ(due.millisecond, expected.millisecond);
  Playing p;
  // Playing passes its own resolved moment to begin, and gameStart returns that moment.
  EXPECT_EQ(p.s().gameStart().hour, p.moment.hour) << "a given moment holds";
}

}  // namespace
}  // namespace zoket::match_games_tests
