// The joint solver: each joint is a set of one-dimensional rows, solved with accumulated
// impulses and soft position correction in the contacts' scheme. Locking rows hold what the
// joint type fixes; a hinge or slider may add a spring, a motor and two one-sided limits
// along its free axis.
#include "engine/physics/rigid_world.h"

namespace vk::rigid {

namespace {

// Locking rows and violated limits: 60 Hz with damping ratio 5 at h = 1/240 s.
constexpr i32 kRate = 2135245;
constexpr i32 kMassScale = 62118;
constexpr i32 kImpulseScale = 3418;

// The arctangent's constants: pi/4, pi/2, and the two terms of its correction.
constexpr i32 kQuarterPi = 51471;
constexpr i32 kHalfPi = 102943;
constexpr i32 kAtanA = 16037;
constexpr i32 kAtanB = 4345;

// An accumulator's sum, held above the one value that has no negation.
i32 held(i32 v) {
  // Holding sums at or above −kSatMax lets later code negate them without overflow.
  return v < -kSatMax ? -kSatMax : v;
}

R rowMass(const Frame3& f, const Row& row, V arm) {
  // The k from rowMass turns a speed along the row into an impulse: linear rows use the arms,
  // angular rows only the axis.
  return row.linear != 0 ? massAlong(f.pair, arm, f.rB, row.axis) : massTurning(f.pair, row.axis);
}

void applyRow(Frame3& f, const Row& row, V arm, i32 impulse) {
  const V along = scale(row.axis, impulse);
  if (row.linear != 0) {
    applyLinear(f.pair, along, arm, f.rB);
  } else {
    applyAngular(f.pair, along);
  }
}

// 2 atan2(s, w) for w at or above 0, from the arctangent of the smaller over the larger.
R twiceAtan(i32 s, i32 w) {
  if (s == 0 && w == 0) return 0;
  const u64 ms = mag(s), mw = mag(w);
  const u64 small = ms <= mw ? ms : mw, large = ms <= mw ? mw : ms;
  const u64 ratio = (small << 16) / large;
  const i32 x = ratio > static_cast<u64>(kSatMax) ? kSatMax : static_cast<i32>(ratio);
  // On the ratio x in 0..1, atan is approximated as x·pi/4 − x(x − 1)(A + B·x); when |s| exceeds
  // |w| the complement pi/2 − a is used.
  const i32 a = wrapSub(wmul(x, kQuarterPi),
                        wmul(wmul(x, wrapSub(x, kUnit)), wrapAdd(kAtanA, wmul(x, kAtanB))));
  i32 theta = ms <= mw ? a : wrapSub(kHalfPi, a);
  if (s < 0) theta = wrapNeg(theta);
  // Example: a quarter-turn quaternion has s equal to w, so x is one unit, a is kQuarterPi and the
  // result 102942, about pi/2.
  return sat(static_cast<i64>(theta) * 2);
}

}  // namespace

Frame3 frameOf(World& world, const J& joint) {
  Frame3 f{};
  Body* a = &world.bodies[joint.a];
  Body* b = joint.b == kGround ? nullptr : &world.bodies[joint.b];
  f.pair = {a, b, moving(*a), b != nullptr && moving(*b)};
  // Anchors and axes are stored per body and turned into world terms through each basis; d runs
  // from A's anchor to B's.
  f.rA = mul(a->basis, joint.anchorA);
  const V pointA = add(a->pos, f.rA);
  f.axisA = mul(a->basis, joint.axisA);
  f.rotA = a->rot;
  if (b != nullptr) {
    f.rB = mul(b->basis, joint.anchorB);
    f.d = sub(add(b->pos, f.rB), pointA);
    f.axisB = mul(b->basis, joint.axisB);
    f.rotB = b->rot;
  } else {
    f.rB = {0, 0, 0};
    // Against the ground, B's anchor and axis are already world values and its turn is the
    // identity.
    f.d = sub(joint.anchorB, pointA);
    f.axisB = joint.axisB;
    f.rotB = {0, 0, 0, kUnit};
  }
  return f;
}

Q turnedBy(const Frame3& f, const J& joint) {
  // q is B's turn relative to A's turn after the rest turn, kept with w at or above 0 so
  // twiceAtan's condition on w holds.
  const Q p = qmul(f.rotA, joint.rest);
  Q q = qmul(f.rotB, {wrapNeg(p.x), wrapNeg(p.y), wrapNeg(p.z), p.w});
  if (q.w < 0) q = {wrapNeg(q.x), wrapNeg(q.y), wrapNeg(q.z), wrapNeg(q.w)};
  return q;
}

R valueOf(const Frame3& f, const J& joint) {
  if (joint.type == kSlider) return dot(f.d, f.axisA);
  if (joint.type != kHinge) return 0;
  const Q q = turnedBy(f, joint);
  return twiceAtan(dot({q.x, q.y, q.z}, f.axisA), q.w);
}

R rowSpeed(const Frame3& f, const Row& row, V armA) {
  const Body& a = *f.pair.a;
  const Body* b = f.pair.b;
  if (row.linear == 0) {
    const V spinB = b != nullptr ? b->spin : V{0, 0, 0};
    return dot(row.axis, sub(spinB, a.spin));
  }
  // The linear speed is B's anchor velocity minus the velocity of A's point at armA, taken along
  // the row.
  V rel = neg(add(a.vel, cross(a.spin, armA)));
  if (b != nullptr) rel = add(rel, add(b->vel, cross(b->spin, f.rB)));
  return dot(row.axis, rel);
}

R equality(Frame3& f, const Row& row, V armA, R error, R accumulated, bool useBias) {
  const i32 k = rowMass(f, row, armA);
  if (k == 0) return 0;
  // With the bias, the error drives a soft correction at kRate and the old impulse is relaxed by
  // kImpulseScale; without it, the row only cancels the relative speed.
  const i32 bias = useBias ? wmul(error, kRate) : 0;
  const i32 massScale = useBias ? kMassScale : kUnit;
  const i32 impulseScale = useBias ? kImpulseScale : 0;
  const i32 lambda =
      wrapNeg(wrapAdd(wmul(wmul(massScale, k), wrapAdd(rowSpeed(f, row, armA), bias)),
                      wmul(impulseScale, accumulated)));
  applyRow(f, row, armA, lambda);
  // The caller adds lambda to its own accumulator.
  return lambda;
}

void limit(Frame3& f, const Row& row, V armA, R error, R& accumulated, bool useBias) {
  const i32 k = rowMass(f, row, armA);
  if (k == 0) return;
  i32 bias = 0, massScale = kUnit, impulseScale = 0;
  // A gap still open enters as a speculative bias, so the row acts only when the speed would close
  // more than the gap allows; a violation is corrected softly, its bias held no lower than
  // kPushOut.
  if (error > 0) {
    bias = sat(static_cast<i64>(error) * kSpeculative);
  } else if (useBias) {
    bias = wmul(error, kRate);
    if (bias < kPushOut) bias = kPushOut;
    massScale = kMassScale;
    impulseScale = kImpulseScale;
  }
  i32 next = wrapSub(wrapSub(accumulated, wmul(impulseScale, accumulated)),
                     wmul(wmul(massScale, k), wrapAdd(rowSpeed(f, row, armA), bias)));
  // The accumulated impulse never drops below 0, so a limit only pushes; just the change from the
  // old sum is applied.
  if (next < 0) next = 0;
  applyRow(f, row, armA, wrapSub(next, accumulated));
  accumulated = next;
}

void solveJoint(World& world, J& joint, bool useBias) {
  Frame3 f = frameOf(world, joint);
  // Nothing is done when neither body moves.
  if (!f.pair.movingA && !f.pair.movingB) return;
  const R value = valueOf(f, joint);

  if (joint.type == kHinge || joint.type == kSlider) {
    const bool slider = joint.type == kSlider;
    const Row row{f.axisA, static_cast<u8>(slider ? 1 : 0)};
    // A slider's arm reaches B's anchor, a hinge's ends at A's anchor.
    const V arm = slider ? add(f.rA, f.d) : f.rA;
    const i32 k = rowMass(f, row, arm);
    // The spring runs only with a positive joint.massScale, which scales k; it pulls on the speed
    // plus biasRate times the value and relaxes axialImpulse[0] by joint.impulseScale.
    if (joint.massScale > 0 && k != 0) {
      const u64 scaled = (static_cast<u64>(joint.massScale) * static_cast<u64>(k)) >> 16;
      const i32 soft = scaled > static_cast<u64>(kSatMax) ? kSatMax : static_cast<i32>(scaled);
      const i32 pull = wrapAdd(rowSpeed(f, row, arm), wmul(joint.biasRate, value));
      const i32 impulse =
          wrapAdd(wmul(soft, pull), wmul(joint.impulseScale, joint.axialImpulse[0]));
      joint.axialImpulse[0] = wrapSub(joint.axialImpulse[0], impulse);
      applyRow(f, row, arm, wrapNeg(impulse));
    }
    if (joint.motor != 0) {
      const i32 most = wmul(joint.maxForce, kSubstep);
      const i32 lag = wrapSub(rowSpeed(f, row, arm), joint.motorSpeed);
      // The motor's accumulated impulse is held within ±maxForce·kSubstep.
      const i32 next = clampI(wrapSub(joint.axialImpulse[1], wmul(k, lag)), wrapNeg(most), most);
      applyRow(f, row, arm, wrapSub(next, joint.axialImpulse[1]));
      joint.axialImpulse[1] = next;
    }
    if (joint.limited != 0) {
      // The lower limit acts along the axis on value − lower, the upper along the negated axis on
      // upper − value, each with its own accumulator.
      limit(f, row, arm, wrapSub(value, joint.lower), joint.axialImpulse[2], useBias);
      const Row back{neg(f.axisA), row.linear};
      limit(f, back, arm, wrapSub(joint.upper, value), joint.axialImpulse[3], useBias);
    }
  }

  if (joint.type == kJointFixed || joint.type == kSlider) {
    const Q q = turnedBy(f, joint);
    const V error{q.x, q.y, q.z};
    for (int k = 0; k < 3; ++k) {
      const i32 acc = held(componentOf(joint.angularImpulse, k));
      // Twice the relative turn's vector part, close to the angle for small turns, locks all three
      // turn axes for fixed and slider joints.
      const i32 c = sat(static_cast<i64>(componentOf(error, k)) * 2);
      const i32 lambda = equality(f, {kAxes[k], 0}, f.rA, c, acc, useBias);
      setComponent(joint.angularImpulse, k, held(wrapAdd(acc, lambda)));
    }
  } else if (joint.type == kHinge) {
    V t[2];
    basis(f.axisA, t[0], t[1]);
    // A hinge locks the two axes across its own; the cross of A's and B's axes measures their
    // misalignment.
    const V bent = cross(f.axisA, f.axisB);
    for (const V& axis : t) {
      const i32 acc = held(dot(axis, joint.angularImpulse));
      const i32 lambda = equality(f, {axis, 0}, f.rA, dot(axis, bent), acc, useBias);
      joint.angularImpulse = add(joint.angularImpulse, scale(axis, lambda));
    }
  }

  if (joint.type == kSlider) {
    V t[2];
    basis(f.axisA, t[0], t[1]);
    // A slider keeps B's anchor on A's axis by locking the two directions across it.
    const V arm = add(f.rA, f.d);
    for (const V& axis : t) {
      const i32 acc = held(dot(axis, joint.linearImpulse));
      const i32 lambda = equality(f, {axis, 1}, arm, dot(axis, f.d), acc, useBias);
      joint.linearImpulse = add(joint.linearImpulse, scale(axis, lambda));
    }
  } else {
    // Hinge, ball and fixed joints lock all three world axes of the anchor gap; a ball joint gets
    // only these rows.
    for (int k = 0; k < 3; ++k) {
      const i32 acc = held(componentOf(joint.linearImpulse, k));
      const i32 lambda = equality(f, {kAxes[k], 1}, f.rA, componentOf(f.d, k), acc, useBias);
      setComponent(joint.linearImpulse, k, held(wrapAdd(acc, lambda)));
    }
  }
}

}  // namespace vk::rigid
