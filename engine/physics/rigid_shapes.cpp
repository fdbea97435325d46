// The narrow phase: for one pair of bodies, A at the origin and B at d, the candidate contact
// points within the pair's margin, each with a unit normal from A toward B, a point from A's
// centre and a signed depth. Every fallback is a fixed direction, never a division by zero.
#include "engine/physics/rigid_world.h"

namespace vk::rigid {

namespace {

// The normal used when two centres, or a ball's centre and its nearest box point, are under 34
// apart (about half a millimetre in 16.16), too close to divide by.
constexpr V kUp{0, kUnit, 0};
constexpr R kFarAway = -65536000;  // -1000.0: where the best separations start

// Column i of the basis is the body's local axis i in world terms; axis 1 is a capsule's length.
V axisOf(const Body& b, int i) {
  return column(b.basis, i);
}

// Within [-h, h], h never negative.
R holdTo(R v, R h) {
  return clampI(v, -h, h);
}

// The largest per-axis distance, with differences taken in 64 bits so that far points do not wrap;
// the capsule merge compares it with a threshold.
i64 chebyshev(V a, V b) {
  const i64 x = static_cast<i64>(a.x) - b.x, y = static_cast<i64>(a.y) - b.y,
            z = static_cast<i64>(a.z) - b.z;
  const i64 ax = x < 0 ? -x : x, ay = y < 0 ? -y : y, az = z < 0 ? -z : z;
  const i64 xy = ax > ay ? ax : ay;
  return xy > az ? xy : az;
}

// The best face separation of one box against the other, the first held at -1000 and a
// later one taken only when strictly larger; false when one exceeds the margin. `cover` is
// indexed by A's axis first, so B's faces read it transposed.
bool bestFace(V d, const V axes[3], const R half[3], const R otherHalf[3], const i32 cover[3][3],
              bool transposed, R margin, R& best, int& face) {
  // sum is this box's half-extent on axis i plus the other box's half-extents projected onto it;
  // s, the centres' distance along the axis less sum, is negative when the boxes overlap on it.
  for (int i = 0; i < 3; ++i) {
    R sum = half[i];
    for (int j = 0; j < 3; ++j)
      sum = wrapAdd(sum, wmul(otherHalf[j], transposed ? cover[j][i] : cover[i][j]));
    const R s = wrapSub(static_cast<i32>(mag(dot(d, axes[i]))), sum);
    if (s > margin) return false;
    // face is not written for axis 0, so callers pass it in as 0, and it changes only for a
    // strictly larger later axis; best starts at the first s, floored at -1000.
    if (i == 0) {
      best = s > kFarAway ? s : kFarAway;
    } else if (s > best) {
      best = s;
      face = i;
    }
  }
  return true;
}

}  // namespace

// c is the reach, margin plus both radii; a per-axis check in 64 bits drops far pairs before
// squaring. depth is the gap between the surfaces and the point lies halfway between them: radii 1
// and 1 at distance 1.5 give depth -0.5 and a point 0.75 from A's centre, between A's surface at 1
// and B's at 0.5.
void spheres(V pa, R ra, V pb, R rb, R margin, Hits& out) {
  const R c = wrapAdd(wrapAdd(margin, ra), rb);
  const V e = sub(pb, pa);
  const i64 reach = c;
  if (mag(e.x) > reach || mag(e.y) > reach || mag(e.z) > reach) return;
  const R s = squares(e);
  if (s > wsq(c)) return;
  const R dist = root(s);
  const V normal = dist >= 34 ? unitBy(e, dist) : kUp;
  const R depth = wrapSub(wrapSub(dist, ra), rb);
  out.put({normal, add(pa, scale(normal, wrapAdd(ra, depth >> 1))), depth});
}

// c is the ball's centre measured from the box's; it is taken into box terms and dropped if any
// axis lies beyond the half-extent plus margin and radius.
void boxBall(const Body& box, V c, R radius, R margin, Hits& out) {
  const V l = tmul(box.basis, c);
  const R b = wrapAdd(margin, radius);
  const R* h = box.half;
  const i32 lv[3] = {l.x, l.y, l.z};
  for (int i = 0; i < 3; ++i) {
    if (static_cast<i64>(mag(lv[i])) > static_cast<i64>(h[i]) + b) return;
  }
  i32 q[3];
  for (int i = 0; i < 3; ++i) q[i] = clampI(lv[i], -h[i], h[i]);
  V local;
  R depth;
  // Clamping changed nothing, so the centre is inside and leaves through the face with the
  // smallest gap, ties going to x, then y, and a zero coordinate to the + face. With half-extents
  // 1 and a centre at (0.2, 0.9, 0), the gaps are 0.8, 0.1 and 1: normal +y, q = (0.2, 1, 0),
  // depth -(radius + 0.1).
  if (q[0] == lv[0] && q[1] == lv[1] && q[2] == lv[2]) {
    i32 g[3];
    for (int i = 0; i < 3; ++i) g[i] = wrapSub(h[i], static_cast<i32>(mag(lv[i])));
    const int axis = g[2] < (g[0] < g[1] ? g[0] : g[1]) ? 2 : g[1] < g[0] ? 1 : 0;
    const i32 sign = lv[axis] < 0 ? -1 : 1;
    i32 n[3] = {0, 0, 0};
    n[axis] = sign * kUnit;
    local = {n[0], n[1], n[2]};
    q[axis] = sign * h[axis];
    depth = wrapNeg(wrapAdd(radius, g[axis]));
  } else {
    const V w{wrapSub(lv[0], q[0]), wrapSub(lv[1], q[1]), wrapSub(lv[2], q[2])};
    const R s = squares(w);
    if (s > wsq(b)) return;
    const R dist = root(s);
    local = dist >= 34 ? unitBy(w, dist) : kUp;
    depth = wrapSub(dist, radius);
  }
  const V normal = mul(box.basis, local);
  out.put({normal, add(mul(box.basis, {q[0], q[1], q[2]}), scale(normal, depth >> 1)), depth});
}

// Closest points pa + da·s and pb + db·t of two segments, with s within ±ha and t within ±hb, for
// unit directions. s solves the unclamped case and is clamped, t follows from s, and a t that had
// to be clamped gives s again. When b² is within 33 units of one, the segments count as parallel
// and s starts at 0 rather than dividing by nearly zero.
void nearest(V pa, V da, R ha, V pb, V db, R hb, R& s, R& t) {
  const V r = sub(pa, pb);
  const R b = dot(da, db);
  const R cc = dot(da, r);
  const R f = dot(db, r);
  const i64 bb = (static_cast<i64>(b) * b) >> 16;
  if (bb < 65503) {
    const i64 top = static_cast<i64>(wrapSub(wmul(b, f), cc)) * 65536;
    s = holdTo(sat(top / (65536 - bb)), ha);
  } else {
    s = 0;
  }
  t = wrapAdd(f, wmul(s, b));
  if (t < -hb || t > hb) {
    t = holdTo(t, hb);
    s = holdTo(wrapSub(wmul(t, b), cc), ha);
  }
}

// Keeps the part of a convex polygon where n·p ≤ offset, adding the crossing point of each edge
// that changes side; dp - dq is never zero there, as their signs differ. At most 8 points are
// kept, and an empty polygon stays empty.
void clip(V* polygon, int& count, V n, R offset) {
  V kept[8];
  int made = 0;
  for (int i = 0; i < count; ++i) {
    const V p = polygon[i];
    const V q = polygon[(i + 1) % count];
    const R dp = wrapSub(dot(n, p), offset);
    const R dq = wrapSub(dot(n, q), offset);
    if (dp <= 0 && made < 8) kept[made++] = p;
    if ((dp <= 0) != (dq <= 0) && made < 8) {
      const R lambda = sat((static_cast<i64>(dp) * 65536) / (static_cast<i64>(dp) - dq));
      kept[made++] = add(p, scale(sub(q, p), lambda));
    }
  }
  for (int i = 0; i < made; ++i) polygon[i] = kept[i];
  count = made;
}

// The face of B most aligned with n, on the side turned toward A, is clipped by A's four side
// planes. Each corner left less than margin above A's reference face becomes a contact halfway
// between the corner and the face. With flip the caller has swapped the two boxes, so the normal
// is negated to still point from A to B.
void faceContact(V pa, const V axesA[3], const R halfA[3], int face, V pb, const V axesB[3],
                 const R halfB[3], bool flip, R margin, Hits& out) {
  V n = axesA[face];
  if (dot(n, sub(pb, pa)) < 0) n = neg(n);
  int k = 0;
  u32 best = mag(dot(n, axesB[0]));
  for (int i = 1; i < 3; ++i) {
    const u32 along = mag(dot(n, axesB[i]));
    if (along > best) {
      best = along;
      k = i;
    }
  }
  const V toFace = scale(axesB[k], halfB[k]);
  const V fc = dot(n, axesB[k]) <= 0 ? add(pb, toFace) : sub(pb, toFace);
  const int k1 = (k + 1) % 3, k2 = (k + 2) % 3;
  const V u = scale(axesB[k1], halfB[k1]);
  const V v = scale(axesB[k2], halfB[k2]);
  V polygon[8] = {add(add(fc, u), v), add(sub(fc, u), v), sub(sub(fc, u), v), sub(add(fc, u), v)};
  int count = 4;
  for (int side = 1; side <= 2 && count > 0; ++side) {
    const V e = axesA[(face + side) % 3];
    const R he = halfA[(face + side) % 3];
    const R at = dot(e, pa);
    clip(polygon, count, e, wrapAdd(at, he));
    if (count > 0) clip(polygon, count, neg(e), wrapSub(he, at));
  }
  if (count == 0) return;
  const R offset = wrapAdd(halfA[face], dot(n, pa));
  const V normal = flip ? neg(n) : n;
  for (int i = 0; i < count; ++i) {
    const R depth = wrapSub(dot(n, polygon[i]), offset);
    if (depth >= margin) continue;
    out.put({normal, sub(polygon[i], scale(n, depth >> 1)), depth});
  }
}

// Separating axes with B at d: the three face axes of each box and the nine edge cross products;
// any separation beyond margin means no contact at all.
void boxBox(const Body& a, const Body& b, V d, R margin, Hits& out) {
  const V axesA[3] = {axisOf(a, 0), axisOf(a, 1), axisOf(a, 2)};
  const V axesB[3] = {axisOf(b, 0), axisOf(b, 1), axisOf(b, 2)};
  const R* hA = a.half;
  const R* hB = b.half;
  // |a_i . b_j| + 1, one unit against parallel edges. The sum wraps in 32 bits like every
  // other: a saturated dot product (an axis that blew up) gives the most negative number.
  i32 cover[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      cover[i][j] = wrapAdd(static_cast<i32>(mag(dot(axesA[i], axesB[j]))), 1);

  R sA = 0, sB = 0;
  int iA = 0, jB = 0;
  if (!bestFace(d, axesA, hA, hB, cover, false, margin, sA, iA)) return;
  if (!bestFace(d, axesB, hB, hA, cover, true, margin, sB, jB)) return;

  bool edge = false;
  R sE = kFarAway;
  V nE{};
  int iE = 0, jE = 0;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      V n = cross(axesA[i], axesB[j]);
      if (squares(n) < 7) continue;  // parallel edges
      n = unitBy(n, len(n));
      R s = static_cast<i32>(mag(dot(d, n)));
      for (int k = 0; k < 3; ++k) {
        s = wrapSub(s, wmul(hA[k], static_cast<i32>(mag(dot(axesA[k], n)))));
        s = wrapSub(s, wmul(hB[k], static_cast<i32>(mag(dot(axesB[k], n)))));
      }
      if (s > margin) return;
      if (s > sE) {
        sE = s;
        nE = n;
        iE = i;
        jE = j;
        edge = true;
      }
    }
  }

