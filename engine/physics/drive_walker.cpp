// A walking machine: moved kinematically rather than pushed. Its legs step in two
// alternating groups onto the ground ahead of where the body will be, the body rides at a
// height over its feet and leans with the ground under them, entity legs bend by two-bone
// reach and bone legs are handed a "reach", and a torso turns with the right stick.
#include "engine/characters/walk.h"
#include "engine/core/hash.h"
#include "engine/core/space.h"
#include "engine/physics/drive_private.h"

namespace vk::drive {

using namespace literals;

namespace {

constexpr Num kCrouch = 3932;          // the body rides at 0.96 of its standing height
constexpr Num kAheadOf = 205;          // a leg 0.05 m further forward is ahead of another
constexpr Num kProbeBeyond = 2458;     // look 0.6 m past the front feet and half a stride
constexpr Num kStepUp = 4915;          // 1.2 step heights is the most it climbs
constexpr Num kProbeClearance = 6144;  // 1.5 standing heights of room
constexpr Num kBoostPace = 3072;       // boosting walks at 0.75 x boostBy
constexpr Num kStrideTime = 2458;      // a step takes at most 0.6 of a stride's travel
constexpr Num kLeastSpeed = 42;
constexpr Num kShortestStep = 492;  // 0.12 s
constexpr Num kStillNeed = 246;     // 0.06 m off its target and a foot steps
constexpr Num kWalkingNeed = 1229;  // walking, 0.3 of the stride
constexpr Num kMoving = 205;
constexpr Num kTurning = 2 * kOne;
constexpr Num kStepStart = 8;
constexpr Num kSway = 246;
constexpr Num kDip = 123, kMostDip = 246;
constexpr Num kRise = 680;       // a sixth of the way up or down a tick
constexpr Num kLegShare = 4034;  // 0.985 of the hip-to-foot length
constexpr Num kShortestLeg = 205;
constexpr Num kHalfSlope = 117350;  // 28.65: half a slope's rise over run, in degrees
constexpr Num kLeastSpan = 2048;
constexpr Num kMostPitch = 12 * kOne, kMostRoll = 10 * kOne;
constexpr Num kDriveWalkerSettle = 272;
constexpr Num kRock = 20;
constexpr Num kTorsoRate = 6144;  // 1.5 x turnRate
constexpr Num kShortBone = 41;
constexpr Vec3 kDownBone = {0, -2048, 0};

struct Leg {
  Entity* e = nullptr;
  Entity* knee = nullptr;
  Entity* foot = nullptr;
  bool bone = false;
  Vec3 homeV, root;
  u8 group = 0;
  bool right = false;  // on the +x side
  Vec3 at;             // the foot, world
  Vec3 from;           // where its step began, world
  Num stepping = 0;
  Vec3 target;
};

// The first live child, a "group" preferred over others.
Entity* childOf(Space& scene, u32 id) {
  Entity* first = nullptr;
  for (i32 i = 0; i < scene.count; ++i) {
    Entity& e = scene.slots[i];
    if (e.live == 0 || e.parent != id) continue;
    if (e.kind == "group"_h) return &e;
    if (first == nullptr) first = &e;
  }
  return first;
}

Num average(i64 sum, int n) {
  return n > 0 ? divNum(within64(sum), wrapMul(n, kOne)) : 0;
}

Vec3 along(Num s, Num c, Num by) {
  return {mulNum(s, by), 0, mulNum(c, by)};
}

Num level(Vec3 a, Vec3 b) {
  return length({wrapSub(a.x, b.x), 0, wrapSub(a.z, b.z)});
}

void writeVec(Space& scene, Entity& e, u32 key, Vec3 v) {
  const Num values[3] = {v.x, v.y, v.z};
  write(scene, e, key, values, 3);
}

void writeQuat(Space& scene, Entity& e, u32 key, Quat q) {
  const Num values[4] = {q.x, q.y, q.z, q.w};
  write(scene, e, key, values, 4);
}

// Where the leg's foot rests in the walker's terms, from its rest pose.
Vec3 restHome(Space& scene, const Leg& leg, const Mat34& inside, u32 walker) {
  const Entity& e = *leg.e;
  if (leg.bone && e.props.find("at"_h) != nullptr) {
    const Vec3 at = e.props.vec3("at"_h, {});
    if (e.parent == walker) return at;
    const Entity* parent = scene.find(e.parent);
    Mat34 up;
    if (parent == nullptr || !inVehicle(scene, *parent, walker, up)) return at;
    return apply(up, at);
  }
  Vec3 home = inside.t;
  if (leg.knee != nullptr) {
    const TraceKind trace(leg.knee->kind);
    home = wrapAdd(home, leg.knee->props.vec3("at"_h, {}));
  }
  if (leg.foot != nullptr) {
    const TraceKind trace(leg.foot->kind);
    home = wrapAdd(home, leg.foot->props.vec3("at"_h, {}));
  }
  return home;
}

int gatherLegs(Space& scene, Frame& f, Leg* legs) {
  const u32 walker = f.vehicle->id;
  const Quat unturn = yaw(toAngle(wrapNeg(f.tuning.forwardYaw)));
  int n = 0;
  for (int i = 0; i < f.partCount && n < Walk::kMaxLegs; ++i) {
    if (f.parts[i].role != kLeg) continue;
    Entity& e = scene.slots[f.parts[i].index];
    Mat34 inside;
    if (!inVehicle(scene, e, walker, inside)) continue;
    Leg& leg = legs[n++];
    leg.e = &e;
    leg.bone = e.kind == "bone"_h;
    if (!leg.bone) {
      leg.knee = childOf(scene, e.id);
      leg.foot = leg.knee != nullptr ? childOf(scene, leg.knee->id) : nullptr;
    }
    const TraceKind trace(e.kind);
    Vec3 home;
    if (e.props.count("home"_h) >= 3) {
      home = e.props.vec3("home"_h, {});
    } else {
      home = restHome(scene, leg, inside, walker);
      writeVec(scene, e, "home"_h, home);
    }
    leg.homeV = turned(unturn, home);
    leg.root = leg.bone ? leg.homeV : turned(unturn, inside.t);
    leg.right = leg.homeV.x > 0;
  }
  // Neighbours on one side alternate, and the sides are opposite: a diagonal gait.
  for (int i = 0; i < n; ++i) {
    int ahead = 0;
    for (int j = 0; j < n; ++j) {
      if (legs[j].right == legs[i].right &&
          static_cast<i64>(legs[j].homeV.z) - legs[i].homeV.z > kAheadOf)
        ++ahead;
    }
    legs[i].group = static_cast<u8>(((ahead & 1) != 0) != legs[i].right ? 1 : 0);
  }
  return n;
}

// An entity leg bent so its foot reaches F (in the walker's terms), its sole kept level.
void bend(Space& scene, const Frame& f, const Leg& leg, Vec3 F, Quat q2, Quat qLevel) {
  Entity& e = *leg.e;
  Vec3 hip, a, b = kDownBone;
  {
    const TraceKind trace(e.kind);
    hip = e.props.vec3("at"_h, {});
  }
  {
    const TraceKind trace(leg.knee->kind);
    a = leg.knee->props.vec3("at"_h, kDownBone);
  }
  if (leg.foot != nullptr) {
    const TraceKind trace(leg.foot->kind);
    b = leg.foot->props.vec3("at"_h, kDownBone);
  }
  const Num l1 = length(a);
  const Num l2 = leg.foot != nullptr ? length(b) : 0;
  const Vec3 d = wrapSub(F, hip);
  const Num distance = length(d);
  if (l1 < kShortBone || distance < kShortBone) return;
  const bool withFoot = l2 > kShortBone - 1;
  Vec3 K;
  if (withFoot) {
    const Vec3 u = {divNum(d.x, distance), divNum(d.y, distance), divNum(d.z, distance)};
    Num reached = 0;
    K = kneeOf(hip, u, distance, l1, l2, f.tuning.kneeWay, reached);
  } else {
    K = wrapAdd(hip, times(normalize(d), l1));
  }
  const Quat legTurn = drive::onto(normalize(a), normalize(wrapSub(K, hip)));
  {
    const TraceKind trace(e.kind);
    writeQuat(scene, e, "rotation"_h, legTurn);
  }
  if (!withFoot) return;
  const Vec3 shin = turned(conjugate(legTurn), wrapSub(F, K));
  if (length(shin) < kShortBone) return;
  const Quat kneeTurn = drive::onto(normalize(b), normalize(shin));
  {
    const TraceKind trace(leg.knee->kind);
    writeQuat(scene, *leg.knee, "rotation"_h, kneeTurn);
  }
  const Quat sole = unit(conjugate(q2 * legTurn * kneeTurn) * qLevel);
  const TraceKind trace(leg.foot->kind);
  writeQuat(scene, *leg.foot, "rotation"_h, sole);
}

void turnTorso(Space& scene, const Frame& f) {
  if (!f.played || f.partCount == 0) return;
  const Num rate = wrapNeg(mulNum(mulNum(f.c.torso, f.tuning.turnRate), kTorsoRate));
  for (int i = 0; i < f.partCount; ++i) {
    if (f.parts[i].role != kTorso) continue;
    Entity& part = scene.slots[f.parts[i].index];
    const TraceKind trace(part.kind);
    const Props& props = part.props;
    if (props.find("aim"_h) != nullptr) continue;
    Num angle = wrapAdd(props.at("jointAt"_h, 0, 0), mulNum(rate, kTick));
    if (props.count("limits"_h) >= 2) {
      const Num x = props.at("limits"_h, 0, 0), y = props.at("limits"_h, 1, 0);
      angle = x < y ? within(angle, x, y) : within(angle, y, x);
    }
    if (props.find("motor"_h) != nullptr) {
      write(scene, part, "goal"_h, &angle, 1);
      continue;
    }
    angle = wrapDegrees(angle);
    write(scene, part, "jointAt"_h, &angle, 1);
    write(scene, part, "jointSpeed"_h, &rate, 1);
  }
}

}  // namespace

void walk(Space& scene, Frame& f) {
  const Tuning& t = f.tuning;
  const Controls& c = f.c;
  const u32 self = f.vehicle->id;
  Leg legs[Walk::kMaxLegs];
  const int n = gatherLegs(scene, f, legs);

  i64 homeY = 0;
  Num reachZ = 0, reachX = 0;
  for (int i = 0; i < n; ++i) {
    homeY += legs[i].homeV.y;
    if (magnitude(legs[i].homeV.z) > reachZ) reachZ = magnitude(legs[i].homeV.z);
    if (magnitude(legs[i].homeV.x) > reachX) reachX = magnitude(legs[i].homeV.x);
  }
  const Num standH = wrapNeg(average(homeY, n));
  const Num bodyH = mulNum(standH, kCrouch);
  const Num feetY = wrapSub(f.p.y, bodyH);
  const Num stepUp = mulNum(kStepUp, t.stepHeight);

  // 1. Speed and turning.
  const Num s0 = sin(toAngle(f.yaw)), c0 = cos(toAngle(f.yaw));
  Num vF = wrapAdd(mulNum(f.v.x, s0), mulNum(f.v.z, c0));
  Num want = mulNum(t.topSpeed, c.throttle);
  if (c.boost != 0) want = mulNum(want, mulNum(kBoostPace, t.boostBy));
  const Num accel = mulNum(t.power, kTick);
  vF = wrapAdd(vF, within(wrapSub(want, vF), wrapNeg(accel), accel));
  const Num turnTo = wrapNeg(mulNum(c.steer, t.turnRate));
  const Num turnStep = mulNum(within64(2 * i64{t.turnRate}), kTick);
  f.w.y = wrapAdd(f.w.y, within(wrapSub(turnTo, f.w.y), wrapNeg(turnStep), turnStep));

  // 2. Looking ahead for a wall, a step too high or a body in the way.
  if (vF != 0) {
    Num probe = wrapAdd(wrapAdd(reachZ, t.stride >> 1), kProbeBeyond);
    if (vF < 0) probe = wrapNeg(probe);
    probe = wrapAdd(probe, mulNum(vF, kTick));
    const Vec3 P = wrapAdd(Vec3{f.p.x, feetY, f.p.z}, along(s0, c0, probe));
    const Num room = mulNum(kProbeClearance, standH);
    bool blocked = false;
    const Num ground =
        scene.groundAt(P, stepUp, &blocked, room > kOne ? room : kOne, nullptr, nullptr, self);
    const bool tooHigh = static_cast<i64>(ground) - feetY > stepUp;
    if (blocked || tooHigh ||
        scene.bumps(self, f.p, {P.x, f.p.y, P.z}, t.footprintWidth >> 1, nullptr)) {
      vF = 0;
    }
  }

  // 3. Moving.
  f.v = along(s0, c0, vF);
  f.yaw = wrapDegrees(wrapAdd(f.yaw, mulNum(f.w.y, kTick)));
  f.p.x = wrapAdd(f.p.x, mulNum(f.v.x, kTick));
  f.p.z = wrapAdd(f.p.z, mulNum(f.v.z, kTick));
  const Num s1 = sin(toAngle(f.yaw)), c1 = cos(toAngle(f.yaw));
  const Quat heading = yaw(toAngle(f.yaw));

  // 4. Step time.
  Num ts = t.stepTime;
  if (magnitude(vF) >= kLeastSpeed) {
    const Num quick = divNum(mulNum(kStrideTime, t.stride), magnitude(vF));
    if (quick < ts) ts = quick;
  }
  const Num tsq = ts > kShortestStep ? ts : kShortestStep;

  // 5 and 6. Targets half a step ahead, and how far each group's feet are from theirs.
  const Vec3 bodyMid = wrapAdd(f.p, along(s1, c1, mulNum(vF, tsq >> 1)));
  const Quat yawMid = yaw(toAngle(wrapAdd(f.yaw, mulNum(f.w.y, tsq >> 1))));
  Num need[2] = {0, 0};
  bool busy[2] = {false, false};
  for (int i = 0; i < n; ++i) {
    Leg& leg = legs[i];
    Vec3 T = wrapAdd(bodyMid, turned(yawMid, leg.homeV));
    T.y = scene.groundAt({T.x, wrapAdd(feetY, t.stepHeight), T.z}, t.stepHeight >> 1, nullptr, kOne,
                         nullptr, nullptr, self);
    leg.target = T;
    const TraceKind trace(leg.e->kind);
    const Props& props = leg.e->props;
    if (props.count("foot"_h) >= 3) {
      leg.at = props.vec3("foot"_h, {});
    } else {
      leg.at = wrapAdd(f.p, turned(heading, leg.homeV));
      leg.at.y = T.y;
    }
    leg.from = props.vec3("stepFrom"_h, leg.at);
    leg.stepping = props.num("stepping"_h, 0);
    if (leg.stepping > 0) busy[leg.group] = true;
    const Num d = wrapAdd(level(leg.at, T), magnitude(wrapSub(T.y, leg.at.y)) >> 1);
    if (d > need[leg.group]) need[leg.group] = d;
  }

  // 7. Starting a step.
  if (!busy[0] && !busy[1]) {
    const bool going = magnitude(vF) >= kMoving || magnitude(f.w.y) >= kTurning;
    const Num threshold = going ? mulNum(kWalkingNeed, t.stride) : kStillNeed;
    const u8 group = need[1] > need[0] ? 1 : 0;
    if (need[group] > threshold) {
      for (int i = 0; i < n; ++i) {
        Leg& leg = legs[i];
        if (leg.group != group) continue;
        leg.from = leg.at;
        leg.stepping = kStepStart;
        const TraceKind trace(leg.e->kind);
        writeVec(scene, *leg.e, "stepFrom"_h, leg.from);
      }
    }
  }

  // 8 and 9. Swinging, the writes, and the heights the body rides on.
  Num sway = 0, bob = 0;
  i64 all = 0, front = 0, back = 0, right = 0, left = 0;
  int fronts = 0, backs = 0, rights = 0, lefts = 0;
  const Num stepBy = divNum(kTick, tsq);
  for (int i = 0; i < n; ++i) {
    Leg& leg = legs[i];
    const Vec3 T = leg.target;
    if (leg.stepping > 0) {
      // In 64 bits: a "stepping" a scene set near the largest Num must end the step, not
      // wrap to a negative progress.
      const i64 next = i64{leg.stepping} + stepBy;
      Num s = next > kOne ? kOne : static_cast<Num>(next);
      const Num lift = wrapAdd(T.y > leg.from.y ? wrapSub(T.y, leg.from.y) : 0, t.stepHeight);
      const i64 smooth = (((static_cast<i64>(s) * s) >> 12) * (3 * kOne - 2 * i64{s})) >> 12;
      const Num e = static_cast<Num>(smooth);
      const Num arc = sin(s << 3);
      leg.at = {
          wrapAdd(leg.from.x, mulNum(wrapSub(T.x, leg.from.x), e)),
          wrapAdd(wrapAdd(leg.from.y, mulNum(wrapSub(T.y, leg.from.y), e)), mulNum(lift, arc)),
          wrapAdd(leg.from.z, mulNum(wrapSub(T.z, leg.from.z), e))};
      if (s >= kOne) {
        leg.at = T;
        s = 0;
      }
      leg.stepping = s;
      const Num rock = mulNum(arc, kSway);
      sway = leg.right ? wrapSub(sway, rock) : wrapAdd(sway, rock);
      if (arc > bob) bob = arc;
    }
    {
      const TraceKind trace(leg.e->kind);
      writeVec(scene, *leg.e, "foot"_h, leg.at);
      write(scene, *leg.e, "stepping"_h, &leg.stepping, 1);
    }
    const Num h = leg.stepping > 0 ? T.y : leg.at.y;
    all += h;
    if (leg.homeV.z > 0) {
      front += h;
      ++fronts;
    } else {
      back += h;
      ++backs;
    }
    if (leg.right) {
      right += h;
      ++rights;
    } else {
      left += h;
      ++lefts;
    }
  }

  // 10. The body's height over its feet, dipping a little mid-step.
  Num under = 0;
  if (n > 0) {
    under = average(all, n);
  } else {
    under = scene.groundAt({f.p.x, feetY, f.p.z}, stepUp, nullptr, kOne, nullptr, nullptr, self);
  }
  const Num dip = mulNum(standH, kDip);
  const Num ride = wrapSub(wrapAdd(under, bodyH), mulNum(bob, dip < kMostDip ? dip : kMostDip));
  f.p.y = wrapAdd(f.p.y, mulNum(wrapSub(ride, f.p.y), kRise));

  // 11. Never above where a leg still reaches its foot.
  for (int i = 0; i < n; ++i) {
    const Leg& leg = legs[i];
    const Num L = mulNum(kLegShare, length(wrapSub(leg.homeV, leg.root)));
    if (L < kShortestLeg) continue;
    const Vec3 H = wrapAdd(f.p, turned(heading, leg.root));
    const Vec3 F = leg.stepping > 0 ? leg.target : leg.at;
    const Num across = level(H, F);
    const Num rise = sqrt(within64(static_cast<i64>(squared(L)) - squared(across)));
    const Num most = wrapAdd(wrapSub(F.y, leg.root.y), rise);
    if (f.p.y > most) f.p.y = most;
  }

  // 12. Leaning with the ground under the feet, rocking with each step.
  Num pitchTo = 0, rollTo = 0;
  if (fronts > 0 && backs > 0) {
    const Num span = within64(2 * i64{reachZ} > kLeastSpan ? 2 * i64{reachZ} : kLeastSpan);
    const Num slope = divNum(wrapSub(average(back, backs), average(front, fronts)), span);
    pitchTo = within(mulNum(slope, kHalfSlope), -kMostPitch, kMostPitch);
  }
  if (rights > 0 && lefts > 0) {
    const Num span = within64(2 * i64{reachX} > kLeastSpan ? 2 * i64{reachX} : kLeastSpan);
    const Num slope = divNum(wrapSub(average(right, rights), average(left, lefts)), span);
    rollTo = within(mulNum(slope, kHalfSlope), -kMostRoll, kMostRoll);
  }
  f.pitch = wrapAdd(f.pitch, mulNum(wrapSub(pitchTo, f.pitch), kDriveWalkerSettle));
  f.roll = wrapAdd(
      f.roll, mulNum(wrapSub(wrapAdd(rollTo, wrapMul(kRock, sway)), f.roll), kDriveWalkerSettle));

  // 13. The pose.
  f.q = attitudeQuat(f.yaw, f.pitch, f.roll);
  const Quat unturn = yaw(toAngle(wrapNeg(t.forwardYaw)));
  const Quat q2 = unit(f.q * unturn);
  const Mat34 toWalker = inverse(compose(q2, f.p));
  const Quat qLevel = unit(heading * unturn);

  // 14. The legs.
  for (int i = 0; i < n; ++i) {
    const Leg& leg = legs[i];
    Entity& e = *leg.e;
    if (leg.bone) {
      const TraceKind trace(e.kind);
      writeVec(scene, e, "reach"_h, leg.at);
    } else if (leg.knee == nullptr) {
      const TraceKind trace(e.kind);
      writeVec(scene, e, "at"_h, apply(toWalker, leg.at));
      writeQuat(scene, e, "rotation"_h, unit(conjugate(q2) * qLevel));
    } else {
      bend(scene, f, leg, apply(toWalker, leg.at), q2, qLevel);
    }
  }

  // 15.
  turnTorso(scene, f);

  // 16. What the final writes take: level motion, the new yaw rate only.
  f.v.y = 0;
}

}  // namespace vk::drive
