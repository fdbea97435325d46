// The replay clock: a start moment advanced by ticks through the calendar, then resolved.
#include "engine/games/replay.h"

#include <gtest/gtest.h>

namespace vk::replay {
namespace {

// Sets only the seven calendar fields and leaves the derived ones at Moment's defaults, so a test
// that compares derived fields calls resolve on its expected value first.
Moment at(i32 year, i32 month, i32 day, i32 hour, i32 minute, i32 second, i32 ms) {
  Moment m;
  m.year = year;
  m.month = month;
  m.day = day;
  m.hour = hour;
  m.minute = minute;
  m.second = second;
  m.millisecond = ms;
  return m;
}

TEST(ClockAt, advances_through_seconds_days_months_and_leap_years) {
  struct Case {
    const char* what;
    Moment start;
    u32 ticks;
    Moment expected;
  };
  // A tick is 1/60 s and milliseconds round down: 59 ticks give 59000/60 = 983.3, so 983 ms. From
  // 500 ms, 31 ticks add 516.7 ms, giving 1016 ms, which carries into the next second and so into
  // the new year.
  const Case cases[] = {
      {"one tick", at(2026, 1, 1, 21, 0, 0, 0), 1, at(2026, 1, 1, 21, 0, 0, 16)},
      {"59 ticks", at(2026, 1, 1, 21, 0, 0, 0), 59, at(2026, 1, 1, 21, 0, 0, 983)},
      {"into a leap day", at(2024, 2, 28, 23, 59, 59, 990), 60, at(2024, 2, 29, 0, 0, 0, 990)},
      {"past a common February", at(2023, 2, 28, 23, 59, 59, 0), 60, at(2023, 3, 1, 0, 0, 0, 0)},
      {"past a leap day", at(2024, 2, 29, 12, 0, 0, 0), 60 * 86400, at(2024, 3, 1, 12, 0, 0, 0)},
      {"1900 has no leap day", at(1900, 2, 28, 12, 0, 0, 0), 60 * 86400,
       at(1900, 3, 1, 12, 0, 0, 0)},
      {"2000 has one", at(2000, 2, 28, 12, 0, 0, 0), 60 * 86400, at(2000, 2, 29, 12, 0, 0, 0)},
      {"into a new year", at(2025, 12, 31, 23, 59, 59, 500), 31, at(2026, 1, 1, 0, 0, 0, 16)},
      {"the most ticks", at(2026, 1, 1, 0, 0, 0, 0), 0xFFFFFFFFu, at(2028, 4, 8, 12, 6, 28, 250)},
  };
  for (const Case& c : cases) {
    const Moment m = clockAt(c.start, c.ticks);
    const Moment& e = c.expected;
    // Each field is checked on its own, with the case's name, so a failure shows which unit
    // carried wrongly.
    EXPECT_EQ(m.year, e.year) << c.what;
    EXPECT_EQ(m.month, e.month) << c.what;
    EXPECT_EQ(m.day, e.day) << c.what;
    EXPECT_EQ(m.hour, e.hour) << c.what;
    EXPECT_EQ(m.minute, e.minute) << c.what;
    EXPECT_EQ(m.second, e.second) << c.what;
    EXPECT_EQ(m.millisecond, e.millisecond) << c.what;
  }
}

TEST(ClockAt, resolves_the_moment_it_gives) {
  Moment start = at(2026, 2, 28, 23, 59, 59, 0);
  const Moment m = clockAt(start, 60);
  Moment expected = at(2026, 3, 1, 0, 0, 0, 0);
  resolve(expected);
  // March 1 of the common year 2026 is day 31 + 28 + 1 = 60.
  EXPECT_EQ(m.dayOfYear, 60);
  EXPECT_EQ(m.dailySeed, expected.dailySeed);
  EXPECT_EQ(m.sun, expected.sun);
  EXPECT_EQ(m.weekday, expected.weekday);
}

}  // namespace
}  // namespace vk::replay
