// The contact solver: sequential impulses with soft contacts. Each point has a row along its
// normal that only pushes, two friction rows bounded by what the normal pushed, and each
// manifold three rolling rows; every row keeps the impulse it has given this tick, so that
// the next pass corrects it rather than adding to it.
#include "engine/physics/rigid_world.h"

namespace vk::rigid {

namespace {

// Soft contacts: 30 Hz with damping ratio 10 while both bodies move, 60 Hz against something
// that does not, both at h = 1/240 s. Mass scale and impulse scale add up to one.
struct Soft {
  i32 rate, massScale, impulseScale;
};
constexpr Soft kBothMoving{594323, 61753, 3783};
constexpr Soft kOneSide{1145368, 63657, 1879};
constexpr i32 kSpeculativeMost = 8947849;

// Velocity of b's point less a's; b's terms 0 for the ground.
V relative(const Pair& p, V rA, V rB) {
  V rel = neg(add(p.a->vel, cross(p.a->spin, rA)));
  if (p.b != nullptr) rel = add(rel, add(p.b->vel, cross(p.b->spin, rB)));
  return rel;
}

void normalRows(Manifold& m, Pair& pair, bool useBias, i32& total) {
  const Soft soft = pair.movingA && pair.movingB ? kBothMoving : kOneSide;
  const V movedA = sub(pair.a->pos, pair.a->written);
  const V movedB = pair.b != nullptr ? sub(pair.b->pos, pair.b->written) : V{0, 0, 0};
  for (int k = 0; k < m.count; ++k) {
    Contact& c = m.points[k];
    V apart = sub(movedB, movedA);
    if (pair.b != nullptr) apart = add(apart, mul(pair.b->basis, c.localB));
    apart = sub(apart, mul(pair.a->basis, c.localA));
    const i32 s = wrapAdd(dot(c.normal, apart), c.separation0);
    i32 bias = 0, massScale = kUnit, impulseScale = 0;
    if (s > 0) {
      bias = s >= kSpeculativeMost ? kSatMax : s * kSpeculative;
    } else if (useBias) {
      bias = wmul(s, soft.rate);
      if (bias < kPushOut) bias = kPushOut;
      massScale = soft.massScale;
      impulseScale = soft.impulseScale;
    }
    const i32 vn = dot(c.normal, relative(pair, c.rA, c.rB));
    const i32 old = c.normalImpulse;
    i32 next = wrapSub(wrapSub(old, wmul(wmul(massScale, c.normalMass), wrapAdd(vn, bias))),
                       wmul(impulseScale, old));
    if (next < 0) next = 0;
    const i32 change = wrapSub(next, old);
    if (change > c.maxNormalImpulse) c.maxNormalImpulse = change;
    applyLinear(pair, scale(c.normal, change), c.rA, c.rB);
    c.normalImpulse = next;
    total = wrapAdd(total, next);
  }
}

// One tangent row: the accumulated impulse held within the friction bound.
void frictionRow(Pair& pair, const Contact& c, V tangent, i32 mass, i32 bound, i32& impulse) {
  const i32 vt = dot(tangent, relative(pair, c.rA, c.rB));
  const i32 next = clampI(wrapSub(impulse, wmul(mass, vt)), wrapNeg(bound), bound);
  applyLinear(pair, scale(tangent, wrapSub(next, impulse)), c.rA, c.rB);
  impulse = next;
}

void rollingRows(Manifold& m, Pair& pair, i32 total) {
  const Body& a = *pair.a;
  const bool aRolls = pair.b == nullptr || a.shape == kBall || a.shape == kCapsule;
  const i32 radius = aRolls ? a.inner : pair.b->inner;
  const i32 bound = wmul(wmul(m.rolling, radius), total);
  const V spinB = pair.b != nullptr ? pair.b->spin : V{0, 0, 0};
  const V turning = sub(spinB, a.spin);
  for (int k = 0; k < 3; ++k) {
    const i32 mass = massTurning(pair, kAxes[k]);
    const i32 held = componentOf(m.rollImpulse, k);
    const i32 next =
        clampI(wrapSub(held, wmul(mass, componentOf(turning, k))), wrapNeg(bound), bound);
    applyAngular(pair, scale(kAxes[k], wrapSub(next, held)));
    setComponent(m.rollImpulse, k, next);
  }
}

}  // namespace

R massAlong(const Pair& pair, V rA, V rB, V dir) {
  i32 k = 0;
  if (pair.movingA) {
    const V c = cross(rA, dir);
    k = wrapAdd(k, wrapAdd(pair.a->invMass, dot(c, mul(pair.a->invInertiaWorld, c))));
  }
  if (pair.movingB) {
    const V c = cross(rB, dir);
    k = wrapAdd(k, wrapAdd(pair.b->invMass, dot(c, mul(pair.b->invInertiaWorld, c))));
  }
  return k <= 0 ? 0 : inverse32(static_cast<u64>(k));
}

R massTurning(const Pair& pair, V axis) {
  i32 k = 0;
  if (pair.movingA) k = wrapAdd(k, dot(axis, mul(pair.a->invInertiaWorld, axis)));
  if (pair.movingB) k = wrapAdd(k, dot(axis, mul(pair.b->invInertiaWorld, axis)));
  return k <= 0 ? 0 : inverse32(static_cast<u64>(k));
}

void applyLinear(Pair& pair, V impulse, V rA, V rB) {
  if (pair.movingA) {
    Body& a = *pair.a;
    a.vel = sub(a.vel, scale(impulse, a.invMass));
    a.spin = sub(a.spin, mul(a.invInertiaWorld, cross(rA, impulse)));
  }
  if (pair.movingB) {
    Body& b = *pair.b;
    b.vel = add(b.vel, scale(impulse, b.invMass));
    b.spin = add(b.spin, mul(b.invInertiaWorld, cross(rB, impulse)));
  }
}

void applyAngular(Pair& pair, V impulse) {
  if (pair.movingA) pair.a->spin = sub(pair.a->spin, mul(pair.a->invInertiaWorld, impulse));
  if (pair.movingB) pair.b->spin = add(pair.b->spin, mul(pair.b->invInertiaWorld, impulse));
}

void solveContacts(World& world, bool useBias) {
  for (int i = 0; i < world.manifoldCount; ++i) {
    Manifold& m = world.manifolds[i];
    Body* a = &world.bodies[m.a];
    Body* b = m.b == kGround ? nullptr : &world.bodies[m.b];
    Pair pair{a, b, moving(*a), b != nullptr && moving(*b)};
    if (!pair.movingA && !pair.movingB) continue;
    i32 total = 0;
    normalRows(m, pair, useBias, total);
    for (int k = 0; k < m.count; ++k) {
      Contact& c = m.points[k];
      const i32 bound = wmul(m.friction, c.normalImpulse);
      frictionRow(pair, c, c.tangent1, c.tangentMass1, bound, c.tangentImpulse1);
      frictionRow(pair, c, c.tangent2, c.tangentMass2, bound, c.tangentImpulse2);
    }
    if (m.rolling > 0 && total != 0) rollingRows(m, pair, total);
  }
}

}  // namespace vk::rigid
