// The "zone" kind: a box that does one thing to whoever is in it (trigger, checkpoint, hurt,
// win, climb, swim or push), counts who is inside and who came, and raises an enter cue
// that scripts hear.
#include <algorithm>

#include "engine/characters/figure.h"
#include "engine/core/hash.h"
#include "engine/core/space.h"
#include "engine/games/cues.h"
#include "engine/games/doors.h"
#include "engine/games/keys.h"
#include "engine/games/pieces.h"

namespace vk::schema {

constexpr char kZoneHelp[] =
    "A box that does something to whoever is in it: trigger, checkpoint, hurt, win, climb, swim "
    "or push. It counts who is in it and who came, and raises an enter cue that scripts hear. "
    "Draws nothing.";

// Each row: name, type, fixed count, group size, choices, default, help.
constexpr PropRow kZone[kZoneRows] = {
    {"does", kTypeChoice, 0, 0, "trigger|checkpoint|hurt|win|climb|swim|push", "trigger",
     "What it does to whoever is in it."},
    {"size", kTypeVector, 3, 0, "", "[2, 2.5, 2]",
     "Width, height and depth, metres, from its at upward (at is the middle of its floor), "
     "turned and scaled with it."},
    {"by", kTypeNames, 0, 0, "", "player", "Who it acts on: player, any, or ids."},
    {"once", kTypeFlag, 0, 0, "", "0", "Only the first to come in counts (entered, cue, send)."},
    {"damage", kTypeNumber, 0, 0, "", "20", "How much it hurts (does: hurt)."},
    {"every", kTypeNumber, 0, 0, "", "0.5", "Seconds between hurts (does: hurt)."},
    {"push", kTypeVector, 3, 0, "", "[0, 0, -2]",
     "Metres a second it carries them, in the world (does: push)."},
    {"sound", kTypeChoice, 0, 0, "", "", "A sound when someone comes in."},
    {"send", kTypeChoice, 0, 0, "", "(win for a win zone)",
     "An action told to the server when someone comes in."},
    {"inside", kTypeWhole, 0, 0, "", "0", "How many are in it now (written by the screen)."},
    {"entered", kTypeWhole, 0, 0, "", "0",
     "How many times someone came in (written by the screen)."},
    {"who", kTypeChoice, 0, 0, "", "", "Who came in last, by id (written by the screen)."},
    {"won", kTypeFlag, 0, 0, "", "0",
     "1 once someone reached it (does: win; written by the screen)."},
    {"reached", kTypeFlag, 0, 0, "", "0",
     "1 once someone reached it (does: checkpoint; written by the screen)."},
};

}  // namespace vk::schema

