// Ships pushed six ways, in space with nothing to slow them or damped to a top speed; the
// thrusters every vehicle shows firing; and the stages a rocket lets go, after which it is
// lighter and pushed harder.
#include "engine/characters/walk.h"
#include "engine/core/hash.h"
#include "engine/core/pad.h"
#include "engine/core/space.h"
#include "engine/physics/drive_private.h"

namespace vk::drive {

using namespace literals;

namespace {

constexpr Num kMostLightness = 8 * kOne;
constexpr Num kSpaceSpin = 136;     // twice the commanded rate a second, per tick
constexpr Num kDampedSpin = 272;    // a fifteenth of the way a tick
constexpr Num kIdleDrag = 3;        // let go, the drag is three times as strong
constexpr Num kBoostFiring = 2048;  // a ship's thrusters at half again while boosting
constexpr Num kWheelFiring = 2867;  // 0.7 of the throttle
constexpr Num kStillDrop = -41;     // -0.01 m/s: a stage let go at rest still falls
constexpr Num kFirstStage = kOne;
constexpr u16 kCircle = kPadB;

Num lightness(const Frame& f) {
  const Num m = massNow(*f.vehicle, f.tuning);
  return divClamp(f.tuning.mass, m, kOne, kMostLightness);
}

void fire(Space& scene, const Frame& f) {
  const Controls& c = f.c;
  Num firing = 0;
  if (f.type == kThrust) {
    const i64 sum = static_cast<i64>(magnitude(c.throttle)) + (magnitude(c.ascend) >> 1) +
                    (c.boost != 0 ? kBoostFiring : 0);
    firing = static_cast<Num>(sum < kOne ? sum : kOne);
  } else {
    firing = mulNum(within(c.throttle, 0, kOne), c.boost != 0 ? kOne : kWheelFiring);
  }
  for (int i = 0; i < f.partCount; ++i) {
    if (f.parts[i].role != kThruster) continue;
    Entity& part = scene.slots[f.parts[i].index];
    const TraceKind trace(part.kind);
    write(scene, part, "firing"_h, &firing, 1);
  }
}

}  // namespace

Num massNow(const Entity& vehicle, const Tuning& t) {
  const Num m = vehicle.props.num("weighs"_h, t.mass);
  return m < kOne ? kOne : m > t.mass ? t.mass : m;
}

void thrustForces(Space&, Frame& f) {
  const Tuning& t = f.tuning;
  const Controls& c = f.c;
  // 1 and 2. The contacts and gravity are in a already; the push goes six ways.
  const Num pushMul = c.boost != 0 ? t.boostBy : kOne;
  const Vec3 way = turned(f.q, {wrapNeg(c.strafe), c.ascend, c.throttle});
  f.a = wrapAdd(f.a, times(way, mulNum(mulNum(t.power, pushMul), lightness(f))));
  // 3.
  const Vec3 target = {wrapNeg(mulNum(c.climb, t.turnRate)), wrapNeg(mulNum(c.steer, t.turnRate)),
                       mulNum(c.roll, t.turnRate)};
  const Vec3 spun = wrapAdd(f.w, times(f.alpha, kTick));
  if (t.newtonian != 0) {
    // 4. Nothing slows a ship in space.
    f.w = wrapAdd(spun, times(target, kSpaceSpin));
    return;
  }
  // 5.
  Num cd = divNum(t.power, t.topSpeed);
  if (c.throttle == 0 && c.strafe == 0 && c.ascend == 0) cd = wrapMul(cd, kIdleDrag);
  f.a = wrapSub(f.a, times(f.v, cd));
  f.w = wrapAdd(spun, times(wrapSub(target, spun), kDampedSpin));
}

void thrustersAndStages(Space& scene, Frame& f, u16 pressed) {
  fire(scene, f);
  Entity& vehicle = *f.vehicle;
  Num s = vehicle.props.num("stage"_h, 0);
  if (f.played && (pressed & kCircle) != 0) {
    s = wrapAdd(s, kOne);
    write(scene, vehicle, "stage"_h, &s, 1);
  }
  const Quat heading = unit(f.q * yaw(toAngle(wrapNeg(f.tuning.forwardYaw))));
  for (int i = 0; i < f.partCount; ++i) {
    if (f.parts[i].role != kStage) continue;
    Entity& part = scene.slots[f.parts[i].index];
    Num mass = 0;
    {
      const TraceKind trace(part.kind);
      if (part.props.num("stage"_h, kFirstStage) > s) continue;
      mass = part.props.num("mass"_h, 0);
    }
    // Where it stood with the vehicle as it was when the tick began.
    Mat34 placement;
    if (!scene.placed(part, placement)) continue;
    const Quat own = scene.turnOf(part);
    // Top-level from here on, so its "at" is its world translation.
    part.parent = 0;
    scene.groundValid = 0;
    const Quat turn = unit(heading * own);
    const Vec3 v = f.v == Vec3{} ? Vec3{0, kStillDrop, 0} : f.v;
    const Num at[3] = {placement.t.x, placement.t.y, placement.t.z};
    const Num rotation[4] = {turn.x, turn.y, turn.z, turn.w};
    const Num dropped[3] = {v.x, v.y, v.z};
    {
      const TraceKind trace(part.kind);
      write(scene, part, "at"_h, at, 3);
      write(scene, part, "rotation"_h, rotation, 4);
      write(scene, part, "dropped"_h, dropped, 3);
    }
    const i64 left = static_cast<i64>(massNow(vehicle, f.tuning)) - mass;
    const Num weighs = static_cast<Num>(clamp64(left, kOne, kNumMax));
    write(scene, vehicle, "weighs"_h, &weighs, 1);
  }
}

}  // namespace vk::drive
