// Standing and walking. An idle character breathes, its chest and shoulders rising, and shifts
// its weight from foot to foot now and then; a walking one in the cartoon look bobs, swings its
// arms and is kicked into a squash on each foot down. The memory moves on once per scene tick
// and every number comes from the state's own counter, so every screen draws the same motion.
#include <algorithm>

#include "engine/characters/craft_private.h"
#include "engine/characters/rng.h"
#include "engine/characters/walk.h"
#include "engine/core/model.h"
#include "engine/core/space.h"
#include "engine/physics/bones.h"
#include "engine/physics/joints_private.h"

namespace vk::craft {

namespace {

constexpr Num kQuietLevel = 41;  // 0.01: an idle level this low moves nothing
constexpr Num kIdleRate = 164;   // of the way to the idle level's goal, a tick
constexpr Num kShiftRate = 102;  // of the way to the weight shift's goal, a tick
constexpr Num kSwayRate = 1434;  // of the way to the walk sway's goal, a tick
constexpr u32 kBelow40 = 0x66600000u;
constexpr i32 kShiftTicks = 300;      // the least wait between two weight shifts
constexpr i32 kBreathTicks = 230;     // the shortest breath
constexpr i32 kBreathSpread = 50;     // breaths last 230 to 279 ticks by the id
constexpr Num kLeastWalkSpeed = 410;  // 0.1 m/s

// The weight shift's numbers: a call's first from the counter's seed, each further one an
// xorshift step on. The counter goes up once per shift, not per number.
Rng shiftNumbers(u32 counter) {
  Rng r;
  r.state = 7919u + counter * 0x9e3779b1u;
  if (r.state == 0) r.state = 0x9e3779b9u;
  return r;
}

Num toward(Num value, Num goal, Num rate) {
  return wrapAdd(value, mulNum(rate, wrapSub(goal, value)));
}

// One tick of the weight shift: a new goal when the wait runs out, then a step toward it.
void shiftTick(State& s, Rng& draw) {
  s.untilShift -= 1;
  if (s.untilShift <= 0) {
    Num side = 0;
    if (s.shiftGoal == 0) {
      side = kOne;
    } else if (draw.step() >= kBelow40) {
      side = s.shiftGoal > 0 ? -kOne : kOne;
    }
    s.shiftGoal = side == 0 ? 0 : mulNum(side, 2458 + mulNum(1638, draw.draw()));
    s.randomCounter += 1;
    s.untilShift = kShiftTicks + static_cast<i32>((i64{kShiftTicks} * draw.draw()) >> 12);
  }
  s.weightShift = toward(s.weightShift, s.shiftGoal, kShiftRate);
}

// A bone found, or the other one when it is absent.
int eitherBone(const Pose& pose, int first, int second) {
  return present(pose, first) ? first : second;
}

void turnIfPresent(const Model& model, Pose& pose, int bone, Quat q) {
  if (present(pose, bone)) turnAbout(model, pose, bone, q);
}

// 3 t^2 - 2 t^3 of a Num between 0 and 1.
Num smoothstep(Num t) {
  return mulNum(mulNum(t, t), wrapSub(3 * kOne, 2 * t));
}

}  // namespace

i32 breathTicks(u32 id) {
  return kBreathTicks + static_cast<i32>(id % kBreathSpread);
}

void stand(Call& call, bool idle) {
  State& s = call.state;
  for (i32 t = 0; t < call.advanced; ++t)
    s.idleLevel = toward(s.idleLevel, idle ? kOne : 0, kIdleRate);
  if (s.idleLevel <= kQuietLevel) return;

  if (call.advanced > 0) {
    Rng draw = shiftNumbers(s.randomCounter);
    for (i32 t = 0; t < call.advanced; ++t) shiftTick(s, draw);
  }

  const u32 id = call.entity.id;
  const i32 period = breathTicks(id);
  const i32 phase = static_cast<i32>((u64{id & 1023u} * 13 + call.space.tick) % u64(period));
  const Num breath = sin(static_cast<Angle>((i64{phase} * 65536) / period));
  const Num level = mulNum(s.idleLevel, call.acting);
  const Model& model = call.model;
  Pose& out = call.out;

  // The chest lifts as the breath comes in; the shoulders rise with it.
  const int chest = eitherBone(out, s.chest, s.spine);
  turnIfPresent(model, out, chest, aboutX(mulNum(mulNum(-4506, level), breath)));
  const Num shoulders = mulNum(mulNum(3686, level), wrapAdd(kOne, breath));
  for (int arm : s.upperArms) {
    if (!present(out, arm)) continue;
    turnAbout(model, out, arm, aboutZ(out.bones[arm].t.x >= 0 ? shoulders : -shoulders));
  }
  // The weight on one foot tips the body a little; the head stays nearly level.
  const int spine = eitherBone(out, s.spine, s.chest);
  turnIfPresent(model, out, spine, aboutZ(mulNum(mulNum(9830, level), s.weightShift)));
  turnIfPresent(model, out, s.head, aboutZ(mulNum(mulNum(-6554, level), s.weightShift)));
}

Stride walkLooks(Call& call, const Doing& doing, bool cartoon, Num walkByLook, Num squash,
                 Num hipHeight) {
  State& s = call.state;
  Stride stride;
  if (doing.walk == nullptr) {
    s.steppingLegs = 0;
    return stride;
  }
  const Walk& walk = *doing.walk;

  // Which legs are in the air; the first of them gives the side and how far its step has gone.
  u8 stepping = 0;
  int first = -1;
  const int legs = std::clamp(walk.legCount, 0, Walk::kMaxLegs);
  for (int i = 0; i < legs; ++i) {
    if (walk.legs[i].swinging != 1) continue;
    stepping = static_cast<u8>(stepping | (1u << i));
    if (first < 0) first = i;
  }
  Num progress = 0;
  bool rightSide = false;  // the swinging foot rests on the positive-x side
  if (first >= 0) {
    const Walk::Leg& leg = walk.legs[first];
    rightSide = leg.restFoot.x > 0;
    const i64 ticks = std::max(leg.swingTicks, 1);
    progress = static_cast<Num>(clamp64((i64{leg.swingTick} * kOne) / ticks, 0, kOne));
  }
  stride.footDown = !call.fresh && (s.steppingLegs & ~stepping) != 0;
  s.steppingLegs = stepping;

  if (doing.moving != 0) {
    const Num level = length({walk.velocity.x, 0, walk.velocity.z});
    const i64 ratio = divNum64(level, std::max(walk.walkSpeed, kLeastWalkSpeed));
    stride.ratio = static_cast<Num>(clamp64(ratio, 0, kNumMax));
  }
  if (!cartoon || walkByLook <= 0 || stride.ratio <= 0) return stride;
  const Num r = mulNum(std::min(stride.ratio, kOne), walkByLook);
  const Model& model = call.model;
  Pose& out = call.out;

  // Bob: down as each foot lands, up over the middle of the step.
  const Num hip = hipHeight > 0 ? hipHeight : kOne;
  const Num arc = sin(static_cast<Angle>((i64{progress} * 32768) >> 12));
  const i64 bob = (i64{wrapSub(mulNum(225, arc), 49)} * r >> 12) * hip >> 12;
  const Num lift = low32(divNum64(static_cast<Num>(clamp64(bob, -kNumMax, kNumMax)), call.scale));
  const int body = eitherBone(out, s.spine, s.chest);
  if (present(out, body) && lift != 0) joints::moveBone(model, out, body, {0, lift, 0});

  // Sway, from side to side with the swinging leg, and the arms swung with it.
  if (first >= 0) {
    const Num goal = wrapSub(2 * smoothstep(progress), kOne);
    s.swayGoal = rightSide ? -goal : goal;
  }
  for (i32 t = 0; t < call.advanced; ++t) s.sway = toward(s.sway, s.swayGoal, kSwayRate);
  const Num swing = mulNum(mulNum(22 * kOne, r), s.sway);
  turnIfPresent(model, out, s.upperArms[0], aboutX(-swing));
  turnIfPresent(model, out, s.upperArms[1], aboutX(swing));

  // Each foot down kicks the body into a squash.
  if (stride.footDown && squash > 0) {
    s.squashSpeed = wrapSub(s.squashSpeed, mulNum(mulNum(205, r), squash));
    s.squashAxis = {0, kOne, 0};
  }
  return stride;
}

}  // namespace vk::craft

