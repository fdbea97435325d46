// Shared presence: everyone else in the world of the scene's "together" entity walks in it as a
// character, made and steered from the presence records the service relays, and the screen
// says where its own played character is. The suite's receive hands the records here; the
// world's id and the own record are asked for by whoever links the screen to the world.
#include <cstring>

#include "engine/characters/figure.h"
#include "engine/core/bytes.h"
#include "engine/core/hash.h"
#include "engine/physics/joints.h"
#include "engine/suite/suite.h"
#include "engine/suite/wall.h"

namespace vk {

using namespace literals;

namespace {

constexpr u32 kOwn = magicOf("VRS1");

constexpr u64 kLeastRecord = 8;
constexpr u64 kJoinHead = 9;
constexpr u64 kPositionsHead = 8;
constexpr u64 kPositionBytes = 20;
constexpr u64 kMessageHead = 12;
constexpr int kOwnBytes = 20;

constexpr i32 kJumpAway = 4 * kOne;  // farther than this, the character is put there at once
constexpr i64 kFastest = 12 * kOne;  // metres a second a measured speed is capped at
constexpr i64 kSmoothing = 1229;     // of 4096: how far the smoothed speed moves each change
constexpr u32 kLongestGap = 59;      // ticks between changes that still measure a speed
constexpr u32 kStillAfter = 20;      // ticks without a change before the speed is 0
constexpr u32 kLeastGap = 3;         // ticks between own records, at the least
constexpr u32 kMostGap = 60;         // ticks between own records, at the most
constexpr i64 kLeastMove = 3;        // record units an own position must move to be told
constexpr i32 kLeastTurn = 65;       // of 65536: a turn worth telling
constexpr int kNameRoom = 20;        // "player-" and ten digits, with room to spare
constexpr int kMakeRecords = 8;      // the most records an avatar's make carries
constexpr u64 kMakeRoom = kMessageHead + 20 + 152;

// A scene's first together entity and its world's id; null when it has none, the entity is
// not live or the world is empty.
const char* worldOf(Space* scene, Entity** together) {
  if (scene == nullptr) return nullptr;
  Entity* t = scene->firstOf("together"_h);
  if (t == nullptr || t->live == 0) return nullptr;
  const TraceKind trace("together"_h);
  const char* world = t->props.text("world"_h, 0);
  if (world == nullptr || world[0] == 0) return nullptr;
  if (together != nullptr) *together = t;
  return world;
}

// A one-operation "VKO1" message's head for an operation of `bytes` (its own head included).
void messageHead(u8* out, u64 total) {
  std::memcpy(out, "VKO1", 4);
  putU16(out + 4, 1);
  putU16(out + 6, 1);
  putU32(out + 8, static_cast<u32>(total));
}

// Appends one property record of numbers or names.
u64 putRecord(u8* out, u64 at, u32 key, u8 type, const u32* values, u8 count) {
  const Prop head = {key, count, type, 0};
  std::memcpy(out + at, &head, sizeof head);
  std::memcpy(out + at + sizeof head, values, 4u * count);
  return at + sizeof head + 4u * count;
}

// "player-" and the presence id in decimal.
int avatarName(u32 presence, char (&out)[kNameRoom]) {
  std::memcpy(out, "player-", 7);
  char digits[10];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + presence % 10);
    presence /= 10;
  } while (presence != 0);
  int at = 7;
  while (n > 0) out[at++] = digits[--n];
  return at;
}

// Whether two points lie farther apart than `reach`, without overflow for any two.
bool fartherThan(Vec3 a, Vec3 b, i32 reach) {
  const i64 dx = i64{a.x} - b.x, dy = i64{a.y} - b.y, dz = i64{a.z} - b.z;
  auto outside = [reach](i64 d) { return d > reach || d < -reach; };
  if (outside(dx) || outside(dy) || outside(dz)) return true;
  return length({static_cast<Num>(dx), static_cast<Num>(dy), static_cast<Num>(dz)}) > reach;
}

// The speed between two received positions `ticks` apart, capped, in 64 bits: the positions
// are whole i32 record units, so their differences reach 2^34 once made metres.
i64 measured(i64 dx, i64 dz, u32 ticks) {
  constexpr i64 kPlain = i64{1} << 30;  // below this both squares add up within 63 bits
  if (dx >= kPlain || dx <= -kPlain || dz >= kPlain || dz <= -kPlain) return kFastest;
  const i64 distance = static_cast<i64>(isqrt64(static_cast<u64>(dx * dx + dz * dz)));
  const i64 speed = distance * 60 / ticks;
  return speed < kFastest ? speed : kFastest;
}

i64 floorDiv(i64 a, i64 b) {
  const i64 q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

}  // namespace

Space* Suite::presenceScene() {
  // The scene the screen's person is in: the same one whose sound and pad are theirs.
  return heard();
}

const char* Suite::presenceWorld() {
  return worldOf(presenceScene(), nullptr);
}

