// The rigid world's block and its bodies and joints: making the world in the arena, adding,
// freeing, joining, reading and pushing bodies, and the 16.16 helpers the step, the shape
// tests and the solvers share.
#include "engine/physics/rigid_world.h"

#include <cstring>

#include "engine/core/space.h"

namespace vk::rigid {

namespace {

// The world pointer stays null until makeWorld runs for this space, so every reader below checks
// for null first.
World* worldOf(const Space& space) {
  return space.rigid;
}

// Gives the body only when the world exists, the index is below the high-water mark bodyCount, and
// the slot has kUsed set. Operations that take an index go through here, so a freed or
// out-of-range index is ignored rather than read.
Body* usedBody(const Space& space, int index) {
  World* w = worldOf(space);
  if (w == nullptr || index < 0 || index >= w->bodyCount) return nullptr;
  Body& b = w->bodies[index];
  return (b.flags & kUsed) != 0 ? &b : nullptr;
}

// Runs only on the first add. It takes sizeof(World) bytes, aligned to 8, from the space's arena
// and zeroes them, so every count starts at 0 and every body and joint slot starts free. Later
// calls return the same block. A missing arena or a failed take gives null, and add then returns
// -1.
World* makeWorld(Space& space) {
  if (space.rigid != nullptr) return space.rigid;
  Arena* arena = space.arena;
  if (arena == nullptr || arena->base == nullptr) return nullptr;
  void* block = arena->take(sizeof(World), 8);
  if (block == nullptr) return nullptr;
  std::memset(block, 0, sizeof(World));
  space.rigid = static_cast<World*>(block);
  return space.rigid;
}

// A size component into a half size: positive, 0.05 m to 16 m whole.
i32 halfOf(Num size) {
  // toWorld scales by 16 and mag drops the sign, so a negative size acts as its magnitude. For
  // example, a world size of 65536 (1 m) is inside the clamp and halves to 32768.
  return clampI(static_cast<i32>(mag(toWorld(size))), 3277, 1048576) >> 1;
}

// Flooring at 4 keeps a zero, tiny or negative inertia from reaching a zero divisor, and holds the
// inverse at most 2^32 / 4 = 2^30.
i32 inertiaInverse(i64 inertia) {
  return inverse32(static_cast<u64>(inertia < 4 ? 4 : inertia));
}

// Must run after add has set half and inner. Fixed bodies return early and keep the zero invMass
// and invInertia that add's reset gave them, which the solvers read as immovable.
void massOf(Body& b, const BodyDef& def) {
  if ((b.flags & kFixed) != 0) return;  // zeroed: immovable
  const i32 hx = b.half[0], hy = b.half[1], hz = b.half[2], r = b.inner;
  i64 volume;
  if (b.shape == kBall) {
    volume = wmul(wmul(wmul(r, r), r), 274517);
  } else if (b.shape == kCapsule) {
    volume = wmul(wmul(205887, wsq(r)), wrapAdd(wmul(87381, r), wrapMul(2, hy)));
  } else {
    // Eight times the half sizes' product, its low three bits clear.
    volume = ((static_cast<i64>(wmul(hx, hy)) * hz) >> 16) << 3;
  }
  // An explicit mass is shifted by 8 into the 2^20 scale. Otherwise volume times density is
  // shifted back to 16.16 and then up by 4, saturating at each stage. For example, a 1 m cube
  // (halves 32768) has volume 65536, and at density 65536 that gives mass 1048576, so invMass is
  // 4096.
  i64 mass;
  if (def.mass > 0) {
    mass = static_cast<i64>(def.mass) << 8;
    if (mass > kSatMax) mass = kSatMax;
  } else {
    i64 density = toWorld(def.density);
    if (density < 655) density = 655;
    i64 m = (volume * density) >> 16;
    if (m > kSatMax) m = kSatMax;
    mass = m << 4;
    if (mass > kSatMax) mass = kSatMax;
  }
  // Holding mass within [1024, 16777216] keeps invMass between 256 and 4194304.
  mass = mass < 1024 ? 1024 : mass > 16777216 ? 16777216 : mass;
  const i32 m = static_cast<i32>(mass);
  b.invMass = inverse32(static_cast<u64>(m));
  if (b.shape == kBall) {
    // Each inertia keeps m's 2^20 scale times a 16.16 length squared, so its inverse shares
    // invMass's 2^32 numerator.
    const i64 i = wmul(wmul(26214, m), wsq(r));
    b.invInertia[0] = b.invInertia[1] = b.invInertia[2] = inertiaInverse(i);
  } else if (b.shape == kCapsule) {
    // whole is the tip-to-tip length, because half[1] holds the half height less the radius. The x
    // and z axes share the across inertia, while y, the length axis, takes m·r²/2.
    const i32 whole = wrapMul(2, wrapAdd(hy, r));
    const i64 across = wmul(wmul(m, wrapAdd(wrapMul(3, wsq(r)), wsq(whole))), 5461);
    const i64 along = wmul(m, wsq(r)) >> 1;
    b.invInertia[0] = b.invInertia[2] = inertiaInverse(across);
    b.invInertia[1] = inertiaInverse(along);
  } else {
    // Each axis uses the squared full widths of the other two axes, so a cube gets three equal
    // inverses.
    const i32 wx = wsq(wrapMul(2, hx)), wy = wsq(wrapMul(2, hy)), wz = wsq(wrapMul(2, hz));
    b.invInertia[0] = inertiaInverse(wmul(wmul(m, wrapAdd(wy, wz)), 5461));
    b.invInertia[1] = inertiaInverse(wmul(wmul(m, wrapAdd(wx, wz)), 5461));
    b.invInertia[2] = inertiaInverse(wmul(wmul(m, wrapAdd(wx, wy)), 5461));
  }
}

// A joint slot counts as free only through type 0. Its other fields remain until join resets the
// slot.
void freeJoint(J& j) {
  j.type = 0;
}

}  // namespace

// ---- Helpers ---------------------------------------------------------------------------------

i32 root(i32 x) {
  if (x <= 0) return 0;
  // x is 16.16, so shifting it left 16 makes the integer root come out in 16.16. For example, 4.0
  // (262144) gives isqrt(2^34) = 131072, which is 2.0.
  return static_cast<i32>(isqrt64(static_cast<u64>(x) << 16));
}

R len(V v) {
  const u32 most = largest(v);
  // Up to 100 m per part, the three saturated squares sum to at most 1966080000, which still fits
  // in 32 bits.
  if (most <= 6553600) return root(squares(v));
  // Larger vectors are shifted down 8 bits before squaring, and the root is shifted back up by 8.
  // A zero sum gives 0.
  const i64 s = static_cast<i64>(wsq(v.x >> 8)) + wsq(v.y >> 8) + wsq(v.z >> 8);
  if (s > kSatMax || s == 0) return 0;
  const i64 r = static_cast<i64>(root(static_cast<i32>(s))) << 8;
  return r > kSatMax ? kSatMax : static_cast<i32>(r);
}

V unitBy(V v, R length) {
  const i32 k = inverse32(static_cast<u32>(length));
  return scale(v, k);
}

// Hamilton product a·b with parts in x, y, z, w order. Each multiply saturates and each add wraps.
Q qmul(Q a, Q b) {
  return {
      wrapSub(wrapAdd(wrapAdd(wmul(a.w, b.x), wmul(a.x, b.w)), wmul(a.y, b.z)), wmul(a.z, b.y)),
      wrapAdd(wrapAdd(wrapSub(wmul(a.w, b.y), wmul(a.x, b.z)), wmul(a.y, b.w)), wmul(a.z, b.x)),
      wrapAdd(wrapSub(wrapAdd(wmul(a.w, b.z), wmul(a.x, b.y)), wmul(a.y, b.x)), wmul(a.z, b.w)),
      wrapSub(wrapSub(wrapSub(wmul(a.w, b.w), wmul(a.x, b.x)), wmul(a.y, b.y)), wmul(a.z, b.z)),
  };
}

Q fromQuat(Quat q) {
  const Q c{toWorld(q.x), toWorld(q.y), toWorld(q.z), toWorld(q.w)};
  const i32 s = wrapAdd(wrapAdd(wsq(c.x), wsq(c.y)), wrapAdd(wsq(c.z), wsq(c.w)));
  const i32 r = root(s);
  // A length of 0 or at most 654 (about 0.01) becomes the identity, so a zeroed rotation in a
  // BodyDef means no turn.
  if (s == 0 || r <= 654) return {0, 0, 0, kUnit};
  const i32 k = inverse32(static_cast<u32>(r));
  return {wmul(c.x, k), wmul(c.y, k), wmul(c.z, k), wmul(c.w, k)};
}

// Reads m[0], m[4] and m[8] as the diagonal. Each branch takes the largest of the trace and those
// three entries, so s, the root used in the divisor, stays away from zero; a zero s still yields
// kNumMax instead of a division. For the identity, the trace is 3, s = sqrt(4) = 2, and q comes
// out as (0, 0, 0, 1).
Quat quatOf(const Mat34& mat) {
  const Num* m = mat.m;
  const auto quotient = [](Num s) { return s == 0 ? kNumMax : divNum(2048, s); };
  Quat q;
  const Num trace = wrapAdd(wrapAdd(m[0], m[4]), m[8]);
  if (trace > 0) {
    const Num s = sqrt(wrapAdd(trace, kOne));
    const Num k = quotient(s);
    q.x = mulNum(wrapSub(m[7], m[5]), k);
    q.y = mulNum(wrapSub(m[2], m[6]), k);
    q.z = mulNum(wrapSub(m[3], m[1]), k);
    q.w = s / 2;
  } else if (m[0] > m[4] && m[0] > m[8]) {
    const Num s = sqrt(wrapAdd(wrapSub(wrapSub(m[0], m[4]), m[8]), kOne));
    const Num k = quotient(s);
    q.x = s / 2;
    q.y = mulNum(wrapAdd(m[1], m[3]), k);
    q.z = mulNum(wrapAdd(m[2], m[6]), k);
    q.w = mulNum(wrapSub(m[7], m[5]), k);
  } else if (m[4] > m[8]) {
    const Num s = sqrt(wrapAdd(wrapSub(wrapSub(m[4], m[0]), m[8]), kOne));
    const Num k = quotient(s);
    q.x = mulNum(wrapAdd(m[1], m[3]), k);
    q.y = s / 2;
    q.z = mulNum(wrapAdd(m[5], m[7]), k);
    q.w = mulNum(wrapSub(m[2], m[6]), k);
  } else {
    const Num s = sqrt(wrapAdd(wrapSub(wrapSub(m[8], m[0]), m[4]), kOne));
    const Num k = quotient(s);
    q.x = mulNum(wrapAdd(m[2], m[6]), k);
    q.y = mulNum(wrapAdd(m[5], m[7]), k);
    q.z = s / 2;
    q.w = mulNum(wrapSub(m[3], m[1]), k);
  }
  return q;
}

Quat turnOfMatrix(const Mat34& m) {
  return quatOf(m);
}

// Rebuilds basis as the rotation matrix of rot, using the unit-quaternion formula, then forms
// invInertiaWorld = R·diag(invInertia)·Rᵀ. Callers run it before reading basis after rot changes.
// Fixed bodies get a zero world inverse inertia so that impulses cannot turn them.
void orient(Body& b) {
  const Q q = b.rot;
  const i32 xx = wsq(q.x), yy = wsq(q.y), zz = wsq(q.z);
  const i32 xy = wmul(q.x, q.y), xz = wmul(q.x, q.z), yz = wmul(q.y, q.z);
  const i32 xw = wmul(q.x, q.w), yw = wmul(q.y, q.w), zw = wmul(q.z, q.w);
  i32* m = b.basis.m;
  m[0] = wrapSub(kUnit, wrapMul(2, wrapAdd(yy, zz)));
  m[1] = wrapMul(2, wrapSub(xy, zw));
  m[2] = wrapMul(2, wrapAdd(xz, yw));
  m[3] = wrapMul(2, wrapAdd(xy, zw));
  m[4] = wrapSub(kUnit, wrapMul(2, wrapAdd(xx, zz)));
  m[5] = wrapMul(2, wrapSub(yz, xw));
  m[6] = wrapMul(2, wrapSub(xz, yw));
  m[7] = wrapMul(2, wrapAdd(yz, xw));
  m[8] = wrapSub(kUnit, wrapMul(2, wrapAdd(xx, yy)));
  if ((b.flags & kFixed) != 0) {
    b.invInertiaWorld = {};
    return;
  }
  for (int i = 0; i < 3; ++i) {
    for (int k = 0; k < 3; ++k) {
      i32 sum = 0;
      for (int j = 0; j < 3; ++j)
        sum = wrapAdd(sum, wmul(wmul(m[i * 3 + j], b.invInertia[j]), m[k * 3 + j]));
      b.invInertiaWorld.m[i * 3 + k] = sum;
    }
  }
}

// Computes half extents on each world axis. A ball uses its radius. A capsule uses its radius plus
// its segment's half length times |R[i][1]|, because y is its length axis. A box sums |R[i][j]|
// times each half size. Reads basis, so orient must run first.
void boundsOf(Body& b) {
  const i32* m = b.basis.m;
  i32 e[3];
  for (int i = 0; i < 3; ++i) {
    if (b.shape == kBall) {
      e[i] = b.inner;
    } else if (b.shape == kCapsule) {
      e[i] = wrapAdd(b.inner, wmul(static_cast<i32>(mag(m[i * 3 + 1])), b.half[1]));
    } else {
      i32 sum = 0;
      for (int j = 0; j < 3; ++j)
        sum = wrapAdd(sum, wmul(static_cast<i32>(mag(m[i * 3 + j])), b.half[j]));
      e[i] = sum;
    }
  }
  // How far the body can go in one tick, fattened by 1.75, plus 0.02 m.
  const i32 travel = wrapAdd(wmul(114688, largestHeld(b.vel)), wmul(largestHeld(b.spin), b.reach));
  // For example, at 6 m/s with no spin, travel is 10.5 m/s (688128). Times 1092 that gives 11466,
  // so the margin is 12777, about 0.195 m.
  const i32 margin = wrapAdd(wmul(travel, 1092), 1311);
  const V ext{wrapAdd(e[0], margin), wrapAdd(e[1], margin), wrapAdd(e[2], margin)};
  b.boxMin = sub(b.pos, ext);
  b.boxMax = add(b.pos, ext);
}

// Besides setting kAwake, this zeroes the seconds-still count.
void wake(Body& b) {
  b.flags |= kAwake;
  b.still = 0;
}

// Clearing flags drops kUsed. Every live joint that names this body on either side is freed with
// it. index must already be valid, as remove checks through usedBody. Free slots may remain below
// both marks; add and join refill the lowest free slot.
void freeBody(World& w, int index) {
  w.bodies[index].flags = 0;
  for (int j = 0; j < w.jointCount; ++j) {
    J& joint = w.joints[j];
    if (joint.type != 0 && (joint.a == index || joint.b == index)) freeJoint(joint);
  }
  while (w.bodyCount > 0 && (w.bodies[w.bodyCount - 1].flags & kUsed) == 0) --w.bodyCount;
  while (w.jointCount > 0 && w.joints[w.jointCount - 1].type == 0) --w.jointCount;
}

// ---- Operations ------------------------------------------------------------------------------

int add(Space& space, u32 owner, u16 part, const BodyDef& def) {
  World* w = makeWorld(space);
  if (w == nullptr) return -1;
  // Takes the lowest free slot, so freed slots are reused before bodyCount grows. A full table
  // only increments overflows.
  int index = 0;
  while (index < kMaxBodies && (w->bodies[index].flags & kUsed) != 0) ++index;
  if (index == kMaxBodies) {
    w->overflows += 1;
    return -1;
  }
  if (w->bodyCount <= index) w->bodyCount = index + 1;
  Body& b = w->bodies[index];
  b = {};
  b.owner = owner;
  b.part = part;
  // A part-0 body's ground probes skip its owner; other parts skip nothing.
  b.ignore = part == 0 ? owner : 0;
  // A shape of 4 or above becomes a box. Shape 3 passes through but is neither ball nor capsule,
  // so it takes the box branches here, in massOf and in boundsOf.
  b.shape = def.shape < 4 ? def.shape : u8{kBox};
  b.flags = kUsed | kAwake;
  if (def.fixed != 0) b.flags |= kFixed;
  if (def.sleeps != 0) b.flags |= kMaySleep;
  // asleep applies only to movable bodies; a fixed body always keeps kAwake.
  if (def.asleep != 0 && def.fixed == 0) b.flags &= static_cast<u8>(~kAwake);

  if (b.shape == kBall) {
    const i32 r = halfOf(def.size.x);
    b.half[0] = b.half[1] = b.half[2] = r;
    b.inner = b.reach = r;
  } else if (b.shape == kCapsule) {
    // For example, diameter 1 and height 3 give r = 0.5, h = 1.5, half[1] = 1.0 and reach = 1.5. A
    // height no greater than the diameter makes the segment length 0.
    const i32 r = halfOf(def.size.x), h = halfOf(def.size.y);
    b.half[0] = b.half[2] = r;
    b.half[1] = h > r ? h - r : 0;
    b.inner = r;
    b.reach = h > r ? h : r;
  } else {
    b.half[0] = halfOf(def.size.x);
    b.half[1] = halfOf(def.size.y);
    b.half[2] = halfOf(def.size.z);
    // inner is the smallest half size and reach is the half diagonal. For example, a 2 m cube
    // gives about 1.732.
    i32 least = b.half[0] < b.half[1] ? b.half[0] : b.half[1];
    b.inner = least < b.half[2] ? least : b.half[2];
    b.reach = len({b.half[0], b.half[1], b.half[2]});
  }

  b.pos = toWorld(def.position);
  b.rot = fromQuat(def.rotation);
  // A fixed body keeps zero velocity and spin from the reset.
  if (def.fixed == 0) {
    b.vel = toWorld(def.velocity);
    b.spin = toWorld(def.spin);
  }
  // Friction and rolling are held to 0–4, bounce to 0–1, and drag to 0–100.
  b.friction = clampI(toWorld(def.friction), 0, 262144);
  b.bounce = clampI(toWorld(def.bounce), 0, 65536);
  b.rolling = clampI(toWorld(def.rolling), 0, 262144);
  b.drag = clampI(toWorld(def.drag), 0, 6553600);
  b.gravity = toWorld(def.gravity);
  // The order matters: massOf needs half and inner, orient needs invInertia, and boundsOf needs
  // basis, vel, spin and reach.
  massOf(b, def);
  orient(b);
  boundsOf(b);
  b.written = b.pos;
  return index;
}

void remove(Space& space, int index) {
  if (usedBody(space, index) == nullptr) return;
  freeBody(*space.rigid, index);
}

// freeBody can lower bodyCount during the loop; the loop rereads the mark on each pass. Joints
// owned by owner are freed even when their bodies belong to others.
void removeAll(Space& space, u32 owner) {
  World* w = worldOf(space);
  if (w == nullptr) return;
  for (int i = 0; i < w->bodyCount; ++i) {
    if ((w->bodies[i].flags & kUsed) != 0 && w->bodies[i].owner == owner) freeBody(*w, i);
  }
  for (int j = 0; j < w->jointCount; ++j) {
    if (w->joints[j].type != 0 && w->joints[j].owner == owner) freeJoint(w->joints[j]);
  }
}

bool join(Space& space, int a, int b, const Joint& joint, u32 owner) {
  Body* bodyA = usedBody(space, a);
  // Type 0 is rejected because it marks a free slot.
  if (bodyA == nullptr || joint.type == 0) return false;
  World& w = *space.rigid;
  Body* bodyB = nullptr;
  if (b >= 0) {
    if (b == a) return false;
    bodyB = usedBody(space, b);
    if (bodyB == nullptr) return false;
  }
  int slot = 0;
  while (slot < kMaxJoints && w.joints[slot].type != 0) ++slot;
  if (slot == kMaxJoints) {
    w.overflows += 1;
    return false;
  }
  if (w.jointCount <= slot) w.jointCount = slot + 1;
  J& j = w.joints[slot];
  j = {};
  j.owner = owner;
  j.type = joint.type;
  j.a = static_cast<u16>(a);
  j.b = bodyB != nullptr ? static_cast<u16>(b) : kGround;

  orient(*bodyA);
  j.anchorA = toWorld(joint.anchor);
  const V axis = toWorld(joint.axis);
  const R axisLength = len(axis);
  // An axis of length 12 or less (about 0.0002) falls back to +y.
  j.axisA = axisLength > 12 ? unitBy(axis, axisLength) : V{0, kUnit, 0};
  const V anchorWorld = add(mul(bodyA->basis, j.anchorA), bodyA->pos);
  const V axisWorld = mul(bodyA->basis, j.axisA);
  // The conjugate of a's unit rotation, which is its inverse.
  const Q backA{wrapNeg(bodyA->rot.x), wrapNeg(bodyA->rot.y), wrapNeg(bodyA->rot.z), bodyA->rot.w};
  // For a joint to the world, anchorB and axisB stay in world axes and rest is a's inverse.
  // Otherwise they are carried into b's axes by the transpose, and rest = conj(a)·b is the
  // relative turn that turnedBy measures from.
  if (bodyB == nullptr) {
    j.anchorB = anchorWorld;
    j.axisB = axisWorld;
    j.rest = backA;
  } else {
    orient(*bodyB);
    j.anchorB = tmul(bodyB->basis, sub(anchorWorld, bodyB->pos));
    j.axisB = tmul(bodyB->basis, axisWorld);
    j.rest = qmul(backA, bodyB->rot);
  }

  j.limited = joint.limited;
  // The limits are negated and swapped into the solver's sign. For example, lower −0.5 and upper
  // 1.0 are stored as −1.0 and 0.5. Reversed limits collapse both to −upper.
  const i32 lower = toWorld(joint.lower), upper = toWorld(joint.upper);
  j.lower = wrapNeg(upper);
  j.upper = wrapNeg(lower) > wrapNeg(upper) ? wrapNeg(lower) : wrapNeg(upper);
  j.motor = joint.motor;
  j.motorSpeed = wrapNeg(toWorld(joint.motorSpeed));
  const i64 force = static_cast<i64>(joint.maxForce) << 8;
  j.maxForce = static_cast<i32>(force < 0 ? 0 : force > 0x75300000 ? 0x75300000 : force);

  // Without a positive spring, biasRate, massScale and impulseScale stay 0 from the reset.
  if (joint.spring > 0) {
    // The soft spring's rates, in 64 bits: ω keeps 32 fraction bits.
    const i64 f = toWorld(joint.spring) < 1966080 ? toWorld(joint.spring) : 1966080;
    const i64 zeta = clampI(toWorld(joint.damping), 0, 1310720);
    const i64 omega = f * 411775;
    // hOmega is ω times kSubstep in 16.16. From it, impulseScale = 1/(1 + hω(hω + 2ζ)), biasRate =
    // ω/(hω + 2ζ) and massScale = hω(hω + 2ζ)·impulseScale.
    const i64 hOmega = ((omega >> 16) * 273) >> 16;
    const i64 a1 = hOmega + 2 * zeta;
    const i64 a2 = (hOmega * a1) >> 16;
    const i64 impulseScale = static_cast<i64>((u64{1} << 32) / static_cast<u64>(a2 + 65536));
    j.impulseScale = sat(impulseScale);
    // a1 is 0 only when ω rounds to nothing and damping is 0, so the division is skipped.
    if (a1 == 0) {
      j.biasRate = kSatMax;
    } else {
      const i64 rate = ((omega >> 16) << 16) / a1;
      j.biasRate = rate > kSatMax ? kSatMax : static_cast<i32>(rate);
    }
    j.massScale = sat((a2 * impulseScale) >> 16);
  }
  // Only a is woken.
  wake(*bodyA);
  return true;
}

bool now(const Space& space, int index, BodyNow& out) {
  const Body* b = usedBody(space, index);
  if (b == nullptr) return false;
  out.position = toNum(b->pos);
  out.velocity = toNum(b->vel);
  out.spin = toNum(b->spin);
  out.rotation = {toNum(b->rot.x), toNum(b->rot.y), toNum(b->rot.z), toNum(b->rot.w)};
  // asleep is 1 only for a movable body without kAwake.
  out.asleep = (b->flags & (kFixed | kAwake)) == 0 ? 1 : 0;
  out.impact = toNum(b->impact);
  return true;
}

// change is a velocity change, and all of it goes to vel. With a point, the mass is recovered as
// 2^32/invMass, which is the same scale the inverse inertias carry, so invInertiaWorld·(r ×
// impulse) gives the spin change.
void push(Space& space, int index, Vec3 change, const Vec3* at) {
  Body* b = usedBody(space, index);
  if (b == nullptr || (b->flags & kFixed) != 0) return;
  const V dv = toWorld(change);
  b->vel = add(b->vel, dv);
  if (at != nullptr) {
    orient(*b);
    const V r = sub(toWorld(*at), b->pos);
    const i32 m = b->invMass == 0 ? kSatMax : inverse32(static_cast<u32>(b->invMass));
    const V impulse = scale(dv, m);
    b->spin = add(b->spin, mul(b->invInertiaWorld, cross(r, impulse)));
  }
  wake(*b);
}

// Works on fixed bodies as well. It keeps velocity and refreshes basis and bounds for the new
// pose.
void place(Space& space, int index, Vec3 position, Quat rotation) {
  Body* b = usedBody(space, index);
  if (b == nullptr) return;
  b->pos = toWorld(position);
  b->rot = fromQuat(rotation);
  orient(*b);
  boundsOf(*b);
  wake(*b);
}

void setVelocity(Space& space, int index, Vec3 velocity, Vec3 spin) {
  Body* b = usedBody(space, index);
  if (b == nullptr || (b->flags & kFixed) != 0) return;
  b->vel = toWorld(velocity);
  b->spin = toWorld(spin);
  wake(*b);
}

// Counts every match even past most; a null out only counts.
int bodiesOf(const Space& space, u32 owner, BodyNow* out, int most) {
  const World* w = worldOf(space);
  if (w == nullptr) return 0;
  int found = 0;
  for (int i = 0; i < w->bodyCount; ++i) {
    if ((w->bodies[i].flags & kUsed) == 0 || w->bodies[i].owner != owner) continue;
    if (found < most && out != nullptr) now(space, i, out[found]);
    ++found;
  }
  return found;
}

// Uses the owner's first live joint in slot order. (8 − value) >> 4 equals toNum(−value), undoing
// join's sign flip.
Num jointValue(const Space& space, u32 owner) {
  const World* w = worldOf(space);
  if (w == nullptr) return 0;
  for (int j = 0; j < w->jointCount; ++j) {
    const J& joint = w->joints[j];
    if (joint.type != 0 && joint.owner == owner)
      return static_cast<Num>((8 - static_cast<i64>(joint.value)) >> 4);
  }
  return 0;
}

Counts counts(const Space& space) {
  Counts c;
  const World* w = worldOf(space);
  if (w == nullptr) return c;
  for (int i = 0; i < w->bodyCount; ++i) {
    if ((w->bodies[i].flags & kUsed) != 0) ++c.bodies;
    // Free slots have flags 0, so moving rejects them.
    if (moving(w->bodies[i])) ++c.moving;
  }
  for (int j = 0; j < w->jointCount; ++j) {
    if (w->joints[j].type != 0) ++c.joints;
  }
  c.manifolds = w->manifoldCount;
  for (int m = 0; m < w->manifoldCount; ++m) c.points += w->manifolds[m].count;
  c.overflows = w->overflows;
  return c;
}

}  // namespace vk::rigid

