// Calendar, sun and moon: dates resolve exactly as other screens resolve them, and the sky
// they give points where the real sun and moon are.
#include "engine/core/calendar.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace vk {
namespace {

// 51.5 degrees north and 30 degrees south as turn fractions.
constexpr i16 kLondon = 9375;
constexpr i16 kThirtySouth = -5461;

// Fields are set by hand and resolve() works out the rest; latitude defaults to London's.
Moment at(i32 year, i32 month, i32 day, i32 hour = 0, i32 minute = 0, i32 zone = 0,
          i16 latitude = kLondon) {
  Moment m;
  m.year = year;
  m.month = month;
  m.day = day;
  m.hour = hour;
  m.minute = minute;
  m.zone = zone;
  m.latitude = latitude;
  resolve(m);
  return m;
}

TEST(Calendar, resolves_day_of_year_weekday_and_summer) {
  struct Case {
    const char* what;
    Moment m;
    i32 dayOfYear, weekday;
    Num summer;
  };
  // Weekdays count from Monday as 0, as 1 January 2026 (a Thursday) being 3 shows; a summer of -1
  // skips that check.
  const Case cases[] = {
      {"the last day of a leap year", at(2024, 12, 31), 366, 1, -1},
      {"1 March of a common year", at(2026, 3, 1), 60, 6, -1},
      {"1 March of a leap year", at(2024, 3, 1), 61, 4, -1},
      {"1 January 2026, a Thursday", at(2026, 1, 1), 1, 3, -1},
      {"1 January 2000, a Saturday", at(2000, 1, 1), 1, 5, -1},
      {"1 January 1970, a Thursday before the weekday origin", at(1970, 1, 1), 1, 3, -1},
      {"midsummer in the north", at(2026, 6, 21, 12), 172, 6, 4096},
      {"midsummer day in the south", at(2026, 6, 21, 12, 0, 0, kThirtySouth), 172, 6, 0},
      {"midwinter day in the north", at(2026, 12, 21, 12), 355, 0, 0},
      {"midwinter day in the south", at(2026, 12, 21, 12, 0, 0, kThirtySouth), 355, 0, 4096},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.m.dayOfYear, c.dayOfYear) << c.what;
    EXPECT_EQ(c.m.weekday, c.weekday) << c.what;
    if (c.summer >= 0) {
      EXPECT_NEAR(c.m.summer, c.summer, 4) << c.what;
    }
  }
  // The midsummer values are also exact, beyond the tolerance of 4 used above.
  EXPECT_EQ(at(2026, 6, 21, 12).summer, 4096);
  EXPECT_EQ(at(2026, 6, 21, 12, 0, 0, kThirtySouth).summer, 0);
}

TEST(Calendar, a_local_time_ahead_of_utc_uses_the_utc_day_before_for_the_sky) {
  // Zone is minutes ahead of UTC: 00:30 at +60 is 23:30 UTC the day before, 23 * 60 + 30 = 1410
  // minutes.
  const Moment local = at(2026, 1, 1, 0, 30, 60);
  const Moment utc = at(2025, 12, 31, 23, 30, 0);
  EXPECT_EQ(local.minuteOfDay, 30);
  EXPECT_EQ(utc.minuteOfDay, 1410);
  EXPECT_EQ(local.sidereal, utc.sidereal);
  EXPECT_EQ(local.sun, utc.sun);
  EXPECT_EQ(local.moon, utc.moon);
  EXPECT_EQ(local.moonPhase, utc.moonPhase);

  const Moment noon = at(2026, 1, 1, 12);
  // Day of year, weekday and seed follow the local date, while the sky follows UTC.
  EXPECT_EQ(local.dayOfYear, 1);
  EXPECT_EQ(local.weekday, noon.weekday);
  EXPECT_EQ(local.dailySeed, noon.dailySeed);
  EXPECT_NE(local.dailySeed, utc.dailySeed);

  // Behind UTC: a local evening is the next UTC day.
  EXPECT_EQ(at(2025, 12, 31, 23, 30, -60).sun, at(2026, 1, 1, 0, 30, 0).sun);
}

TEST(Calendar, the_daily_seed_changes_at_local_midnight_only) {
  const u32 seed = at(2026, 1, 1, 0, 0).dailySeed;
  EXPECT_EQ(at(2026, 1, 1, 23, 59).dailySeed, seed);
  // A zone of 600 minutes still gives the same local date, so the seed is unchanged.
  EXPECT_EQ(at(2026, 1, 1, 12, 0, 600).dailySeed, seed);
  EXPECT_NE(at(2026, 1, 2).dailySeed, seed);
  EXPECT_NE(at(2025, 12, 31).dailySeed, seed);
  EXPECT_NE(at(2027, 1, 1).dailySeed, seed);
}

