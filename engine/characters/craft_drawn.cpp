// The acting's frame: from the pose a character's clips, walk and gaze made, the pose to draw.
// It keeps time in the scene's ticks, never in frames, so every screen drawing the same tick
// draws the same motion, and a second view in the same tick repeats the pose. Also the turns it
// lays on a pose, and a hand put to rest on its thigh.
#include <algorithm>

#include "engine/characters/craft_private.h"
#include "engine/characters/walk.h"
#include "engine/core/hash.h"
#include "engine/core/model.h"
#include "engine/core/props.h"
#include "engine/core/space.h"
#include "engine/physics/bones.h"
#include "engine/physics/joints_private.h"

namespace vk::craft {

using namespace literals;
using joints::cross;
using joints::dot;
using joints::scaled;

namespace {

constexpr Num kEngagedAbove = 41;     // talk or listen levels above 0.01
constexpr i32 kMostGap = 30;          // ticks without drawing that are still caught up
constexpr i32 kMostHitHold = 30;      // ticks
constexpr Num kHitHoldCartoon = 410;  // 0.1 s

enum : u8 { kRestLeft = 1, kRestRight = 2 };

Num clampNum(Num v, Num lo, Num hi) {
  return v < lo ? lo : v > hi ? hi : v;
}

// Which hands rest on the thighs: "restHand", read only while seated.
u8 restingHands(const Props& props, const Doing& doing) {
  if (doing.seated == 0) return 0;
  const u32 which = props.name("restHand"_h, "off"_h);
  if (which == "both"_h) return kRestLeft | kRestRight;
  if (which == "left"_h) return kRestLeft;
  if (which == "right"_h) return kRestRight;
  return 0;
}

void restHands(const Model& model, Pose& pose, State& state, u8 hands) {
  if ((hands & kRestLeft) != 0) restHand(model, pose, true, state.restingHandLift[0]);
  if ((hands & kRestRight) != 0) restHand(model, pose, false, state.restingHandLift[1]);
}

// The motion memory starts again: the talk, listen, line, beats, nods, blinks, eyes, tilt and
// look carry over.
void startFresh(const Space& space, const Entity& e, State& s, const Mat34& placement, bool idle) {
  s.lastTick = static_cast<i32>(space.tick);
  s.squashAt = placement.t;
  s.squashVelocity = {};
  s.squash = 0;
  s.squashSpeed = 0;
  s.squashAxis = {0, kOne, 0};
  s.randomCounter = e.id * 0x85ebca77u;
  s.untilDart = 30;
  s.fastest = 0;
  s.hitHoldLeft = 0;
  s.hitHoldCooldown = 0;
  s.steppingLegs = 0;
  s.sway = 0;
  s.swayGoal = 0;
  s.paperHeld = 0;
  s.paperLeft = 0;
  s.weightShift = 0;
  s.shiftGoal = 0;
  s.idleLevel = idle ? kOne : 0;
  s.untilShift = static_cast<i32>(e.id % 180) + 120;
}

// The bones of one side's thigh, shin and hand within the pose, or false.
bool legAndHand(const Model& model, const Pose& pose, bool left, int& thigh, int& shin, int& hand) {
  thigh = model.findBone(left ? "thigh_l"_h : "thigh_r"_h);
  shin = model.findBone(left ? "shin_l"_h : "shin_r"_h);
  hand = model.findBone(left ? "hand_l"_h : "hand_r"_h);
  for (int b : {thigh, shin, hand})
    if (b < 0 || b >= pose.count || b >= kMaxBones) return false;
  return true;
}

// The highest z of the thigh's own vertices over the middle of its length, where a palm lies.
Num measuredLift(const Model& model, int thigh, Num length) {
  const i64 from = (i64{2376} * length) >> 12, to = (i64{3645} * length) >> 12;
  bool seen = false;
  Num most = 0;
  for (int p = 0; p < model.partCount(); ++p) {
    const Model::Part part = model.part(p);
    for (int i = 0; i < part.vertexCount; ++i) {
      const Vertex& v = part.vertices[i];
      const i64 down = -4 * i64{v.y};
      if (v.bone != thigh || down < from || down > to) continue;
      const Num z = 4 * v.z;
      if (!seen || z > most) most = z;
      seen = true;
    }
  }
  return seen ? most : static_cast<Num>((i64{737} * length) >> 12);
}

Quat about(Vec3 axis, Num degrees) {
  const Angle half = static_cast<Angle>(((i64{degrees} * 372827) >> 24) & 0xFFFF);
  const Num s = sin(half), c = sin(wrapAdd(half, 0x4000));
  return {mulNum(axis.x, s), mulNum(axis.y, s), mulNum(axis.z, s), c};
}

}  // namespace

bool present(const Pose& pose, int bone) {
  if (bone < 0 || bone >= pose.count || bone >= kMaxBones) return false;
  const Mat34& m = pose.bones[bone];
  return m.m[0] != 0 || m.m[4] != 0 || m.m[8] != 0;
}

Quat aboutX(Num degrees) {
  return about({kOne, 0, 0}, degrees);
}
Quat aboutY(Num degrees) {
  return about({0, kOne, 0}, degrees);
}
Quat aboutZ(Num degrees) {
  return about({0, 0, kOne}, degrees);
}

Vec3 unitOr(Vec3 v, Vec3 otherwise) {
  return length(v) < 3 ? otherwise : normalize(v);
}

Vec3 backTurned(const Mat34& m, Vec3 v) {
  const Num* r = m.m;
  return {wrapAdd(wrapAdd(mulNum(r[0], v.x), mulNum(r[3], v.y)), mulNum(r[6], v.z)),
          wrapAdd(wrapAdd(mulNum(r[1], v.x), mulNum(r[4], v.y)), mulNum(r[7], v.z)),
          wrapAdd(wrapAdd(mulNum(r[2], v.x), mulNum(r[5], v.y)), mulNum(r[8], v.z))};
}

i32 older(i32 ticks, i32 by) {
  constexpr i32 kLongAgo = 1 << 30;
  return ticks >= kLongAgo - by ? kLongAgo : ticks + by;
}

Quat arc(Vec3 a, Vec3 b) {
  const Num d = dot(a, b);
  if (d < -4014) return {};
  const Vec3 c = cross(a, b);
  const Num w = wrapAdd(kOne, d);
  const Num size = sqrt(wrapAdd(wrapAdd(mulNum(c.x, c.x), mulNum(c.y, c.y)),
                                wrapAdd(mulNum(c.z, c.z), mulNum(w, w))));
  if (size <= 0) return {};
  return {divNum(c.x, size), divNum(c.y, size), divNum(c.z, size), divNum(w, size)};
}

void turnAbout(const Model& model, Pose& pose, int bone, Quat q) {
  if (bone < 0 || bone >= pose.count || bone >= kMaxBones) return;
  if (q.x == 0 && q.y == 0 && q.z == 0) return;
  joints::turnBone(model, pose, bone, q, pose.bones[bone].t);
}

void turnToward(const Model& model, Pose& pose, int bone, int child, Vec3 direction, Num amount) {
  if (child < 0 || child >= pose.count || child >= kMaxBones || amount == 0) return;
  if (!present(pose, bone)) return;
  const Vec3 u = wrapSub(pose.bones[child].t, pose.bones[bone].t);
  if (length(u) < 3) return;
  turnAbout(model, pose, bone, nlerp(Quat{}, arc(normalize(u), direction), amount));
}

void restHand(const Model& model, Pose& pose, bool left, Num& lift) {
  int thigh = -1, shin = -1, hand = -1;
  if (!legAndHand(model, pose, left, thigh, shin, hand) || !present(pose, hand)) return;
  const Vec3 at = pose.bones[thigh].t;
  const Vec3 A = wrapSub(pose.bones[shin].t, at);
  const Num L = length(A);
  if (L < 41) return;
  if (lift < 0) lift = measuredLift(model, thigh, L);
  const Vec3 u = {divNum(A.x, L), divNum(A.y, L), divNum(A.z, L)};
  const Vec3 up = {0, kOne, 0};
  const Vec3 n = unitOr(wrapSub(up, scaled(u, dot(up, u))), up);
  const Num off = wrapAdd(mulNum(389, L), lift);
  const Vec3 target = wrapAdd(wrapAdd(at, scaled(A, 3113)), scaled(n, off));
  const Vec3 pole = {left ? 2867 : -2867, 0, -kOne};
  if (!joints::reach(model, pose, hand, target, pole, kOne, false)) return;
  const Vec3 along = wrapSub(wrapAdd(pose.bones[hand].t, u), scaled(n, 1638));
  joints::aim(model, pose, hand, along, {0, -kOne, 0}, {left ? kOne : -kOne, 0, 0}, 1, 0, kOne);
}

const Pose& drawn(Space& space, const Entity& e, const Model& model, const Pose& pose,
                  const Pose& rest, State& s, const Speech& speech, const Vec3* otherHead,
                  Num hipHeight, const Doing& doing) {
  const Props& props = e.props;
  // 1. The body, found again when the loose parts named have changed.
  if (stale(s, props)) find(model, rest, props, s);

  // 2. Settings.
  const u32 style = space.lightStyle;
  const bool cartoon = style == "cartoon"_h, paper = style == "paper"_h;
  const Num springs = clampNum(props.num("springs"_h, kOne), 0, kOne);
  const Num acting = clampNum(props.num("acting"_h, kOne), 0, kOne);
  const Num squash = clampNum(props.num("squash"_h, cartoon ? kOne : 0), 0, 2 * kOne);
  const Num smear = clampNum(props.num("smear"_h, cartoon ? kOne : 0), 0, 2 * kOne);
  const i64 holdTicks = (i64{props.num("hitHold"_h, cartoon ? kHitHoldCartoon : 0)} * 60) >> 12;
  const i32 hitHold = static_cast<i32>(clamp64(holdTicks, 0, kMostHitHold));
  const Num walkByLook = (cartoon || paper) && doing.walk != nullptr
                             ? clampNum(props.num("walkByLook"_h, kOne), 0, 2 * kOne)
                             : 0;
  const bool speaking = speech.speaking != 0, talking = speech.inConversation != 0;
  const bool engaged =
      acting > 0 && (speaking || talking || s.talk > kEngagedAbove || s.listen > kEngagedAbove);
  const bool idle = acting > 0 && doing.moving == 0 && doing.playing == 0 && !speaking &&
                    !talking && props.find("breathe"_h) == nullptr &&
                    (s.chest >= 0 || s.spine >= 0);
  const u8 hands = restingHands(props, doing);

  // 3. Nothing to do: the pose as it is, or a copy with the hands at rest.
  const bool busy = engaged || (springs > 0 && s.springCount > 0) || squash > 0 || smear > 0 ||
                    hitHold > 0 || walkByLook > 0 || idle || s.idleLevel > kEngagedAbove;
  if (!busy) {
    s.lastTick = -1;
    if (hands == 0) return pose;
    s.out = pose;
    restHands(model, s.out, s, hands);
    return s.out;
  }

  // 4. The copy every later step works on.
  s.out = pose;
  Call call{space, e, model, s, s.out};
  call.placement = space.drawPlacement;
  const Num scale = length({call.placement.m[0], call.placement.m[3], call.placement.m[6]});
  call.scale = scale < 5 ? kOne : scale;
  call.acting = acting;
  call.springs = springs;

  // 5. Time, in scene ticks.
  // Ticks kept in 32 bits, their difference wrapping, so a scene that runs for years goes on.
  const i32 now = static_cast<i32>(space.tick);
  const i32 gap = wrapSub(now, s.lastTick);
  if (s.lastTick == -1 || gap > kMostGap || gap < 0) {
    startFresh(space, e, s, call.placement, idle);
    call.fresh = true;
  } else {
    call.advanced = gap;
    s.lastTick = now;
  }

  // 6. Speaking and listening.
  if (acting > 0) act(call, speech, otherHead);
  // 7. Standing idle.
  stand(call, idle);
  // 8. Walking.
  const Stride stride = walkLooks(call, doing, cartoon, walkByLook, squash, hipHeight);
  // 9. Loose parts.
  if (springs > 0 && s.springCount > 0) swing(call);
  // 10. Resting hands.
  restHands(model, s.out, s, hands);
  // 11. Squash and stretch.
  if (squash > 0) squashAndStretch(call, squash, hipHeight);
  // 12. Smears, and a hit hold in progress.
  if (smear > 0 || hitHold > 0) {
    if (const Pose* held = smearAndHold(call, smear, hitHold, hipHeight)) return *held;
  }
  // 13. The paper walk.
  paperWalk(call, doing, stride, paper, walkByLook, hipHeight);
  return s.out;
}

}  // namespace vk::craft
