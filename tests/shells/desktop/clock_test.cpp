/*
 * Tests Clock: it turns a real time into the place, zone, date and time fields of a vk::Moment,
 * sets a local date and time from text, runs faster or slower than real time, and shifts or resets
 * its offset. Zone sets TZ and calls tzset for the length of one test or case, so the local-time
 * results do not depend on the machine. Each case builds a fresh Clock and sets speedSince before
 * it reads a moment or changes the clock.
 */
#include "shells/desktop/clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace zoket {
namespace {

// Sets the process's time zone for one test and puts the old one back.
struct Zone {
  // had tells an unset TZ apart from a set one, so the destructor puts back exactly what was
  // there.
  std::string before;
  bool had = false;
  explicit Zone(const char* tz) {
    if (const char* old = std::getenv("TZ")) {
      had = true;
      before = old;
    }
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  // tzset runs after the restore so later local-time conversions in the process see the old zone
  // again.
  ~Zone() {
    if (had)
      ::setenv("TZ", before.c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }
};

constexpr double kSummerNoon = 1719835200.0;  // 2024-07-01 12:00:00 UTC
// POSIX TZ form: one hour east of UTC in winter, with summer time from the last Sunday of March to
// the last Sunday of October.
constexpr const char* kCentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";

// The default place reads as 9375 and -18; -90 becomes -16384, so a quarter turn is 16384 units,
// and 180 gives 32768, which wraps to -32768.
TEST(Clock, place_becomes_angles_cut_toward_zero) {
  Clock c;
  const vk::Moment m = c.moment(kSummerNoon);
  EXPECT_EQ(m.latitude, 9375);
  EXPECT_EQ(m.longitude, -18);
  c.latitude = -90;
  c.longitude = 180;
  const vk::Moment far = c.moment(kSummerNoon);
  EXPECT_EQ(far.latitude, -16384);
  EXPECT_EQ(far.longitude, -32768);  // 32768 kept to 16 bits
}

TEST(Clock, moments_follow_the_local_zone_and_summer_time) {
  struct Case {
    const char* name;
    const char* tz;
    double at;
    int zone, hour, day;
  };
  // zone is in minutes east of UTC: EST5 is five hours west, so -300, and noon UTC reads as hour 7
  // there.
  const Case cases[] = {
      {"UTC", "UTC0", kSummerNoon, 0, 12, 1},
      {"central Europe in summer", kCentralEurope, kSummerNoon, 120, 14, 1},
      {"central Europe in winter", kCentralEurope, 1704110400.0, 60, 13, 1},  // 2024-01-01
      {"west of UTC", "EST5", kSummerNoon, -300, 7, 1},
  };
  for (const Case& c : cases) {
    Zone zone(c.tz);
    Clock clock;
    clock.speedSince = c.at;
    // A quarter second past c.at must read as millisecond 250, with the hour and day unchanged.
    const vk::Moment m = clock.moment(c.at + 0.25);
    EXPECT_EQ(m.zone, c.zone) << c.name;
    EXPECT_EQ(m.hour, c.hour) << c.name;
    EXPECT_EQ(m.day, c.day) << c.name;
    EXPECT_EQ(m.millisecond, 250) << c.name;
  }
}

TEST(Clock, set_shows_the_local_date_and_time_given_and_normalises_it) {
  Zone zone(kCentralEurope);
  struct Case {
    const char* name;
    const char* date;
    const char* time;
    int year, month, day, hour, minute, second;
  };
  // In summer the zone is two hours ahead, so kSummerNoon + 5 reads as 14:00:05. A missing time
  // keeps that time. A missing date keeps that date. Day 30 of February rolls to 1 March. Texts
  // that do not read leave the clock as it was.
  const Case cases[] = {
      {"date and time", "2025-12-24", "18:30", 2025, 12, 24, 18, 30, 0},
      {"a day past February", "2024-02-30", "", 2024, 3, 1, 14, 0, 5},
      {"time only", "", "06:15", 2024, 7, 1, 6, 15, 0},
      {"texts that do not read", "soon", "later", 2024, 7, 1, 14, 0, 5},
  };
  for (const Case& c : cases) {
    Clock clock;
    clock.speedSince = kSummerNoon;
    clock.set(c.date, c.time, kSummerNoon + 5);
    const vk::Moment m = clock.moment(kSummerNoon + 5);
    EXPECT_EQ(m.year, c.year) << c.name;
    EXPECT_EQ(m.month, c.month) << c.name;
    EXPECT_EQ(m.day, c.day) << c.name;
    EXPECT_EQ(m.hour, c.hour) << c.name;
    EXPECT_EQ(m.minute, c.minute) << c.name;
    EXPECT_EQ(m.second, c.second) << c.name;
  }
}

// At speed 600 from 1000, one real second later the clock reads 1000 + 600 = 1600, which is 599
// ahead of 1001. At 1002 it reads 2200, 1198 ahead. With speed 1 from then on, the lead stays
// 1198.
TEST(Clock, speed_gains_time_and_changing_back_keeps_what_was_reached) {
  Clock clock;
  clock.speedSince = 1000;
  clock.changeSpeed(600, 1000);
  EXPECT_DOUBLE_EQ(clock.time(1001) - 1001, 599);  // ten minutes a real second
  clock.changeSpeed(1, 1002);
  EXPECT_DOUBLE_EQ(clock.time(1002) - 1002, 1198);  // no jump back
  EXPECT_DOUBLE_EQ(clock.time(1010) - 1010, 1198);  // and real time from there
  // reset drops the 30 s shift and the lead gained by speed, and returns the speed to 1, but keeps
  // serverOffset, so only 7 s remain.
  clock.serverOffset = 7;
  clock.shift(30);
  clock.reset(1020);
  EXPECT_DOUBLE_EQ(clock.time(1030) - 1030, 7);  // the computer's time plus the service's
  EXPECT_EQ(clock.speed, 1);
}

TEST(Clock, an_hours_shift_from_eleven_at_night_rolls_the_date) {
  Zone zone("UTC0");
  Clock clock;
  clock.speedSince = 0;
  const double lateOnFirstJuly = 1719875700.0;  // 2024-07-01 23:15 UTC
  EXPECT_EQ(clock.moment(lateOnFirstJuly).day, 1);
  // 23:15 plus an hour passes midnight, so day, hour and minute all roll together to 00:15 on the
  // next day.
  clock.shift(3600);
  const vk::Moment m = clock.moment(lateOnFirstJuly);
  EXPECT_EQ(m.day, 2);
  EXPECT_EQ(m.hour, 0);
  EXPECT_EQ(m.minute, 15);
}

}  // namespace
}  // namespace zoket
