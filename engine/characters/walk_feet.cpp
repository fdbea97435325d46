// The walker's feet: planted feet stay put while the body moves on; when one trails its home
// too far its whole step group swings to a point ahead, and the body is lowered so the
// farthest foot stays in reach.
#include "engine/characters/footsteps.h"
#include "engine/characters/walk.h"
#include "engine/core/space.h"
#include "engine/physics/joints_private.h"

namespace vk {

using joints::scaled;

namespace {

// Returns the larger of the two; for a tie either one, as they are equal.
Num walkFeetMaxNum(Num a, Num b) {
  return a > b ? a : b;
}
Num walkFeetMinNum(Num a, Num b) {
  return a < b ? a : b;
}

}  // namespace

// Numbers are fixed point with kOne for 1, so 4096 is 1 m (kWalkClearance, 8192, is 2 m), and
// constants such as 1229 are shares: 1229 is about 0.3.
void Walk::feet(Space& space, const Entity& entity, const Intent& intent) {
  const Mat34 body = compose(facingAlong(facing), position);
  const Num reach = stepReach();
  const bool running = intent.running == 1;
  const Num sNow = length(velocity);
  const Num f = running ? 901 : 1229;
  // Swing length in ticks grows with the square root of the hip height: for a 0.9 m hip the root
  // is 1, giving 1229*60>>12 = 18 ticks walking or 13 running, never fewer than 6.
  const i32 ticks = walkFeetMaxNum(6, (mulNum(sqrt(divNum(hipHeight, 3686)), f) * 60) >> 12);
  // 68 is about kOne/60, so this turns ticks into seconds: 18 ticks give about 0.3 s.
  const Num swingSeconds = ticks * 68;
  // A foot may trail by half the ground the body covers in one swing, but at least 0.08 of the hip
  // height so a slow body still steps.
  const Num strideLimit = walkFeetMaxNum(mulNum(hipHeight, 328), mulNum(sNow, swingSeconds) / 2);
  const Num liftShare = running ? 1147 : 819;

  // In the air no foot is planted: each normal eases 0.2 toward straight up and each foot eases
  // 0.3 per tick toward its rest spot tucked 0.18 hip heights higher.
  if (grounded == 0) {
    const Vec3 tuck = {0, mulNum(hipHeight, 737), 0};
    for (int i = 0; i < legCount; ++i) {
      Leg& leg = legs[i];
      leg.swinging = 0;
      leg.landNormal =
          normalize(wrapAdd(leg.landNormal, scaled(wrapSub({0, kOne, 0}, leg.landNormal), 819)));
      const Vec3 goal = wrapAdd(apply(body, leg.restFoot), tuck);
      leg.footAt = wrapAdd(leg.footAt, scaled(wrapSub(goal, leg.footAt), 1229));
    }
  } else {
    // How far a foot lies from where it would rest under its hip.
    auto trail = [&](const Leg& leg) {
      const Vec3 home = apply(body, leg.restFoot);
      Vec3 n{0, kOne, 0};
      // The normal stays straight up unless groundAt fills it; tilting home by it keeps a foot on
      // a slope under its hip.
      space.groundAt({home.x, position.y, home.z}, reach, nullptr, kWalkClearance, &n, nullptr, 0);
      const Num rx = wrapAdd(home.x, mulNum(n.x, leg.restFoot.y));
      const Num rz = wrapAdd(home.z, mulNum(n.z, leg.restFoot.y));
      return length({wrapSub(leg.footAt.x, rx), 0, wrapSub(leg.footAt.z, rz)});
    };
    bool anySwinging = false;
    for (int i = 0; i < legCount; ++i) anySwinging = anySwinging || legs[i].swinging != 0;
    // Only one group swings at a time; a new step waits until every foot has landed.
    if (!anySwinging) {
      int chosen = -1;
      Num most = 0;
      for (int i = 0; i < legCount; ++i) {
        const Num e = trail(legs[i]);
        // A small preference for the other group keeps the groups taking turns.
        const Num preferred = legs[i].group == lastGroup ? e : e + 4;
        // Strictly greater, so of legs trailing equally the first keeps the step.
        if (preferred > strideLimit && (chosen < 0 || preferred > most)) {
          chosen = i;
          most = preferred;
        }
      }
      if (chosen >= 0) {
        const u8 group = legs[chosen].group;
        for (int i = 0; i < legCount; ++i) {
          Leg& leg = legs[i];
          // Legs of the group that trail less than 0.3 of the limit stay planted: with a 0.1 m
          // limit, under 0.03 m.
          if (leg.group != group || trail(leg) < mulNum(strideLimit, 1229)) continue;
          leg.swinging = 1;
          leg.swingTick = 0;
          leg.swingTicks = ticks;
          leg.liftAt = leg.footAt;
        }
        lastGroup = group;
      }
    }
    // The foot aims ahead of its home by 0.6 of a swing's travel, so it lands near where the body
    // will be.
    const Num lead = mulNum(swingSeconds, 2458);
    const Num leadX = mulNum(velocity.x, lead), leadZ = mulNum(velocity.z, lead);
    for (int i = 0; i < legCount; ++i) {
      Leg& leg = legs[i];
      if (leg.swinging == 0) continue;
      const Vec3 home = apply(body, leg.restFoot);
      const Vec3 q = {wrapAdd(home.x, leadX), home.y, wrapAdd(home.z, leadZ)};
      Vec3 n{0, kOne, 0};
      // landAt is worked out again every tick, so the swing follows a body that keeps moving and
      // turning.
      const Num g =
          space.groundAt({q.x, position.y, q.z}, reach, nullptr, kWalkClearance, &n, nullptr, 0);
      leg.landAt = {wrapAdd(q.x, mulNum(n.x, leg.restFoot.y)),
                    wrapAdd(g, mulNum(n.y, leg.restFoot.y)),
                    wrapAdd(q.z, mulNum(n.z, leg.restFoot.y))};
      const Vec3 bend = wrapSub(n, leg.landNormal);
      leg.landNormal = normalize(wrapAdd(leg.landNormal, {bend.x >> 2, bend.y >> 2, bend.z >> 2}));
      ++leg.swingTick;
      // Swing progress from 0 to kOne; swingTicks is held to at least 1 for the division.
      const i64 raw = static_cast<i64>(leg.swingTick) * kOne / walkFeetMaxNum(leg.swingTicks, 1);
      const Num s = static_cast<Num>(clamp64(raw, 0, kOne));
      const Num across =
          length({wrapSub(leg.landAt.x, leg.liftAt.x), 0, wrapSub(leg.landAt.z, leg.liftAt.z)});
      // Lift height grows with the step's length up to a share of the hip height, plus any climb
      // to a higher landing.
      const Num arc = walkFeetMinNum(mulNum(liftShare, hipHeight),
                                     mulNum(across, 2458) + mulNum(hipHeight, 164)) +
                      walkFeetMaxNum(0, wrapSub(leg.landAt.y, leg.liftAt.y));
      // Smoothstep s*s*(3-2s), 12288 being 3*kOne: at s = 2048 it gives 1024*8192>>12 = 2048,
      // halfway.
      const Num ease = mulNum((s * s) >> 12, 12288 - 2 * s);
      leg.footAt.x = wrapAdd(leg.liftAt.x, mulNum(wrapSub(leg.landAt.x, leg.liftAt.x), ease));
      leg.footAt.z = wrapAdd(leg.liftAt.z, mulNum(wrapSub(leg.landAt.z, leg.liftAt.z), ease));
      leg.footAt.y =
          wrapAdd(wrapAdd(leg.liftAt.y, mulNum(wrapSub(leg.landAt.y, leg.liftAt.y), ease)),
                  mulNum(sin(s * 8), arc));
      // On landing the foot snaps to landAt; the ground piece is looked for from 0.2 hip heights
      // above.
      if (raw >= kOne) {
        leg.footAt = leg.landAt;
        leg.swinging = 0;
        u32 piece = 0;
        space.groundAt({leg.footAt.x, wrapAdd(leg.footAt.y, mulNum(hipHeight, 819)), leg.footAt.z},
                       mulNum(hipHeight, 1638), nullptr, kWalkClearance, nullptr, &piece, 0);
        // Footstep weight follows the speed over walkSpeed (at least 0.1 m/s): walking at
        // walkSpeed gives 0.6*(1-0.6) = 0.24.
        const Num r = divClamp(sNow, walkFeetMaxNum(walkSpeed, 410), 2458, 6554);
        const Num weight = running ? r - 820 : mulNum(r - 2458, 2458);
        footstep(space, entity, leg.footAt, piece, i, weight, hipHeight);
      }
    }
  }

  // The body sinks so that the farthest foot stays within 0.97 of its leg's length.
  Num farthest = 0;
  for (int i = 0; i < legCount; ++i) {
    const Leg& leg = legs[i];
    const Vec3 home = apply(body, leg.restFoot);
    // The hip sits hipHeight above the ground level the home was taken from.
    const Vec3 hip = {home.x, wrapAdd(wrapSub(home.y, leg.restFoot.y), hipHeight), home.z};
    const Num out =
        length(wrapSub(leg.footAt, hip)) - mulNum(wrapAdd(leg.thighLength, leg.shinLength), 3973);
    farthest = walkFeetMaxNum(farthest, out);
  }
  if (legsClip == 1) {
    hipDrop = 0;
  } else {
    // Farthest starts at 0, so the drop never eases upward past 0; it eases 0.3 per tick toward
    // the overreach, at most 0.4 hip heights.
    hipDrop =
        wrapAdd(hipDrop, mulNum(walkFeetMinNum(farthest, mulNum(hipHeight, 1638)) - hipDrop, 1229));
  }
}

}  // namespace vk
