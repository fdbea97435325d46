// Part placement: each part's own socket (its "by", else its root, else its origin facing
// forward) is turned to face the parent part's socket with the ups the same, moved onto it,
// turned about the joining direction and, for a mirror image, reflected across the parent's
// middle. Written into the part's "at" and "rotation", relative to its parent part.
#include <cstring>

#include "engine/core/hash.h"
#include "engine/core/props.h"
#include "engine/core/space.h"
#include "engine/physics/joints.h"
#include "engine/shapes/assembly.h"
#include "engine/shapes/sockets.h"

namespace vk {

using namespace literals;

namespace {

constexpr int kAssemblyPlaceListed = 32;
constexpr Num kFlatUp = 40;          // an up this short (about 0.01) is taken afresh
constexpr Num kNearVertical = 3685;  // |forward.y| up to about 0.9 keeps world up

// Each product of two Num in 64 bits, shifted right by 12.
i64 mul(Num a, Num b) {
  return (static_cast<i64>(a) * b) >> 12;
}

Num narrow(i64 v) {
  return low32(v);
}

// The quotient of placement: `vk::divNum64` narrowed.
Num quotient(Num a, Num s) {
  return divNum(a, s);
}

Vec3 mirrored(Vec3 v) {
  return {wrapNeg(v.x), v.y, v.z};
}

// The rotation matrix (row by row) as a unit quaternion with w >= 0.
Quat quatOf(const Num r[9]) {
  const auto R = [&](int i, int j) { return r[3 * i + j]; };
  const auto positive = [](i64 v) { return static_cast<Num>(clamp64(v, 0, kNumMax)); };
  Quat q;
  const i64 t = i64{R(0, 0)} + R(1, 1) + R(2, 2);
  if (t > 0) {
    const Num s = wrapMul(2, sqrt(positive(t + 4096)));
    q = {quotient(wrapSub(R(2, 1), R(1, 2)), s), quotient(wrapSub(R(0, 2), R(2, 0)), s),
         quotient(wrapSub(R(1, 0), R(0, 1)), s), s / 4};
  } else if (R(0, 0) > R(1, 1) && R(0, 0) > R(2, 2)) {
    const Num s = wrapMul(2, sqrt(positive(i64{R(0, 0)} - R(1, 1) - R(2, 2) + 4096)));
    q = {s / 4, quotient(wrapAdd(R(0, 1), R(1, 0)), s), quotient(wrapAdd(R(0, 2), R(2, 0)), s),
         quotient(wrapSub(R(2, 1), R(1, 2)), s)};
  } else if (R(1, 1) > R(2, 2)) {
    const Num s = wrapMul(2, sqrt(positive(i64{R(1, 1)} - R(0, 0) - R(2, 2) + 4096)));
    q = {quotient(wrapAdd(R(0, 1), R(1, 0)), s), s / 4, quotient(wrapAdd(R(1, 2), R(2, 1)), s),
         quotient(wrapSub(R(0, 2), R(2, 0)), s)};
  } else {
    const Num s = wrapMul(2, sqrt(positive(i64{R(2, 2)} - R(0, 0) - R(1, 1) + 4096)));
    q = {quotient(wrapAdd(R(0, 2), R(2, 0)), s), quotient(wrapAdd(R(1, 2), R(2, 1)), s), s / 4,
         quotient(wrapSub(R(1, 0), R(0, 1)), s)};
  }
  // Its length, summed in 64 bits and held within a Num before the root.
  const i64 n2 = mul(q.x, q.x) + mul(q.y, q.y) + mul(q.z, q.z) + mul(q.w, q.w);
  const Num n = sqrt(static_cast<Num>(clamp64(n2, 0, kNumMax)));
  if (n >= 1) q = {quotient(q.x, n), quotient(q.y, n), quotient(q.z, n), quotient(q.w, n)};
  if (q.w < 0) q = {wrapNeg(q.x), wrapNeg(q.y), wrapNeg(q.z), wrapNeg(q.w)};
  return q;
}

}  // namespace

void frameOf(Vec3 forward, Vec3 up, Num frame[9]) {
  const Vec3 f = normalize(forward);
  const i64 d = mul(up.x, f.x) + mul(up.y, f.y) + mul(up.z, f.z);
  const Num dn = narrow(d);
  Vec3 u = {wrapSub(up.x, narrow(mul(f.x, dn))), wrapSub(up.y, narrow(mul(f.y, dn))),
            wrapSub(up.z, narrow(mul(f.z, dn)))};
  if (length(u) <= kFlatUp) {
    if (f.y >= -kNearVertical && f.y <= kNearVertical) {
      u = {narrow(-mul(f.x, f.y)), narrow(4096 - mul(f.y, f.y)), narrow(-mul(f.z, f.y))};
    } else {
      const Num nz = wrapNeg(f.z);
      u = {narrow(-mul(f.x, nz)), narrow(-mul(f.y, nz)), narrow(-4096 - mul(nz, f.z))};
    }
  }
  u = normalize(u);
  const Vec3 r = {narrow(mul(f.y, u.z) - mul(f.z, u.y)), narrow(mul(f.z, u.x) - mul(f.x, u.z)),
                  narrow(mul(f.x, u.y) - mul(f.y, u.x))};
  const Num rows[9] = {f.x, u.x, r.x, f.y, u.y, r.y, f.z, u.z, r.z};
  std::memcpy(frame, rows, sizeof rows);
}

void place(Space& scene, Entity& assembly) {
  if (assembly.state == nullptr) return;
  const auto& s = *static_cast<const AssemblyState*>(assembly.state);
  for (int i = 0; i < s.partCount; ++i) {
    const AssemblyPart& p = s.parts[i];
    if (p.parent < 0 || p.id == 0) continue;
    Entity* e = scene.find(p.id);
    const AssemblyPart& up = s.parts[p.parent];
    const Entity* parent = scene.find(up.id);
    if (e == nullptr || parent == nullptr) continue;
    parts::LocalSocket theirs[kAssemblyPlaceListed];
    const int n = parts::localSockets(scene, *parent, theirs, kAssemblyPlaceListed);
    if (p.parentSocket < 0 || p.parentSocket >= n || p.parentSocket >= kAssemblyPlaceListed)
      continue;

    // The target, in the parent's unmirrored frame: facing its socket, ups the same.
    const parts::LocalSocket& S = theirs[p.parentSocket];
    const bool parentMirrored = up.mirrored != 0;
    const Vec3 T = parentMirrored ? mirrored(S.position) : S.position;
    const Vec3 fs = parentMirrored ? mirrored(S.forward) : S.forward;
    const Vec3 U = parentMirrored ? mirrored(S.up) : S.up;
    const Vec3 F = {wrapNeg(fs.x), wrapNeg(fs.y), wrapNeg(fs.z)};

    // The part's own socket, or its origin facing forward with y up.
    parts::LocalSocket mine[kAssemblyPlaceListed];
    const int m = parts::localSockets(scene, *e, mine, kAssemblyPlaceListed);
    const bool own = p.ownSocket >= 0 && p.ownSocket < m && p.ownSocket < kAssemblyPlaceListed;
    Vec3 o, fo = {0, 0, -kOne}, uo = {0, kOne, 0};
    if (own) {
      const parts::LocalSocket& O = mine[p.ownSocket];
      const bool self = p.mirrored != 0;
      o = self ? mirrored(O.position) : O.position;
      fo = self ? mirrored(O.forward) : O.forward;
      uo = self ? mirrored(O.up) : O.up;
    }

    // The turn that puts the own frame onto the target's.
    Num A[9], B[9], R[9];
    frameOf(F, U, A);
    frameOf(fo, uo, B);
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) {
        R[3 * r + c] = narrow(mul(A[3 * r], B[3 * c]) + mul(A[3 * r + 1], B[3 * c + 1]) +
                              mul(A[3 * r + 2], B[3 * c + 2]));
      }
    }
    Quat q = quatOf(R);
    if (p.turn != 0) q = joints::about(normalize(F), p.turn) * q;

