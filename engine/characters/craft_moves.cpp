// Standing and walking. An idle character breathes, its chest and shoulders rising, and shifts
// its weight from foot to foot now and then; a walking one in the cartoon look bobs, swings its
// arms and is kicked into a squash on each foot down. The memory moves on once per scene tick
// and every number comes from the state's own counter, so every screen draws the same motion.
#include <algorithm>

#include "engine/characters/craft_private.h"
#include "engine/characters/walk.h"
#include "engine/core/model.h"
#include "engine/core/space.h"
#include "engine/physics/bones.h"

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
struct Shifts {
  u32 x;
  explicit Shifts(u32 counter) {
    x = 7919u + counter * 0x9e3779b1u;
    if (x == 0) x = 0x9e3779b9u;
  }
  u32 next() {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
  }
  Num spread() { return static_cast<Num>(next() >> 20); }
};

Num toward(Num value, Num goal, Num rate) {
  return wrapAdd(value, mulNum(rate, wrapSub(goal, value)));
}

// One tick of the weight shift: a new goal when the wait runs out, then a step toward it.
void shiftTick(State& s, Shifts& draw) {
  s.untilShift -= 1;
  if (s.untilShift <= 0) {
    Num side = 0;
    if (s.shiftGoal == 0) {
      side = kOne;
    } else if (draw.next() >= kBelow40) {
      side = s.shiftGoal > 0 ? -kOne : kOne;
    }
    s.shiftGoal = side == 0 ? 0 : mulNum(side, 2458 + mulNum(1638, draw.spread()));
    s.randomCounter += 1;
    s.untilShift = kShiftTicks + static_cast<i32>((i64{kShiftTicks} * draw.spread()) >> 12);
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
    Shifts draw(s.randomCounter);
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
