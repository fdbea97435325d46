// The services every game piece shares: hurting, healing and killing a thing through its health
// piece, checkpoints, zones carrying walkers, and the writes, sounds and player rule the pieces
// use. Scripts, zones, pickups, the layout and the walker call in here.
#include "engine/games/pieces.h"
#include "engine/characters/numbers.h"
#include "engine/core/hash.h"
#include "engine/core/pad.h"
#include "engine/core/space.h"
#include "engine/games/keys.h"

namespace vk::parts {

using namespace literals;

namespace {

constexpr u32 kHealth = "health"_h;
constexpr Num kMostDefault = 409600;  // 100.0
constexpr Num kGraceDefault = 2458;   // 0.6 s
// A stick counts once it is tilted by 25 of 127 or more.
constexpr i32 kStickDead = 577;
constexpr Num kClimbSpeed = 6554;  // 1.6 m/s
constexpr Num kSwimUp = 5734;      // 1.4 m/s
constexpr Num kSinkSpeed = -2458;  // 0.6 m/s down
constexpr i64 kSwimEase = 492;
// A tick's share of a second, 68/4096 (60 ticks a second, rounded).
constexpr i64 kTickShare = 68;
constexpr Num kPushedHeight = 8192;  // the way must be clear 2 m up

// v × 4096 / 4096 floored, the shift arithmetic as every screen forms it.
constexpr i64 floorShift(i64 v) {
  return v >> 12;
}

// A 64-bit result clamped into a Num.
constexpr Num toNum(i64 v) {
  return static_cast<Num>(clamp64(v, -kNumMax - 1, kNumMax));
}

}  // namespace

// ---- Writes, sounds and the player -------------------------------------------------------

u32 ticksOf(Num seconds, i64 perSecond) {
  const i64 ticks = floorShift(i64{seconds} * perSecond);
  return static_cast<u32>(ticks > 0 ? ticks : 0);
}

bool putRecord(Space& space, Entity& e, const Prop& record) {
  if (e.props.set(record)) return true;
  return space.moreRoom(e, record) && e.props.set(record);
}

namespace {

// A record of one to three values of a type, written as `putRecord` writes.
void putValues(Space& space, Entity& e, u32 name, u8 type, const i32* values, u8 count) {
  struct {
    Prop head;
    i32 values[3];
  } r = {{name, count, type, 0}, {}};
  for (u8 i = 0; i < count && i < 3; ++i) r.values[i] = values[i];
  putRecord(space, e, r.head);
}

}  // namespace

void putNumber(Space& space, Entity& e, u32 name, Num value) {
  putValues(space, e, name, kPropNumbers, &value, 1);
}

void putName(Space& space, Entity& e, u32 name, u32 value) {
  const i32 word = static_cast<i32>(value);
  putValues(space, e, name, kPropNames, &word, 1);
}

void putVec3(Space& space, Entity& e, u32 name, Vec3 value) {
  const Num values[3] = {value.x, value.y, value.z};
  putValues(space, e, name, kPropNumbers, values, 3);
}

void putComponent(Space& space, Entity& e, u32 name, u8 component, Num value) {
  constexpr u32 kMostNumbers = 16;  // as many as `setNumber` writes
  if (setNumber(e, name, component, value)) return;
  // The record it would write: as many numbers as the old one had, or up to the component.
  u32 words = component + 1u;
  {
    const TraceKind untraced(0);
    const Prop* old = e.props.find(name);
    if (old != nullptr && old->type == kPropNumbers && old->words() > words) words = old->words();
  }
  const Prop sized = {name, static_cast<u8>(words), kPropNumbers, 0};
  if (words <= kMostNumbers && space.moreRoom(e, sized)) setNumber(e, name, component, value);
}

u32 playerOf(const Space& space) {
  if (space.played != 0 && space.find(space.played) != nullptr) return space.played;
  constexpr u32 kYou = "you"_h;
  return space.find(kYou) != nullptr ? kYou : 0;
}

void cue(Space& space, const Entity& e, u32 property, const Vec3* where) {
  const u32 sound = e.props.name(property, 0);
  if (sound != 0) space.cue(sound, kOne, where);
}

bool worldAt(const Space& space, const Entity& e, Vec3& out) {
  const TraceKind other(0);
  Mat34 m;
  if (e.live == 0 || !space.placed(e, m)) return false;
  out = m.t;
  return true;
}

// ---- Health pieces -------------------------------------------------------------------------

u32 thingOf(const Entity& piece) {
  const u32 of = piece.props.name("of"_h, 0);
  return of != 0 ? of : piece.parent;
}

Entity* healthOf(Space& space, u32 thing) {
  if (thing == 0) return nullptr;
  const TraceKind health(kHealth);
  for (i32 i = 0; i < space.count; ++i) {
    Entity& e = space.slots[i];
    if (e.live != 0 && e.kind == kHealth && e.state != nullptr && thingOf(e) == thing) return &e;
  }
  return nullptr;
}

HealthState& healthState(Entity& piece) {
  return *static_cast<HealthState*>(piece.state);
}

Num mostOf(const Entity& piece) {
  const Num most = piece.props.num("most"_h, kMostDefault);
  return most > kOne ? most : kOne;
}

Num currentOf(const Entity& piece) {
  return piece.props.num("amount"_h, mostOf(piece));
}

u32 wayToDie(const Space& space, const Entity& piece) {
  const u32 way = piece.props.name("dies"_h, 0);
  if (way != 0) return way;
  const u32 player = playerOf(space);
  return player != 0 && thingOf(piece) == player ? "respawn"_h : "remove"_h;
}

bool livesUsedUp(const Entity& piece) {
  return piece.props.find("lives"_h) != nullptr && piece.props.num("lives"_h, 0) <= 0;
}

void healthWrite(Space& space, Entity& piece, Entity* thing, Num value) {
  putNumber(space, piece, "amount"_h, value);
  if (thing != nullptr) putNumber(space, *thing, "health"_h, value);
  healthState(piece).amount = value;
}

void die(Space& space, Entity& piece, Entity* thing) {
  const TraceKind health(kHealth);
  HealthState& s = healthState(piece);
  s.dead = 1;
  s.diedAt = space.tick;
  putNumber(space, piece, "dead"_h, kOne);

  // Its sound, where the thing stands.
  Vec3 at;
  const bool placed = thing != nullptr && worldAt(space, *thing, at);
  cue(space, piece, "dieSound"_h, placed ? &at : nullptr);

  // The way it dies, and what that does to the thing.
  const u32 way = wayToDie(space, piece);
  const bool noLives = livesUsedUp(piece);
  if (thing != nullptr) {
    const bool hasClip = piece.props.find("clip"_h) != nullptr;
    if (thing->kind == "character"_h && (way == "once"_h || hasClip)) {
      const u32 clip = piece.props.name("clip"_h, "death-01"_h);
      Num onces = 0;
      {
        const TraceKind other(0);
        onces = thing->props.num("onces"_h, 0);
      }
      putName(space, *thing, "once"_h, clip);
      putNumber(space, *thing, "onces"_h, wrapAdd(onces, kOne));
      putNumber(space, *thing, "onceHold"_h, kOne);
    }
    if (way == "remove"_h) putNumber(space, *thing, "hidden"_h, kOne);
  }
  if (way != "respawn"_h || noLives) putNumber(space, piece, "out"_h, kOne);
}

bool hurt(Space& space, u32 id, Num amount, u32 by) {
  // 1. The thing's piece, ready and alive.
  if (id == 0) return false;
  Entity* piece = healthOf(space, id);
  if (piece == nullptr) return false;
  HealthState& s = healthState(*piece);
  if (s.ready == 0 || s.dead != 0) return false;
  Entity* thing = space.find(id);
  const TraceKind health(kHealth);
  const Props& props = piece->props;
  const Num most = mostOf(*piece);
  const Num current = currentOf(*piece);

  // 3. A heal: up to the most, never past it. Grace and `hurtBy` do not apply.
  if (amount < 0) {
    if (current >= most) return false;
    const i64 healed = i64{current} - amount;
    healthWrite(space, *piece, thing, healed < most ? static_cast<Num>(healed) : most);
    return true;
  }

  // 2. A hurt. Grace is a plain comparison of ticks: a piece never hurt has graceUntil 0.
  if (space.tick < s.graceUntil) return false;
  const int named = props.count("hurtBy"_h);
  if (by != 0 && named > 0) {
    bool allowed = false;
    for (int i = 0; i < named && !allowed; ++i) allowed = props.nameAt("hurtBy"_h, i, 0) == by;
    if (!allowed) return false;
  }
  const i64 left = i64{current} - amount;
  healthWrite(space, *piece, thing, left > 0 ? toNum(left) : 0);
  s.graceUntil = space.tick + ticksOf(props.num("grace"_h, kGraceDefault), 60);
  putNumber(space, *piece, "hits"_h, wrapAdd(props.num("hits"_h, 0), kOne));
  Vec3 at;
  const bool placed = thing != nullptr && worldAt(space, *thing, at);
  if (left <= 0) {
    die(space, *piece, thing);
  } else {
    cue(space, *piece, "hurtSound"_h, placed ? &at : nullptr);
  }
  return true;
}

bool healthFull(Space& space, u32 id) {
  const Entity* piece = healthOf(space, id);
  if (piece == nullptr) return true;
  const TraceKind health(kHealth);
  return currentOf(*piece) >= mostOf(*piece);
}

void checkpoint(Space& space, u32 id, Vec3 point) {
  Entity* piece = healthOf(space, id);
  const Entity* thing = space.find(id);
  if (piece == nullptr || thing == nullptr) return;
  // Home is kept in the thing's parent's terms, as its `at` is written.
  const Entity* parent = thing->parent != 0 ? space.find(thing->parent) : nullptr;
  Mat34 m;
  if (parent != nullptr && space.placed(*parent, m)) point = apply(inverse(m), point);
  healthState(*piece).home = point;
}

// ---- Zones carrying walkers ------------------------------------------------------------------

void carry(Space& space, Entity& walker, Num y, Vec3& position, bool& onGround, Num& riseSpeed,
           Num ground, Num stepReach) {
  const TraceKind other(0);
  const Prop* pushed = walker.props.find("pushed"_h);
  const Num climbing = walker.props.num("climbing"_h, 0);
  const Num swimming = walker.props.num("swimming"_h, 0);
  if (pushed == nullptr && climbing == 0 && swimming == 0) return;

  // 1. What the pad asks, for the steered walker alone.
  const bool steered = space.steered != 0 && walker.id == space.steered;
  i64 f = 0;
  if (steered) {
    if ((space.pad.buttons & kPadUp) != 0) f += kOne;
    if ((space.pad.buttons & kPadDown) != 0) f -= kOne;
    const i32 s = space.pad.leftY;
    if (s * s >= kStickDead) f += i64{s} * kOne / 127;
    f = clamp64(f, -kOne, kOne);
  }

  if (climbing != 0) {
    // 2. Climbing: up and down at the climbing speed, never into the ground.
    const i64 rise = floorShift(floorShift(f * kClimbSpeed) * kTickShare);
    const Num climbed = wrapAdd(y, static_cast<Num>(rise));
    position.y = climbed > ground ? climbed : ground;
    riseSpeed = 0;
    onGround = true;
  } else if (swimming != 0) {
    // 3. Swimming: easing toward rising while a is held, else toward sinking.
    const Num target = steered && (space.pad.buttons & kPadA) != 0 ? kSwimUp : kSinkSpeed;
    riseSpeed =
        wrapAdd(riseSpeed, static_cast<Num>(floorShift((i64{target} - riseSpeed) * kSwimEase)));
    const Num swum = wrapAdd(y, static_cast<Num>(floorShift(i64{riseSpeed} * kTickShare)));
    position.y = swum;
    onGround = swum <= ground;
    if (onGround) {
      position.y = ground;
      riseSpeed = 0;
    }
  }

  // 4. Pushed: carried along unless a wall stands in the way; a push up is a jump pad.
  if (pushed != nullptr) {
    const Vec3 push = walker.props.vec3("pushed"_h, {});
    const Vec3 to = {wrapAdd(position.x, static_cast<Num>(floorShift(i64{push.x} * kTickShare))),
                     position.y,
                     wrapAdd(position.z, static_cast<Num>(floorShift(i64{push.z} * kTickShare)))};
    bool blocked = false;
    space.groundAt(to, stepReach, &blocked, kPushedHeight, nullptr, nullptr, 0);
    if (!blocked) {
      position.x = to.x;
      position.z = to.z;
    }
    if (push.y > 0) {
      if (push.y > riseSpeed) riseSpeed = push.y;
      onGround = false;
    }
  }
}

}  // namespace vk::parts
