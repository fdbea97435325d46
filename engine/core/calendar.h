// The calendar moment of a scene: a civil date and time with zone and place, resolved in
// integers into day of year, weekday, daily seed, sun and moon, daylight and summer, so that
// every screen showing the same moment computes the same sky. The shell builds it, the
// scene keeps and advances it, the sky and the lights read it.
#pragma once

#include "engine/core/fixed.h"

namespace vk {

// Directions are in scene axes: x toward east, y up, z toward south.
struct Moment {
  // Given.
  i32 year = 2026;
  i32 month = 1;  // 1..12
  i32 day = 1;    // of the month
  i32 hour = 21;  // 0..23, local
  i32 minute = 0;
  i32 second = 0;
  i32 millisecond = 0;
  i32 zone = 0;         // minutes east of UTC: local = UTC + zone
  i16 latitude = 9375;  // a 1/65536 turn, north positive (51.5 degrees)
  i16 longitude = -18;  // a 1/65536 turn, east positive (0.1 degrees west)
  // Filled by `resolve`.
  i32 dayOfYear = 1;    // 1..366
  i32 weekday = 0;      // 0 Monday .. 6 Sunday
  i32 minuteOfDay = 0;  // local
  u32 dailySeed = 0;    // the same all day, new at local midnight
  u16 sidereal = 0;     // the right ascension on the local meridian, a 1/65536 turn
  u16 moonPhase = 0;    // 0 new moon, 32768 full moon
  Vec3 sun;             // unit direction toward the sun
  Vec3 moon;            // unit direction toward the moon
  Num daylight = 0;     // 0 with the sun about 7 degrees below the horizon .. 4096 above
  Num summer = 0;       // 4096 at the local midsummer, 0 half a year away
};

// Fills the fields after the place from the date, time, zone and place.
void resolve(Moment& m);
// A unit vector in equatorial axes: x toward the March equinox, z toward the north pole.
Vec3 equatorial(Angle rightAscension, Angle declination);
// An equatorial direction in scene axes for the moment's sidereal angle and latitude.
Vec3 skyDirection(const Moment& m, Vec3 v);
// Seconds since 1970-01-01 00:00 UTC, wrapping in 32 bits; milliseconds are ignored.
u32 unixSeconds(const Moment& m);
// Reads "seconds[.fraction]"; true when the seconds are not 0. Both outputs start at 0.
bool unixMoment(const char* text, u32& seconds, u32& milliseconds);
// Milliseconds from the given Unix time to the moment, clamped to -100000000..100000000
// once the seconds differ by more than 100000.
i32 millisSince(const Moment& m, u32 seconds, u32 milliseconds);

}  // namespace vk
