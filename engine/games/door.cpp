// The "door" kind: opens as someone comes near (with its key, when it has one), on a switch
// or when told, sliding or swinging, eased, and shuts again. What it looks like is its
// children.
#include <algorithm>
#include <cstring>

#include "engine/core/hash.h"
#include "engine/core/space.h"
#include "engine/games/doors.h"
#include "engine/games/keys.h"
#include "engine/games/pieces.h"

namespace vk::schema {

constexpr char kDoorHelp[] =
    "A door that opens as someone comes near (with its key, when it has one), on a switch, or "
    "when told, sliding or swinging, and shuts again. It looks like its children: a child panel "
    "with ground 1 is solid while it is shut. Draws nothing itself.";

// Each row: name, type, fixed count, group size, choices, default, help.
constexpr PropRow kDoor[kDoorRows] = {
    {"opens", kTypeChoice, 0, 0, "near|switch|script", "near (switch when it has a switch)",
     "What opens it: someone near, its switch, or only its open."},
    {"open", kTypeFlag, 0, 0, "", "0", "1: open now, whatever else."},
    {"key", kTypeText, 0, 0, "", "",
     "A key it needs, by name: locked until someone near holds it, then unlocked for good."},
    {"switch", kTypeEntity, 0, 0, "", "",
     "What opens it: a zone someone is inside, or anything whose on, opened or won is set."},
    {"near", kTypeNumber, 0, 0, "", "2", "How near someone must come, metres (opens: near)."},
    {"by", kTypeNames, 0, 0, "", "player", "Who it acts on: player, any, or ids."},
    {"move", kTypeChoice, 0, 0, "slide|swing", "slide", "How it opens."},
    {"slideBy", kTypeVector, 3, 0, "", "[0, 2.2, 0]",
     "How far it slides open, metres, in its parent's terms."},
    {"angle", kTypeNumber, 0, 0, "", "90", "Degrees it swings open, about up."},
    {"seconds", kTypeNumber, 0, 0, "", "0.6",
     "Seconds to open or shut; at least 0.05, and above 127.99 it never moves."},
    {"stays", kTypeFlag, 0, 0, "", "0 (1 on a switch)", "Once open, it stays open."},
    {"unlocked", kTypeFlag, 0, 0, "", "0", "Its key is no longer needed (written by the screen)."},
    {"sound", kTypeChoice, 0, 0, "", "", "A sound as it starts opening."},
    {"shutSound", kTypeChoice, 0, 0, "", "", "A sound as it starts shutting."},
    {"lockedSound", kTypeChoice, 0, 0, "", "", "A sound when someone without its key comes near."},
    {"amount", kTypeNumber, 0, 0, "", "0",
     "How open it is, 0 to 1, eased (written by the screen)."},
    {"opened", kTypeFlag, 0, 0, "", "0", "1 while open or opening (written by the screen)."},
    {"locked", kTypeFlag, 0, 0, "", "0",
     "1 while someone near has not its key (written by the screen)."},
};

}  // namespace vk::schema

