// Loose parts: hair, ears, tails and cloth swing after the body and settle. Each is a unit
// direction in world terms with inertia, a pull back to where the animation has the part,
// damping and a share of gravity, stepped once per scene tick; the drawn bone is turned toward
// it.
#include <algorithm>

#include "engine/characters/craft_private.h"
#include "engine/core/hash.h"
#include "engine/core/props.h"
#include "engine/core/space.h"
#include "engine/physics/joints_private.h"

namespace vk::craft {

using namespace literals;
using joints::dot;
using joints::scaled;

namespace {

constexpr Num kLeastLength = 16;
constexpr Num kConeCos = 1392;  // about 70 degrees from rest
constexpr int kConeSteps = 3;
constexpr Num kFallPerTick = 11;  // metres fallen in one tick at 60 ticks a second, / 4096
constexpr Num kMostGravity = 2048;

}  // namespace

SpringTuning springTuning(const Props& props, u8 sort) {
  const SortTuning& by = kSorts[sort < 4 ? sort : 1];
  Num stiffness = props.num("springStiffness"_h, -1);
  if (stiffness < 0) stiffness = by.stiffness;
  const Num damping = std::clamp(props.num("springDamping"_h, by.damping), 0, kOne);
  SpringTuning t;
  t.pull = mulNum(1638, std::min(stiffness, kOne)) + 41;
  t.keep = kOne - damping / 2;
  t.gravity = props.num("springGravity"_h, by.gravity);
  return t;
}

namespace {

// The drop a tick of the part's tip: the share of gravity over the part's world length, in
// whole metres from 128 m on.
Num dropOf(Num gravity, Num worldLength) {
  const i64 fall = clamp64(i64{gravity} * kFallPerTick, -kNumMax, kNumMax);
  return static_cast<Num>(
      std::min<i64>(divNum64(static_cast<Num>(fall), worldLength) >> 12, kMostGravity));
}

Vec3 divided(Vec3 v, Num by) {
  return {divNum(v.x, by), divNum(v.y, by), divNum(v.z, by)};
}

// One tick of a tip: dragged back by the anchor's move, pulled home, damped, dropped, and kept
// within a cone about rest.
void tick(Spring& sp, Vec3 rest, Vec3 drag, const SpringTuning& t, Num drop) {
  const Vec3 now = sp.tipNow;
  const Vec3 d = wrapSub(now, drag);
  Vec3 n = wrapAdd(wrapAdd(d, scaled(wrapSub(now, sp.tipBefore), t.keep)),
                   scaled(wrapSub(rest, d), t.pull));
  n.y = wrapSub(n.y, drop);
  sp.tipBefore = d;
  Vec3 tip = unitOr(n, rest);
  for (int k = 0; k < kConeSteps && dot(tip, rest) <= kConeCos; ++k) {
    const Vec3 between = wrapAdd(tip, rest);
    if (length(between) < 3) break;
    tip = normalize(between);
  }
  sp.tipNow = tip;
}

}  // namespace

void swing(Call& call) {
  State& s = call.state;
  Pose& out = call.out;
  const Mat34& place = call.placement;
  const int count = std::clamp(s.springCount, 0, kMostSprings);
  for (int i = 0; i < count; ++i) {
    Spring& sp = s.springs[i];
    const int bone = sp.bone;
    if (!present(out, bone)) continue;
    const Mat34& m = out.bones[bone];
    const Vec3 restModel = unitOr(rotate(m, sp.restTip), {0, -kOne, 0});
    const Vec3 rest = unitOr(rotate(place, restModel), restModel);
    const Vec3 anchor = apply(place, m.t);
    const Num worldLength = std::max(mulNum(sp.restLength, call.scale), kLeastLength);
    if (call.fresh) {
      sp.tipNow = sp.tipBefore = rest;
      s.anchors[i] = anchor;
    }
    if (call.advanced > 0) {
      Vec3 move = wrapSub(anchor, s.anchors[i]);
      if (call.advanced >= 2) {
        move = {move.x / call.advanced, move.y / call.advanced, move.z / call.advanced};
      }
      const Num moved = length(move);
      if (moved > worldLength) {
        move = {static_cast<Num>(i64{move.x} * worldLength / moved),
                static_cast<Num>(i64{move.y} * worldLength / moved),
                static_cast<Num>(i64{move.z} * worldLength / moved)};
      }
      const SpringTuning t = springTuning(call.entity.props, sp.sort);
      const Num drop = dropOf(t.gravity, worldLength);
      const Vec3 drag = divided(move, worldLength);
      for (i32 k = 0; k < call.advanced; ++k) tick(sp, rest, drag, t, drop);
    }
    s.anchors[i] = anchor;
    const Vec3 tip = unitOr(backTurned(place, sp.tipNow), restModel);
    turnAbout(call.model, out, bone, nlerp(Quat{}, arc(restModel, tip), call.springs));
  }
}

}  // namespace vk::craft
