// The "spawner" kind: copies an entity, with what is in it, every so many seconds into
// slots that free up as copies die or hide. Copies are made and refreshed as ordinary
// operations with ids every screen computes alike, so a copy is a full entity.
#include <algorithm>
#include <cstring>

#include "engine/core/bytes.h"
#include "engine/core/hash.h"
#include "engine/core/space.h"
#include "engine/games/doors.h"
#include "engine/games/pieces.h"

namespace vk::schema {

constexpr char kSpawnerHelp[] =
    "Makes copies of an entity, with what is in it, every so many seconds, up to so many at "
    "once, at its points; a copy that dies or hides makes room and its slot is used again. "
    "Draws nothing.";

// Each row: name, type, fixed count, group size, choices, default, help.
constexpr PropRow kSpawner[kSpawnerRows] = {
    {"copies", kTypeEntity, 0, 0, "", "", "The entity to copy, with what is in it."},
    {"every", kTypeNumber, 0, 0, "", "3", "Seconds between copies."},
    {"first", kTypeNumber, 0, 0, "", "0", "Seconds before the first."},
    {"most", kTypeWhole, 0, 0, "", "4", "How many at once at most, 0 to 16."},
    {"total", kTypeWhole, 0, 0, "", "", "How many in all; without it, no end."},
    {"points", kTypeNumbers, 0, 3, "", "[0, 0, 0]",
     "Where copies go, in its own terms, three numbers a point, taken in turn."},
    {"near", kTypeNumber, 0, 0, "", "",
     "Makes copies only while the player is within this many metres; without it, anywhere."},
    {"sound", kTypeChoice, 0, 0, "", "", "A sound when one is made."},
    {"made", kTypeWhole, 0, 0, "", "0", "How many it made (written by the screen)."},
    {"alive", kTypeWhole, 0, 0, "", "0", "How many of them are about now (written by the screen)."},
};

}  // namespace vk::schema