Entity* Suite::inWorld(Space*& scene) {
  scene = presenceScene();
  Entity* t = nullptr;
  const char* world = worldOf(scene, &t);
  if (world == nullptr) return nullptr;
  const u32 hash = fnv1a(world);
  if (hash != presence.world) {
    // Another world: its people are others, and the own record starts afresh. Characters
    // already made stay in the scene.
    presence = Presence();
    presence.world = hash;
  }
  if (scene != presence.scene || scene->sceneId != presence.sceneId) {
    for (int i = 0; i < presence.count; ++i) presence.avatars[i].entity = 0;
    presence.scene = scene;
    presence.sceneId = scene->sceneId;
  }
  return t;
}

void Suite::together(u32 magic, const u8* bytes, u64 length) {
  if (bytes == nullptr || length < kLeastRecord) return;
  Space* scene = nullptr;
  Entity* t = inWorld(scene);
  if (t == nullptr) return;

  auto find = [this](u32 id) -> Avatar* {
    for (int i = 0; i < presence.count; ++i)
      if (presence.avatars[i].presence == id) return &presence.avatars[i];
    return nullptr;
  };
  auto findOrAdd = [this, &find](u32 id) -> Avatar* {
    if (Avatar* a = find(id)) return a;
    if (presence.count >= kMaxAvatars) return nullptr;
    Avatar& a = presence.avatars[presence.count++];
    a = Avatar();
    a.presence = id;
    return &a;
  };
  // The avatar's own character: a kept id that is still live. One that has gone is forgotten,
  // so that the next position makes it again.
  auto character = [scene](Avatar& a) -> Entity* {
    if (a.entity == 0) return nullptr;
    Entity* c = scene->find(a.entity);
    if (c == nullptr) a.entity = 0;
    return c;
  };

  if (magic == kPresenceWelcome) {
    presence.own = readU32(bytes + 4);
    return;
  }

  if (magic == kPresenceJoin) {
    if (length < kJoinHead) return;
    Avatar* a = findOrAdd(readU32(bytes + 4));
    if (a == nullptr) return;
    u64 n = bytes[8];
    if (n > length - kJoinHead) n = length - kJoinHead;
    if (n > kAvatarNameBytes) n = kAvatarNameBytes;
    std::memcpy(a->name, bytes + kJoinHead, n);
    a->name[n] = 0;
    return;
  }

  if (magic == kPresenceLeave) {
    Avatar* a = find(readU32(bytes + 4));
    if (a == nullptr) return;
    // Only what this entry made goes: a scene's own entity of the same name stays.
    if (character(*a) != nullptr) {
      alignas(4) u8 message[kMessageHead + sizeof(SpaceOp)];
      messageHead(message, sizeof message);
      SpaceOp op;
      op.op = kOpDelete;
      op.id = a->entity;
      std::memcpy(message + kMessageHead, &op, sizeof op);
      scene->apply(message, sizeof message);
    }
    *a = presence.avatars[--presence.count];
    return;
  }

  if (magic != kPresencePositions) return;
  u32 model = 0, legs = 0;
  {
    const TraceKind trace("together"_h);
    model = t->props.name("avatar"_h, "pip"_h);
  }
  if (const Entity* played = scene->find(scene->played)) {
    const TraceKind trace(played->kind);
    legs = played->props.name("legs"_h, 0);
  }
  const u32 count = readU16(bytes + 4);
  for (u32 i = 0; i < count; ++i) {
    const u64 at = kPositionsHead + kPositionBytes * u64{i};
    if (at + kPositionBytes > length) break;
    const u8* r = bytes + at;
    const u32 id = readU32(r);
    const i32 x = readI32(r + 4), y = readI32(r + 8), z = readI32(r + 12);
    const u16 heading = readU16(r + 16);
    const Num running = (r[18] & 1) != 0 ? kOne : 0;
    const Num jumps = r[19] * kOne;

    // 1. The screen's own presence comes back to it; it is no one else.
    if (id == presence.own) continue;
    // 2. The avatar, when there is room for it.
    Avatar* a = findOrAdd(id);
    if (a == nullptr) continue;
    // 3. Record units are quarters of a Num.
    const Num target[3] = {wrapMul(x, 4), wrapMul(y, 4), wrapMul(z, 4)};

    // 4. A character it has: steer it.
    if (Entity* c = character(*a)) {
      Vec3 now;
      {
        const TraceKind trace(c->kind);
        now = c->props.vec3("at"_h, {});
      }
      if (fartherThan(now, {target[0], target[1], target[2]}, kJumpAway))
        scene->set(a->entity, "at"_h, target, 3);
      const u32 tick = scene->tick;
      if (x != a->x || z != a->z) {
        if (a->moved != 0 && a->changed < tick && tick - a->changed <= kLongestGap) {
          const i64 capped = measured((i64{x} - a->x) * 4, (i64{z} - a->z) * 4, tick - a->changed);
          a->speed = static_cast<Num>(a->speed + floorDiv((capped - a->speed) * kSmoothing, kOne));
        }
        a->x = x;
        a->y = y;
        a->z = z;
        a->changed = tick;
        a->moved = 1;
      } else if (a->moved != 0 && tick - a->changed > kStillAfter) {
        a->speed = 0;
      }
      scene->set(a->entity, "goSpeed"_h, &a->speed, 1);
      scene->set(a->entity, "goTo"_h, target, 3);
      scene->set(a->entity, "goRun"_h, &running, 1);
      scene->set(a->entity, "goJump"_h, &jumps, 1);
      continue;
    }

    // 5. None yet: make it, unless the scene already holds an entity of that name.
    char name[kNameRoom];
    const u32 entity =
        fnv1a(std::string_view(name, static_cast<std::size_t>(avatarName(id, name))));
    if (scene->find(entity) != nullptr) continue;
    alignas(4) u8 message[kMakeRoom];
    const u32 turn[3] = {static_cast<u32>(i32{heading} * 45 / 2), 0, 0};
    const u32 idle = "idle"_h;
    const auto* place = reinterpret_cast<const u32*>(target);
    u64 used = kMessageHead + sizeof(SpaceOp);
    used = putRecord(message, used, "model"_h, kPropNames, &model, 1);
    used = putRecord(message, used, "at"_h, kPropNumbers, place, 3);
    used = putRecord(message, used, "turn"_h, kPropNumbers, turn, 3);
    used = putRecord(message, used, "goTo"_h, kPropNumbers, place, 3);
    used = putRecord(message, used, "goRun"_h, kPropNumbers, reinterpret_cast<const u32*>(&running),
                     1);
    used =
        putRecord(message, used, "goJump"_h, kPropNumbers, reinterpret_cast<const u32*>(&jumps), 1);
    used = putRecord(message, used, "idles"_h, kPropNames, &idle, 1);
    if (legs != 0) used = putRecord(message, used, "legs"_h, kPropNames, &legs, 1);
    messageHead(message, used);
    SpaceOp op;
    op.op = kOpMake;
    op.bytes = static_cast<u16>(used - kMessageHead);
    op.id = entity;
    op.kind = "character"_h;
    op.records = static_cast<u16>(legs != 0 ? kMakeRecords : kMakeRecords - 1);
    std::memcpy(message + kMessageHead, &op, sizeof op);
    const u32 problems = scene->problems;
    // Kept only when its own make made it: a refused make is tried again at the next position.
    if (scene->apply(message, used) && scene->problems == problems &&
        scene->find(entity) != nullptr)
      a->entity = entity;
  }
}

