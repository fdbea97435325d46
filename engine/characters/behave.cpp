// The six behaviours. Each writes only its own character's "goTo", "goRun", "face", "seen"
// and "caught", and only when they change by more than a little, so a settled character
// makes no property traffic. Random choices come from the id and the tick, so every screen
// makes the same ones.
#include "engine/characters/behave.h"

#include "engine/characters/nav.h"
#include "engine/characters/rng.h"
#include "engine/core/hash.h"
#include "engine/core/space.h"

namespace vk::nav {

using namespace literals;

namespace {

// Distances here are fixed point with 4096 to the metre, so a character within this half metre of
// its aim counts as arrived.
constexpr Num kArrived = 2048;     // 0.5 m
constexpr Num kClose = 205;        // 0.05 m: nearer than this no ray is cast
constexpr Num kSightSlack = 1229;  // 0.3 m short of the target a hit still hides it
constexpr Num kStandSlack = 1229;  // 0.3 m
constexpr Num kAimSlack = 1024;    // 0.25 m
constexpr Num kFaceSlack = 411;    // 0.1 m
constexpr Num kRunBeyond = 8192;   // 2 m past three times near
constexpr Num kLostAt = 2047;      // just under 0.5 m from where it last saw
constexpr Num kHomeAway = 2049;    // more than 0.5 m from home
constexpr Num kFleeSeen = 4096;    // 1 m past sight a fleer stops
constexpr u32 kStuckTicks = 60;    // a stuck aim is given up after more than this
constexpr u32 kLongAim = 600;      // a wanderer pauses after more than this
constexpr u32 kFleeAimTicks = 61;  // a fleer looks again after this many
constexpr i32 kLostTicks = 300;    // five seconds without sight
constexpr u32 kPauseSeed = 0x5bd1e995u;

Num flag(bool on) {
  return on ? kOne : 0;
}

void write(Space& scene, Entity& e, u32 key, Vec3 v) {
  const Num values[3] = {v.x, v.y, v.z};
  scene.set(e.id, key, values, 3);
}

void write(Space& scene, Entity& e, u32 key, bool on) {
  const Num value = flag(on);
  scene.set(e.id, key, &value, 1);
}

bool has(const Entity& e, u32 key) {
  return e.props.find(key) != nullptr;
}

// Holds the character at p and clears its aim. goTo is rewritten only when p is more than 0.3 m
// from the last one written or the property is gone, so a character standing still makes no
// writes.
void stand(Space& scene, Entity& e, Behave& b, Vec3 p) {
  b.hasAim = 0;
  if (b.goToSet == 1 && across(b.lastGoTo, p) <= kStandSlack && has(e, "goTo"_h)) return;
  b.lastGoTo = p;
  b.goToSet = 1;
  write(scene, e, "goTo"_h, p);
}

void aimAt(Space& scene, Entity& e, Behave& b, Vec3 p, bool run) {
  // A new aim, or one moved more than 0.25 m, restarts aimTicks, so small drifts of a moving
  // target leave the stuck and long-aim timers running.
  if (b.hasAim == 0 || across(b.aim, p) > kAimSlack) b.aimTicks = 0;
  b.aim = p;
  b.hasAim = 1;
  if (!(b.goToSet == 1 && across(b.lastGoTo, p) <= kAimSlack && has(e, "goTo"_h))) {
    b.lastGoTo = p;
    b.goToSet = 1;
    write(scene, e, "goTo"_h, p);
  }
  if ((e.props.num("goRun"_h, 0) != 0) != run) write(scene, e, "goRun"_h, run);
}

void face(Space& scene, Entity& e, Vec3 p) {
  const Prop* now = e.props.find("face"_h);
  if (now != nullptr && across(e.props.vec3("face"_h, {}), p) <= kFaceSlack) return;
  write(scene, e, "face"_h, p);
}

// Ticks of a pause: "pause" seconds, drawn between its two values.
i32 pauseOf(const Entity& e, u32 id, u32 tick, Num least, Num most) {
  // With one "pause" value the most defaults to it, so the pause is fixed; with none, the caller's
  // least and most apply.
  const bool given = e.props.count("pause"_h) > 0;
  i64 lo = e.props.at("pause"_h, 0, least);
  const i64 hi = e.props.at("pause"_h, 1, given ? static_cast<Num>(lo) : most);
  if (hi > lo) {
    // The tick is mixed with a constant so this draw differs from the wander point's draw, which
    // seeds with the same id and tick.
    Rng r{Rng::seedOf(id, tick ^ kPauseSeed)};
    lo += ((hi - lo) * r.draw()) >> 12;
  }
  // Seconds become ticks at 60 a second: the wander default least, 4096, gives (4096 × 60) >> 12 =
  // 60 ticks.
  const i64 ticks = (lo * 60) >> 12;
  return static_cast<i32>(clamp64(ticks, 0, 0x7fffffff));
}

Vec3 offset(Vec3 at, Vec3 d) {
  return {static_cast<Num>(clamp64(i64{at.x} + d.x, -kNumMax, kNumMax)), at.y,
          static_cast<Num>(clamp64(i64{at.z} + d.z, -kNumMax, kNumMax))};
}

// Where to run from a threat: straight away, or with a walk grid the clear way, turned up
// to straight back, that ends farthest from the threat.
Vec3 awayFrom(Space& scene, Vec3 at, Vec3 threat, Num climb) {
  const i64 dx = i64{at.x} - threat.x, dz = i64{at.z} - threat.z;
  const Num dxn = static_cast<Num>(clamp64(dx, -kNumMax, kNumMax));
  const Num dzn = static_cast<Num>(clamp64(dz, -kNumMax, kNumMax));
  const Num len = vk::length(Vec3{dxn, 0, dzn});
  Vec3 u = {0, 0, kOne};
  // When threat and character nearly coincide there is no direction away, so it runs along +z.
  if (len >= 42) u = {divNum(dxn, len), 0, divNum(dzn, len)};
  // Four units along a unit direction is 4 m straight away, used when there is no walk grid or no
  // candidate is clear.
  const Vec3 fallback = offset(at, {4 * u.x, 0, 4 * u.z});
  const Nav* nav = grid(scene);
  if (nav == nullptr) return fallback;
  static constexpr Num kTurns[8][2] = {{4096, 0},  {2896, 2896},  {2896, -2896},  {0, 4096},
                                       {0, -4096}, {-2896, 2896}, {-2896, -2896}, {-4096, 0}};
  bool found = false;
  Vec3 best = fallback;
  Num bestD = 0;
  for (const auto& t : kTurns) {
    // Rotates u using the pair as cosine and sine in 4096ths, giving eight directions to try.
    const Num ux = ((u.x * t[0]) >> 12) - ((u.z * t[1]) >> 12);
    const Num uz = ((u.x * t[1]) >> 12) + ((u.z * t[0]) >> 12);
    // Three distances along each direction, longest first; the first clear one stands for that
    // direction and the shorter ones are not tried.
    const Vec3 steps[3] = {{4 * ux, 0, 4 * uz},
                           {(ux * 9832) >> 12, 0, (uz * 9832) >> 12},
                           {(ux * 5736) >> 12, 0, (uz * 5736) >> 12}};
    for (const Vec3& s : steps) {
      const Vec3 candidate = offset(at, s);
      if (!clear(*nav, at, candidate, climb, true)) continue;
      // Across directions, the candidate farthest from the threat wins; on a tie the earlier
      // direction is kept.
      const Num d = across(threat, candidate);
      if (!found || d > bestD) {
        found = true;
        best = candidate;
        bestD = d;
      }
      break;
    }
  }
  return best;
}

// True when the entity, or one of its parents, is the target.
bool isOrInside(const Space& scene, u32 hit, u32 target) {
  // Climbs parent links from the hit entity; a zero parent or a missing entity ends the search,
  // and 64 steps bound it.
  for (int depth = 0; hit != 0 && depth < 64; ++depth) {
    if (hit == target) return true;
    const Entity* e = scene.find(hit);
    if (e == nullptr) return false;
    hit = e->parent;
  }
  return false;
}

bool sees(Space& scene, const Entity& e, Vec3 at, u32 target, Vec3 there, Num sight, Num height) {
  if (sight <= 0) return true;
  const Vec3 d = {static_cast<Num>(clamp64(i64{there.x} - at.x, -kNumMax, kNumMax)),
                  static_cast<Num>(clamp64(i64{there.y} - at.y, -kNumMax, kNumMax)),
                  static_cast<Num>(clamp64(i64{there.z} - at.z, -kNumMax, kNumMax))};
  const Num distance = vk::length(d);
  if (distance > sight) return false;
  // Closer than 5 cm the target counts as seen without casting a ray.
  if (distance < kClose) return true;
  // The eye sits 0.8 of the character's height above its position.
  const Vec3 eye = {
      at.x, static_cast<Num>(clamp64(i64{at.y} + ((i64{height} * 3277) >> 12), -kNumMax, kNumMax)),
      at.z};
  Num hitAt = 0;
  const u32 hit = scene.ray(eye, normalize(d), distance, e.id, &hitAt, nullptr, nullptr);
  // Seen when the ray meets nothing, meets something no more than 0.3 m short of the target, or
  // meets the target or anything parented under it.
  return hit == 0 || hitAt >= distance - kSightSlack || isOrInside(scene, hit, target);
}

void wanderOrPatrol(Space& scene, Entity& e, Behave& b, bool patrol, Vec3 at, bool arrived,
                    bool stuck) {
  const u32 tick = scene.tick;
  if (b.pauseLeft > 0) {
    b.pauseLeft -= 1;
    stand(scene, e, b, at);
    return;
  }
  const int values = e.props.count("route"_h);
  // routeIndex is a byte, so at most 255 route points are used.
  const int points = values / 3 < 255 ? values / 3 : 255;
  if (patrol && values < 3) {
    stand(scene, e, b, at);
    return;
  }
  // Ends a leg of the walk: a patroller pauses by its own "pause", none by default, then moves to
  // the next route point, wrapping; a wanderer pauses one to four seconds by default. stand clears
  // the aim, so the tick after the pause picks a new one.
  auto pause = [&] {
    if (patrol) {
      b.pauseLeft = pauseOf(e, e.id, tick, 0, 0);
      b.routeIndex = static_cast<u8>((b.routeIndex + 1) % points);
    } else {
      b.pauseLeft = pauseOf(e, e.id, tick, kOne, 4 * kOne);
    }
    stand(scene, e, b, at);
  };
  // While an aim is held, arriving or being stuck past 60 ticks ends it. A wanderer otherwise
  // keeps its point until 600 ticks pass; a patroller re-aims at its current route point.
  if (b.hasAim == 1) {
    if (arrived || (stuck && b.aimTicks > kStuckTicks)) {
      pause();
      return;
    }
    if (!patrol) {
      if (b.aimTicks > kLongAim) pause();
      return;
    }
  }
  if (patrol) {
    if (b.routeIndex >= points) b.routeIndex = 0;
    const int i = 3 * b.routeIndex;
    const Vec3 p = {e.props.at("route"_h, i, 0), e.props.at("route"_h, i + 1, 0),
                    e.props.at("route"_h, i + 2, 0)};
    aimAt(scene, e, b, p, false);
    return;
  }
  // A wander point is offset from home in x and z, spread by "range" (6 m by default), seeded by
  // id and tick so every screen draws the same.
  Rng r{Rng::seedOf(e.id, tick)};
  const Num range = e.props.num("range"_h, 6 * kOne);
  const Num x = r.spread(range);
  const Num z = r.spread(range);
  aimAt(scene, e, b, offset(b.home, {x, 0, z}), false);
}

}  // namespace

bool behave(Space& scene, Entity& e, Behave& b, Num climb, Num height) {
  const u32 kind = e.props.name("behave"_h, 0);
  if (kind == 0) return false;
  const Vec3 at = e.props.vec3("at"_h, {});
  if (b.started == 0) {
    b.started = 1;
    b.home = at;
    b.pauseLeft = 0;
    b.routeIndex = 0;
  }
  // aimTicks grows every tick and is reset only by aimAt, so it measures how long the current aim
  // has stood.
  b.aimTicks += 1;
  const bool stuck = e.props.num("goStuck"_h, 0) != 0;
  const bool arrived = b.hasAim == 1 && across(at, b.aim) < kArrived;

  u32 targetId = e.props.name("target"_h, 0);
  if (targetId == "steered"_h) targetId = scene.steered;
  bool hasTarget = false;
  Vec3 target;
  if (targetId != 0 && targetId != e.id) {
    const Entity* t = scene.find(targetId);
    Mat34 m;
    if (t != nullptr && t->live != 0 && scene.placed(*t, m)) {
      hasTarget = true;
      target = m.t;
    }
  }

  const bool chase = kind == "chase"_h, guard = kind == "guard"_h, follow = kind == "follow"_h;
  // Chase and follow default to a sight of 0, so they see any present target; the rest see 8 m.
  const Num sight = e.props.num("sees"_h, chase || follow ? 0 : 8 * kOne);
  const bool visible = hasTarget && sees(scene, e, at, targetId, target, sight, height);
  // seen is written on a change or when the property is missing, so the first tick always writes
  // it.
  if (u8(visible) != b.seenFlag || !has(e, "seen"_h)) {
    write(scene, e, "seen"_h, visible);
    b.seenFlag = visible ? 1 : 0;
  }
  const Num near = e.props.num("near"_h, follow ? 2 * kOne : 4915);
  const Num d = hasTarget ? across(at, target) : 0;
  // A guard catches only while pursuing, so a target merely standing near its post is not caught.
  const bool caught = hasTarget && d <= near && (chase || (guard && b.pursuing == 1));
  if (u8(caught) != b.caughtFlag || !has(e, "caught"_h)) {
    write(scene, e, "caught"_h, caught);
    b.caughtFlag = caught ? 1 : 0;
  }

  switch (kind) {
    case "wander"_h:
    case "patrol"_h:
      wanderOrPatrol(scene, e, b, kind == "patrol"_h, at, arrived, stuck);
      return true;
    case "follow"_h:
      if (!hasTarget || d <= near) {
        stand(scene, e, b, at);
      } else {
        // Runs when far behind: with the default near of 2 m, d must exceed 3 × 2 + 2 = 8 m.
        aimAt(scene, e, b, target, i64{d} > 3 * i64{near} + kRunBeyond);
      }
      return true;
    case "chase"_h:
    case "guard"_h: {
      const Num range = e.props.num(
          "range"_h, static_cast<Num>(clamp64(i64{sight} + 2 * kOne, -kNumMax, kNumMax)));
      const bool withinRange = !guard || (hasTarget && across(b.home, target) <= range);
      if (visible && withinRange) {
        b.pursuing = 1;
        b.lastSeen = target;
        b.lostTicks = 0;
      } else {
        if (b.pursuing == 1) {
          // Pursuit survives 300 unseen ticks; lostTicks is checked before it grows, so pursuit
          // ends on the 301st.
          if (b.lostTicks >= kLostTicks) b.pursuing = 0;
          b.lostTicks += 1;
        }
        if (guard && !withinRange) b.pursuing = 0;
      }
      if (caught) {
        stand(scene, e, b, at);
        face(scene, e, target);
      } else if (b.pursuing == 1) {
        aimAt(scene, e, b, visible ? target : b.lastSeen, true);
        if (!visible && across(at, b.lastSeen) <= kLostAt) b.pursuing = 0;
      } else {
        if (across(at, b.home) >= kHomeAway) {
          aimAt(scene, e, b, b.home, false);
        } else {
          stand(scene, e, b, at);
        }
        if (guard && visible) face(scene, e, target);
      }
      return true;
    }
    case "flee"_h: {
      // A fleer stays put unless it sees its target within sight plus 1 m.
      if (!hasTarget || !visible || i64{d} > i64{sight} + kFleeSeen) {
        stand(scene, e, b, at);
        return true;
      }
      // A new flight point is chosen when stuck, without an aim, on arrival or once an aim is 61
      // ticks old; clearing hasAim first makes aimAt restart aimTicks.
      if (stuck || b.hasAim == 0 || arrived || b.aimTicks >= kFleeAimTicks) {
        b.hasAim = 0;
        aimAt(scene, e, b, awayFrom(scene, at, target, climb), true);
      }
      return true;
    }
    default:
      return false;
  }
}

}  // namespace vk::nav
