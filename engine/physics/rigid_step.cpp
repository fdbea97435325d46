// One tick of a scene's rigid world: bodies whose owners are gone are freed and hidden ones
// frozen, contacts are found, touching sleepers woken, four substeps of 1/240 s integrate,
// the warm-start cache is kept for the next tick, and still bodies fall asleep together
// with their still partners. Whichever caller comes first in a tick does the work; the rigid
// entities' passes run at both ends.
#include "engine/core/space.h"
#include "engine/physics/rigid_kind.h"
#include "engine/physics/rigid_world.h"

namespace vk::rigid {

namespace {

// Half a 1/240 s substep in 16.16 (273 halved, rounded down), since the quaternion changes by half
// of spin times itself.
constexpr i32 kHalfSubstep = 136;      // for the quaternion
constexpr i32 kSpeedBound = 3932160;   // 60 per component
constexpr i32 kWorldBound = 98304000;  // 1500 m
constexpr i32 kBounceSpeed = 65536;
// About 0.05 in 16.16; largest(vel) must stay at or under it for a tick to count as still.
constexpr u32 kStillSpeed = 3276;
constexpr i64 kStillSpin = 0xcccffff;  // a 32.32 product of spin and reach
// Four substeps of 1/240 s make 1/60 s, 1092 in 16.16, added to a body's still time for each still
// tick. Reaching kSleepTime (0.5 s) takes 31 still ticks, since 30 give only 32760.
constexpr i32 kTickTime = 1092;
constexpr i32 kSleepTime = 0x8000;

// What the step keeps for one call.
struct Lists {
  // Bodies woken this call. The overlap pass reads this list while it grows, so waking spreads
  // through chains of overlapping sleepers.
  u16 woken[kMaxBodies];
  int wokenCount = 0;
  // Not zeroed here: the stillness loop clears every entry below bodyCount before partners sets
  // any.
  u8 keepAwake[kMaxBodies];
};

Pair pairOf(World& w, const Manifold& m) {
  Body* a = &w.bodies[m.a];
  Body* b = m.b == kGround ? nullptr : &w.bodies[m.b];
  return {a, b, moving(*a), b != nullptr && moving(*b)};
}

// Velocity of b's point less a's, along n.
R closing(const Pair& p, const Contact& c) {
  V rel = neg(add(p.a->vel, cross(p.a->spin, c.rA)));
  if (p.b != nullptr) rel = add(rel, add(p.b->vel, cross(p.b->spin, c.rB)));
  return dot(c.normal, rel);
}

void wakeListed(Lists& lists, Body& b, int index) {
  wake(b);
  lists.woken[lists.wokenCount++] = static_cast<u16>(index);
}

// A touching or joined pair wakes a sleeper from a partner that has just moved.
void wakeByTouch(World& w, Lists& lists, int ia, int ib) {
  Body& a = w.bodies[ia];
  Body& b = w.bodies[ib];
  // still is 0 only for a partner found fast on the last stillness check, so a resting partner
  // wakes no one.
  if (moving(a) && a.still == 0 && sleeping(b)) wakeListed(lists, b, ib);
  if (moving(b) && b.still == 0 && sleeping(a)) wakeListed(lists, a, ia);
}

bool overlaps(const Body& a, const Body& b) {
  return a.boxMin.x <= b.boxMax.x && b.boxMin.x <= a.boxMax.x && a.boxMin.y <= b.boxMax.y &&
         b.boxMin.y <= a.boxMax.y && a.boxMin.z <= b.boxMax.z && b.boxMin.z <= a.boxMax.z;
}

i32 clampSpeed(i32 v) {
  return clampI(v, -kSpeedBound, kSpeedBound);
}

// Gravity comes first, then drag as v / (1 + drag·h); drag 1 scales by about 0.9958 per substep.
// Each component is then held within ±60.
void velocities(Body& b) {
  b.vel = add(b.vel, scale(b.gravity, kSubstep));
  if (b.drag > 0) {
    const i32 k = inverse32(static_cast<u64>(wrapAdd(wmul(b.drag, kSubstep), kUnit)));
    b.vel = scale(b.vel, k);
    b.spin = scale(b.spin, k);
  }
  b.vel = {clampSpeed(b.vel.x), clampSpeed(b.vel.y), clampSpeed(b.vel.z)};
  b.spin = {clampSpeed(b.spin.x), clampSpeed(b.spin.y), clampSpeed(b.spin.z)};
}

void positions(Body& b) {
  b.pos = add(b.pos, scale(b.vel, kSubstep));
  const V w = b.spin;
  Q q = b.rot;
  const i32 dx = wrapSub(wrapAdd(wmul(w.x, q.w), wmul(w.y, q.z)), wmul(w.z, q.y));
  const i32 dy = wrapSub(wrapAdd(wmul(w.y, q.w), wmul(w.z, q.x)), wmul(w.x, q.z));
  const i32 dz = wrapSub(wrapAdd(wmul(w.z, q.w), wmul(w.x, q.y)), wmul(w.y, q.x));
  const i32 dw = wrapAdd(wrapAdd(wmul(w.x, q.x), wmul(w.y, q.y)), wmul(w.z, q.z));
  q.x = wrapAdd(q.x, wmul(dx, kHalfSubstep));
  q.y = wrapAdd(q.y, wmul(dy, kHalfSubstep));
  q.z = wrapAdd(q.z, wmul(dz, kHalfSubstep));
  q.w = wrapSub(q.w, wmul(dw, kHalfSubstep));
  // (3 - |q|^2) / 2 holds it at unit length; the difference in 64 bits, wrapping.
  const i32 s = wrapAdd(wrapAdd(wsq(q.x), wsq(q.y)), wrapAdd(wsq(q.z), wsq(q.w)));
  // For example, |q|² = 1.02 gives k = 0.99, taking |q| from about 1.01 to about 0.99985.
  const u64 diff = (u64{3} << 48) - (static_cast<u64>(static_cast<i64>(s)) << 32);
  const i32 k = sat(static_cast<i64>(diff) >> 33);
  b.rot = {wmul(q.x, k), wmul(q.y, k), wmul(q.z, k), wmul(q.w, k)};
  orient(b);
  const i32 p[3] = {b.pos.x, b.pos.y, b.pos.z};
  // A body leaving the 1500 m cube is held at its face, stopped, and loses its awake flag.
  if (p[0] < -kWorldBound || p[0] > kWorldBound || p[1] < -kWorldBound || p[1] > kWorldBound ||
      p[2] < -kWorldBound || p[2] > kWorldBound) {
    b.pos = {clampI(p[0], -kWorldBound, kWorldBound), clampI(p[1], -kWorldBound, kWorldBound),
             clampI(p[2], -kWorldBound, kWorldBound)};
    b.vel = b.spin = {0, 0, 0};
    b.flags &= static_cast<u8>(~kAwake);
  }
}

// Reapplies the joint's stored impulses in every substep; a slider's linear rows act at rA + d.
// The axial slots 0 to 2 add and slot 3 subtracts, turning about a hinge's axis or pushing along a
// slider's.
void warmJoint(World& w, const J& j) {
  Frame3 f = frameOf(w, j);
  if (!f.pair.movingA && !f.pair.movingB) return;
  const V atA = j.type == kSlider ? add(f.rA, f.d) : f.rA;
  applyLinear(f.pair, j.linearImpulse, atA, f.rB);
  applyAngular(f.pair, j.angularImpulse);
  const i32 s = wrapSub(wrapAdd(wrapAdd(j.axialImpulse[0], j.axialImpulse[1]), j.axialImpulse[2]),
                        j.axialImpulse[3]);
  if (j.type == kHinge) applyAngular(f.pair, scale(f.axisA, s));
  if (j.type == kSlider) applyLinear(f.pair, scale(f.axisA, s), add(f.rA, f.d), f.rB);
}

// The normal and both friction impulses are applied at each point, and the rolling impulse once
// per manifold; sides that do not move are skipped inside applyLinear and applyAngular.
void warmContacts(World& w) {
  for (int i = 0; i < w.manifoldCount; ++i) {
    Manifold& m = w.manifolds[i];
    Pair pair = pairOf(w, m);
    for (int k = 0; k < m.count; ++k) {
      const Contact& c = m.points[k];
      const V impulse =
          add(add(scale(c.normal, c.normalImpulse), scale(c.tangent1, c.tangentImpulse1)),
              scale(c.tangent2, c.tangentImpulse2));
      applyLinear(pair, impulse, c.rA, c.rB);
    }
    applyAngular(pair, m.rollImpulse);
  }
}

void solveAll(World& w, bool useBias) {
  for (int j = 0; j < w.jointCount; ++j) {
    if (w.joints[j].type != 0) solveJoint(w, w.joints[j], useBias);
  }
  solveContacts(w, useBias);
}

// After the substeps, impact is the fastest approach among points that pushed and closed faster
// than 1 m/s. Bounce then drives each point that closed at 1 m/s or more toward minus bounce times
// its approach, keeping the accumulated impulse at or above 0: an approach of -4 m/s with bounce
// 0.5 aims at 2 m/s apart.
void impactsAndBounce(World& w) {
  for (int i = 0; i < w.manifoldCount; ++i) {
    Manifold& m = w.manifolds[i];
    Pair pair = pairOf(w, m);
    for (int k = 0; k < m.count; ++k) {
      const Contact& c = m.points[k];
      if (c.maxNormalImpulse <= 0 || c.approach >= -kBounceSpeed) continue;
      const i32 speed = wrapNeg(c.approach);
      if (speed > pair.a->impact) pair.a->impact = speed;
      if (pair.b != nullptr && speed > pair.b->impact) pair.b->impact = speed;
    }
    if (m.bounce == 0) continue;
    for (int k = 0; k < m.count; ++k) {
      Contact& c = m.points[k];
      if (c.approach > -kBounceSpeed || c.maxNormalImpulse == 0) continue;
      const R vn = closing(pair, c);
      const R lambda = wmul(c.normalMass, wrapAdd(vn, wmul(m.bounce, c.approach)));
      const R now = wrapSub(c.normalImpulse, lambda);
      const R next = now > 0 ? now : 0;
      applyLinear(pair, scale(c.normal, wrapSub(next, c.normalImpulse)), c.rA, c.rB);
      c.normalImpulse = next;
    }
  }
}

// Rebuilds the warm-start cache from this tick's manifolds, up to kMaxCache. Keys put a's index
// above b's; cacheIndex is probed linearly and holds the entry index plus one, so 0 marks an empty
// slot. The masks need kCacheSlots to be a power of two, and a probe finds an empty slot only
// while kCacheSlots exceeds kMaxCache.
void keepCache(World& w) {
  for (int i = 0; i < kCacheSlots; ++i) w.cacheIndex[i] = 0;
  w.cacheCount = 0;
  for (int i = 0; i < w.manifoldCount && w.cacheCount < kMaxCache; ++i) {
    const Manifold& m = w.manifolds[i];
    CacheEntry& e = w.cache[w.cacheCount];
    e = {};
    e.key = static_cast<u32>(m.a) << 16 | m.b;
    e.count = m.count;
    for (int k = 0; k < m.count; ++k) {
      e.localA[k] = m.points[k].localA;
      e.normalImpulse[k] = m.points[k].normalImpulse;
      e.tangentImpulse1[k] = m.points[k].tangentImpulse1;
      e.tangentImpulse2[k] = m.points[k].tangentImpulse2;
    }
    u32 slot = ((e.key * 96689u) >> 7) & (kCacheSlots - 1);
    while (w.cacheIndex[slot] != 0) slot = (slot + 1) & (kCacheSlots - 1);
    w.cacheIndex[slot] = static_cast<u16>(++w.cacheCount);
  }
}

bool active(const Body& b) {
  return (b.flags & (kUsed | kAwake | kOutOfPlay)) == (kUsed | kAwake);
}

bool inPlay(const Body& b) {
  return (b.flags & (kUsed | kOutOfPlay)) == kUsed;
}

// Partners still moving keep each other awake; one just moving wakes the other.
void partners(World& w, Lists& lists, int ia, int ib) {
  Body& a = w.bodies[ia];
  Body& b = w.bodies[ib];
  // Pairs with a fixed body neither hold nor wake each other. Two active partners are kept awake
  // while either has been still for less than kSleepTime, so they fall asleep only together.
  if (((a.flags | b.flags) & kFixed) != 0) return;
  const bool ma = active(a), mb = active(b);
  if (ma && mb) {
    if (a.still < kSleepTime || b.still < kSleepTime) lists.keepAwake[ia] = lists.keepAwake[ib] = 1;
  } else if (ma && inPlay(b) && a.still == 0) {
    wake(b);
  } else if (mb && inPlay(a) && b.still == 0) {
    wake(a);
  }
}

}  // namespace

void step(Space& space) {
  // stepped and tick are set only once a world exists, so a space without one runs the entity and
  // joint passes on every call.
  if (space.rigid != nullptr && space.rigid->stepped == 1 && space.rigid->tick == space.tick) {
    return;
  }
  // The rigid entities' bodies and joints come first; they may make the world.
  entityPass(space);
  jointPass(space);
  World* world = space.rigid;
  if (world == nullptr) return;
  World& w = *world;
  w.tick = space.tick;
  w.stepped = 1;
  Lists lists;

  for (int i = 0; i < w.bodyCount; ++i) {
    Body& b = w.bodies[i];
    if ((b.flags & kUsed) == 0) continue;
    // A body whose owner is gone or no longer live is freed; one whose owner is not placed is kept
    // but marked out of play.
    const Entity* owner = space.find(b.owner);
    if (owner == nullptr || owner->live == 0) {
      freeBody(w, i);
      continue;
    }
    Mat34 unused;
    if (space.placed(*owner, unused)) {
      b.flags &= static_cast<u8>(~kOutOfPlay);
    } else {
      b.flags |= kOutOfPlay;
    }
  }

  for (int i = 0; i < w.bodyCount; ++i) {
    Body& b = w.bodies[i];
    if ((b.flags & kUsed) == 0) continue;
    // written keeps the position from before this tick; the contact rows measure each body's
    // movement since then from it.
    b.written = b.pos;
    b.impact = 0;
    orient(b);
    boundsOf(b);
  }

  findContacts(space, w);

  for (int i = 0; i < w.manifoldCount; ++i) {
    if (w.manifolds[i].b != kGround) wakeByTouch(w, lists, w.manifolds[i].a, w.manifolds[i].b);
  }
  for (int j = 0; j < w.jointCount; ++j) {
    const J& joint = w.joints[j];
    if (joint.type != 0 && joint.b != kGround) wakeByTouch(w, lists, joint.a, joint.b);
  }
  // Each woken body then wakes every sleeper whose bounds overlap it, and contacts are found again
  // so that the woken bodies take part.
  if (lists.wokenCount > 0) {
    for (int at = 0; at < lists.wokenCount; ++at) {
      const Body& listed = w.bodies[lists.woken[at]];
      for (int i = 0; i < w.bodyCount; ++i) {
        Body& b = w.bodies[i];
        if (sleeping(b) && overlaps(listed, b)) wakeListed(lists, b, i);
      }
    }
    findContacts(space, w);
  }

  // Masses and approach speeds are taken here, from velocities before gravity or any substep;
  // bounce reads this approach after the substeps.
  for (int i = 0; i < w.manifoldCount; ++i) {
    Manifold& m = w.manifolds[i];
    const Pair pair = pairOf(w, m);
    for (int k = 0; k < m.count; ++k) {
      Contact& c = m.points[k];
      c.normalMass = massAlong(pair, c.rA, c.rB, c.normal);
      c.tangentMass1 = massAlong(pair, c.rA, c.rB, c.tangent1);
      c.tangentMass2 = massAlong(pair, c.rA, c.rB, c.tangent2);
      c.approach = closing(pair, c);
      c.maxNormalImpulse = 0;
    }
    m.rollImpulse = {0, 0, 0};
  }
  // Axial slots 2 and 3 start each tick at 0; the other joint impulses carry over as warm starts
  // and are cleared below when neither side moves.
  for (int j = 0; j < w.jointCount; ++j) {
    if (w.joints[j].type == 0) continue;
    w.joints[j].axialImpulse[2] = w.joints[j].axialImpulse[3] = 0;
  }

  // Each substep: velocities, warm starts, a solve with position bias, integration of positions,
  // then a solve without bias.
  for (int sub = 0; sub < 4; ++sub) {
    for (int i = 0; i < w.bodyCount; ++i) {
      if (moving(w.bodies[i])) velocities(w.bodies[i]);
    }
    for (int j = 0; j < w.jointCount; ++j) {
      if (w.joints[j].type != 0) warmJoint(w, w.joints[j]);
    }
    warmContacts(w);
    solveAll(w, true);
    for (int i = 0; i < w.bodyCount; ++i) {
      if (moving(w.bodies[i])) positions(w.bodies[i]);
    }
    solveAll(w, false);
  }

  impactsAndBounce(w);
  keepCache(w);

  for (int j = 0; j < w.jointCount; ++j) {
    J& joint = w.joints[j];
    if (joint.type == 0) continue;
    const Frame3 f = frameOf(w, joint);
    joint.value = valueOf(f, joint);
    if (!f.pair.movingA && !f.pair.movingB) {
      joint.linearImpulse = joint.angularImpulse = {0, 0, 0};
      joint.axialImpulse[0] = joint.axialImpulse[1] = 0;
    }
  }

  for (int i = 0; i < w.bodyCount; ++i) {
    lists.keepAwake[i] = 0;
    Body& b = w.bodies[i];
    if (!moving(b)) continue;
    // A fast body (largest(vel) over kStillSpeed, not allowed to sleep, or spin times reach over
    // kStillSpin) has still reset to 0.
    const bool fast = largest(b.vel) > kStillSpeed || (b.flags & kMaySleep) == 0 ||
                      static_cast<i64>(largest(b.spin)) * b.reach > kStillSpin;
    b.still = fast ? 0 : wrapAdd(b.still, kTickTime);
  }

  for (int i = 0; i < w.manifoldCount; ++i) {
    if (w.manifolds[i].b != kGround) partners(w, lists, w.manifolds[i].a, w.manifolds[i].b);
  }
  for (int j = 0; j < w.jointCount; ++j) {
    const J& joint = w.joints[j];
    if (joint.type != 0 && joint.b != kGround) partners(w, lists, joint.a, joint.b);
  }

  // A moving body sleeps once it has been still for kSleepTime and no partner keeps it awake; its
  // velocity and spin are zeroed.
  for (int i = 0; i < w.bodyCount; ++i) {
    Body& b = w.bodies[i];
    if (!moving(b) || lists.keepAwake[i] != 0 || b.still < kSleepTime) continue;
    b.flags &= static_cast<u8>(~kAwake);
    b.vel = b.spin = {0, 0, 0};
  }

  // The write-back runs after sleep is decided, so the entities receive this tick's asleep state
  // and final velocities.
  writeBack(space);
}

}  // namespace vk::rigid