namespace vk::rigid {

namespace {

struct Digest {
  u64 h = 0xcbf29ce484222325ull;
  void byte(u8 b) {
    h ^= b;
    h *= 0x100000001b3ull;
  }
  // Writes the low bytes least significant first.
  void put(u32 v, int bytes) {
    for (int i = 0; i < bytes; ++i) byte(static_cast<u8>(v >> (8 * i)));
  }
  void put(i32 v) { put(static_cast<u32>(v), 4); }
  void put(V v) {
    put(v.x);
    put(v.y);
    put(v.z);
  }
};

}  // namespace

// With no world this gives the FNV offset basis. Every slot below bodyCount and jointCount is
// hashed, free or used, so screens must also agree on what freed slots still hold.
u64 digest(const Space& space) {
  const World* w = worldOf(space);
  Digest d;
  if (w == nullptr) return d.h;
  for (int i = 0; i < w->bodyCount; ++i) {
    const Body& b = w->bodies[i];
    d.put(b.flags, 1);
    d.put(b.pos);
    d.put(b.vel);
    d.put(b.spin);
    d.put(b.rot.x);
    d.put(b.rot.y);
    d.put(b.rot.z);
    d.put(b.rot.w);
    d.put(b.still);
    d.put(b.impact);
  }
  for (int i = 0; i < w->manifoldCount; ++i) {
    const Manifold& m = w->manifolds[i];
    d.put(m.a, 2);
    d.put(m.b, 2);
    d.put(m.count, 1);
    for (int k = 0; k < m.count; ++k) {
      d.put(m.points[k].normalImpulse);
      d.put(m.points[k].tangentImpulse1);
      d.put(m.points[k].tangentImpulse2);
    }
  }
  for (int j = 0; j < w->jointCount; ++j) {
    const J& joint = w->joints[j];
    d.put(joint.value);
    d.put(joint.linearImpulse);
    d.put(joint.angularImpulse);
    for (i32 a : joint.axialImpulse) d.put(a);
  }
  return d.h;
}

}  // namespace vk::rigid