TEST(Calendar, daylight_follows_the_sun_through_a_whole_year) {
  for (int day = 0; day < 365; ++day) {
    for (int hour = 0; hour < 24; ++hour) {
      // Day runs up to 364, so the day number passes the end of January.
      Moment m = at(2026, 1, 1 + day, hour);
      // Day counts past the month's end still count on, so 1 January plus day works.
      ASSERT_GE(m.daylight, 0) << "day " << day << " hour " << hour;
      ASSERT_LE(m.daylight, 4096) << "day " << day << " hour " << hour;
      // The summed magnitudes of the components show the sun direction keeps close to its full
      // length of 4096 and never shrinks toward zero.
      const Num length = std::abs(m.sun.x) + std::abs(m.sun.y) + std::abs(m.sun.z);
      ASSERT_GE(length, 4000) << "day " << day << " hour " << hour;
    }
  }
  EXPECT_EQ(at(2026, 1, 15, 0).daylight, 0);
  EXPECT_EQ(at(2026, 6, 21, 12).daylight, 4096);
  EXPECT_EQ(at(2040, 6, 21, 12).daylight, 4096);
  EXPECT_EQ(at(2040, 12, 21, 0).daylight, 0);
}

TEST(Calendar, the_sun_rises_in_the_east_and_stands_south_at_noon) {
  struct Case {
    const char* what;
    Moment m;
    int east, up, south;  // expected signs
  };
  const Case cases[] = {
      {"a June morning, north of east", at(2026, 6, 21, 6), 1, 1, -1},
      {"a June noon", at(2026, 6, 21, 12), 0, 1, 1},
      {"a June evening, north of west", at(2026, 6, 21, 18), -1, 1, -1},
      {"a December morning, below the south-east", at(2026, 12, 21, 6), 1, -1, 1},
      {"a December midnight", at(2026, 12, 21, 0), 0, -1, -1},
      {"a June noon in 2040", at(2040, 6, 21, 12), 0, 1, 1},
      {"a June noon in 1990", at(1990, 6, 21, 12), 0, 1, 1},
      {"a June noon in the south", at(2026, 6, 21, 12, 0, 0, kThirtySouth), 0, 1, -1},
  };
  // Axes are x east, y up and z south on a scale of 4096; values within 800 of zero count as 0.
  auto sign = [](Num v) { return v > 800 ? 1 : v < -800 ? -1 : 0; };
  for (const Case& c : cases) {
    EXPECT_EQ(sign(c.m.sun.x), c.east) << c.what << " x " << c.m.sun.x;
    EXPECT_EQ(sign(c.m.sun.y), c.up) << c.what << " y " << c.m.sun.y;
    EXPECT_EQ(sign(c.m.sun.z), c.south) << c.what << " z " << c.m.sun.z;
  }
  // At 51.5 degrees north the June noon sun stands about 62 degrees high (sine 0.88), the
  // December noon sun about 15 degrees (sine 0.26).
  EXPECT_NEAR(at(2026, 6, 21, 12).sun.y, 3620, 60);
  EXPECT_NEAR(at(2026, 12, 21, 12).sun.y, 1070, 60);
}

TEST(Calendar, the_moon_is_new_and_full_at_known_times) {
  // With phase 0 here and 32767, half of the u16 range, at the full moon, the phase runs 0 to
  // 65535 over one month.
  Moment newMoon = at(2000, 1, 6, 18, 14);
  EXPECT_EQ(newMoon.moonPhase, 0);
  // New: the moon stands beside the sun.
  EXPECT_NEAR(newMoon.moon.x, newMoon.sun.x, 60);
  EXPECT_NEAR(newMoon.moon.y, newMoon.sun.y, 60);
  EXPECT_NEAR(newMoon.moon.z, newMoon.sun.z, 60);

  Moment full = at(2000, 1, 21, 12, 36);
  EXPECT_EQ(full.moonPhase, 32767);
  // Full: opposite the sun.
  EXPECT_NEAR(full.moon.x, -full.sun.x, 300);
  EXPECT_NEAR(full.moon.y, -full.sun.y, 300);
  EXPECT_NEAR(full.moon.z, -full.sun.z, 300);

  // The phase grows through the month.
  u16 last = 0;
  // Day 35 falls on 4 February, still before the next new moon, so the phase keeps growing through
  // the loop.
  for (int day = 7; day < 36; day += 7) {
    const u16 phase = at(2000, 1, day, 18, 14).moonPhase;
    EXPECT_GT(phase, last) << "day " << day;
    last = phase;
  }
}