namespace vk {

using namespace literals;

namespace doors {

Num smooth(Num a) {
  const i64 v = a;
  const i64 squared = (v * v) >> 12;
  return static_cast<Num>(((12288 - 2 * v) * squared) >> 12);
}

bool otherAt(const Space& space, const Entity& other, Vec3& out) {
  const TraceKind untraced(0);
  return parts::worldAt(space, other, out);
}

}  // namespace doors

namespace {

using parts::putNumber;

constexpr Vec3 kSlideBy = {0, 9011, 0};  // 2.2 m up
constexpr Num kAngle = 368640;           // 90 degrees
constexpr Num kSeconds = 2458;           // 0.6 s
constexpr Num kShortest = 205;           // 0.05 s
constexpr Num kLongest = 0x7ffff;        // past this a step rounds to nothing
constexpr u32 kTickShare = 278528;       // 68 / 4096 of a second a tick, times 4096
constexpr Num kNear = 8192;              // 2 m
constexpr Num kReachBelow = 8192;        // the door may stand 2 m above a taker's origin
constexpr i64 kMoved = 5;                // units of `at` that tell someone else moved it
constexpr Num kTurned = 41;              // hundredths of a degree that do the same for `turn`

DoorState& stateOf(Entity& e) {
  return *static_cast<DoorState*>(e.state);
}

Num scaled(Num v, Num e) {
  return low32((i64{v} * e) >> 12);
}

Vec3 scaled(Vec3 v, Num e) {
  return {scaled(v.x, e), scaled(v.y, e), scaled(v.z, e)};
}

i64 magnitude(i64 v) {
  return v < 0 ? -v : v;
}

// Whether two points lie kMoved units or more apart.
bool movedApart(Vec3 a, Vec3 b) {
  const i64 dx = i64{a.x} - b.x, dy = i64{a.y} - b.y, dz = i64{a.z} - b.z;
  // Far apart on one axis is far enough; below that the squares are small.
  if (magnitude(dx) >= kMoved || magnitude(dy) >= kMoved || magnitude(dz) >= kMoved) return true;
  return dx * dx + dy * dy + dz * dz >= kMoved * kMoved;
}

// dx^2 + dz^2 <= r^2, formed in 64 bits: past r on one axis is out, and within it each square
// is at most 2^62, so the sum fits a u64.
bool withinLevel(i64 dx, i64 dz, i64 r) {
  const i64 reach = magnitude(r);
  if (magnitude(dx) > reach || magnitude(dz) > reach) return false;
  return static_cast<u64>(dx * dx) + static_cast<u64>(dz * dz) <= static_cast<u64>(reach * reach);
}

bool holds(const Space& space, u32 taker, const char* key) {
  const TraceKind untraced(0);
  return parts::hasKey(space, taker, key, static_cast<int>(std::strlen(key)));
}

// Who is near a placed door, and whether one of them is locked out. Unlocks the door for a
// taker who holds its key.
bool nearTakers(Space& space, Entity& e, DoorState& s, Vec3 door, bool& want) {
  const i64 near = e.props.num("near"_h, kNear);
  const char* key = e.props.text("key"_h);
  u32 ids[parts::kMaxTakers];
  const int n = parts::takers(space, e, ids);
  bool lockedOut = false;
  for (int i = 0; i < n; ++i) {
    const Entity* t = space.find(ids[i]);
    Vec3 at;
    if (t == nullptr || !doors::otherAt(space, *t, at)) continue;
    const i64 dx = i64{at.x} - door.x, dz = i64{at.z} - door.z;
    const i64 dy = i64{door.y} - at.y;
    if (!withinLevel(dx, dz, near) || dy < -near || dy > near + kReachBelow) {
      continue;
    }
    if (s.unlocked == 0 && key != nullptr && holds(space, t->id, key)) {
      s.unlocked = 1;
      putNumber(space, e, "unlocked"_h, kOne);
    }
    want = want || s.unlocked != 0;
    if (s.unlocked == 0) lockedOut = true;
  }
  return lockedOut;
}

void settleLock(Space& space, Entity& e, DoorState& s, bool lockedOut, const Vec3* where) {
  if (lockedOut) {
    if (s.lockedNow == 0) {
      parts::cue(space, e, "lockedSound"_h, where);
      putNumber(space, e, "locked"_h, kOne);
    }
    s.lockedNow = 1;
  } else if (s.lockedNow == 1) {
    putNumber(space, e, "locked"_h, 0);
    s.lockedNow = 0;
  }
}

}  // namespace

void doorMake(Space&, Entity& e) {
  stateOf(e) = {};
}

void doorStep(Space& space, Entity& e, u16) {
  DoorState& s = stateOf(e);
  const Vec3 at = e.props.vec3("at"_h, {});
  const Num turn0 = e.props.at("turn"_h, 0, 0);
  const Vec3 slideBy = e.props.vec3("slideBy"_h, kSlideBy);
  const Num angle = e.props.num("angle"_h, kAngle);
  const bool swing = e.props.name("move"_h, "slide"_h) == "swing"_h;

  if (s.ready == 0) {
    s.ready = 1;
    s.home = at;
    s.baseTurn = turn0;
    s.unlocked = e.props.find("key"_h) == nullptr || e.props.integer("unlocked"_h, 0) != 0 ? 1 : 0;
  } else {
    // Someone else moved it: the new spot is where it is at its present amount.
    const Num eased = doors::smooth(s.amount);
    if (movedApart(at, s.lastAt)) s.home = swing ? at : wrapSub(at, scaled(slideBy, eased));
    const i64 turned = i64{turn0} - s.lastTurn;
    if (turned < -kTurned || turned > kTurned) {
      s.baseTurn = swing ? wrapSub(turn0, scaled(angle, eased)) : turn0;
    }
  }

  const bool hasSwitch = e.props.find("switch"_h) != nullptr;
  const u32 opens = e.props.name("opens"_h, hasSwitch ? "switch"_h : "near"_h);
  const bool open = e.props.integer("open"_h, 0) != 0;
  bool want = open;
  Vec3 door;
  const bool placed = parts::worldAt(space, e, door);

  if (opens == "switch"_h) {
    const Entity* sw = space.find(e.props.name("switch"_h, 0));
    if (sw != nullptr && sw->live != 0) {
      bool on = false;
      {
        const TraceKind trace(0);
        for (const u32 key : {"inside"_h, "on"_h, "opened"_h, "won"_h}) {
          if (sw->props.num(key, 0) > 0) {
            on = true;
            break;
          }
        }
      }
      if (on) {
        s.switchSeen = 1;
        want = true;
      } else {
        want = open || (s.switchSeen != 0 && e.props.integer("stays"_h, 1) != 0);
      }
    }
    settleLock(space, e, s, false, nullptr);
  } else if (opens == "near"_h && placed) {
    const bool lockedOut = nearTakers(space, e, s, door, want);
    if (s.amount > 0) want = want || e.props.integer("stays"_h, 0) != 0;
    settleLock(space, e, s, lockedOut, &door);
  } else {
    settleLock(space, e, s, false, nullptr);
  }

  const Num seconds = e.props.num("seconds"_h, kSeconds);
  const Num step =
      seconds > kLongest
          ? 0
          : static_cast<Num>(kTickShare / static_cast<u32>(std::max(seconds, kShortest)));
  const Num old = s.amount;
  const Num now = want ? std::min(old + step, kOne) : std::max(old - step, 0);

  const Vec3* where = placed ? &door : nullptr;
  if (old == kOne && now < kOne) parts::cue(space, e, "shutSound"_h, where);
  if (old > 0 && now == 0) putNumber(space, e, "opened"_h, 0);
  if (old == 0 && now > 0) {
    parts::cue(space, e, "sound"_h, where);
    putNumber(space, e, "opened"_h, kOne);
  }

  if (now != old || e.props.find("amount"_h) == nullptr) {
    const Num eased = doors::smooth(now);
    if (swing) {
      parts::putComponent(space, e, "turn"_h, 0, wrapAdd(s.baseTurn, scaled(angle, eased)));
    } else {
      parts::putVec3(space, e, "at"_h, wrapAdd(s.home, scaled(slideBy, eased)));
    }
    putNumber(space, e, "amount"_h, eased);
  }
  s.amount = now;
  s.lastTurn = e.props.at("turn"_h, 0, 0);
  s.lastAt = e.props.vec3("at"_h, {});
}

}  // namespace vk