namespace vk {

using namespace literals;

namespace {

using parts::putNumber;

constexpr Num kEvery = 12288;  // 3 s
constexpr int kMostDefault = 4;
constexpr int kMostMembers = 8;  // the source and what is in it
constexpr int kMostLinks = 6;    // parents looked through to find the source
constexpr u32 kMostCounted = 100000;
constexpr u32 kPrime = 16777619u;
constexpr u32 kMessageHead = 12;
constexpr u32 kOpHead = sizeof(SpaceOp);
constexpr u32 kOpsBytes = 4096;

// One message at a time: no spawner step runs inside `apply`, so it is never in use twice.
// It is not the scene's: room taken from the arena could not be given back once `apply`
// had taken more behind it.
alignas(4) u8 ops[kOpsBytes];

SpawnerState& spawnerStateOf(Entity& e) {
  return *static_cast<SpawnerState*>(e.state);
}

bool slotAlive(const Space& space, const SpawnerState& s, int slot) {
  if (s.copy[slot] == 0) return false;
  const Entity* copy = space.find(s.copy[slot]);
  if (copy == nullptr || copy->live == 0) return false;
  const TraceKind trace(0);
  if (copy->props.num("hidden"_h, 0) != 0) return false;
  if (s.copyHealth[slot] == 0) return true;
  const Entity* health = space.find(s.copyHealth[slot]);
  if (health == nullptr || health->live == 0) return true;
  const TraceKind traceHealth("health"_h);
  return health->props.num("dead"_h, 0) == 0;
}

// Whether the entity's parents reach the source within kMostLinks links.
bool within(const Space& space, const Entity& e, u32 source) {
  u32 parent = e.parent;
  for (int link = 0; link < kMostLinks && parent != 0; ++link) {
    if (parent == source) return true;
    const Entity* p = space.find(parent);
    if (p == nullptr) return false;
    parent = p->parent;
  }
  return false;
}

// Makes or refreshes one copy: a message of one operation carrying the member's records.
bool copyOne(Space& space, const Entity& member, u32 id, u32 parent, bool make) {
  u32 used = kMessageHead + kOpHead;
  u16 records = 0;
  u32 off = 0;
  const u8* bytes = member.props.bytes;
  while (off + sizeof(Prop) <= member.props.used) {
    Prop head;
    std::memcpy(&head, bytes + off, sizeof head);
    const u32 size = head.size();
    if (size > member.props.used - off) break;
    if (head.key != 0) {
      if (size > kOpsBytes - used) return false;
      std::memcpy(ops + used, bytes + off, size);
      used += size;
      records += 1;
    }
    off += size;
  }
  std::memcpy(ops, "VKO1", 4);
  putU16(ops + 4, 1);
  putU16(ops + 6, 1);
  putU32(ops + 8, used);
  const SpaceOp op = {make ? kOpMake : kOpSet,
                      0,
                      static_cast<u16>(used - kMessageHead),
                      id,
                      make ? member.kind : 0,
                      make ? parent : 0,
                      0,
                      records};
  std::memcpy(ops + kMessageHead, &op, sizeof op);
  return space.apply(ops, used);
}

// Makes or refreshes the copies of one slot: the source and up to seven entities within it.
bool spawn(Space& space, SpawnerState& s, u32 spawner, int slot, const Entity& source, Vec3 point) {
  u32 members[kMostMembers] = {source.id};
  int n = 1;
  for (int i = 0; i < space.count && n < kMostMembers; ++i) {
    const Entity& e = space.slots[i];
    if (e.live != 0 && e.id != source.id && within(space, e, source.id)) members[n++] = e.id;
  }

  const u32 h = ((spawner ^ 0x73706177u) * kPrime ^ static_cast<u32>(slot + 1)) * kPrime;
  u32 ids[kMostMembers] = {};
  for (int m = 0; m < n; ++m)
    ids[m] = ((h ^ (static_cast<u32>(m + 1) * 0x9e3779b1u)) * kPrime) | 1u;

  s.copyHealth[slot] = 0;
  for (int m = 0; m < n; ++m) {
    const Entity* member = space.find(members[m]);
    if (member == nullptr) return false;
    u32 parent = 0;
    if (m == 0) {
      parent = member->parent;
    } else {
      for (int k = 0; k < m; ++k) {
        if (members[k] == member->parent) {
          parent = ids[k];
          break;
        }
      }
    }
    const Entity* existing = space.find(ids[m]);
    const bool make = existing == nullptr || existing->live == 0;
    if (!copyOne(space, *member, ids[m], parent, make)) return false;
    if (member->kind == "health"_h) s.copyHealth[slot] = ids[m];
  }

  Entity* copy = space.find(ids[0]);
  if (copy == nullptr) return false;
  s.copy[slot] = ids[0];

  // Into the source's parent's terms, where the copy stands beside it.
  const Entity* sourceNow = space.find(members[0]);
  if (sourceNow != nullptr && sourceNow->parent != 0) {
    const Entity* parent = space.find(sourceNow->parent);
    Mat34 m;
    const TraceKind untraced(0);
    if (parent != nullptr && space.placed(*parent, m)) point = apply(inverse(m), point);
  }
  parts::putVec3(space, *copy, "at"_h, point);
  putNumber(space, *copy, "hidden"_h, 0);

  if (s.copyHealth[slot] != 0) {
    Entity* health = space.find(s.copyHealth[slot]);
    if (health != nullptr) {
      putNumber(space, *health, "dead"_h, 0);
      putNumber(space, *health, "out"_h, 0);
    }
  }
  return true;
}

// Whether the player stands within `near` of the spawner.
bool playerNear(const Space& space, const Entity& e, Vec3 at) {
  const Entity* p = space.find(parts::playerOf(space));
  Vec3 there;
  if (p == nullptr || !doors::otherAt(space, *p, there)) return false;
  const i64 dx = i64{there.x} - at.x, dy = i64{there.y} - at.y, dz = i64{there.z} - at.z;
  const i64 limit = i64{1} << 31;
  // A difference past 2^31 on one axis is farther than any near; below it the three squares
  // add up within a u64.
  if (dx <= -limit || dx >= limit || dy <= -limit || dy >= limit || dz <= -limit || dz >= limit) {
    return false;
  }
  const u64 squared =
      static_cast<u64>(dx * dx) + static_cast<u64>(dy * dy) + static_cast<u64>(dz * dz);
  return static_cast<i64>(isqrt64(squared)) <= e.props.num("near"_h, 0);
}

}  // namespace

void spawnerMake(Space&, Entity& e) {
  spawnerStateOf(e) = {};
}

void spawnerStep(Space& space, Entity& e, u16) {
  SpawnerState& s = spawnerStateOf(e);
  const int most =
      static_cast<int>(clamp64(e.props.integer("most"_h, kMostDefault), 0, kSpawnerSlots));
  int alive = 0;
  for (int i = 0; i < s.slots; ++i) alive += slotAlive(space, s, i) ? 1 : 0;
  if (e.props.find("alive"_h) == nullptr || e.props.integer("alive"_h, 0) != alive) {
    putNumber(space, e, "alive"_h, alive * kOne);
  }

  // Plain comparisons of ticks, as every screen makes them.
  if (s.nextTick == 0) s.nextTick = space.tick + parts::ticksOf(e.props.num("first"_h, 0), 60);
  if (space.tick < s.nextTick) return;

  if (e.props.find("total"_h) != nullptr && i64{s.made} >= e.props.integer("total"_h, 0)) return;

  const Entity* source = space.find(e.props.name("copies"_h, 0));
  Mat34 placement;
  if (source == nullptr || source->live == 0 || !space.placed(e, placement)) return;
  if (e.props.find("near"_h) != nullptr && !playerNear(space, e, placement.t)) return;
  if (alive >= most) return;

  int slot = 0;
  while (slot < s.slots && slotAlive(space, s, slot)) ++slot;
  if (slot == s.slots && s.slots >= most) return;

  Vec3 point;
  const int n = e.props.count("points"_h) / 3;
  if (n > 0) {
    const int i = s.pointIndex % n;
    point = {e.props.at("points"_h, 3 * i, 0), e.props.at("points"_h, 3 * i + 1, 0),
             e.props.at("points"_h, 3 * i + 2, 0)};
    s.pointIndex = static_cast<u8>((s.pointIndex + 1) % n);
  }
  const Vec3 world = apply(placement, point);

  // The timer restarts even when the copy then fails.
  s.nextTick = space.tick + std::max(parts::ticksOf(e.props.num("every"_h, kEvery), 60), 1u);

  if (!spawn(space, s, e.id, slot, *source, world)) return;
  if (slot == s.slots) s.slots = static_cast<u8>(slot + 1);
  s.made += 1;
  putNumber(space, e, "made"_h, static_cast<Num>(std::min(s.made, kMostCounted)) * kOne);
  putNumber(space, e, "alive"_h, (alive + 1) * kOne);
  parts::cue(space, e, "sound"_h, &placement.t);
}

}  // namespace vk
