// The tactical mover: a body 1.829 m tall (0.914 m crouched) that accelerates and stops
// quickly on the ground, strafes in the air under a small speed cap with a large
// acceleration, jumps to a fixed height with a fatigue that lowers jumps in quick succession,
// crouches over 24 ticks on the ground and at once in the air. It meets the world only
// through ground queries and the round bodies of the tick before; a blocked move tries
// directions near the wanted one and keeps the longest that is free.
#include <iterator>

#include "engine/core/hash.h"
#include "engine/core/space.h"
#include "engine/physics/carriers.h"
#include "engine/physics/player.h"
#include "engine/physics/player_private.h"

namespace vk::player {

namespace tac {
constexpr Num kTall = 7492;        // 1.829 m
constexpr Num kTallDucked = 3744;  // 0.914 m
}  // namespace tac

namespace {

using namespace literals;

constexpr Num kPlayerTacticalTick = 68;
constexpr Num kPlayerTacticalRadius = 1663;  // 0.406 m
constexpr Num kCorner = 997;                 // the room test's corner probes
constexpr Num kStep = 1872;                  // 0.457 m up and down; half the crouch
constexpr Num kAirReach = 205;
constexpr Num kPlayerTacticalClimb = 82;
constexpr Num kStopSpeed = 7803;  // 1.905 m/s
constexpr Num kFriction = 4;
constexpr Num kGroundAccel = 340;  // 5 a second, a tick
constexpr Num kAirAccel = 680;     // 10 a second, a tick
constexpr Num kAirCap = 3121;      // 0.762 m/s
constexpr Num kPlayerTacticalGravity = 1381;
constexpr Num kJumpG = 166462;
constexpr Num kWalkShare = 2130;
constexpr Num kCrouchShare = 1364;
constexpr Num kHopCap = 4915;  // of moveSpeed
constexpr Num kHopKeep = 3277;
constexpr Num kDuckStep = 170;
constexpr Num kFatigue = 13;
constexpr u8 kStamina = 79;
constexpr Num kPlayerTacticalSlideTick = 204;
// The slide's turns off the wanted direction: 15, 30, 45, 60 and 75 degrees.
constexpr Angle kTurns[] = {2730, 5461, 8191, 10922, 13653};

Num dot(Vec3 a, Vec3 b) {
  return wrapAdd(wrapAdd(mulNum(a.x, b.x), mulNum(a.y, b.y)), mulNum(a.z, b.z));
}

Vec3 playerTacticalScaled(Vec3 v, Num k) {
  return {mulNum(v.x, k), mulNum(v.y, k), mulNum(v.z, k)};
}

Num signed1663(Num d) {
  return d > 0 ? kPlayerTacticalRadius : wrapNeg(kPlayerTacticalRadius);
}

struct Tactical {
  Space& scene;
  u32 id;
  Num steepest;
  Num stepHeight = kStep;
  Num hull = tac::kTall;

  // Whether a hull of `height` standing at p has room: nothing solid reaching into it above
  // the step, at its middle and four corners.
  bool room(Vec3 p, Num height) const {
    const Num y = wrapAdd(p.y, kStep);
    const Num clearance = wrapSub(height, kStep);
    const Vec3 probes[5] = {{p.x, y, p.z},
                            {wrapAdd(p.x, kCorner), y, wrapAdd(p.z, kCorner)},
                            {wrapSub(p.x, kCorner), y, wrapAdd(p.z, kCorner)},
                            {wrapAdd(p.x, kCorner), y, wrapSub(p.z, kCorner)},
                            {wrapSub(p.x, kCorner), y, wrapSub(p.z, kCorner)}};
    for (const Vec3& q : probes) {
      bool blocked = false;
      scene.groundAt(q, kAirReach, &blocked, clearance, nullptr, nullptr, id);
      if (blocked) return false;
    }
    return true;
  }

  bool wall(Vec3 probe, Num fromY) const {
    bool blocked = false;
    Vec3 n{0, kOne, 0};
    const Num h = scene.groundAt(probe, stepHeight, &blocked, hull, &n, nullptr, id);
    return blocked || (steepest > 0 && h > wrapAdd(fromY, kPlayerTacticalClimb) && n.y < steepest);
  }

