// The calendar clock's arithmetic and its round trips through the computer's time zone.
#include "shells/desktop/clock.h"

#include <sys/time.h>

#include <cstdio>
#include <ctime>

namespace zoket {

namespace {

// Degrees to a 16-bit fraction of a turn, cut toward zero and kept to 16 bits.
vk::i16 angleOf(double degrees) {
  const long long turn = static_cast<long long>(degrees * 65536.0 / 360.0);
  return static_cast<vk::i16>(static_cast<vk::u16>(turn & 0xFFFF));
}

}  // namespace

double Clock::now() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6;
}

double Clock::time(double at) const {
  return at + offset + serverOffset + gained + (speed - 1) * (at - speedSince);
}

void Clock::set(const std::string& date, const std::string& timeOfDay, double at) {
  const std::time_t whole = static_cast<std::time_t>(time(at));
  std::tm local{};
  localtime_r(&whole, &local);
  int year = 0, month = 0, day = 0;
  if (std::sscanf(date.c_str(), "%d-%d-%d", &year, &month, &day) == 3) {
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
  }
  int hour = 0, minute = 0;
  if (std::sscanf(timeOfDay.c_str(), "%d:%d", &hour, &minute) == 2) {
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = 0;
  }
  local.tm_isdst = -1;  // worked out anew for the date given
  const std::time_t made = std::mktime(&local);
  offset += static_cast<double>(made) - static_cast<double>(whole);
}

vk::Moment Clock::moment(double at) const {
  const double t = time(at);
  const std::time_t whole = static_cast<std::time_t>(t);
  std::tm local{};
  localtime_r(&whole, &local);
  vk::Moment m;
  m.year = local.tm_year + 1900;
  m.month = local.tm_mon + 1;
  m.day = local.tm_mday;
  m.hour = local.tm_hour;
  m.minute = local.tm_min;
  m.second = local.tm_sec;
  m.millisecond = static_cast<vk::i32>((t - static_cast<double>(whole)) * 1000.0);
  // The zone: the UTC fields read back as local time, with the local summer-time flag.
  std::tm utc{};
  gmtime_r(&whole, &utc);
  utc.tm_isdst = local.tm_isdst;
  const std::time_t asLocal = std::mktime(&utc);
  m.zone = static_cast<vk::i32>((static_cast<long long>(whole) - asLocal) / 60);
  m.latitude = angleOf(latitude);
  m.longitude = angleOf(longitude);
  vk::resolve(m);
  return m;
}

void Clock::changeSpeed(double to, double at) {
  gained += (speed - 1) * (at - speedSince);
  speedSince = at;
  speed = to;
}

void Clock::reset(double at) {
  gained = 0;
  offset = 0;
  speedSince = at;
}

}  // namespace zoket
