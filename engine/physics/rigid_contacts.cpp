// Contact finding: the tick's manifolds rebuilt from nothing. A sort and sweep over the
// bodies' boxes pairs those that may touch, the shape tests give their candidate points,
// every moving body probes the scene's ground, each list is cut to four points, and each
// manifold takes its impulses from the matching points of last tick's manifold of the pair.
#include <utility>

#include "engine/core/space.h"
#include "engine/physics/rigid_world.h"

namespace vk::rigid {

namespace {

int rank(const Body& b) {
  // Boxes and any other shape rank 3, capsules 2, balls 1; testPair uses this order to pick one
  // shape test per pair.
  return b.shape == kBall ? 1 : b.shape == kCapsule ? 2 : 3;
}

bool jointed(const World& w, int a, int b) {
  for (int j = 0; j < w.jointCount; ++j) {
    const J& joint = w.joints[j];
    if (joint.type == 0) continue;
    // The joint may name the pair in either order.
    if ((joint.a == a && joint.b == b) || (joint.a == b && joint.b == a)) return true;
  }
  return false;
}

// The tick's travel of a speed, in 64 bits: speeds beyond the bound are not yet clamped.
i32 travel(u32 speed) {
  // Multiplying in 64 bits keeps a large speed from overflowing before the shift.
  return static_cast<i32>((static_cast<u64>(speed) * 1092) >> 16);
}

void testPair(World& w, int ia, int ib) {
  const Body* a = &w.bodies[ia];
  const Body* b = &w.bodies[ib];
  // After the swap a has the higher rank, or the lower index on a tie, so the tests only need box
  // first, capsule before ball, and ball with ball; d is then b's centre seen from a's.
  if (rank(*b) > rank(*a) || (rank(*b) == rank(*a) && ib < ia)) {
    std::swap(a, b);
    std::swap(ia, ib);
  }
  const V d = sub(b->pos, a->pos);
  const R margin =
      static_cast<i32>(((static_cast<u64>(largest(a->vel)) + largest(b->vel)) * 1092 >> 16) + 1311);
  Hits hits;
  const int ra = rank(*a), rb = rank(*b);
  if (ra == 3 && rb == 3) {
    boxBox(*a, *b, d, margin, hits);
  } else if (ra == 3 && rb == 2) {
    boxCapsule(*a, *b, d, margin, hits);
  } else if (ra == 3) {
    boxBall(*a, d, b->inner, margin, hits);
  } else if (ra == 2 && rb == 2) {
    capsuleCapsule(*a, *b, d, margin, hits);
  } else if (ra == 2) {
    capsuleBall(*a, *b, d, margin, hits);
  } else {
    // With d relative to a, a's ball sits at the origin.
    spheres({0, 0, 0}, a->inner, d, b->inner, margin, hits);
  }
  keepFour(hits);
  addManifold(w, ia, ib, hits);
}

// The ground's unit normal from a probe's answer; (0, 1, 0) when it has no length.
V groundNormal(Vec3 n, R& length) {
  const V world = toWorld(n);
  length = len(world);
  // A length of 12 or less counts as no answer and gives straight up.
  return length <= 12 ? V{0, kUnit, 0} : unitBy(world, length);
}

void groundPass(Space& space, World& w, int index) {
  const Body& body = w.bodies[index];
  const i32 speed = travel(largest(body.vel));
  // The reach is body.reach held to 3277..16384 plus the tick's travel, so a fast body probes
  // farther.
  const R reach = wrapAdd(clampI(body.reach, 3277, 16384), speed);
  const R margin = wrapAdd(speed, 1311);
  Hits hits;
  if (body.shape == kBall) {
    groundBall(space, body, body.pos, body.inner, reach, margin, hits);
  } else if (body.shape == kCapsule) {
    // A capsule is probed as two balls at the ends of its segment along the second basis column.
    const V toEnd = scale(column(body.basis, 1), body.half[1]);
    groundBall(space, body, sub(body.pos, toEnd), body.inner, reach, margin, hits);
    groundBall(space, body, add(body.pos, toEnd), body.inner, reach, margin, hits);
  } else {
    V e[3];
    for (int k = 0; k < 3; ++k) e[k] = scale(column(body.basis, k), body.half[k]);
    int v = 0;
    // The axis whose half-extent has the largest vertical part is the one nearest up; ties keep
    // the lower axis.
    if (mag(e[1].y) > mag(e[0].y)) v = 1;
    if (mag(e[2].y) > mag(e[0].y) && mag(e[2].y) > mag(e[1].y)) v = 2;
    Hits probes;
    // The centre of the lower face along that axis is probed: when the half-extent points up it is
    // subtracted.
    groundUnder(space, body, e[v].y > 0 ? sub(body.pos, e[v]) : add(body.pos, e[v]), reach, margin,
                probes);
    for (int k = 0; k < 3; ++k) {
      // The vertical axis keeps its full length, so corners lie on the top and bottom faces; those
      // far above the ground fall outside groundUnder's window and are dropped.
      if (k != v) e[k] = scale(e[k], 62915);  // the corners drawn in to 0.96
    }
    for (int corner = 0; corner < 8; ++corner) {
      V p = body.pos;
      for (int k = 0; k < 3; ++k) p = (corner >> k & 1) != 0 ? add(p, e[k]) : sub(p, e[k]);
      groundUnder(space, body, p, reach, margin, probes);
    }
    // The nine probes are cut to four before they join the hits.
    keepFour(probes);
    for (int i = 0; i < probes.count; ++i) hits.put(probes.hit[i]);
  }
  keepFour(hits);
  addManifold(w, index, kGround, hits);
}

}  // namespace

void basis(V n, V& t1, V& t2) {
  // While n's x part is small the tangent is n crossed with the x axis, otherwise n crossed with
  // the z axis, so the cross stays clear of zero; t2 = n × t1 then completes the frame.
  if (n.x >= -37836 && n.x <= 37836) {
    const V t{0, n.z, wrapNeg(n.y)};
    const R l = len(t);
    t1 = l <= 12 ? V{kUnit, 0, 0} : unitBy(t, l);
  } else {
    const V t{n.y, wrapNeg(n.x), 0};
    const R l = len(t);
    t1 = l <= 12 ? V{0, kUnit, 0} : unitBy(t, l);
  }
  t2 = cross(n, t1);
}

void groundUnder(Space& space, const Body& body, V p, R reach, R margin, Hits& out) {
  Vec3 normal{0, kOne, 0};
  // The reach is shifted down four bits, rounded, before the query.
  const Num height = space.groundAt(toNum(p), static_cast<Num>((static_cast<i64>(reach) + 8) >> 4),
                                    nullptr, 0, &normal, nullptr, body.ignore);
  R length = 0;
  const V n = groundNormal(normal, length);
  if (n.y < 3277) return;  // a wall or an overhang
  // The height difference times the normal's vertical part is the distance along the normal; on
  // flat ground n.y is kUnit and the gap is just p.y minus the ground height.
  const R gap = wmul(n.y, wrapSub(p.y, toWorld(height)));
  // Points from the margin plus 3277 below the surface up to just under the margin above are kept;
  // deeper or higher ones are dropped.
  if (gap < wrapNeg(wrapAdd(margin, 3277)) || gap >= margin) return;
  // The normal is turned to point into the ground, and the point sits halfway between the probe
  // and the surface, relative to the body's centre, with the gap as its depth.
  out.put({neg(n), sub(sub(p, scale(n, gap >> 1)), body.pos), gap});
}

void groundBall(Space& space, const Body& body, V c, R radius, R reach, R margin, Hits& out) {
  const V low{c.x, wrapSub(c.y, radius), c.z};
  Vec3 normal{0, kOne, 0};
  // This first query only learns the normal under the lowest point; its height is not used.
  space.groundAt(toNum(low), static_cast<Num>((static_cast<i64>(reach) + 8) >> 4), nullptr, 0,
                 &normal, nullptr, body.ignore);
  R length = 0;
  const V n = groundNormal(normal, length);
  // On a slope the ball meets the ground at its point nearest the slope.
  const V probe = length >= 13 && n.y < 65209 ? sub(c, scale(n, radius)) : low;
  groundUnder(space, body, probe, reach, margin, out);
}

void keepFour(Hits& hits) {
  // Four or fewer are kept as they are.
  if (hits.count <= 4) return;
  int first = 0;
  for (int i = 1; i < hits.count; ++i) {
    // The deepest point, the one with the smallest depth, is kept first.
    if (hits.hit[i].depth < hits.hit[first].depth) first = i;
  }
  const V p = hits.hit[first].point;
  // Searched from -1.0 over every candidate, the deepest too: its own distance of 0 always
  // qualifies, so a second is found even where the others' distances wrapped below -1.0,
  // and where nothing lies farther or comes before it at 0, the deepest is kept twice.
  int second = first;
  R farthest = -kUnit;
  for (int i = 0; i < hits.count; ++i) {
    const R d = squares(sub(hits.hit[i].point, p));
    if (d > farthest) {
      farthest = d;
      second = i;
    }
  }
  const V q = hits.hit[second].point;
  const V n = hits.hit[first].normal;
  int third = -1, fourth = -1;
  R most = -65536000, least = 65536000;
  for (int i = 0; i < hits.count; ++i) {
    if (i == first || i == second) continue;
    // s is the signed area of the triangle p, q, point about the first normal; the largest and
    // smallest s pick the points farthest to each side of the line from p to q.
    const R s = dot(cross(sub(q, p), sub(hits.hit[i].point, p)), n);
    if (s > most) {
      most = s;
      third = i;
    }
    if (s < least) {
      least = s;
      fourth = i;
    }
  }
  Hits kept;
  kept.put(hits.hit[first]);
  kept.put(hits.hit[second]);
  if (third >= 0) kept.put(hits.hit[third]);
  // When every remaining s is equal both picks land on one point, which is kept once.
  if (fourth >= 0 && fourth != third) kept.put(hits.hit[fourth]);
  hits = kept;
}

void addManifold(World& w, int a, int b, const Hits& hits) {
  if (hits.count == 0) return;
  // A full table drops the manifold and counts it in overflows.
  if (w.manifoldCount >= kMaxManifolds) {
    w.overflows += 1;
    return;
  }
  Manifold& m = w.manifolds[w.manifoldCount++];
  m = {};
  m.a = static_cast<u16>(a);
  m.b = static_cast<u16>(b);
  const Body& bodyA = w.bodies[a];
  const bool ground = b == kGround;
  const Body* bodyB = ground ? nullptr : &w.bodies[b];
  if (bodyB == nullptr) {
    m.friction = bodyA.friction;
    m.bounce = bodyA.bounce;
    m.rolling = bodyA.rolling;
  } else {
    // The product is taken in 64 bits and shifted down 16; a product of 0 or less gives no
    // friction, otherwise the root of the clamped product.
    const i64 product = (static_cast<i64>(bodyA.friction) * bodyB->friction) >> 16;
    m.friction = product <= 0 ? 0 : root(product > kSatMax ? kSatMax : static_cast<i32>(product));
    // Bounce and rolling take the larger of the two bodies' values.
    m.bounce = bodyA.bounce > bodyB->bounce ? bodyA.bounce : bodyB->bounce;
    m.rolling = bodyA.rolling > bodyB->rolling ? bodyA.rolling : bodyB->rolling;
  }

  // a fills the high 16 bits and b the low, so each ordered pair has its own key.
  const u32 key = static_cast<u32>(a) << 16 | static_cast<u32>(b);
  const CacheEntry* cached = nullptr;
  // Linear probing, with masks that need kCacheSlots to be a power of two; cacheIndex holds an
  // entry's index plus 1, and a 0 marks an empty slot where the search stops.
  u32 slot = ((key * 96689u) >> 7) & (kCacheSlots - 1);
  for (int probes = 0; probes < kCacheSlots && w.cacheIndex[slot] != 0; ++probes) {
    const CacheEntry& e = w.cache[w.cacheIndex[slot] - 1];
    if (e.key == key) {
      cached = &e;
      break;
    }
    slot = (slot + 1) & (kCacheSlots - 1);
  }
  // The match distance scales with body A's reach and is held between 655 and 5243.
  const u32 tolerance = static_cast<u32>(clampI(wmul(bodyA.reach, 9830), 655, 5243));

  m.count = static_cast<u8>(hits.count < 4 ? hits.count : 4);
  for (int i = 0; i < m.count; ++i) {
    const Hit& h = hits.hit[i];
    Contact& c = m.points[i];
    c.normal = h.normal;
    basis(h.normal, c.tangent1, c.tangent2);
    c.rA = h.point;
    // rB is the contact point measured from B's centre; against the ground both B terms are 0.
    c.rB = ground ? V{0, 0, 0} : sub(add(h.point, bodyA.pos), bodyB->pos);
    // Points are stored in A's own frame through the transposed basis, so they can be matched with
    // last tick's even after the body has turned.
    c.localA = tmul(bodyA.basis, c.rA);
    c.localB = ground ? V{0, 0, 0} : tmul(bodyB->basis, c.rB);
    // separation0 is the depth with the current offset between the two arms along the normal taken
    // out.
    c.separation0 = wrapSub(h.depth, dot(h.normal, sub(c.rB, c.rA)));
    if (cached == nullptr) continue;
    for (int j = 0; j < cached->count && j < 4; ++j) {
      // A new point takes the impulses of the first cached point whose A-local position lies
      // within tolerance on every axis; unmatched points keep the zeros from m = {}.
      if (largest(sub(c.localA, cached->localA[j])) < tolerance) {
        c.normalImpulse = cached->normalImpulse[j];
        c.tangentImpulse1 = cached->tangentImpulse1[j];
        c.tangentImpulse2 = cached->tangentImpulse2[j];
        break;
      }
    }
  }
}

void findContacts(Space& space, World& w) {
  w.manifoldCount = 0;
  w.orderCount = 0;
  for (int i = 0; i < w.bodyCount; ++i) {
    // Only bodies whose flags, masked with 9, equal 1 enter the sweep.
    if ((w.bodies[i].flags & 9) != 1) continue;
    // Insertion by the low x, after equals so that the lower index stays first.
    int at = w.orderCount++;
    const i32 x = w.bodies[i].boxMin.x;
    while (at > 0 && w.bodies[w.order[at - 1]].boxMin.x > x) {
      w.order[at] = w.order[at - 1];
      --at;
    }
    w.order[at] = static_cast<u16>(i);
  }
  for (int i = 0; i < w.orderCount; ++i) {
    const Body& a = w.bodies[w.order[i]];
    for (int j = i + 1; j < w.orderCount; ++j) {
      const Body& b = w.bodies[w.order[j]];
      // order is sorted by low x, so once b starts past a's high x no later body can overlap a.
      if (b.boxMin.x > a.boxMax.x) break;
      // Pairs of two bodies that are not moving are skipped.
      if (!moving(a) && !moving(b)) continue;
      if (a.boxMin.y > b.boxMax.y || b.boxMin.y > a.boxMax.y) continue;
      if (a.boxMin.z > b.boxMax.z || b.boxMin.z > a.boxMax.z) continue;
      // Jointed pairs make no contacts.
      if (jointed(w, w.order[i], w.order[j])) continue;
      testPair(w, w.order[i], w.order[j]);
    }
  }
  for (int i = 0; i < w.bodyCount; ++i) {
    // Ground manifolds follow all pair manifolds.
    if (moving(w.bodies[i])) groundPass(space, w, i);
  }
}

}  // namespace vk::rigid
