// The integer arctangent behind every angle the engine measures. Its polynomial and its
// truncations are part of the result: other screens give the same bits, so a half turn is
// 180 degrees plus 3 units of the last place, not exactly 180.
#include "engine/core/props.h"
#include "engine/physics/joints.h"

namespace vk::joints {

namespace {

constexpr i64 kQuarterTurn = 6434;  // radians x 4096
constexpr i64 kHalfTurn = 12868;
constexpr i64 kDegreesPerRadian = 234684;  // 4096 x 180 / pi

u32 magnitude(Num v) {
  return v < 0 ? 0u - static_cast<u32>(v) : static_cast<u32>(v);
}

// The angle of (c, s) in radians x 4096.
i64 arctangent(Num s, Num c) {
  const u32 as = magnitude(s), ac = magnitude(c);
  const u32 m = as > ac ? as : ac, n = as > ac ? ac : as;

  // t = n / m as a Num, 0..4096; a large m drops its fraction bits first.
  const u32 rest = n % m;
  const u32 fraction = m > 0x7ffff ? rest / (m >> 12) : (rest << 12) / m;
  const i64 t = static_cast<i64>(n / m) * 4096 + fraction;

  // z - 0.3276 z^3 + 0.1594 z^5 - 0.0464 z^7 for z = t / 4096, by Horner's rule in t^2.
  const i64 t2 = (t * t) >> 12;
  const i64 c1 = 653 - ((t2 * 199229440) >> 32);
  const i64 c2 = ((c1 * (t2 << 20)) >> 32) - 1342;
  const i64 c3 = (c2 * (t2 << 20)) >> 32;
  i64 p = t + ((c3 * t) >> 12);

  if (ac < as) p = kQuarterTurn - p;
  if (c < 0) p = kHalfTurn - p;
  if (s < 0) p = -p;
  return p;
}

}  // namespace

Num atan2Degrees(Num a, Num b) {
  if (a == 0 && b == 0) return 0;
  return static_cast<Num>((arctangent(a, b) * kDegreesPerRadian) >> 12);
}

// Joints do not move anything until they are built.
bool placement(const Entity&, Quat&, Vec3&) {
  return false;
}

}  // namespace vk::joints
