// A plane in the air: thrust along the nose, lift from airspeed and the angle of attack with a
// stall, drag, and control surfaces that command rates about its own axes, weaker at low
// speed. On the ground it rolls on its contact points like any wheeled thing.
#include "engine/characters/walk.h"
#include "engine/physics/drive_private.h"
#include "engine/physics/joints.h"

namespace vk::drive {

namespace {

constexpr Num kGravity = 40141;        // 9.8 m/s a second
constexpr Num kFlowSpeed = kOne;       // 1 m/s: below it the air does nothing
constexpr Num kStallSpeed = 2 * kOne;  // a stall counts only above 2 m/s
constexpr Num kStallSpan = 12 * kOne;  // the lift falls away over 12 degrees past the stall
constexpr Num kStalledLift = 819;      // to a fifth
constexpr Num kZeroAngleLift = 1024;   // 0.25: lift with the wing level in the airflow
constexpr Num kDesignAngle = 5 * kOne;
constexpr Num kLeastLiftDirection = 42;
constexpr Num kCommandBeyondStall = 3 * kOne;
constexpr Num kAuthorityAt = 3072;  // 0.75 of the takeoff speed
constexpr Num kLeastAuthority = 1229;
constexpr Num kMostSpeedShare = 2 * kOne;
constexpr Num kMostTurnShare = 6144;  // 1.5
constexpr Num kGroundVane = 2458;     // 0.6
constexpr Num kAirVane = 2 * kOne;
constexpr Num kFollow = 408;  // a tenth of the way to the commanded rate a tick

Num least(Num a, Num b) {
  return a < b ? a : b;
}

}  // namespace

void flightForces(Frame& f) {
  const Tuning& t = f.tuning;
  const Controls& c = f.c;
  // 1. Thrust along the nose; gravity is already in the contacts' sum.
  const Vec3 nose = turned(f.q, {0, 0, kOne});
  const Num pushMul = c.boost != 0 ? t.boostBy : kOne;
  const Num thrust = mulNum(mulNum(t.power, within(c.throttle, 0, kOne)), pushMul);
  Vec3 a = times(nose, thrust);

  // 2. The air.
  const Num speed = length(f.v);
  const Num speedSq = squared(speed);
  const Num takeoffSq = squared(t.takeoffSpeed);
  Num aoa = 0, beta = 0, factor = 0;
  f.stalled = false;
  if (speed > kFlowSpeed) {
    const Vec3 vhat = times(f.v, divNum(kOne, speed));
    const Vec3 vl = turned(conjugate(f.q), vhat);
    aoa = joints::atan2Degrees(wrapNeg(vl.y), vl.z);
    beta = joints::atan2Degrees(vl.x, vl.z);
    const Num angle = magnitude(aoa);
    if (angle <= t.stallAngle) {
      factor = divNum(angle, t.stallAngle);
    } else {
      factor = wrapSub(kOne, divNum(wrapSub(angle, t.stallAngle), kStallSpan));
      if (factor < kStalledLift) factor = kStalledLift;
    }
    f.stalled = angle > t.stallAngle && speed > kStallSpeed;
    const Num cl = wrapAdd(mulNum(sign(aoa), factor), kZeroAngleLift);
    // kL folded in: 9.8 x speed² x CL / (takeoffSpeed² x (5 / stallAngle + 0.25)). The ratio
    // is taken first so the lift at the design point keeps its bits (kL alone is about 88).
    const Num design = mulNum(takeoffSq, wrapAdd(divNum(kDesignAngle, t.stallAngle), 1024));
    const Vec3 up = turned(f.q, {0, kOne, 0});
    const Vec3 across = wrapSub(up, times(vhat, dot(up, vhat)));
    if (length(across) >= kLeastLiftDirection) {
      const Num lift = mulNum(kGravity, divNum(mulNum(speedSq, cl), design));
      a = wrapAdd(a, times(normalize(across), lift));
    }
    // cd0 x speed² as power x (speed / topSpeed)²: cd0 alone is a few units and would lose
    // a tenth of the drag to rounding.
    const Num parasitic = mulNum(t.power, divNum(speedSq, squared(t.topSpeed)));
    const Num drag = mulNum(parasitic, wrapAdd(wrapAdd(kOne, 2 * c.brake), squared(cl) >> 1));
    a = wrapSub(a, times(vhat, drag));
  }

  f.aoa = aoa;
  f.beta = beta;
  f.liftFactor = factor;

  // 3. How much the surfaces can do at this speed.
  const Num qr = speedSq > 0 ? divNum(speedSq, takeoffSq) : 0;
  Num auth = kOne;
  if (speed > kFlowSpeed) {
    const Num r = divNum(mulNum(kAuthorityAt, t.takeoffSpeed), speed);
    auth = static_cast<Num>(clamp64((static_cast<i64>(r) * r) >> 12, kLeastAuthority, kOne));
  }
  const Num sr = divClamp(speed, t.takeoffSpeed, 0, kMostSpeedShare);

  // 4. Commanded rates about the own axes.
  const Num command = mulNum(mulNum(c.climb, wrapAdd(t.stallAngle, kCommandBeyondStall)), auth);
  const Num pitchTo = mulNum(wrapMul(3, wrapSub(aoa, command)), least(qr, kOne));
  Vec3 target;
  target.x = within(pitchTo, wrapNeg(t.pitchRate), t.pitchRate);
  const Num vane = f.touching > 0 ? mulNum(kGroundVane, sr) : mulNum(kAirVane, sr);
  target.y = wrapAdd(wrapNeg(mulNum(mulNum(c.strafe, t.yawRate), least(qr, kMostTurnShare))),
                     mulNum(beta, vane));
  target.z = f.touching > 0 ? 0 : mulNum(mulNum(c.steer, t.rollRate), least(qr, kMostTurnShare));

  // 5. Each rate a tenth of the way to its target a tick.
  const Vec3 spun = wrapAdd(f.w, times(f.alpha, kTick));
  f.w = wrapAdd(spun, times(wrapSub(target, spun), kFollow));

  // 6. Contacts and gravity.
  f.a = wrapAdd(f.a, a);
}

}  // namespace vk::drive
