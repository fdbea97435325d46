// The walker: finding a rig's legs, and the tick that moves the body over the ground, plants
// and swings the feet and lowers the hips so the farthest foot stays in reach.
#include "engine/characters/walk.h"

#include "engine/characters/footsteps.h"
#include "engine/core/hash.h"
#include "engine/core/model.h"
#include "engine/core/pose.h"
#include "engine/core/props.h"
#include "engine/core/space.h"
#include "engine/games/keys.h"
#include "engine/physics/carriers.h"
#include "engine/physics/joints_private.h"

namespace vk {

using namespace literals;

using joints::dot;
using joints::scaled;

namespace {

// 68 is 4096/60 rounded down, so a speed in metres a second times `kTick` is the distance covered
// in one tick.
constexpr Num kTick = 68;  // one tick in seconds

Num absNum(Num v) {
  return v < 0 ? wrapNeg(v) : v;
}
Num maxNum(Num a, Num b) {
  return a > b ? a : b;
}
Num minNum(Num a, Num b) {
  return a < b ? a : b;
}
// Drops the height, so lengths and directions are measured in the ground plane.
Vec3 level(Vec3 v) {
  return {v.x, 0, v.z};
}

struct Triple {
  u32 thigh, shin, foot;
  // -1 is resolved in `find` from the groups already given to earlier legs.
  int group;  // -1: whichever group has fewer legs so far
};

// `find` tries the rows in this order, and a rig may match rows in either naming style.
constexpr Triple kTriples[] = {
    {"thigh_l"_h, "shin_l"_h, "foot_l"_h, 0},
    {"thigh_r"_h, "shin_r"_h, "foot_r"_h, 1},
    {"thigh.L"_h, "shin.L"_h, "foot.L"_h, 0},
    {"thigh.R"_h, "shin.R"_h, "foot.R"_h, 1},
    // Numbered legs alternate so that diagonal legs share a group: a trot, a tripod.
    {"leg0l_hip"_h, "leg0l_knee"_h, "leg0l_foot"_h, 0},
    {"leg0r_hip"_h, "leg0r_knee"_h, "leg0r_foot"_h, 1},
    {"leg1l_hip"_h, "leg1l_knee"_h, "leg1l_foot"_h, 1},
    {"leg1r_hip"_h, "leg1r_knee"_h, "leg1r_foot"_h, 0},
    {"leg2l_hip"_h, "leg2l_knee"_h, "leg2l_foot"_h, 0},
    {"leg2r_hip"_h, "leg2r_knee"_h, "leg2r_foot"_h, 1},
    {"leg3l_hip"_h, "leg3l_knee"_h, "leg3l_foot"_h, 1},
    {"leg3r_hip"_h, "leg3r_knee"_h, "leg3r_foot"_h, 0},
    {"legm_hip"_h, "legm_knee"_h, "legm_foot"_h, -1},
};

}  // namespace

Quat facingAlong(Vec3 d) {
  // A direction with no ground part faces +z. The half-angle forms give w = sqrt((1 + cos)/2) and
  // y = ±sqrt((1 - cos)/2), with cos = n.z and the sign taken from n.x. Facing -z gives w = 0, a
  // half turn.
  const Vec3 n = d.x == 0 && d.z == 0 ? Vec3{0, 0, kOne} : normalize({d.x, 0, d.z});
  const Num w = sqrt(maxNum(0, (n.z >> 1) + 2048));
  const Num s = sqrt(maxNum(0, (kOne - n.z) >> 1));
  return {0, n.x >= 0 ? s : -s, 0, w};
}

void modelTurns(const Model& model, const LocalPose& local, Quat out[48]) {
  for (int i = 0; i < kMaxBones; ++i) out[i] = Quat{};
  const int count = minNum(model.boneCount(), kMaxBones);
  for (int i = 0; i < count; ++i) {
    const int parent = model.bone(i).parent;
    // Each bone's turn is its parent's already-built turn times its own. A parent that is not
    // earlier in the list makes the bone count as a root.
    out[i] = parent >= 0 && parent < i ? out[parent] * local.rotations[i] : local.rotations[i];
  }
}

Num Walk::stepReach() const {
  // 1843/4096 of the hip height; a hip at 4096 searches 1843 up and down for ground.
  return mulNum(hipHeight, 1843);
}

Num Walk::airTime() const {
  if (grounded != 0) return 0;
  // Twice the rise speed over 40141, never below 0, so a walker already falling reads 0.
  return maxNum(0, divNum(wrapShl(riseSpeed, 1), 40141));
}

bool Walk::find(const Model& model, const LocalPose& rest, const Pose& restModel) {
  legCount = 0;
  hipHeight = 0;
  Quat turns[kMaxBones];
  modelTurns(model, rest, turns);
  const int bones = minNum(minNum(model.boneCount(), restModel.count), kMaxBones);
  for (const Triple& triple : kTriples) {
    const int thigh = model.findBone(triple.thigh);
    const int shin = model.findBone(triple.shin);
    const int foot = model.findBone(triple.foot);
    // A leg needs all three bones, each within the posed bone count, chained thigh to shin to
    // foot. Legs past `kMaxLegs` are skipped.
    if (thigh < 0 || shin < 0 || foot < 0 || thigh >= bones || shin >= bones || foot >= bones)
      continue;
    if (model.bone(shin).parent != thigh || model.bone(foot).parent != shin) continue;
    if (legCount >= kMaxLegs) continue;
    int group = triple.group;
    if (group < 0) {
      int zeros = 0;
      // `zeros` is legs in group 0 minus the others. Group 1 is taken only when group 0 has more,
      // so a tie goes to group 0.
      for (int i = 0; i < legCount; ++i) zeros += legs[i].group == 0 ? 1 : -1;
      group = zeros > 0 ? 1 : 0;
    }
    const Vec3 T = restModel.bones[thigh].t, K = restModel.bones[shin].t,
               F = restModel.bones[foot].t;
    Leg& leg = legs[legCount++];
    leg = Leg{};
    leg.thighBone = static_cast<u8>(thigh);
    leg.shinBone = static_cast<u8>(shin);
    leg.footBone = static_cast<u8>(foot);
    leg.group = static_cast<u8>(group);
    leg.restFoot = F;
    leg.restFootTurn = turns[foot];
    const Vec3 thighVec = wrapSub(K, T);
    leg.thighLength = length(thighVec);
    leg.shinLength = length(wrapSub(F, K));
    const Vec3 d = normalize(wrapSub(F, T));
    // The knee points along the part of the thigh at right angles to the hip-to-foot line. A leg
    // straighter than 82/4096 of its length gets +z instead.
    const Vec3 k = wrapSub(thighVec, scaled(d, dot(d, thighVec)));
    leg.kneeDir = length(k) > mulNum(wrapAdd(leg.thighLength, leg.shinLength), 82)
                      ? normalize(k)
                      : Vec3{0, 0, kOne};
    hipHeight = maxNum(hipHeight, T.y);
  }
  // The hip is never lower than 205. Reach ahead and half width start at 819/4096 of it and grow
  // to the farthest forward bone and the widest bone.
  hipHeight = maxNum(hipHeight, 205);
  reachAhead = halfWidth = mulNum(hipHeight, 819);
  for (int i = 0; i < bones; ++i) {
    reachAhead = maxNum(reachAhead, restModel.bones[i].t.z);
    halfWidth = maxNum(halfWidth, absNum(restModel.bones[i].t.x));
  }
  return legCount > 0;
}

bool Walk::clearAhead(Space& space, u32 id, Vec3 u) const {
  // The probe lies farther ahead the more `u` agrees with the facing, but never nearer than the
  // half width.
  const Num k = maxNum(halfWidth, mulNum(reachAhead, maxNum(0, dot(facing, u))));
  const Vec3 probe = {wrapAdd(wrapAdd(position.x, mulNum(u.x, 205)), mulNum(u.x, k)), position.y,
                      wrapAdd(wrapAdd(position.z, mulNum(u.z, 205)), mulNum(u.z, k))};
  bool blocked = false;
  Vec3 n{0, kOne, 0};
  const Num g =
      space.groundAt(probe, stepReach(), &blocked, mulNum(hipHeight, 5325), &n, nullptr, 0);
  if (blocked) return false;
  // A climb of more than 41 up a surface steeper than `steepestCos` counts as blocked; this test
  // is off while `steepestCos` is 0.
  if (steepestCos > 0 && g > position.y + 41 && n.y < steepestCos) return false;
  return !space.bumps(id, position, wrapAdd(position, scaled(u, 205)), (reachAhead + halfWidth) / 2,
                      nullptr);
}

void Walk::step(Space& space, Entity& entity, const Intent& intent) {
  const u32 id = entity.id;
  const Num reach = stepReach();

  // 1. Placing: an outside move of more than half a metre starts the walker again there.
  if (placed != 0) {
    // `lastAt` is what this walker last wrote, so only someone else's move of "at" can exceed the
    // threshold.
    const Vec3 at = entity.props.vec3("at"_h, lastAt);
    if (length(level(wrapSub(at, lastAt))) > 2048) {
      placed = 0;
      velocity = {};
    }
  }
  if (placed == 0) {
    position = entity.props.vec3("at"_h, {});
    // A turn pointing straight up or down leaves no ground part, so the walker faces +z instead.
    const Vec3 ahead = level(turned(space.turnOf(entity), {0, 0, kOne}));
    facing = ahead.x == 0 && ahead.z == 0 ? Vec3{0, 0, kOne} : normalize(ahead);
    const Mat34 body = compose(facingAlong(facing), position);
    for (int i = 0; i < legCount; ++i) {
      Leg& leg = legs[i];
      leg.footAt = apply(body, leg.restFoot);
      // Each foot starts at its rest place under the placed body, dropped to the ground plus its
      // rest height.
      leg.footAt.y =
          wrapAdd(space.groundAt(leg.footAt, reach, nullptr, kWalkClearance, nullptr, nullptr, 0),
                  leg.restFoot.y);
    }
    placed = 1;
  }

  // 2. Riding what it stands on.
  if (grounded != 0) {
    // The carrier's motion moves the body, the planted feet and the swing ends together. The
    // facing follows only while the turned vector keeps more than half its length.
    const Mat34 m = player::carried(space, id);
    position = apply(m, position);
    for (int i = 0; i < legCount; ++i) {
      legs[i].footAt = apply(m, legs[i].footAt);
      legs[i].liftAt = apply(m, legs[i].liftAt);
      legs[i].landAt = apply(m, legs[i].landAt);
    }
    const Vec3 f = level(rotate(m, facing));
    if (length(f) > 2048) facing = normalize(f);
  }

  // 3. Steering.
  Vec3 w = level(intent.move);
  // Only longer moves are cut back to length `kOne`, so a half-pushed stick (length 2048) asks for
  // half speed.
  if (length(w) >= 4097) w = normalize(w);
  // An asked speed is capped at twice the run speed.
  const Num speed = intent.wantSpeed > 0  ? minNum(intent.wantSpeed, wrapShl(runSpeed, 1))
                    : intent.running == 1 ? runSpeed
                                          : walkSpeed;
  const Vec3 target = scaled(w, speed);
  // On the ground the velocity closes 573/4096 of the gap each tick; in the air it closes
  // `airControl`. Vertical motion lives in `riseSpeed` instead.
  const Num share = grounded != 0 ? 573 : airControl;
  velocity.x = wrapAdd(velocity.x, mulNum(wrapSub(target.x, velocity.x), share));
  velocity.z = wrapAdd(velocity.z, mulNum(wrapSub(target.z, velocity.z), share));
  velocity.y = 0;
  const Vec3 faceLevel = level(intent.faceDir);
  if (length(w) > 410 || length(faceLevel) >= 206) {
    const Vec3 a = length(w) >= 411 ? normalize(w) : normalize(faceLevel);
    // A nearly opposite aim first turns the facing partly aside, so blending toward it cannot pass
    // through a zero vector.
    if (dot(facing, a) <= -3278) {
      facing = normalize({facing.x + (facing.z >> 1), facing.y, facing.z - (facing.x >> 1)});
    }
    facing = normalize(wrapAdd(facing, scaled(wrapSub(a, facing), 655)));
  }

  // 4. The way ahead: go round other walkers, slide along walls.
  const Num sNow = length(velocity);
  const Num sWant = length(target);
  // Half the wanted speed is used when it beats the present speed, so a walker starting from rest
  // moves on its first tick.
  const Num distance = mulNum(maxNum(sNow, sWant / 2), kTick);
  Vec3 dir{};
  if (sNow >= 124) {
    dir = normalize(velocity);
  } else if (sWant >= 42) {
    dir = normalize(target);
  }
  Vec3 m{};
  // A zero direction is not probed and leaves `m` zero, so the walker stays where it is.
  if (dir == Vec3{} || clearAhead(space, id, dir)) {
    // After 30 clear ticks in a row the detour side and its tries are forgotten.
    if (clearTicks < 30 && ++clearTicks == 30) {
      detourSide = 0;
      detourTries = 0;
    }
    m = dir;
  } else {
    const Num radius = (reachAhead + halfWidth) / 2;
    Vec3 o{};
    // Only a bumped body starts a detour, on the side picked by the cross product and kept across
    // ticks. Each try that fails flips the side, with at most two tries a tick and none after
    // four.
    if (space.bumps(id, position, wrapAdd(position, scaled(dir, 205)), radius, &o)) {
      const Vec3 away = normalize({position.x - o.x, 0, position.z - o.z});
      if (detourSide == 0) {
        detourSide = wrapAdd(mulNum(dir.x, -away.z), mulNum(dir.z, away.x)) < 0 ? -1 : 1;
      }
      auto trySide = [&] {
        const Num q = detourSide < 0 ? -3277 : 3277;
        const Vec3 c =
            normalize(wrapAdd(scaled(away, 819), Vec3{mulNum(q, -away.z), 0, mulNum(q, away.x)}));
        // A candidate is refused if it points more than slightly backward against the wanted
        // direction.
        if (clearAhead(space, id, c) && dot(c, dir) > -1229) {
          m = c;
        } else {
          detourSide = static_cast<i8>(-detourSide);
          ++detourTries;
        }
      };
      if (detourTries < 4) trySide();
      if (m == Vec3{} && detourTries <= 3) trySide();
    }
    clearTicks = 0;
    // If no detour moved it, the walker slides along x when the direction has a large enough x
    // part and that way is clear, dropping z speed; a clear z slide then overrides. When almost
    // nothing is left, it stops.
    if (length(m) <= 2047 && absNum(dir.x) >= 820 &&
        clearAhead(space, id, {dir.x < 0 ? -kOne : kOne, 0, 0})) {
      m = {dir.x, 0, 0};
      velocity.z = 0;
    }
    if (length(m) <= 2047 && absNum(dir.z) >= 820 &&
        clearAhead(space, id, {0, 0, dir.z < 0 ? -kOne : kOne})) {
      m = {0, 0, dir.z};
      velocity.x = 0;
    }
    if (length(m) <= 409) velocity = {};
  }
  position = wrapAdd(position, scaled(m, distance));

  // 5. Up and down: jumps, falls, landings, steps and slopes.
  const Num y0 = position.y;
  Vec3 n{0, kOne, 0};
  u32 piece = 0;
  const Num g = space.groundAt(position, reach, nullptr, kWalkClearance, &n, &piece, 0);
  // With no jump height set, the jump rises half the hip height.
  const Num h = jumpHeight > 0 ? jumpHeight : hipHeight / 2;
  const Num jumpSpeed = sqrt(mulNum(h, 80282));
  // `want` is a press this tick, or a buffered press once the walker is grounded.
  const bool want = intent.jumpPressed == 1 || (grounded != 0 && jumpBuffer != 0);
  if (jumpBuffer != 0) --jumpBuffer;
  const bool wasGrounded = grounded != 0;
  bool flying = !wasGrounded;
  bool slope = false;
  if (wasGrounded) {
    if (want) {
      riseSpeed = jumpSpeed;
      grounded = 0;
      jumping = 1;
      airTicks = 0;
      jumpBuffer = 0;
      flying = true;
    } else if (g >= position.y - reach) {
      const Num rise = wrapSub(g, position.y);
      // Within 7 of the ground it snaps there; otherwise it closes 1434/4096 of the gap each tick.
      // Ground out of reach means the walker walked off an edge and starts falling from rest.
      position.y = rise >= -7 && rise <= 7 ? g : wrapAdd(position.y, mulNum(rise, 1434));
      slope = true;
    } else {
      grounded = 0;
      riseSpeed = 0;
      jumping = 0;
      airTicks = 0;
      flying = true;
    }
  }
  if (!wasGrounded && intent.jumpPressed == 1) {
    // A press while already jumping, or after 5 ticks in the air, is kept for 8 ticks so a landing
    // soon after jumps. An earlier press after walking off an edge jumps at once.
    if (jumping == 1 || airTicks > 5) {
      jumpBuffer = 8;
    } else {
      riseSpeed = jumpSpeed;
      jumping = 1;
    }
  }
  if (flying) {
    if (airTicks != 255) ++airTicks;
    const bool cut = riseSpeed > 0 && jumping == 1 && intent.jumpHeld == 0;
    // Releasing the button while rising cuts speed three times faster (1998 against 666 a tick),
    // so a short press jumps lower.
    riseSpeed = wrapAdd(riseSpeed, cut ? -1998 : -666);
    position.y = wrapAdd(position.y, mulNum(riseSpeed, kTick));
    if (riseSpeed <= 0 && position.y <= g) {
      if (riseSpeed <= -4097) {
        // Only landings faster than 4096 downward make a footstep, weighted -riseSpeed/4 clamped
        // to 2048..5734: -12288 gives 3072.
        const Num weight = static_cast<Num>(clamp64(-(riseSpeed / 4), 2048, 5734));
        footstep(space, entity, position, piece, 0, weight, hipHeight);
      }
      position.y = g;
      riseSpeed = 0;
      grounded = 1;
      jumping = 0;
      airTicks = 0;
      slope = true;
    }
  }
  // Standing on ground steeper than `steepestCos` pushes the walker downhill by three hip heights
  // a second.
  if (slope && steepestCos > 0 && n.y < steepestCos && g >= position.y - 41) {
    const Vec3 downhill = level(n);
    if (length(downhill) >= 42) {
      position = wrapAdd(position, scaled(normalize(downhill), mulNum(3 * hipHeight, kTick)));
    }
  }

  // 6. What it stands on, and what zones do to it.
  player::standsOn(space, id, grounded != 0 ? piece : 0);
  // `carry` may lift the walker off or set it down, so `grounded` is taken back from it.
  bool onGround = grounded != 0;
  parts::carry(space, entity, y0, position, onGround, riseSpeed, g, reach);
  grounded = onGround ? 1 : 0;

  // 7. The feet.
  feet(space, entity, intent);

  // 8. Out to the scene.
  space.body(id, position, (reachAhead + halfWidth) / 2, wrapShl(hipHeight, 1));
  // "at" is lowered by `hipDrop`. `lastAt` stores exactly this written value, which the next
  // tick's placing check compares against.
  const Num at[3] = {position.x, wrapSub(position.y, hipDrop), position.z};
  space.set(id, "at"_h, at, 3);
  lastAt = {at[0], at[1], at[2]};
  const Quat turn = facingAlong(facing);
  const Num rotation[4] = {turn.x, turn.y, turn.z, turn.w};
  space.set(id, "rotation"_h, rotation, 4);
}

}  // namespace vk
