// Leg reach: after the clips have posed a walker, its legs are bent by two-bone reach so the
// feet stand where the walker put them, or on the ground under where the clip put them.
#include "engine/characters/walk.h"
#include "engine/core/model.h"
#include "engine/core/pose.h"
#include "engine/core/space.h"
#include "engine/physics/joints_private.h"

namespace vk {

using joints::cross;
using joints::dot;
using joints::scaled;

namespace {

constexpr Vec3 kUp = {0, kOne, 0};

Quat conj(Quat q) {
  return {wrapNeg(q.x), wrapNeg(q.y), wrapNeg(q.z), q.w};
}

Num clampNum(Num v, Num lo, Num hi) {
  return v < lo ? lo : v > hi ? hi : v;
}

}  // namespace

Quat onto(Vec3 a, Vec3 b) {
  const Num c = dot(a, b);
  if (c <= -4077) {
    Vec3 axis = {wrapNeg(a.z), 0, a.x};
    if (length(axis) <= 409) axis = {0, a.z, wrapNeg(a.y)};
    const Vec3 n = normalize(axis);
    return {n.x, n.y, n.z, 0};
  }
  const Vec3 v = cross(a, b);
  const Num w = wrapAdd(kOne, c);
  const Num n = sqrt(wrapAdd(dot(v, v), mulNum(w, w)));
  if (n <= 0) return {};
  return {divNum(v.x, n), divNum(v.y, n), divNum(v.z, n), divNum(w, n)};
}

Vec3 kneeOf(Vec3 hip, Vec3 u, Num distance, Num l1, Num l2, Vec3 bendToward, Num& reach) {
  const Num whole = wrapAdd(l1, l2);
  const Num folded = wrapAdd(l1 > l2 ? l1 - l2 : l2 - l1, mulNum(whole, 82));
  // Never quite straight, never folded flat.
  reach = clampNum(distance, folded, mulNum(whole, 4092));
  const Num t = reach;
  const Num a =
      divNum(wrapSub(wrapAdd(mulNum(l1, l1), mulNum(t, t)), mulNum(l2, l2)), wrapShl(t, 1));
  const Num h = sqrt(wrapSub(mulNum(l1, l1), mulNum(a, a)));
  Vec3 p = wrapSub(bendToward, scaled(u, dot(bendToward, u)));
  p = length(p) >= 42 ? normalize(p) : Vec3{0, 0, kOne};
  return wrapAdd(wrapAdd(hip, scaled(u, a)), scaled(p, h));
}

bool bendLeg(const Walk::Leg& leg, const Model& model, const Pose& pose, Vec3 target,
             Quat turns[48], LocalPose& local, Quat& shinTurn) {
  const Vec3 H = pose.bones[leg.thighBone].t;
  const Vec3 K = pose.bones[leg.shinBone].t;
  const Vec3 F = pose.bones[leg.footBone].t;
  const Vec3 D = wrapSub(target, H);
  const Num m = length(D);
  if (m < 4) return false;
  const Vec3 u = scaled(D, static_cast<Num>((i64{kOne} * kOne) / m));
  Num t = 0;
  const Vec3 J = kneeOf(H, u, m, leg.thighLength, leg.shinLength, leg.kneeDir, t);
  const Vec3 G = wrapAdd(H, scaled(u, t));

  const Quat r1 = onto(normalize(wrapSub(K, H)), normalize(wrapSub(J, H)));
  const Quat thighTurn = r1 * turns[leg.thighBone];
  const int parent = model.bone(leg.thighBone).parent;
  const Quat above = parent >= 0 ? turns[parent] : Quat{};
  local.rotations[leg.thighBone] = conj(above) * thighTurn;

  const Vec3 F1 = wrapAdd(H, turned(r1, wrapSub(F, H)));
  const Quat r2 = onto(normalize(wrapSub(F1, J)), normalize(wrapSub(G, J)));
  const Quat S = r2 * r1 * turns[leg.shinBone];
  local.rotations[leg.shinBone] = conj(thighTurn) * S;

  turns[leg.thighBone] = thighTurn;
  turns[leg.shinBone] = S;
  shinTurn = S;
  return true;
}

namespace {

// Bends a leg to a world target and turns its foot from the rest's or the clip's attitude
// to the world ground normal; `back` takes the world into the model.
void plant(const Walk::Leg& leg, const Model& model, const Pose& pose, const Mat34& back,
           Vec3 target, Vec3 normal, bool clipFoot, Quat turns[48], LocalPose& local) {
  Quat S;
  if (!bendLeg(leg, model, pose, apply(back, target), turns, local, S)) return;
  const Quat base = clipFoot ? turns[leg.footBone] : leg.restFootTurn;
  const Vec3 n = normalize(rotate(back, normal));
  const Quat Q = n.y <= 4092 ? onto(kUp, n) * base : base;
  local.rotations[leg.footBone] = conj(S) * Q;
  turns[leg.footBone] = Q;
}

}  // namespace

void Walk::reach(const Model& model, LocalPose& local, Pose& pose, const Mat34& placement) const {
  if (legCount == 0) return;
  Quat turns[kMaxBones];
  modelTurns(model, local, turns);
  const Mat34 back = inverse(placement);
  for (int i = 0; i < legCount; ++i) {
    // The foot keeps its rest attitude, tilted to the ground.
    plant(legs[i], model, pose, back, legs[i].footAt, legs[i].landNormal, false, turns, local);
  }
  toModel(model, local, pose);
}

void Walk::meet(const Space& space, const Model& model, LocalPose& local, Pose& pose,
                const Mat34& placement) const {
  if (legCount == 0 || grounded == 0) return;
  const Num up = stepReach();
  // A little ahead too, so a foot about to come down on a step is raised in time.
  const Vec3 ahead = rotate(placement, {0, 0, mulNum(hipHeight, 614)});
  Vec3 targets[kMaxLegs];
  Vec3 normals[kMaxLegs];
  Num lowest = 0;
  bool work = false;
  for (int i = 0; i < legCount; ++i) {
    const Vec3 F = apply(placement, pose.bones[legs[i].footBone].t);
    Vec3 n = kUp;
    const Num g1 = wrapSub(
        space.groundAtScan({F.x, position.y, F.z}, up, nullptr, kWalkClearance, &n, nullptr, 0),
        position.y);
    const Num g2 =
        wrapSub(space.groundAtScan({wrapAdd(F.x, ahead.x), position.y, wrapAdd(F.z, ahead.z)}, up,
                                   nullptr, kWalkClearance, nullptr, nullptr, 0),
                position.y);
    const Num d = g1 > g2 ? g1 : g2;
    targets[i] = {F.x, wrapAdd(F.y, d), F.z};
    normals[i] = n;
    if (d < lowest) lowest = d;
    work = work || d >= 42 || d <= -42 || n.y < 4092;
  }
  if (!work) return;
  const int bones = model.boneCount() < kMaxBones ? model.boneCount() : kMaxBones;
  if (lowest < 0) {
    // The whole body drops by the lowest foot's drop.
    for (int b = 0; b < bones; ++b) {
      if (model.bone(b).parent < 0)
        local.translations[b].y = wrapAdd(local.translations[b].y, lowest);
    }
    toModel(model, local, pose);
  }
  Quat turns[kMaxBones];
  modelTurns(model, local, turns);
  const Mat34 back = inverse(placement);
  for (int i = 0; i < legCount; ++i) {
    // The foot keeps the clip's attitude, tilted to the ground.
    plant(legs[i], model, pose, back, targets[i], normals[i], true, turns, local);
  }
  toModel(model, local, pose);
}

}  // namespace vk