  const R bestFace = sA > sB ? sA : sB;
  // An edge contact needs a separation above the best face's by more than 655 (about 0.01 in
  // 16.16), and B's face must beat A's by more than 328, so near ties give a face contact, and
  // between faces, A's.
  if (!edge || sE <= wrapAdd(bestFace, 655)) {
    if (sB > wrapAdd(sA, 328)) {
      faceContact(d, axesB, hB, jB, {0, 0, 0}, axesA, hA, true, margin, out);
    } else {
      faceContact({0, 0, 0}, axesA, hA, iA, d, axesB, hB, false, margin, out);
    }
    return;
  }

  // With nE turned toward B, pA is the middle of A's edge along iE that lies farthest along nE,
  // and pB the middle of B's edge along jE that lies farthest back toward A.
  if (dot(nE, d) < 0) nE = neg(nE);
  V pA{0, 0, 0};
  for (int k = 0; k < 3; ++k) {
    if (k == iE) continue;
    pA = add(pA, scale(axesA[k], dot(axesA[k], nE) > 0 ? hA[k] : wrapNeg(hA[k])));
  }
  V pB = d;
  for (int k = 0; k < 3; ++k) {
    if (k == jE) continue;
    pB = add(pB, scale(axesB[k], dot(axesB[k], nE) <= 0 ? hB[k] : wrapNeg(hB[k])));
  }
  R s = 0, t = 0;
  nearest(pA, axesA[iE], hA[iE], pB, axesB[jE], hB[jE], s, t);
  const V cA = add(pA, scale(axesA[iE], s));
  const V cB = add(pB, scale(axesB[jE], t));
  const R depth = dot(nE, sub(cB, cA));
  if (depth >= margin) return;
  // The midpoint in 64 bits, so that far points do not wrap.
  const V mid{static_cast<i32>((static_cast<i64>(cA.x) + cB.x) >> 1),
              static_cast<i32>((static_cast<i64>(cA.y) + cB.y) >> 1),
              static_cast<i32>((static_cast<i64>(cA.z) + cB.z) >> 1)};
  out.put({nE, mid, depth});
}