namespace vk::craft {

namespace {

constexpr Num kSquashLeast = -1638;  // -0.4
constexpr Num kSquashMost = 1843;    // 0.45
constexpr i32 kHoldRest = 30;        // ticks after a hold before the next can start
constexpr i32 kPopTicks = 4;

// The scaling by `along` in the unit direction `a` and by `across` square to it, about `pivot`.
Mat34 stretchAbout(Vec3 a, Num along, Num across, Vec3 pivot) {
  Mat34 m;
  const Num v[3] = {a.x, a.y, a.z};
  const Num more = wrapSub(along, across);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      m.m[r * 3 + c] = wrapAdd(r == c ? across : 0, mulNum(more, mulNum(v[r], v[c])));
  m.t = wrapSub(pivot, rotate(m, pivot));
  return m;
}

Num speedOf(Vec3 perTick) {
  return static_cast<Num>(clamp64(i64{length(perTick)} * 60, 0, kNumMax));
}

}  // namespace

void squashAndStretch(Call& call, Num squash, Num hipHeight) {
  State& s = call.state;
  const Vec3 at = call.placement.t;
  if (call.advanced > 0) {
    const Vec3 moved = wrapSub(at, s.squashAt);
    Vec3 before = s.squashAt;
    for (i32 k = 1; k <= call.advanced; ++k) {
      const Vec3 share = {low32(i64{moved.x} * k / call.advanced),
                          low32(i64{moved.y} * k / call.advanced),
                          low32(i64{moved.z} * k / call.advanced)};
      const Vec3 now = wrapAdd(s.squashAt, share);
      const Vec3 v = wrapSub(now, before);
      before = now;
      // Landing: falling faster than 2 m/s, then no longer falling.
      if (s.squashVelocity.y < -136 && v.y >= -27) {
        s.squashAxis = {0, kOne, 0};
        const i64 fall = -i64{s.squashVelocity.y} * 60;
        s.squashSpeed =
            wrapSub(s.squashSpeed, static_cast<Num>(std::min<i64>((fall * 287) >> 12, 1638)));
      }
      s.squashVelocity = v;
      Num target = 0;
      if (length(v) >= 69) {
        const i64 fast = clamp64((i64{speedOf(v)} - 3 * kOne) * 123 >> 12, 0, 492);
        const i64 rise = v.y < 0 ? -i64{v.y} : i64{v.y};
        const i64 up = clamp64((rise * 60 - 3277) * 328 >> 12, 0, 1229);
        target = static_cast<Num>(std::max(fast, up));
        if (target > 41 && s.squash >= 0)
          s.squashAxis = unitOr(
              wrapAdd(joints::scaled(s.squashAxis, 2867), joints::scaled(normalize(v), 1229)),
              s.squashAxis);
      }
      s.squashSpeed = mulNum(wrapAdd(s.squashSpeed, mulNum(901, wrapSub(target, s.squash))), 3031);
      s.squash = std::clamp(wrapAdd(s.squash, s.squashSpeed), kSquashLeast, kSquashMost);
    }
  }
  s.squashAt = at;

  const Num amount = mulNum(s.squash, squash);
  if (amount >= -12 && amount <= 12) return;
  const Vec3 a = unitOr(backTurned(call.placement, s.squashAxis), {0, kOne, 0});
  const Num along = wrapAdd(kOne, amount);
  const Num across = divNum(kOne, sqrt(along));
  const Num upright = a.y < 0 ? -a.y : a.y;
  const Vec3 pivot = {0, mulNum(hipHeight, wrapSub(kOne, upright)), 0};
  const Mat34 m = stretchAbout(a, along, across, pivot);
  for (int b = 0; b < call.out.count && b < kMaxBones; ++b)
    call.out.bones[b] = m * call.out.bones[b];
}

const Pose* smearAndHold(Call& call, Num smear, i32 hitHold, Num hipHeight) {
  State& s = call.state;
  Pose& out = call.out;
  const Num k = hipHeight > 0 ? divNum(hipHeight, 3686) : kOne;
  const i64 threshold = 4 * i64{k};
  const bool moving = call.advanced > 0 && !call.fresh;
  const int count = std::min<int>(out.count, kMaxBones);

  // Each bone's speed against the root's, in m/s.
  Num speeds[kMaxBones] = {};
  Vec3 relative[kMaxBones];
  Num fastest = 0;
  Vec3 root;
  for (int b = 0; b < count; ++b) {
    const Vec3 world = apply(call.placement, out.bones[b].t);
    if (moving) {
      const Vec3 d = wrapSub(world, s.boneAt[b]);
      const Vec3 v = {d.x / call.advanced, d.y / call.advanced, d.z / call.advanced};
      if (b == 0) root = v;
      relative[b] = wrapSub(v, root);
      speeds[b] = std::min(speedOf(relative[b]), speedOf(v));
      fastest = std::max(fastest, speeds[b]);
    }
    s.boneAt[b] = world;
  }

  if (smear > 0 && moving) {
    for (int b = 0; b < count; ++b) {
      if (!present(out, b) || speeds[b] <= threshold) continue;
      const Vec3 d = unitOr(backTurned(call.placement, relative[b]), {0, 0, kOne});
      const i64 base = std::min<i64>((i64{speeds[b]} - threshold) * 82 >> 12, 819);
      const i64 amount = ((base * smear) >> 12) * k >> 12;
      const i64 reach = i64{k} * 655 >> 12;  // 0.16 k
      const Num grow =
          static_cast<Num>(clamp64(kOne + amount * kOne / std::max<i64>(reach, 1), 0, kNumMax));
      const Num ahead = divNum(static_cast<Num>(i64{k} * 328 >> 12), call.scale);
      const Vec3 pivot = wrapAdd(out.bones[b].t, joints::scaled(d, ahead));
      out.bones[b] = stretchAbout(d, grow, kOne, pivot) * out.bones[b];
    }
  }

  if (hitHold > 0 && moving) {
    s.hitHoldCooldown = std::max(0, s.hitHoldCooldown - call.advanced);
    const bool stopped =
        s.fastest > ((i64{6554} * threshold) >> 12) && fastest < mulNum(1434, s.fastest);
    const bool landed = s.squashSpeed < -492 && s.squash < -205;
    if (s.hitHoldLeft == 0 && s.hitHoldCooldown == 0 && (stopped || landed)) {
      s.hitHoldLeft = hitHold;
      s.hitHoldCooldown = hitHold + kHoldRest;
      s.heldPose = out;
    }
  }
  s.fastest = moving ? fastest : 0;
  if (s.hitHoldLeft > 0) {
    s.hitHoldLeft = std::max(0, s.hitHoldLeft - call.advanced);
    return &s.heldPose;
  }
  return nullptr;
}

void paperWalk(Call& call, const Doing& doing, Stride stride, bool paper, Num walkByLook,
               Num hipHeight) {
  State& s = call.state;
  Pose& out = call.out;
  if (!(walkByLook > 0 && doing.moving != 0 && stride.ratio > 0 && paper)) {
    s.paperHeld = 0;
    s.paperLeft = 0;
    return;
  }
  if (s.paperHeld == 0 || stride.footDown) {
    s.paperPose = out;
    s.paperHeld = 1;
    s.paperLeft = kPopTicks;
  } else {
    out = s.paperPose;
    if (s.paperLeft == 0) return;
  }
  s.paperLeft = std::max(0, s.paperLeft - call.advanced);
  const Num hip = hipHeight > 0 ? hipHeight : kOne;
  const Num pop = divNum(mulNum(mulNum(102, walkByLook), hip), call.scale);
  for (int b = 0; b < out.count && b < kMaxBones; ++b)
    out.bones[b].t.y = wrapAdd(out.bones[b].t.y, pop);
}

}  // namespace vk::craft