    // Its own socket lands on the target.
    const Mat34 M = compose(q, {});
    const Vec3 scaled = {narrow(mul(p.scale, o.x)), narrow(mul(p.scale, o.y)),
                         narrow(mul(p.scale, o.z))};
    const Vec3 v = rotate(M, scaled);
    Num at[3] = {wrapSub(T.x, v.x), wrapSub(T.y, v.y), wrapSub(T.z, v.z)};
    Quat rotation = q;
    if (p.mirrored != 0) {
      at[0] = wrapNeg(at[0]);
      rotation.y = wrapNeg(rotation.y);
      rotation.z = wrapNeg(rotation.z);
    }
    if (rotation.w < 0) {
      rotation = {wrapNeg(rotation.x), wrapNeg(rotation.y), wrapNeg(rotation.z),
                  wrapNeg(rotation.w)};
    }
    const Num turn[4] = {rotation.x, rotation.y, rotation.z, rotation.w};
    putProp(*e, scene, "at"_h, at, 3);
    putProp(*e, scene, "rotation"_h, turn, 4);

    // A jointed part turns about its own socket, as its entity reports it.
    if (own && e->props.find("joint"_h) != nullptr) {
      const Vec3 a = mine[p.ownSocket].position;
      const Num pivot[3] = {narrow(mul(p.scale, a.x)), narrow(mul(p.scale, a.y)),
                            narrow(mul(p.scale, a.z))};
      putProp(*e, scene, "pivot"_h, pivot, 3);
    }
  }
}

}  // namespace vk