  // Whether the level move from f to t meets a wall, a slope too steep or a body.
  bool blocked(Vec3 f, Vec3 t) const {
    if (t.x == f.x && t.z == f.z) return false;
    const Vec3 u = normalize({wrapMul(wrapSub(t.x, f.x), 256), 0, wrapMul(wrapSub(t.z, f.z), 256)});
    if (wall({wrapAdd(t.x, mulNum(u.x, kPlayerTacticalRadius)), f.y,
              wrapAdd(t.z, mulNum(u.z, kPlayerTacticalRadius))},
             f.y)) {
      return true;
    }
    if (t.x != f.x && wall({wrapAdd(t.x, signed1663(wrapSub(t.x, f.x))), f.y, t.z}, f.y)) {
      return true;
    }
    if (t.z != f.z && wall({t.x, f.y, wrapAdd(t.z, signed1663(wrapSub(t.z, f.z)))}, f.y)) {
      return true;
    }
    return scene.bumps(id, f, t, kPlayerTacticalRadius, nullptr);
  }
};

struct Candidate {
  Vec3 direction;
  Num length = 0;
};

// The move q from p when the straight move is blocked: along each axis, then turned 15 to
// 75 degrees either way, longest first; the first free one is taken. False when none is.
bool slideAlong(const Tactical& t, Vec3& p, Vec3& v, Vec3 q) {
  Candidate c[2 + 2 * std::size(kTurns)];
  int n = 0;
  if (q.x != 0) c[n++] = {{q.x > 0 ? kOne : -kOne, 0, 0}, q.x > 0 ? q.x : wrapNeg(q.x)};
  if (q.z != 0) c[n++] = {{0, 0, q.z > 0 ? kOne : -kOne}, q.z > 0 ? q.z : wrapNeg(q.z)};
  const Vec3 wide = {wrapMul(q.x, 256), 0, wrapMul(q.z, 256)};
  const Vec3 u = normalize(wide);
  const Num l = length(wide) / 256;
  for (const Angle a : kTurns) {
    const Num cs = cos(a), sn = sin(a);
    const Num along = mulNum(l, cs);
    c[n++] = {{wrapAdd(mulNum(u.x, cs), mulNum(u.z, sn)), 0,
               wrapAdd(wrapNeg(mulNum(u.x, sn)), mulNum(u.z, cs))},
              along};
    c[n++] = {
        {wrapSub(mulNum(u.x, cs), mulNum(u.z, sn)), 0, wrapAdd(mulNum(u.x, sn), mulNum(u.z, cs))},
        along};
  }
  bool tried[std::size(c)] = {};
  for (;;) {
    int best = -1;
    for (int i = 0; i < n; ++i) {
      if (!tried[i] && c[i].length > 0 && (best < 0 || c[i].length > c[best].length)) best = i;
    }
    if (best < 0) return false;
    tried[best] = true;
    const Candidate& k = c[best];
    const Vec3 end = {wrapAdd(p.x, mulNum(k.direction.x, k.length)), p.y,
                      wrapAdd(p.z, mulNum(k.direction.z, k.length))};
    if (t.blocked(p, end)) continue;
    p = end;
    const Num keep = dot(v, k.direction);
    v = playerTacticalScaled(k.direction, keep > 0 ? keep : 0);
    return true;
  }
}

}  // namespace

void moveTactical(Space& scene, Entity& mover, u16 pressed) {
  // 1.
  const Props& props = mover.props;
  Tactical t{scene, mover.id, steepestUp(props)};
  Num speed = props.num("moveSpeed"_h, 26010);
  if (speed < 0) speed = 0;
  Num jumpHeight = props.num("jumpHeight"_h, 4682);
  if (jumpHeight < 205) jumpHeight = 205;
  Vec3 p = apply(carried(scene, mover.id), props.vec3("at"_h, {}));
  if (scene.stamina != 0) scene.stamina -= 1;
  const u16 held = scene.pad.buttons;

  // 2. Crouching, also when there is no room to stand up.
  const bool wanted =
      (held & kCrouch) != 0 || (scene.grounded != 0 && scene.duck > 0 && !t.room(p, tac::kTall));
  bool crouching = false;
  if (wanted && scene.grounded == 0) {
    // The legs tuck up, so the head stays put.
    if (scene.ducked == 0 && scene.duck < kOne) {
      p.y = wrapAdd(p.y, kStep);
      scene.ducked = 1;
      scene.duck = kOne;
    }
    crouching = true;
  } else if (wanted) {
    scene.duck = (scene.duck < 3926 ? scene.duck : 3926) + kDuckStep;
    crouching = true;
  } else if (scene.grounded != 0) {
    scene.duck = scene.duck > kDuckStep ? scene.duck - kDuckStep : 0;
    crouching = scene.ducked != 0;
  } else if (scene.ducked != 0) {
    const Num g =
        scene.groundAt(p, kAirReach, nullptr, tac::kTallDucked, nullptr, nullptr, mover.id);
    if (wrapSub(p.y, kStep) < g) {
      crouching = true;
    } else {
      scene.ducked = 0;
      scene.duck = 0;
      p.y = wrapSub(p.y, kStep);
    }
  } else {
    scene.duck = 0;
  }

  // 3.
  const Num H = scene.duck == kOne || scene.ducked == 1 ? tac::kTallDucked : tac::kTall;
  t.hull = H;

  // 4. The wish: a direction and a speed.
  Num a = 0, s = 0;
  padInput(scene.pad, a, s);
  const Angle y = degrees(scene.lookYaw);
  const Vec3 w = {wrapSub(mulNum(sin(y), a), mulNum(cos(y), s)), 0,
                  wrapAdd(mulNum(cos(y), a), mulNum(sin(y), s))};
  const Num wl = length(w);
  const Num m = wl < kOne ? wl : kOne;
  const Vec3 d = wl > 0 ? normalize(w) : w;
  i64 wish = i64{m} * speed;
  if ((held & kWalk) != 0) wish = (wish * kWalkShare) >> 12;
  if (crouching) wish = (wish * kCrouchShare) >> 12;
  const Num W = low32(wish >> 12);

  Vec3& v = scene.velocity;
  bool jumped = false;
  if ((pressed & kJump) != 0 && scene.grounded != 0) {
    // 5. A jump: faster than the hop cap, the body slows to 80 % of it.
    const Num S = length({v.x, scene.riseSpeed, v.z});
    const Num C = mulNum(speed, kHopCap);
    if (S >= 1 && S > C) v = playerTacticalScaled(v, mulNum(divNum(C, S), kHopKeep));
    scene.riseSpeed = mulNum(kOne - kFatigue * scene.stamina, sqrt(mulNum(jumpHeight, kJumpG)));
    scene.grounded = 0;
    scene.jumping = 1;
    scene.stamina = kStamina;
    jumped = true;
  }
  if (scene.grounded != 0 && !jumped) {
    // 6. On the ground: friction with a stopping speed, fatigue, then acceleration.
    const Num L = length({v.x, 0, v.z});
    if (L < 12) {
      v = {};
    } else {
      const Num drop =
          low32((i64{L > kStopSpeed ? L : kStopSpeed} * kFriction * kPlayerTacticalTick) >> 12);
      const Num left = L > drop ? L - drop : 0;
      v = playerTacticalScaled(v, divNum(left, L));
    }
    if (scene.stamina > 0) {
      const Num f = kOne - kFatigue * scene.stamina;
      const Num k = mulNum(mulNum(sqrt(f), f), sqrt(sqrt(sqrt(f))));
      v.x = mulNum(v.x, k);
      v.z = mulNum(v.z, k);
    }
    const Num e = wrapSub(W, dot(v, d));
    if (e > 0) {
      const Num gain = mulNum(W, kGroundAccel);
      v = wrapAdd(v, playerTacticalScaled(d, gain < e ? gain : e));
    }
  } else {
    // 7. In the air: the speed gained along the wish is capped, not the acceleration.
    const Num e = wrapSub(W < kAirCap ? W : kAirCap, dot(v, d));
    if (e > 0) {
      const Num gain = mulNum(W, kAirAccel);
      v = wrapAdd(v, playerTacticalScaled(d, gain < e ? gain : e));
    }
  }

  // 8.
  v.y = 0;
  t.stepHeight = scene.grounded != 0 ? kStep : kAirReach;

  // 9. The level move, or the longest free one near it.
  const Vec3 q = {mulNum(v.x, kPlayerTacticalTick), 0, mulNum(v.z, kPlayerTacticalTick)};
  const Vec3 to = {wrapAdd(p.x, q.x), p.y, wrapAdd(p.z, q.z)};
  if (!t.blocked(p, to)) {
    p = to;
  } else if (!slideAlong(t, p, v, q)) {
    v = {};
  }

  // 10. Up and down.
  Vec3 n{0, kOne, 0};
  u32 piece = 0;
  if (scene.grounded != 0) {
    const Num g = scene.groundAt(p, kStep, nullptr, H, &n, &piece, mover.id);
    if (g < wrapSub(p.y, kStep)) {
      scene.grounded = 0;
      scene.jumping = 0;
      scene.riseSpeed = 0;
    } else {
      p.y = g;
    }
  }
  if (scene.grounded == 0) {
    const Num g = scene.groundAt(p, kAirReach, nullptr, H, &n, &piece, mover.id);
    const Num r1 = wrapSub(scene.riseSpeed, kPlayerTacticalGravity);
    const Num dy = mulNum(wrapSub(wrapMul(scene.riseSpeed, 2), kPlayerTacticalGravity) >> 1,
                          kPlayerTacticalTick);
    scene.riseSpeed = r1;
    Num y2 = wrapAdd(p.y, dy);
    if (dy > 0 && !t.room({p.x, y2, p.z}, H)) {
      // A ceiling stops the rise.
      scene.riseSpeed = r1 < 0 ? r1 : 0;
      y2 = p.y;
    }
    if (scene.riseSpeed <= 0 && y2 <= g) {
      scene.riseSpeed = 0;
      scene.grounded = 1;
      scene.jumping = 0;
      y2 = g;
      if (scene.ducked != 0) {
        // A tucked landing ends crouched.
        scene.ducked = 0;
        scene.duck = kOne;
      }
    }
    p.y = y2;
  }

  // 11. Off a slope too steep to stand on, downhill.
  const Vec3 side = {n.x, 0, n.z};
  if (scene.grounded != 0 && t.steepest > 0 && n.y < t.steepest && length(side) > 41) {
    p = wrapAdd(p, playerTacticalScaled(normalize(side), kPlayerTacticalSlideTick));
  }

  // 12.
  standsOn(scene, mover.id, scene.grounded != 0 ? piece : 0);
  const Num at[3] = {p.x, p.y, p.z};
  scene.set(mover.id, "at"_h, at, 3);
  scene.set(mover.id, "turn"_h, &scene.lookYaw, 1);
  scene.body(mover.id, p, kPlayerTacticalRadius, H);
  scene.padMoved = mover.id;
}

}  // namespace vk::player