bool Suite::player(u8 out[20]) {
  Space* scene = nullptr;
  if (out == nullptr || inWorld(scene) == nullptr) return false;
  Entity* played = scene->find(scene->played);
  bool running = false, airborne = false;
  Vec3 direction;
  if (played == nullptr || !parts::characterMotion(*played, running, airborne, direction))
    return false;
  OwnPresence& s = presence.sent;

  // 1. Take-offs.
  if (airborne && s.airborne == 0) s.jumpCount = static_cast<u8>(s.jumpCount + 1);
  s.airborne = airborne ? 1 : 0;

  // 2. Where it is, which way it goes and how.
  Vec3 at;
  {
    const TraceKind trace(played->kind);
    at = played->props.vec3("at"_h, {});
  }
  const i32 x = at.x / 4, y = at.y / 4, z = at.z / 4;
  const u16 heading =
      direction.x == 0 && direction.z == 0
          ? 0
          : static_cast<u16>(toAngle(joints::atan2Degrees(direction.x, direction.z)));
  const u8 motion = static_cast<u8>((airborne ? 2 : 0) + (running ? 1 : 0));

  // 3. Whether it is due.
  const u32 t = scene->tick >= s.tick ? scene->tick - s.tick : kMostGap;
  auto moved = [](i32 a, i32 b) { return i64{a} - b >= kLeastMove || i64{b} - a >= kLeastMove; };
  const i32 turned = static_cast<i16>(static_cast<u16>(heading - s.heading));
  const bool changed = moved(x, s.x) || moved(y, s.y) || moved(z, s.z) || turned >= kLeastTurn ||
                       turned <= -kLeastTurn || motion != s.motion || s.jumpCount != s.jumps;
  if (t < kLeastGap || !(t >= kMostGap || s.sent == 0 || changed)) return false;

  // 4. The record, remembered as sent.
  putU32(out, kOwn);
  putU32(out + 4, static_cast<u32>(x));
  putU32(out + 8, static_cast<u32>(y));
  putU32(out + 12, static_cast<u32>(z));
  putU16(out + 16, heading);
  out[18] = motion;
  out[19] = s.jumpCount;
  static_assert(kOwnBytes == 20);
  s.x = x;
  s.y = y;
  s.z = z;
  s.heading = heading;
  s.motion = motion;
  s.jumps = s.jumpCount;
  s.tick = scene->tick;
  s.sent = 1;
  return true;
}

}  // namespace vk