TEST(Calendar, equatorial_and_sky_axes) {
  struct Case {
    const char* what;
    Vec3 got, expected;
  };
  Moment pole;
  // Angles are turn fractions with 65536 to a turn, so 0x4000 is 90 degrees; 51.5 / 360 * 65536
  // gives kLondon's 9375.
  pole.latitude = 0x4000;
  Moment equator;
  equator.latitude = 0;
  // equatorial() takes a right ascension and a declination; its x points at the equinox and its z
  // at the pole.
  const Vec3 north = equatorial(0, 0x4000);
  const Case cases[] = {
      {"the equinox", equatorial(0, 0), {4096, 0, 0}},
      {"a quarter turn east of it", equatorial(0x4000, 0), {0, 4096, 0}},
      {"the celestial pole", north, {0, 0, 4096}},
      {"the pole overhead at the north pole", skyDirection(pole, north), {0, 4096, 0}},
      {"the pole on the northern horizon at the equator",
       skyDirection(equator, north),
       {0, 0, -4096}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
}

TEST(Calendar, unix_seconds) {
  struct Case {
    const char* what;
    Moment m;
    u32 expected;
  };
  Moment withSeconds = at(2023, 11, 14, 22, 13);
  withSeconds.second = 20;
  withSeconds.millisecond = 999;
  // 946684800 minus 3600 is 946681200; 22:13:20 UTC on 14 November 2023 is 1700000000, and 60
  // seconds before the epoch wraps to 2^32 - 60.
  const Case cases[] = {
      {"the epoch", at(1970, 1, 1), 0},
      {"2000 an hour ahead of UTC", at(2000, 1, 1, 0, 0, 60), 946681200},
      {"2000 at UTC", at(2000, 1, 1), 946684800},
      {"seconds count, milliseconds do not", withSeconds, 1700000000},
      {"past 2^31", at(2040, 1, 1), 2208988800u},
      {"before the epoch wraps", at(1969, 12, 31, 23, 59), 0xFFFFFFC4u},
  };
  for (const Case& c : cases) EXPECT_EQ(unixSeconds(c.m), c.expected) << c.what;
}

TEST(Calendar, unix_moment_reads_seconds_and_three_digits_of_fraction) {
  struct Case {
    const char* text;
    u32 seconds, millis;
    bool result;
  };
  // Both outputs are set to 0 first. Digits past three are cut, parsing stops at the first
  // non-digit, and seconds wrap at 2^32; the result is false when the seconds read are 0, as with
  // "0.5" and "4294967296".
  const Case cases[] = {
      {"1700000000.25", 1700000000, 250, true},
      {"0.5", 0, 500, false},
      {".5", 0, 0, false},
      {"12.3456", 12, 345, true},
      {"12.", 12, 0, true},
      {"12.x", 12, 0, true},
      {"12x9", 12, 0, true},
      {"4294967297", 1, 0, true},
      {"4294967296", 0, 0, false},
      {"", 0, 0, false},
      {" 12", 0, 0, false},
      {"-12", 0, 0, false},
  };
  for (const Case& c : cases) {
    u32 seconds = 77, millis = 77;
    EXPECT_EQ(unixMoment(c.text, seconds, millis), c.result) << c.text;
    EXPECT_EQ(seconds, c.seconds) << c.text;
    EXPECT_EQ(millis, c.millis) << c.text;
  }
  u32 seconds = 77, millis = 77;
  EXPECT_FALSE(unixMoment(nullptr, seconds, millis));
  EXPECT_EQ(seconds, 0u);
  EXPECT_EQ(millis, 0u);
}

TEST(Calendar, millis_since_clamps_beyond_a_day_and_a_bit) {
  Moment m = at(2026, 1, 1, 12);
  m.millisecond = 250;
  const u32 now = unixSeconds(m);
  struct Case {
    const char* what;
    u32 seconds, millis;
    i32 expected;
  };
  // The result is m minus the given time in milliseconds. It is held at plus or minus 100000000: a
  // gap of 100000 seconds still gives 100000250, while 100001 seconds is held at the limit.
  const Case cases[] = {
      {"the same instant", now, 250, 0},
      {"a second and a half later", now + 1, 750, -1500},
      {"one day before the given time", now + 86400, 250, -86400000},
      {"two days before", now + 172800, 250, -100000000},
      {"two days after", now - 172800, 250, 100000000},
      {"100000 seconds after, not clamped", now - 100000, 0, 100000250},
      {"100001 seconds after, clamped", now - 100001, 0, 100000000},
  };
  for (const Case& c : cases) EXPECT_EQ(millisSince(m, c.seconds, c.millis), c.expected) << c.what;
}

}  // namespace
}  // namespace vk
