// The calendar clock: the computer's time, shifted, sped up and following the service's
// clock, turned into the `vk::Moment` the suite is given at start and with every step. It
// lives in the World; the entry sets it and the shell's commands move it.
#pragma once

#include <string>

#include "engine/core/calendar.h"

namespace zoket {

struct Clock {
  double offset = 0;          // seconds added to the computer's time
  double speed = 1;           // clock seconds a real second
  double speedSince = now();  // when `speed` last changed
  double gained = 0;          // what earlier speeds added
  double serverOffset = 0;    // the service's clock minus this computer's
  double latitude = 51.5;     // degrees north
  double longitude = -0.1;    // degrees east

  // The system clock in seconds since 1970 (UTC), to the microsecond.
  static double now();

  // The clock's time in seconds since 1970 when the computer's time is `at`.
  double time(double at) const;
  // Shifts `offset` so that the clock reads the local date ("%d-%d-%d") and time ("%d:%d")
  // now; a text that does not read leaves its fields.
  void set(const std::string& date, const std::string& timeOfDay, double at = now());
  vk::Moment moment(double at = now()) const;

  // The speed change: what the old speed gained is folded in first, so the time never jumps.
  void changeSpeed(double to, double at = now());
  void shift(double seconds) { offset += seconds; }
  void reset(double at = now());
};

}  // namespace zoket