// B's segment has half-length half[1] and radius inner. Each end is tested as a ball; three rounds
// then alternate clamping the segment point into the box and taking the segment point nearest that
// box point, giving a third ball.
void boxCapsule(const Body& a, const Body& b, V d, R margin, Hits& out) {
  const V u = axisOf(b, 1);
  const R h = b.half[1], r = b.inner;
  const V toEnd = scale(u, h);
  boxBall(a, sub(d, toEnd), r, margin, out);
  boxBall(a, add(d, toEnd), r, margin, out);
  V p = d;
  R t = 0;
  for (int i = 0; i < 3; ++i) {
    const V l = tmul(a.basis, p);
    const V held{holdTo(l.x, a.half[0]), holdTo(l.y, a.half[1]), holdTo(l.z, a.half[2])};
    const V q = mul(a.basis, held);
    t = holdTo(dot(u, sub(q, d)), h);
    p = add(d, scale(u, t));
  }
  // That middle ball is added only within 0.85 of the half-length (55706 / 65536) of the segment's
  // middle, clear of the end balls.
  if (static_cast<i64>(mag(t)) < wmul(h, 55706)) boxBall(a, p, r, margin, out);
}

// Five ball tests: the segments' closest points, each end of B against A's segment, and each end
// of A against B's. Each candidate joins out only if no point already there is near it, including
// points just added.
void capsuleCapsule(const Body& a, const Body& b, V d, R margin, Hits& out) {
  const V uA = axisOf(a, 1), uB = axisOf(b, 1);
  const R hA = a.half[1], hB = b.half[1], rA = a.inner, rB = b.inner;
  const V origin{0, 0, 0};
  Hits found;
  R s = 0, t = 0;
  nearest(origin, uA, hA, d, uB, hB, s, t);
  spheres(scale(uA, s), rA, add(d, scale(uB, t)), rB, margin, found);
  for (int e = -1; e <= 1; e += 2) {
    const V q = add(d, scale(uB, e * hB));
    const R sEnd = holdTo(dot(uA, q), hA);
    spheres(scale(uA, sEnd), rA, q, rB, margin, found);
    const V p = scale(uA, e * hA);
    const R tEnd = holdTo(dot(uB, sub(p, d)), hB);
    spheres(p, rA, add(d, scale(uB, tEnd)), rB, margin, found);
  }
  // Points closer than 0.3 of the smaller radius are one point.
  const i64 apart = wmul(19661, rA < rB ? rA : rB);
  for (int i = 0; i < found.count; ++i) {
    bool same = false;
    for (int k = 0; k < out.count && !same; ++k)
      same = chebyshev(out.hit[k].point, found.hit[i].point) < apart;
    if (!same) out.put(found.hit[i]);
  }
}

// A is the capsule and B the ball: B's centre is projected on A's segment, clamped to its ends,
// and a ball of A's radius there is tested against it.
void capsuleBall(const Body& a, const Body& b, V d, R margin, Hits& out) {
  const V u = axisOf(a, 1);
  const R s = holdTo(dot(u, d), a.half[1]);
  spheres(scale(u, s), a.inner, d, b.inner, margin, out);
}

}  // namespace vk::rigid
