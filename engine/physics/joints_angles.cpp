// The integer arctangent behind every angle the engine measures. Its polynomial and its
// truncations are part of the result: other screens give the same bits, so a half turn is
// 180 degrees plus 3 units of the last place, not exactly 180.
#include "engine/core/hash.h"
#include "engine/core/props.h"
#include "engine/core/space.h"
#include "engine/physics/joints.h"
#include "engine/physics/joints_private.h"

namespace vk::joints {

using namespace literals;

namespace {

constexpr i64 kQuarterTurn = 6434;  // radians x 4096
constexpr i64 kJointsAnglesHalfTurn = 12868;
constexpr i64 kDegreesPerRadian = 234684;  // 4096 x 180 / pi

// The angle of (c, s) in radians x 4096.
i64 arctangent(Num s, Num c) {
  const u32 as = unsignedMagnitude(s), ac = unsignedMagnitude(c);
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
  if (c < 0) p = kJointsAnglesHalfTurn - p;
  if (s < 0) p = -p;
  return p;
}

}  // namespace

Num atan2Degrees(Num a, Num b) {
  if (a == 0 && b == 0) return 0;
  return static_cast<Num>((arctangent(a, b) * kDegreesPerRadian) >> 12);
}

namespace {

// The part of v square to the unit axis.
Vec3 across(Vec3 axis, Vec3 v) {
  return wrapSub(v, scaled(axis, dot(axis, v)));
}

}  // namespace

Num angleAbout(Vec3 axis, Vec3 from, Vec3 to) {
  Vec3 fa = across(axis, from), ta = across(axis, to);
  if (length(fa) < 2 || length(ta) < 2) return 0;
  fa = normalize(fa);
  ta = normalize(ta);
  const Num s = dot(axis, cross(fa, ta)), c = dot(fa, ta);
  return atan2Degrees(s, c);
}

// A half-angle straight from degrees: the product needs 64 bits past 0.7 degree.
Quat about(Vec3 axis, Num degrees) {
  const i64 h = degrees >> 1;
  const i64 p = (h * 745654) >> 12;
  const i64 rounded = h >= 0 ? (p + 2048) >> 12 : (p - 2048) >> 12;
  const Angle a = static_cast<Angle>(rounded & 0xFFFF);
  const Num s = sin(a);
  return {mulNum(axis.x, s), mulNum(axis.y, s), mulNum(axis.z, s), sin(wrapAdd(a, 0x4000))};
}

void offset(const Def& def, const Num* at, Quat& turn, Vec3& shift) {
  turn = Quat{};
  shift = Vec3{};
  switch (def.type) {
    case 2:
    case 5:
      turn = about(def.axis, at[0]);
      break;
    case 3:
      shift = scaled(def.axis, at[0]);
      break;
    case 4:
      // The turn across the axis happens inside the turn about it, as a turret's pitch inside
      // its yaw.
      turn = about(def.axis, at[0]) * about(def.across, at[1]);
      break;
    default:
      break;
  }
}

bool placement(const Entity& e, Quat& turn, Vec3& shift) {
  // A bone's joint turns its model's bone, not the bone entity.
  if (e.kind == "bone"_h || e.kind == "rigid"_h) return false;
  if (e.props.find("joint"_h) == nullptr) return false;
  Def def;
  if (!read(e.props, def) || def.type == 1) return false;
  const Num at[2] = {e.props.at("jointAt"_h, 0, 0), e.props.at("jointAt"_h, 1, 0)};
  offset(def, at, turn, shift);
  // Turning about the pivot rather than the origin; no pivot leaves the shift as it is.
  const Vec3 p = e.props.vec3("pivot"_h, {});
  shift = wrapAdd(shift, wrapSub(p, rotate(compose(turn, {}), p)));
  return true;
}

}  // namespace vk::joints