namespace vk {

using namespace literals;

namespace {

using parts::putNumber;

// With 4096 units to the metre, this is 2 m wide, 2.5 m high and 2 m deep, the schema's default
// size.
constexpr Vec3 kSize = {8192, 10240, 8192};
constexpr Num kLift = 205;        // 0.05 m: an origin this far under the floor is still in
constexpr Num kDamage = 81920;    // 20
constexpr Num kZoneEvery = 2048;  // 0.5 s
// -8192 on z is 2 m a second toward -z in the world, the schema's default push.
constexpr Vec3 kPush = {0, 0, -8192};
// Caps the count written to `entered`: 100000 x kOne (4096) is 409,600,000, which still fits a
// 32-bit Num.
constexpr u32 kZoneMostCounted = 100000;

ZoneState& zoneStateOf(Entity& e) {
  return *static_cast<ZoneState*>(e.state);
}

i64 zoneMagnitude(i64 v) {
  return v < 0 ? -v : v;
}

// Who of the takers stands inside the placed zone, at most kZoneMost of them.
int inside(const Space& space, const Entity& e, const Mat34& placement, u32 out[kZoneMost]) {
  const Mat34 back = inverse(placement);
  const Vec3 size = e.props.vec3("size"_h, kSize);
  u32 ids[parts::kMaxTakers];
  const int n = parts::takers(space, e, ids);
  int count = 0;
  for (int i = 0; i < n && count < kZoneMost; ++i) {
    const Entity* t = space.find(ids[i]);
    Vec3 at;
    if (t == nullptr || !doors::otherAt(space, *t, at)) continue;
    // The lift is added before the test, so an origin up to 205 units below the floor still gives
    // local.y >= 0.
    at.y = wrapAdd(at.y, kLift);
    const Vec3 local = apply(back, at);
    if (zoneMagnitude(local.x) <= (size.x >> 1) && zoneMagnitude(local.z) <= (size.z >> 1) &&
        local.y >= 0 && local.y <= size.y) {
      out[count++] = t->id;
    }
  }
  return count;
}

int indexIn(const u32* ids, int n, u32 id) {
  for (int i = 0; i < n; ++i) {
    if (ids[i] == id) return i;
  }
  return -1;
}

// Counts one arrival: the cue, the sound, and what a win or a checkpoint zone does.
void arrive(Space& space, Entity& e, ZoneState& s, u32 does, u32 id, const Vec3& zoneAt) {
  s.entered += 1;
  putNumber(space, e, "entered"_h, static_cast<Num>(std::min(s.entered, kZoneMostCounted)) * kOne);
  parts::putName(space, e, "who"_h, id);
  space.raiseCue(parts::enterCue(e.id));
  const Entity* arrival = space.find(id);
  Vec3 at;
  if (arrival != nullptr && doors::otherAt(space, *arrival, at)) {
    parts::cue(space, e, "sound"_h, &at);
  } else {
    parts::cue(space, e, "sound"_h, nullptr);
  }
  u32 sendDefault = 0;
  if (does == "win"_h && s.won == 0) {
    s.won = 1;
    putNumber(space, e, "won"_h, kOne);
    sendDefault = "win"_h;
  } else if (does == "checkpoint"_h) {
    parts::checkpoint(space, id, zoneAt);
    putNumber(space, e, "reached"_h, kOne);
  }
  const u32 send = e.props.name("send"_h, sendDefault);
  if (send != 0) space.outgoing = {e.id, send, 0, {}};
}

// Sets one of the occupant's numbers to 1 when it reads 0, or to 0.
void mark(Space& space, u32 id, u32 key, bool on) {
  Entity* t = space.find(id);
  if (t == nullptr) return;
  // Setting a flag writes only when it reads 0, so a flag that is already set is not written again
  // on each step. Clearing always writes.
  if (on) {
    Num v = 0;
    {
      const TraceKind trace(0);
      v = t->props.num(key, 0);
    }
    if (v == 0) putNumber(space, *t, key, kOne);
  } else {
    putNumber(space, *t, key, 0);
  }
}

// A character gets the push as its `pushed` velocity. Anything else is moved directly by push x 68
// / 4096, about one sixtieth, which is one tick's share at 60 ticks a second. For example, -8192
// gives -136 units a tick, about 2 m over 60 ticks.
void pushOne(Space& space, u32 id, Vec3 push) {
  Entity* t = space.find(id);
  if (t == nullptr) return;
  bool running = false, airborne = false;
  Vec3 facing;
  if (parts::characterMotion(*t, running, airborne, facing)) {
    parts::putVec3(space, *t, "pushed"_h, push);
    return;
  }
  Vec3 at;
  {
    const TraceKind trace(0);
    at = t->props.vec3("at"_h, {});
  }
  const Vec3 by = {low32((i64{push.x} * 68) >> 12), low32((i64{push.y} * 68) >> 12),
                   low32((i64{push.z} * 68) >> 12)};
  parts::putVec3(space, *t, "at"_h, wrapAdd(at, by));
}

}  // namespace

void zoneMake(Space&, Entity& e) {
  zoneStateOf(e) = {};
}

// Finds who is inside now and compares that with the ids kept from the last step. It counts
// newcomers, acts on everyone inside, undoes climb, swim or push for those who left, then keeps
// the new list. An unplaced zone finds no one, so everyone in it is treated as having left.
void zoneStep(Space& space, Entity& e, u16) {
  ZoneState& s = zoneStateOf(e);
  const u32 does = e.props.name("does"_h, "trigger"_h);
  Mat34 placement;
  u32 now[kZoneMost] = {};
  int count = 0;
  const bool placed = space.placed(e, placement);
  if (placed) count = inside(space, e, placement, now);

  u32 nextHurt[kZoneMost] = {};
  const int last = std::min<int>(s.count, kZoneMost);
  for (int i = 0; i < count; ++i) {
    const int was = indexIn(s.ids, last, now[i]);
    // A newcomer's hurt is due at once, this tick; someone who stays keeps the time they already
    // had.
    nextHurt[i] = was >= 0 ? s.nextHurt[was] : space.tick;
    if (was >= 0) continue;
    // With `once`, any entry already counted stops every later arrival, including others arriving
    // in the same step.
    if (e.props.integer("once"_h, 0) != 0 && s.entered != 0) continue;
    arrive(space, e, s, does, now[i], placement.t);
  }

  for (int i = 0; i < count; ++i) {
    if (does == "climb"_h) {
      mark(space, now[i], "climbing"_h, true);
    } else if (does == "swim"_h) {
      mark(space, now[i], "swimming"_h, true);
    } else if (does == "hurt"_h) {
      // A plain comparison of ticks, as every screen makes it.
      if (space.tick >= nextHurt[i]) {
        parts::hurt(space, now[i], e.props.num("damage"_h, kDamage), e.id);
        // The next hurt is `every` later in ticks, and never less than 1 tick. The default 2048
        // (0.5 s) gives 30 ticks.
        nextHurt[i] =
            space.tick + std::max(parts::ticksOf(e.props.num("every"_h, kZoneEvery), 60), 1u);
      }
    } else if (does == "push"_h) {
      pushOne(space, now[i], e.props.vec3("push"_h, kPush));
    }
  }

  // Hurt and trigger zones leave nothing to undo when someone leaves.
  for (int i = 0; i < last; ++i) {
    if (indexIn(now, count, s.ids[i]) >= 0) continue;
    if (does == "push"_h) {
      Entity* t = space.find(s.ids[i]);
      if (t != nullptr) parts::putVec3(space, *t, "pushed"_h, {});
    } else if (does == "swim"_h) {
      mark(space, s.ids[i], "swimming"_h, false);
    } else if (does == "climb"_h) {
      mark(space, s.ids[i], "climbing"_h, false);
    }
  }

  // Only the first `count` entries are rewritten. Older entries past them stay stale, and the next
  // step reads no further than s.count.
  for (int i = 0; i < count; ++i) {
    s.ids[i] = now[i];
    s.nextHurt[i] = nextHurt[i];
  }
  // `inside` is written only when the count changed or the property is missing.
  if (count != s.count || e.props.find("inside"_h) == nullptr) {
    putNumber(space, e, "inside"_h, count * kOne);
  }
  s.count = static_cast<u8>(count);
}

}  // namespace vk
