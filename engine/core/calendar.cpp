// Calendar, sun and moon in integers: a sun on a circular orbit with one equation-of-centre
// term, a moon on the ecliptic at the sun's longitude plus its phase, a fixed obliquity.
// Every constant and truncation is shared with the other screens, so the sky matches.
#include "engine/core/calendar.h"

namespace vk {

namespace {

// Days since a fixed origin, exact for 1901 to 2099: 730531 on 2000-01-01 and 719574 on
// 1970-01-01. Formed in 64 bits so that no year can overflow; within those years the
// 32-bit result other screens compute is the same.
i64 dayCount(i64 y, i64 m, i64 d) {
  return 367 * y - (7 * (y + (m + 9) / 12)) / 4 + (275 * m) / 9 + d;
}

i64 floorDiv(i64 a, i64 b) {
  return a / b - (a % b < 0 ? 1 : 0);
}

// The cosine and sine of the obliquity (23.4 degrees) as Num.
constexpr Num kObliquityCos = 3758;
constexpr Num kObliquitySin = 1629;

// The equatorial vector of a point on the ecliptic at longitude `lambda`.
Vec3 ecliptic(Angle lambda) {
  const Num s = sin(lambda);
  return {cos(lambda), mulNum(s, kObliquityCos), mulNum(s, kObliquitySin)};
}

}  // namespace

void resolve(Moment& m) {
  const i64 n = dayCount(m.year, m.month, m.day);

  // Day of year, weekday, minute of day.
  m.dayOfYear = low32(n - 367 * i64{m.year} + (7 * i64{m.year}) / 4 - 30);
  const i64 w = (n - 730526) % 7;
  m.weekday = static_cast<i32>(w < 0 ? w + 7 : w);
  m.minuteOfDay = wrapAdd(wrapMul(m.hour, 60), m.minute);

  // Daily seed from the local date, in 32-bit unsigned arithmetic.
  u32 s =
      static_cast<u32>(m.year) * 512u + static_cast<u32>(m.month) * 32u + static_cast<u32>(m.day);
  s = (s * 0x9E3779B1u) ^ ((s << 6) + (s >> 2) + 87443072u);
  s ^= s >> 15;
  s *= 739982445u;
  m.dailySeed = s ^ (s >> 12);

  // UTC: minute u of day d since 2000-01-01 (the same as stepping u by whole days).
  const i64 local = i64{m.minuteOfDay} - m.zone;
  const i64 d = n - 730531 + floorDiv(local, 1440);
  const i64 u = local - floorDiv(local, 1440) * 1440;

  // Sidereal angle: 45.636 a minute and 179.43 a day in 1/65536 turn, 18199 at Greenwich
  // on 2000-01-01 0:00 UTC.
  const i64 sidereal =
      (i64{m.second} * 761) / 1000 + (u * 45636) / 1000 + (d * 17943) / 100 + m.longitude + 18199;
  m.sidereal = static_cast<u16>(sidereal & 0xFFFF);

  // Tenths of a day since noon of 2000-01-01 (u * 58255 >> 23 is u / 144 rounded down).
  // Its products pass 2^31 from late 2032, so they are formed in 64 bits.
  const i64 t = ((u * 58255) >> 23) + 10 * d - 5;

  // Sun: mean longitude, mean anomaly, one equation-of-centre term of 1.9 degrees; -14477
  // puts the mean longitude at 280.5 degrees at the epoch.
  const Angle meanLongitude = low32((t * 17943) / 1000);
  const Angle anomaly = low32((t * 17942) / 1000 - 451);
  const Angle lambda = wrapSub(wrapAdd(meanLongitude, (sin(anomaly) * 349) >> 12), 14477);
  m.sun = skyDirection(m, ecliptic(lambda));

  // Moon: k counts 3-second units from the new moon of 2000-01-06 18:14 UTC, wrapping in 32
  // bits; 850481 units are one synodic month, and the phase moves in steps of 48 seconds.
  const u32 k = static_cast<u32>(low32((d * 1440 + u) * 20 - 165880));
  const u64 month = (k % 850481u) & ~u64{15};
  m.moonPhase = static_cast<u16>(((month * 0x13BA0D085ull) >> 36) & 0xFFFF);
  m.moon = skyDirection(m, ecliptic(wrapAdd(lambda, m.moonPhase)));

  // Daylight: 0 with the sun about 7 degrees below the horizon, 4096 about 7 above.
  m.daylight = divClamp(wrapAdd(m.sun.y, 492), 983, 0, kOne);

  // Summer: 0 at day 172 of the year and 4096 half a year later, turned over in the south.
  const i64 yearTurn = (i64{m.dayOfYear} * 65536 - 172 * 65536) / 365;
  const Num v = (kOne - sin(wrapAdd(low32(yearTurn), 0x4000))) >> 1;
  m.summer = m.latitude >= 0 ? kOne - v : v;
}

Vec3 equatorial(Angle rightAscension, Angle declination) {
  const Num cd = cos(declination);
  return {mulNum(cd, cos(rightAscension)), mulNum(cd, sin(rightAscension)), sin(declination)};
}

Vec3 skyDirection(const Moment& m, Vec3 v) {
  const Num ct = cos(m.sidereal), st = sin(m.sidereal);
  const Num cp = cos(m.latitude), sp = sin(m.latitude);
  const Num east = wrapSub(mulNum(v.y, ct), mulNum(v.x, st));
  const Num meridian = wrapAdd(mulNum(v.x, ct), mulNum(v.y, st));
  return {east, wrapAdd(mulNum(meridian, cp), mulNum(v.z, sp)),
          wrapSub(mulNum(meridian, sp), mulNum(v.z, cp))};
}

u32 unixSeconds(const Moment& m) {
  // 86400 times the day count, term by term so that each wraps alike on every screen;
  // 2041651456 is 86400 * 719574 (1970-01-01) modulo 2^32.
  const i64 y = m.year, mo = m.month;
  const u32 days = static_cast<u32>(m.year) * 31708800u +
                   static_cast<u32>(low32((275 * mo) / 9)) * 86400u +
                   static_cast<u32>(m.day) * 86400u -
                   static_cast<u32>(low32((7 * (y + (mo + 9) / 12)) / 4)) * 86400u;
  return (static_cast<u32>(m.minute) - static_cast<u32>(m.zone)) * 60u +
         static_cast<u32>(m.hour) * 3600u + static_cast<u32>(m.second) + days - 2041651456u;
}

bool unixMoment(const char* text, u32& seconds, u32& milliseconds) {
  seconds = 0;
  milliseconds = 0;
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (!text || !digit(*text)) return false;
  const char* p = text;
  for (; digit(*p); ++p) seconds = seconds * 10u + static_cast<u32>(*p - '0');
  if (*p == '.' && digit(p[1])) {
    ++p;
    for (u32 weight = 100; weight > 0 && digit(*p); weight /= 10, ++p) {
      milliseconds += weight * static_cast<u32>(*p - '0');
    }
  }
  return seconds != 0;
}

i32 millisSince(const Moment& m, u32 seconds, u32 milliseconds) {
  const i32 c = static_cast<i32>(unixSeconds(m) - seconds);
  if (c > 100000) return 100000000;
  if (c < -100000) return -100000000;
  return wrapSub(wrapAdd(c * 1000, m.millisecond), static_cast<i32>(milliseconds));
}

}  // namespace vk
